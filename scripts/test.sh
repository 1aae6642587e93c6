#!/usr/bin/env bash
# Builds everything from scratch and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
# Line tables only (-g1) and -O1: backtraces keep files and lines, the build
# is much faster.
CLEAN_BUILD=${CLEAN_BUILD:-1} DEBUG_LEVEL=${DEBUG_LEVEL:-1} OPT_LEVEL=${OPT_LEVEL:-1} bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
cd "$BUILD_DIR"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
ctest --output-on-failure -j "${JOBS:-$(nproc)}" "$@"
