// Opening web pages: the log line's address, the cleaned environment, each
// platform's branch and the fall-back to the browser.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "widget_kit/gui_dispatcher.h"
#include "tessaro/session/session.h"
#include "session_fixture.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/web_opener.h"

using namespace tessaro;
using namespace session_test;
namespace fs = std::filesystem;

namespace {

// Stands in for the browser of the platforms it is handed to.
struct FakeBrowser {
    std::vector<std::string> opened;
    std::function<bool(const std::string&)> answer = [](const std::string&) { return true; };
    BrowserOpener opener() {
        return [this](const std::string& url) {
            opened.push_back(url);
            return answer(url);
        };
    }
};

WebPlatform linux_without_xdg_open(FakeBrowser& browser) {
    WebPlatform p;
    p.platform = "linux";
    p.find_executable = [](const std::string&) { return std::optional<std::string>(); };
    p.browser = browser.opener();
    return p;
}

}  // namespace

TEST(WebOpener, LogAddressShowsSchemeHostAndPortOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.org/how?lang=zh-hans", "https://example.org"},
        {"https://example.org:8443/a/b?c=d#e", "https://example.org:8443"},
        {"https://user:secret@accounts.example.com/o/oauth2/auth?state=s3cret&code_challenge=x",
         "https://accounts.example.com"},
        {"http://alice@host.example:80/", "http://host.example:80"},
        {"http://[2001:db8::1]:8080/path", "http://[2001:db8::1]:8080"},
        {"http://[::1]/", "http://[::1]"},
        {"https://Example.ORG/Path", "https://Example.ORG"},
        {"https://host.example:/x", "https://host.example"},
        {"mailto:someone@example.org", "mailto://"},
        {"example.org/page", "://"},
        {"", "://"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(url_log_address(url), shown) << url;
}

TEST(WebOpener, CleanEnvironmentForExternalPrograms) {
    EnvMap env = {{"LD_LIBRARY_PATH", "/opt/lib"}, {"LD_PRELOAD", "x.so"}, {"LD_ASSUME_KERNEL", "2.6"},
                  {"LD_AUDIT", "a"}, {"LD_DEBUG", "all"}, {"GIO_EXTRA_MODULES", "/g"}, {"GTK_PATH", "/gtk"},
                  {"GI_TYPELIB_PATH", "/t"}, {"GDK_PIXBUF_MODULE_FILE", "/f"}, {"GDK_PIXBUF_MODULEDIR", "/d"},
                  {"DISPLAY", ""}, {"LANG", "C.UTF-8"}};
    const auto home = [] { return std::string("/home/from-accounts"); };
    EXPECT_EQ(clean_env_for_external_gui(env, home),
              (EnvMap{{"DISPLAY", ""}, {"HOME", "/home/from-accounts"}, {"LANG", "C.UTF-8"}, {"PATH", "/usr/bin:/bin"}}));
    env = {{"PATH", ""}, {"HOME", "/h"}};
    EXPECT_EQ(clean_env_for_external_gui(env, home), env);  // present values stay, empty ones too
    // The process's own environment is not changed.
    setenv("GTK_PATH", "/gtk", 1);
    EXPECT_EQ(clean_env_for_external_gui().count("GTK_PATH"), 0u);
    EXPECT_STREQ(std::getenv("GTK_PATH"), "/gtk");
    unsetenv("GTK_PATH");
}

TEST(WebOpener, XdgOpenGetsTheCleanedEnvironmentAndTheDisplay) {
    WebPlatform p;
    p.platform = "Linux";
    p.find_executable = [](const std::string& name) { return std::optional<std::string>("/opt/bin/" + name); };
    p.environment = [] {
        return EnvMap{{"PATH", "/usr/local/bin:/usr/bin"}, {"HOME", "/home/p"}, {"LD_PRELOAD", "hook.so"},
                      {"GTK_PATH", "/snap/gtk"}, {"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", ""},
                      {"XDG_RUNTIME_DIR", "/run/user/1"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/b"}};
    };
    std::string program;
    std::vector<std::string> args;
    EnvMap env;
    p.start_detached = [&](const std::string& prog, const std::vector<std::string>& a, const EnvMap& e,
                           std::function<void(bool)>) {
        program = prog;
        args = a;
        env = e;
    };
    FakeBrowser browser;
    p.browser = browser.opener();
    LogCapture log;
    const OpenUrlsResult result = open_urls("https://example.org/how?lang=en", p);
    EXPECT_EQ(result, OpenUrlsResult(true));
    EXPECT_EQ(program, "/opt/bin/xdg-open");
    EXPECT_EQ(args, std::vector<std::string>{"https://example.org/how?lang=en"});
    EXPECT_EQ(env, (EnvMap{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/b"}, {"DISPLAY", ":1"}, {"HOME", "/home/p"},
                           {"PATH", "/usr/local/bin:/usr/bin"}, {"WAYLAND_DISPLAY", ""},
                           {"XDG_RUNTIME_DIR", "/run/user/1"}}));
    EXPECT_TRUE(browser.opened.empty());
    EXPECT_TRUE(log.contains("INFO | tessaro | Opening webpage: https://example.org"));
    EXPECT_TRUE(log.contains("INFO | tessaro | Using xdg-open at /opt/bin/xdg-open"));
}

TEST(WebOpener, XdgOpenIsStartedAndNotWaitedFor) {
    TempFolder dir;
    const fs::path fifo = dir.path() / "release";
    const fs::path args_file = dir.path() / "args";
    const fs::path env_file = dir.path() / "env";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path script = dir.path() / "xdg-open";
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args_file.string() + "'\nenv > '" +
                           env_file.string() + ".tmp'\nmv '" + env_file.string() + ".tmp' '" + env_file.string() +
                           "'\nread line < '" + fifo.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);

    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
    setenv("LD_LIBRARY_PATH", "/nonexistent-lib", 1);
    setenv("DISPLAY", ":77", 1);
    WebPlatform p;
    p.platform = "linux";
    const OpenUrlsResult result = open_urls("https://example.org/page?x=1", p);
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("LD_LIBRARY_PATH");
    unsetenv("DISPLAY");
    EXPECT_EQ(result, OpenUrlsResult(true));

    // The program runs while open_urls has long returned: it waits on the fifo.
    spin_until([&] { return fs::exists(env_file); }, 5000);
    ASSERT_TRUE(fs::exists(env_file));
    EXPECT_EQ(read_file(args_file), "https://example.org/page?x=1\n");
    const std::string env = read_file(env_file);
    EXPECT_EQ(env.find("LD_LIBRARY_PATH="), std::string::npos) << env;
    EXPECT_NE(env.find("DISPLAY=:77\n"), std::string::npos) << env;
    // It is still there, waiting for this side of the fifo.
    int fd = -1;
    spin_until([&] { return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 5000);
    ASSERT_GE(fd, 0) << "the started program is not waiting";
    ASSERT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
}

TEST(WebOpener, BrowserResultsAndItsErrorLine) {
    FakeBrowser browser;
    LogCapture log;
    const std::string url = "https://user:pw@example.org:444/auth?state=s3cret";
    EXPECT_EQ(open_urls(url, linux_without_xdg_open(browser)), OpenUrlsResult(std::monostate{}));
    EXPECT_EQ(browser.opened, std::vector<std::string>{url});
    EXPECT_FALSE(log.contains("Using xdg-open"));

    browser.answer = [](const std::string&) { return false; };
    EXPECT_EQ(open_urls(url, linux_without_xdg_open(browser)), OpenUrlsResult(std::string("Could not open browser automatically.")));

    browser.answer = [](const std::string&) -> bool { throw std::runtime_error("no browser here"); };
    WebPlatform mac;
    mac.platform = "macosx";
    mac.browser = browser.opener();
    EXPECT_EQ(open_urls(url, mac), OpenUrlsResult(std::string("Failed to open browser.")));
    EXPECT_TRUE(log.contains("ERROR | tessaro | Browser opener failed for https://example.org:444: no browser here"));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("pw@"), std::string::npos) << line;
    }

    // A failing xdg-open start falls back to the browser.
    browser.answer = [](const std::string&) { return true; };
    WebPlatform failing;
    failing.platform = "linux";
    failing.browser = browser.opener();
    failing.find_executable = [](const std::string&) { return std::optional<std::string>("/usr/bin/xdg-open"); };
    failing.start_detached = [](const std::string&, const std::vector<std::string>&, const EnvMap&,
                                std::function<void(bool)>) {
        throw std::runtime_error("exec failed");
    };
    EXPECT_EQ(open_urls("https://example.org/", failing), OpenUrlsResult(std::monostate{}));
    EXPECT_TRUE(log.contains("ERROR | tessaro | xdg-open failed: exec failed"));
    EXPECT_EQ(browser.opened.back(), "https://example.org/");
}

TEST(WebOpener, PhoneBranchesDoNotFallBack) {
    FakeBrowser browser;
    LogCapture log;
    WebPlatform ios;
    ios.platform = "ios";
    ios.browser = browser.opener();
    std::vector<std::string> opened;
    ios.ios_open = [&](const std::string& u) { opened.push_back(u); return true; };
    EXPECT_EQ(open_urls("https://example.org/", ios), OpenUrlsResult(true));
    EXPECT_EQ(opened.size(), 1u);
    ios.ios_open = [](const std::string&) -> bool { throw std::runtime_error("NSURL"); };
    EXPECT_EQ(open_urls("https://example.org/", ios), OpenUrlsResult(false));
    EXPECT_EQ(log.lines().size(), 2u);  // the two INFO lines only

    WebPlatform android;
    android.platform = "android";
    android.browser = browser.opener();
    android.android_view = [](const std::string&) { throw std::runtime_error("no activity"); };
    EXPECT_EQ(open_urls("https://example.org/", android), OpenUrlsResult(false));
    EXPECT_TRUE(log.contains("ERROR | tessaro | Android open_url failed: no activity"));
    android.android_view = [](const std::string&) {};
    EXPECT_EQ(open_urls("https://example.org/", android), OpenUrlsResult(true));
    EXPECT_TRUE(browser.opened.empty());
}

TEST(WebOpener, TheTableSaysALinkIsOpening) {
    remove_data_files();
    AssetTree tree;
    init_session(tree.startup());
    FakeBrowser browser;
    std::vector<QString> messages;
    bool shown = false;
    TableViewHooks table_hooks;
    table_hooks.has_game_app = [&] { return shown; };
    table_hooks.set_message_text = [&](const QString& t) { messages.push_back(t); };
    const auto on_table = [&table_hooks, &browser] {
        WebPlatform p = linux_without_xdg_open(browser);
        p.table = &table_hooks;
        return p;
    };

    open_urls("https://example.org/", on_table());
    EXPECT_TRUE(messages.empty());  // no table: the line is left alone, the page opens
    EXPECT_EQ(browser.opened.size(), 1u);

    shown = true;
    open_urls("https://example.org/", on_table());
    EXPECT_EQ(messages, std::vector<QString>{"Opening link ..."});

    // From a sign-in worker: the line changes on the GUI thread.
    session().write([](SharedState& st) { st.language = "CHN"; });
    std::thread worker([&] { open_urls("https://example.org/", on_table()); });
    worker.join();
    EXPECT_EQ(messages.size(), 1u);
    spin_until([&] { return messages.size() == 2; });
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "正在打开链接。。。");
    EXPECT_EQ(browser.opened.size(), 3u);
}

