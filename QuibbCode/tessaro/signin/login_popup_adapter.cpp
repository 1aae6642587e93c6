/*
 * Fills the sign-in popups' dependencies with calls into the session, the services and the table
 * on display. Language, look, login state and nickname are looked up at each use through captured
 * references, while the install id, platform and service addresses are copied once, when
 * connect_sign_in_popups runs. The provider flows and the http function are not touched and keep
 * what deps already held.
 */
#include "tessaro/signin/login_popup_adapter.h"

#include "tessaro/session/session.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/app_services/startup_state.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/table/shown_table.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/app_services/web_opener.h"
#include "tessaro/app_services/table_state.h"
#include "tessaro/signin/login_popup.h"
#include "tessaro/signin/login_state.h"
#include "tessaro/app_services/popup_look.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/line_label.h"

namespace tessaro::signin {
namespace {

// The table on display, looked up at each use.
class ShellTable final : public SignInTable {
public:
    explicit ShellTable(const ShownTable& shown) : shown_(shown) {}
    QWidget* window() const override { return shown_.app_window(); }
    void show_message(const QString& text) override {
        // The table is asked for anew on each call because another may be on display by now; with
        // none, the text is dropped.
        if (GameScreen* table = shown_.get()) widget_kit::write_line(table->message_label, text);
    }

private:
    // Held by reference while deps shares ownership of this object, so the ShownTable must outlive
    // the last copy of deps.
    const ShownTable& shown_;
};

}  // namespace

void connect_sign_in_popups(SignInDeps& deps, SignInWorkers& workers, SignInSession& sign_in, Session& s,
                            ServiceConnections& c, const StartupState& startup, WarningPopup& warnings,
                            const ShownTable& shown) {
    deps.api = c.api_client;
    deps.workers = &workers;
    deps.table = std::make_shared<ShellTable>(shown);
    deps.language = [&s] { return s.language(); };
    deps.install_id = startup.INSTALL_ID;
    deps.platform = startup.PLAT_FORM;
    deps.site_base_url = c.SITE_BASE_URL;
    deps.google_auth_endpoint = c.GOOGLE_AUTH_ENDPOINT;
    deps.look = [&s, &startup, &shown] {
        return themed_look(s, shown.tables().state().snapshot(), startup.font_family);
    };
    // A throw for a missing picture is passed on from here; the popup's logo() catches and logs
    // it.
    deps.find_image = [&s](const std::string& name) { return s.must_find((s.paths().img_path / name).string()); };
    deps.is_logged_in = [&s] { return s.IS_LOGGED_IN.load(); };
    deps.local_nickname = [&s] {
        try {
            // A missing nickname also becomes an empty text, so the caller cannot tell it from an
            // unreadable one.
            return s.read([](const SharedState& state) { return state.params.nickname().value_or(std::string()); });
        } catch (const std::exception&) {
            return std::string();  // a nickname that is not a text counts as none
        }
    };
    deps.mark_oauth = [&s] { s.write([](SharedState& state) { state.LOGGED_IN_METHOD = "oauth"; }); };
    deps.enable_warning_ok = [&warnings] { warnings.enable_ok(); };
    deps.open_urls = [&shown](const std::string& url) { open_urls(url, shown.hooks()); };
    deps.on_login_success = [&sign_in](const ordered_json& reply) { tessaro::on_login_success(sign_in, reply); };
    // The button passed in is not used. account_deleted stays at its default of false, so this
    // sign-out uploads progress and settings before it ends the service session.
    deps.on_logout_success = [&sign_in](QWidget*) { tessaro::on_logout_success(sign_in); };
}

}  // namespace tessaro::signin
