// The dashboard's gate and popup: the opening's requests, its four failures,
// the texts of the popup in both languages, outside text shown literally.
#include <QAbstractButton>
#include <QApplication>

#include "dashboard_fixture.h"
#include "tessaro/dashboard/dashboard_widgets.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/table_state.h"
#include "tessaro/app_services/warning_popup.h"
#include "tests/support/log_capture.h"
#include "widget_kit/async_image.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/tabbed_panel.h"

namespace dashboard_test {
namespace {

using namespace tessaro;
using namespace tessaro::dashboard;
using widget_kit::Popup;
using widget_kit::RoundedButtonImg;
using widget_kit::RoundedLabel;

// A null widget fails both casts and gives an empty string, so a missing label shows up as a text
// mismatch at the caller.
QString label_text(QWidget* w) {
    if (auto* r = qobject_cast<RoundedLabel*>(w)) return r->full_text();
    if (auto* b = qobject_cast<RoundedButtonImg*>(w)) return b->text();
    return {};
}

class DashboardGate : public DashboardTest {
protected:
    QString text(const char* name) { return label_text(find<QWidget>(name)); }
};

// Follows a press on the button to the open popup. The loading message and the disabled button
// come at once, while the requests wait for 0.1 s of the manual clock: none after 0.09, and the
// further 0.02 makes 0.11 and lets them go.
TEST_F(DashboardGate, ThePressShowsLoadingOpensAfterATenthAndSendsTheOpeningsRequests) {
    script_online({{"email", "ann@example.com"}, {"user_id", 7}, {"nickname", "Ann"}, {"avatar", "/media/avatars/avatar_3.png"},
                   {"language", "en"}});
    sign_in();
    const DashboardDeps d = deps();
    RoundedButtonImg button({.text = "Dashboard"});
    initialize_dashboard(&button, d);
    EXPECT_EQ(table->message(), "Loading dashboard...");
    EXPECT_FALSE(button.isEnabled());
    advance(0.09);
    EXPECT_EQ(service.request_count(), 0u);
    advance(0.02);
    ASSERT_TRUE(pump_until([&] { return find<Popup>("dashboard_popup") != nullptr; }));
    // Finding the popup does not show that the workers are done. The settings update is among the
    // routes compared below, so the test waits for idle workers before it reads them.
    ASSERT_TRUE(settle());
    EXPECT_EQ(table->message(), "");
    EXPECT_TRUE(button.isEnabled());
    // The probe on the site, the profile, the avatar sent back by the settings update.
    EXPECT_EQ(routes(), (std::vector<std::string>{"GET /health/", "GET /dataprofile/", "PATCH /profile/update/"}));
    const auto bearer = service.requests_to("/dataprofile/").at(0).header("Authorization");
    EXPECT_EQ(bearer, "Bearer acc");
    // This profile has no has_usable_password_flag and the method comes out as "pass"; a later
    // test sends the flag as false and gets "oauth".
    EXPECT_EQ(session().read([](const SharedState& st) { return st.LOGGED_IN_METHOD; }), "pass");
    EXPECT_EQ(text("welcome_label"), "Hello, Ann!");
    // The session keeps the file name alone: the profile's /media/avatars/avatar_3.png becomes
    // avatar_3.png.
    EXPECT_EQ(session().params().avatar_files()->front(), "avatar_3.png");
    EXPECT_NE(find<widget_kit::RobustImage>("avatar_img"), nullptr);
}

TEST_F(DashboardGate, OfflineWarnsATenthLaterAndTheWarningClosesItselfAfterTwentySeconds) {
    service.script("GET", "/health/", ScriptedReply::json(503, {{"status", "down"}}));
    sign_in();
    // Declared before the warning popup that receives its address, so it is destroyed after that
    // popup.
    TableViewHooks table_hooks;
    table_hooks.app_window = table->window();
    DashboardDeps d = deps();
    tessaro::TableState metrics;
    tessaro::WarningPopup warning_popup{metrics, &table_hooks};
    // Replaces the fixture's recorder, so it has to fill the warnings list itself besides opening
    // a real popup, whose closing is timed below.
    d.open_warning_popup = [this, &warning_popup](const QString& title, const QString& message) {
        warnings.push_back({title, message, elapsed()});
        warning_popup.open(title, message);
    };
    initialize_dashboard(nullptr, d);
    advance(0.1);
    // Waits in real time for the probe's answer while the manual clock stands. After settle the
    // answer has been handled, yet no warning may show, because it is due another 0.1 s of manual
    // time later.
    ASSERT_TRUE(pump_until([&] { return service.request_count() == 1 && workers.running() == 0; }));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(warnings.empty());
    const double answered = elapsed();
    advance(0.1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].title, "No Network Connection");
    EXPECT_EQ(warnings[0].message, "Unable to read user data.");
    EXPECT_NEAR(warnings[0].at - answered, 0.1, 1e-6);
    // An offline start leaves the loading text standing, unlike the failures in the next test,
    // which put their own message there.
    EXPECT_EQ(table->message(), "Loading dashboard...");
    EXPECT_EQ(routes(), std::vector<std::string>{"GET /health/"});
    // Counts popups that are open rather than those that exist, since a dismissed one can stay a
    // child of the window until its deferred deletion runs.
    auto open_popups = [&] {
        int n = 0;
        for (Popup* p : table->window()->findChildren<Popup*>())
            if (p->is_open()) ++n;
        return n;
    };
    EXPECT_EQ(open_popups(), 1);
    // Counted from the advance that opened the warning: at 19.9 s it must still be open, and at
    // 20.1 s it must have closed.
    advance(19.9);
    EXPECT_EQ(open_popups(), 1);
    advance(0.2);
    EXPECT_EQ(open_popups(), 0);
    EXPECT_EQ(find<Popup>("dashboard_popup"), nullptr);
}

// Runs the gate through a table of failures. Each row must end in a null state with its own
// message and a single log line, and must leave things as they were: no settings update sent and
// the login method unchanged.
TEST_F(DashboardGate, FailuresOfTheGateLogAndLeaveNoPopup) {
    struct Case {
        const char* name;
        bool logged_in;
        std::string token;
        ScriptedReply profile;
        std::string log_line;
        QString message;
        int login_popups;
    };
    // The first row keeps its token and lowers the flag, the second keeps the flag and empties the
    // token. The last two get as far as the profile request, once answered with a 500 and once
    // with a 200 whose user is a string.
    const Case cases[] = {
        {"signed out", false, "acc", ScriptedReply::json(200, {{"user", Json::object()}}),
         "WARNING | root | You need to log in first to access the dashboard.",
         "Please log in first to access the dashboard.", 1},
        {"no token", true, "", ScriptedReply::json(200, {{"user", Json::object()}}), "WARNING | root | No access token.",
         "Unable to read user data.", 0},
        {"profile refused", true, "acc", ScriptedReply::json(500, {{"error", "boom"}}),
         "WARNING | root | Failed to load user profile for dashboard.", "Unable to read user data.", 0},
        {"profile not an object", true, "acc", ScriptedReply::json(200, {{"user", "x"}}),
         "WARNING | root | Failed to load user profile for dashboard.", "Unable to read user data.", 0},
    };
    for (const Case& c : cases) {
        // The rows share one rig, so the request log, the popup counter, the scripts and the
        // sign-in are set afresh for each.
        service.clear_log();
        login_popups = 0;
        service.script("GET", "/health/", ScriptedReply::json(200, {{"status", "ok"}}));
        service.script("GET", "/dataprofile/", c.profile);
        session().IS_LOGGED_IN = c.logged_in;
        // An empty access token goes with an empty refresh token, so there is nothing to renew it
        // from.
        tokens->set_tokens(c.token, c.token.empty() ? "" : "r");
        const std::string method_before = session().read([](const SharedState& st) { return st.LOGGED_IN_METHOD; });
        // Created inside the loop, so that the lines of one row are not counted in the next; the
        // whole capture is compared, and an extra line fails the row.
        tessaro_test::LogCapture log("root");
        bool done = false;
        StatePtr opened;
        open_dashboard_popup("ENG", deps(), [&](StatePtr s) {
            opened = s;
            done = true;
        });
        ASSERT_TRUE(pump_until([&] { return done; })) << c.name;
        EXPECT_EQ(opened, nullptr) << c.name;
        EXPECT_EQ(table->message(), c.message) << c.name;
        EXPECT_EQ(login_popups, c.login_popups) << c.name;
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.log_line}) << c.name;
        EXPECT_TRUE(seen("/profile/update/").empty()) << c.name;
        EXPECT_EQ(session().read([](const SharedState& st) { return st.LOGGED_IN_METHOD; }), method_before) << c.name;
        EXPECT_EQ(find<Popup>("dashboard_popup"), nullptr) << c.name;
    }
}

