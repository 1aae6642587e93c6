#pragma once
// The actions behind the sign-in popup's buttons: e-mail sign-in and
// registration (each an immediate check and a step 0.1 s later), code
// sign-in, password reset, the provider sign-ins and the two web pages.
// Every request runs on a sign-in worker; the pressed button stays disabled
// until its result is applied on the GUI thread.
#include <memory>
#include <stop_token>
#include <string>

#include "tessaro/signin/login_popup.h"

class QAbstractButton;

namespace tessaro::signin {

// The delay of the deferred sign-in and registration steps.
inline constexpr double kDeferredStep = 0.1;

void on_login(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button);
void start_login(const std::shared_ptr<LoginPopupContext>& ctx, const std::string& email, const std::string& password,
                 QAbstractButton* button);
void on_register(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button);
void start_register(const std::shared_ptr<LoginPopupContext>& ctx, const std::string& email,
                    const std::string& password, const std::string& nickname, QAbstractButton* button);
void on_code_login(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button);
void on_forgot(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button);
void on_google_login(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button);
void on_apple_login(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button);
void open_how(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button, const std::string& language);
void open_terms(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button, const std::string& language);

// Whether `text` is a provider sign-in's notice for the table's line (its
// waiting text or its missing client id), in either language.
bool is_provider_notice(const std::string& text);

// The platform code sent to the service: "android", "ios", else "desktop".
std::string platform_code(const std::string& plat_form);

// The desktop Google sign-in wired to `deps` (worker thread).
void run_google_login(const SignInDeps& deps, const std::string& platform, const std::string& client_id,
                      std::stop_token stop);

}  // namespace tessaro::signin