// A page that does not open is told on the line: an xdg-open that exits with
// a failure (here a real program, watched to its end), a browser that refuses
// or fails, a phone's failing call. One that hands the page over leaves
// "Opening link ..." standing.
TEST(WebOpener, AFailedOrRefusedOpenSaysSo) {
    remove_data_files();
    AssetTree tree;
    init_session(tree.startup());
    std::vector<QString> messages;
    TableViewHooks table_hooks;
    table_hooks.has_game_app = [] { return true; };
    table_hooks.set_message_text = [&](const QString& t) { messages.push_back(t); };
    TempFolder dir;
    const auto xdg_open_exiting = [&](int status) {
        const fs::path script = dir.path() / ("xdg-open-" + std::to_string(status));
        write_file(script, "#!/bin/sh\nexit " + std::to_string(status) + "\n");
        fs::permissions(script, fs::perms::owner_all);
        WebPlatform p;
        p.platform = "linux";
        p.table = &table_hooks;
        p.find_executable = [script](const std::string&) { return std::optional<std::string>(script.string()); };
        return p;
    };
    const QString opening = "Opening link ...";
    const QString refused = "Could not open browser automatically.";
    const QString failed = "Failed to open browser.";

    LogCapture log;
    EXPECT_EQ(open_urls("https://example.org/", xdg_open_exiting(3)), OpenUrlsResult(true));
    spin_until([&] { return messages.size() == 2; });
    EXPECT_EQ(messages, (std::vector<QString>{opening, refused}));
    EXPECT_TRUE(log.contains("WARNING | tessaro | xdg-open could not open the page"));

    // From a worker, a program that hands the page over: its end changes nothing.
    messages.clear();
    bool ended = false;
    WebPlatform handing_over = xdg_open_exiting(0);
    handing_over.start_detached = [&](const std::string&, const std::vector<std::string>&, const EnvMap&,
                                      std::function<void(bool)> end) {
        widget_kit::post([&ended, end] {
            end(true);
            ended = true;
        });
    };
    std::thread worker([&] { open_urls("https://example.org/", handing_over); });
    worker.join();
    spin_until([&] { return ended; });
    ASSERT_TRUE(ended);
    EXPECT_EQ(messages, std::vector<QString>{opening});

    FakeBrowser browser;
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> answer;
        QString line;
    };
    const Case cases[] = {
        {"refused", [](const std::string&) { return false; }, refused},
        {"failed", [](const std::string&) -> bool { throw std::runtime_error("none"); }, failed},
        {"opened", [](const std::string&) { return true; }, opening},
    };
    for (const Case& c : cases) {
        messages.clear();
        browser.answer = c.answer;
        WebPlatform p = linux_without_xdg_open(browser);
        p.table = &table_hooks;
        open_urls("https://example.org/", p);
        EXPECT_EQ(messages.back(), c.line) << c.name;
    }

    messages.clear();
    session().write([](SharedState& st) { st.language = "CHN"; });
    WebPlatform ios;
    ios.platform = "ios";
    ios.table = &table_hooks;
    ios.ios_open = [](const std::string&) { return false; };
    open_urls("https://example.org/", ios);
    EXPECT_EQ(messages, (std::vector<QString>{"正在打开链接。。。", "打开浏览器失败。"}));
}
