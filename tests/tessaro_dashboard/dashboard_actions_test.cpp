// The dashboard's actions: account deletion, feedback, password change and
// the set-password e-mail, avatar upload; each against the fake service.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextEdit>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dashboard_fixture.h"
#include "tessaro/screens/screen_build.h"
#include "widget_kit/text_fit.h"
#include "tessaro/session/session.h"
#include "tests/support/log_capture.h"
#include "widget_kit/async_image.h"
#include "widget_kit/avatar_picker.h"
#include "widget_kit/password_field.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/styled_spinner.h"

namespace dashboard_test {
namespace {

using namespace std::chrono_literals;
using namespace tessaro;
using namespace tessaro::dashboard;
using widget_kit::Popup;

// Drives the dashboard's dialogs through widgets found by object name and checks the requests
// sent, the message left on the table and whether the session is still signed in. Usually a test
// scripts the reply, opens the dashboard, presses a button and confirms, then calls settle() so
// that the background work has ended before results are read. The session, the service log, the
// table and the warnings list are shared state, so loops over cases reset what the next round
// relies on. Later parts check the Chinese wording and, in a separate process, quitting while a
// deletion is unanswered.
bool signed_in() { return session().IS_LOGGED_IN.load(); }

class DashboardActions : public DashboardTest {
protected:
    // A null state is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value; the click is then skipped. The state is handed back so that a test can
    // still look at dashboard_popup after the button has closed it.
    StatePtr open_and_press(const char* button, bool chinese = false, const Json& profile = Json::object()) {
        StatePtr state = open(chinese, profile);
        EXPECT_NE(state, nullptr);
        if (state) click(button);
        return state;
    }
    // False both when no popup has this name and when one exists but is closed, so a check after
    // closing holds whether or not the object has been deleted yet.
    bool open_popup(const char* name) const {
        auto* p = find<Popup>(name);
        return p && p->is_open();
    }
};

// --- account deletion --------------------------------------------------------

TEST_F(DashboardActions, DeletionSendsOneRequestThenSignsOutWithoutUploads) {
    // A 204 carries no body, so the deletion must count as done by its status alone.
    service.script("POST", "/account/cancel/", ScriptedReply::empty(204));
    StatePtr state = open_and_press("delete_button");
    ASSERT_TRUE(open_popup("delete_popup"));
    EXPECT_EQ(find<widget_kit::RoundedLabel>("delete_warning")->full_text(),
              "Do you really want to delete your account? \nYou will lose all your data.");
    EXPECT_EQ(find<widget_kit::RoundedLabel>("delete_prompt")->full_text(), "Please choose a reason below:");
    find<widget_kit::StyledSpinner>("delete_spinner")->set_text("Privacy concerns");
    click("delete_confirm");
    click("delete_confirm");  // within 2 s: dropped
    // Dialog and dashboard close at Confirm; the player is still signed in.
    EXPECT_FALSE(open_popup("delete_popup"));
    EXPECT_FALSE(state->dashboard_popup && state->dashboard_popup->is_open());
    EXPECT_TRUE(signed_in());
    // The reply is handled in here: the checks above see the state right after the click, those
    // below see the state after the sign-out.
    ASSERT_TRUE(settle());
    const auto cancel = service.requests_to("/account/cancel/");
    ASSERT_EQ(cancel.size(), 1u);
    // Compared as raw text, so key order counts too. The label "Privacy concerns" goes out as the
    // code privacy_concern, not as the words shown.
    EXPECT_EQ(cancel[0].body, R"({"reason":"privacy_concern","platform":"linux","app_version":"1.2.3","locale":"en"})");
    EXPECT_EQ(cancel[0].header("Authorization"), "Bearer acc");
    // The exact list proves that no progress or settings upload runs between deletion and logout,
    // unlike the sign-out after a password change, which sends two PATCH requests first.
    EXPECT_EQ(routes(), (std::vector<std::string>{"POST /account/cancel/", "POST /logout/"}));
    EXPECT_FALSE(signed_in());
    EXPECT_EQ(table->message(), "Account deleted...");
    EXPECT_EQ(tokens->access_token(), "");
}

TEST_F(DashboardActions, DeletionReasonsInChineseAndTheDefault) {
    service.script("POST", "/account/cancel/", ScriptedReply::empty(200));
    struct Case {
        bool chinese;
        const char* label;  // null: untouched
        const char* code;
    };
    // The last row sets an English label in the Chinese dialog. It is not among the Chinese
    // values, so the code falls back to no_reason, the same as for an untouched spinner.
    const Case cases[] = {{false, nullptr, "no_reason"}, {true, "太贵了", "too_expensive"}, {true, "Other reasons", "no_reason"}};
    for (const Case& c : cases) {
        // Without this the requests of earlier rounds would still be counted and the size check of
        // 1 would fail from the second round on.
        service.clear_log();
        open_and_press("delete_button", c.chinese);
        auto* spinner = find<widget_kit::StyledSpinner>("delete_spinner");
        ASSERT_NE(spinner, nullptr);
        EXPECT_EQ(spinner->values().size(), 8);
        EXPECT_EQ(spinner->text(), c.chinese ? QString("未填写") : QString("No reason"));
        // A null label leaves the spinner alone, so the preselected entry is what gets sent.
        if (c.label) spinner->set_text(QString::fromUtf8(c.label));
        click("delete_confirm");
        ASSERT_TRUE(settle());
        const auto sent = seen("/account/cancel/");
        ASSERT_EQ(sent.size(), 1u) << c.code;
        EXPECT_EQ(sent[0].body["reason"], c.code);
        EXPECT_EQ(sent[0].body["locale"], c.chinese ? "zh-hans" : "en");
        EXPECT_EQ(table->message(), c.chinese ? QString("账号已删除...") : QString("Account deleted..."));
        // Objects released with deleteLater() go only when this event is delivered. Forcing it
        // here keeps a closed popup from being found by name in the next round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DashboardActions, ARefusedOrUnansweredDeletionKeepsThePlayerSignedIn) {
    struct Case {
        const char* name;
        ScriptedReply reply;
    };
    // Three ways to fail: an error status with JSON, one with plain text, and no answer at all.
    // The player must see the same message for each of them.
    const Case cases[] = {{"500", ScriptedReply::json(500, {{"error", "x"}})},
                          {"403", ScriptedReply::text(403, "Forbidden")},
                          {"stall", ScriptedReply::stall()}};
    for (const Case& c : cases) {
        service.script("POST", "/account/cancel/", c.reply);
        open_and_press("delete_button");
        // Created after the dashboard has opened, so the single line expected below is the one
        // written by the deletion itself.
        tessaro_test::LogCapture log("root");
        click("delete_confirm");
        ASSERT_TRUE(settle()) << c.name;
        EXPECT_TRUE(signed_in()) << c.name;
        EXPECT_EQ(routes(), std::vector<std::string>{"POST /account/cancel/"}) << c.name;
        EXPECT_EQ(table->message(), "Failed to delete account. Please try again later.") << c.name;
        ASSERT_EQ(log.lines().size(), 1u) << c.name;
        // Only the start is compared; the rest of the line may vary with the kind of failure.
        EXPECT_TRUE(log.lines()[0].starts_with("WARNING | root | Account deletion failed; still signed in: Error cancel"))
            << log.lines()[0];
        // The dashboard closed at Confirm and a failure does not bring it back; the table message
        // is the only sign the player gets.
        EXPECT_FALSE(open_popup("dashboard_popup")) << c.name;
    }
}

TEST_F(DashboardActions, CancelClosesOnlyTheDialog) {
    StatePtr state = open_and_press("delete_button");
    click("delete_cancel");
    EXPECT_FALSE(open_popup("delete_popup"));
    EXPECT_TRUE(state->dashboard_popup->is_open());
    ASSERT_TRUE(settle());
    // An empty log after settle() shows that pressing the delete button alone, without Confirm,
    // sends nothing.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(DashboardActions, AStopDuringAStalledDeletionEndsWithinASecondWithoutSignOut) {
    service.script("POST", "/account/cancel/", ScriptedReply::stall());
    // With this longer limit the request cannot time out by itself during the test, so an end
    // within one second must come from stop_all().
    client = std::make_shared<api_link::SecureAPIClient>(service.api_url(), tokens, "en");  // the 30 s limit
    open_and_press("delete_button");
    click("delete_confirm");
    // The stop has to hit a request already under way; stopping before it reached the service
    // would not test the stalled case.
    ASSERT_TRUE(pump_until([&] { return service.requests_to("/account/cancel/").size() == 1; }));
    EXPECT_TRUE(workers.stop_all(1s));  // ended within the bound
    ASSERT_TRUE(settle());
    EXPECT_TRUE(signed_in());
    EXPECT_TRUE(service.requests_to("/logout/").empty());
    // A stopped deletion reports neither success nor failure, so the table stays without a
    // message.
    EXPECT_EQ(table->message(), "");
}

// --- feedback -------------------------------------------------------------------

TEST_F(DashboardActions, FeedbackSendsTheStrippedPrefilledFormAndShowsTheAnswer) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        QString shown;
    };
    // The trailing spaces belong to the expected texts. A body that is not JSON gives the same
    // message as a plain refusal.
    const Case cases[] = {{"ok", ScriptedReply::json(200, {{"ok", true}}), "Thank you for your feedback! "},
                          {"refused", ScriptedReply::json(400, {{"ok", false}}), "Feedback submission failed. "},
                          {"not JSON", ScriptedReply::html(502), "Feedback submission failed. "}};
    for (const Case& c : cases) {
        service.script("POST", "/feedback/", c.reply);
        StatePtr state = open_and_press("button_feedback", false, {{"nickname", "Ann"}});
        EXPECT_FALSE(state->dashboard_popup && state->dashboard_popup->is_open()) << c.name;
        ASSERT_TRUE(open_popup("feedback_popup")) << c.name;
        EXPECT_EQ(find<Popup>("feedback_popup")->title(), "Send Feedback");
        EXPECT_EQ(find<QLineEdit>("subject_input")->text(), "Feedback from Ann");
        click("feedback_confirm");
        // The second click falls right after the first and must be dropped; the request count of 1
        // below depends on it.
        click("feedback_confirm");
        ASSERT_TRUE(settle()) << c.name;
        const auto sent = service.requests_to("/feedback/");
        ASSERT_EQ(sent.size(), 1u) << c.name;
        // The nickname Ann from the profile ends up in the subject. The message goes out without
        // surrounding blanks: the prefilled Chinese text in the next test ends in a newline, while
        // the one sent here has none.
        EXPECT_EQ(sent[0].body,
                  R"({"language":"en","subject":"Feedback from Ann","message":"Hello! I have some feedback regarding the Tessaro poker card game.","app_ver":"1.2.3","platform":"linux"})");
        EXPECT_EQ(table->message(), c.shown) << c.name;
        // The form closes after a refusal as well, unlike the password dialog, which stays open
        // for another try.
        EXPECT_FALSE(open_popup("feedback_popup")) << c.name;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DashboardActions, FeedbackWithABlankFieldSendsNothingAndStaysOpen) {
    open_and_press("button_feedback", true, {{"nickname", "小明"}});
    EXPECT_EQ(find<QLineEdit>("subject_input")->text(), "来自小明的反馈");
    EXPECT_EQ(find<QTextEdit>("message_input")->toPlainText(), "您好！我对青岚扑克牌游戏有一些反馈意见。\n");
    // Space, newline, tab and space strip down to nothing. The subject keeps its prefilled text,
    // so one blank field is enough to block sending.
    find<QTextEdit>("message_input")->setPlainText(" \n\t ");
    click("feedback_confirm");
    ASSERT_TRUE(settle());
    EXPECT_EQ(table->message(), "主题和内容不能为空。");
    EXPECT_TRUE(open_popup("feedback_popup"));
    EXPECT_TRUE(service.requests().empty());
    click("feedback_cancel");
    EXPECT_FALSE(open_popup("feedback_popup"));
    EXPECT_FALSE(open_popup("dashboard_popup"));
}

// --- password change ----------------------------------------------------------

class PasswordChange : public DashboardActions {
protected:
    // Needs the password dialog to be open, since the three fields are looked up by name and used
    // at once. setText replaces the old content, so nothing is carried over from an earlier case.
    void fill(const char* current, const char* fresh, const char* confirm) {
        find<widget_kit::PasswordField>("current_pass_input")->password_input()->setText(current);
        find<widget_kit::PasswordField>("new_pass_input")->password_input()->setText(fresh);
        find<widget_kit::PasswordField>("confirm_pass_input")->password_input()->setText(confirm);
    }
    QString error_line() const { return find<QLabel>("error_label")->text(); }
};

TEST_F(PasswordChange, LocalChecksInTheirOrder) {
    StatePtr state = open_and_press("button_change_pass", false, {{"email", "ann@example.com"}});
    EXPECT_FALSE(state->dashboard_popup && state->dashboard_popup->is_open());
    ASSERT_TRUE(open_popup("change_pass_popup"));
    struct Case {
        bool logged_in;
        const char* current;
        const char* fresh;
        const char* confirm;
        QString error;
    };
    // Rows break more than one rule at a time to pin down the order. The first is signed out with
    // empty fields and gets the sign-out text; the second has a blank new password that also
    // differs from "x" and gets the required-fields text. Only the last, with new1 against new2,
    // reaches the mismatch check.
    const Case cases[] = {
        {false, "", "", "", "You have been logged out. \nPlease log in again to use this feature."},
        {true, "old", " ", "x", "All fields are required."},
        {true, "", "a", "b", "All fields are required."},
        {true, "old", "new1", "new2", "New password and confirmation do not match."},
    };
    for (const Case& c : cases) {
        // Sets the flag directly instead of signing out, so no logout request appears in the log,
        // which must be empty at the end.
        session().IS_LOGGED_IN = c.logged_in;
        fill(c.current, c.fresh, c.confirm);
        click("pass_confirm");
        // Moves past the 2 s in which a repeated click is dropped; otherwise the next row's click
        // would do nothing and the old error would remain.
        advance(2.1);
        EXPECT_EQ(error_line(), c.error) << c.current << "/" << c.fresh << "/" << c.confirm;
    }
    ASSERT_TRUE(settle());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(open_popup("change_pass_popup"));
    click("pass_close");
    EXPECT_FALSE(open_popup("change_pass_popup"));
    EXPECT_FALSE(open_popup("dashboard_popup"));
}

// In the smallest window the signed-out refusal's two lines are drawn whole
// inside the error line, in a smaller font where they must be.
TEST_F(PasswordChange, TheSignedOutRefusalIsShownWholeInTheSmallestWindow) {
    for (const bool chinese : {false, true}) {
        SCOPED_TRACE(chinese ? "CHN" : "ENG");
        // The size has to be set before the dialog opens, so that the dialog is laid out for the
        // small window from the start.
        table->window()->resize(800, 600);
        open_and_press("button_change_pass", chinese, {{"email", "ann@example.com"}});
        ASSERT_TRUE(open_popup("change_pass_popup"));
        session().IS_LOGGED_IN = false;
        advance(2.1);
        click("pass_confirm");
        // Lets pending layout work run, so the geometry and font read below are the final ones.
        QCoreApplication::processEvents();
        // More than one label can carry this name while an older dialog still exists, so the
        // visible one is picked.
        QLabel* error = nullptr;
        for (auto* l : table->window()->findChildren<QLabel*>("error_label"))
            if (l->isVisible()) error = l;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->text(), chinese ? "您已登出，重新登录后才能用此功能。"
                                         : "You have been logged out. \nPlease log in again to use this feature.");
        auto* fitted = dynamic_cast<tessaro::screen_build::MessageLabel*>(error);
        ASSERT_TRUE(fitted) << "a plain label draws the text at its own size, cut";
        // Measured with the font, box and flags the label reports as shown, so a shrunken font is
        // taken into account.
        const QRectF drawn =
            widget_kit::text_bounds(error->text(), fitted->shown_font(), fitted->shown_box(), fitted->shown_flags());
        // Half a pixel of slack on each side absorbs rounding: in a rectangle from 0 to 200, text
        // reaching from -0.5 to 200.5 still passes.
        EXPECT_TRUE(QRectF(error->contentsRect()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn))
            << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height() << " in "
            << error->width() << "x" << error->height();
        click("pass_close");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PasswordChange, RepliesAndWhatTheErrorLineShows) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        QString error;  // empty: success
    };
    // The error line takes a plain text as it is, or the first text of a list, so "Second." is not
    // shown. A value without text, such as the number 7, gives the general failure message. In the
    // last row a message outweighs an error beside it and counts as success.
    const Case cases[] = {
        {"refused, a text", ScriptedReply::json(400, {{"error", "Wrong password."}}), "Wrong password."},
        {"refused, non_field_errors", ScriptedReply::json(400, {{"error", {{"non_field_errors", {"First.", "Second."}}}}}),
         "First."},
        {"refused, another field", ScriptedReply::json(400, {{"error", {{"new_password", {"Too short."}}}}}), "Too short."},
        {"refused, nothing readable", ScriptedReply::json(400, {{"error", {{"code", 7}}}}), "Password change failed."},
        // The client answers a body that is no object with its own failure text.
        {"not an object", ScriptedReply::json_list(400), "An unexpected error occurred."},
        {"no reply", ScriptedReply::stall(), "Request timed out. "},
        {"message and error", ScriptedReply::json(200, {{"message", "ok"}, {"error", "x"}}), ""},
    };
    for (const Case& c : cases) {
        // Each round must start signed in: a signed-out player is refused locally and no request
        // would be sent.
        sign_in();
        service.script("POST", "/auth/change_password_app/", c.reply);
        open_and_press("button_change_pass");
        // The new password and its confirmation match only once blanks are stripped, so this also
        // shows that stripping comes before the comparison. The body below holds "old" and "new1".
        fill("  old ", "new1", " new1");
        click("pass_confirm");
        ASSERT_TRUE(settle()) << c.name;
        const auto sent = seen("/auth/change_password_app/");
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].body, (Json{{"current_password", "old"}, {"new_password", "new1"}, {"confirm_password", "new1"}}))
            << c.name;
        if (c.error.isEmpty()) {
            EXPECT_FALSE(open_popup("change_pass_popup"));
            EXPECT_FALSE(signed_in());
            EXPECT_EQ(table->message(), "Password changed successfully. Please log in again.");
            // The sign-out uploads the progress and the settings.
            EXPECT_EQ(routes(), (std::vector<std::string>{"POST /auth/change_password_app/", "PATCH /profile/progress/",
                                                          "PATCH /profile/update/", "POST /logout/"}));
        } else {
            EXPECT_EQ(error_line(), c.error) << c.name;
            EXPECT_TRUE(open_popup("change_pass_popup")) << c.name;
            EXPECT_TRUE(signed_in()) << c.name;
            // A failed change leaves the dialog open, so it is closed here before the next round
            // opens another with the same field names.
            find<Popup>("change_pass_popup")->dismiss();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PasswordChange, SetPasswordEmailByStatus) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool sent;
    };
    // Only status 200 counts as sent; 201 and 204 are successes in HTTP terms but are treated as
    // failures here.
    const Case cases[] = {{"200", ScriptedReply::json(200, {{"ok", true}}), true},
                          {"201", ScriptedReply::json(201, {{"ok", true}}), false},
                          {"204", ScriptedReply::empty(204), false},
                          {"refused", ScriptedReply::json(400, {{"error", "x"}}), false},
                          {"stall", ScriptedReply::stall(), false}};
    for (const Case& c : cases) {
        // Warnings collect across rounds, and the check below expects exactly one.
        warnings.clear();
        service.script("POST", "/auth/password-reset/", c.reply);
        // With has_usable_password_flag false the same button asks for the e-mail at once; there
        // is no dialog and no Confirm to click.
        StatePtr state = open_and_press("button_change_pass", false,
                                        {{"email", "ann@example.com"}, {"has_usable_password_flag", false}});
        tessaro_test::LogCapture log("root");
        ASSERT_TRUE(settle()) << c.name;
        const auto sent = service.requests_to("/auth/password-reset/");
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].body, R"({"email":"ann@example.com","language":"en"})") << c.name;
        // The request goes out without the access token, although the player is signed in at that
        // moment.
        EXPECT_FALSE(sent[0].header("Authorization")) << c.name;
        // The warning is delayed: none has appeared when the reply is handled, and one appears
        // after a further 0.1 s.
        EXPECT_TRUE(warnings.empty()) << c.name;
        advance(0.1);
        ASSERT_EQ(warnings.size(), 1u) << c.name;
        EXPECT_EQ(warnings[0].title, "Set Password");
        // A sent link signs the player out and closes the dashboard; after a failure both stay as
        // they were.
        EXPECT_EQ(signed_in(), !c.sent) << c.name;
        EXPECT_EQ(state->dashboard_popup && state->dashboard_popup->is_open(), !c.sent) << c.name;
        EXPECT_EQ(warnings[0].message,
                  c.sent ? QString("A link to set your password has been sent to your email. \nPlease set and log in with your new password.")
                         : QString("Failed to send email for setting password. \n Please try again later."))
            << c.name;
        const auto lines = log.lines();
        ASSERT_FALSE(lines.empty()) << c.name;
        // The level depends on the outcome: INFO for a sent mail, ERROR when no reply came,
        // WARNING when a reply came but was not a 200.
        const std::string expected = c.sent                          ? "INFO | root | Email for setting password sent successfully"
                                     : std::string(c.name) == "stall" ? "ERROR | root | Error: "
                                                                      : "WARNING | root | Email for setting password failed: ";
        // The expected line is searched for among the lines captured, so other messages around it
        // do no harm.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(expected); }))
            << c.name;
        if (state->dashboard_popup) state->dashboard_popup->dismiss();
        ASSERT_TRUE(settle());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// --- avatar upload ----------------------------------------------------------------

