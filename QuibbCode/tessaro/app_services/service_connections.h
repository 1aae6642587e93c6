#pragma once
// The client's connections to the game service, made once at start-up: the
// fixed addresses, the CA bundle, the one reachability probe, the token
// vault, the REST client and the presence socket manager (built, not
// started), and the sign-in objects of the platform.
//
// The sockets and the sign-in session are reached through small interfaces
// (PresenceSocket, TableSocket, SignInLink); their subsystems install the
// real ones through the factories below. Until then the presence socket is an
// idle stand-in.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/api_link/secure_api_client.h"
#include "game_clock/game_clock.h"
#include "services/api_link/token_source.h"
#include "tessaro/app_services/bounded_worker.h"
#include "tessaro/app_services/service_checks.h"

namespace tessaro::signin {
class MobileSignIn;
}

namespace tessaro {

class Session;

// The presence WebSocket manager as the shell uses it.
class PresenceSocket {
public:
    virtual ~PresenceSocket() = default;
    // Starts the socket's thread unless it is alive.
    virtual void start() = 0;
    // Hard stop; errors are ignored.
    virtual void stop() = 0;
    virtual void set_session_id(const std::string& session_id) = 0;
    virtual bool is_connected() const = 0;
    virtual bool thread_alive() const = 0;
    // stop(), then waits up to `bound` for the thread; true when it ended.
    virtual bool shutdown(std::chrono::milliseconds bound) {
        (void)bound;
        stop();
        return true;
    }
};

// The current table's socket.
class TableSocket {
public:
    virtual ~TableSocket() = default;
    virtual std::string table_id() const = 0;
    // Hard stop without a stop-game command; errors are ignored.
    virtual void disconnect() = 0;
};

struct PresenceSocketArgs {
    std::shared_ptr<api_link::SecureAPIClient> api_client;
    std::optional<std::string> device_id;
    std::string ws_path = "/ws/presence/";
    double ping_interval = 30;
    std::function<void(const std::string&)> on_status;
    std::function<void(const nlohmann::ordered_json&)> on_event;
    std::function<void(const std::string& reason, int code)> on_kicked;
};

// Builds ws_mgr; empty: the idle stand-in.
using PresenceSocketFactory = std::function<std::shared_ptr<PresenceSocket>(const PresenceSocketArgs&)>;

// The stand-in: keeps its arguments, counts start and stop, connects nothing.
class IdlePresenceSocket final : public PresenceSocket {
public:
    explicit IdlePresenceSocket(PresenceSocketArgs args) : args_(std::move(args)) {}
    void start() override;
    void stop() override;
    void set_session_id(const std::string& session_id) override;
    bool is_connected() const override { return false; }
    bool thread_alive() const override { return false; }

    const PresenceSocketArgs& args() const { return args_; }
    std::string session_id() const;
    int starts() const;
    int stops() const;

private:
    PresenceSocketArgs args_;
    mutable std::mutex mutex_;
    std::string session_id_;
    int starts_ = 0;
    int stops_ = 0;
};

// A flag that threads wait for; a thread's stop ends its wait.
class WaitFlag {
public:
    void set();
    void clear();
    // Waits until the flag is set or `stop` is requested; whether it is set.
    bool wait(std::stop_token stop = {}) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    bool set_ = false;
};

// Where the start-up points the connections; tests point them at a loopback
// service. Empty members take the built-in values.
struct ServiceOptions {
    std::string site_base_url{};  // empty: the built-in "web_base" (or the development address)
    // The vault's store; null: the process's.
    std::function<std::shared_ptr<api_link::TokenSource>(const std::string& api_base_url)> make_token_manager{};
    // Where given, the probe's transfer waits for this flag (or the stop): the
    // transfer library's first load, on another thread, would hold up the
    // GUI thread's first window. It must outlive the probe.
    const WaitFlag* probe_after = nullptr;
};

struct ServiceConnections;

// The sign-in session as the start-up worker uses it.
struct SignInLink {
    // Restores a stored session (renewal, activation, presence socket, profile)
    // and sets IS_LOGGED_IN.
    std::function<void(ServiceConnections&)> check_user_info;
    // The service's game parameters replace the built-in ones.
    std::function<void(api_link::SecureAPIClient&)> set_game_parameters;
};

struct ServiceConnections {
    ServiceConnections() = default;
    ~ServiceConnections();
    ServiceConnections(const ServiceConnections&) = delete;
    ServiceConnections& operator=(const ServiceConnections&) = delete;

