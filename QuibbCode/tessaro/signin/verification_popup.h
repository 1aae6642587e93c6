#pragma once
// The verification-code popup: six cells for the code the service e-mailed,
// in activation mode (a new account) or code sign-in mode. Verify and resend
// run on sign-in workers; the popup closes by Cancel, a successful sign-in,
// a tap outside or 120 s after it opened.
#include <QPointer>
#include <QString>

#include <memory>
#include <string>

#include "tessaro/signin/login_popup.h"

namespace widget_kit {
class VerificationCodeInput;
}

namespace tessaro::signin {

// One opening's widgets (GUI thread).
struct VerifyCodeContext {
    SignInDeps deps;
    std::string user_email;
    bool is_verify = false;
    std::string preferred_language = "en";
    QPointer<widget_kit::RoundedLabel> msg_label;
    QPointer<widget_kit::VerificationCodeInput> verification_input;
    QPointer<widget_kit::Popup> verify_code_popup;
    // The sign-in popup it was opened from, closed with it on a completed sign-in.
    QPointer<widget_kit::Popup> opener_popup;
    QPointer<widget_kit::RoundedButtonImg> verify_button;
    QPointer<widget_kit::RoundedButtonImg> resend_button;
    std::shared_ptr<PopupKeeper> keeper;
};

// Seconds after which an open verification popup closes by itself.
inline constexpr double kVerifyPopupLifetime = 120.0;

// Builds and opens a new popup (earlier ones stay open). Null when there is
// no window to open it over. A completed sign-in closes it and `opener`,
// and the table's message line shows the service's reply text.
std::shared_ptr<VerifyCodeContext> open_verify_code_popup(QWidget* instance, const std::string& user_email,
                                                          bool is_verify, const SignInDeps& deps,
                                                          QPointer<widget_kit::Popup> opener = {});

void on_verify(const std::shared_ptr<VerifyCodeContext>& ctx);
void on_resend(const std::shared_ptr<VerifyCodeContext>& ctx);

}  // namespace tessaro::signin
