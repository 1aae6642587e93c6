/*
 * Tests the sign-in popup's actions: password and code sign-in, registration, password reset, web
 * pages and the Google and Apple buttons. A typical test scripts replies on the harness's fake
 * service, opens the popup from h.deps, and clicks a button or calls the action directly. The text
 * set at once is checked before h.settle(), and the outcome of the request after it. Outcomes are
 * read from the popup's message line, the table's messages, the recorded completions and the
 * requests the service received. Replacements in h.deps are made before the popup they concern is
 * opened.
 */
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>

#include <atomic>

#include <gtest/gtest.h>

#include "widget_kit/verification_code_input.h"

#include "login_fixture.h"
#include "tessaro/signin/login_actions.h"
#include "tessaro/signin/login_actions_text.h"
#include "tessaro/signin/login_actions_workers.h"
#include "tessaro/signin/loopback_server.h"
#include "tests/support/log_capture.h"
#include "widget_kit/password_field.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"

using namespace tessaro::signin;
using login_fixture::Harness;
using nlohmann::ordered_json;
using tessaro_test::ScriptedReply;

namespace login_actions_test {

// The text goes in exactly as given, spaces included, so any trimming seen in a request was done
// by the action.
std::shared_ptr<LoginPopupContext> open_form(Harness& h, const QString& email, const QString& password) {
    auto ctx = open_login_popup(nullptr, h.deps);
    ctx->email_input->setText(email);
    ctx->pass_input->password_input()->setText(password);
    return ctx;
}

// An empty result can also mean that the label is gone, so a test expecting "" should check that
// the popup is still there, as RegistrationOutcomes does.
QString line(const std::shared_ptr<LoginPopupContext>& ctx) { return ctx->msg_label ? ctx->msg_label->full_text() : QString(); }

}  // namespace login_actions_test

using namespace login_actions_test;

TEST(LoginRules, AddressesPasswordsAndNicknames) {
    struct Address {
        const char* text;
        bool ok;
    };
    // The address check is loose: these cases fit an @ with a dot somewhere after it. "a.b@co"
    // fails because its only dot comes before the @, while "@b.co" and "a@." pass.
    for (const Address& a : std::vector<Address>{{"a@b.co", true},   {"@b.co", true},  {"a@b@c.d", true},
                                                 {"ab.co", false},   {"a@bco", false}, {"a.b@co", false},
                                                 {"", false},        {"a@.", true}})
        EXPECT_EQ(valid_email(a.text), a.ok) << a.text;
    struct Password {
        std::string text;
        bool ok;
    };
    // Five smileys take 20 bytes in UTF-8 and 10 units in UTF-16, yet are refused as shorter than
    // six: the length is counted in code points. The six Chinese characters pass for the same
    // reason.
    std::string smileys;
    for (int i = 0; i < 5; ++i) smileys += "😀";
    for (const Password& p : std::vector<Password>{{"12345", false}, {"123456", true}, {smileys, false},
                                                   {"密码密码密码", true}, {"", false}})
        EXPECT_EQ(valid_password(p.text), p.ok) << p.text;
    EXPECT_EQ(trimmed("  a@b.co \t\n"), "a@b.co");
    EXPECT_EQ(registration_nickname("Player", "E1P1@x.co"), "E1P1");
    EXPECT_EQ(registration_nickname("", "E1P1@x.co@y.z"), "E1P1");
    EXPECT_EQ(registration_nickname("Ace", "E1P1@x.co"), "Ace");
    // Letter case does not matter for "Android", and a platform such as "linux" falls back to
    // "desktop".
    EXPECT_EQ(platform_code("Android"), "android");
    EXPECT_EQ(platform_code("ios"), "ios");
    EXPECT_EQ(platform_code("linux"), "desktop");
}

