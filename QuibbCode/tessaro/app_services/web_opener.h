#pragma once
// Opening web pages in what the platform offers: the iOS URL opener, an
// Android view intent, xdg-open on Linux (with a cleaned environment, not
// waited for), otherwise the system's default browser.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessaro {

struct TableViewHooks;

using EnvMap = std::map<std::string, std::string>;

// iOS and Android: whether the platform call went through. xdg-open: true
// when it was started. Browser: nothing when it opened the page, else the
// text "Could not open browser automatically." or "Failed to open browser.".
// A failure is also told on the table's message line; for xdg-open, when the
// program ends without having handed the page over.
using OpenUrlsResult = std::variant<std::monostate, bool, std::string>;

// The system browser, asked for a new window: true when it reported that it
// opened the page; may throw.
using BrowserOpener = std::function<bool(const std::string&)>;

// What each branch reaches; empty members take this process's own.
struct WebPlatform {
    // The table told that a link is opening (its message line, when a table
    // is on display); null: none is told.
    const TableViewHooks* table = nullptr;
    std::string platform;  // empty: this build's identifier
    // iOS: opens through the shared application; false or a throw is a failure.
    std::function<bool(const std::string&)> ios_open{};
    // Android: starts a view intent; throws on failure.
    std::function<void(const std::string&)> android_view{};
    // The full path of a program on the executable search path.
    std::function<std::optional<std::string>(const std::string&)> find_executable{};
    // Starts `program` with `args` and `env`, output to the null device, not
    // waited for; throws on failure. `ended` runs on the GUI thread once the
    // program ended, with whether it exited with status 0 (never, when its
    // end cannot be watched).
    std::function<void(const std::string&, const std::vector<std::string>&, const EnvMap&,
                       std::function<void(bool)> ended)>
        start_detached{};
    // The process environment.
    std::function<EnvMap()> environment{};
    // Every other platform, and Linux without a working xdg-open.
    BrowserOpener browser{};
};

// Any thread; the table's message line changes on the GUI thread.
OpenUrlsResult open_urls(const std::string& web_url, const TableViewHooks& table);
OpenUrlsResult open_urls(const std::string& web_url, const WebPlatform& platform);

// A copy of `env` without the dynamic-loader and GTK/GIO module variables,
// with PATH "/usr/bin:/bin" when it has none and HOME the user's home
// directory when it has none.
EnvMap clean_env_for_external_gui(EnvMap env, const std::function<std::string()>& home_directory);
EnvMap clean_env_for_external_gui();
EnvMap process_environment();

// The part of an address a log line shows: scheme, "://" and host with its
// port when one is given; never user info, path, query or fragment.
std::string url_log_address(std::string_view url);

}  // namespace tessaro
