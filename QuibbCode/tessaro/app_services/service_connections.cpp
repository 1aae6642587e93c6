/*
 * Sets up the client's links to the game service and keeps the state that several threads share
 * about them. connect_services fixes the addresses, starts a reachability probe on its own thread,
 * then builds the token manager, the REST client and the presence socket in that order, as the
 * later ones take the earlier ones. The probe's thread writes the offline notice, then
 * probe_answered stores the result, runs the queued callbacks and sets the flag that
 * wait_for_probe waits on. Notices, the table socket and the callback queue share one mutex. The
 * presence socket is built here but started only by presence_sign_in.
 */
#include "tessaro/app_services/service_connections.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "services/http_fetch/http_fetch.h"
#include "services/token_vault/secure_token_manager.h"
#include "tessaro/session/deployment.h"
#include "tessaro/session/session.h"
#include "tessaro_storage/json_text.h"
#include "tessaro_storage/named_logger.h"

#ifndef TESSARO_DEV_SITE_DESKTOP
// Each of the three addresses is a default: a build that defines the macro itself keeps its own
// value.
#define TESSARO_DEV_SITE_DESKTOP "http://127.0.0.1:8000"
#endif
#ifndef TESSARO_DEV_SITE_ANDROID
// The Android emulator's own loopback is the emulated device, so the host machine is reached
// through this special address.
#define TESSARO_DEV_SITE_ANDROID "http://10.0.2.2:8000"
#endif
#ifndef TESSARO_DEV_SITE_IOS
// A private-network address: it works only where the development machine holds it, otherwise the
// build must define the macro.
#define TESSARO_DEV_SITE_IOS "http://192.168.1.10:8000"
#endif

namespace tessaro {

namespace {

using Json = nlohmann::ordered_json;

// Paths starting with a slash are appended to the result, so all trailing slashes go: "site//"
// becomes "site". Text made only of slashes becomes empty.
std::string strip_trailing_slash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}


std::function<bool()> cancel_on(std::stop_token stop) {
    // A default-made token can never be stopped; the empty function then means there is nothing to
    // poll.
    if (!stop.stop_possible()) return {};
    return [stop] { return stop.stop_requested(); };
}



}  // namespace

// ---- presence socket stand-in ----------------------------------------------

void IdlePresenceSocket::start() {
    std::lock_guard lock(mutex_);
    ++starts_;
}
void IdlePresenceSocket::stop() {
    std::lock_guard lock(mutex_);
    ++stops_;
}
void IdlePresenceSocket::set_session_id(const std::string& session_id) {
    std::lock_guard lock(mutex_);
    session_id_ = session_id;
}
std::string IdlePresenceSocket::session_id() const {
    std::lock_guard lock(mutex_);
    // Copied while the lock is held; a reference could change under the reader at the next
    // set_session_id.
    return session_id_;
}
int IdlePresenceSocket::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}
int IdlePresenceSocket::stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
}


// ---- the connections' shared texts -------------------------------------------

std::string ServiceConnections::app_version_msg() const {
    // Asked before the lock is taken, so that no call into the session runs while mutex_ is held.
    const bool chinese = session().is_chinese();
    std::lock_guard lock(mutex_);
    return chinese && app_version_msg_chn_ ? *app_version_msg_chn_ : app_version_msg_;
}
void ServiceConnections::set_app_version_msg(std::string text) {
    std::lock_guard lock(mutex_);
    app_version_msg_ = std::move(text);
    // Without the reset, an earlier Chinese text would still hide the new one whenever the
    // language is Chinese.
    app_version_msg_chn_.reset();
}
void ServiceConnections::set_app_version_msg(std::string english, std::string chinese) {
    std::lock_guard lock(mutex_);
    app_version_msg_ = std::move(english);
    app_version_msg_chn_ = std::move(chinese);
}
std::string ServiceConnections::exp_award_msg() const {
    std::lock_guard lock(mutex_);
    return exp_award_msg_;
}
void ServiceConnections::set_exp_award_msg(std::string text) {
    std::lock_guard lock(mutex_);
    exp_award_msg_ = std::move(text);
}
std::shared_ptr<TableSocket> ServiceConnections::table_ws() const {
    std::lock_guard lock(mutex_);
    // The caller gets its own share of the socket, which stays alive even if set_table_ws replaces
    // it meanwhile.
    return table_ws_;
}
void ServiceConnections::set_table_ws(std::shared_ptr<TableSocket> socket) {
    std::lock_guard lock(mutex_);
    table_ws_ = std::move(socket);
}

