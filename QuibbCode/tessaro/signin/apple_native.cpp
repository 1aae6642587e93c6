/*
 * Carries an Apple sign-in from the native iOS component to a single callback. Each start creates
 * a Run; the component's success or error takes that Run out of the registered instance, and
 * whoever takes it must finish it. A success is parsed and, where a backend is configured,
 * exchanged before finish() posts the outcome. An outcome that arrives while the start is still
 * executing is held and delivered when the start ends. The two mutexes are not held together, and
 * neither is held while the component or a callback is called.
 */
#include "tessaro/signin/apple_native.h"

#include <mutex>
#include <utility>

#include "services/api_link/secure_api_client.h"
#include "tessaro/signin/login_actions_text.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro::signin {

// One sign-in attempt. Its mutex guards start_returned and held; owner is weak, so an attempt does
// not keep its instance alive.
struct IOSMobileOAuth::Run {
    std::weak_ptr<IOSMobileOAuth> owner;
    AppleOutcome callback;
    std::mutex mutex;
    bool start_returned = false;
    std::optional<std::pair<bool, ordered_json>> held;  // an outcome that came during the start
};

namespace {

// The component's entry points carry no user data, so they find the sign-in
// through the one registered instance: the one that started the latest
// sign-in, cleared when it goes. The pointer and every instance's active_
// are guarded by this mutex (constant-initialised, so usable from any thread
// at any time).
std::mutex registered_mutex;
IOSMobileOAuth* registered = nullptr;

ordered_json error_record(std::string text) { return ordered_json{{"error", std::move(text)}}; }

bool non_empty(const ordered_json& object, const char* key) {
    return object.is_object() && object.contains(key) && truthy(object[key]);
}

}  // namespace

IOSMobileOAuth::IOSMobileOAuth(IOSMobileOAuthEnv env) : env_(std::move(env)) {}

// Unregisters under the lock, so that a late native result finds a null pointer instead of a
// destroyed object.
IOSMobileOAuth::~IOSMobileOAuth() {
    std::lock_guard lock(registered_mutex);
    if (registered == this) registered = nullptr;
}

// Taking empties the slot, so a second native result for the same attempt gets null and is only
// logged.
std::shared_ptr<IOSMobileOAuth::Run> IOSMobileOAuth::take_active() {
    std::lock_guard lock(registered_mutex);
    return registered ? std::exchange(registered->active_, nullptr) : nullptr;
}

// Lets the start itself claim the attempt. It fails when a native result has already taken the run
// or a newer start has replaced it, and then the caller must not report an outcome.
bool IOSMobileOAuth::take_if(const std::shared_ptr<Run>& run) {
    std::lock_guard lock(registered_mutex);
    if (registered != this || active_ != run) return false;
    active_.reset();
    return true;
}

// A component that is missing or fails to load does not make creation fail: the instance is
// returned with is_ios_ false, and each start on it reports kAppleUnavailable.
std::shared_ptr<IOSMobileOAuth> IOSMobileOAuth::create(IOSMobileOAuthEnv env) {
    std::shared_ptr<IOSMobileOAuth> self(new IOSMobileOAuth(std::move(env)));
    try {
        if (!self->env_.native) throw std::runtime_error("no native component");
        self->env_.native->load();
        self->is_ios_ = true;
    } catch (const std::exception& e) {
        tessaro_log::root()->warn("[IOSMobileOAuth] Apple Sign-In bridge unavailable: {}", e.what());
    }
    return self;
}

void IOSMobileOAuth::start_apple_login_ios(AppleOutcome callback) {
    auto run = std::make_shared<Run>();
    run->owner = weak_from_this();
    run->callback = std::move(callback);
    {
        // A start replaces the sign-in under way, on whichever instance it runs.
        std::lock_guard lock(registered_mutex);
        // An attempt replaced before any result took it is dropped without a call of its callback.
        // One already taken goes on to its own finish().
        if (registered && registered != this) registered->active_.reset();
        registered = this;
        active_ = run;
    }
    if (!is_ios_) {
        if (take_if(run)) finish(run, false, error_record(kAppleUnavailable));
    } else {
        try {
            env_.native->sign_in();
        } catch (const std::exception& e) {
            tessaro_log::root()->error("[IOSMobileOAuth] Failed to start Apple login on iOS. {}", e.what());
            // sign_in() may have reported a result before it threw; in that case the run is
            // already taken and this error is only logged.
            if (take_if(run)) finish(run, false, error_record(e.what()));
        }
    }
    std::optional<std::pair<bool, ordered_json>> held;
    {
        std::lock_guard lock(run->mutex);
        // Setting the flag and collecting the held outcome under one lock leaves no gap: an
        // outcome either came earlier and is delivered below, or comes later, sees the flag and is
        // delivered by its own finish(). For example, an error reported inside sign_in() is held
        // first and posted after this block.
        run->start_returned = true;
        held = std::move(run->held);
    }
    if (held) finish(run, held->first, std::move(held->second));
}

