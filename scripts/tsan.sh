#!/usr/bin/env bash
# Builds the three online services (api_link, token_vault, socket_hub) and
# the advertising bridge, with their tests, with the thread sanitizer in
# build-tsan/ and runs those tests. The socket tests deliver to a plain queue,
# so no Qt code runs in them; the bridge's test runs the GUI clock, and the
# suppression file covers Qt libraries (Qt is not instrumented). Not part of the README's test command: a sanitized build of
# these targets takes too long for the CI budget.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
# -Wno-tsan: Asio's fenced blocks call std::atomic_thread_fence, which the
# sanitizer does not model (GCC warns at every handler); the handlers are also
# ordered by the scheduler's mutex, which it does model.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARO_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan" \
  -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER}
# The build runs the asset generators (Qt programs, sanitized too): the same
# options, so that races inside Qt's thread pool do not stop them.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/support/tsan_qt.supp"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
cmake --build "$BUILD_DIR" -j "${JOBS:-2}" --target ${TSAN_TESTS:-api_link_test token_vault_test socket_hub_test ad_relay_test}
status=0
for test in ${TSAN_TESTS:-api_link_test token_vault_test socket_hub_test ad_relay_test}; do
  echo "== $test"
  "$BUILD_DIR/bin/$test" "$@" || status=1
done
exit $status
