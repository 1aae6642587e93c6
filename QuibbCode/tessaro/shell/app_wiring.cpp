/*
 * Fills the hooks, callbacks and service pointers of the parts held by AppRoot, so that the table,
 * the round driver, sign-in, the dashboard and the online client can reach each other. Handlers
 * and the presence socket factory are set up before start-up; wire_after_startup then builds the
 * round service from the session's connections and joins the rest to it. The window and
 * table-screen functions add the widgets once they exist, and unwire_app empties those hooks
 * again. Many of the closures keep plain pointers or references into the root, the session or the
 * application object, so these must outlive the hooks or the hooks must be emptied first.
 */
#include "tessaro/shell/app_wiring.h"

#include <QAbstractButton>
#include <QPointer>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "services/socket_hub/presence_socket.h"
#include "services/token_vault/secure_token_manager.h"
#include "tessaro/dashboard/dashboard.h"
#include "tessaro/dashboard/dashboard_adapter.h"
#include "tessaro/progress/records_hook.h"
#include "tessaro/progress/settings_popup.h"
#include "tessaro/progress/theme_language.h"
#include "tessaro/shell/round_handlers.h"
#include "tessaro/round/round_service.h"
#include "tessaro/round/round_state.h"
#include "tessaro/round/live_table_round.h"
#include "tessaro/screens/multi_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/shell/app_root.h"
#include "tessaro/shell/help_popup.h"
#include "tessaro/shell/online_wiring.h"
#include "tessaro/app_services/sound_bank.h"
#include "tessaro/shell/startup_sequence.h"
#include "tessaro/signin/signin_services.h"
#include "tessaro/shell/tessaro_app.h"
#include "tessaro/signin/login_actions_workers.h"
#include "tessaro/signin/login_popup.h"
#include "tessaro/signin/login_popup_adapter.h"
#include "tessaro/signin/mobile_signin.h"
#include "tessaro/table/session_environment.h"
#include "tessaro/screens/table_entry.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro {

namespace {

using Json = nlohmann::ordered_json;

// ws_mgr as the shell sees it, on the socket hub's manager.
class HubPresenceSocket final : public PresenceSocket {
public:
    // An absent device id becomes an empty string. options_for is static, so it can run in the
    // initialiser list before the object is complete.
    HubPresenceSocket(const PresenceSocketArgs& args, const PresenceCallbacks& callbacks)
        : manager_(args.api_client, args.device_id.value_or(""), options_for(args, callbacks)) {}

    void start() override { manager_.start(); }
    void stop() override { manager_.stop(); }
    bool shutdown(std::chrono::milliseconds bound) override { return manager_.shutdown(bound); }
    void set_session_id(const std::string& session_id) override { manager_.set_session_id(session_id); }
    bool is_connected() const override { return manager_.is_connected(); }
    bool thread_alive() const override { return manager_.thread_alive(); }

private:
    static socket_hub::PresenceOptions options_for(const PresenceSocketArgs& args,
                                                   const PresenceCallbacks& callbacks) {
        // Only the address of the shared callbacks is kept, so a callback filled in after the
        // socket was built still gets the next message. The callbacks in args are copied into the
        // closures instead and stay as they were at construction. In each closure the copied one
        // runs first, then the shared one.
        const PresenceCallbacks* cb = &callbacks;
        socket_hub::PresenceOptions o;
        o.ws_path = args.ws_path;
        o.ping_interval = args.ping_interval;
        o.on_status = [own = args.on_status, cb](const std::string& status) {
            if (own) own(status);
            if (const auto& f = cb->on_status) f(status);
        };
        o.on_event = [own = args.on_event, cb](const socket_hub::PresenceEvent& event) {
            // Both receivers get just the event's data; the rest of the PresenceEvent stops here.
            if (own) own(event.data);
            if (const auto& f = cb->on_event) f(event.data);
        };
        o.on_kicked = [own = args.on_kicked, cb](const std::string& reason, int code) {
            if (own) own(reason, code);
            if (const auto& f = cb->on_kicked) f(reason, code);
        };
        o.deliver = [](std::function<void()> fn) { widget_kit::post(std::move(fn)); };
        o.ca_bundle = announced_ca_bundle();
        return o;
    }