void IOSMobileOAuth::on_apple_signin_success(const std::optional<std::string>& json_string) {
    std::shared_ptr<Run> run = take_active();
    if (!run) {
        tessaro_log::root()->warn("[IOSMobileOAuth] Apple success received with no active instance");
        return;
    }
    // If the owner is gone, the result is dropped without a callback.
    if (auto owner = run->owner.lock()) owner->handle_success(run, json_string.value_or(""));
}

void IOSMobileOAuth::on_apple_signin_error(const std::optional<std::string>& message) {
    std::shared_ptr<Run> run = take_active();
    if (!run) {
        tessaro_log::root()->warn("[IOSMobileOAuth] Apple error received with no active instance: {}",
                                  message.value_or(""));
        return;
    }
    auto owner = run->owner.lock();
    if (!owner) return;
    owner->finish(run, false, error_record(message && !message->empty() ? *message : "Apple sign in failed."));
}

// The work holds strong references to the instance and the run, so both outlast a worker that runs
// it later.
void IOSMobileOAuth::handle_success(std::shared_ptr<Run> run, std::string json_string) {
    auto self = shared_from_this();
    auto work = [self, run, json_string = std::move(json_string)] {
        ordered_json parsed;
        try {
            // Empty text is read as {}, so it ends in the missing-token error rather than a parse
            // error.
            parsed = ordered_json::parse(json_string.empty() ? std::string("{}") : json_string);
        } catch (const std::exception& e) {
            self->finish(run, false, error_record(std::string("Invalid Apple login result: ") + e.what()));
            return;
        }
        if (!parsed.is_object()) parsed = ordered_json::object();  // JSON that is no object reads as {}
        const bool has_token = non_empty(parsed, "identity_token") || non_empty(parsed, "id_token");
        if (!has_token) {
            ordered_json data = error_record("Missing Apple identity token.");
            data["raw"] = parsed;
            self->finish(run, false, std::move(data));
            return;
        }
        const IOSMobileOAuthEnv& env = self->env_;
        // With no backend to ask, the component's own record is the successful result.
        if (!env.exchange && !env.api_client) {
            self->finish(run, true, std::move(parsed));
            return;
        }
        try {
            ordered_json answer = env.exchange
                                      ? env.exchange(parsed)
                                      : env.api_client->login_with_apple_backend("ios", parsed, env.language,
                                                                                  env.install_id);
            if (!answer.is_object()) answer = ordered_json::object();
            // Any one of the three entries, if truthy, counts as success: {"refresh_token": "r"}
            // succeeds, while {} or {"success": false} fails, with the answer itself passed on as
            // the data.
            const bool success = non_empty(answer, "access_token") || non_empty(answer, "refresh_token") ||
                                 non_empty(answer, "success");
            self->finish(run, success, std::move(answer));
        } catch (const std::exception& e) {
            tessaro_log::root()->error("[IOSMobileOAuth] Backend Apple login failed. {}", e.what());
            self->finish(run, false, error_record(e.what()));
        }
    };
    // Without a runner the parsing and the exchange happen on the thread that delivered the native
    // result, which waits for them.
    if (env_.run) env_.run(std::move(work));
    else work();
}

// The one way out for every outcome. While the start is still running it only stores the outcome,
// and the start calls this again with it; so the callback is posted, not run inside
// start_apple_login_ios(), unless env_.post itself runs it at once.
void IOSMobileOAuth::finish(const std::shared_ptr<Run>& run, bool success, ordered_json data) {
    {
        std::lock_guard lock(run->mutex);
        if (!run->start_returned) {
            run->held.emplace(success, std::move(data));
            return;
        }
    }
    if (!run->callback) return;
    auto deliver = [callback = run->callback, success, data = std::move(data)] { callback(success, data); };
    if (env_.post) env_.post(std::move(deliver));
    else widget_kit::post(std::move(deliver));
}

// Shows the outcome and completes the login. A success still needs a truthy access_token here:
// {"refresh_token": "r"} alone ends in the failed text. The sign-in method is marked before
// on_login_success, so that step already finds it set.
void on_apple_login_result(bool success, const ordered_json& data, const AppleResultEnv& env) {
    const auto show = [&env](const std::string& text) {
        if (env.show_message) env.show_message(text);
    };
    if (!success) {
        show(data.is_object() && data.contains("error") ? display_text(data["error"]) : "Apple login failed.");
        return;
    }
    const bool chinese = env.chinese && env.chinese();
    if (non_empty(data, "access_token")) {
        show(chinese ? "登录成功。" : "Login successful.");
        if (env.mark_oauth) env.mark_oauth();
        if (env.on_login_success) env.on_login_success(data);
        return;
    }
    show(chinese ? "登录失败。" : "Login failed.");
}

}  // namespace tessaro::signin
