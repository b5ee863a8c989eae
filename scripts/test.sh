#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
#   scripts/test.sh             all tests on the normal build
#   scripts/test.sh --sanitize  unit and component tests under AddressSanitizer
#                               and UndefinedBehaviorSanitizer (build-checks/)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
if [ "${1:-}" = "--sanitize" ]; then
  bash scripts/checks-build.sh unit_tests lane_tests component_tests tickets_tests tickets_component_tests
  cd build-checks
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --output-on-failure --no-tests=error -L 'unit|component' -j 2
else
  bash scripts/build.sh build
  cd build
  ctest --output-on-failure --no-tests=error -j 2
fi
