// Sign-in and sign-out on a real single-player table, offscreen, in both
// languages: the login, dashboard, save, load and history buttons and the
// message line.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <string>

#include "signin_fixture.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/signin/login_state.h"
#include "tessaro/signin/signin_services.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/table/shown_table.h"
#include "tests/support/log_capture.h"
#include "widget_kit/line_label.h"
#include "widget_kit/rounded_button_img.h"

using namespace tessaro;
using namespace signin_test;
using tessaro_test::ScriptedReply;

namespace login_table_test {

const Json SIGN_IN_REPLY = {{"access_token", "A-3"}, {"refresh_token", "R-3"}};

// Fixture with real widgets in place of the recording table. The parameter is the session's
// language code, and each test runs once per language. The session writes through
// game_screen_table to whichever table is set in shown.
class RealTable : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        reset_session();
        const std::string language = GetParam();
        // The shared state and the GUI texts hold the language separately, so both are set, and
        // before the screen is built.
        session().write([&](SharedState& st) { st.language = language; });
        session().set_gui_language(language, true);
        TableEnvironment env;
        tables.init(env);
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        // The window is the parent and deletes the screen; the raw pointer is only for access and
        // is dead once the window is reset.
        screen = new SinglePlayerScreen(tables, {}, QSize(1000, 700), {}, window.get());
        screen->setGeometry(0, 0, 1000, 700);
        shown.set(screen->root);
        window->show();
        rig.tokens->set_tokens("", "");
        // The profile's language has to match the parameter. The restore copies it into the
        // session and takes anything but "zh-hans" as English, so "en" in the Chinese run would
        // change the language in the middle of the test.
        script_restore(rig.service, account_profile({{"last_login_date", "2025-03-09"}, {"consecutive_login_days", 4},
                                                     {"language", chinese() ? "zh-hans" : "en"}}));
        sign_in.services = rig_services(rig, std::make_shared<RecordingPresence>(), game_screen_table(warnings, shown),
                                         nullptr,
                                         day(2025, 3, 10));
    }
    // The order matters: first let the jobs and their posts finish, then take the table out of
    // shown, then delete the widgets. The other way round, a late post could reach a deleted
    // table.
    void TearDown() override {
        EXPECT_TRUE(settle(sign_in.worker));
        shown.set(nullptr);
        window.reset();
    }
    bool chinese() const { return std::string(GetParam()) == "CHN"; }
    // Gives null when no child has that name. on() uses the result unchecked, so the first test
    // asserts that the buttons exist before it asks for their state.
    QAbstractButton* button(const char* name) const { return screen->root->findChild<QAbstractButton*>(name); }
    // The text the kit's button paints.
    std::string text(const char* name) const {
        return screen->root->findChild<widget_kit::RoundedButtonImg*>(name)->text().toStdString();
    }
    bool on(const char* name) const { return button(name)->isEnabled(); }
    std::string message() const { return screen->message_label->text().toStdString(); }

    ServiceRig rig{"acc", "r"};
    TableViewHooks table_hooks;
    TableContext tables;
    // shown and warnings are built from tables and table_hooks, so they have to stay below them in
    // the class.
    ShownTable shown{tables, table_hooks};
    WarningPopup warnings{tables.state(), &table_hooks};
    std::unique_ptr<QWidget> window;
    SinglePlayerScreen* screen = nullptr;
    // After the rig: its worker is joined before the fake service goes.
    SignInSession sign_in;
};

