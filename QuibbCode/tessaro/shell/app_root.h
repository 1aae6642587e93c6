#pragma once
// The application's own parts, one object for the process: made at the first
// use (the start-up or a test), kept to the end. The session is the
// module's state that `session()` reaches; each other part is handed by
// reference to what uses it: the sound bank, the tables' metrics, context
// and hooks with the table on display, what the start-up fixed, the
// start-up's options, the warning popup, the deep-link seam, the service
// connections, what other subsystems hand the application object, the tour
// link, the round's view of the game service, the advertising bridge of
// phones and tablets, the profile and language updates' workers, the
// sign-in, dashboard and table entry parts, the presence socket's callbacks,
// the settings services, the language switch's targets, the online parts,
// the records progress, the after-round replays and the round driver with
// its live round.
#include <memory>

#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/table_state.h"
#include "tessaro/app_services/tour_link.h"
#include "tessaro/dashboard/dashboard_deps.h"
#include "tessaro/progress/records_hook.h"
#include "tessaro/progress/settings_popup.h"
#include "tessaro/progress/theme_language.h"
#include "tessaro/screens/table_entry.h"
#include "tessaro/signin/login_actions_workers.h"
#include "tessaro/signin/login_popup.h"
#include "tessaro/signin/login_state.h"
#include "tessaro/round/round_driver.h"
#include "tessaro/round/round_service.h"
#include "tessaro/round/trick_history.h"
#include "tessaro/round/trick_history_popup.h"
#include "tessaro/session/session.h"
#include "tessaro/shell/online_wiring.h"
#include "tessaro/shell/app_wiring.h"
#include "tessaro/app_services/bounded_worker.h"
#include "tessaro/app_services/phone_layers.h"
#include "tessaro/shell/help_popup.h"
#include "tessaro/app_services/service_checks.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/app_services/sound_bank.h"
#include "tessaro/app_services/startup_state.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/shell/startup_sequence.h"
#include "tessaro/shell/tessaro_app.h"
#include "tessaro/table/shown_table.h"
#include "tessaro/table/table_context.h"

namespace tessaro {

struct AppRoot {
    // The module's state (settings, texts, flags), which every part reads:
    // made first, so gone last.
    Session session;
    // Made next, so gone before only the session: everything that plays a
    // sound goes before it, and it closes the mixer as it goes.
    SoundBank sounds;
    // What the tables draw with and the table on display: the parts below
    // are handed them.
    TableState table_metrics;
    TableViewHooks table_hooks;
    TableContext tables{table_metrics};
    ShownTable shown_table{tables, table_hooks};

    StartupOptions startup_options;
    // Written by the start-up, read by what it wires.
    StartupState startup;
    // Set once the first window is on screen, or at the latest when the
    // start-up worker's pause is over: the start-up's transfers wait for it,
    // since the transfer library's first load, on their thread, would hold
    // up the GUI thread before its window.
    WaitFlag first_window_drawn;
    AppHooks hooks;
    PresenceCallbacks presence_callbacks;
    TourLink tour_link;
    // Opens at the tables' metrics over the window of the table hooks and
    // writes their message line.
    WarningPopup warnings{table_metrics, &table_hooks};
    // The mobile sign-in's redirects, pointed at the sign-in flows by the wiring.
    DeepLinkSeam deep_links;
    // Made once the REST client exists.
    std::unique_ptr<ApiRoundService> round_service;
    // Phones and tablets: the advertising bridge (set by the start-up) and
    // the round end's view of it; null elsewhere.
    std::shared_ptr<AdsLayer> phone_ads;
    std::unique_ptr<AdsBridge> round_ads;
    // The settings popup's profile update runs off the GUI thread.
    BoundedWorker profile_update_worker{"Profile update"};
    // The language switch's profile update, signed in: a newer switch stops
    // the one still under way, so the profile ends with the last language.
    BoundedWorker language_update_worker{"Language update"};
    // The round end's records and records popup, handed to the round driver.
    RecordsProgress records_progress{shown_table};
    // The single-player round and its live round, which the table views, the
    // online table and the records read. Made after the services its worker
    // uses, so that it ends, with its worker, before them.
    RoundDriver round_driver;
    // The stop's hooks are added once per process.
    bool stop_hooks_added = false;

    // The sign-in, the dashboard and the table entry, handed by reference to
    // what uses them. Members go in reverse order, so the two worker
    // registries go last: everything that may still start a job on them (the
    // sign-in session's jobs, the deps and the copies the popups and flows
    // keep) is gone before them. The service connections, which keep the
    // flows, are the last member and so go first. The stop joins the
    // registries and the sign-in worker first, within its bound.
    signin::SignInWorkers sign_in_workers;
    signin::SignInWorkers dashboard_workers;
    SignInSession sign_in;
    signin::SignInDeps sign_in_deps;
    dashboard::DashboardDeps dashboard_deps;
    TableEntry table_entry{shown_table, tables};

    // The parts the progress, online and round glue are handed by reference.
    SettingsServices settings_services;
    SwitchTargets switch_targets;
    OnlineWiring online{round_driver.live};
    PostRoundReplays post_round_replays;
    TrickHistoryPopup trick_history;

    // The addresses, the probe, the vault, the REST client and the sockets;
    // empty before the start-up made them.
    ServiceConnections services;
};

AppRoot& app_root();

}  // namespace tessaro
