#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the mock host's demo: the Lua sample game and the
# C# sample game are loaded, receive every common host event and are destroyed; a summary of what crossed the
# host boundary is printed at the end. Extra arguments go to the mock host (see --help).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh release mockapp >/dev/null
exec build/release/apps/mockapp/mockapp --script examples/demo.script --summary "$@"