TEST(LoginRules, ReplyDisplay) {
    EXPECT_EQ(display_text(ordered_json::parse(R"({"email": ["\u65e0\u6548"], "password": ["x"]})")),
              "{\"email\": [\"无效\"], \"password\": [\"x\"]}");
    EXPECT_EQ(display_text(ordered_json::parse("[1, \"a\"]")), "[1, \"a\"]");
    EXPECT_EQ(display_text(42), "42");
    // A truthy "error" wins over "message"; an empty string or empty array counts as no error, and
    // the message is shown.
    EXPECT_EQ(reply_line({{"message", "m"}, {"error", ""}}), "m");
    EXPECT_FALSE(truthy(""));
    EXPECT_FALSE(truthy(0.0));
    EXPECT_FALSE(truthy(ordered_json::object()));
    EXPECT_TRUE(truthy(" "));
    // An array counts by whether it has elements, not by their values: [0] is true although 0.0
    // alone is false.
    EXPECT_TRUE(truthy(ordered_json::array({0})));
    EXPECT_EQ(reply_line({{"message", "m"}, {"error", "e"}}), "e");
    EXPECT_EQ(reply_line({{"message", "m"}, {"error", ordered_json::array()}}), "m");
    EXPECT_EQ(reply_line(ordered_json::object()), "");
}

TEST(LoginActions, InvalidInputNeverReachesTheService) {
    struct Case {
        const char* email;
        const char* password;
        const char* message;
    };
    // With both fields wrong, the address is the one reported. " 12345 " is seven characters as
    // typed but five once trimmed, so the length is checked after trimming.
    const std::vector<Case> cases = {
        {"", "", "Please enter a valid email address"},
        {"ab.co", "123456", "Please enter a valid email address"},
        {"a@b.co", " 12345 ", "Password should be at least 6 characters"},
        {"a@b.co", "😀😀😀😀😀", "Password should be at least 6 characters"},
    };
    for (const Case& c : cases) {
        Harness h;
        auto ctx = open_form(h, QString::fromUtf8(c.email), QString::fromUtf8(c.password));
        on_login(ctx, nullptr);
        // Registration applies the same checks and texts as sign-in, so both run on one form and
        // the request count covers the two together.
        on_register(ctx, nullptr);
        h.settle();
        EXPECT_EQ(line(ctx), QString::fromUtf8(c.message)) << c.email;
        EXPECT_EQ(h.service.request_count(), 0u);
    }
}

TEST(LoginActions, SignInTwiceSendsOnceAndSignsIn) {
    Harness h;
    h.service.script("POST", "/login/",
                     ScriptedReply::json(200, {{"message", "Welcome"}, {"access_token", "A"}, {"refresh_token", "R"}}));
    auto ctx = open_form(h, " a@b.co ", " 密码密码密码 ");
    // A QPointer becomes null if the popup is destroyed, so the last check holds whether the popup
    // was only closed or already deleted.
    QPointer<widget_kit::Popup> popup = ctx->login_popup.data();
    auto* sign_in = h.button(popup, "Sign In");
    sign_in->click();
    EXPECT_EQ(line(ctx), "Logging in, please wait...");
    // The button is disabled during the click itself, before any reply. Qt ignores click() on a
    // disabled button, which is what keeps the second click below from sending another request.
    EXPECT_FALSE(sign_in->isEnabled());
    sign_in->click();
    h.settle();
    ASSERT_EQ(h.posts("/login/"), 1u);
    const ordered_json body = ordered_json::parse(h.service.requests_to("/login/")[0].body);
    // Both fields arrive without their outer spaces.
    EXPECT_EQ(body, (ordered_json{{"email", "a@b.co"}, {"password", "密码密码密码"}, {"language", "en"},
                                  {"install_id", "install-1"}}));
    ASSERT_EQ(h.completions.size(), 1u);
    EXPECT_EQ(h.completions[0]["message"], "Welcome");
    EXPECT_FALSE(popup && popup->is_open());
}

TEST(LoginActions, SignInErrorsStayInThePopup) {
    Harness h;
    // Given as raw text so that the escapes travel as written and are decoded on this side. The
    // message is an object here rather than a string, and the line shows it as JSON text.
    h.service.script("POST", "/login/", ScriptedReply::text(400, R"({"message": {"email": ["\u65e0\u6548"]}})",
                                                            "application/json"));
    auto ctx = open_form(h, "a@b.co", "123456");
    on_login(ctx, nullptr);
    h.settle();
    EXPECT_EQ(line(ctx), QString::fromUtf8("{\"email\": [\"无效\"]}"));
    EXPECT_TRUE(ctx->login_popup->is_open());
    EXPECT_TRUE(h.completions.empty());

    // Status 200 with empty tokens is not a sign-in: the message is shown and nothing completes.
    // Using the same form again also shows that the earlier error left it usable.
    h.service.script("POST", "/login/", ScriptedReply::json(200, {{"message", "No token today"}, {"access_token", ""},
                                                                  {"refresh_token", ""}}));
    on_login(ctx, nullptr);
    h.settle();
    EXPECT_EQ(line(ctx), "No token today");
    EXPECT_TRUE(h.completions.empty());
}

