#pragma once
// Shared pieces of the sign-in tests: the session on the staged assets (with
// a home of its own), a REST client on the loopback fake service, and the
// requests the fake saw, as method, route and body.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "asset_finder/asset_finder.h"
#include "services/api_link/secure_api_client.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/scripted_token_source.h"
#include "tests/support/temp_dir.h"
#include "tessaro/signin/signin_services.h"
#include "tessaro/signin/signin_table.h"
#include "tessaro/signin/signin_worker.h"

namespace signin_test {

using Json = nlohmann::ordered_json;

// Once per process: the session initialised on the staged assets, desktop.
void ensure_session();
// The session's changing state back to its start: defaults, English, signed
// out, the built-in game parameters, no exp_award_msg, no guest file.
void reset_session();

struct Seen {
    std::string method;
    std::string route;
    Json body;  // null when the body is empty or not JSON
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s);

// A REST client with a token pair on a fresh fake service.
struct ServiceRig {
    explicit ServiceRig(std::string access = "acc", std::string refresh = "r",
                        std::chrono::seconds limit = std::chrono::seconds(10));
    std::vector<Seen> seen(bool with_token_routes = false) const;

    tessaro_test::FakeGameService service;
    std::shared_ptr<tessaro_test::ScriptedTokenSource> tokens;
    std::shared_ptr<api_link::SecureAPIClient> client;
    // The start-up's connections, which keep the bonus line.
    tessaro::ServiceConnections connections;
};

// Runs the GUI thread's events and due callbacks until `pred()` holds;
// false when it still does not after `limit`.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(60));
// `worker` has nothing left and its results have reached the GUI thread.
bool settle(const tessaro::SignInWorker& worker, std::chrono::milliseconds limit = std::chrono::seconds(60));

// The table as a list of calls ("login_text:Logout", "dashboard:on",
// "message:...", "seat0", "warning_ok"); every call off the GUI thread is
// counted.
class RecordingTable final : public tessaro::SignInTable {
public:
    bool shown() const override { return shown_; }
    void set_login_text(const std::string& text) override { add("login_text:" + text); }
    void set_enabled(tessaro::TableButton button, bool on) override;
    bool enabled(tessaro::TableButton button) const override;
    void set_message(const std::string& text) override { add("message:" + text); }
    void refresh_local_seat() override { add("seat0"); }
    void enable_warning_ok() override { add("warning_ok"); }

    std::vector<std::string> calls() const;
    void clear();
    int off_gui_thread() const;
    bool shown_ = true;
    std::map<tessaro::TableButton, bool> state;

private:
    void add(std::string call);
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    int off_gui_ = 0;
};

// ws_mgr as a list of events ("id:S-1", "start", "stop").
class RecordingPresence final : public tessaro::PresenceSocket {
public:
    void start() override { add("start"); }
    void stop() override { add("stop"); }
    void set_session_id(const std::string& id) override { add("id:" + id); }
    bool is_connected() const override { return false; }
    bool thread_alive() const override { return false; }
    std::vector<std::string> events() const;

private:
    void add(std::string e);
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// A guest records file in a folder of its own, read as plain JSON by the
// stand-in of the vault's reader.
struct GuestFile {
    GuestFile();
    void write(const Json& records) const;
    std::function<Json(const std::filesystem::path&)> reader() const;
    test_support::TempDir dir{"tessaro-signin-guest"};
    std::filesystem::path path;
};

// The service's reply routes of a normal restore: activation "S-1", the
// given profile, the two updates accepted.
void script_restore(tessaro_test::FakeGameService& service, const Json& profile);
// A profile of the service: English, a bare avatar, level 6.
Json account_profile(const Json& changes = Json::object());

// The services on the rig, with the table, presence and guest file given.
tessaro::SignInServices rig_services(ServiceRig& rig, std::shared_ptr<tessaro::PresenceSocket> presence,
                                     std::shared_ptr<tessaro::SignInTable> table, const GuestFile* guest,
                                     std::chrono::sys_days today);
std::chrono::sys_days day(int y, unsigned m, unsigned d);

}  // namespace signin_test
