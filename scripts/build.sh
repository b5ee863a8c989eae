#!/usr/bin/env bash
# Configures and builds the Station, station-sim, tests and benchmarks.
#   scripts/build.sh [BUILD_DIR] [extra cmake options...]
# STATION_BUILD_TARGETS="a b" builds only those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
shift || true
# Build trees in other folders of the same checkout share the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
cmake -S . -B "$BUILD_DIR" -G Ninja "$@" >/dev/null
targets=()
for t in ${STATION_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
# Two jobs: the machines this runs on have two cores and Qt units are large.
cmake --build "$BUILD_DIR" -j "${STATION_BUILD_JOBS:-2}" "${targets[@]}"
