#!/usr/bin/env bash
# The arm64 stage: the arm64 dependencies (scripts/deps-arm64.sh), the runtime and its suites cross-built for
# aarch64 (preset arm64-qemu) and run under qemu-user-static. Arguments go to ctest (e.g. -L test_lua).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps-arm64.sh
scripts/build.sh arm64-qemu
ctest --preset arm64-qemu -j "$(nproc)" "$@"
