#pragma once
// The contract between the launcher and the application module it starts:
// after loading libtessaro.so the launcher calls these two C entries, which
// the application module implements.

extern "C" {
// Runs the start-up of the application module; argc and argv must outlive the
// process. Returns nullptr on success, otherwise the error's text.
const char* tessaro_start(int argc, char** argv);
// Constructs RavelinApp without arguments and calls its run(). Returns
// nullptr when run() returned, otherwise the text of the error that escaped.
const char* tessaro_run_app();
}

namespace launcher {
inline constexpr const char* START_SYMBOL = "tessaro_start";
inline constexpr const char* RUN_APP_SYMBOL = "tessaro_run_app";
using StartFn = const char* (*)(int, char**);
using RunAppFn = const char* (*)();
}  // namespace launcher