    socket_hub::PresenceWebSocketManager manager_;
};

// The join request of the screen switch on the REST client.
class ApiTableRequests final : public TableRequests {
public:
    explicit ApiTableRequests(std::shared_ptr<api_link::SecureAPIClient> client) : client_(std::move(client)) {}
    Json request_join_game_table(const std::string& table_id, const std::optional<std::string>& nickname) override {
        // Without a nickname the request carries "Player". A nickname that is present but empty
        // goes out as it is, since value_or only replaces an absent one.
        return client_->request_join_game_table(table_id, nickname.value_or("Player"));
    }

private:
    std::shared_ptr<api_link::SecureAPIClient> client_;
};

// The round end's interstitial on the advertising bridge of phones and tablets.
class LayerAdsBridge final : public AdsBridge {
public:
    explicit LayerAdsBridge(std::shared_ptr<AdsLayer> ads) : ads_(std::move(ads)) {}
    bool is_interstitial_ready() override { return ads_->is_interstitial_ready(); }
    void show_interstitial() override { ads_->show_interstitial(); }

private:
    std::shared_ptr<AdsLayer> ads_;
};

// A fresh reachability check of the service (3 s), cut short by the stop flag.
std::function<bool()> service_probe(Session& s, std::string site) {
    // The site is moved into the closure, but the session is held by reference and must outlive
    // it. Nothing is cached: each call makes a new check, and the stop flag is read through the
    // inner closure while that check runs.
    return [&s, site = std::move(site)] {
        return is_connected(site, std::chrono::seconds(3), [&s] { return s.shutdown_flag.is_set(); });
    };
}

}  // namespace

std::shared_ptr<PresenceSocket> make_presence_socket(const PresenceSocketArgs& args,
                                                     const PresenceCallbacks& callbacks) {
    return std::make_shared<HubPresenceSocket>(args, callbacks);
}

// Joining a thread has no time limit of its own, so the stopping is done on a helper thread while
// the caller waits at most `bound` on a condition variable. The four stops run one after the other
// and share that one bound.
bool stop_round_workers(AppRoot& root, std::chrono::milliseconds bound) {
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool ended = false;
    };
    // Shared ownership matters when the bound runs out: this function returns while the helper is
    // still running, and the helper later locks this mutex and sets the flag. On the caller's
    // stack both would be gone by then.
    auto done = std::make_shared<Done>();
    std::thread stopper([done, &root] {
        // An exception that leaves a std::thread's function ends the program, so it is caught and
        // logged here. The flag below is set in that case too, and the caller does not sit out the
        // whole bound.
        try {
            stop_round_workers(root.round_driver, root.post_round_replays);  // the round worker and the after-round replays
            root.profile_update_worker.stop_and_join(std::chrono::milliseconds(200));
            root.language_update_worker.stop_and_join(std::chrono::milliseconds(200));
        } catch (const std::exception& e) {
            tessaro_log::tessaro()->error("Stopping the round workers failed: {}", e.what());
        }
        std::lock_guard lock(done->mutex);
        done->ended = true;
        done->cv.notify_all();
    });
    bool ended;
    {
        std::unique_lock lock(done->mutex);
        // The predicate covers a helper that finished before the wait began, whose notification
        // nobody would have heard, as well as wake-ups without a cause.
        ended = done->cv.wait_for(lock, bound, [&] { return done->ended; });
    }
    if (ended) {
        // The helper sets the flag as its last real step, so this join returns almost at once.
        stopper.join();
    } else {
        tessaro_log::tessaro()->warn("The round workers did not end within {} ms; left to end on their own",
                                     bound.count());
        // Destroying a std::thread that is still joinable would terminate the program, so it is
        // let go explicitly. It goes on using `root` after this function has returned.
        stopper.detach();
    }
    return ended;
}

void install_profile_language_update(Session& s, BoundedWorker& worker,
                                     std::shared_ptr<api_link::SecureAPIClient> client, std::string site) {
    BoundedWorker* w = &worker;
    // The hook holds a plain pointer to the worker, which must outlive it. Each switch copies the
    // client, the site and the code into its job, so a running job does not depend on the hook or
    // on the caller's string.
    s.set_profile_language_hook([w, client = std::move(client), site = std::move(site)](const std::string& code) {
        w->start([client, site, code](std::stop_token stop) {
            // Opened before the probe and the update, and alive until the job ends, so that the
            // stop token covers the calls made in between.
            const api_link::CancelScope calls(stop);
            // If the service does not answer, the job ends here and this language change is not
            // sent; nothing in the job tries again.
            if (!is_connected(site, std::chrono::seconds(3), stop)) return;
            api_link::ProfileSettings settings;
            settings.language = code;
            client->update_profile_settings(settings);
        });
    });
}

