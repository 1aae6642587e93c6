#pragma once
// What the dashboard and its actions reach of the rest of the program: the
// table through DashboardTable, the session and the sign-in through injected
// functions, the workers its calls run on. dashboard_adapter.cpp fills the
// application object's set at wiring time; tests fill their own.
//
// Threads: the functions marked "worker" are called on a dashboard worker
// (they may block on the service); every other one on the GUI thread.
#include <QLabel>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/http_fetch/http_fetch.h"
#include "tessaro/app_services/popup_look.h"
#include "widget_kit/kit_types.h"

namespace api_link {
class SecureAPIClient;
}
namespace friends_backend {
class FriendsApi;
}
namespace tessaro::signin {
class SignInWorkers;
}

namespace tessaro::dashboard {

using Json = nlohmann::ordered_json;

// The table as the dashboard sees it (GUI thread).
class DashboardTable {
public:
    virtual ~DashboardTable() = default;
    // The window popups open over; null when there is none.
    virtual QWidget* window() const = 0;
    // The table widget of the screen on display (overlay panels go on it); null: none.
    virtual QWidget* root() const = 0;
    // The table's message line; null when no table is on display.
    virtual QLabel* message_label() const = 0;
    // The human seat's avatar shows `path` (read afresh).
    virtual void show_seat0_avatar(const QString& path) = 0;
};

struct DashboardDeps {
    std::shared_ptr<api_link::SecureAPIClient> api;
    // Where every service call runs; it outlives every holder of these deps.
    // Null: nothing runs (logged).
    signin::SignInWorkers* workers = nullptr;
    std::shared_ptr<DashboardTable> table;
    // The interface language ("CHN" or another value) and the service's
    // language code ("zh-hans" or "en"), read at each use.
    std::function<std::string()> language = [] { return std::string("ENG"); };
    std::function<std::string()> preferred_language = [] { return std::string("en"); };
    std::function<bool()> is_logged_in = [] { return false; };
    std::function<PopupLook()> look = [] { return PopupLook{}; };

    // Worker: the service's reachability (3 s), cut short by the stop.
    std::function<bool(std::stop_token)> is_connected{};
    // Worker: the settings follow the profile (language, avatar, nickname; saved).
    std::function<void(const Json& profile)> update_local_params{};
    // Any thread: the sign-in method "pass" or "oauth" is recorded.
    std::function<void(const std::string& method)> set_logged_in_method{};
    // Any thread: the first avatar file of the settings; empty when none.
    std::function<std::string()> first_avatar{};
    // Any thread: the settings' nickname; a missing or null one is empty.
    std::function<std::string()> nickname{};
    std::function<Json()> player_records = [] { return Json::object(); };
    std::function<std::vector<std::string>()> player_level_titles = [] { return std::vector<std::string>{}; };
    std::function<Json()> game_params = [] { return Json::object(); };
    // The packaged avatars folder (throws when it is missing).
    std::function<QString()> avatar_folder{};
    std::string avatar_fallback = "avatar_47.zip";  // avatar_files_default's first entry
    std::string platform = "linux";                 // PLAT_FORM
    std::string app_version = "1.1";                // APP_VERSION
    bool is_ios = false;
    std::string site_base_url{};

    // GUI thread. The sign-in popup (instance may be null).
    std::function<void(QWidget* instance)> open_login_popup{};
    // GUI thread. The warning popup, closing itself after 20 s.
    std::function<void(const QString& title, const QString& message)> open_warning_popup{};
    // GUI thread. Signs out; `then` runs on the GUI thread after the
    // sign-out's own message line, so that it can replace it.
    std::function<void(bool account_deleted, std::function<void()> then)> on_logout_success{};
    // GUI thread. The friends panel's ways onto an online table: a new table
    // with the ticked friends (user id -> nickname) invited, and the join
    // request for a listed table (its id, a text or a number). Each hands its
    // service call to a worker and returns. Empty: the panel's failure line.
    std::function<void(const Json& together_list)> create_table{};
    std::function<void(const Json& table_id)> join_table{};
    // GUI thread. A new friends service on the REST client.
    std::function<std::shared_ptr<friends_backend::FriendsApi>()> make_friends_service{};
    // Worker. The set-password POST (the libcurl wrapper when empty).
    std::function<http_fetch::Response(const http_fetch::Request&)> http{};
    // Time limit of the set-password POST.
    std::chrono::milliseconds password_reset_limit{std::chrono::seconds(10)};
};

}  // namespace tessaro::dashboard