void WaitFlag::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

void WaitFlag::clear() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool WaitFlag::wait(std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    // Returns the flag's state, not the reason for waking: a flag already set gives true at once,
    // even with a stop requested.
    return changed_.wait(lock, stop, [this] { return set_; });
}

// The probe's thread works on this object by reference, so it is told to stop and waited for, up
// to 800 ms, before the members go.
ServiceConnections::~ServiceConnections() { stop_probe(std::chrono::milliseconds(800)); }

bool ServiceConnections::wait_for_probe(std::stop_token stop) const {
    probed.wait(stop);
    // After a stop without an answer this is still false, so false alone does not prove that the
    // service was unreachable.
    return isConnected.load();
}

void ServiceConnections::when_probed(std::function<void(bool)> fn) {
    {
        std::lock_guard lock(mutex_);
        // Tested and queued under the lock that probe_answered holds while it finds the queue
        // empty and sets the flag. A callback is therefore either seen by that loop or run
        // directly below, never lost between them.
        if (!probed.is_set()) {
            probe_waiters_.push_back(std::move(fn));
            return;
        }
    }
    // Run without the lock, since mutex_ is not recursive and the callback may use methods that
    // take it.
    fn(isConnected.load());
}

void ServiceConnections::probe_answered(bool connected) {
    // Stored before probed is set, so whoever sees the flag reads the answer and not the initial
    // false.
    isConnected = connected;
    // Every waiter has run once probed is set; one that comes while they run
    // is run in the next pass.
    for (;;) {
        std::vector<std::function<void(bool)>> waiters;
        {
            std::lock_guard lock(mutex_);
            if (probe_waiters_.empty()) {
                probed.set();
                return;
            }
            // Taking the whole queue lets the callbacks run unlocked and register more. With two
            // queued, one of which adds a third, the first pass runs two, the second runs one, and
            // the third finds none and sets the flag.
            waiters.swap(probe_waiters_);
        }
        for (auto& fn : waiters) fn(connected);
    }
}

bool ServiceConnections::stop_probe(std::chrono::milliseconds bound) { return probe_.stop_and_join(bound); }

// ---- the install ping ---------------------------------------------------------

void ping_install_meta(const std::string& api_base_url, const Json& install_meta, std::stop_token stop) {
    auto log = tessaro_log::tessaro();
    http_fetch::Request r;
    r.method = "POST";
    r.url = api_base_url + "/ping/";
    r.headers = {"Content-Type: application/json"};
    r.body = tessaro_storage::json_text(install_meta);
    r.connect_timeout = std::chrono::seconds(2);
    r.stall_timeout = std::chrono::seconds(2);
    // Caps the whole exchange at two seconds, however the connect and stall limits add up.
    r.total_timeout = std::chrono::seconds(2);
    r.ca_bundle = announced_ca_bundle();
    r.cancelled = cancel_on(stop);
    const http_fetch::Response reply = http_fetch::perform(r);
    // The outcome goes only to the log; the caller gets no result to act on.
    if (!reply.ok()) {
        log->error("Error: {}", reply.error.empty() ? http_fetch::failure_name(reply.failure) : reply.error);
    } else if (reply.status == 200) {
        log->info("Install meta Pinged successfully.");
    } else {
        log->warn("Failed to Ping install meta: {} {}", reply.status, reply.body);
    }
}

// ---- the sign-in link ---------------------------------------------------------

void presence_sign_in(ServiceConnections& c, const std::string& session_id) {
    // ws_mgr is null until connect_services has built it; signing in or out before that does
    // nothing here.
    if (!c.ws_mgr) return;
    c.ws_mgr->set_session_id(session_id);
    c.ws_mgr->start();
}

void presence_sign_out(ServiceConnections& c) {
    if (!c.ws_mgr) return;
    c.ws_mgr->stop();
    c.ws_mgr->set_session_id("");
}


// ---- the start-up step -----------------------------------------------------------

bool development_switch(const std::optional<std::string>& env_value) { return env_value && *env_value == "1"; }

