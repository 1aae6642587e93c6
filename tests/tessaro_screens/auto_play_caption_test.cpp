// The auto-play button's caption on the single-player table: what the kit
// button paints follows the switch, whoever turns it.
#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "tessaro/round/live_round.h"
#include "tessaro/round/round_driver.h"
#include "tessaro/shell/round_handlers.h"
#include "tessaro/round/table_adapter.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/table/session_environment.h"
#include "tessaro/round/live_table_round.h"
#include "widget_kit/gui_dispatcher.h"

namespace {

using tessaro::GameScreen;
using tessaro::LiveRound;
using namespace screens_test;

// Reads the switch from the round store itself, so a step is checked against the state and not
// only against the caption.
bool auto_play_on(const tessaro::RoundStore& live) {
    return live.with([](const LiveRound& r) { return r.is_auto_play; });
}

// Presses of the button, the thinking-time run-out and the table reset, in
// turn, with what the button paints after each, in both languages.
TEST(AutoPlayCaption, ReadsManualWhileOnAndAutoWhileOff) {
    staged();
    // The staged tables are shared with other tests, so their environment is kept here and put
    // back at the end.
    const tessaro::TableEnvironment staged_env = staged_tables().environment();
    tessaro::RoundDriver driver;
    for (const char* language : {"ENG", "CHN"}) {
        // The language is set in the shared state and in the GUI before the environment is built
        // and the screen made, since captions are taken from the session's texts.
        tessaro::session().write([&](tessaro::SharedState& st) { st.language = language; });
        tessaro::session().set_gui_language(language, true);
        tessaro::TableEnvironment env = tessaro::table_environment_from(tessaro::session());
        // Handlers, table and this test all work on the driver's one live store, so a change made
        // by any of them is seen by the others.
        env.round = tessaro::live_table_round(driver.live);
        staged_tables().init(env);
        tessaro::SinglePlayerHandlers handlers;
        tessaro::fill_round_handlers(handlers, driver, {});
        tessaro::SinglePlayerScreen screen(staged_tables(), handlers, {800, 600});
        show_at(screen, {800, 600});
        widget_kit::RoundedButtonImg* button = screen.auto_play_button;
        ASSERT_TRUE(button);
        const auto t = tessaro::session().texts();
        // If the two captions were equal, the comparisons below could not tell on from off.
        ASSERT_NE(t->auto_button_text, t->manual_button_text);

        // The number is made live before the worker context is built with it, so the round table
        // acts for the round that is current.
        const std::uint64_t round = driver.live.gate().next_round_number();
        driver.live.gate().set_live(round);
        const tessaro::WorkerContext ctx{{}, &tessaro::session().shutdown_flag, round, &driver.live};
        tessaro::RoundButtons buttons;
        buttons.table = screen.root;
        tessaro::RoundHooks hooks;
        hooks.tables = &staged_tables();
        const auto table = tessaro::make_round_table(ctx, buttons, hooks);

        const auto press = [&] { handlers.auto_play_toggle(button); };
        // The flag is set directly, not through the button's handler, so the new caption has to
        // come from show_auto_play_taken. That work goes through queued callbacks, which are run
        // here by hand.
        const auto time_out = [&] {  // as the human's turn does when its 60 s run out
            driver.live.with([](LiveRound& r) { r.is_auto_play = true; });
            table->show_auto_play_taken(t->manual_button_text, false);
            for (int i = 0; i < 3; ++i) widget_kit::run_due_callbacks();
        };
        // No flag is written here: clearing the host label is itself expected to switch auto play
        // off and restore the caption.
        const auto reset = [&] { screen.root->clear_host_label(); };
        struct Step {
            const char* name;
            std::function<void()> act;
            bool on;
        };
        // The order matters, because each step starts from the state the last one left. A press
        // after the time-out must switch off, which shows that the handler reads the live flag,
        // and the reset is tried from on, where it has something to undo.
        const std::vector<Step> steps = {{"press", press, true},       {"press again", press, false},
                                         {"time-out", time_out, true}, {"press after time-out", press, false},
                                         {"time-out", time_out, true}, {"reset", reset, false}};
        // The steps assume a start from off; the first press would otherwise switch off and each
        // later expectation about presses would be turned round.
        driver.live.with([](LiveRound& r) { r.is_auto_play = false; });
        for (const Step& s : steps) {
            s.act();
            QApplication::processEvents();
            const std::string& want = s.on ? t->manual_button_text : t->auto_button_text;
            EXPECT_EQ(auto_play_on(driver.live), s.on) << language << " " << s.name;
            EXPECT_EQ(button->text().toStdString(), want) << language << " " << s.name;
        }
        driver.live.gate().set_live(0);
    }
    // Later tests in the same process expect English and the staged environment.
    tessaro::session().write([](tessaro::SharedState& st) { st.language = "ENG"; });
    tessaro::session().set_gui_language("ENG", true);
    staged_tables().init(staged_env);
}

}  // namespace
