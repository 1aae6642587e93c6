#!/usr/bin/env bash
# Builds everything from scratch and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
# Line tables only (-g1) and -Og: backtraces keep files and lines, the build
# is much faster, and the suite runs as fast as at -O1, which compiles the
# libraries more slowly. The header check is left out of the build: it
# compiles beside the suite (below).
CLEAN_BUILD=${CLEAN_BUILD:-1} DEBUG_LEVEL=${DEBUG_LEVEL:-1} OPT_LEVEL=${OPT_LEVEL:-g} \
  HEADER_CHECK_IN_ALL=${HEADER_CHECK_IN_ALL:-OFF} bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
cd "$BUILD_DIR"
jobs=${JOBS:-$(nproc)}
# The header check at the lowest priority, on the cores that the tests leave
# idle while they wait on their peers and clocks; its failure fails the run.
# It runs in a process group of its own, so that it can be stopped as a whole.
set -m
nice -n 19 cmake --build . --target header_check -j "$jobs" > header_check.log 2>&1 &
check=$!
set +m
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
status=0
ctest --output-on-failure -j "$jobs" "$@" || status=$?
# On cores that other work keeps busy, the lowest priority gets next to no
# time: once the tests are done, finish the check at normal priority (the
# build keeps what the stopped one finished).
check_status=0
if kill -0 "$check" 2>/dev/null; then
  kill -TERM -- "-$check" 2>/dev/null || true
  wait "$check" 2>/dev/null || true
  echo "Finishing the header check at normal priority" >> header_check.log
  cmake --build . --target header_check -j "$jobs" >> header_check.log 2>&1 || check_status=$?
else
  wait "$check" || check_status=$?
fi
if [ "$check_status" -eq 0 ]; then
  echo "Header check passed"
else
  cat header_check.log
  echo "Header check FAILED (see $BUILD_DIR/header_check.log)" >&2
  status=1
fi
exit "$status"
