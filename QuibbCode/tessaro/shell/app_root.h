#pragma once
// The application's own parts, one object for the process: made at the first
// use (the start-up or a test), kept to the end. The start-up's options,
// what other subsystems hand the application object, the presence socket's
// callbacks, the tour link, the help popup's page opener, the round's view
// of the game service and the profile update's worker live here; the
// accessors of their headers reach these members, and the application
// object is handed the root at construction.
#include <memory>

#include "tessaro/app_services/tour_link.h"
#include "tessaro/progress/records_hook.h"
#include "tessaro/round/round_service.h"
#include "tessaro/shell/app_wiring.h"
#include "tessaro/app_services/bounded_worker.h"
#include "tessaro/shell/help_popup.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/shell/startup_sequence.h"
#include "tessaro/shell/tessaro_app.h"

namespace tessaro {

struct AppRoot {
    StartupOptions startup_options;
    AppHooks hooks;
    PresenceCallbacks presence_callbacks;
    TourLink tour_link;
    HelpUrlOpener help_url_opener;
    // Made once the REST client exists.
    std::unique_ptr<ApiRoundService> round_service;
    // The settings popup's profile update runs off the GUI thread.
    BoundedWorker profile_update_worker{"Profile update"};
    // The round end's records and records popup, handed to the round driver.
    RecordsProgress records_progress;
    // The stop's hooks are added once per process.
    bool stop_hooks_added = false;
};

AppRoot& app_root();

}  // namespace tessaro