TEST_F(DashboardGate, TextsOfThePopupInBothLanguages) {
    struct Expect {
        const char* name;
        const char* en;
        const char* zh;
    };
    // Compared exactly, spaces and line breaks included: the second English bullet has a space
    // before its break, the Chinese one has none. The profile is empty here, which gives "Hello,
    // Player !" with a space before the mark, where a nickname gives "Hello, Ann!".
    const Expect texts[] = {
        {"welcome_label", "Hello, Player !", "你好, Player !"},
        {"avatar_button", "Upload Avatar", "上传头像"},
        {"lang_label", "Language: English", "当前语言: 简体中文"},
        {"delete_button", "Delete", "删除账号"},
        {"btn_leaderboard", "Leaderboard", "排行榜"},
        {"btn_aroundme", "Around Me", "排名相近"},
        {"btn_friends", "Friends Panel", "好友面板"},
        {"button_feedback", "Feedback", "反馈意见"},
        {"button_change_pass", "Change Password", "修改密码"},
        {"button_close", "Close", "关闭"},
        {"friend_label",
         "•Check top players \n•See who have similar skills \n•Manage friends \n•Refer game to friends \n•Play together with friends",
         "•查看顶级玩家 \n•查看水平相近的玩家\n•管理好友名单 \n•推荐给好友 \n•和好友一起玩"},
    };
    for (const bool chinese : {false, true}) {
        StatePtr state = open(chinese);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->dashboard_popup->title(), chinese ? "会员中心" : "Dashboard");
        for (const Expect& e : texts) EXPECT_EQ(text(e.name), QString::fromUtf8(chinese ? e.zh : e.en)) << e.name;
        auto* tabs = find<widget_kit::CustomTabbedPanel>("custom_tabs");
        EXPECT_EQ(tabs->tab_names(), chinese ? (QStringList{"游戏数据", "账号管理", "好友管理"})
                                             : (QStringList{"Game Stats", "Account", "Friends"}));
        // Six parts mean five line breaks; a trailing break would add an empty seventh part and
        // fail.
        EXPECT_EQ(text("stats_label").split('\n').size(), 6);
        EXPECT_TRUE(text("stats_label").startsWith(chinese ? "当前等级: 1, 经验值: 0" : "Current Level: 1, exp: 0"));
        // An empty profile has neither email nor id, and the state must keep them absent rather
        // than as an empty string or zero.
        EXPECT_EQ(state->user_email, std::nullopt);
        EXPECT_EQ(state->my_user_id, std::nullopt);
        state->dashboard_popup->dismiss();
        // Runs the pending deletion now, so that the lookup below finds nothing and the next
        // language's lookups cannot return a widget of this popup.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(find<Popup>("dashboard_popup"), nullptr);
    }
}

