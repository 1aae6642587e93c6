/*
 * Fills the dashboard's dependency record from the session, the service connections, the start-up
 * values and the shown table. Session values sit behind callables that read them at each call, so
 * later changes are seen, while the client, platform, version and site address are copied once.
 * Many callables hold references, so the objects given to connect_dashboard must outlive the
 * record and its copies. Signing out passes through sign_out_then, which queues the follow-up
 * behind the sign-out's own job.
 */
#include "tessaro/dashboard/dashboard_adapter.h"

#include <exception>

#include "friends_backend/friends_backend.h"
#include "tessaro/dashboard/dashboard.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/app_services/startup_state.h"
#include "tessaro/table/shown_table.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/app_services/table_state.h"
#include "tessaro/app_services/popup_look.h"
#include "tessaro/signin/login_popup.h"
#include "tessaro/signin/login_state.h"
#include "tessaro/signin/profile_copy.h"
#include "tessaro/app_services/service_checks.h"
#include "tessaro/signin/signin_worker.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/async_image.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro::dashboard {

namespace {

// The table on display, looked up at each use.
class ShellTable final : public DashboardTable {
public:
    // Keeps a reference only, so the ShownTable must outlive this object.
    explicit ShellTable(const ShownTable& shown) : shown_(shown) {}
    QWidget* window() const override { return shown_.app_window(); }
    QWidget* root() const override { return shown_.get(); }
    QLabel* message_label() const override {
        // Null when no table is shown; the caller then gets a null label.
        GameScreen* root = shown_.get();
        return root ? root->message_label.data() : nullptr;
    }
    void show_seat0_avatar(const QString& path) override {
        GameScreen* root = shown_.get();
        // Does nothing without a table or while the first seat has no picture widget.
        if (root && root->player_img[0]) root->player_img[0]->set_source(path);
    }

private:
    const ShownTable& shown_;
};

}  // namespace

// Starts the sign-out, then posts a second job to the same worker. That job only forwards `then`
// to the GUI thread, so the order rests on the worker running its jobs in turn.
void sign_out_then(SignInSession& sign_in, bool account_deleted, std::function<void()> then) {
    tessaro::on_logout_success(sign_in, account_deleted);
    if (!then) return;
    // After the sign-out's job, whose "Logged out." reaches the table first.
    sign_in.worker.post([then = std::move(then)](std::stop_token stop) {
        // A stop request drops the follow-up.
        if (!stop.stop_requested()) widget_kit::post(then);
    });
}

void connect_dashboard(DashboardDeps& deps, signin::SignInWorkers& workers, SignInSession& sign_in,
                       const signin::SignInDeps& sign_in_deps, Session& s, ServiceConnections& c,
                       const StartupState& startup, WarningPopup& warnings, const ShownTable& shown) {
    // Taken once, so the client must exist before this call; one put into the connections later is
    // not seen here.
    deps.api = c.api_client;
    deps.workers = &workers;
    deps.table = std::make_shared<ShellTable>(shown);
    deps.language = [&s] { return s.language(); };
    deps.preferred_language = [&s] { return s.preferred_language(); };
    deps.is_logged_in = [&s] { return s.IS_LOGGED_IN.load(); };
    deps.look = [&s, &startup, &shown] {
        // Built anew at each call from a snapshot of the table state, so a dialog opened after a
        // resize gets the current sizes.
        PopupLook look = themed_look(s, shown.tables().state().snapshot(), startup.font_family);
        look.font_regular = QString::fromStdString(startup.font_regular);
        return look;
    };
    // A copy of its own, so the connection check on a worker does not read the connections object.
    const std::string site = c.SITE_BASE_URL;
    deps.is_connected = [site](std::stop_token stop) { return is_connected(site, std::chrono::seconds(3), stop); };
    auto api = c.api_client;
    deps.update_local_params = [&s, api](const Json& profile) {
        // Without a client the profile is not copied into the session.
        if (api) update_local_params(profile, *api, s);
    };
    deps.set_logged_in_method = [&s](const std::string& method) {
        s.write([&](SharedState& st) { st.LOGGED_IN_METHOD = method; });
    };
    // Gives an empty string when the list is missing, empty or of the wrong kind. The name is
    // returned by value, so nothing points into the shared state after the read.
    deps.first_avatar = [&s] {
        try {
            return s.read([](const SharedState& st) {
                const auto files = st.params.avatar_files();
                return files && !files->empty() ? files->front() : std::string();
            });
        } catch (const std::exception&) {
            return std::string();  // settings of the wrong kind: the fallback picture
        }
    };
    deps.nickname = [&s] {
        try {
            return s.read([](const SharedState& st) { return st.params.nickname().value_or(std::string()); });
        } catch (const std::exception&) {
            return std::string();
        }
    };
    deps.player_records = [&s] { return s.player_records(); };
    deps.player_level_titles = [&s] {
        // Held in a local so the test and the use see the same texts; without texts the list of
        // titles is empty.
        const auto texts = s.texts();
        return texts ? texts->player_level_titles : std::vector<std::string>{};
    };
    deps.game_params = [&s] { return s.game_params(); };
    // If the lookup throws, upload_avatar catches it and opens the picker without a start folder.
    deps.avatar_folder = [&s] { return QString::fromStdString(s.must_find(s.paths().avatar_path.string())); };
    const auto defaults = avatar_files_default_list();
    // front() needs a non-empty list; with an empty one the fallback keeps its earlier value.
    if (!defaults.empty()) deps.avatar_fallback = defaults.front();
    deps.platform = startup.PLAT_FORM;
    deps.app_version = startup.APP_VERSION;
    deps.is_ios = deps.platform == "ios";
    deps.site_base_url = site;
    deps.open_login_popup = [&sign_in_deps](QWidget* instance) { signin::open_login_popup(instance, sign_in_deps); };
    deps.open_warning_popup = [&warnings](const QString& title, const QString& message) {
        warnings.open(title, message);
    };
    // Account deletion passes true here together with its closing message as `then`.
    deps.on_logout_success = [&sign_in](bool account_deleted, std::function<void()> then) {
        sign_out_then(sign_in, account_deleted, std::move(then));
    };
    deps.make_friends_service = [api]() -> std::shared_ptr<friends_backend::FriendsApi> {
        // Null without a client, so the caller must test the result. Otherwise each call makes a
        // new service on the one shared client.
        if (!api) return nullptr;
        return std::make_shared<friends_backend::FriendsService>(api);
    };
}

}  // namespace tessaro::dashboard