    std::string SITE_BASE_URL;
    std::string API_BASE_URL;
    std::string APP_VERSION_URL;
    std::string GOOGLE_AUTH_ENDPOINT;
    std::string APPLE_WEB_START_ENDPOINT;
    // The start-up probe's answer; false until it came (probed()).
    std::atomic<bool> isConnected{false};
    std::shared_ptr<api_link::TokenSource> token_manager;
    std::shared_ptr<api_link::SecureAPIClient> api_client;
    std::shared_ptr<PresenceSocket> ws_mgr;
    // Desktop: none (no mobile sign-in object).
    std::shared_ptr<void> mobile_oauth;
    std::shared_ptr<void> apple_oauth;
    std::optional<std::string> last_deeplink;
    // The sign-ins that leave the application (browser, deep links, Apple).
    std::shared_ptr<signin::MobileSignIn> sign_in_flows;
    // Set before the start-up: what builds ws_mgr (empty: the idle stand-in).
    PresenceSocketFactory presence_socket_factory;
    // Filled by the sign-in session at start-up (signin/signin_services.h).
    SignInLink sign_in_link;

    // Written by on_start's worker and the start-up worker, read on the GUI
    // thread: behind the lock.
    // A notice given in both languages reads in the language in force when
    // it is read.
    std::string app_version_msg() const;
    void set_app_version_msg(std::string text);
    void set_app_version_msg(std::string english, std::string chinese);
    std::string exp_award_msg() const;
    void set_exp_award_msg(std::string text);
    std::shared_ptr<TableSocket> table_ws() const;
    void set_table_ws(std::shared_ptr<TableSocket> socket);

    // The start-up probe runs on its own thread so that it holds nothing up;
    // its answer (and the offline branch) is in place once probed() is set.
    game_clock::EventFlag probed;
    // Waits for the probe's answer (or the stop) and returns isConnected.
    bool wait_for_probe(std::stop_token stop = {}) const;
    // Runs `fn(isConnected)` once the probe answered: at once when it has,
    // else on the probe's thread right after the answer.
    void when_probed(std::function<void(bool)> fn);
    // Cancels a probe under way and joins it within `bound`.
    bool stop_probe(std::chrono::milliseconds bound);

private:
    friend void connect_services(Session&, ServiceConnections&, const std::optional<std::string>&,
                                 const ServiceOptions&);
    void probe_answered(bool connected);

    mutable std::mutex mutex_;
    std::vector<std::function<void(bool)>> probe_waiters_;
    BoundedWorker probe_{"Reachability probe"};
    std::string app_version_msg_;
    std::optional<std::string> app_version_msg_chn_;
    std::string exp_award_msg_;
    std::shared_ptr<TableSocket> table_ws_;
};

// The development switch from the value of the environment variable
// TESSARO_DEBUG: on for exactly "1", off for anything else or none.
bool development_switch(const std::optional<std::string>& env_value);

// The start-up's step: addresses, CA bundle, probe (with its offline branch),
// vault, REST client, ws_mgr, table_ws, sign-in objects. Logs through
// "tessaro". The probe is started here and answers on its own thread: the
// line "顺利连接到服务器." or "Cannot connect to server." and the offline
// branch (its notice in both languages, read in the one in force) follow its answer.
// With the development switch on, the development address is used and one
// WARNING line names it.
void connect_services(Session& s, ServiceConnections& out, const std::optional<std::string>& install_id,
                      const ServiceOptions& options = {});

// ---- the service checks (service_checks.h) and the install ping ----

// POST <api>/ping/ with the install record, 2 s; logs the outcome.
void ping_install_meta(const std::string& api_base_url, const nlohmann::ordered_json& install_meta,
                       std::stop_token stop = {});

// The presence socket at sign-in (the session id handed over, then started)
// and at sign-out (stopped, then the session id cleared).
void presence_sign_in(ServiceConnections& c, const std::string& session_id);
void presence_sign_out(ServiceConnections& c);


}  // namespace tessaro