TEST(LoginActions, LateStepStillSendsAfterTheClose) {
    Harness h;
    h.service.script("POST", "/login/", ScriptedReply::json(200, {{"access_token", "A"}, {"refresh_token", "R"}}));
    auto ctx = open_form(h, "a@b.co", "123456");
    on_login(ctx, nullptr);
    ctx->login_popup->dismiss();  // before the 0.1 s step
    h.settle();
    // Closing the popup does not cancel a sign-in already begun: the request still goes out and
    // its success is still reported.
    EXPECT_EQ(h.posts("/login/"), 1u);
    EXPECT_EQ(h.completions.size(), 1u);
    // Qt holds back deleteLater() until control returns to an event loop, so the deferred
    // deletions are delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(ctx->login_popup) << "released once the step is done";
}

TEST(LoginActions, RegistrationOutcomes) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        QString line;
        bool code_popup;
    };
    // The status decides whether the code popup opens: a 200 whose body is not JSON opens it even
    // though the line reads "Error 200". For field errors the first entries of email and password
    // are joined without a separator, "taken." and "weak." giving "taken.weak."; the second entry
    // "x" is dropped, and an error on nickname alone leaves the line empty.
    const std::vector<Case> cases = {
        {"accepted", ScriptedReply::json(201, {{"message", "Code sent"}}), "Code sent", true},
        {"server error", ScriptedReply::json(500, {{"message", "Server exploded"}}), "Server exploded", false},
        {"server error without a message", ScriptedReply::json(503, {{"detail", "x"}}), "Error 503", false},
        {"server error, not JSON", ScriptedReply::html(500), "Error 500", false},
        {"field errors", ScriptedReply::json(400, {{"error", {{"email", {"taken.", "x"}}, {"password", {"weak."}}}}}),
         "taken.weak.", false},
        {"no usable entry", ScriptedReply::json(400, {{"error", {{"nickname", {"bad"}}}}}), "", false},
        {"accepted, not JSON", ScriptedReply::text(200, "ok"), "Error 200", true},
    };
    for (const Case& c : cases) {
        Harness h;
        // "Player" is not sent as a nickname; the request must carry "E1P1", taken from the
        // address.
        h.deps.local_nickname = [] { return std::string("Player"); };
        int enabled_ok = 0;
        // Counts the calls: one when the registration is accepted, none when it is refused.
        h.deps.enable_warning_ok = [&] { ++enabled_ok; };
        h.service.script("POST", "/register/", c.reply);
        auto ctx = open_form(h, "E1P1@x.co", "123456");
        h.button(ctx->login_popup, "Register")->click();
        EXPECT_EQ(line(ctx), "Registering, please wait...");
        h.settle();
        EXPECT_EQ(line(ctx), c.line) << c.name;
        const ordered_json body = ordered_json::parse(h.service.requests_to("/register/").at(0).body);
        EXPECT_EQ(body["nickname"], "E1P1") << c.name;
        EXPECT_EQ(body["language"], "en");
        EXPECT_EQ(h.popup_titled("Verify code") != nullptr, c.code_popup) << c.name;
        // The sign-in popup stays open in every case, even when the code popup has opened beside
        // it.
        EXPECT_TRUE(ctx->login_popup && ctx->login_popup->is_open()) << c.name;
        EXPECT_EQ(enabled_ok, c.code_popup ? 1 : 0) << c.name;
    }
}

