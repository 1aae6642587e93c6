#!/usr/bin/env bash
# Builds everything, the benchmarks too, and starts the game from the
# runnable tree.
set -euo pipefail
cd "$(dirname "$0")/.."
# The benchmarks' library; the test command does without it.
bash scripts/setup.sh libbenchmark-dev
bash scripts/build.sh
cmake --build "${BUILD_DIR:-build}" -j "${JOBS:-$(nproc)}" --target benches hand_tools
exec "${BUILD_DIR:-build}/stage/launcher" "$@"
