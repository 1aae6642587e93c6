// Stand-ins for the application module, built as libtessaro.so in four forms.
#include <cstdio>

#include "launcher/startup_entry.h"

namespace {
int given_argc = 0;
}

extern "C" const char* tessaro_start(int argc, char**) {
    given_argc = argc;
#if defined(FAKE_START_FAILS)
    return "start-up failed: display missing";
#else
    return nullptr;
#endif
}

#if !defined(FAKE_NO_APP)
extern "C" const char* tessaro_run_app() {
    std::printf("run after start-up with %d arguments\n", given_argc);
#if defined(FAKE_RUN_FAILS)
    return "error escaped from run";
#else
    return nullptr;
#endif
}
#endif