// Registration, then the mailed code: a completed sign-in closes both popups
// and leaves the service's text on the table's line.
TEST(LoginActions, ARegistrationCompletedByItsCodeClosesThePopups) {
    Harness h;
    h.deps.local_nickname = [] { return std::string("Player"); };
    h.service.script("POST", "/register/", ScriptedReply::json(201, {{"message", "Check your mail"}}));
    h.service.script("POST", "/auth/verify-code/",
                     ScriptedReply::json(200, {{"message", "Welcome, Ann!"}, {"access_token", "A"}, {"refresh_token", "R"}}));
    auto ctx = open_form(h, "ann@x.co", "123456");
    h.button(ctx->login_popup, "Register")->click();
    h.settle();
    EXPECT_EQ(line(ctx), "Check your mail");
    // Held by QPointer because the completed sign-in closes this popup, and it may be deleted by
    // the time it is looked at again.
    QPointer<widget_kit::Popup> code_popup = h.popup_titled("Verify code");
    ASSERT_TRUE(code_popup);
    auto* input = code_popup->findChild<widget_kit::VerificationCodeInput*>();
    ASSERT_TRUE(input);
    input->set_code_from_string("654321");
    h.button(code_popup, "Verify")->click();
    h.settle();
    ASSERT_EQ(h.completions.size(), 1u);
    EXPECT_FALSE(code_popup && code_popup->is_open());
    EXPECT_FALSE(ctx->login_popup && ctx->login_popup->is_open()) << "the sign-in popup closes too";
    ASSERT_FALSE(h.table->messages.empty());
    // The text is looked for on the table because the popup with its own message line has closed
    // by now.
    EXPECT_EQ(h.table->messages.back(), "Welcome, Ann!");
}

TEST(LoginActions, CodeSignInOpensTheCodePopupEvenWithTheServiceDown) {
    Harness h;
    // Nothing listens on this port, so the request for a code can't succeed; the code popup must
    // open all the same.
    h.deps.api = std::make_shared<api_link::SecureAPIClient>(tessaro_test::closed_port_url(), h.tokens);
    // The password stays empty, as signing in by code does not ask for one.
    auto ctx = open_form(h, " a@b.co ", "");
    QPointer<widget_kit::Popup> form = ctx->login_popup.data();
    h.button(form, "Login with code")->click();
    h.settle();
    widget_kit::Popup* code = h.popup_titled("Verify code");
    ASSERT_TRUE(code);
    EXPECT_EQ(h.message_line(code), "Type/paste verification code to sign in.");
    EXPECT_FALSE(form && form->is_open());

    // A second harness, so that the code popup opened above can't be mistaken for one opened by
    // the bad address.
    Harness bad;
    auto bad_ctx = open_form(bad, "nope", "");
    on_code_login(bad_ctx, nullptr);
    bad.settle();
    EXPECT_EQ(line(bad_ctx), "Please enter a valid email address");
    EXPECT_EQ(bad.popup_titled("Verify code"), nullptr);
}

TEST(LoginActions, PasswordResetIsAPlainPost) {
    Harness h;
    // The reset goes to the site's own address rather than through the API client, so a second
    // service without an API prefix receives it.
    tessaro_test::FakeGameService site({.api_prefix = ""});
    h.deps.site_base_url = site.site_url();
    site.script("POST", "/auth/password-reset/", ScriptedReply::json(200, {{"detail", "sent"}}));
    // The session and the tokens are set so that their headers would appear if the reset went out
    // through the API client; without them the header checks below would prove nothing.
    h.deps.api->set_session_id("session-1");
    h.tokens->set_tokens("A", "R");
    tessaro_test::LogCapture root("root");
    auto ctx = open_form(h, "a@b.co", "");
    h.button(ctx->login_popup, "Forgot password")->click();
    // Shown at once, before the service has answered.
    EXPECT_EQ(line(ctx), "If registered, \ncheck the email to reset your password.");
    h.settle();
    const auto seen = site.requests_to("/auth/password-reset/");
    ASSERT_EQ(seen.size(), 1u);
    // Compared as text, which fixes the key order and the compact form as well as the values.
    EXPECT_EQ(seen[0].body, R"({"email":"a@b.co","language":"en"})");
    EXPECT_FALSE(seen[0].header("Authorization"));
    EXPECT_FALSE(seen[0].header("X-Session-ID"));
    EXPECT_FALSE(seen[0].header("Accept-Language"));
    EXPECT_TRUE(ctx->login_popup->is_open());
    bool logged = false;
    for (const auto& line_text : root.lines()) logged = logged || line_text.find("Password reset email sent:") != std::string::npos;
    EXPECT_TRUE(logged);

    // "a@b" has no dot after the @. The refusal is immediate, so no settle() is needed, and its
    // wording is shorter than the one used for sign-in.
    auto bad = open_form(h, "a@b", "");
    on_forgot(bad, nullptr);
    EXPECT_EQ(line(bad), "Please enter a valid email");
}

