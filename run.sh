#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the mock host's demo: the Lua sample game and the
# C# sample game are loaded, receive every common host event and are destroyed; a summary of what crossed the
# host boundary is printed at the end. Extra arguments go to the mock host (see --help).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
echo "run.sh: building the mock host and korgame (release preset; the first build takes a few minutes)..."
# Progress on one line: ninja's [n/total] status, without the compiler command lines.
set +o pipefail
scripts/build.sh release mockapp korgame 2>&1 | while IFS= read -r line; do
  case "$line" in
    \[*) printf '\r\033[K%s' "${line:0:100}" ;;
    *error*|*warning*|*FAILED*) printf '\n%s\n' "$line" ;;
  esac
done
status=${PIPESTATUS[0]}
set -o pipefail
printf '\n'
if [ "$status" -ne 0 ]; then
  echo "run.sh: the build failed (status $status); run scripts/build.sh release mockapp to see it whole" >&2
  exit "$status"
fi
exec build/release/apps/mockapp/mockapp --script examples/demo.script --summary "$@"
