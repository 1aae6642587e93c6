#pragma once
// The start-up of the application module, run once by the launcher before
// the application object: the toolkit's settings, the asset folders, the data
// directory and the emptied log, the version, the start-up log lines, the
// fonts, the platform, the install record, the session in its order (with
// the audio back-ends line and the service connections at their places) and
// the table view's class state.
#include <string>

#include "tessaro/app_services/phone_layers.h"
#include "tessaro/app_services/service_connections.h"

namespace tessaro {

struct AppRoot;

// Set in the root before the start-up (tests and tools point the services
// elsewhere, or start as another platform).
struct StartupOptions {
    ServiceOptions services{};
    // The platform identifier; empty: this build's.
    std::string platform{};
    // On "android" and "ios": the device queries and the advertising bridge.
    PhoneLayers phone{};
};

// The start-up of `root`'s parts: its start-up state, its service
// connections, its wiring. Throws what a step throws (a missing font, a log
// file that cannot be emptied, an install record that cannot be written).
void initialize(AppRoot& root, int argc, char** argv);
// Whether the start-up has run in this process.
bool started();
// Ends the toolkit the start-up created, once the application has stopped
// (while every module is still loaded).
void end_toolkit();

// The text of "data/VERSION" trimmed, "1.1" when it is missing or not a
// regular file. Throws when an existing file cannot be read or is not UTF-8.
std::string read_app_version();

}  // namespace tessaro