TableEnvironment application_table_environment(Session& s, OnlineWiring& online, SoundBank& sounds) {
    // The session's environment is the base, and the assignments below replace single entries of
    // it. An entry not named here keeps what table_environment_from gave it.
    TableEnvironment env = table_environment_from(s);
    // Maps the table's sound names to the sound bank. The three play sounds run as effects, while
    // "deal" is started as a loop. An unknown name makes no sound.
    env.play_sound = [&sounds](std::string_view name) {
        if (name == "call") sounds.play_effect(SoundId::sound_call);
        else if (name == "anti_call") sounds.play_effect(SoundId::sound_anti_call);
        else if (name == "play_card") sounds.play_effect(SoundId::sound_play_card);
        else if (name == "deal") sounds.loop_effect(SoundId::sound_deal_cards);
    };
    // The tables show the round the online wiring writes (the driver's).
    RoundStore* live = &online.live_round;
    env.report_call = [live](int seat, rules_engine::Suit suit, double deal_wait_time) {
        return claim_call(*live, seat, suit, deal_wait_time);
    };
    env.report_anti_call = [live](rules_engine::Suit name) { return claim_anti_call(*live, name); };
    env.round = live_table_round(*live);
    // The multiplayer suit buttons: the table session's socket and seat.
    OnlineWiring* w = &online;
    // The table session is looked up at every call, not captured, because it can be absent now and
    // present later. Without one the result is null, and the seat number below is likewise empty.
    env.table_ws = [w]() -> std::shared_ptr<TableCommands> {
        online::TableSession* t = w->table_session();
        return t ? t->table_commands() : nullptr;
    };
    env.my_seat_no = [w]() -> std::optional<int> {
        online::TableSession* t = w->table_session();
        return t ? t->my_seat_no() : std::nullopt;
    };
    return env;
}

RoundHooks application_round_hooks(Session& s, ServiceConnections& c) {
    // Three hooks are filled and the others keep their defaults, so the result is not a full
    // replacement for the driver's hooks; wire_after_startup takes just these three from it.
    RoundHooks hooks;
    hooks.is_connected = service_probe(s, c.SITE_BASE_URL);
    hooks.is_logged_in = [&s] { return s.IS_LOGGED_IN.load(); };
    // Read from the session's tunables at each call, so a changed value takes effect without
    // wiring again.
    hooks.num_tricks_to_show = [&s] { return static_cast<int>(s.tunables().NUM_TRICKS_TO_SHOW); };
    return hooks;
}

SinglePlayerHandlers application_single_player_handlers(AppRoot& root) {
    SinglePlayerHandlers handlers;
    RoundWiring wiring;
    // This pointer and the one for the ads are taken as they stand at this call, unlike the
    // addresses of root's own members, which stay the same. wire_after_startup creates both
    // objects, so handlers built before it would carry the earlier values, and a later replacement
    // does not reach handlers already built.
    wiring.service = root.round_service.get();
    wiring.replays = &root.post_round_replays;
    wiring.progress = &root.records_progress;
    wiring.trick_history = &root.trick_history;
    wiring.sounds = &root.sounds;
    wiring.warnings = &root.warnings;
    wiring.tables = &root.tables;
    wiring.shown = &root.shown_table;
    wiring.ads = root.round_ads.get();
    wiring.is_logged_in = [] { return session().IS_LOGGED_IN.load(); };
    // No button stands behind this opening, so null is passed where the handler further down
    // passes the pressed button.
    wiring.open_login_popup = [&root] { signin::open_login_popup(nullptr, root.sign_in_deps); };
    fill_round_handlers(handlers, root.round_driver, wiring);
    // The suit buttons call (and later anti-call) through the table view
    // unless the round binds them itself.
    if (!handlers.calling_trump)
        handlers.calling_trump = [](QAbstractButton* b, int suit_ind) {
            // The table is found from the button at the press. A button that belongs to no table
            // does nothing.
            if (GameScreen* table = table_of(b)) table->calling_trump(b, suit_ind);
        };
    AppRoot* r = &root;
    // The links are put together anew at each press and without the application object. They then
    // carry no tour, overlay or screen, and the tour button of that popup only closes it.
    handlers.open_help_popup = [r](QAbstractButton* b) { open_help_popup(help_links(*r), b); };
    handlers.open_settings_popup = [r](QAbstractButton* b) {
        open_settings_popup(r->settings_services, r->switch_targets, b);
    };
    handlers.change_gui_language = [r](QAbstractButton* b) {
        on_language_button(r->switch_targets, r->warnings, b);
    };
    handlers.open_login_popup = [r](QAbstractButton* b) { signin::open_login_popup(b, r->sign_in_deps); };
    handlers.initialize_dashboard = [r](QAbstractButton* b) {
        dashboard::initialize_dashboard(b, r->dashboard_deps);
    };
    handlers.initialize_friend_panel = [r](QAbstractButton* b) {
        dashboard::initialize_friend_panel(b, nullptr, r->dashboard_deps);
    };
    return handlers;
}

