#!/usr/bin/env bash
# The sanitizer build (build-checks/): clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, libFuzzer coverage, -O1 and line tables only.
# The fuzz targets and the sanitizer tests share its libraries.
#   scripts/checks-build.sh TARGET...
set -euo pipefail
cd "$(dirname "$0")/.."
STATION_BUILD_TARGETS="$*" CC=clang CXX=clang++ bash scripts/build.sh build-checks \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSTATION_SANITIZE=ON -DSTATION_FUZZ=ON -DSTATION_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
