/*
 * Fills the single-player buttons' handlers and the round driver's hooks from one RoundWiring. New
 * and Load first bind the screen's buttons to the driver, then let it clear the old round on the
 * GUI clock. Loading also moves file and service work to a worker thread and posts the result
 * back, where a serial number tells whether the clearing it belongs to is still current. Handlers
 * keep a plain pointer to the driver, which must therefore outlive them, while widgets are mostly
 * held through QPointer because they can vanish first. Round state shared with the worker is
 * reached through `live`.
 */
#include "tessaro/shell/round_handlers.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>

#include "services/api_link/secure_api_client.h"
#include "tessaro/round/auto_play.h"
#include "tessaro/round/round_driver.h"
#include "tessaro/round/round_worker.h"
#include "tessaro/round/save_load.h"
#include "tessaro/round/trick_history.h"
#include "tessaro/round/trick_history_popup.h"
#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/bounded_worker.h"
#include "tessaro/app_services/sound_bank.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/table/game_screen.h"
#include "tessaro_storage/data_dir.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/line_label.h"

namespace tessaro {

namespace {

// The screen's own buttons the round drives, found from the table on display.
void bind_screen_buttons(RoundDriver& driver, const ShownTable* shown) {
    // The table is nested somewhere inside its screen, so the search climbs the parents from the
    // table up. If no SinglePlayerScreen is among them, or no table is shown, the driver keeps the
    // buttons it had.
    GameScreen* root = shown ? shown->get() : nullptr;
    for (QWidget* w = root; w; w = w->parentWidget()) {
        if (auto* screen = qobject_cast<SinglePlayerScreen*>(w)) {
            driver.buttons = {screen->new_button.data(),      screen->login_button.data(),
                              screen->help_button.data(),     screen->reselect_button.data(),
                              screen->load_button.data(),     screen->root};
            return;
        }
    }
}

// The table is looked up at the moment of writing, so a message goes to whichever table is on
// display then. With none it is dropped.
void set_message(const ShownTable* shown, const std::string& text) {
    if (GameScreen* root = shown ? shown->get() : nullptr)
        widget_kit::write_line(root->message_label, QString::fromStdString(text));
}

// The driver's sound names, where the deal is "deal" and not the online tables' "deal_cards". An
// unknown name yields nullopt, and both sound hooks ignore it.
std::optional<SoundId> effect_of(std::string_view name) {
    if (name == "play_card") return SoundId::sound_play_card;
    if (name == "tractor") return SoundId::sound_tractor;
    if (name == "flush") return SoundId::sound_flush;
    if (name == "won") return SoundId::sound_won;
    if (name == "lost") return SoundId::sound_lost;
    if (name == "level_up") return SoundId::sound_level_up;
    if (name == "call") return SoundId::sound_call;
    if (name == "anti_call") return SoundId::sound_anti_call;
    if (name == "deal") return SoundId::sound_deal_cards;
    return std::nullopt;
}

// Builds the environment that saving and loading share. The load handler adds set_load_enabled and
// off_gui on top, which saving does without. The lambdas hold the driver by pointer and run later,
// so the driver has to be alive when they do.
SaveLoadEnv save_load_env(RoundDriver& d, const RoundWiring& wiring) {
    RoundDriver* driver = &d;
    SaveLoadEnv env;
    env.service = wiring.service;
    // An empty path in the wiring selects the default game state file.
    env.file = wiring.save_file.empty() ? tessaro_storage::game_state_path() : wiring.save_file;
    env.is_chinese = [] { return session().is_chinese(); };
    env.is_logged_in = wiring.is_logged_in;
    env.max_load_count = [] { return session().tunables().MAX_LOAD_COUNT; };
    // Without a warning popup `warn` keeps its default value.
    if (WarningPopup* warnings = wiring.warnings)
        env.warn = [warnings](const std::string& title, const std::string& message) {
            schedule_warning_popup(*warnings, title, message);
        };
    env.set_message = [shown = wiring.shown](const std::string& text) { set_message(shown, text); };
    env.schedule = [](double seconds, std::function<void()> fn) { widget_kit::schedule_once(seconds, std::move(fn)); };
    // Both seconds pass on the GUI clock, the window live meanwhile.
    env.clear_game_state = [driver](std::function<void()> then) { driver->clear_game_state_async(std::move(then)); };
    env.stop_window = [driver](std::function<void()> then) { driver->stop_window_async(std::move(then)); };
    env.restore = [driver](const LoadedRound& loaded, std::int64_t total) {
        restore_loaded_round(driver->live, loaded, total);
    };
    // The buttons are bound again right before the worker starts, because the table on display may
    // have changed during the seconds of clearing.
    env.start_worker = [driver, shown = wiring.shown] {
        bind_screen_buttons(*driver, shown);
        driver->start_worker();
    };
    // The restored hand's pictures decoded ahead, so that its first drawing
    // does not hold the window.
    env.prepare = [shown = wiring.shown](const LoadedRound& loaded) {
        // Hand 0 is the one whose faces are prepared. With no table shown this step is skipped.
        if (GameScreen* table = shown ? shown->get() : nullptr) table->prepare_hand_faces(loaded.values.saved_hands[0]);
    };
    return env;
}

}  // namespace

void stop_round_workers(RoundDriver& driver, PostRoundReplays& replays) {
    driver.stop();
    replays.stop_all();
}

// The wiring is copied into the handlers that need it later, so the caller's RoundWiring may go
// away. What its pointers lead to must stay.
void fill_round_handlers(SinglePlayerHandlers& handlers, RoundDriver& driver, const RoundWiring& wiring) {
    RoundService* service = wiring.service;
    RoundHooks& hooks = driver.hooks;
    // A null service counts as not connected.
    hooks.is_connected = [service] { return service && service->is_connected(); };
    hooks.is_logged_in = wiring.is_logged_in;
    hooks.num_tricks_to_show = [] { return static_cast<int>(session().tunables().NUM_TRICKS_TO_SHOW); };
    hooks.service = service;
    hooks.ads = wiring.ads;
    hooks.open_login_popup = wiring.open_login_popup;
    hooks.player_progress = wiring.progress;
    // A null entry leaves the tables the driver's hooks already have.
    if (wiring.tables) hooks.tables = wiring.tables;
    SoundBank* sounds = wiring.sounds;
    hooks.play_sound = [sounds](std::string_view name) {
        const auto id = effect_of(name);
        // The name is checked before it is used, and a round without a sound bank simply plays
        // nothing.
        if (!id || !sounds) return;
        // The deal sound loops while the cards are dealt, until the worker stops it.
        if (*id == SoundId::sound_deal_cards) sounds->loop_effect(*id);
        else sounds->play_effect(*id);
    };
    hooks.stop_sound = [sounds](std::string_view name) {
        // Both the id and the bank are checked before the handle is fetched. A sound that has not
        // been loaded has nothing to stop.
        if (const auto id = effect_of(name); id && sounds)
            if (auto handle = sounds->sound(*id); handle && handle->is_loaded()) handle->stop();
    };
    WarningPopup* warnings = wiring.warnings;
    hooks.warning_popup = [warnings](const std::string& title, const std::string& message, bool disable_button) {
        if (warnings) warnings->open(QString::fromStdString(title), QString::fromStdString(message), disable_button);
    };
    PostRoundReplays* replays = wiring.replays;
    RoundDriver* d = &driver;

    const ShownTable* on_display = wiring.shown;
    handlers.start_new_game = [d, on_display](QAbstractButton*) {
        // Must precede the start, since the driver works on the buttons bound here.
        bind_screen_buttons(*d, on_display);
        d->start_new_game_async();
    };
    // The saved round is read and checked here, and the service's copy
    // fetched and updated, off the GUI thread.
    auto load_reader = std::make_shared<BoundedWorker>("load reader");
    // The wiring and the reader are captured by value, so the one reader is shared by successive
    // presses and lives as long as the handler does.
    handlers.load_game = [wiring, d, load_reader](QAbstractButton* button) {
        bind_screen_buttons(*d, wiring.shown);
        SaveLoadEnv env = save_load_env(*d, wiring);
        // Called without a button, this falls back to the Load button just bound above, so the
        // binding has to come first. The QPointer turns null if the button is deleted during the
        // load.
        const QPointer<QAbstractButton> load(button ? button : d->buttons.load_button.data());
        const bool was_enabled = load && load->isEnabled();
        // Given back as it was, unless the player signed out meanwhile.
        env.set_load_enabled = [load, was_enabled, logged_in = wiring.is_logged_in](bool enabled) {
            // Enabling needs three things: the request, the button's state at the press, and a
            // player who is still signed in. A button that was disabled at the press therefore
            // stays disabled after the load, while a request to disable takes effect regardless.
            if (load) load->setEnabled(enabled && was_enabled && logged_in && logged_in());
        };
        // The load's own clearing; a later one (New, another Load, a screen
        // switch) drops the steps still to come, the Load button given back.
        auto clearing = std::make_shared<std::uint64_t>(0);
        // The steps share one box for the serial because they are created before its value is
        // known. `live` is a weak handle, so a pending step does not keep the round state alive.
        env.off_gui = [load_reader, d, clearing, live = d->live.weak(), enable = env.set_load_enabled](
                          std::function<void()> work, std::function<void()> then) {
            // `work` runs on the reader's thread and `then` is posted to the GUI thread
            // afterwards. Widgets and the driver may be touched only in the second part.
            load_reader->start([work = std::move(work), then = std::move(then), d, clearing, live,
                                enable](std::stop_token stop) mutable {
                {
                    // The inner braces end the scope with the work, so cancelling does not extend
                    // to the posting below.
                    const api_link::CancelScope calls(stop);  // a stop ends a call of the service at once
                    work();
                }
                // Dropped once the driver is gone.
                widget_kit::post([then = std::move(then), d, clearing, live, enable] {
                    // This test comes first because `d` may be dereferenced only while the live
                    // round still exists.
                    if (live.expired()) return;
                    // A differing serial means that another clearing has begun since. Going on
                    // would restore the old load over the newer round, so the step ends here.
                    if (d->clearing_serial() != *clearing) {
                        if (enable) enable(true);
                        return;
                    }
                    then();
                });
            });
        };
        // The serial is read once this call has returned and is written into the shared box. The
        // steps compare against it when they come back to the GUI thread.
        load_game(env);
        *clearing = d->clearing_serial();
    };
    handlers.save_game_state_local = [wiring, d](QAbstractButton*) {
        // Without a human input there is no hand to pass, and `hand` stays nullopt rather than
        // becoming an empty hand.
        const auto human = d->live.human_input();
        std::optional<std::vector<rules_engine::Card>> hand;
        if (human) hand = human->hand_snapshot();
        save_game_state_local(d->saved_round.load(), hand, save_load_env(*d, wiring));
    };
    TrickHistoryPopup* shown = wiring.trick_history;
    handlers.show_trick_history = [replays, shown, d, on_display, tables = wiring.tables](QAbstractButton* button) {
        if (!shown) return;
        const QPointer<GameScreen> table(table_of(button));
        // The wiring's tables take precedence, then the context of the table holding the button.
        // With neither the pointer is null and replay_tricks does nothing.
        const TableContext* replay_tables = tables ? tables : table ? &table->context() : nullptr;
        TrickHistoryPopupEnv env;
        env.num_tricks_to_show = static_cast<int>(session().tunables().NUM_TRICKS_TO_SHOW);
        // These functions read the live round when the popup asks, so a game that ends while it is
        // open is noticed.
        env.confirm.is_game_over = [d] { return d->live.with([](const LiveRound& r) { return r.is_game_over; }); };
        env.confirm.set_num_tricks_chosen = [](int n) { session().write([n](SharedState& st) { st.tunables.num_tricks_chosen = n; }); };
        env.confirm.trick_history = [d] { return d->live.with([](const LiveRound& r) { return r.trick_history; }); };
        env.confirm.replay_tricks = [replay_tables, table](const std::vector<rules_engine::Trick>& tricks,
                                                           std::stop_token stop) {
            if (replay_tables) replay_tricks_on(*replay_tables, table, tricks, std::nullopt, stop);
        };
        // Sets the event on the human input, which exists only while a round has one. Otherwise
        // the request has no effect.
        env.confirm.request_replay = [d] {
            if (auto human = d->live.human_input()) human->ready_to_show_trick_history.set();
        };
        env.confirm.replays = replays;
        env.shown = on_display;
        show_trick_history(*shown, env);
    };
    handlers.auto_play_toggle = [d](QAbstractButton* button) {
        // The caption may be changed after this handler returns, so the button is tracked in case
        // it is deleted before then.
        QPointer<QAbstractButton> released(button);
        const auto texts = session().texts();
        AutoPlayEnv env;
        // The flag is kept in the live round and is read and written through `with`, which gives
        // access to the shared state. A copy held here would miss changes made elsewhere.
        env.read_flag = [d] { return d->live.with([](const LiveRound& r) { return r.is_auto_play; }); };
        env.write_flag = [d](bool on) { d->live.with([on](LiveRound& r) { r.is_auto_play = on; }); };
        env.set_button_text = [released](const std::string& text) {
            set_button_caption(released, text);
        };
        env.set_history_enabled = [table = QPointer<GameScreen>(table_of(button))](bool on) {
            if (table && table->history_button) table->history_button->setEnabled(on);
        };
        env.num_tricks_to_show = static_cast<int>(session().tunables().NUM_TRICKS_TO_SHOW);
        // Without loaded texts the captions keep the defaults of AutoPlayEnv.
        if (texts) {
            env.auto_button_text = texts->auto_button_text;
            env.manual_button_text = texts->manual_button_text;
        }
        // auto_play_toggle receives the button's object name, or "None" when it was called without
        // a button.
        const std::string name = button ? button->objectName().toStdString() : std::string("None");
        auto_play_toggle(name, env);
    };
    // The table buttons act on the table they sit on.
    handlers.calling_trump = [](QAbstractButton* button, int suit_ind) {
        // A button outside a table finds none, and the press is ignored. The three handlers below
        // follow the same rule.
        if (GameScreen* table = table_of(button)) table->calling_trump(button, suit_ind);
    };
    handlers.reselect_cards = [](QAbstractButton* button) {
        if (GameScreen* table = table_of(button)) table->reselect_cards();
    };
    handlers.confirm_assign = [](QAbstractButton* button) {
        if (GameScreen* table = table_of(button)) table->confirm_assign();
    };
    handlers.confirm_play = [](QAbstractButton* button) {
        if (GameScreen* table = table_of(button)) table->confirm_play();
    };
}

}  // namespace tessaro