HelpLinks help_links(const AppRoot& root, const RavelinApp* app) {
    // The empty opener makes open_help_popup build its own, which goes to the system browser
    // through the shown table's hooks.
    HelpLinks links{root.services.SITE_BASE_URL, {}, &root.shown_table};
    if (!app) return links;
    links.tour = &root.tour_link;
    links.tour_overlay = app->tour_overlay;
    links.screen = app->single_player_screen;
    links.window = app->root_layout;
    return links;
}

void wire_connections(ServiceConnections& c, const PresenceCallbacks& callbacks) {
    if (c.presence_socket_factory) return;
    // The factory keeps the address, not a copy: it is set before the connections exist, while the
    // online wiring gets the root's callbacks only after start-up.
    const PresenceCallbacks* cb = &callbacks;
    c.presence_socket_factory = [cb](const PresenceSocketArgs& args) { return make_presence_socket(args, *cb); };
}

void wire_before_startup(AppRoot& root) {
    AppHooks& hooks = root.hooks;
    if (!hooks.single_player_handlers)
        hooks.single_player_handlers = [&root] { return application_single_player_handlers(root); };
    // stop_workers is a list that is appended to, so a second call would add every stop again. The
    // flag lives in the root and lasts across calls. The single-player handlers above need no
    // flag, as an empty hook shows that they are unset.
    bool& added = root.stop_hooks_added;
    if (!added) {
        using Bound = std::chrono::milliseconds;
        // The returned success is dropped here; a stop that ran out of time shows only in the log
        // warning of stop_round_workers.
        hooks.stop_workers.push_back([&root](Bound bound) { stop_round_workers(root, bound); });
        hooks.stop_workers.push_back([&root](Bound bound) { root.sign_in_workers.stop_all(bound); });
        hooks.stop_workers.push_back([&root](Bound bound) { root.dashboard_workers.stop_all(bound); });
        hooks.stop_workers.push_back([&root](Bound bound) { root.sign_in.worker.stop_and_join(bound); });
        added = true;
    }
}

