// The invitation, join-request, table message and mute popups over a real
// window, their answers through the session's queue to the fake service,
// on the manual clock, in both languages.
#include <QApplication>
#include <QPlainTextEdit>
#include <QWidget>

#include <algorithm>

#include "online_fixture.h"
#include "tessaro/dashboard/dashboard_adapter.h"
#include "tessaro/online/online_popups.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/window_scaling.h"
#include "tests/tessaro_screens/screen_fixture.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/styled_spinner.h"

namespace online_test {
namespace {

using tessaro::online::OnlinePopups;
using Kind = tessaro::online::OnlinePopups::Kind;
using tessaro_test::ScriptedReply;
namespace wk = widget_kit;

// Takes the fields by value, so adding the event name leaves the caller's object as it was. With
// no fields given, the note holds only its event.
Json presence_note(const std::string& event, Json fields = Json::object()) {
    fields["event"] = event;
    return fields;
}

// The session with the real popups, shown over an 800 x 600 window.
struct PopupRig {
    // The two hooks are set up while the rig is being built, before the popups exist. They hold
    // only the rig's address and look up popups when a note arrives, so no presence note may come
    // in before the constructor body has made them.
    explicit PopupRig(bool chinese = false)
        : rig(chinese, false, [this](tessaro::online::OnlineServices& s) {
              s.invite_popup = [this](const Json& host_id, const std::string& host_name, const Json& table_id) {
                  popups->on_table_invite_popup(host_id, host_name, table_id);
              };
              s.join_request_popup = [this](const Json& request_id, const std::string& who) {
                  popups->on_join_request_popup(request_id, who);
              };
          }) {
        // The popups get functions instead of values for the session, table, language, nickname,
        // look and window. Each is asked when it is needed, so a test can change rig.chinese,
        // nickname or look after construction and still have it take effect.
        tessaro::online::OnlinePopupDeps d;
        d.api = rig.api;
        d.session = [this] { return rig.session.get(); };
        d.table = [this] { return rig.screens.shown; };
        d.chinese = [this] { return rig.chinese; };
        d.nickname = [this] { return nickname; };
        d.look = [this] { return look; };
        d.window = [this] { return &window; };
        popups = std::make_unique<OnlinePopups>(std::move(d));
        window.resize(800, 600);
        // The window is shown and its pending events are run before a test opens anything, so the
        // popups find a window that already has its real size.
        window.show();
        QApplication::processEvents();
    }
    // The popups use the window and the rig, so they go while both still exist. Resetting an
    // already empty pointer does nothing, which lets a test destroy the popups early.
    ~PopupRig() { popups.reset(); }

    // Gives null for two open popups as well as for none, so a test that expects one popup also
    // fails on a duplicate.
    wk::Popup* only(Kind kind) {
        const auto open = popups->open_popups(kind);
        return open.size() == 1 ? open[0] : nullptr;
    }
    // Presses a button by its object name and then lets the session's queue and the reply run to
    // their end. The popup may be closed by then, so its pointer should not be used afterwards
    // unless the test expects it to stay open. A failed assertion leaves only this helper; the
    // calling test goes on.
    void click(wk::Popup* popup, const char* button) {
        ASSERT_TRUE(popup);
        auto* b = popup->findChild<wk::RoundedButtonImg*>(QString::fromLatin1(button));
        ASSERT_TRUE(b) << button;
        b->click();
        rig.settle();
    }
    // Only the route is passed on, not a method. The mute tests also use this for the player list,
    // which is fetched with GET.
    std::vector<tessaro_test::RecordedRequest> posts(const std::string& route) const {
        return rig.service.requests_to(route);
    }
    // The reply is scripted before the session asks for the table. Seat 0 in it is what makes the
    // client the table host, and the id "t1" appears in the later routes, such as
    // /table/t1/human_players/.
    void seat_as_host() {
        rig.service.script("POST", "/table/create/", ScriptedReply::json(200, {{"table_id", "t1"}, {"seat_no", 0}}));
        rig.session->enter_table(std::nullopt, true);
        rig.settle();
        ASSERT_TRUE(rig.session->is_table_host());
    }

