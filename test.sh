#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer preset (AddressSanitizer + UBSan) and runs the whole test suite
# under it. Extra arguments go to ctest (e.g. -L test_util).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh asan
ctest --preset asan -j "$(nproc)" "$@"