TEST(LoginActions, PagesUseTheLanguageBoundAtBuild) {
    Harness h;
    h.language = "CHN";
    auto ctx = open_login_popup(nullptr, h.deps);
    QPointer<widget_kit::Popup> popup = ctx->login_popup.data();
    // Changed after the popup was built: its buttons, its page address and its message line must
    // all stay Chinese.
    h.language = "ENG";
    h.button(popup, QString::fromUtf8("游戏规则"))->click();
    ASSERT_EQ(h.opened_urls.size(), 1u);
    EXPECT_EQ(h.opened_urls[0], h.service.site_url() + "/how?lang=zh-hans");
    // The line shows the page's address without the language query that the opened address
    // carries.
    EXPECT_EQ(line(ctx), QString::fromUtf8("正在打开网页 ") + QString::fromStdString(h.service.site_url() + "/how"));
    EXPECT_FALSE(popup && popup->is_open());

    // A popup built after the change takes the new language.
    auto english = open_login_popup(nullptr, h.deps);
    h.button(english->login_popup, "Game Terms")->click();
    EXPECT_EQ(h.opened_urls.back(), h.service.site_url() + "/terms?lang=en");
}

TEST(LoginActions, ProviderSignIns) {
    Harness h;
    std::vector<std::string> started;
    // These replacements only record what they are given, so no browser flow starts. Google's
    // receives the client id fetched from the service, Apple's just the platform.
    h.deps.start_google_login = [&](const std::string& platform, const std::string& id, std::stop_token) {
        started.push_back("google:" + platform + ":" + id);
    };
    h.deps.start_apple_login = [&](const std::string& platform, std::stop_token) { started.push_back("apple:" + platform); };

    auto ctx = open_login_popup(nullptr, h.deps);
    on_google_login(ctx, nullptr);  // the service has no client id
    h.settle();
    EXPECT_EQ(line(ctx), "Failed to get Google login info");
    EXPECT_TRUE(ctx->login_popup->is_open());
    // The waiting text goes to the table as well as the popup, so a failure has to replace it
    // there too.
    EXPECT_EQ(h.table->messages, (std::vector<QString>{"Signing in with Google, please wait...",
                                                      "Failed to get Google login info"}))
        << "the table's wait ends with the failure";
    EXPECT_TRUE(started.empty());

    h.service.script("GET", "/auth/gclientid/desktop/", ScriptedReply::json(200, {{"google_client_id", "gid"}}));
    h.service.script("GET", "/auth/aclientid/desktop/", ScriptedReply::json(200, {{"apple_client_id", "aid"}}));
    h.button(ctx->login_popup, "Sign in with Google")->click();
    h.settle();
    EXPECT_FALSE(ctx->login_popup && ctx->login_popup->is_open());
    // The first popup closed when the Google sign-in started, so Apple's button needs a new one.
    auto apple = open_login_popup(nullptr, h.deps);
    h.button(apple->login_popup, "Sign in with Apple")->click();
    h.settle();
    EXPECT_EQ(h.table->messages.back(), "Signing in with Apple, please wait...");
    EXPECT_EQ(started, (std::vector<std::string>{"google:desktop:gid", "apple:desktop"}));
}

TEST(LoginActions, QuitDuringAGoogleSignInEndsItsWorkersAndPostsNothing) {
    Harness h;
    std::atomic<bool> opened{false};
    // Notes the call and sends no callback, so the flow keeps waiting until it is stopped. The
    // flag is atomic because a worker may set it while this thread polls.
    h.deps.open_urls = [&opened](const std::string&) { opened = true; };
    h.deps.google_auth_endpoint = "https://auth.example.test/o/oauth2/auth";
    h.service.script("GET", "/auth/gclientid/desktop/", ScriptedReply::json(200, {{"google_client_id", "gid"}}));
    auto ctx = open_login_popup(nullptr, h.deps);
    on_google_login(ctx, nullptr);
    ASSERT_TRUE(h.pump_until([&] { return opened.load(); }));
    EXPECT_TRUE(FlowReservation::flow_active());
    EXPECT_EQ(h.workers.running(), 1u);
    // Without the stop the worker would wait out the five minutes of serving.
    EXPECT_TRUE(h.workers.stop_all(std::chrono::seconds(20)));
    EXPECT_FALSE(FlowReservation::flow_active());
    // Counted after the stop and before settle(), so that anything the stopped worker had posted
    // would show up as a larger count.
    const std::size_t messages = h.table->messages.size();
    h.settle();  // whatever the stopped worker left for the GUI thread has run
    EXPECT_EQ(h.table->messages.size(), messages);
    EXPECT_TRUE(h.completions.empty());
}