    // As table host: one popup of each kind open at once.
    void open_one_of_each() {
        // The seat comes first because the chat popup needs a table and the mute popup needs its
        // host. The mute popup opens only once the player list has come, so the list is scripted
        // before the call and the queue is settled after it. "Al" differs from the own nickname
        // "Mia", so there is somebody to offer.
        seat_as_host();
        popups->on_table_invite_popup(1, "Al", "t2");
        popups->on_join_request_popup("r1", "Bo");
        popups->open_chat_popup();
        rig.service.script("GET", "/table/t1/human_players/",
                           ScriptedReply::json(200, {{"ok", true}, {"players", {{"Al", 1}}}}));
        popups->open_mute_popup();
        rig.settle();
        QApplication::processEvents();
    }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // popups go before the window and the rig they refer to.
    Rig rig;
    QWidget window;
    // Empty means that the client has no nickname; a chat message then goes out with "" as its
    // sender.
    std::optional<std::string> nickname = std::string("Mia");
    tessaro::PopupLook look{};
    std::unique_ptr<OnlinePopups> popups;
};

QString label_text(wk::Popup* popup, const char* name) {
    auto* l = popup ? popup->findChild<wk::RoundedLabel*>(QString::fromLatin1(name)) : nullptr;
    return l ? l->full_text() : QStringLiteral("<none>");
}
QString button_text(wk::Popup* popup, const char* name) {
    auto* b = popup ? popup->findChild<wk::RoundedButtonImg*>(QString::fromLatin1(name)) : nullptr;
    return b ? b->text() : QStringLiteral("<none>");
}

// The notes go in through the presence channel here, so the hooks of PopupRig are covered too;
// most other tests call the popups directly.
TEST(OnlinePopupsTexts, InvitationAndJoinRequestInBothLanguages) {
    struct Case {
        bool chinese;
        const char* title;
        const char* message;
        const char* first;
        const char* second;
    };
    const Case invites[] = {
        {false, "Play together", "42 is inviting you to play together! \nDo you want to join?", "Join Table",
         "Next Time"},
        {true, "一起玩", "42 邀请您一起玩！\n您愿意加入吗？", "加入牌桌", "下次再说"},
    };
    // Each case builds its own rig, so one language's popup is gone before the next opens and
    // only() finds exactly one.
    for (const auto& c : invites) {
        PopupRig p(c.chinese);
        // A host name sent as a number shows as its digits; markup stays text.
        p.rig.presence(presence_note("table.invite", {{"host_id", 7}, {"host_name", 42}, {"table_id", "t9"}}));
        wk::Popup* popup = p.only(Kind::invite);
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(label_text(popup, "invite_message"), QString::fromUtf8(c.message));
        // The text alone would compare equal even if the label rendered markup, so the format is
        // checked separately.
        EXPECT_EQ(popup->findChild<wk::RoundedLabel*>("invite_message")->textFormat(), Qt::PlainText);
        EXPECT_EQ(button_text(popup, "join_button"), QString::fromUtf8(c.first));
        EXPECT_EQ(button_text(popup, "decline_button"), QString::fromUtf8(c.second));
    }
    const Case requests[] = {
        {false, "Request to join", "<b>Bo</b> requests to join your table! \nDo you approve?", "Accept", "Reject"},
        {true, "请求加入牌桌", "<b>Bo</b> 请求加入您的牌桌一起玩！\n您批准吗？", "接受", "拒绝"},
    };
    for (const auto& c : requests) {
        PopupRig p(c.chinese);
        // The nickname carries tags on purpose. They must appear in the message letter by letter,
        // since the name comes from another player.
        p.rig.presence(presence_note("table.join_request", {{"request_id", "r1"}, {"requester_nickname", "<b>Bo</b>"}}));
        wk::Popup* popup = p.only(Kind::join_request);
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(label_text(popup, "join_request_message"), QString::fromUtf8(c.message));
        EXPECT_EQ(popup->findChild<wk::RoundedLabel*>("join_request_message")->textFormat(), Qt::PlainText);
        EXPECT_EQ(button_text(popup, "accept_button"), QString::fromUtf8(c.first));
        EXPECT_EQ(button_text(popup, "reject_button"), QString::fromUtf8(c.second));
    }
}

// Each case gives the panel's width, height and centre as fractions of the window. For the
// invitation at 800 x 600 that is 320 wide and 180 high with its centre at (400, 240); the chat
// panel is 480 x 240 with its centre 180 from the top.
TEST(OnlinePopupsLayout, PanelsAreFractionsOfTheWindowCentredFromBelow) {
    struct Case {
        Kind kind;
        double w, h, cy;
    };
    const Case cases[] = {{Kind::invite, 0.4, 0.3, 0.6},
                          {Kind::join_request, 0.4, 0.3, 0.6},
                          {Kind::chat, 0.6, 0.4, 0.7},
                          {Kind::mute, 0.4, 0.3, 0.7}};
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        PopupRig p;
        // The window gets its size before any popup opens, so this test covers panels opened at a
        // size, not panels following a later resize.
        p.window.resize(size);
        p.open_one_of_each();
        for (const auto& c : cases) {
            wk::Popup* popup = p.only(c.kind);
            ASSERT_TRUE(popup) << static_cast<int>(c.kind);
            const QRect r = popup->panel_rect();
            SCOPED_TRACE(std::to_string(size.width()) + " kind " + std::to_string(static_cast<int>(c.kind)));
            // Two pixels are allowed for rounding. QRect also counts its right and bottom edges as
            // the last pixel inside, so its centre can lie slightly before the true middle.
            EXPECT_NEAR(r.width(), c.w * size.width(), 2);
            EXPECT_NEAR(r.height(), c.h * size.height(), 2);
            EXPECT_NEAR(r.center().x(), 0.5 * size.width(), 2);
            // Measured from the bottom: 0.6 up is 40 % from the top.
            EXPECT_NEAR(r.center().y(), (1 - c.cy) * size.height(), 2);
        }
    }
}

// Runs the popups with the look the program computes for the window instead of the default one,
// since a fixed default would hide a scale that is too small at 800 x 600.
TEST(OnlinePopupsLayout, TextsKeepTheirSizeInTheSmallestWindow) {
    // The program's look at each window size; the texts must not shrink
    // much below the table's font size, in either language.
    screens_test::staged();
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        for (const bool chinese : {false, true}) {
            SCOPED_TRACE(std::to_string(size.width()) + (chinese ? " chn" : " eng"));
            PopupRig p(chinese);
            auto& s = tessaro::session();
            // The look must be in place before the popups are opened, because they ask for it
            // through the function given to them. The scale is worked out from the current size
            // against the program's initial window size.
            p.look = tessaro::themed_look(
                s, tessaro::scale_for_window(size.width(), size.height(), s.window_sizes().INITIAL_WINDOW_SIZE,
                                             s.layout()),
                {});
            p.window.resize(size);
            p.open_one_of_each();
            int labels = 0;
            for (const Kind kind : {Kind::invite, Kind::join_request, Kind::chat, Kind::mute}) {
                wk::Popup* popup = p.only(kind);
                ASSERT_TRUE(popup);
                for (auto* label : popup->findChildren<wk::RoundedLabel*>()) {
                    // Labels without an object name are left out, so the count below covers just
                    // the labels that the popups name.
                    if (label->objectName().isEmpty()) continue;
                    ++labels;
                    SCOPED_TRACE(label->objectName().toStdString());
                    // A label may shrink its text to fit, but by no more than 15 %: a font size of
                    // 20 may be shown at 17 and not at 16. The next check makes sure that the text
                    // was not cut instead.
                    EXPECT_GE(label->shown_font_size(), 0.85 * label->font_size());
                    EXPECT_EQ(label->text(), label->full_text());
                }
            }
            // One named label for each of the four popups: the invitation's message, the join
            // request's message, the chat notice and the mute prompt. Without the count, the loop
            // would pass if it found no labels at all.
            EXPECT_EQ(labels, 4);
        }
    }
}