TEST_F(DashboardGate, SignInMethodIosCaptionAndTheProfilesLanguage) {
    // No usable password: "Set Password"; a Chinese profile changes the
    // session's language, not this dashboard's texts.
    script_online({{"has_usable_password_flag", false}, {"language", "zh-hans"}});
    sign_in();
    DashboardDeps d = deps();
    // deps() does not set this flag; with it the caption reads "Delete Account" instead of
    // "Delete".
    d.is_ios = true;
    bool done = false;
    StatePtr state;
    open_dashboard_popup("ENG", d, [&](StatePtr s) {
        state = s;
        done = true;
    });
    ASSERT_TRUE(pump_until([&] { return done; }));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->login_method, "oauth");
    EXPECT_EQ(session().read([](const SharedState& st) { return st.LOGGED_IN_METHOD; }), "oauth");
    // deps() had put the session on ENG, so CHN comes from the profile's zh-hans. The captions
    // below stay English because the popup was opened with "ENG".
    EXPECT_EQ(session().language(), "CHN");
    EXPECT_EQ(text("button_change_pass"), "Set Password");
    EXPECT_EQ(text("delete_button"), "Delete Account");
    EXPECT_EQ(text("lang_label"), "Language: English");
}

TEST_F(DashboardGate, OutsideTextShowsLiterallyAndThePopupStaysInTheWindow) {
    // One name carries tags, an entity and square-bracket markup; the other is ten thousand wide
    // letters, far more than a window 1280 pixels wide can show on a line.
    for (const std::string& nick : {std::string("<b>x</b>&lt;[b]y[/b]"), std::string(10000, 'W')}) {
        StatePtr state = open(false, {{"nickname", nick}});
        ASSERT_NE(state, nullptr);
        auto* welcome = find<RoundedLabel>("welcome_label");
        // A plain truth check with the name's length as its note keeps a failure from printing the
        // ten thousand letters.
        EXPECT_TRUE(welcome->full_text().toStdString() == "Hello, " + nick + "!") << nick.size();
        EXPECT_EQ(welcome->textFormat(), Qt::PlainText);
        QApplication::processEvents();
        const QRect panel = state->dashboard_popup->panel_rect();
        EXPECT_TRUE(table->window()->rect().contains(panel)) << nick.size();
        // Maps the label into the popup's coordinates, in which the panel's rectangle is compared,
        // so that the widgets it is nested in do not shift the result.
        const QRect shown(welcome->mapTo(state->dashboard_popup.data(), QPoint(0, 0)), welcome->size());
        EXPECT_TRUE(panel.contains(shown)) << nick.size();
        state->dashboard_popup->dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // On a message line that reads markup, outside text is escaped.
    table->message_label()->setTextFormat(Qt::AutoText);
    // The fixture's label is plain text, so the test first switches it to AutoText, where Qt
    // judges the format from the content. The span gives Qt a tag to recognise as rich text, in
    // which the entities show as the characters they stand for.
    show_message(deps(), "<b>x</b>");
    EXPECT_EQ(table->message(), "<span>&lt;b&gt;x&lt;/b&gt;</span>");
}

}  // namespace
}  // namespace dashboard_test
