#!/usr/bin/env bash
# Builds everything and starts the game from the runnable tree.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec "${BUILD_DIR:-build}/stage/launcher" "$@"
