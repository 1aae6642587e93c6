/*
 * Opens the sign-in popup through the harness and checks which of two forms appears: the
 * signed-out form with its inputs and buttons, or the sign-out confirmation. Each test adjusts
 * `deps` or the language first, because open_login_popup receives them at the call, then inspects
 * the returned context and the window's open popups. Failures injected through `find_image` and
 * `on_logout_success` show what the popup keeps when a callback throws.
 */
#include <QLineEdit>

#include <gtest/gtest.h>

#include "login_fixture.h"
#include "tessaro/signin/login_popup.h"
#include "tests/support/log_capture.h"
#include "widget_kit/password_field.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"

using namespace tessaro::signin;
using login_fixture::Harness;

TEST(LoginPopup, SignedOutFormInBothLanguages) {
    struct Case {
        const char* language;
        const char* title;
        std::vector<const char*> buttons;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"ENG", "Login/Register to save game data",
         {"Sign In", "Login with code", "Register", "Forgot password", "Sign in with Google", "Sign in with Apple",
          "How to play", "Game Terms", "Close"},
         "If not a member yet, please register first \n or sign in with other methods."},
        {"CHN", "登录/注册 保存游戏数据",
         {"登录", "验证码登录", "注册", "忘记密码", "通过谷歌登录", "通过Apple登录", "游戏规则", "游戏条款", "关闭"},
         "如果还不是会员，请先注册或用其他方式登录。"},
    };
    for (const Case& c : cases) {
        // A fresh harness for each language keeps the first case's popup out of the second case's
        // lookups.
        Harness h;
        h.language = c.language;
        auto ctx = open_login_popup(nullptr, h.deps);
        ASSERT_TRUE(ctx);
        widget_kit::Popup* popup = h.popup_titled(QString::fromUtf8(c.title));
        ASSERT_TRUE(popup) << c.language;
        // The popup found by its title in the window must be the very one the context points to.
        EXPECT_EQ(popup, ctx->login_popup.data());
        for (const char* text : c.buttons) EXPECT_TRUE(h.button(popup, QString::fromUtf8(text))) << text;
        EXPECT_EQ(ctx->msg_label->full_text(), QString::fromUtf8(c.message));
        EXPECT_EQ(ctx->email_input->placeholderText(), "email address");
        EXPECT_EQ(ctx->preferred_language, std::string(c.language) == "CHN" ? "zh-hans" : "en");
        EXPECT_DOUBLE_EQ(popup->options().center_y, 0.65);
        // Neither the confirmation popup nor `instance` is set while signed out.
        EXPECT_FALSE(ctx->logout_popup);
        EXPECT_FALSE(ctx->instance);
    }
}

TEST(LoginPopup, MissingLogoLeavesTheIconOut) {
    Harness h;
    tessaro_test::LogCapture root("root");
    // Throws for one logo and answers for the rest, so the test can tell a skipped icon from a
    // popup that failed to open.
    h.deps.find_image = [](const std::string& name) -> std::string {
        if (name == "logo_apple.png") throw std::runtime_error("Asset not found: images/logo_apple.png");
        return "/nowhere/" + name;
    };
    auto ctx = open_login_popup(nullptr, h.deps);
    ASSERT_TRUE(ctx && ctx->login_popup);
    // No file needs to exist at this path: the check compares the source string the button keeps,
    // not a loaded picture.
    EXPECT_EQ(h.button(ctx->login_popup, "Sign in with Google")->image_source(), "/nowhere/logo_google.png");
    EXPECT_TRUE(h.button(ctx->login_popup, "Sign in with Apple")->image_source().isEmpty());
    bool logged = false;
    // rfind with position 0 matches at the start of the line alone, so "ERROR" further inside a
    // message does not count.
    for (const auto& line : root.lines()) logged = logged || line.rfind("ERROR", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST(LoginPopup, SignedInShowsOnlyTheConfirmation) {
    for (const char* language : {"ENG", "CHN"}) {
        Harness h;
        h.language = language;
        // This answer alone switches the same call from the sign-in form to the confirmation.
        h.deps.is_logged_in = [] { return true; };
        int sign_outs = 0;
        h.deps.on_logout_success = [&](QWidget*) { ++sign_outs; };
        auto ctx = open_login_popup(nullptr, h.deps);
        ASSERT_TRUE(ctx && ctx->logout_popup);
        const bool chinese = std::string(language) == "CHN";
        EXPECT_EQ(ctx->logout_popup->title(), chinese ? QString::fromUtf8("登出游戏") : QString("Log out"));
        EXPECT_FALSE(ctx->login_popup);
        // One open popup in total, so the sign-in form is not hidden behind the confirmation.
        EXPECT_EQ(h.open_popups().size(), 1u);
        EXPECT_FALSE(h.button(ctx->logout_popup, chinese ? QString::fromUtf8("登录") : QString("Sign In")));
        auto* yes = h.button(ctx->logout_popup, chinese ? QString::fromUtf8("是") : QString("Yes"));
        ASSERT_TRUE(yes);
        yes->click();
        EXPECT_EQ(sign_outs, 1);
        EXPECT_TRUE(h.open_popups().empty());
    }
    // Second part: the handler counts its call and then throws, so a count of one proves it ran
    // while the popup's staying open proves the failure was caught.
    Harness h;
    h.deps.is_logged_in = [] { return true; };
    int sign_outs = 0;
    h.deps.on_logout_success = [&](QWidget*) {
        ++sign_outs;
        throw std::runtime_error("sign-out failed");
    };
    auto ctx = open_login_popup(nullptr, h.deps);
    auto* yes = h.button(ctx->logout_popup, "Yes");
    yes->click();
    yes->click();  // within 0.5 s
    // Two clicks, one sign-out: the repeat inside the half second is dropped even though the first
    // attempt failed.
    EXPECT_EQ(sign_outs, 1);
    EXPECT_TRUE(ctx->logout_popup->is_open()) << "a failed sign-out keeps the confirmation";
    // "No" still closes the popup after the failure, without another sign-out.
    h.button(ctx->logout_popup, "No")->click();
    EXPECT_TRUE(h.open_popups().empty());
}
