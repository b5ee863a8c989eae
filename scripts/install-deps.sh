#!/usr/bin/env bash
# Installs everything the Station, its simulator and its tests need on Debian 12.
# Safe to run again: apt skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
  libqt6sql6-sqlite
  libcurl4-openssl-dev nlohmann-json3-dev libmodbus-dev libssl-dev
  libqrencode-dev libquazip1-qt6-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth fonts-wqy-microhei
  # speech: Qt's text-to-speech (its headers need the QML integration headers,
  # which the package does not pull in), the speech-dispatcher plug-in, the
  # daemon and its espeak-ng module with the Mandarin voice "cmn"
  qt6-speech-dev qt6-declarative-dev qt6-speech-speechd-plugin
  speech-dispatcher speech-dispatcher-espeak-ng espeak-ng
  # tickets: LibreOffice renders the filled .xlsx to PDF (kept warm through
  # its Python bridge), CUPS prints it (the tests start a private scheduler);
  # poppler-utils and zbar-tools let the tests read the PDF text and its QR
  libreoffice-calc-nogui python3-uno libcups2-dev cups-client cups-daemon poppler-utils zbar-tools
  # the Debian package (scripts/package-test.sh): desktop-file-validate
  # checks its desktop entries, ip brings up the loopback of the private
  # network the installed programs run in
  desktop-file-utils iproute2
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
