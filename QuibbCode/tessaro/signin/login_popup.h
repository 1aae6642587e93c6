#pragma once
// The sign-in popup and the logout confirmation, opened by the table's login
// button (and by the sign-in reminder and the dashboard). Both are the kit's
// in-window popups; every text is chosen when the popup is built.
//
// What the popups reach of the rest of the program is in SignInDeps: the
// table only through SignInTable, the sign-in completion and the provider
// flows as injected functions. Every REST call runs on a sign-in worker and
// its result is applied on the GUI thread; the button that started it stays
// disabled until then.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "services/http_fetch/http_fetch.h"
#include "tessaro/signin/login_actions_workers.h"
#include "tessaro/app_services/popup_look.h"
#include "widget_kit/kit_types.h"

namespace api_link {
class SecureAPIClient;
}
namespace widget_kit {
class Popup;
class RoundedLabel;
class RoundedButtonImg;
class PasswordField;
}  // namespace widget_kit
class QLineEdit;

namespace tessaro::signin {

using nlohmann::ordered_json;

// The table as the sign-in popups see it (GUI thread).
class SignInTable {
public:
    virtual ~SignInTable() = default;
    // The window the popups open over; null when there is none.
    virtual QWidget* window() const = 0;
    // The table's message line; nothing when no table is on display.
    virtual void show_message(const QString& text) = 0;
};


struct SignInDeps {
    std::shared_ptr<api_link::SecureAPIClient> api;
    // Where the REST calls and the provider flows run; it outlives every
    // holder of these deps. Null: nothing runs (logged).
    SignInWorkers* workers = nullptr;
    std::shared_ptr<SignInTable> table;
    // The interface language, "CHN" or another value, read at each use.
    std::function<std::string()> language = [] { return std::string("ENG"); };
    std::optional<std::string> install_id{};
    std::string platform = "linux";  // PLAT_FORM
    std::string site_base_url{};
    std::string google_auth_endpoint{};  // GOOGLE_AUTH_ENDPOINT
    std::function<PopupLook()> look = [] { return PopupLook{}; };
    // The asset path of a picture below the images folder; throws when missing.
    std::function<std::string(const std::string& name)> find_image{};
    std::function<bool()> is_logged_in = [] { return false; };
    std::function<std::string()> local_nickname = [] { return std::string(); };
    // GUI thread. The end of every sign-in; the default logs and does nothing.
    std::function<void(const ordered_json& reply)> on_login_success{};
    // GUI thread. Signs out; throws when it fails.
    std::function<void(QWidget* instance)> on_logout_success{};
    // GUI thread. The sign-in method becomes "oauth".
    std::function<void()> mark_oauth{};
    // GUI thread. Enables the latest warning popup's OK button, if any.
    std::function<void()> enable_warning_ok{};
    // Opens an address in the browser (any thread).
    std::function<void(const std::string& url)> open_urls{};
    // Worker thread: the provider flows after the client id came. Google:
    // the desktop flow by default; Apple: a seam that logs until filled.
    std::function<void(const std::string& platform, const std::string& client_id, std::stop_token)> start_google_login{};
    std::function<void(const std::string& platform, std::stop_token)> start_apple_login{};
    // The password-reset POST (the libcurl wrapper by default).
    std::function<http_fetch::Response(const http_fetch::Request&)> http{};
};

// The completion as the popups call it: the injected one, or a log line.
void complete_sign_in(const SignInDeps& deps, const ordered_json& reply);

// What one opening of the sign-in popup shares with its handlers (GUI thread).
struct LoginPopupContext {
    SignInDeps deps;
    QPointer<QWidget> instance;
    std::string preferred_language = "en";
    std::string language = "ENG";  // at build time
    QPointer<QLineEdit> email_input;
    QPointer<widget_kit::PasswordField> pass_input;
    QPointer<widget_kit::RoundedLabel> msg_label;
    QPointer<widget_kit::Popup> login_popup;
    QPointer<widget_kit::Popup> logout_popup;
    // Keeps the sign-in popup alive (hidden) after a close while a step of it runs.
    std::shared_ptr<PopupKeeper> keeper;

    bool chinese_now() const { return deps.language && deps.language() == "CHN"; }
    void show(const QString& text) const;
};

// Builds and opens the confirmation (signed in) or the sign-in popup. Returns
// the context, null when nothing opened (no window, a missing logo).
std::shared_ptr<LoginPopupContext> open_login_popup(QWidget* instance, const SignInDeps& deps);

}  // namespace tessaro::signin