// One guest's way through a sign-in with a bonus, a sign-out and a second sign-in without one, on
// the same table, so each step starts from what the last one left on the buttons and the message
// line.
TEST_P(RealTable, SignInThenSignOut) {
    for (const char* name : {"login_button", "dashboard_button", "save_button", "load_button", "history_button"})
        ASSERT_NE(button(name), nullptr) << name;
    // Switched off by hand, so that finding them on later is the work of the sign-in.
    button("save_button")->setEnabled(false);
    button("load_button")->setEnabled(false);
    // A guest's table starts with these two off, which is the state the checks after the sign-in
    // are measured against.
    ASSERT_FALSE(on("dashboard_button"));
    ASSERT_FALSE(on("history_button"));

    on_login_success(sign_in, SIGN_IN_REPLY);
    ASSERT_TRUE(settle(sign_in.worker));
    const auto texts = session().texts();
    EXPECT_EQ(text("login_button"), texts->logout_button_text);
    for (const char* name : {"dashboard_button", "save_button", "load_button", "history_button"})
        EXPECT_TRUE(on(name)) << name;
    EXPECT_EQ(message(), chinese() ? "连续登录 5 天，奖励 500 经验值！" : "Consecutive login 5 days, bonus 500 exp awarded!");

    // Gives the sign-out a known refresh token to hand in, in place of the one from the sign-in
    // reply.
    rig.tokens->set_tokens("acc", "r");
    on_logout_success(sign_in);
    ASSERT_TRUE(settle(sign_in.worker));
    const auto after = session().texts();
    EXPECT_EQ(text("login_button"), after->login_button_text);
    EXPECT_FALSE(on("dashboard_button"));
    // Save, load and history keep their state.
    for (const char* name : {"save_button", "load_button", "history_button"}) EXPECT_TRUE(on(name)) << name;
    EXPECT_EQ(message(), chinese() ? "已登出游戏。" : "Logged out.");

    // Signed in again, with no bonus to tell: the sign-out's notice goes.
    rig.connections.set_exp_award_msg("");
    // The last login equals the fixed day, so no new bonus arises. The stored bonus text was
    // emptied just before, since the sign-in would otherwise show the old one again.
    script_restore(rig.service, account_profile({{"last_login_date", "2025-03-10"}, {"consecutive_login_days", 5},
                                                 {"language", chinese() ? "zh-hans" : "en"}}));
    rig.tokens->set_tokens("", "");
    on_login_success(sign_in, SIGN_IN_REPLY);
    // Looked at before settle(): the old notice goes in the call itself and does not wait for the
    // restore.
    EXPECT_EQ(message(), "") << "at once";
    ASSERT_TRUE(settle(sign_in.worker));
    EXPECT_TRUE(session().IS_LOGGED_IN.load());
    EXPECT_EQ(message(), "");
}

// A successful sign-in without a bonus to tell takes off the line what it
// made untrue; the table's own texts stay.
TEST_P(RealTable, SignInReplacesTheNoticesItMadeUntrue) {
    struct Case {
        const char* eng;
        const char* chn;
        // Whether the sign-in takes the text off the line. The first six rows tell of a sign-in or
        // its absence and go; the last belongs to the game and stays.
        bool cleared;
    };
    const Case cases[] = {
        {"Now you can continue.", "您现在可以继续了。", true},
        {"Failed to get Google login info", "无法获取Google登录信息", true},
        {"Signing in with Google, please wait...", "正在使用谷歌登录，请稍候...", true},
        {"Failed to get Apple login info", "无法获取Apple登录信息", true},
        {"Login failed.", "登录失败。", true},
        {"Logged out.", "已登出游戏。", true},
        {"Starting a new round", "开始新的一局", false},
    };
    for (const Case& c : cases) {
        const std::string before = chinese() ? c.chn : c.eng;
        SCOPED_TRACE(before);
        rig.connections.set_exp_award_msg("");
        script_restore(rig.service, account_profile({{"last_login_date", "2025-03-10"}, {"consecutive_login_days", 5},
                                                     {"language", chinese() ? "zh-hans" : "en"}}));
        rig.tokens->set_tokens("", "");
        // Puts the text on the line the way a notice would stand there when the sign-in begins.
        widget_kit::write_line(screen->message_label, QString::fromStdString(before));
        on_login_success(sign_in, SIGN_IN_REPLY);
        ASSERT_TRUE(settle(sign_in.worker));
        // A failed sign-in also replaces the message, so the line is worth comparing only once the
        // success is certain.
        ASSERT_TRUE(session().IS_LOGGED_IN.load());
        EXPECT_EQ(message(), c.cleared ? std::string() : before);
    }
}

