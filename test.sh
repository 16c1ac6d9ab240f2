#!/usr/bin/env bash
# Runs every test: builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-test/ and runs ctest there.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
cmake -S . -B build-test -DADS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-test -j "$jobs"
cd build-test
ctest --output-on-failure -j "$jobs" "$@"
