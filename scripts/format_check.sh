#!/usr/bin/env bash
# Fails when a C/C++ file of the tree differs from what clang-format (the repo's .clang-format) makes of it.
# Fix with: git ls-files '*.cpp' '*.h' '*.c' '*.hpp' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=$(command -v clang-format-14 || command -v clang-format)
git ls-files -z '*.cpp' '*.h' '*.c' '*.hpp' | xargs -0 -n 50 -P "$(nproc)" "$fmt" --dry-run --Werror
echo "format: clean"