TEST_F(DashboardActions, AvatarUploadShowsTheNewPictureOnlyWhenTheServiceTookIt) {
    // This has to be a real picture, because a file that is not one is turned down before anything
    // is sent.
    const QString path = QString::fromStdString(session().must_find(session().paths().avatar_path.string())) + "/avatar_5.png";
    struct Case {
        const char* name;
        ScriptedReply reply;
        QString shown;
        bool taken;
    };
    const Case cases[] = {{"taken", ScriptedReply::json(200, {{"ok", true}}), "Avatar uploaded successfully.", true},
                          {"refused", ScriptedReply::json(500, {{"error", "x"}}), "Avatar upload failed.", false}};
    for (const Case& c : cases) {
        table->seat0.clear();
        service.script("POST", "/me/avatar/", c.reply);
        StatePtr state = open_and_press("avatar_button");
        // The product deletes the picker once it closed.
        const QPointer<widget_kit::AvatarPicker> picker = find<widget_kit::AvatarPicker>("avatar_picker");
        ASSERT_FALSE(picker.isNull());
        EXPECT_EQ(picker->title(), "Select Image File");
        // Kept for the refused case, where the picture on the dashboard must not change.
        const QString before = state->avatar_img->source();
        // Raises the picker's signal directly, in place of choosing a file by hand.
        emit picker->on_choose(path);
        if (picker) emit picker->on_choose(path);  // within 2 s: one upload
        ASSERT_TRUE(settle()) << c.name;
        EXPECT_EQ(service.requests_to("/me/avatar/").size(), 1u) << c.name;
        EXPECT_EQ(table->message(), c.shown) << c.name;
        EXPECT_EQ(state->avatar_img->source(), c.taken ? path : before) << c.name;
        // Exactly one entry is expected after success, so the seat at the table is updated once,
        // and not at all after a refusal.
        EXPECT_EQ(table->seat0, c.taken ? std::vector<QString>{path} : std::vector<QString>{}) << c.name;
        EXPECT_TRUE(picker.isNull() || !picker->is_open()) << c.name;
        EXPECT_TRUE(state->dashboard_popup->is_open()) << c.name;
        state->dashboard_popup->dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace dashboard_test

namespace dashboard_test {
namespace {

using namespace tessaro;
using namespace tessaro::dashboard;
using widget_kit::Popup;

// Reads the Chinese texts straight from the widgets. Both helpers use the result of the lookup
// unchecked, so the dialog holding the widget must be open.
class ChineseActions : public DashboardTest {
protected:
    QString label(const char* name) const { return find<widget_kit::RoundedLabel>(name)->full_text(); }
    QString button(const char* name) const { return find<widget_kit::RoundedButtonImg>(name)->text(); }
};

// Runs the dialogs one after another in a single session, so the order matters: the password
// change signs the player out, and sign_in() has to follow before the next part.
TEST_F(ChineseActions, TextsOfTheDialogsAndTheirAnswers) {
    open(true);
    click("delete_button");
    EXPECT_EQ(find<Popup>("delete_popup")->title(), "删除账号");
    EXPECT_EQ(label("delete_warning"), "你确定要删除账号吗？\n删除后将丢失所有数据。");
    EXPECT_EQ(label("delete_prompt"), "请选择一个原因:");
    EXPECT_EQ(button("delete_confirm"), "确定");
    EXPECT_EQ(button("delete_cancel"), "取消");
    EXPECT_EQ(find<widget_kit::StyledSpinner>("delete_spinner")->values(),
              (QStringList{"未填写", "不感兴趣", "界面乏味", "功能不足", "性能较差", "太贵了", "隐私担忧", "其他原因"}));
    service.script("POST", "/account/cancel/", ScriptedReply::text(403, "no"));
    click("delete_confirm");
    ASSERT_TRUE(settle());
    EXPECT_EQ(table->message(), "删除账号失败。请稍后再试。");

    service.script("GET", "/leaderboard/", ScriptedReply::json(500, {{"error", "x"}}));
    open(true);
    click("btn_leaderboard");
    ASSERT_TRUE(settle());
    EXPECT_EQ(table->message(), "无法加载数据。");
    // A successful reply with an empty object is reported as empty data, a different text from the
    // one for a failed load.
    service.script("GET", "/leaderboard/aroundme/", ScriptedReply::json(200, Json::object()));
    open(true);
    click("btn_aroundme");
    ASSERT_TRUE(settle());
    EXPECT_EQ(table->message(), "数据为空。");

    open(true);
    click("button_feedback");
    EXPECT_EQ(find<Popup>("feedback_popup")->title(), "反馈意见");
    EXPECT_EQ(button("feedback_confirm"), "确定");
    EXPECT_EQ(button("feedback_cancel"), "取消");
    click("feedback_cancel");

    open(true);
    click("button_change_pass");
    EXPECT_EQ(find<Popup>("change_pass_popup")->title(), "修改密码");
    EXPECT_EQ(button("pass_confirm"), "确定");
    EXPECT_EQ(button("pass_close"), "关闭");
    QStringList labels;
    // The comparison covers the order of the labels among the dialog's children as well as their
    // wording.
    for (auto* l : find<Popup>("change_pass_popup")->findChildren<widget_kit::RoundedLabel*>()) labels << l->full_text();
    EXPECT_EQ(labels, (QStringList{"当前密码", "新密码", "确认密码"}));
    click("pass_confirm");
    EXPECT_EQ(find<QLabel>("error_label")->text(), "所有字段均不能为空。");
    find<widget_kit::PasswordField>("current_pass_input")->password_input()->setText("a");
    find<widget_kit::PasswordField>("new_pass_input")->password_input()->setText("b");
    // The fields are now a, b and c: none is empty, so the check moves on to comparing b with c.
    find<widget_kit::PasswordField>("confirm_pass_input")->password_input()->setText("c");
    advance(2.1);
    click("pass_confirm");
    EXPECT_EQ(find<QLabel>("error_label")->text(), "新密码和确认密码不匹配。");
    // The fields still hold the mismatch, yet the sign-out text appears, because that check comes
    // first.
    session().IS_LOGGED_IN = false;
    advance(2.1);
    click("pass_confirm");
    EXPECT_EQ(find<QLabel>("error_label")->text(), "您已登出，重新登录后才能用此功能。");
    sign_in();
    service.script("POST", "/auth/change_password_app/", ScriptedReply::json(200, {{"message", "ok"}}));
    // Confirmation and new password are now both b, and with the player signed in again the
    // request is finally sent.
    find<widget_kit::PasswordField>("confirm_pass_input")->password_input()->setText("b");
    advance(2.1);
    click("pass_confirm");
    ASSERT_TRUE(settle());
    EXPECT_EQ(table->message(), "密码修改成功，请重新登录。");

    sign_in();
    service.script("POST", "/auth/password-reset/", ScriptedReply::json(200, {{"ok", true}}));
    // A Chinese player's profile: one in another language would switch the interface.
    open(true, {{"has_usable_password_flag", false}, {"language", "zh-hans"}});
    EXPECT_EQ(button("button_change_pass"), "设置密码");
    click("button_change_pass");
    ASSERT_TRUE(settle());
    advance(0.1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].title, "设置密码");
    EXPECT_EQ(warnings[0].message, "设置密码的链接已经发送到您的邮件。请设置并用新密码重新登录。");
    // The profile given here has no email, and the request then carries the key with null instead
    // of leaving it out. at(0) throws on an empty list, so a request that was not sent fails the
    // test.
    EXPECT_EQ(seen("/auth/password-reset/").at(0).body, (Json{{"email", nullptr}, {"language", "zh-hans"}}));
}

TEST_F(ChineseActions, AFileThatIsNoPictureIsReportedAndNotSent) {
    StatePtr state = open(true);
    click("avatar_button");
    // A QPointer turns null when its object is deleted, so the later check can allow for a picker
    // that is already gone.
    const QPointer<widget_kit::AvatarPicker> picker = find<widget_kit::AvatarPicker>("avatar_picker");
    ASSERT_FALSE(picker.isNull());
    EXPECT_EQ(picker->title(), "选择图片文件");
    const auto file = std::filesystem::temp_directory_path() / "tessaro-dashboard-not-a-picture.png";
    {
        // The inner block closes the stream, so the text is on disk before the picker's signal
        // makes the dashboard read the file.
        std::ofstream out(file);
        // The name ends in .png but the content is plain text, so the refusal has to come from
        // reading the file, not from its extension.
        out << "not a picture";
    }
    emit picker->on_choose(QString::fromStdString(file.string()));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(service.requests_to("/me/avatar/").empty());
    // Only the presence of a message is required; its wording is left open.
    EXPECT_FALSE(table->message().isEmpty());
    EXPECT_TRUE(picker.isNull() || !picker->is_open());
    EXPECT_TRUE(table->seat0.empty());
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace dashboard_test

namespace dashboard_test {
namespace {

// The whole process: quitting during a stalled deletion, once the service
// has the request.
TEST(DashboardQuit, AProcessQuittingDuringAStalledDeletionEndsWithinASecondWithoutSignOut) {
    tessaro_test::FakeGameService service;
    service.script("POST", "/account/cancel/", ScriptedReply::stall());
    // O_CLOEXEC closes the original pipe ends when the probe is executed, while the copies made by
    // dup2 on 0 and 1 stay open. The probe therefore does not keep spare ends that would hold a
    // pipe open.
    int to_probe[2], from_probe[2];
    ASSERT_EQ(::pipe2(to_probe, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from_probe, O_CLOEXEC), 0);
    // Built before the fork, so the child needs no allocation between fork and exec, where a
    // process with threads may only make async-signal-safe calls.
    const std::string url = service.api_url();
    const pid_t probe = ::fork();
    if (probe == 0) {
        ::dup2(to_probe[0], 0);
        ::dup2(from_probe[1], 1);
        ::execl(DASHBOARD_QUIT_PROBE, DASHBOARD_QUIT_PROBE, url.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit leaves without running the exit handlers or flushing
        // the buffers copied from the parent, and 98 then shows up in the status check.
        _exit(98);
    }
    ::close(to_probe[0]);
    ::close(from_probe[1]);
    // An upper limit for the probe to start and send its request; the loop normally ends as soon
    // as the request arrives. The steady clock is not affected by changes to the system time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (service.requests_to("/account/cancel/").empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(service.requests_to("/account/cancel/").size(), 1u) << "the deletion never reached the service";
    ASSERT_EQ(::write(to_probe[1], "\n", 1), 1);  // the request is under way: quit
    ::close(to_probe[1]);
    std::string printed;
    char buffer[128];
    // Reads until 0, the end of the stream, which comes when the last write end is closed. The
    // parent closed its own copy above; otherwise this loop would wait forever.
    for (ssize_t n; (n = ::read(from_probe[0], buffer, sizeof buffer)) != 0;) {
        // A signal can interrupt read() without any data being lost, so the call is simply
        // repeated; other errors end the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(from_probe[0]);
    int status = -1;
    ::waitpid(probe, &status, 0);
    // Both parts are needed: a probe killed by a signal has no exit code of its own and must not
    // pass as 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The workers ended within the 1 s bound of the stop; nothing was handed over.
    EXPECT_EQ(printed, "stopped\n");
    // Checked again after the probe has ended, to show that quitting did not send the deletion a
    // second time.
    EXPECT_EQ(service.requests_to("/account/cancel/").size(), 1u);
    EXPECT_TRUE(service.requests_to("/logout/").empty());
}

}  // namespace
}  // namespace dashboard_test
