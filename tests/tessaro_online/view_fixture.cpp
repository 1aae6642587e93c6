/*
 * Puts real table screens around a test rig, so that online tests can read the multiplayer table
 * and press its buttons as a player would. The constructor points the table environment at the
 * rig, builds the single-player and multiplayer screens, and wraps each in an adapter that the
 * session draws through. The rig asks for its table on each use and gets the adapter of the screen
 * then on display. Sounds are recorded rather than played. The destructor first cuts the rig off
 * from the adapters, then takes the objects down, so the rig has to outlive the fixture.
 */
#include "view_fixture.h"

#include <QCoreApplication>

#include "tessaro/screens/table_entry.h"
#include "tessaro/session/session.h"
#include "tessaro/table/session_environment.h"
#include "tessaro/round/live_table_round.h"
#include "tests/tessaro_screens/screen_fixture.h"
#include "widget_kit/gui_dispatcher.h"

namespace online_test {

namespace {

// With a rig, the round, commands and seat come from it; with null, the environment of the
// process-wide session is returned as it is. The lambdas keep the bare pointer and ask the session
// on each call, so they follow a change of table or seat.
tessaro::TableEnvironment view_environment(Rig* rig) {
    tessaro::TableEnvironment env = tessaro::table_environment_from(tessaro::session());
    if (rig) {
        env.round = tessaro::live_table_round(rig->live);
        env.table_ws = [rig]() -> std::shared_ptr<tessaro::TableCommands> { return rig->session->table_commands(); };
        env.my_seat_no = [rig] { return rig->session->my_seat_no(); };
    }
    return env;
}

}  // namespace

ViewTables::ViewTables(Rig& r, std::function<void(tessaro::MultiPlayerHandlers&)> more) : rig(r) {
    screens_test::staged();
    const std::string language = rig.chinese ? "CHN" : "ENG";
    // The language is set in the shared state and in the GUI before any screen is built, so both
    // agree from the start.
    tessaro::session().write([&](tessaro::SharedState& st) { st.language = language; });
    tessaro::session().set_gui_language(language, true);
    tables.init(view_environment(&rig));
    records_popup.shown = &shown;
    single_screen =
        std::make_unique<tessaro::SinglePlayerScreen>(tables, tessaro::SinglePlayerHandlers{}, QSize(800, 600));
    // The multiplayer table's own buttons as the program binds them, to the rig's session.
    tessaro::MultiPlayerHandlers handlers;
    handlers.start_new_game_multiplayer = [this](QAbstractButton*) { rig.session->start_game(); };
    handlers.on_leave_table = [this](QAbstractButton*) { rig.session->leave_table(); };
    // Runs after the default handlers are set and before the screen takes them, so a test can add
    // handlers or replace these two.
    if (more) more(handlers);
    multi_screen = std::make_unique<tessaro::MultiPlayerScreen>(tables, handlers, QSize(800, 600));
    for (QWidget* s : {static_cast<QWidget*>(single_screen.get()), static_cast<QWidget*>(multi_screen.get())})
        screens_test::show_at(*s, QSize(800, 600));
    tessaro::ScreenTableHooks hooks;
    hooks.screen_switch = [this](bool to_multi) { entry.screen_switch(to_multi); };
    hooks.play_sound = [this](const std::string& name) { sounds.push_back(name); };
    // Stops share the list with starts, marked by a prefix, so a test can check their order.
    hooks.stop_sound = [this](const std::string& name) { sounds.push_back("stop " + name); };
    hooks.avatar_path = [](const std::string& name) {
        return (tessaro::session().paths().avatar_path / name).string();
    };
    hooks.records_popup = &records_popup;
    single = std::make_unique<tessaro::ScreenOnlineTable>(*single_screen, false, rig.live, hooks);
    multi = std::make_unique<tessaro::ScreenOnlineTable>(*multi_screen, true, rig.live, hooks);

    entry.hooks.single_player_screen = {single_screen.get(), single_screen->root};
    entry.hooks.make_multi_player_screen = [this] {
        return tessaro::TableScreenRef{multi_screen.get(), multi_screen->root};
    };
    shown.set(single_screen->root);
    rig.table_override = [this]() -> tessaro::OnlineTable* {
        // Looked up on each call, so the session's drawing follows a switch of screens. With
        // neither screen on display the result is null.
        tessaro::GameScreen* on_display = shown.get();
        if (on_display && on_display == multi_screen->root) return multi.get();
        if (on_display && on_display == single_screen->root) return single.get();
        return nullptr;
    };
}

ViewTables::~ViewTables() {
    // Comes first, so that the session can no longer reach an adapter that is about to go.
    rig.table_override = [] { return static_cast<tessaro::OnlineTable*>(nullptr); };
    shown.set(nullptr);
    entry.hooks.single_player_screen = {};
    entry.hooks.make_multi_player_screen = {};
    // Replaces the environment whose lambdas hold the rig's pointer.
    tables.init(view_environment(nullptr));
    // The adapters were built on references to the screens, so they go before them.
    single.reset();
    multi.reset();
    multi_screen.reset();
    single_screen.reset();
}

std::string ViewTables::message() const {
    const auto* label = multi_root()->message_label.data();
    return label ? label->text().toStdString() : std::string();
}

// Reads the hand as drawn, left out of it any item without a card or with a negative hand index.
// The pairs are sorted by that index, so the result does not depend on the order of the layer's
// items.
std::vector<rules_engine::Card> ViewTables::hand_shown() const {
    std::vector<std::pair<int, rules_engine::Card>> cards;
    for (tessaro::CardItem* item : multi_root()->hand_layer()->items())
        if (item->card && item->hand_index >= 0) cards.emplace_back(item->hand_index, *item->card);
    std::sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<rules_engine::Card> out;
    for (const auto& [i, c] : cards) out.push_back(c);
    return out;
}

// Clicks one item for each requested card. Used items are marked, so asking for 7♥ twice clicks
// two different cards instead of toggling one on and off. A card that is not found gives false at
// once, but the clicks made before it stand.
bool ViewTables::click_cards(const std::vector<rules_engine::Card>& cards) {
    const auto items = multi_root()->hand_layer()->items();
    std::vector<bool> used(static_cast<std::size_t>(items.size()));
    for (const auto c : cards) {
        bool found = false;
        for (qsizetype i = 0; i < items.size() && !found; ++i) {
            tessaro::CardItem* item = items[i];
            if (used[static_cast<std::size_t>(i)] || !item->card || *item->card != c || item->hand_index < 0) continue;
            used[static_cast<std::size_t>(i)] = true;
            item->click();
            found = true;
        }
        if (!found) return false;
    }
    QCoreApplication::processEvents();
    return true;
}

// Refuses a null or disabled button, as a player could not press it either. Each accepted click
// moves the clock on by 0.6, so steps due within that time may run before the press.
bool ViewTables::click(QAbstractButton* button) {
    if (!button || !button->isEnabled()) return false;
    widget_kit::advance_clock(0.6, [] { QCoreApplication::processEvents(); });  // past the button's debounce
    button->click();
    QCoreApplication::processEvents();
    return true;
}

QAbstractButton* ViewTables::calling_button(rules_engine::Suit s) const {
    // The suit's enumerator value is the index, so the buttons have to be stored in the order of
    // the Suit enum.
    return multi_root()->calling_buttons[static_cast<std::size_t>(s)];
}

}  // namespace online_test