// The site address is chosen by rising priority: built-in base, game parameters, development
// address, then options.site_base_url. Both s and out must outlive the probe's thread, which keeps
// references to them.
void connect_services(Session& s, ServiceConnections& out, const std::optional<std::string>& install_id,
                      const ServiceOptions& options) {
    const DeviceInfo& device = s.device();

    // Addresses, fixed for the run.
    std::string site = s.read([](const SharedState& st) {
        const Json& gp = st.game_params;
        // The checks come first because reading a missing key from a const JSON object is
        // undefined; a missing or non-text value falls through to the built-in base.
        if (gp.contains("network") && gp["network"].contains("web_base") && gp["network"]["web_base"].is_string())
            return gp["network"]["web_base"].get<std::string>();
        return std::string(deployment::web_base);
    });
    if (s.debug()) {
        site = TESSARO_DEV_SITE_DESKTOP;
        if (device.IS_ANDROID) site = TESSARO_DEV_SITE_ANDROID;
        if (device.IS_IOS) site = TESSARO_DEV_SITE_IOS;
    }
    if (!options.site_base_url.empty()) site = options.site_base_url;
    out.SITE_BASE_URL = strip_trailing_slash(site);
    if (s.debug())
        tessaro_log::tessaro()->warn("Development switch on (TESSARO_DEBUG=1): the game service is {}",
                                     out.SITE_BASE_URL);
    out.API_BASE_URL = out.SITE_BASE_URL + "/api";
    out.APP_VERSION_URL = out.SITE_BASE_URL + "/version/";
    out.set_app_version_msg("");
    out.set_exp_award_msg("");

    // The one probe, on its own thread: an address that does not resolve
    // takes seconds to fail and would hold the window back. The offline
    // notice is kept in both languages: the language may change before the
    // table shows it. (The CA bundle was announced at the start of the
    // start-up.)
    out.probe_.stop_and_join(std::chrono::milliseconds(800));
    // Reset after the earlier probe was told to stop and before the new one starts; clearing later
    // could wipe out the new answer and leave waiters blocked.
    out.probed.clear();
    out.isConnected = false;
    // The address is copied into the thread, so the probe does not read out.SITE_BASE_URL while
    // another thread may use it.
    out.probe_.start([&s, &out, site = out.SITE_BASE_URL, after = options.probe_after](std::stop_token stop) {
        if (after && !after->wait(stop)) return;  // the program is stopping: no answer
        const bool connected = is_connected(site, std::chrono::seconds(3), stop);
        if (stop.stop_requested()) return;  // the program is stopping: no answer
        auto log = tessaro_log::tessaro();
        if (connected) {
            log->info("顺利连接到服务器.");
        } else {
            log->info("Cannot connect to server.");
            // Notice and avatars are set before probe_answered, so a thread woken by the flag
            // finds the offline state complete.
            out.set_app_version_msg("Cannot connect to server.", "没法连接到服务器。");
            s.use_default_avatars();
        }
        out.probe_answered(connected);
    });

    // The long-lived service objects.
    if (options.make_token_manager) {
        out.token_manager = options.make_token_manager(out.API_BASE_URL);
    } else {
        token_vault::VaultOptions vault;
        vault.ca_bundle = announced_ca_bundle();
        out.token_manager = std::make_shared<token_vault::SecureTokenManager>(out.API_BASE_URL, vault);
    }
    api_link::ClientOptions client_options;
    client_options.ca_bundle = announced_ca_bundle();
    out.api_client = std::make_shared<api_link::SecureAPIClient>(out.API_BASE_URL, out.token_manager,
                                                                 s.preferred_language(), client_options);
    PresenceSocketArgs args;
    args.api_client = out.api_client;
    args.device_id = install_id;
    args.ping_interval = 30;
    // Callbacks that do nothing, because calling an empty std::function would throw.
    args.on_status = [](const std::string&) {};
    args.on_event = [](const Json&) {};
    args.on_kicked = [](const std::string&, int) {};
    // The factory has to be in place before this step; setting it later does not replace the
    // socket built here.
    out.ws_mgr = out.presence_socket_factory ? out.presence_socket_factory(args)
                                           : std::make_shared<IdlePresenceSocket>(std::move(args));
    out.set_table_ws(nullptr);

    // Sign-in section: the two addresses; desktop systems have no mobile sign-in
    // object, deep-link receiver or native Apple sign-in.
    out.GOOGLE_AUTH_ENDPOINT = "https://accounts.google.com/o/oauth2/auth";
    // Uses the built-in base rather than SITE_BASE_URL, so neither the development switch nor
    // options.site_base_url changes it.
    out.APPLE_WEB_START_ENDPOINT = std::string(deployment::web_base) + "/account/apple/start/";
    out.mobile_oauth.reset();
    out.last_deeplink.reset();
    out.apple_oauth.reset();
}

}  // namespace tessaro
