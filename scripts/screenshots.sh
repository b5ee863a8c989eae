#!/usr/bin/env bash
# Writes a picture of every operator screen to screenshots/ (or DIR) for
# review, under a virtual display with a CJK font.
#   scripts/screenshots.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
STATION_BUILD_TARGETS="station_screenshots" bash scripts/build.sh build
OUT=${1:-$PWD/screenshots}
Xvfb :98 -screen 0 1600x1000x24 -nolisten tcp &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=:98 QT_QPA_PLATFORM=xcb build/bin/station_screenshots "$OUT"
echo "screenshots: $OUT"
