#!/usr/bin/env bash
# Builds the Station's Debian package from a build tree and checks it the way
# a site would use it:
#   scripts/package-test.sh [BUILD_DIR]      (default: build)
#
#  1. cpack makes station_<version>_<arch>.deb from the programs already built
#     (only station, station-sim and make_ticket_templates are brought up to
#     date, nothing else is built);
#  2. the package's files, owners, modes, Depends field and conffiles are
#     checked with dpkg-deb, every library the programs link must come from a
#     package it depends on, and apt must be able to resolve it on this machine;
#  3. it is installed into a fresh root with `dpkg --root`, and both desktop
#     entries are validated there;
#  4. the installed station starts for the first time in a temporary user's
#     session and makes its program folder in the data folder; then it
#     registers with the installed station-sim;
#  5. the package is installed again over the root (an upgrade): the station's
#     settings, logs and templates and a site's autostart choice stay, and the
#     station still registers; removing the package leaves them too.
# The programs run in a private network namespace when the system allows one
# (no other test or station can meet them there), else on 127.0.0.86.
# On success the package is left as BUILD_DIR/station_<version>_<arch>.deb.
set -euo pipefail

SELF=$(readlink -f "$0")
ADDRESS=127.0.0.86
MACHINE_CODE_RE='[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}'

say() { echo "package-test: $*"; }
fail() {
  echo "package-test: FAIL: $*" >&2
  if [ -n "${STATION_DIR:-}" ] && [ -d "$STATION_DIR/Log" ]; then
    echo "--- the station's message log (last lines)" >&2
    memo_text "$STATION_DIR" | tail -n 15 >&2
  fi
  for out in "${WORK:-}/station.out" "${WORK:-}/sim.out"; do
    if [ -s "$out" ]; then
      echo "--- $out (last lines)" >&2
      tail -n 15 "$out" >&2
    fi
  done
  exit 1
}

# ---------------------------------------------------------------------------
# The installed programs (step 4 and 5); runs inside the network namespace.

pids=()
stop_programs() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  pids=()
}

# Ends a program with SIGTERM as a shutdown would and waits for its exit
# with the given status (the Station leaves cleanly with 0; station-sim
# keeps the signal's default, 143).
stop_program() {
  local pid=$1 name=$2 expected=${3:-0}
  kill -TERM "$pid" 2>/dev/null || fail "$name was no longer running"
  for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    fail "$name did not end within 15 s of SIGTERM"
  fi
  local rc=0
  wait "$pid" || rc=$?
  [ "$rc" -eq "$expected" ] || fail "$name ended with status $rc after SIGTERM"
}

memo_text() { find "$1/Log" -name '*_memo_*.txt' -type f -exec cat {} + 2>/dev/null || true; }

# wait_for SECONDS DESCRIPTION COMMAND...: polls the command every 0.2 s.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local tries=$((seconds * 5))
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    sleep 0.2
  done
  fail "no $what within $seconds s"
}

memo_has() { memo_text "$1" | grep -qF -- "$2"; }
port_open() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }
settings_have_code() { grep -qiE "^MACHINECODE=$MACHINE_CODE_RE" "$1" 2>/dev/null; }

# Sets the back-office address and login in the settings, as an operator does
# in the back-office dialogs, keeping every other line.
set_back_office() {
  local settings=$1 url=$2 user=$3 digest=$4
  awk -v url="$url" -v user="$user" -v digest="$digest" '
    function put() { print "PW_PLATFORMURL=" url; print "PW_LOGINUSER=" user; print "PW_LOGINPWD=" digest; done = 1 }
    /^\[/ { inLogin = (toupper($0) ~ /^\[KAVOLOGINUSER\]/) }
    { key = toupper($0); sub(/=.*/, "", key); gsub(/[ \t\r]/, "", key) }
    inLogin && (key == "PW_PLATFORMURL" || key == "PW_LOGINUSER" || key == "PW_LOGINPWD") { next }
    { print }
    /^\[/ && inLogin && !done { put() }
    END { if (!done) { print "[KAVOLOGINUSER]"; put() } }
  ' "$settings" > "$settings.new"
  cat "$settings.new" > "$settings"
  rm -f "$settings.new"
}

start_station() {
  (cd "$WORK/cwd" && exec "$ROOT/usr/bin/station") >> "$WORK/station.out" 2>&1 &
  pids+=($!)
  STATION_PID=$!
}

start_sim() {
  (cd "$WORK/cwd" && exec "$ROOT/usr/bin/station-sim" --address "$ADDRESS" --station-home "$STATION_DIR" backoffice) \
    >> "$WORK/sim.out" 2>&1 &
  pids+=($!)
  SIM_PID=$!
  wait_for 20 "back office listening on $ADDRESS:26350" port_open "$ADDRESS" 26350
}

# Starts the installed Station against the installed back office and waits
# until it has registered with its device code.
registrations() { memo_text "$STATION_DIR" | grep -F "加载配置完成 设备编号:" | grep -cF -- "$1" || true; }
registered_again() { [ "$(registrations "$1")" -gt "$2" ]; }
register_once() {
  local code=$1 earlier
  earlier=$(registrations "$code")
  start_sim
  start_station
  wait_for 60 "registration (\"加载配置完成 设备编号:…$code\")" registered_again "$code" "$earlier"
  stop_program "$STATION_PID" station
  stop_program "$SIM_PID" station-sim 143
  pids=()
}

# Hashes of the files below a folder, by relative path.
snapshot() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum); }