void wire_after_startup(AppRoot& root, Session& s) {
    ServiceConnections& c = root.services;
    root.tables.init(application_table_environment(s, root.online, root.sounds));
    // Only the hooks the shell answers; the round's own (the deck order, the
    // trick loop) stay as the round set them.
    RoundHooks& hooks = root.round_driver.hooks;
    RoundHooks shell_hooks = application_round_hooks(s, c);
    hooks.is_connected = std::move(shell_hooks.is_connected);
    hooks.is_logged_in = std::move(shell_hooks.is_logged_in);
    hooks.num_tricks_to_show = std::move(shell_hooks.num_tricks_to_show);
    hooks.tables = &root.tables;

    // A language from the service's profile switches the interface whole.
    s.set_language_switch_hook(language_switch_hook(root.switch_targets));
    root.settings_services.sounds = &root.sounds;
    root.settings_services.warnings = &root.warnings;
    // Phones and tablets: the round end's interstitial and the settings' privacy options.
    if (std::shared_ptr<AdsLayer> ads = root.phone_ads) {
        // The bridge and the privacy closure each hold a share of the ads layer, which therefore
        // lives as long as either of them.
        root.round_ads = std::make_unique<LayerAdsBridge>(ads);
        root.settings_services.show_privacy_options = [ads] { return ads->show_privacy_options(); };
    } else {
        // Both are cleared explicitly, so that wiring again without an ads layer leaves nothing of
        // an earlier one behind.
        root.round_ads.reset();
        root.settings_services.show_privacy_options = {};
    }
    // Without a REST client this whole block is skipped: the round service, the progress services,
    // the profile updates and the join requests stay as they were, while the wiring after it still
    // runs.
    if (c.api_client) {
        std::shared_ptr<api_link::SecureAPIClient> client = c.api_client;
        root.round_service = std::make_unique<ApiRoundService>(*client, service_probe(s, c.SITE_BASE_URL));
        // The full progress services need the concrete token vault. With another kind of token
        // manager, or none at all, the cast gives null and only the fetching of the data profile
        // is connected.
        if (auto vault = std::dynamic_pointer_cast<token_vault::SecureTokenManager>(c.token_manager)) {
            connect_progress_services(root.records_progress.services, *client, *vault);
        } else {
            root.records_progress.services.get_data_profile = [client] { return client->get_data_profile(); };
        }
        BoundedWorker* profile_update = &root.profile_update_worker;
        root.settings_services.update_profile_settings = [client, profile_update](const std::string& language,
                                                                                  const std::string& avatar,
                                                                                  const std::string& nickname) {
            // The parameters are references that hold only during this call, so their values are
            // copied into a settings object which the job then owns. Unlike the language hook,
            // this update sends language, avatar and nickname together.
            api_link::ProfileSettings settings;
            settings.language = language;
            settings.avatar = avatar;
            settings.nickname = nickname;
            profile_update->start([client, settings](std::stop_token) {
                client->update_profile_settings(settings);
            });
        };
        root.table_entry.hooks.requests = std::make_shared<ApiTableRequests>(client);
        install_profile_language_update(s, root.language_update_worker, client, c.SITE_BASE_URL);
    }
    RoundDriver* driver = &root.round_driver;
    // The switch goes on at once; the stop flag's second passes on the GUI clock.
    root.table_entry.hooks.clear_game_state = [driver] { driver->clear_game_state_async(); };
    // The table entry and the progress services both point at the driver's own live round, so they
    // see its state directly and there is no copy to keep in step.
    root.table_entry.hooks.live_round = &driver->live;
    root.records_progress.services.live_round = &driver->live;
    // Built once the services above are filled, including the live round set on the line before.
    root.online.progress = progress_hook(root.records_progress.services);
    wire_online(root.online, s, c,
                OnlineReach{root.sign_in, root.sign_in_deps, root.table_entry, root.presence_callbacks, root.sounds,
                            root.warnings, root.startup, root.shown_table});
    // Comes before the ads entries below, which are written into the same services object.
    install_sign_in(root.sign_in.services, c, root.startup.INSTALL_ID, root.warnings, root.shown_table);
    // Phones and tablets: a sign-in discards a waiting interstitial.
    if (std::shared_ptr<AdsLayer> ads = root.phone_ads)
        root.sign_in.services.ads = {.is_interstitial_ready = [ads] { return ads->is_interstitial_ready(); },
                                     .clear_interstitial = [ads] { ads->clear_interstitial(); }};
    signin::connect_sign_in_popups(root.sign_in_deps, root.sign_in_workers, root.sign_in, s, c, root.startup,
                                   root.warnings, root.shown_table);

    // The sign-ins that leave the application; redirects come in through the seam.
    auto flows = std::make_shared<signin::MobileSignIn>(root.sign_in_deps, signin::MobileSignInLayers{},
                                                        c.APPLE_WEB_START_ENDPOINT, s.debug());
    flows->connect(root.sign_in_deps);
    // The redirect hooks hold the flows weakly. A redirect that arrives after the flows are gone
    // fails to lock and is ignored, and the hooks do not keep the flows alive.
    std::weak_ptr<signin::MobileSignIn> weak = flows;
    root.deep_links.on_deep_link_url = [weak](const std::string& platform, const std::string& url) {
        if (auto f = weak.lock()) signin::on_deep_link_url(f->intake(), platform, url);
    };
    root.deep_links.ios_consume_pending_deeplink = [weak](const std::string& platform) {
        if (auto f = weak.lock()) f->intake().ios_consume_pending_deeplink(platform);
    };
    // Runs after the redirect hooks are in place, so whatever the set-up leads to can already come
    // back through them.
    flows->set_up();
    // This function's share ends when it returns, so it is handed to the connections, which keep
    // the flows alive for the weak pointers above.
    c.sign_in_flows = std::move(flows);
    dashboard::connect_dashboard(root.dashboard_deps, root.dashboard_workers, root.sign_in, root.sign_in_deps, s, c,
                                 root.startup, root.warnings, root.shown_table);
    // Writes into the same dashboard_deps that connect_dashboard has just been given, so it comes
    // last and its create and join actions are the ones that stay.
    connect_panel_table_entry(root.dashboard_deps, root.table_entry);
}

