/*
 * Drives the verification code popup through a login harness: its texts, an incomplete code, a
 * refused and an accepted code, a resend, its timeout and a loss of focus. Each test opens the
 * popup with the harness's dependencies, acts through the returned context or the buttons, and
 * lets the harness settle before reading the outcome. Scripted service replies decide what the
 * popup shows, while completions record a finished sign-in. Replies and dependencies must be set
 * before the action that uses them.
 */
#include <QApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "login_fixture.h"
#include "tessaro/signin/verification_popup.h"
#include "widget_kit/digit_box.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/verification_code_input.h"

using namespace tessaro::signin;
using login_fixture::Harness;
using tessaro_test::ScriptedReply;

namespace verification_popup_test {

// Fills the input through its string setter, so no key events are involved and a code shorter than
// six digits can be left in place.
void type_code(const std::shared_ptr<VerifyCodeContext>& ctx, const QString& code) {
    ctx->verification_input->set_code_from_string(code);
}

}  // namespace verification_popup_test

using namespace verification_popup_test;

TEST(VerificationPopup, TextsOfBothModesInBothLanguages) {
    struct Case {
        const char* language;
        bool is_verify;
        const char* title;
        const char* instruction;
        const char* first;
        const char* resend;
        const char* cancel;
    };
    const std::vector<Case> cases = {
        {"ENG", true, "Verify code", "Type/paste verification code to activate account and sign in.", "Verify",
         "Resend Code", "Cancel"},
        {"ENG", false, "Verify code", "Type/paste verification code to sign in.", "Sign In", "Resend Code", "Cancel"},
        {"CHN", true, "验证码 激活", "请输入/粘贴 验证码 激活账号并登录。", "验证", "重发验证码", "取消"},
        {"CHN", false, "验证码 登录", "请输入/粘贴 验证码 登录。", "登录", "重发验证码", "取消"},
    };
    // A new harness per case keeps the language and the open popup of one case from reaching the
    // next; the language is set before the popup builds its texts.
    for (const Case& c : cases) {
        Harness h;
        h.language = c.language;
        auto ctx = open_verify_code_popup(nullptr, "a@b.co", c.is_verify, h.deps);
        ASSERT_TRUE(ctx);
        widget_kit::Popup* popup = ctx->verify_code_popup;
        EXPECT_EQ(popup->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(h.message_line(popup), QString::fromUtf8(c.instruction));
        // Buttons are looked up by their visible text, so a wrong translation shows up as a button
        // that isn't found.
        for (const char* text : {c.first, c.resend, c.cancel})
            EXPECT_TRUE(h.button(popup, QString::fromUtf8(text))) << text;
        EXPECT_EQ(ctx->verification_input->code_length(), 6);
        EXPECT_DOUBLE_EQ(popup->options().center_y, 0.6);
    }
}

TEST(VerificationPopup, IncompleteCodeSendsNothing) {
    Harness h;
    auto ctx = open_verify_code_popup(nullptr, "a@b.co", false, h.deps);
    // Five digits against a code length of six: the check must stop the call locally, which the
    // zero count of posts proves after settling.
    type_code(ctx, "12345");
    on_verify(ctx);
    h.settle();
    EXPECT_EQ(h.message_line(ctx->verify_code_popup), "Code is not complete.");
    EXPECT_EQ(h.posts("/auth/verify-code/"), 0u);
}

TEST(VerificationPopup, ErrorKeepsTheDigitsAndTheTokenSignsIn) {
    Harness h;
    // The first attempt gets a 400 whose error text is expected word for word in the message line.
    h.service.script("POST", "/auth/verify-code/", ScriptedReply::json(400, {{"error", "Wrong code"}}));
    auto ctx = open_verify_code_popup(nullptr, "a@b.co", true, h.deps);
    type_code(ctx, "123456");
    h.button(ctx->verify_code_popup, "Verify")->click();
    // Checked before settle, while the reply is still outstanding; a second click at this point
    // must not be possible.
    EXPECT_FALSE(h.button(ctx->verify_code_popup, "Verify")->isEnabled()) << "disabled while the call runs";
    h.settle();
    EXPECT_EQ(h.message_line(ctx->verify_code_popup), "Wrong code");
    // After a refusal the digits stay, so the user can correct one instead of typing all six
    // again.
    EXPECT_EQ(ctx->verification_input->get_code(), "123456");
    EXPECT_TRUE(ctx->verify_code_popup->is_open());
    EXPECT_TRUE(h.completions.empty());
    const auto sent = nlohmann::ordered_json::parse(h.service.requests_to("/auth/verify-code/").at(0).body);
    // An ordered_json comparison also takes in the order of the keys, so the body must list email,
    // code, language and install_id in this sequence.
    EXPECT_EQ(sent, (nlohmann::ordered_json{{"email", "a@b.co"}, {"code", "123456"}, {"language", "en"},
                                            {"install_id", "install-1"}}));

    // The second reply carries both tokens, which turns the same button press into a completed
    // sign-in.
    h.service.script("POST", "/auth/verify-code/",
                     ScriptedReply::json(200, {{"message", "Activated"}, {"access_token", "A"}, {"refresh_token", "R"}}));
    {
        // The first click has just happened, so without moving the clock 0.6 seconds on, the
        // second one would fall within the debounce. The braces end the manual clock before that
        // click.
        game_clock::ScopedManual manual;  // past the button's debounce
        widget_kit::advance_clock(0.6);
    }
    h.button(ctx->verify_code_popup, "Verify")->click();
    h.settle();
    ASSERT_EQ(h.completions.size(), 1u);
    EXPECT_EQ(h.completions[0]["message"], "Activated");
    // The context's pointer is tested first because the popup may already be gone once it has
    // closed.
    EXPECT_FALSE(ctx->verify_code_popup && ctx->verify_code_popup->is_open());
}

TEST(VerificationPopup, ResendShowsTheReplyWithTheServiceDown) {
    Harness h;
    // The client is replaced before the popup opens, since the popup is handed these dependencies.
    // Nothing listens on the closed port, so the resend fails at the connection.
    h.deps.api = std::make_shared<api_link::SecureAPIClient>(tessaro_test::closed_port_url(), h.tokens);
    auto ctx = open_verify_code_popup(nullptr, "a@b.co", false, h.deps);
    type_code(ctx, "12");
    on_resend(ctx);
    h.settle();
    EXPECT_FALSE(h.message_line(ctx->verify_code_popup).isEmpty());
    // The line must differ from the opening instruction; being non-empty alone would not show that
    // the failure was reported.
    EXPECT_NE(h.message_line(ctx->verify_code_popup), "Type/paste verification code to sign in.");
    EXPECT_EQ(ctx->verification_input->get_code(), "12");
    EXPECT_TRUE(ctx->verify_code_popup->is_open());
}

TEST(VerificationPopup, ClosesAfterTwoMinutesHarmlessAfterAnEarlierClose) {
    Harness h;
    // The manual clock is in force before either popup opens, so their two minutes are measured on
    // it and the test needn't wait.
    game_clock::ScopedManual manual;
    auto kept = open_verify_code_popup(nullptr, "a@b.co", false, h.deps);
    auto closed = open_verify_code_popup(nullptr, "a@b.co", true, h.deps);
    // A QPointer turns null when its widget is destroyed, so the later checks work whether closing
    // hides the popup or deletes it.
    QPointer<widget_kit::Popup> kept_popup = kept->verify_code_popup.data();
    QPointer<widget_kit::Popup> closed_popup = closed->verify_code_popup.data();
    h.button(closed_popup, "Cancel")->click();
    EXPECT_FALSE(closed_popup && closed_popup->is_open());
    // 119.5 seconds is just short of the limit and the next step reaches 120.5. The cancelled
    // popup's two minutes run out in that step too, which must do no harm.
    widget_kit::advance_clock(119.5);
    EXPECT_TRUE(kept_popup && kept_popup->is_open());
    widget_kit::advance_clock(1.0);
    EXPECT_FALSE(kept_popup && kept_popup->is_open());
}

TEST(VerificationPopup, StaysOpenWhenTheWindowLosesFocus) {
    Harness h;
    auto ctx = open_verify_code_popup(nullptr, "a@b.co", false, h.deps);
    QWidget other;
    other.show();
    QEvent deactivate(QEvent::WindowDeactivate);
    // sendEvent delivers at once, so both events have been handled before the next frame is
    // awaited.
    QApplication::sendEvent(h.window.get(), &deactivate);
    QEvent focus_out(QEvent::FocusOut);
    QApplication::sendEvent(ctx->verify_code_popup, &focus_out);
    h.next_frame();  // a close deferred by the focus change would have run
    EXPECT_TRUE(ctx->verify_code_popup->is_open());
}
