/*
 * Gives the sign-in tests one session for the whole process, a scripted service with a client
 * bound to it, and recorders in place of the presence socket and the table. A test resets the
 * session, scripts the replies, builds its services with rig_services() and runs the sign-in code,
 * then compares the logged requests and recorded calls. The recorders lock around their lists
 * because calls may come from worker threads. Work posted to the GUI thread needs pump_until() or
 * settle() to turn the event loop before its effect can be seen.
 */
#include "signin_fixture.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <thread>
#include <filesystem>
#include <ostream>

#include "tessaro/session/session.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro_storage/data_dir.h"
#include "tests/support/temp_dir.h"
#include "tessaro/signin/signin_worker.h"
#include "widget_kit/gui_dispatcher.h"

namespace signin_test {

using namespace tessaro;

// The static initializer runs once per process, even with several callers. The directory and the
// finder are static as well, because the session is given a pointer to the finder and HOME goes on
// naming the directory.
void ensure_session() {
    static const bool done = [] {
        static test_support::TempDir home("tessaro-signin-home");
        // Must precede init_session(), so that paths worked out from HOME fall in the temporary
        // directory and not in the user's own.
        setenv("HOME", home.path().c_str(), 1);
        static asset_finder::Finder finder(asset_finder::Platform::current(),
                                           std::filesystem::path(TESSARO_PACKAGE_DIR));
        SessionStartup s;
        s.assets = &finder;
        s.platform = "linux";
        // Hides the machine's variables, so its locale cannot change the outcome.
        s.getenv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        init_session(s);
        return true;
    }();
    (void)done;
}

// Puts back what a test may have changed, since the session itself is never rebuilt.
void reset_session() {
    ensure_session();
    Session& s = session();
    const Params defaults = s.params_default();
    s.write([&](SharedState& st) {
        st.params = defaults;
        st.language = "ENG";
        st.avatar_files = avatar_files_default_list();
        st.player_records = player_records_default();
        st.game_params = builtin_game_params();
        st.tunables = Tunables{};
    });
    s.set_gui_language("ENG", true);
    s.IS_LOGGED_IN = false;
    std::error_code ec;
    // The error_code form does not throw, and a file that is not there is no error. A record left
    // behind could otherwise leak into the next test.
    std::filesystem::remove(tessaro_storage::player_record_path(), ec);
}

// Lets a failed comparison print the requests in readable form.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << s.method << " " << s.route << " " << s.body.dump();
}

ServiceRig::ServiceRig(std::string access, std::string refresh, std::chrono::seconds limit)
    : tokens(std::make_shared<tessaro_test::ScriptedTokenSource>(std::move(access), std::move(refresh))) {
    api_link::ClientOptions options;
    options.time_limit = limit;
    // Built in the body because it needs the URL of the service, a member that is running by then.
    client = std::make_shared<api_link::SecureAPIClient>(service.api_url(), tokens, "en", options);
}

std::vector<Seen> ServiceRig::seen(bool with_token_routes) const {
    std::vector<Seen> out;
    for (const auto& r : service.requests()) {
        const std::string route = r.route();
        // Token refreshes are left out by default, so expected lists hold only the calls under
        // test.
        if (!with_token_routes && route == "/token/refresh/") continue;
        // Parsing without exceptions gives a discarded value for bad text. Both that and an empty
        // body end up as null, so null does not tell them apart.
        Json body = r.body.empty() ? Json(nullptr) : Json::parse(r.body, nullptr, false);
        if (body.is_discarded()) body = nullptr;
        out.push_back({r.method, route, std::move(body)});
    }
    return out;
}

bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QCoreApplication::processEvents();
        widget_kit::run_due_callbacks();
        // Checked after the events and before the deadline, so even a limit of zero gets one full
        // pass.
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool settle(const SignInWorker& worker, std::chrono::milliseconds limit) {
    // Idle at three passes in a row, the GUI thread's events between: a job's
    // last post has then run.
    int idle_passes = 0;
    return pump_until(
        [&] {
            // One busy pass starts the count again: idle, idle, busy, idle, idle, idle succeeds at
            // the sixth pass.
            idle_passes = worker.idle() ? idle_passes + 1 : 0;
            return idle_passes >= 3;
        },
        limit);
}

