#pragma once
// What the e-mail composer needs of the mobile platforms. A device build
// binds these to the platform classes; elsewhere nothing is installed and the
// mobile routes fail as their handlers describe.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace friends_view {

// iOS: the application object's URL opener.
class IosUrlOpen {
public:
    virtual ~IosUrlOpen() = default;
    // Makes an NSURL of `address` with URLWithString: and hands it to the
    // shared application's openURL:options:completionHandler: with empty
    // options and no handler; returns without waiting for the outcome.
    // Throws when a step fails.
    virtual void openURL(const std::string& address) = 0;
};

// The Intent constants the send task uses (their values on the platform).
inline constexpr const char* ACTION_SENDTO = "android.intent.action.SENDTO";
inline constexpr const char* ACTION_SEND = "android.intent.action.SEND";
inline constexpr const char* EXTRA_EMAIL = "android.intent.extra.EMAIL";
inline constexpr const char* EXTRA_SUBJECT = "android.intent.extra.SUBJECT";
inline constexpr const char* EXTRA_TEXT = "android.intent.extra.TEXT";

// An intent as data: the bridge builds the platform Intent from it (action,
// setData of Uri.parse(data), setType, putExtra in this order). Texts are UTF-8
// and become java.lang.String unchanged; a list becomes a String array.
struct AndroidIntent {
    using Extra = std::variant<std::string, std::vector<std::string>>;

    std::string action;
    std::optional<std::string> data{};
    std::optional<std::string> type{};
    std::vector<std::pair<std::string, Extra>> extras{};

    bool operator==(const AndroidIntent&) const = default;
};

// Android: intents against the running activity. Called on the UI thread only.
class AndroidMailIntents {
public:
    virtual ~AndroidMailIntents() = default;
    // resolveActivity with the running activity's package manager: whether
    // some activity handles `intent`. Throws when the activity is unreachable.
    virtual bool resolveActivity(const AndroidIntent& intent) = 0;
    // Intent.createChooser(intent, title), started with the running
    // activity's startActivity. Throws on failure.
    virtual void startChooser(const AndroidIntent& intent, const std::string& title) = 0;
};

// Android: runs a task once on the platform's UI thread.
class UiThreadRunner {
public:
    virtual ~UiThreadRunner() = default;
    // Hands `task` over and returns without waiting for it. Throws when it
    // cannot be handed over.
    virtual void run_on_ui_thread(std::function<void()> task) = 0;
};

}  // namespace friends_view
