#!/usr/bin/env bash
# Installs what is needed, builds, starts station-sim and the Station against
# it in a demo home (demo-home/), and shows the Station's window.
#   scripts/demo.sh          a weighbridge with two lanes
#   scripts/demo.sh --gate   a factory gate post (gates A and B), home demo-home-gate/
set -euo pipefail
cd "$(dirname "$0")/.."
GATE=0
for arg in "$@"; do
  case "$arg" in
    --gate) GATE=1 ;;
    *) echo "usage: scripts/demo.sh [--gate]" >&2; exit 2 ;;
  esac
done
bash scripts/install-deps.sh
STATION_BUILD_TARGETS="station station-sim" bash scripts/build.sh build

if [ "$GATE" = 1 ]; then
  DEMO_HOME=${STATION_DEMO_HOME:-$PWD/demo-home-gate}
else
  DEMO_HOME=${STATION_DEMO_HOME:-$PWD/demo-home}
fi
mkdir -p "$DEMO_HOME/sim" "$DEMO_HOME/station"

# First run: a station registered with the development back office.
SETTINGS="$DEMO_HOME/station/bin/FormLayout.ini"
if [ ! -f "$SETTINGS" ]; then
  mkdir -p "$(dirname "$SETTINGS")"
  DEVICE_ID=$(tr 'a-f' 'A-F' < /proc/sys/kernel/random/uuid)
  # The back-office password "123456", kept as its MD5 digest.
  PWD_DIGEST=$(printf '%s' 123456 | md5sum | cut -d' ' -f1)
  if [ "$GATE" = 1 ]; then
    LANES=$(cat <<'GATEINI'
[FRMMAIN_PUBLICWEIGHT]
GATEMODE=1
ALEFTIP=127.0.0.21
ALEFTTYPE=12
ALEFTENABLED=2
ALEFTREFRESH=2
BLEFTIP=127.0.0.22
BLEFTTYPE=12
BLEFTENABLED=3
BLEFTREFRESH=2
INPUTAUTOARRIVE=1
INPUTOPENGATE=1
OUTPUTOPENGATE=1
OUTPUTOPENGATEWEIGHT=1
AMAXLIKE=3
BMAXLIKE=3
GATEINI
)
  else
    LANES=$(cat <<'LANEINI'
[FRMMAIN_PUBLICWEIGHT]
WEIGHTIP=127.0.0.1
AENABLED=1
ACAPTION=comm
BENABLED=1
BCAPTION=comm2
ALEFTIP=127.0.0.21
ALEFTTYPE=12
ALEFTENABLED=1
ALEFTREFRESH=2
ARIGHTIP=127.0.0.31
ARIGHTTYPE=12
ARIGHTENABLED=1
ARIGHTREFRESH=2
BLEFTIP=127.0.0.22
BLEFTTYPE=12
BLEFTENABLED=1
BLEFTREFRESH=2
BRIGHTIP=127.0.0.32
BRIGHTTYPE=12
BRIGHTENABLED=1
BRIGHTREFRESH=2
AMIDIP=127.0.0.41
AMIDTYPE=31
AMIDENABLED=1
BMIDIP=127.0.0.43
BMIDTYPE=31
BMIDENABLED=1
RASTERIP=127.0.0.1
RASTER_AENABLED=1
RASTER_BENABLED=1
RASTER1_CAPTION=X0
RASTER2_CAPTION=X1
RASTER3_CAPTION=X2
RASTER4_CAPTION=X3
SIGNALLIGHT01_CAPTION=Y01
SIGNALLIGHT23_CAPTION=Y23
SIGNALLIGHT45_CAPTION=Y45
SIGNALLIGHT67_CAPTION=Y67
AUTOWEIGHT=1
AINTERVAL=2000
BINTERVAL=2000
LANEINI
)
  fi
  cat > "$SETTINGS" <<INI
[KAVOMACHINE]
MACHINECODE=$DEVICE_ID
[KAVOLOGINUSER]
PW_PLATFORMURL=http://127.0.0.1:26350/
PW_LOGINUSER=default
PW_LOGINPWD=$PWD_DIGEST
$LANES
INI
  chmod 600 "$SETTINGS"
fi

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

SIM_ARGS=()
[ "$GATE" = 1 ] && SIM_ARGS+=(--scenario gate)
build/bin/station-sim --home "$DEMO_HOME/sim" --station-home "$DEMO_HOME/station" "${SIM_ARGS[@]}" &
pids+=($!)
for _ in $(seq 1 100); do
  (exec 3<>/dev/tcp/127.0.0.1/26350) 2>/dev/null && break
  sleep 0.1
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display found, so the Station runs under Xvfb on :99."
  echo "demo: a screenshot of its window is written to $DEMO_HOME/station-window.png"
  Xvfb :99 -screen 0 1366x768x24 -nolisten tcp &
  pids+=($!)
  export DISPLAY=:99
  export STATION_SCREENSHOT=${STATION_SCREENSHOT:-$DEMO_HOME/station-window.png}
  sleep 1
fi

# A private print scheduler with one default queue, "StationDemo", that keeps
# every ticket it is sent (as PDF files under demo-home/cups/spool/).
CUPS_DIR="$DEMO_HOME/cups"
if command -v cupsd >/dev/null && command -v lpadmin >/dev/null; then
  mkdir -p "$CUPS_DIR"/{conf,spool,cache,state,log,temp}
  cat > "$CUPS_DIR/conf/cupsd.conf" <<CONF
Listen $CUPS_DIR/cups.sock
LogLevel warn
WebInterface No
Browsing No
PreserveJobFiles Yes
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
  cat > "$CUPS_DIR/conf/cups-files.conf" <<CONF
ServerRoot $CUPS_DIR/conf
RequestRoot $CUPS_DIR/spool
CacheDir $CUPS_DIR/cache
StateDir $CUPS_DIR/state
TempDir $CUPS_DIR/temp
ErrorLog $CUPS_DIR/log/error_log
AccessLog $CUPS_DIR/log/access_log
PageLog $CUPS_DIR/log/page_log
FileDevice Yes
CONF
  cupsd -f -c "$CUPS_DIR/conf/cupsd.conf" -s "$CUPS_DIR/conf/cups-files.conf" &
  pids+=($!)
  export CUPS_SERVER="$CUPS_DIR/cups.sock"
  for _ in $(seq 1 50); do [ -S "$CUPS_SERVER" ] && break; sleep 0.1; done
  if lpadmin -p StationDemo -E -v "file:///dev/null" -m raw 2>/dev/null && lpadmin -d StationDemo; then
    echo "demo: tickets print to the queue StationDemo; each job's PDF stays in $CUPS_DIR/spool/"
  else
    echo "demo: the print queue could not be set up; tickets will report that no printer is available"
  fi
fi

echo "demo: Station home is $DEMO_HOME/station (operation password: 123456)"
# The cameras are simulated: station-sim's truck scenario sends the demo
# site's trucks through both lanes, one after the other (at a gate post its
# gate scenario brings vehicles to gate A and lets them out at gate B).
export STATION_CAMERA_SIM=127.0.0.1:7130
build/bin/station --home "$DEMO_HOME/station"