// Opens two invitations together, one with a number and one with a string as the host's id, and
// answers each differently. This shows that each popup holds its own host and table, and that the
// id goes back to the service in the type it came in.
TEST(OnlinePopupsInvite, JoinEntersAsGuestAndNextTimeDeclinesOnce) {
    PopupRig p;
    p.rig.service.script("POST", "/table/join/t9/", ScriptedReply::json(200, {{"ok", true}, {"seat_no", 2}}));
    p.popups->on_table_invite_popup(7, "Al", "t9");
    p.popups->on_table_invite_popup("h8", "Cy", "t10");
    ASSERT_EQ(p.popups->open_popups(Kind::invite).size(), 2u);
    // Both pointers are taken while the two popups are open, in the order of opening. Answering
    // the first one moves the second to the front of the list, which is checked by comparing
    // pointers.
    wk::Popup* first = p.popups->open_popups(Kind::invite)[0];
    wk::Popup* second = p.popups->open_popups(Kind::invite)[1];
    p.click(first, "join_button");
    EXPECT_EQ(p.posts("/table/join/t9/").size(), 1u);
    EXPECT_TRUE(p.rig.session->at_table());
    EXPECT_EQ(p.rig.session->my_seat_no(), 2);
    // The other invitation keeps its own values.
    ASSERT_EQ(p.popups->open_popups(Kind::invite).size(), 1u);
    EXPECT_EQ(p.popups->open_popups(Kind::invite)[0], second);
    // The decline is made to fail on purpose: the popup must close all the same, and the message
    // line must keep the text it got on joining.
    p.rig.service.script("POST", "/table/decline/t10/", ScriptedReply::json(500, {{"error", "down"}}));
    auto* next = second->findChild<wk::RoundedButtonImg*>("decline_button");
    next->click();
    next->click();  // within 2 s: dropped
    p.rig.settle();
    const auto declines = p.posts("/table/decline/t10/");
    ASSERT_EQ(declines.size(), 1u);
    EXPECT_EQ(Json::parse(declines[0].body), (Json{{"host_id", "h8"}, {"user_nickname", "Mia"}}));
    EXPECT_TRUE(p.popups->open_popups(Kind::invite).empty());
    EXPECT_EQ(p.rig.screens.shown->message, "Waiting for friends to join ...");  // a failed decline shows nothing
}

