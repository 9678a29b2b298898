#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the demo of the host bridge.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh release bridge_demo >/dev/null
exec build/release/apps/bridge_demo/bridge_demo "$@"