void RecordingTable::add(std::string call) {
    std::lock_guard lock(mutex_);
    // Needs a live QCoreApplication, as its thread is taken to be the GUI thread.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++off_gui_;
    calls_.push_back(std::move(call));
}
void RecordingTable::set_enabled(TableButton button, bool on) {
    static const std::map<TableButton, std::string> names = {{TableButton::dashboard, "dashboard"},
                                                             {TableButton::save, "save"},
                                                             {TableButton::load, "load"},
                                                             {TableButton::history, "history"}};
    {
        // The lock ends with this block because add() takes the same mutex; holding it across that
        // call could deadlock.
        std::lock_guard lock(mutex_);
        state[button] = on;
    }
    add(names.at(button) + (on ? ":on" : ":off"));
}
bool RecordingTable::enabled(TableButton button) const {
    std::lock_guard lock(mutex_);
    const auto it = state.find(button);
    // A button that was never set reads as disabled.
    return it != state.end() && it->second;
}
std::vector<std::string> RecordingTable::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}
void RecordingTable::clear() {
    std::lock_guard lock(mutex_);
    // Only the call list is emptied; the button states and the count of calls off the GUI thread
    // stay.
    calls_.clear();
}
int RecordingTable::off_gui_thread() const {
    std::lock_guard lock(mutex_);
    return off_gui_;
}

void RecordingPresence::add(std::string e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
}
std::vector<std::string> RecordingPresence::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// path is built from dir, so dir has to be declared before it in the class.
GuestFile::GuestFile() : path(dir.path() / ".player_records.dat") {}
void GuestFile::write(const Json& records) const { test_support::write_file(path, records.dump()); }
std::function<Json(const std::filesystem::path&)> GuestFile::reader() const {
    // Reads plain JSON where the program expects its encrypted loader. Text that is not a JSON
    // object gives an empty one. Nothing is captured, so the function does not depend on the
    // GuestFile object.
    return [](const std::filesystem::path& p) {
        Json j = Json::parse(test_support::read_file(p), nullptr, false);
        return j.is_object() ? j : Json::object();
    };
}

// Scripts a restore in which every step succeeds; a test then replaces the one reply it wants to
// differ. The replies are fixed, so a PATCH does not change what the next profile fetch returns.
void script_restore(tessaro_test::FakeGameService& service, const Json& profile) {
    using tessaro_test::ScriptedReply;
    service.script("POST", "/session/activate/", ScriptedReply::json(200, {{"ok", true}, {"session_id", "S-1"}}));
    service.script("GET", "/dataprofile/", ScriptedReply::json(200, {{"user", profile}}));
    service.script("PATCH", "/profile/update/", ScriptedReply::json(200, {{"profile", Json::object()}}));
    service.script("PATCH", "/profile/progress/", ScriptedReply::json(200, {{"profile", Json::object()}}));
    service.script("GET", "/gameparams/",
                   ScriptedReply::json(200, {{"payload", {{"game", {{"num_tricks_to_show", 12}}}, {"ad", Json::object()}}}}));
    service.script("POST", "/logout/", ScriptedReply::empty(205));
}

Json account_profile(const Json& changes) {
    Json p = {{"language", "en"},          {"avatar", "avatar_9.png"},   {"nickname", "Ann"},
              {"current_level", 6},        {"current_exp", 40},          {"next_level_exp", 1400},
              {"current_title_level", 1},  {"total_winning_rounds", 30}, {"total_losing_rounds", 20},
              {"best_winning_score", 160}, {"worst_losing_score", -80}};
    // Overrides or adds keys. The base has no last_login_date, so a test that depends on the date
    // must pass one.
    for (auto& [k, v] : changes.items()) p[k] = v;
    return p;
}

tessaro::SignInServices rig_services(ServiceRig& rig, std::shared_ptr<tessaro::PresenceSocket> presence,
                                     std::shared_ptr<tessaro::SignInTable> table, const GuestFile* guest,
                                     std::chrono::sys_days today) {
    SignInServices s;
    s.api_client = rig.client;
    s.token_manager = rig.tokens;
    s.ws_mgr = std::move(presence);
    s.install_id = "install-1";
    s.table = std::move(table);
    // A fixed day, so the bonus rules do not depend on when the suite runs.
    s.today = [today] { return today; };
    s.is_mobile = false;
    s.connections = &rig.connections;
    if (guest) {
        s.player_record_path = guest->path;
        s.load_encrypted_local_json = guest->reader();
    } else {
        // Without a guest the path names a file that should not exist, and no loader is set.
        s.player_record_path = std::filesystem::temp_directory_path() / "tessaro-signin-no-such-guest-file.dat";
    }
    return s;
}

std::chrono::sys_days day(int y, unsigned m, unsigned d) {
    return std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
}

}  // namespace signin_test