// Both popups open at the same moment but have different lifetimes. At 30.1 s the join request is
// gone and the invitation still open; at 60.1 s the invitation is gone too. The request count of
// zero shows that running out of time is not sent as a decline or a rejection.
TEST(OnlinePopupsInvite, UnansweredPopupsCloseByThemselvesWithoutACall) {
    PopupRig p;
    p.popups->on_table_invite_popup(7, "Al", "t9");
    p.popups->on_join_request_popup("r1", "Bo");
    p.rig.advance(29.9);
    EXPECT_EQ(p.popups->open_popups(Kind::join_request).size(), 1u);
    p.rig.advance(0.2);
    EXPECT_TRUE(p.popups->open_popups(Kind::join_request).empty());
    EXPECT_EQ(p.popups->open_popups(Kind::invite).size(), 1u);
    p.rig.advance(30);
    EXPECT_TRUE(p.popups->open_popups(Kind::invite).empty());
    EXPECT_EQ(p.rig.service.request_count(), 0u);
}

// Floods the client with notes to show that the number of popups stays bounded. Of 10000
// invitations the first 5 open and the other 9995 are dropped, each with one warning in the log.
TEST(OnlinePopupsInvite, AtMostFiveOfEachKindAreOpen) {
    tessaro_test::LogCapture log("root");
    PopupRig p;
    for (int i = 0; i < 10000; ++i) {
        p.popups->on_table_invite_popup(i, "Al", "t" + std::to_string(i));
        p.popups->on_join_request_popup("r" + std::to_string(i), "Bo");
    }
    EXPECT_EQ(p.popups->open_popups(Kind::invite).size(), 5u);
    EXPECT_EQ(p.popups->open_popups(Kind::join_request).size(), 5u);
    // Counts the widgets under the window itself, so a popup that was built and then merely left
    // out of the popups' own list would show up here.
    EXPECT_EQ(p.window.findChildren<wk::Popup*>().size(), 10u);
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("WARNING | root | Invitation to table ", 0) == 0; }),
              9995);
    // Once one closes, the next one opens.
    p.click(p.popups->open_popups(Kind::invite)[0], "join_button");
    // Joining has closed the first invitation and left four, so this one takes the free place and
    // brings the number back to five. Table t1's invitation is still open, and nothing was
    // declined on its behalf.
    p.popups->on_table_invite_popup(1, "Al", "t-last");
    EXPECT_EQ(p.popups->open_popups(Kind::invite).size(), 5u);
    EXPECT_EQ(p.rig.service.requests_to("/table/decline/t1/").size(), 0u);
}

// A decision counts as done only when the reply has a true "ok". A missing "ok", 0 and "" are
// failures like false or an error status. The chat popup reads its replies differently: there a
// missing or empty "ok" passes.
TEST(OnlinePopupsJoinRequest, DecisionsAndTheirReplies) {
    struct Case {
        const char* button;
        const char* decision;
        ScriptedReply reply;
        bool chinese;
        const char* shown;  // "" nothing
    };
    const Case cases[] = {
        {"accept_button", "approve", ScriptedReply::json(200, {{"ok", true}}), false, ""},
        {"accept_button", "approve", ScriptedReply::json(200, {{"ok", false}}), false, "Failed to approve join request."},
        {"accept_button", "approve", ScriptedReply::json(200, Json::object()), false, "Failed to approve join request."},
        {"accept_button", "approve", ScriptedReply::json(200, {{"ok", 0}}), true, "批准加入请求出错了。"},
        {"reject_button", "reject", ScriptedReply::json(200, {{"ok", true}}), false, ""},
        {"reject_button", "reject", ScriptedReply::json(500, {{"error", "x"}}), false, "Failed to reject join request."},
        {"reject_button", "reject", ScriptedReply::json(200, {{"ok", ""}}), true, "拒绝加入请求出错了。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + (c.shown ? c.shown : ""));
        PopupRig p;  // the popup in English; the failure text in the language when the reply comes
        // The request id has a space in it, so the route must carry it as %20; an unescaped id
        // would miss the scripted reply.
        p.rig.service.script("POST", "/table/respond-join/req%2042/", c.reply);
        // A mark that no code under test writes. If it is still there at the end, the message line
        // was not touched, which is what an empty expected text stands for.
        p.rig.screens.shown->message = "-";
        p.popups->on_join_request_popup("req 42", "Bo");
        p.rig.chinese = c.chinese;
        p.click(p.only(Kind::join_request), c.button);
        // The popup closes whatever the reply says; a failure is reported on the table's message
        // line and cannot be retried from the popup.
        EXPECT_TRUE(p.popups->open_popups(Kind::join_request).empty());
        const auto sent = p.posts("/table/respond-join/req%2042/");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Json::parse(sent[0].body), (Json{{"decision", c.decision}}));
        EXPECT_EQ(p.rig.screens.shown->message, *c.shown ? c.shown : "-");
    }
}

// --- table message -----------------------------------------------------------------