run_programs() {
  ROOT=$1 WORK=$2 DEB=$3 PRIVATE_NET=$4
  trap stop_programs EXIT
  # A fresh user: own home, no data or runtime folders yet.
  export HOME="$WORK/user"
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME STATION_HOME STATION_CAMERA_SIM STATION_SERIAL_MAP STATION_SCREENSHOT
  export XDG_RUNTIME_DIR="$WORK/run"
  export QT_QPA_PLATFORM=offscreen
  export STATION_INSTANCE_NAME="station-package-test-$$"
  mkdir -p "$HOME" "$WORK/cwd"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  STATION_DIR="$HOME/.local/share/station"
  local settings="$STATION_DIR/bin/FormLayout.ini"

  say "first start of the installed station (HOME=$HOME)"
  if [ "$PRIVATE_NET" != 1 ]; then
    # Sharing the machine's network: keep the default back office (127.0.0.1)
    # out of reach, where another station-sim may run.
    mkdir -p "$STATION_DIR/bin"
    printf '[KAVOLOGINUSER]\nPW_PLATFORMURL=http://%s:26350/\n' "$ADDRESS" > "$settings"
    chmod 644 "$settings"
  fi
  start_station
  wait_for 60 "first start (\"未配置注册或加载失败\" in the message log)" memo_has "$STATION_DIR" "未配置注册或加载失败"
  wait_for 10 "device code in $settings" settings_have_code "$settings"
  stop_program "$STATION_PID" station
  pids=()

  # The program folder: in the data folder, private, complete.
  [ -d "$STATION_DIR/Log/Debug" ] || fail "no Log/Debug in $STATION_DIR"
  [ -d "$STATION_DIR/bin" ] || fail "no bin/ in $STATION_DIR"
  [ "$(stat -c %a "$settings")" = 600 ] || fail "settings file has mode $(stat -c %a "$settings"), not 600"
  if [ "$PRIVATE_NET" = 1 ]; then
    [ "$(stat -c %a "$STATION_DIR")" = 700 ] || fail "program folder has mode $(stat -c %a "$STATION_DIR"), not 700"
  fi
  local shipped written
  shipped=$(cd "$ROOT/usr/share/station/templates" && ls | LC_ALL=C sort)
  written=$(cd "$STATION_DIR/Excel" && ls | LC_ALL=C sort)
  [ -n "$shipped" ] || fail "the package has no sample templates"
  [ "$shipped" = "$written" ] || fail "Excel/ holds [$written], the samples are [$shipped]"
  # Nothing of a station inside the installation or in the working folder.
  for leak in bin Log Excel; do
    [ ! -e "$ROOT/usr/lib/station/$leak" ] || fail "the station wrote $leak/ into the installation"
  done
  [ -z "$(ls -A "$WORK/cwd")" ] || fail "the programs wrote into their working folder: $(ls -A "$WORK/cwd")"
  local code
  code=$(grep -iE "^MACHINECODE=" "$settings" | head -1 | cut -d= -f2 | tr -d '\r')
  say "program folder $STATION_DIR made (device code $code)"

  say "registering with the installed station-sim on $ADDRESS"
  set_back_office "$settings" "http://$ADDRESS:26350/" default "$(printf '%s' 123456 | md5sum | cut -d' ' -f1)"
  register_once "$code"
  [ -d "$HOME/.local/share/station-sim" ] || fail "station-sim made no folder of its own in the data folder"
  [ "$(stat -c %a "$settings")" = 600 ] || fail "settings file has mode $(stat -c %a "$settings") after registering"

  say "upgrading over the installed package"
  # A site's own choices: the autostart entry turned on, one template of its own.
  sed -i 's/^Hidden=true$/Hidden=false/' "$ROOT/etc/xdg/autostart/station.desktop"
  local own
  own=$(cd "$STATION_DIR/Excel" && ls | LC_ALL=C sort | head -1)
  printf 'site template\n' > "$STATION_DIR/Excel/$own"
  local before after
  before=$(snapshot "$STATION_DIR")
  dpkg --root="$ROOT" --log="$WORK/dpkg.log" --force-depends -i "$DEB" > "$WORK/dpkg-upgrade.out" 2>&1 \
    || { cat "$WORK/dpkg-upgrade.out"; fail "installing the package again failed"; }
  grep -q "over (" "$WORK/dpkg-upgrade.out" || fail "dpkg did not unpack over the installed package"
  after=$(snapshot "$STATION_DIR")
  [ "$before" = "$after" ] || fail "the upgrade changed the program folder: $(diff <(echo "$before") <(echo "$after") || true)"
  grep -qx 'Hidden=false' "$ROOT/etc/xdg/autostart/station.desktop" || fail "the upgrade undid the site's autostart choice"

  # The upgraded station runs on the same settings, logs and templates.
  register_once "$code"
  after=$(snapshot "$STATION_DIR")
  grep -F " ./bin/FormLayout.ini" <<< "$after" > /dev/null || fail "settings gone after the upgrade"
  grep -iqE "^MACHINECODE=$code" "$settings" || fail "the device code changed after the upgrade"
  [ "$(cat "$STATION_DIR/Excel/$own")" = "site template" ] || fail "the site's template $own was overwritten"
  local line file
  while read -r line; do
    file=${line#*  }
    case "$file" in
      ./Log/*) [ -f "$STATION_DIR/$file" ] || fail "log $file gone after the upgrade" ;;
      ./Excel/*) grep -qxF -- "$line" <<< "$after" || fail "template $file changed after the upgrade" ;;
    esac
  done <<< "$before"

  say "removing the package"
  dpkg --root="$ROOT" --log="$WORK/dpkg.log" -r station > "$WORK/dpkg-remove.out" 2>&1 \
    || { cat "$WORK/dpkg-remove.out"; fail "removing the package failed"; }
  [ ! -e "$ROOT/usr/lib/station/station" ] && [ ! -L "$ROOT/usr/bin/station" ] || fail "programs left after removal"
  [ -f "$ROOT/etc/xdg/autostart/station.desktop" ] || fail "removal (not purge) dropped the autostart conffile"
  [ -f "$settings" ] && [ -d "$STATION_DIR/Log" ] && [ -d "$STATION_DIR/Excel" ] || fail "removal touched the program folder"
}

if [ "${1:-}" = "--programs" ]; then
  # Inside the private network namespace: only a loopback, brought up here.
  shift
  if [ "$4" = 1 ]; then ip link set lo up; fi
  run_programs "$@"
  exit 0
fi

# ---------------------------------------------------------------------------
# Steps 1 to 3.

cd "$(dirname "$SELF")/.."
BUILD=$(cd "${1:-build}" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  # dpkg installs into the root as root; ctest shows 77 as skipped.
  say "skipped: installing with dpkg --root needs root"
  exit 77
fi
start=$SECONDS
for tool in cpack dpkg-deb dpkg apt-get desktop-file-validate objdump awk sha256sum; do
  command -v "$tool" > /dev/null || fail "$tool is missing (bash scripts/install-deps.sh)"
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/station-package.XXXXXX")
# Kept when something failed, for its logs.
trap 'if [ $? -eq 0 ]; then rm -rf "$WORK"; else echo "package-test: its files are kept in $WORK" >&2; fi' EXIT

say "bringing the packaged programs up to date in $BUILD"
cmake --build "$BUILD" --target station station-sim make_ticket_templates > "$WORK/build.out" 2>&1 \
  || { cat "$WORK/build.out"; fail "building the programs failed"; }
say "cpack"
(cd "$BUILD" && cpack -G DEB -B "$WORK/out") > "$WORK/cpack.out" 2>&1 || { cat "$WORK/cpack.out"; fail "cpack failed"; }
shopt -s nullglob
debs=("$WORK"/out/station_*.deb)
shopt -u nullglob
[ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} packages named station_*.deb"
DEB=${debs[0]}
ARCH=$(dpkg --print-architecture)
VERSION=$(sed -n 's/^project(Station VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(basename "$DEB")" = "station_${VERSION}_${ARCH}.deb" ] || fail "package named $(basename "$DEB")"
say "made $(basename "$DEB") ($(du -k "$DEB" | cut -f1) KiB) after $((SECONDS - start)) s"

# --- control fields
[ "$(dpkg-deb -f "$DEB" Package)" = station ] || fail "Package is not station"
[ "$(dpkg-deb -f "$DEB" Version)" = "$VERSION" ] || fail "Version is not $VERSION"
[ "$(dpkg-deb -f "$DEB" Architecture)" = "$ARCH" ] || fail "Architecture is not $ARCH"
[ -n "$(dpkg-deb -f "$DEB" Maintainer)" ] || fail "no Maintainer"
depends=$(dpkg-deb -f "$DEB" Depends | tr ',' '\n' | sed 's/([^)]*)//; s/|.*//; s/^ *//; s/ *$//' | grep -v '^$')
# What the Station needs at run time, named by hand here: the list in
# cmake/Packaging.cmake must keep every one.
needed=(libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6sql6 libqt6sql6-sqlite
  libqt6serialport6 libqt6texttospeech6 qt6-speech-speechd-plugin
  libcurl4 libssl3 libmodbus5 libqrencode4 libquazip1-qt6-1 libcups2
  speech-dispatcher speech-dispatcher-espeak-ng espeak-ng libreoffice-calc-nogui python3-uno fonts-wqy-microhei)
for p in "${needed[@]}"; do
  grep -qx "$p" <<< "$depends" || fail "Depends lacks $p (it has: $(echo $depends))"
done
dpkg-deb --ctrl-tarfile "$DEB" | tar -xO ./conffiles 2>/dev/null | grep -qx /etc/xdg/autostart/station.desktop \
  || fail "the autostart entry is not a conffile"

# --- files
listing=$(dpkg-deb -c "$DEB")
paths=$(awk '{ p = $6; sub(/^\.\//, "/", p); print p }' <<< "$listing")
for f in /usr/lib/station/station /usr/lib/station/station-sim /usr/lib/station/make_ticket_templates \
  /usr/lib/station/station.installed /usr/bin/station /usr/bin/station-sim \
  /usr/share/applications/station.desktop /usr/share/icons/hicolor/scalable/apps/station.svg \
  /etc/xdg/autostart/station.desktop /usr/share/doc/station/operator-guide.md /usr/share/doc/station/copyright; do
  grep -qx "$f" <<< "$paths" || fail "the package lacks $f"
done
grep -qE '^/usr/share/station/templates/.+\.xlsx$' <<< "$paths" || fail "no sample templates in the package"
# Only the installation: nothing of a program folder, nothing elsewhere.
allowed='^/$|^/usr/$|^/usr/(bin|lib|share)/$|^/usr/bin/station(-sim)?$|^/usr/lib/station/|^/usr/share/(applications|icons|station|doc)/'
allowed+='|^/etc/$|^/etc/xdg/$|^/etc/xdg/autostart/$|^/etc/xdg/autostart/station\.desktop$'
bad=$(grep -vE "$allowed" <<< "$paths" || true)
[ -z "$bad" ] || fail "unexpected paths in the package: $bad"
! grep -qE '/(FormLayout\.ini|Log|Excel)(/|$)' <<< "$paths" || fail "the package carries a program folder"
# Owned by root, nothing writable by others (the plug-in folder least of all).
awk '$2 != "root/root" { print; exit 1 }' <<< "$listing" > /dev/null || fail "files not owned by root in the package"
awk 'substr($1, 1, 1) != "l" && substr($1, 9, 1) == "w" { print; exit 1 }' <<< "$listing" > /dev/null \
  || fail "world-writable files in the package"
grep -E ' \./usr/bin/station -> \.\./lib/station/station$' <<< "$listing" > /dev/null || fail "/usr/bin/station is no link to ../lib/station/station"

# --- every linked library comes from a package in Depends
extract="$WORK/extract"
dpkg-deb -x "$DEB" "$extract"
libs=$(for program in station station-sim make_ticket_templates; do
  objdump -p "$extract/usr/lib/station/$program" | awk '/NEEDED/ { print $2 }'
done | sort -u)
[ -n "$libs" ] || fail "objdump found no linked libraries"
# One look-up for all: "pkg[:arch][, pkg...]: /path/lib" per matching file.
owned=$(dpkg -S $(sed 's|^|*/|' <<< "$libs") 2>/dev/null || true)
for lib in $libs; do
  owners=$(awk -v lib="$lib" '{ n = split($NF, part, "/"); if (part[n] == lib) print }' <<< "$owned" \
    | sed 's/: [^ ]*$//' | tr ',' '\n' \
    | sed 's/:.*//; s/^ *//' | grep -v '^$' | sort -u || true)
  [ -n "$owners" ] || fail "the programs link $lib, which no installed package provides"
  covered=0
  for o in $owners; do grep -qx "$o" <<< "$depends" && covered=1; done
  [ $covered = 1 ] || fail "the programs link $lib (from $(echo $owners)), not in Depends"
done
say "$(wc -l <<< "$libs") linked libraries all come from packages in Depends"

# --- apt can resolve the dependencies on this machine
t=$SECONDS
apt-get install --simulate -o Debug::NoLocking=1 "$DEB" > "$WORK/apt.out" 2>&1 \
  || { cat "$WORK/apt.out"; fail "apt cannot resolve the package's dependencies"; }
grep -q '^Inst station ' "$WORK/apt.out" || { cat "$WORK/apt.out"; fail "apt would not install station"; }
say "apt resolves the package ($((SECONDS - t)) s)"
say "files, Depends and apt resolution checked after $((SECONDS - start)) s"

# --- install into a fresh root
ROOT="$WORK/root"
mkdir -p "$ROOT/var/lib/dpkg/info" "$ROOT/var/lib/dpkg/updates" "$ROOT/var/lib/dpkg/triggers"
touch "$ROOT/var/lib/dpkg/status"
# The root holds no libraries; apt resolved them above. The programs run on
# this machine's.
dpkg --root="$ROOT" --log="$WORK/dpkg.log" --force-depends -i "$DEB" > "$WORK/dpkg.out" 2>&1 \
  || { cat "$WORK/dpkg.out"; fail "dpkg --root could not install the package"; }
dpkg --root="$ROOT" -s station | grep -qx 'Status: install ok installed' || fail "station is not installed in the root"
[ "$(readlink -f "$ROOT/usr/bin/station")" = "$ROOT/usr/lib/station/station" ] || fail "/usr/bin/station does not lead to the program"
[ "$(readlink -f "$ROOT/usr/bin/station-sim")" = "$ROOT/usr/lib/station/station-sim" ] || fail "/usr/bin/station-sim does not lead to the program"
[ -x "$ROOT/usr/lib/station/station" ] && [ -x "$ROOT/usr/lib/station/station-sim" ] || fail "programs not executable"

# --- desktop entries
menu="$ROOT/usr/share/applications/station.desktop"
autostart="$ROOT/etc/xdg/autostart/station.desktop"
desktop-file-validate "$menu" || fail "desktop entry invalid"
desktop-file-validate "$autostart" || fail "autostart entry invalid"
for entry in "$menu" "$autostart"; do
  grep -qx 'Name=自助称重系统' "$entry" || fail "$entry is not named 自助称重系统"
  exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$ROOT/usr/bin/$exec_program" ] || fail "$entry starts $exec_program, which the package does not install in /usr/bin"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "$ROOT/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$entry names icon $icon, which is not installed"
done
grep -qx 'Hidden=true' "$autostart" || fail "the autostart entry is on by default"
say "installed into $ROOT after $((SECONDS - start)) s"

# --- steps 4 and 5
if command -v ip > /dev/null && unshare -n true 2> /dev/null; then
  unshare -n -- bash "$SELF" --programs "$ROOT" "$WORK" "$DEB" 1
else
  say "no private network namespace here: the programs use $ADDRESS"
  bash "$SELF" --programs "$ROOT" "$WORK" "$DEB" 0
fi

cp "$DEB" "$BUILD/"
say "passed in $((SECONDS - start)) s; the package is $BUILD/$(basename "$DEB")"
