/*
 * Opens a web page by the means the platform offers and tells the table's message line how it
 * went. open_urls picks the route from the lower-cased platform name: a callback on iOS and
 * Android, xdg-open on Linux, and otherwise, or when xdg-open is absent or fails to start, the
 * browser opener. The Linux route starts a child with a cleaned environment and returns before it
 * ends; its exit is watched on the GUI thread, so that failure arrives later, on the message line
 * alone. Logged addresses pass through url_log_address first.
 */
#include "tessaro/app_services/web_opener.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <exception>
#include <cstring>
#include <regex>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "widget_kit/gui_dispatcher.h"
#include "tessaro_storage/named_logger.h"
#include "tessaro_storage/platform_name.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"

extern char** environ;

namespace tessaro {

namespace {

bool system_browser(const std::string& url) { return QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

std::string user_home_directory() {
    // Reads the account's entry in the user database, since this serves as the fallback when HOME
    // is absent from the environment.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::optional<std::string> find_on_path(const std::string& name) {
    const QString found = QStandardPaths::findExecutable(QString::fromStdString(name));
    if (found.isEmpty()) return std::nullopt;
    return found.toStdString();
}

// The end of child `pid`, watched on the GUI thread through its process
// descriptor; the child is reaped there. Without one the child is left alone.
void watch_exit(pid_t pid, std::function<void(bool)> ended) {
    // A process descriptor becomes readable when its process ends, which lets the Qt event loop
    // wait for the child without blocking a thread. When it cannot be had, `ended` is never
    // called, so callers must not depend on it.
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        SPDLOG_LOGGER_DEBUG(tessaro_log::tessaro(), "The end of process {} is not watched", int(pid));
        return;
    }
    widget_kit::post([fd, pid, ended = std::move(ended)] {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, pid, ended] {
            notifier->setEnabled(false);
            // Success means a normal exit with status 0; a child killed by a signal counts as
            // failed. If the child could not be reaped here, its status is unknown and `ended` is
            // not called.
            int status = 0;
            const bool reaped = ::waitpid(pid, &status, WNOHANG) == pid;
            ::close(fd);
            notifier->deleteLater();
            if (reaped && ended) ended(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        });
    });
}

void start_detached_quietly(const std::string& program, const std::vector<std::string>& args, const EnvMap& env,
                            std::function<void(bool)> ended) {
    std::vector<std::string> entries;
    for (const auto& [key, value] : env) entries.push_back(key + "=" + value);
    std::vector<char*> envp, argv;
    // The pointers are taken only after `entries` is complete: a later push_back could move the
    // strings and leave them dangling. The same holds for arg_copies below. Both arrays end in a
    // null pointer, as posix_spawn requires.
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program_arg = program;
    std::vector<std::string> arg_copies(args);
    argv.push_back(program_arg.data());
    for (auto& a : arg_copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno. The throw lets open_urls go
    // on to the browser opener.
    if (rc != 0) throw std::runtime_error(std::string("cannot start ") + program + ": " + std::strerror(rc));
    watch_exit(pid, std::move(ended));
}

bool on_gui_thread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // False as well while no application object exists.
    return app && QThread::currentThread() == app->thread();
}

void announce_opening(const TableViewHooks* table) {
    if (!table) return;
    auto show = [table] {
        set_table_message(*table, session().is_chinese() ? QStringLiteral("正在打开链接。。。")
                                                         : QStringLiteral("Opening link ..."));
    };
    // Off the GUI thread the message is queued and runs after this returns, so `table` must still
    // be alive then.
    if (on_gui_thread()) show();
    else widget_kit::post(show);
}

// A failed or refused open, told on the table's line (GUI thread).
void tell_failure(const TableViewHooks* table, bool refused) {
    if (!table) return;
    auto show = [table, refused] {
        const bool chinese = session().is_chinese();
        set_table_message(*table, refused ? (chinese ? QStringLiteral("无法自动打开浏览器。")
                                                     : QStringLiteral("Could not open browser automatically."))
                                          : (chinese ? QStringLiteral("打开浏览器失败。")
                                                     : QStringLiteral("Failed to open browser.")));
    };
    if (on_gui_thread()) show();
    else widget_kit::post(show);
}

std::string lower(std::string s) {
    // Taking each character as unsigned char matters: std::tolower is undefined for negative
    // values other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Turns every outcome into a result: monostate when opened, one text when the opener returned
// false, another when it threw. open_urls compares against the first text, so the two literals
// must stay identical.
OpenUrlsResult open_in_browser(const std::string& url, const BrowserOpener& opener) {
    try {
        const bool opened = opener ? opener(url) : system_browser(url);
        if (opened) return std::monostate{};
        return std::string("Could not open browser automatically.");
    } catch (const std::exception& e) {
        tessaro_log::tessaro()->error("Browser opener failed for {}: {}", url_log_address(url), e.what());
    } catch (...) {
        tessaro_log::tessaro()->error("Browser opener failed for {}: unknown error", url_log_address(url));
    }
    return std::string("Failed to open browser.");
}

}  // namespace

EnvMap process_environment() {
    EnvMap env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        // Splits at the first '=' so a value may hold more of them: "A=b=c" gives key "A" and
        // value "b=c". For a repeated key emplace keeps the first entry.
        const auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return env;
}

// Drops loader and GTK module settings that would make an external program load libraries or
// modules chosen for this process. PATH and HOME are filled in only when absent; an empty value
// counts as present and stays.
EnvMap clean_env_for_external_gui(EnvMap env, const std::function<std::string()>& home_directory) {
    static constexpr const char* removed[] = {
        "LD_LIBRARY_PATH", "LD_PRELOAD", "LD_ASSUME_KERNEL", "LD_AUDIT", "LD_DEBUG",
        "GIO_EXTRA_MODULES", "GTK_PATH", "GI_TYPELIB_PATH", "GDK_PIXBUF_MODULE_FILE", "GDK_PIXBUF_MODULEDIR"};
    for (const char* name : removed) env.erase(name);
    if (!env.count("PATH")) env["PATH"] = "/usr/bin:/bin";
    if (!env.count("HOME")) env["HOME"] = home_directory ? home_directory() : user_home_directory();
    return env;
}

EnvMap clean_env_for_external_gui() { return clean_env_for_external_gui(process_environment(), user_home_directory); }

// Reduces a URL to scheme, host and port, leaving user info, path, query and fragment out of the
// log. An authority of "u:p@h:81" becomes host "h" and port "81"; text without scheme or authority
// gives just "://".
std::string url_log_address(std::string_view url) {
    static const std::regex rfc3986(R"(^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?)");
    std::match_results<std::string_view::const_iterator> m;
    std::string scheme, authority;
    if (std::regex_search(url.begin(), url.end(), m, rfc3986)) {
        scheme = m[2].str();
        authority = m[4].str();
    }
    // Cuts at the last '@', so user info that itself contains one is removed whole.
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    std::string host = authority, port;
    // A bracketed IPv6 host has colons of its own, so its port is looked for only after the
    // closing bracket.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close != std::string::npos) {
            host = authority.substr(0, close + 1);
            if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

OpenUrlsResult open_urls(const std::string& web_url, const TableViewHooks& table) {
    WebPlatform platform;
    platform.table = &table;
    return open_urls(web_url, platform);
}

OpenUrlsResult open_urls(const std::string& web_url, const WebPlatform& platform) {
    auto log = tessaro_log::tessaro();
    log->info("Opening webpage: {}", url_log_address(web_url));
    announce_opening(platform.table);

    const std::string name = lower(platform.platform.empty() ? tessaro_platform::identifier() : platform.platform);
    if (name == "ios") {
        bool opened = false;
        try {
            // An unset callback, a false return and an exception all count as not opened.
            opened = platform.ios_open && platform.ios_open(web_url);
        } catch (...) {
        }
        if (!opened) tell_failure(platform.table, false);
        return opened;
    }
    if (name == "android") {
        try {
            // Thrown so that a missing callback takes the same log, message and false result as a
            // failing one.
            if (!platform.android_view) throw std::runtime_error("no Android bridge in this build");
            platform.android_view(web_url);
            return true;
        } catch (const std::exception& e) {
            log->error("Android open_url failed: {}", e.what());
            tell_failure(platform.table, false);
            return false;
        }
    }
    if (name == "linux") {
        const auto find = platform.find_executable ? platform.find_executable : find_on_path;
        if (const std::optional<std::string> xdg_open = find("xdg-open")) {
            try {
                log->info("Using xdg-open at {}", *xdg_open);
                const EnvMap process_env = platform.environment ? platform.environment() : process_environment();
                EnvMap env = clean_env_for_external_gui(process_env, user_home_directory);
                for (const char* keep : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE",
                                         "DBUS_SESSION_BUS_ADDRESS"}) {
                    const auto it = process_env.find(keep);
                    if (it != process_env.end() && !it->second.empty()) env[keep] = it->second;
                }
                const auto start = platform.start_detached ? platform.start_detached : start_detached_quietly;
                const TableViewHooks* table = platform.table;
                // Runs after open_urls has returned true, so a non-zero exit can only be reported
                // on the table's line. The lambda captures the table pointer, which must therefore
                // outlive the child.
                start(*xdg_open, {web_url}, env, [table](bool handed_over) {
                    if (handed_over) return;
                    tessaro_log::tessaro()->warn("xdg-open could not open the page");
                    tell_failure(table, true);
                });
                return true;
            } catch (const std::exception& e) {
                log->error("xdg-open failed: {}", e.what());
            }
        }
    }
    // Reached on other platforms, and on Linux when xdg-open was not found or starting it threw.
    OpenUrlsResult result = open_in_browser(web_url, platform.browser);
    // Only a text result is a failure here; its wording selects between the refused message and
    // the failed one.
    if (const auto* failure = std::get_if<std::string>(&result))
        tell_failure(platform.table, *failure == "Could not open browser automatically.");
    return result;
}

}  // namespace tessaro