TEST(OnlinePopupsChat, TextsAndTheNotice) {
    // A seat at a table is needed first, because the chat popup does not open without one.
    for (const bool chinese : {false, true}) {
        PopupRig p(chinese);
        p.rig.seat_as_guest(1);
        p.popups->open_chat_popup();
        wk::Popup* popup = p.only(Kind::chat);
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->title(), chinese ? QStringLiteral("发送消息") : QStringLiteral("Send a message"));
        EXPECT_EQ(popup->findChild<QPlainTextEdit*>("msg_input")->placeholderText(),
                  chinese ? QStringLiteral("请输入您要发送的消息，限制100字以内。")
                          : QStringLiteral("Please enter your message, limited to 100 characters."));
        EXPECT_EQ(label_text(popup, "chat_notice"),
                  chinese ? QStringLiteral("这个不是聊天窗口。\n请只发送重要消息给牌桌上的其他玩家！\n请使用礼貌、得体的语言。\n"
                                           "否则，牌桌管理员可以屏蔽你的消息。")
                          : QStringLiteral("This is not a chat window! \nPlease only send important notice to other "
                                           "playes in this table. \nPlease use respectful and considerate language. "
                                           "\nOtherwise, the table host can mute your messages."));
        EXPECT_EQ(button_text(popup, "button_send"), chinese ? QStringLiteral("发送") : QStringLiteral("Send"));
        EXPECT_EQ(button_text(popup, "button_cancel"), chinese ? QStringLiteral("取消") : QStringLiteral("Cancel"));
    }
}