void connect_panel_table_entry(dashboard::DashboardDeps& deps, TableEntry& entry) {
    TableEntry* e = &entry;
    deps.create_table = [e](const nlohmann::ordered_json& together_list) {
        e->create_table_callback(nullptr, together_list);
    };
    // A table is named by a text or a whole number; anything else names none.
    deps.join_table = [e](const nlohmann::ordered_json& table_id) {
        // A text is taken with get, as dump would add quotation marks; a whole number goes through
        // dump. So "T12" stays T12 and 42 becomes "42", while 4.5, true or null leave the id
        // empty. The join is called even then, and gets an empty optional.
        std::optional<std::string> id;
        if (table_id.is_string()) id = table_id.get<std::string>();
        else if (table_id.is_number_integer()) id = table_id.dump();
        e->join_table_callback(nullptr, std::move(id));
    };
}

std::string first_table_message(const ServiceConnections& c) {
    std::string message = c.app_version_msg();
    if (message.empty()) message = c.exp_award_msg();
    return message;
}

MultiPlayerScreen* application_multi_player_screen(AppRoot& root, QSize window) {
    // `window` is a size, not a widget. wire_window passes an invalid QSize when the main window
    // no longer exists.
    auto* screen = new MultiPlayerScreen(root.tables, online_multi_player_handlers(root.online), window,
                                         QString::fromStdString(first_table_message(root.services)));
    screen->setObjectName(QStringLiteral("multi_player"));
    return screen;
}

void wire_window(RavelinApp& app) {
    AppRoot& root = app.root();
    root.switch_targets.window = app.root_layout;
    root.switch_targets.live_round = &root.round_driver.live;
    root.switch_targets.shown = &root.shown_table;
    TableEntryHooks& entry = root.table_entry.hooks;
    entry.screen_manager = app.sm;
    // The closure below runs later, at a screen switch, when the window may already be destroyed.
    // The guarded pointer is null by then instead of dangling.
    QPointer<QWidget> window = app.root_layout;
    entry.make_multi_player_screen = [&app, &root, window] {
        MultiPlayerScreen* screen = application_multi_player_screen(root, window ? window->size() : QSize());
        // Set before the online wiring is joined to the screen, in the same order as
        // wire_single_player_table does it.
        root.online.records_popup = &root.records_progress.popup;
        wire_online_multi_player_screen(root.online, *screen);
        // The application and the switch targets are pointed at the new screen in the same step,
        // so that the theme and language switches reach the table now in use.
        app.multi_player_screen = screen;
        root.switch_targets.multi_player_root = screen->root;
        return TableScreenRef{screen, screen->root};
    };
}

void unwire_app(RavelinApp& app) {
    AppRoot& root = app.root();
    unwire_online(root.online);
    // The hook sits in the session, not in the root, so it has to be emptied separately; it was
    // made from the switch targets that are cleared next.
    session().set_language_switch_hook({});
    root.switch_targets = {};
    TableEntryHooks& entry = root.table_entry.hooks;
    entry.screen_manager = nullptr;
    entry.single_player_screen = {};
    // This closure holds a reference to the application object and must not be callable once that
    // object is gone.
    entry.make_multi_player_screen = {};
    // These entries point at widgets of the single-player screen, and the round driver outlives
    // them.
    root.round_driver.buttons = {};
}

void wire_single_player_table(RavelinApp& app) {
    SinglePlayerScreen* screen = app.single_player_screen;
    // Without a table screen nothing is wired, and the hooks and buttons keep their earlier
    // values.
    if (!screen) return;
    app.root().table_entry.hooks.single_player_screen = TableScreenRef{screen, screen->root};
    app.root().online.records_popup = &app.root().records_progress.popup;
    wire_online_single_player_screen(app.root().online, *screen);
    RoundButtons& buttons = app.root().round_driver.buttons;
    // The driver gets this screen's own widgets. After a new screen is built this function has to
    // run again, or the driver would still hold the buttons of the old one.
    buttons.new_button = screen->new_button.data();
    buttons.login_button = screen->login_button.data();
    buttons.help_button = screen->help_button.data();
    buttons.reselect_button = screen->reselect_button.data();
    buttons.load_button = screen->load_button.data();
    buttons.table = screen->root;
}

}  // namespace tessaro
