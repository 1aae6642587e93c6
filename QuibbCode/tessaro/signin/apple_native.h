#pragma once
// The native Sign in with Apple on iOS: the start on a sign-in worker, the
// component's two answers through the class-level entry points (from any
// thread), the exchange of the answer with the game service, and the
// outcome handed to its receiver on the GUI thread.
//
// One sign-in is active at a time; an entry point takes it, with its
// receiver, in one exchange under a lock, so a sign-in ends once: a second,
// late or racing answer finds none and is logged and dropped. The outcome
// is delivered only after the native start call has returned.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tessaro/signin/platform_layers.h"

namespace api_link {
class SecureAPIClient;
}

namespace tessaro::signin {

using nlohmann::ordered_json;

// The receiver of an outcome: success flag and record (GUI thread).
using AppleOutcome = std::function<void(bool success, const ordered_json& data)>;

inline constexpr const char* kAppleUnavailable = "This module for Sign in with Apple is only available on iOS.";

struct IOSMobileOAuthEnv {
    // Null: no exchange; the parsed result is the outcome.
    std::shared_ptr<api_link::SecureAPIClient> api_client{};
    std::string language = "en";
    std::optional<std::string> install_id{};
    // Null: the component is unavailable.
    std::shared_ptr<AppleNativeSignIn> native{};
    // The exchange; empty: login_with_apple_backend of the client with "ios".
    std::function<ordered_json(const ordered_json& callback_result)> exchange{};
    // Runs the parsing and the exchange off the answering thread; empty: on it.
    std::function<void(std::function<void()>)> run{};
    // Hands a step to the GUI thread; empty: the dispatcher.
    std::function<void(std::function<void()>)> post{};
};

class IOSMobileOAuth : public std::enable_shared_from_this<IOSMobileOAuth> {
public:
    // Loads the component; when that fails a warning is logged and every start
    // ends with the unavailable outcome.
    static std::shared_ptr<IOSMobileOAuth> create(IOSMobileOAuthEnv env);
    ~IOSMobileOAuth();
    IOSMobileOAuth(const IOSMobileOAuth&) = delete;
    IOSMobileOAuth& operator=(const IOSMobileOAuth&) = delete;

    bool is_ios() const { return is_ios_; }

    // Starts a sign-in (sign-in worker); the outcome reaches `callback` later.
    // A start while one runs replaces the receiver.
    void start_apple_login_ios(AppleOutcome callback);

    // The component's entry points (any thread). A null text counts as "{}".
    static void on_apple_signin_success(const std::optional<std::string>& json_string);
    static void on_apple_signin_error(const std::optional<std::string>& message);

    struct Run;

private:
    explicit IOSMobileOAuth(IOSMobileOAuthEnv env);
    // The active sign-in of the registered instance, taken (null: none).
    static std::shared_ptr<Run> take_active();
    // Takes the active sign-in only when it is `run`.
    bool take_if(const std::shared_ptr<Run>& run);
    void handle_success(std::shared_ptr<Run> run, std::string json_string);
    void finish(const std::shared_ptr<Run>& run, bool success, ordered_json data);

    IOSMobileOAuthEnv env_;
    bool is_ios_ = false;
    // This instance's sign-in while it is the registered one.
    std::shared_ptr<Run> active_;
};

// What the table shows for an outcome, on the GUI thread.
struct AppleResultEnv {
    std::function<bool()> chinese{};
    std::function<void(const std::string& text)> show_message{};
    std::function<void()> mark_oauth{};
    std::function<void(const ordered_json& reply)> on_login_success{};
};
void on_apple_login_result(bool success, const ordered_json& data, const AppleResultEnv& env);

}  // namespace tessaro::signin
