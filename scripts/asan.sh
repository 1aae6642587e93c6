#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of their own (BUILD_DIR, default build-asan) and runs them.
# Arguments name test programs (e.g. tessaro_storage_test widget_kit_test):
# only those are built and run; without arguments, every test. JOBS sets the
# parallel jobs (default 2). Any report of either sanitizer fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-asan}
JOBS=${JOBS:-2}
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined"
if [ $# -gt 0 ]; then
  cmake --build "$BUILD_DIR" -j "$JOBS" --target "$@"
else
  cmake --build "$BUILD_DIR" -j "$JOBS"
fi
cd "$BUILD_DIR"
# Qt and the system libraries keep some memory until exit: leaks are not
# counted. Everything else stops the test that hit it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
if [ $# -eq 0 ]; then
  exec ctest --output-on-failure -j "$JOBS"
fi
status=0
for name in "$@"; do
  program=$(find . -type f -executable -name "$name" -not -path "*/CMakeFiles/*" | head -n 1)
  if [ -z "$program" ]; then
    echo "no test program $name in $BUILD_DIR" >&2
    status=1
    continue
  fi
  echo "== $name"
  "$program" || status=1
done
exit $status