// Seat 0 shows the account's title once its profile is in, and the guest's
// title (the first, as a fresh guest's table has it) as soon as the sign-out
// is done, whatever the account's title was.
TEST_P(RealTable, TheSeatShowsTheAccountsTitle) {
    // The environment from SetUp has no source for the titles, so the tables are set up again with
    // one that reads the session's texts.
    TableEnvironment env;
    env.player_level_titles = [] { return session().texts()->player_level_titles; };  // as the program's
    tables.init(env);
    const auto titles = session().texts()->player_level_titles;
    const auto seat_title = [this] { return screen->root->player_title_label[0]->text().toStdString(); };
    // Level 3 differs from the guest's title and level 0 is the same as it, so the sign-out is
    // tried both with a title to change and with none.
    for (const int account_level : {3, 0}) {
        SCOPED_TRACE("account title level " + std::to_string(account_level));
        script_restore(rig.service, account_profile({{"last_login_date", "2025-03-09"},
                                                     {"consecutive_login_days", 4},
                                                     {"current_title_level", account_level},
                                                     {"language", chinese() ? "zh-hans" : "en"}}));
        // A leftover local level that is neither 3 nor 0: the right title can only appear if the
        // profile's value has replaced it.
        session().write([](SharedState& st) { st.player_records["current_title_level"] = 2; });
        rig.tokens->set_tokens("", "");
        on_login_success(sign_in, SIGN_IN_REPLY);
        ASSERT_TRUE(settle(sign_in.worker));
        // Checks the record before the label, so that a failure tells a wrong copy from a seat
        // that was not redrawn. A missing key gives -1, which matches neither level.
        ASSERT_EQ(session().player_records().value("current_title_level", -1), account_level);
        EXPECT_EQ(seat_title(), titles.at(std::size_t(account_level)));

        rig.tokens->set_tokens("acc", "r");
        on_logout_success(sign_in);
        // No settle() yet: the seat changes within the call, while the logout job may still be
        // running.
        EXPECT_EQ(seat_title(), titles.at(0)) << "right at the sign-out";
        ASSERT_TRUE(settle(sign_in.worker));
        EXPECT_EQ(seat_title(), titles.at(0));
    }
    // The same as a fresh guest's table.
    session().write([](SharedState& st) { st.player_records = tessaro::player_records_default(); });
    // A second screen in the same window, built from default records, gives the reference title.
    // As a local object it is destroyed at the end of the test, before TearDown deletes the
    // window.
    SinglePlayerScreen fresh(tables, {}, QSize(1000, 700), {}, window.get());
    EXPECT_EQ(fresh.root->player_title_label[0]->text().toStdString(), seat_title());
}

TEST_P(RealTable, SignInWithoutProfileGoesBack) {
    rig.service.script("GET", "/dataprofile/", ScriptedReply::json(500, {{"error", "down"}}));
    // Different states for save and load, so that going back means restoring each one and not
    // switching both the same way.
    button("save_button")->setEnabled(false);
    button("load_button")->setEnabled(true);
    on_login_success(sign_in, SIGN_IN_REPLY);
    ASSERT_TRUE(settle(sign_in.worker));
    EXPECT_FALSE(session().IS_LOGGED_IN.load());
    EXPECT_EQ(text("login_button"), session().texts()->login_button_text);
    EXPECT_FALSE(on("dashboard_button"));
    EXPECT_FALSE(on("save_button"));
    EXPECT_TRUE(on("load_button"));
    // History was off before and stays off, since it comes on only after a restore that worked.
    EXPECT_FALSE(on("history_button"));
    EXPECT_EQ(message(), chinese() ? "登录失败。" : "Login failed.");
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, RealTable, ::testing::Values("ENG", "CHN"));

}  // namespace login_table_test
