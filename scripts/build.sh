#!/usr/bin/env bash
# Installs what is missing, configures with Ninja and builds everything.
# BUILD_DIR (default: build) selects the build folder, JOBS the number of
# parallel jobs (default: all cores), DEBUG_LEVEL the -g level and OPT_LEVEL
# the -O level (default: the build type's); CLEAN_BUILD=1 removes the build folder first, so everything
# is configured and built from scratch. HEADER_CHECK_IN_ALL=OFF leaves the header check out of the
# build, to the target header_check.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
if [ "${CLEAN_BUILD:-0}" = 1 ]; then
  case "$BUILD_DIR" in
    ""|"/"|"."|"..") echo "refusing to remove build folder '$BUILD_DIR'" >&2; exit 1 ;;
  esac
  rm -rf -- "$BUILD_DIR"
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DTESSARO_DEBUG_LEVEL=${DEBUG_LEVEL:-} -DTESSARO_OPT_LEVEL=${OPT_LEVEL:-} \
  -DTESSARO_HEADER_CHECK_IN_ALL=${HEADER_CHECK_IN_ALL:-ON}
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}"