// The limit is on characters as a reader counts them, after trimming. 100 emoji pass although they
// take 200 UTF-16 units, so QString's size() would be the wrong measure. In the padded case 108
// characters are typed and 8 are blanks at the ends, which leaves exactly 100. Wide blanks such as
// U+3000 are trimmed like plain ones, while a line break inside the text stays.
TEST(OnlinePopupsChat, TheLimitCountsCodePointsOfTheTrimmedText) {
    using V = tessaro::online::ChatText::Verdict;
    const QString ni = QString::fromUtf8("你");
    const QString emoji = QString::fromUtf8("😀");
    struct Case {
        QString typed;
        V verdict;
        QString sent;
    };
    const Case cases[] = {
        {ni.repeated(100), V::ok, ni.repeated(100)},
        {emoji.repeated(100), V::ok, emoji.repeated(100)},  // 200 UTF-16 units
        {QString(100, 'a'), V::ok, QString(100, 'a')},
        {QString(101, 'a'), V::too_long, {}},
        {emoji.repeated(101), V::too_long, {}},
        {QString::fromUtf8(" \t\n\u3000") + QString(100, 'b') + QString::fromUtf8("\u3000\r\n "), V::ok, QString(100, 'b')},
        {QString::fromUtf8("  line one\nline two\n"), V::ok, QStringLiteral("line one\nline two")},
        {QString::fromUtf8(" \n\t\u3000\u2003 "), V::empty, {}},
        {QString(), V::empty, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const auto got = tessaro::online::check_chat_text(c.typed);
        EXPECT_EQ(got.verdict, c.verdict);
        // The text is compared only for an accepted message; for the other verdicts the test makes
        // no demand on it.
        if (c.verdict == V::ok) {
            EXPECT_EQ(got.text, c.sent);
        }
    }
}

// A message that is sent closes the popup whether the service takes it or not. One stopped by the
// client's own check sends nothing and leaves the popup open. Text that is too long is explained
// on the message line; blank text is ignored silently.
TEST(OnlinePopupsChat, SendChecksSendsOnceAndReportsTheReply) {
    struct Case {
        QString typed;
        // Besides choosing the scripted reply, this tells the checks below whether to expect one
        // request or none.
        std::optional<ScriptedReply> reply;  // none: nothing may be sent
        const char* shown;
        bool closes;
        std::optional<std::string> nickname;
    };
    const Case cases[] = {
        {QStringLiteral("  hi all \n"), ScriptedReply::json(200, {{"ok", true}}), "-", true, "Mia"},
        {QStringLiteral("hi"), ScriptedReply::json(200, Json::object()), "-", true, "Mia"},
        {QStringLiteral("hi"), ScriptedReply::json(200, {{"ok", false}, {"error", "muted"}}), "Failed to send message.",
         true, "Mia"},
        {QStringLiteral("hi"), ScriptedReply::json(403, {{"error", "muted"}}), "Failed to send message.", true, "Mia"},
        {QStringLiteral("hi"), ScriptedReply::json(200, {{"ok", 0}}), "Failed to send message.", true, "Mia"},
        {QStringLiteral("hi"), ScriptedReply::json(200, {{"ok", ""}}), "-", true, "Mia"},
        {QStringLiteral("hi"), ScriptedReply::json(200, {{"ok", true}}), "-", true, std::nullopt},
        {QString(101, 'x'), std::nullopt, "Message is too long, please limit to 100 characters.", false, "Mia"},
        {QStringLiteral(" \n "), std::nullopt, "-", false, "Mia"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        PopupRig p;
        p.nickname = c.nickname;
        // The table id has a space, so the chat route must carry it escaped, as t%201.
        p.rig.seat_as_guest(1, "t 1");
        if (c.reply) p.rig.service.script("POST", "/table/chat/t%201/", *c.reply);
        p.rig.screens.shown->message = "-";
        p.popups->open_chat_popup();
        wk::Popup* popup = p.only(Kind::chat);
        ASSERT_TRUE(popup);
        popup->findChild<QPlainTextEdit*>("msg_input")->setPlainText(c.typed);
        auto* send = popup->findChild<wk::RoundedButtonImg*>("button_send");
        // Both clicks come before the queue is settled, so the second one arrives while the first
        // call has not been answered yet.
        send->click();
        send->click();  // a double press sends once
        p.rig.settle();
        const auto sent = p.posts("/table/chat/t%201/");
        EXPECT_EQ(sent.size(), c.reply ? 1u : 0u);
        if (c.reply && !sent.empty()) {
            // The body holds the trimmed text, so "  hi all \n" goes out as "hi all". Without a
            // nickname the sender is an empty string, not a missing field.
            EXPECT_EQ(Json::parse(sent[0].body),
                      (Json{{"sender_nickname", c.nickname.value_or("")},
                            {"message", c.typed.trimmed().toStdString()}}));
        }
        EXPECT_EQ(p.rig.screens.shown->message, c.shown);
        EXPECT_EQ(p.popups->open_popups(Kind::chat).empty(), c.closes);
        // The typed text must survive a refusal exactly as it was, blanks included, so that the
        // player can shorten it and send again.
        if (!c.closes) {
            EXPECT_EQ(popup->findChild<QPlainTextEdit*>("msg_input")->toPlainText(), c.typed);
        }
    }
}

TEST(OnlinePopupsChat, SendIsOffWhileTheCallRuns) {
    PopupRig p;
    p.rig.seat_as_guest(1);
    // The delay keeps the reply away while the few rounds of events below run, which makes the
    // time between click and reply visible to the test.
    p.rig.service.script("POST", "/table/chat/t1/",
                         ScriptedReply::json(200, {{"ok", true}}).after(std::chrono::milliseconds(300)));
    p.popups->open_chat_popup();
    wk::Popup* popup = p.only(Kind::chat);
    popup->findChild<QPlainTextEdit*>("msg_input")->setPlainText("hello");
    auto* send = popup->findChild<wk::RoundedButtonImg*>("button_send");
    send->click();
    // The reply is on its way: the button stays off and the popup open.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(p.popups->open_popups(Kind::chat).size(), 1u);
    // Settling waits for the delayed reply, and only then does the popup close.
    p.rig.settle();
    EXPECT_TRUE(p.popups->open_popups(Kind::chat).empty());
}

TEST(OnlinePopupsChat, CancelAndTheTimerCloseWithoutSending) {
    PopupRig p;
    p.rig.seat_as_guest(1);
    p.popups->open_chat_popup();
    p.click(p.only(Kind::chat), "button_cancel");
    EXPECT_TRUE(p.popups->open_popups(Kind::chat).empty());
    // Both popups were opened at the same reading of the manual clock, so both 30 s timers fall
    // due in the one advance below. The timer of the cancelled popup must not act on anything that
    // is already gone.
    p.popups->open_chat_popup();
    p.only(Kind::chat)->findChild<QPlainTextEdit*>("msg_input")->setPlainText("unsent");
    p.rig.advance(30.1);  // the first popup's timer does nothing; the second closes
    EXPECT_TRUE(p.popups->open_popups(Kind::chat).empty());
    EXPECT_TRUE(p.posts("/table/chat/t1/").empty());
}

// Without a table there is nobody to write to or to mute. The request count also shows that the
// player list was not asked for.
TEST(OnlinePopupsChat, NoTableSocketOpensNothing) {
    PopupRig p;
    p.popups->open_chat_popup();
    p.popups->open_mute_popup();
    p.rig.settle();
    EXPECT_TRUE(p.popups->open_popups(Kind::chat).empty());
    EXPECT_TRUE(p.popups->open_popups(Kind::mute).empty());
    EXPECT_EQ(p.rig.service.request_count(), 0u);
}

// Incoming messages must not replace, close or clear a popup in which the player is typing,
// however many arrive.
TEST(OnlinePopupsChat, TenThousandTableMessagesLeaveTheOpenPopupAsItWas) {
    PopupRig p;
    p.rig.seat_as_guest(1);
    p.popups->open_chat_popup();
    wk::Popup* popup = p.only(Kind::chat);
    ASSERT_TRUE(popup);
    popup->findChild<QPlainTextEdit*>("msg_input")->setPlainText(QStringLiteral("half typed"));
    std::size_t most_waiting = 0;
    for (int i = 0; i < 10000; ++i) {
        const Json note{{"type", "notify"},
                        {"event", "table.chat_message"},
                        {"sender_name", "Bo"},
                        {"message", "spam " + std::to_string(i)}};
        // Each event carries the serial of the current link, as an event from the live table
        // socket would.
        p.rig.session->on_table_event(p.rig.session->link_serial(), {"notify", note});
        most_waiting = std::max(most_waiting, p.rig.session->queue().waiting());
        // Settles after events 999, 1999 and so on, so at most 1000 events can pile up between two
        // drains.
        if (i % 1000 == 999) p.rig.settle();
    }
    p.rig.settle();
    // Drained in batches: the queue never held more than one batch.
    EXPECT_LE(most_waiting, 1000u);
    EXPECT_EQ(p.rig.session->queue().waiting(), 0u);
    EXPECT_EQ(p.rig.screens.shown->message, "Bo says: spam 9999");
    // Compares pointers: an equal popup opened anew would look the same but would have lost its
    // place, so it must be the very same widget.
    EXPECT_EQ(p.only(Kind::chat), popup);
    EXPECT_EQ(p.window.findChildren<wk::Popup*>().size(), 1u);
    EXPECT_EQ(popup->findChild<QPlainTextEdit*>("msg_input")->toPlainText(), QStringLiteral("half typed"));
    // It still sends.
    p.rig.service.script("POST", "/table/chat/t1/", ScriptedReply::json(200, {{"ok", true}}));
    p.click(popup, "button_send");
    const auto sent = p.posts("/table/chat/t1/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Json::parse(sent[0].body), (Json{{"sender_nickname", "Mia"}, {"message", "half typed"}}));
    EXPECT_TRUE(p.popups->open_popups(Kind::chat).empty());
}

// --- mute ----------------------------------------------------------------------------

TEST(OnlinePopupsMute, OnlyTheTableManagerAsksForThePlayers) {
    // The refusal is decided in the client. It shows on the message line in the current language,
    // and no request goes out.
    for (const bool chinese : {false, true}) {
        PopupRig p(chinese);
        p.rig.seat_as_guest(1);
        p.popups->open_mute_popup();
        p.rig.settle();
        EXPECT_EQ(p.rig.screens.shown->message,
                  chinese ? "只有牌桌管理员才能屏蔽其他玩家的消息。" : "Only table host can mute other players.");
        EXPECT_TRUE(p.posts("/table/t1/human_players/").empty());
        EXPECT_TRUE(p.popups->open_popups(Kind::mute).empty());
    }
}

// The service's own error text is shown when it is not empty; otherwise the client's text in the
// current language takes its place. A reply without "ok" fails even though it lists a player, and
// a list that is empty once the own name is taken out counts as a failure too.
TEST(OnlinePopupsMute, AFailedPlayerListShowsWhyAndOpensNothing) {
    struct Case {
        ScriptedReply reply;
        bool chinese;
        const char* shown;
    };
    const Case cases[] = {
        {ScriptedReply::json(200, {{"ok", false}, {"error", "Not your table"}}), false, "Not your table"},
        {ScriptedReply::json(200, {{"ok", false}, {"error", ""}}), false, "Not able to locate available players to mute."},
        {ScriptedReply::json(200, {{"players", {{"Al", 1}}}}), false, "Not able to locate available players to mute."},
        {ScriptedReply::json(500, Json::object()), true, "没法获取可以屏蔽的玩家信息。"},
        {ScriptedReply::json(200, {{"ok", true}, {"players", Json::object()}}), false,
         "Not able to locate available players to mute."},
        // The manager alone among computer players: nobody to mute but oneself.
        {ScriptedReply::json(200, {{"ok", true}, {"players", {{"Mia", 20}}}}), false,
         "Not able to locate available players to mute."},
        {ScriptedReply::json(200, {{"ok", true}}), true, "没法获取可以屏蔽的玩家信息。"},
    };
    for (const auto& c : cases) {
        PopupRig p(c.chinese);
        p.seat_as_host();
        p.rig.service.script("GET", "/table/t1/human_players/", c.reply);
        p.popups->open_mute_popup();
        p.rig.settle();
        EXPECT_EQ(p.rig.screens.shown->message, c.shown);
        EXPECT_TRUE(p.popups->open_popups(Kind::mute).empty());
    }
}

// The selector must offer the names in the order of the reply, without the client's own, and the
// choice must be sent with the id that belongs to it.
TEST(OnlinePopupsMute, TheListKeepsTheRepliesOrderAndMutesTheChosenId) {
    for (const bool chinese : {false, true}) {
        PopupRig p(chinese);
        p.seat_as_host();
        // Not in sorted order; the own name ("Mia") is not offered.
        const std::string players = R"({"ok": true, "players": {"Zed": 30, "Amy": 10, "Mia": 20, "[b]x": "u-4"}})";
        // The reply is given as raw text, so its members reach the client in exactly the order
        // written above.
        p.rig.service.script("GET", "/table/t1/human_players/", ScriptedReply::text(200, players, "application/json"));
        p.rig.service.script("POST", "/table/t1/mute_player/",
                             ScriptedReply::json(200, {{"ok", true}, {"muted", true}}));
        p.rig.screens.shown->message = "-";
        p.popups->open_mute_popup();
        p.rig.settle();
        wk::Popup* popup = p.only(Kind::mute);
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->title(), chinese ? QStringLiteral("屏蔽玩家消息") : QStringLiteral("Mute a player"));
        EXPECT_EQ(label_text(popup, "mute_prompt"), chinese ? QStringLiteral("请选择你要屏蔽的玩家。")
                                                            : QStringLiteral("Please choose the player that you want to mute."));
        EXPECT_EQ(button_text(popup, "button_mute"), chinese ? QStringLiteral("禁言") : QStringLiteral("Mute"));
        auto* spinner = popup->findChild<wk::StyledSpinner*>("mute_spinner");
        ASSERT_TRUE(spinner);
        EXPECT_EQ(spinner->values(), (QStringList{"Zed", "Amy", "[b]x"}));
        // The first name in the list is chosen from the start, so pressing Mute without touching
        // the selector would mute Zed.
        EXPECT_EQ(spinner->text(), "Zed");
        // Picks the last name, whose id is a string while the others are numbers. The request must
        // carry "u-4" unchanged, and the brackets in the name must not be taken for markup.
        spinner->set_text("[b]x");
        auto* mute = popup->findChild<wk::RoundedButtonImg*>("button_mute");
        mute->click();
        mute->click();
        p.rig.settle();
        const auto sent = p.posts("/table/t1/mute_player/");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Json::parse(sent[0].body), (Json{{"muted_id", "u-4"}, {"muted_name", "[b]x"}}));
        // A successful mute writes nothing to the message line here, so the mark is still there.
        EXPECT_EQ(p.rig.screens.shown->message, "-");
        EXPECT_TRUE(p.popups->open_popups(Kind::mute).empty());
    }
}

// Opens the mute popup three times in one session: to fail, to cancel and to run out of time. The
// player list is scripted once and serves all three.
TEST(OnlinePopupsMute, AFailedMuteShowsTheServicesTextAndCloses) {
    PopupRig p;
    p.seat_as_host();
    p.rig.service.script("GET", "/table/t1/human_players/",
                         ScriptedReply::json(200, {{"ok", true}, {"players", {{"Al", 1}}}}));
    p.rig.service.script("POST", "/table/t1/mute_player/", ScriptedReply::json(400, {{"error", "Already muted"}}));
    p.popups->open_mute_popup();
    p.rig.settle();
    p.click(p.only(Kind::mute), "button_mute");
    EXPECT_EQ(p.rig.screens.shown->message, "Already muted");
    EXPECT_TRUE(p.popups->open_popups(Kind::mute).empty());
    // Cancel closes at once; its timer later does nothing.
    p.popups->open_mute_popup();
    p.rig.settle();
    p.click(p.only(Kind::mute), "button_cancel");
    EXPECT_TRUE(p.popups->open_popups(Kind::mute).empty());
    // Goes past the 30 s of the cancelled popup. The single mute request counted afterwards is the
    // failed one from the start; neither Cancel nor the timer adds another.
    p.rig.advance(31);
    EXPECT_EQ(p.posts("/table/t1/mute_player/").size(), 1u);
    // Left open, it closes after 30 s with nobody muted.
    p.popups->open_mute_popup();
    p.rig.settle();
    p.rig.advance(29.9);
    EXPECT_EQ(p.popups->open_popups(Kind::mute).size(), 1u);
    p.rig.advance(0.2);
    EXPECT_TRUE(p.popups->open_popups(Kind::mute).empty());
    EXPECT_EQ(p.posts("/table/t1/mute_player/").size(), 1u);
}

// The list is still on its way when its asker is destroyed. The reply must then be dropped,
// because handling it would reach into popups that no longer exist.
TEST(OnlinePopupsMute, APlayerListArrivingAfterThePopupsAreGoneOpensNothing) {
    PopupRig p;
    p.seat_as_host();
    p.rig.service.script("GET", "/table/t1/human_players/",
                         ScriptedReply::json(200, {{"ok", true}, {"players", {{"Al", 1}}}})
                             .after(std::chrono::milliseconds(100)));
    p.popups->open_mute_popup();
    // The window stays alive, so it can still be searched for a popup that opened by mistake.
    p.popups.reset();
    p.rig.settle();
    EXPECT_TRUE(p.window.findChildren<wk::Popup*>().empty());
}

}  // namespace
}  // namespace online_test
