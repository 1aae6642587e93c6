// The whole program in a child process with a temporary HOME: the log lines
// of the start-up in order with their loggers on a first and a later run, the
// first-run language detection, the offline start (refused, and a name that
// does not resolve) reaching the single-player table, and the online start
// against the fake service restoring a stored session, or with a sign-in step
// that throws.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/token_vault/secure_token_manager.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using tessaro_test::FakeGameService;
using tessaro_test::ScriptedReply;

namespace {

// What one child run left behind. The tests hold it as const, so `facts["x"]` is the lookup that
// inserts nothing: it throws on a null `facts`, and a key the program did not print must not be
// read that way. Check `status` first.
struct ProgramRun {
    // Stays -1 when the pipe or the spawn fails, and is -1 too when a signal ended the program, so
    // 0 means a normal exit with code 0 and nothing else.
    int status = -1;
    // Null until a line of standard output that begins with '{' has been parsed.
    ordered_json facts;
    std::string stderr_text;
};

// One run of the program, started by itself (no shell); `env` adds to a
// clean set of variables.
ProgramRun run_program(const fs::path& home, const std::string& site, const std::map<std::string, std::string>& env = {}) {
    // The child sees these variables and those in `env`, nothing of the test runner's own
    // environment, so the developer's language or home folder cannot change a result.
    std::map<std::string, std::string> vars = {{"HOME", home.string()},
                                               {"QT_QPA_PLATFORM", "offscreen"},
                                               {"SDL_AUDIODRIVER", "dummy"},
                                               {"LANG", "C"},
                                               {"PATH", "/usr/bin:/bin"},
                                               // what the program puts there (Qt's runtime
                                               // folder) stays in the run's temporary folder
                                               {"TMPDIR", fs::temp_directory_path().string()}};
    // Assignment replaces a default of the same name: {"LANG", "zh_CN.UTF-8"} takes the place of
    // "C" rather than giving the child two LANG entries.
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> entries;
    for (const auto& [k, v] : vars) entries.push_back(k + "=" + v);
    // `envp` points into the strings of `entries`, so `entries` must be complete before this loop
    // and stay alive and unchanged until the spawn. The null pointer marks the end of the list.
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Named, writable strings, because `argv` takes `char*` and the pointers must hold until
    // posix_spawn has returned.
    std::string program = TESSARO_APP_RUN, site_arg = site, limit = "20";
    char* argv[] = {program.data(), site_arg.data(), limit.data(), nullptr};
    // Standard error goes to a file and not to a second pipe: the loop below drains one pipe only,
    // and a child blocked on another full one would hang. O_TRUNC makes a later run in the same
    // home start the file afresh.
    const fs::path err = home / "stderr.txt";
    ProgramRun run;
    int out_pipe[2];
    // Close-on-exec keeps both original pipe ends out of the program. The dup2 onto descriptor 1
    // yields a copy without that flag, so standard output is the one end it inherits.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn returns an error number, 0 for success, and does not report through errno. The
    // path is used as given, without a search of PATH.
    const bool spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    // The parent's own write end is closed along with the actions, before any reading. While it
    // stayed open, the read below would never return 0 and every run would last until the time
    // limit.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    std::string out;
    char buf[4096];
    // Real time only ends a program that hangs (it is killed, and the run
    // fails naming it), well before the suite's time-out.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // Set at end of file or on a real read error. It remains false when the time runs out or poll
    // fails, and then the child is killed below.
    bool ended = false;
    // Each poll waits 1000 ms at most, so the deadline is looked at about once a second even when
    // the program prints nothing.
    while (spawned && std::chrono::steady_clock::now() < give_up) {
        // Made anew each time with `revents` at 0, so a poll that timed out and one interrupted by
        // a signal both reach the `continue` and try again.
        pollfd p{out_pipe[0], POLLIN, 0};
        if (::poll(&p, 1, 1000) < 0 && errno != EINTR) break;
        if (p.revents == 0) continue;
        // A hang-up sets `revents` as well as data does. Output still in the pipe is then read
        // first, and only after it does read return 0. An interrupted read falls through both
        // branches and the loop goes on.
        const ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) {
            ended = true;
            break;
        }
    }
    ::close(out_pipe[0]);
    // Without a child, `pid` is still 0, and waitpid with 0 would wait for any child of this
    // process group. The run goes back with status -1 instead.
    if (!spawned) return run;
    // ADD_FAILURE does not leave the function, so the child is still killed and then reaped by the
    // waitpid below. Its status becomes -1, which also stops the caller at its check for 0.
    if (!ended) {
        ADD_FAILURE() << "the program did not end within 90 s (site " << site << ")";
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // WEXITSTATUS has a meaning only after a normal exit, hence the test before it.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.stderr_text = test_support::read_file(err);
    // Other lines on standard output are passed over. If several begin with '{', the last one
    // wins; one that is not valid JSON makes parse throw, which fails the test.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.front() == '{') run.facts = ordered_json::parse(line);
    return run;
}

// "LEVEL | logger | message" of each record; the first line as it is.
std::vector<std::string> log_records(const fs::path& home) {
    // A log that does not exist gives an empty list, not an error, so tests check the size before
    // they index the records.
    std::ifstream in(home / ".tessaro" / "tessaro.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Cuts at the first four separators and leaves the rest whole, so a message may itself
        // contain " | ". For "a | INFO | root | b | x | y" the fields are a, INFO, root and b, and
        // the record becomes "INFO | root | x | y".
        for (int i = 0; i < 4; ++i) {
            const std::size_t bar = line.find(" | ", start);
            if (bar == std::string::npos) break;
            fields.push_back(line.substr(start, bar - start));
            start = bar + 3;
        }
        // Fewer than four separators means no full record: the opening banner, or a further line
        // of a message that spans several. It keeps its place in the list as it stands.
        if (fields.size() < 4) {
            out.push_back(line);
            continue;
        }
        out.push_back(fields[1] + " | " + fields[2] + " | " + line.substr(start));
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// Each of `expected` occurs in `lines`, in this order.
bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    // `at` is the index of the next line wanted. Other lines may lie between: A, X, B against {A,
    // B} moves it 0, 1, 1, 2 and matches, while B, A stops at 1. Lines must be equal as a whole,
    // and a text listed twice must occur twice.
    std::size_t at = 0;
    for (const auto& line : lines)
        if (at < expected.size() && line == expected[at]) ++at;
    return at == expected.size();
}

// Looks for a part of a line, where in_order wants the whole line. That makes it the stricter
// choice for proving that a text is absent.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// Read from the packaged data, so a new version number needs no change here. It serves both as the
// expected log text and as the service's answer to /version/, which keeps the two equal. A missing
// file or an empty first line gives "1.1".
std::string app_version() {
    std::ifstream in(fs::path(TESSARO_PACKAGE_DIR) / "data" / "VERSION");
    std::string v;
    std::getline(in, v);
    return v.empty() ? "1.1" : v;
}

std::vector<std::string> first_lines() {
    return {"--- Starting the game GUI ---", "INFO | root | ==== Tessaro v" + app_version() + " starting... ===="};
}

}  // namespace

TEST(StartupRun, LogLinesOnAFirstAndALaterRun) {
    const test_support::TempDir home("tessaro-start");
    const fs::path data = home.path() / ".tessaro";
    // Both runs use this address and the same home. The second is a later run only because the
    // first left its files there.
    const std::string offline = tessaro_test::closed_port_url();

    const ProgramRun first = run_program(home.path(), offline);
    ASSERT_EQ(first.status, 0) << first.stderr_text;
    EXPECT_EQ(first.facts["window_icon"], true);
    const auto log1 = log_records(home.path());
    // The checks below index up to log1[5], so a shorter log has to end the test here.
    ASSERT_GE(log1.size(), 6u) << joined(log1);
    EXPECT_EQ(log1[0], first_lines()[0]);
    EXPECT_EQ(log1[1], first_lines()[1]);
    // `rfind(text, 0) == 0` asks whether the line starts with the text. The path after the slash
    // depends on the machine and is left open.
    EXPECT_EQ(log1[2].rfind("INFO | root | ==== Assets base resolved to: /", 0), 0u) << log1[2];
    EXPECT_EQ(log1[3], "INFO | root | ==== Platform: linux ====");
    EXPECT_EQ(log1[4], "INFO | root | ==== Device type: desktop, Mobile: False, Scale factor: 0.5 ====");
    EXPECT_EQ(log1[5].rfind("INFO | tessaro | ==== Audio providers: ", 0), 0u) << log1[5];
    // The language line and the probe's line are checked in two separate lists. They come from
    // different threads, so neither has a fixed place relative to the other, and one joint list
    // would fail now and then.
    EXPECT_TRUE(in_order(log1, {"INFO | tessaro | No saved params found. Using default params.",
                                "INFO | tessaro | First time run: detected system language as ENG. Set game language to ENG.",
                                "INFO | tessaro | load_gui_single: creating SinglePlayerScreen",
                                "INFO | tessaro | ==== Bye! See you next time! ===="}))
        << joined(log1);
    // The probe answers on its own thread, before the table is made.
    EXPECT_TRUE(in_order(log1, {"INFO | tessaro | No saved params found. Using default params.",
                                "INFO | tessaro | Cannot connect to server.",
                                "INFO | tessaro | load_gui_single: creating SinglePlayerScreen"}))
        << joined(log1);
    // Records 1 to 4 belong to the root logger. From index 5, the audio line, everything must come
    // from another one.
    for (std::size_t i = 5; i < log1.size(); ++i)
        EXPECT_EQ(log1[i].find(" | root | "), std::string::npos) << "after the device line: " << log1[i];

    const ordered_json params = ordered_json::parse(test_support::read_file(data / "params.dat"));
    EXPECT_EQ(params["first_time_run"], false);
    EXPECT_EQ(params["language"], "ENG");
    // The raw bytes are kept, and read before the second run, because the end of the test compares
    // the file with them.
    const std::string meta_bytes = test_support::read_file(data / "install_meta.dat");
    const ordered_json meta = ordered_json::parse(meta_bytes);
    // ordered_json keeps the order of the file, so this fixes the order of the keys as well as
    // their names.
    std::vector<std::string> keys;
    for (const auto& [k, v] : meta.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"install_id", "first_seen", "app_version", "platform"}));
    EXPECT_EQ(meta["platform"], "linux");
    EXPECT_EQ(meta["app_version"], app_version());

    const ProgramRun later = run_program(home.path(), offline);
    ASSERT_EQ(later.status, 0) << later.stderr_text;
    EXPECT_EQ(later.facts["window_icon"], true);
    const auto log2 = log_records(home.path());
    ASSERT_GE(log2.size(), 6u);
    EXPECT_EQ(log2[0], first_lines()[0]);
    EXPECT_EQ(log2[1], first_lines()[1]);
    // Records 2, 3 and 4 are the assets, platform and device lines, which must not differ between
    // runs on one machine. The end iterator at +5 is excluded, and the size check above makes it
    // valid.
    EXPECT_EQ(std::vector<std::string>(log2.begin() + 2, log2.begin() + 5),
              std::vector<std::string>(log1.begin() + 2, log1.begin() + 5));
    EXPECT_TRUE(in_order(log2, {"INFO | tessaro | Loading params from file: " + (data / "params.dat").string(),
                                "INFO | tessaro | Cannot connect to server.",
                                "INFO | tessaro | load_gui_single: creating SinglePlayerScreen",
                                "INFO | tessaro | ==== Bye! See you next time! ===="}))
        << joined(log2);
    EXPECT_FALSE(contains(log2, "First time run")) << joined(log2);
    EXPECT_FALSE(contains(log2, "No saved params")) << "nothing of the earlier run remains";
    EXPECT_EQ(test_support::read_file(data / "install_meta.dat"), meta_bytes) << "not rewritten, same install id";
}

TEST(StartupRun, FirstRunOnAChineseSystemChoosesChinese) {
    const test_support::TempDir home("tessaro-start");
    // LANG is the one difference from the English first run, so the language found can only come
    // from it.
    const ProgramRun run = run_program(home.path(), tessaro_test::closed_port_url(), {{"LANG", "zh_CN.UTF-8"}});
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.facts["language"], "CHN");
    // The offline notice was given at start-up, before the detection; the
    // table shows it in the language detected.
    EXPECT_EQ(run.facts["message"], "没法连接到服务器。");
    const auto log = log_records(home.path());
    EXPECT_TRUE(contains(log, "First time run: detected system language as CHN. Set game language to CHN."))
        << joined(log);
    const ordered_json params =
        ordered_json::parse(test_support::read_file(home.path() / ".tessaro" / "params.dat"));
    EXPECT_EQ(params["language"], "CHN");
}

TEST(StartupRun, OfflineTheTableIsReachedWhenRefusedOrUnresolved) {
    // The first address refuses the connection. The second fails earlier, at name lookup, since
    // names under .invalid are reserved and never resolve. Each gets a fresh home, so both are
    // first runs.
    for (const std::string& site : {tessaro_test::closed_port_url(), std::string("http://no-such-host.invalid")}) {
        const test_support::TempDir home("tessaro-start");
        const auto t0 = std::chrono::steady_clock::now();
        const ProgramRun run = run_program(home.path(), site);
        ASSERT_EQ(run.status, 0) << site << ": " << run.stderr_text;
        EXPECT_EQ(run.facts["screen"], "single_player") << site;
        EXPECT_EQ(run.facts["isConnected"], false);
        EXPECT_EQ(run.facts["IS_LOGGED_IN"], false);
        EXPECT_EQ(run.facts["message"], "Cannot connect to server.");
        EXPECT_EQ(run.facts["new_button"], true);
        // Only a run stuck on the service it cannot reach comes near this.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(90)) << site;
    }
}

TEST(StartupRun, OnlineTheStoredSessionIsRenewedFirstAndActivatedWithTheNewBearer) {
    const test_support::TempDir home("tessaro-start");
    FakeGameService service;
    service.script("GET", "/health/", ScriptedReply::json(200, {{"status", "ok"}}));
    service.script("GET", "/version/", ScriptedReply::text(200, app_version() + "\n"));
    service.script("POST", "/ping/", ScriptedReply::json(200, {{"ok", true}}));
    // The account was stamped today: the restore sends nothing more.
    const auto today = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    // "2025-01-31" is ten characters and the terminating null, so 16 is enough for a four-digit
    // year. The day is the UTC one, as system_clock counts it.
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02u", int(today.year()), unsigned(today.month()), unsigned(today.day()));
    service.script("GET", "/dataprofile/",
                   ScriptedReply::json(200, {{"user", {{"avatar", "avatar_1.png"}, {"last_login_date", stamp}}}}));

    // A stored pair whose access token has 59 s left.
    const std::string old_access = service.issue_access_token(std::chrono::seconds(59));
    const std::string refresh = service.issue_refresh_token();
    {
        // The block closes the store before the program starts. It is built with the child's home
        // and this service's address, so that the program finds the pair as its own.
        token_vault::VaultOptions vault;
        vault.home = home.path().string();
        token_vault::SecureTokenManager store(service.api_url(), vault);
        store.save_tokens(old_access, refresh);
    }

    const ProgramRun run = run_program(home.path(), service.site_url());
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.facts["isConnected"], true);
    EXPECT_EQ(run.facts["IS_LOGGED_IN"], true);
    EXPECT_EQ(run.facts["app_version_msg"], "");

    std::vector<std::string> routes;
    for (const auto& r : service.requests()) routes.push_back(r.method + " " + r.route());
    // Other requests may come between these three, but the renewal has to precede the activation,
    // or the session would be activated with the expiring token.
    EXPECT_TRUE(in_order(routes, {"GET /health/", "POST /token/refresh/", "POST /session/activate/"})) << joined(routes);
    EXPECT_EQ(service.renewals(), 1u);
    const auto activations = service.requests_to("/session/activate/");
    ASSERT_EQ(activations.size(), 1u);
    // A missing header becomes an empty string. That would pass the comparison with the old token,
    // so the "Bearer " prefix is checked as well.
    const std::string bearer = activations[0].header("Authorization").value_or("");
    EXPECT_EQ(bearer.rfind("Bearer ", 0), 0u);
    EXPECT_NE(bearer, "Bearer " + old_access) << "the renewed token is sent";

    const auto pings = service.requests_to("/ping/");
    ASSERT_EQ(pings.size(), 1u);
    // The ping carries the metadata file byte for byte. It is read after the run because the
    // program creates it during this first start.
    EXPECT_EQ(pings[0].body, test_support::read_file(home.path() / ".tessaro" / "install_meta.dat"));
    const auto log = log_records(home.path());
    EXPECT_TRUE(in_order(log, {"INFO | tessaro | 顺利连接到服务器.", "INFO | tessaro | load_gui_single: creating SinglePlayerScreen"}))
        << joined(log);
    EXPECT_TRUE(contains(log, "INFO | tessaro | App is up to date.")) << joined(log);
    EXPECT_TRUE(contains(log, "INFO | tessaro | Install meta Pinged successfully.")) << joined(log);
}

// Signed in, the language button stores the new language in the profile; the
// next start restores the session with that profile and stays in it.
TEST(StartupRun, ASignedInLanguageSwitchOutlivesARestart) {
    const test_support::TempDir home("tessaro-start");
    FakeGameService service;
    service.script("GET", "/health/", ScriptedReply::json(200, {{"status", "ok"}}));
    service.script("GET", "/version/", ScriptedReply::text(200, app_version() + "\n"));
    service.script("POST", "/ping/", ScriptedReply::json(200, {{"ok", true}}));
    service.script("PATCH", "/profile/update/", ScriptedReply::json(200, {{"profile", ordered_json::object()}}));
    const auto today = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02u", int(today.year()), unsigned(today.month()), unsigned(today.day()));
    // Kept in a variable because the second half of the test changes its language and scripts the
    // answer again.
    ordered_json user = {{"avatar", "avatar_1.png"}, {"last_login_date", stamp}, {"language", "en"}};
    service.script("GET", "/dataprofile/", ScriptedReply::json(200, {{"user", user}}));
    {
        token_vault::VaultOptions vault;
        vault.home = home.path().string();
        token_vault::SecureTokenManager store(service.api_url(), vault);
        store.save_tokens(service.issue_access_token(std::chrono::seconds(300)), service.issue_refresh_token());
    }

    // The variable makes the program press the language button during the run. The profile starts
    // at "en", so one switch ends in CHN.
    const ProgramRun first = run_program(home.path(), service.site_url(), {{"TESSARO_APP_RUN_SWITCH_LANGUAGE", "1"}});
    ASSERT_EQ(first.status, 0) << first.stderr_text;
    ASSERT_EQ(first.facts["IS_LOGGED_IN"], true);
    EXPECT_EQ(first.facts["language"], "CHN");
    const auto updates = service.requests_to("/profile/update/");
    ASSERT_EQ(updates.size(), 1u) << "the switch reached the profile";
    const ordered_json body = ordered_json::parse(updates[0].body);
    // The service has its own codes: what the program calls CHN travels as "zh-hans". The object
    // must hold this one key and no more.
    EXPECT_EQ(body, (ordered_json{{"language", "zh-hans"}}));

    // The service keeps what it was sent; the restart restores it.
    user["language"] = body["language"];
    service.script("GET", "/dataprofile/", ScriptedReply::json(200, {{"user", user}}));
    // Without the switch variable, so that CHN can only come from what the first run and the
    // service kept.
    const ProgramRun second = run_program(home.path(), service.site_url());
    ASSERT_EQ(second.status, 0) << second.stderr_text;
    EXPECT_EQ(second.facts["IS_LOGGED_IN"], true);
    EXPECT_EQ(second.facts["language"], "CHN") << "the restart stays in the chosen language";
}

// The service's profile in another language than the one the settings hold
// (another device switched it, or the switch never reached the service): the
// restore switches the whole interface to it, the window and the table in it
// as much as the session, and the next start keeps it.
TEST(StartupRun, AProfileInAnotherLanguageSwitchesTheWholeInterface) {
    // Home and service are shared by both cases below, so the second case begins with the settings
    // the first one left.
    const test_support::TempDir home("tessaro-start");
    FakeGameService service;
    service.script("GET", "/health/", ScriptedReply::json(200, {{"status", "ok"}}));
    service.script("GET", "/version/", ScriptedReply::text(200, app_version() + "\n"));
    service.script("POST", "/ping/", ScriptedReply::json(200, {{"ok", true}}));
    service.script("PATCH", "/profile/update/", ScriptedReply::json(200, {{"profile", ordered_json::object()}}));
    {
        token_vault::VaultOptions vault;
        vault.home = home.path().string();
        token_vault::SecureTokenManager store(service.api_url(), vault);
        store.save_tokens(service.issue_access_token(std::chrono::seconds(300)), service.issue_refresh_token());
    }
    struct Case {
        const char* settings;  // the language a signed-out first run switched to
        // The service's code for the language; the next field is the program's code for the same
        // one.
        const char* profile;
        const char* language;
        const char* window_title;
        const char* login_button;
        // The button names the language it would switch to, so it reads "中文" while the interface
        // is English.
        const char* language_button;
    };
    for (const Case c : {Case{"CHN", "en", "ENG", "Tessaro", "Sign Out", "中文"},
                         Case{"ENG", "zh-hans", "CHN", "青岚", "退出登录", "English"}}) {
        SCOPED_TRACE(c.language);
        // The settings in the other language: a signed-out run's switch.
        service.script("GET", "/dataprofile/", ScriptedReply::json(500, {{"error", "down"}}));
        std::string switched;
        // Each run switches once, so two are enough to reach either language. In the first case
        // the fresh home is detected as ENG and one switch gives CHN. In the second the restore
        // has left ENG: the first run gives CHN, the next ENG again.
        for (int i = 0; i < 2 && switched != c.settings; ++i) {
            const ProgramRun first = run_program(home.path(), service.site_url(), {{"TESSARO_APP_RUN_SWITCH_LANGUAGE", "1"}});
            ASSERT_EQ(first.status, 0) << first.stderr_text;
            switched = first.facts["language"].get<std::string>();
        }
        ASSERT_EQ(switched, c.settings);
        {
            // A new pair for each case, so the restore does not depend on what the signed-out runs
            // left of the earlier one.
            token_vault::VaultOptions vault;
            vault.home = home.path().string();
            token_vault::SecureTokenManager store(service.api_url(), vault);
            store.save_tokens(service.issue_access_token(std::chrono::seconds(300)), service.issue_refresh_token());
        }
        service.script("GET", "/dataprofile/",
                       ScriptedReply::json(200, {{"user", {{"avatar", "avatar_1.png"}, {"language", c.profile}}}}));
        // Forgets the requests of the switching runs, so the check on profile updates at the end
        // sees only the two starts that follow.
        service.clear_log();
        // The first pass meets settings in the other language and has to switch. The second finds
        // them already changed and must show the same.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "the restore" : "the next start");
            const ProgramRun second = run_program(home.path(), service.site_url());
            ASSERT_EQ(second.status, 0) << second.stderr_text;
            ASSERT_EQ(second.facts["IS_LOGGED_IN"], true);
            EXPECT_EQ(second.facts["language"], c.language);
            EXPECT_EQ(second.facts["window_title"], c.window_title);
            EXPECT_EQ(second.facts["login_button"], c.login_button);
            EXPECT_EQ(second.facts["language_button"], c.language_button);
        }
        // An update of something else is allowed, since this profile has no last_login_date. Only
        // a language in the body is an error, and no update at all passes too.
        for (const auto& update : service.requests_to("/profile/update/"))
            EXPECT_EQ(update.body.find("language"), std::string::npos) << "the service's own language is not sent back: "
                                                                       << update.body;
    }
}

// Started as a phone or a tablet on our own layers: the device class from the
// platform's query, the advertising bridge started, the signed-out player's
// interstitial preloaded with the platform's test unit, and the round end's
// interstitial and the settings' privacy options reaching the bridge.
TEST(StartupRun, AsAPhoneOrATabletTheDeviceAndAdvertisingPathsAreReached) {
    struct Case {
        const char* platform;
        const char* device;
        const char* device_line;
    };
    // The two cases differ in platform, device class and scale factor. No tokens are stored in the
    // fresh home, so the player is signed out, as the preload needs.
    for (const Case k : {Case{"android", "phone", "INFO | root | ==== Device type: phone, Mobile: True, Scale factor: 0.5 ===="},
                         Case{"ios", "tablet", "INFO | root | ==== Device type: tablet, Mobile: True, Scale factor: 0.9 ===="}}) {
        SCOPED_TRACE(k.platform);
        const test_support::TempDir home("tessaro-start");
        FakeGameService service;
        service.script("GET", "/health/", ScriptedReply::json(200, {{"status", "ok"}}));
        service.script("GET", "/version/", ScriptedReply::text(200, app_version() + "\n"));
        service.script("POST", "/ping/", ScriptedReply::json(200, {{"ok", true}}));
        const ProgramRun run = run_program(home.path(), service.site_url(),
                                           {{"TESSARO_APP_RUN_PLATFORM", k.platform}, {"TESSARO_APP_RUN_DEVICE", k.device}});
        ASSERT_EQ(run.status, 0) << run.stderr_text;
        EXPECT_EQ(run.facts["platform"], k.platform);
        EXPECT_EQ(run.facts["device_type"], k.device);
        EXPECT_EQ(run.facts["is_mobile"], true);
        EXPECT_EQ(run.facts["IS_LOGGED_IN"], false);
        EXPECT_TRUE(contains(log_records(home.path()), k.device_line)) << joined(log_records(home.path()));

        ASSERT_TRUE(run.facts["ads"].is_array()) << run.facts.dump();
        const auto calls = run.facts["ads"].get<std::vector<std::string>>();
        // An exact count, since the calls are then checked by position: start, preload, ready,
        // show, privacy. An extra or repeated call fails here.
        ASSERT_EQ(calls.size(), 5u) << run.facts["ads"].dump();
        const std::string start = calls[0];
        if (std::string(k.platform) == "ios") {
            EXPECT_EQ(start.rfind("start debug_eea=true hash=", 0), 0u) << start;
            // A UUID as text has 32 hex digits and 4 hyphens, 36 characters. Its value is not
            // fixed, only its length.
            EXPECT_EQ(start.size(), std::string("start debug_eea=true hash=").size() + 36) << "a test device's UUID";
        } else {
            EXPECT_EQ(start, "start debug_eea=true hash=none");
        }
        // The expected unit is taken from the parameters the program itself reports, so the test
        // holds no copy of the identifier. The reference stays valid as long as `run` does.
        const ordered_json& unit = run.facts["game_params_ad"][k.platform]["int_id_test"];
        ASSERT_TRUE(unit.is_string());
        EXPECT_EQ(calls[1], "preload " + unit.get<std::string>()) << "the test unit of this platform";
        EXPECT_EQ(calls[2], "ready");
        EXPECT_EQ(calls[3], "show") << "the round end's interstitial";
        EXPECT_EQ(calls[4], "privacy") << "the settings' privacy options";
    }
}

// Signed in on a phone or a tablet while an interstitial waits: the sign-in
// discards it through the advertising layer.
TEST(StartupRun, ASignInOnAPhoneOrATabletDiscardsAWaitingInterstitial) {
    for (const char* platform : {"android", "ios"}) {
        SCOPED_TRACE(platform);
        const test_support::TempDir home("tessaro-start");
        FakeGameService service;
        service.script("GET", "/health/", ScriptedReply::json(200, {{"status", "ok"}}));
        service.script("GET", "/version/", ScriptedReply::text(200, app_version() + "\n"));
        service.script("POST", "/ping/", ScriptedReply::json(200, {{"ok", true}}));
        service.script("PATCH", "/profile/update/", ScriptedReply::json(200, {{"profile", ordered_json::object()}}));
        service.script("GET", "/dataprofile/",
                       ScriptedReply::json(200, {{"user", {{"avatar", "avatar_1.png"}, {"language", "en"}}}}));
        // Both tokens travel in one variable, access token first, with a colon between them.
        // Nothing is put in the vault: this sign-in happens during the run, not as a restore.
        const std::string tokens =
            service.issue_access_token(std::chrono::seconds(300)) + ":" + service.issue_refresh_token();
        const ProgramRun run = run_program(home.path(), service.site_url(),
                                           {{"TESSARO_APP_RUN_PLATFORM", platform}, {"TESSARO_APP_RUN_SIGN_IN", tokens}});
        ASSERT_EQ(run.status, 0) << run.stderr_text;
        EXPECT_EQ(run.facts["IS_LOGGED_IN"], true);
        ASSERT_TRUE(run.facts["ads"].is_array()) << run.facts.dump();
        const auto calls = run.facts["ads"].get<std::vector<std::string>>();
        ASSERT_GE(calls.size(), 7u) << run.facts["ads"].dump();
        // The first five calls are those of the signed-out start, ending with "privacy". This
        // fixes the border, so that what follows belongs to the sign-in.
        EXPECT_EQ(calls[4], "privacy");
        // The rest must be exactly these two: the layer asks whether an interstitial waits, then
        // discards it. A preload after the "clear" would make the lists differ.
        EXPECT_EQ(std::vector<std::string>(calls.begin() + 5, calls.end()), (std::vector<std::string>{"ready", "clear"}))
            << run.facts["ads"].dump();
    }
}

TEST(StartupRun, AFailingSignInStepIsLoggedAndTheTableIsShownSignedOut) {
    struct Case {
        const char* step;
        const char* line;
    };
    // The first two steps throw with a text, which the log repeats. The third stands for something
    // thrown that carries no text, logged as "unknown error".
    for (const Case c : {Case{"check_user_info", "ERROR | tessaro | Session restore failed: activation refused"},
                         Case{"set_game_parameters", "ERROR | tessaro | Session restore failed: game parameters unreadable"},
                         Case{"unknown", "ERROR | tessaro | Session restore failed: unknown error"}}) {
        SCOPED_TRACE(c.step);
        const test_support::TempDir home("tessaro-start");
        FakeGameService service;
        service.script("GET", "/health/", ScriptedReply::json(200, {{"status", "ok"}}));
        service.script("GET", "/version/", ScriptedReply::text(200, app_version() + "\n"));
        service.script("POST", "/ping/", ScriptedReply::json(200, {{"ok", true}}));

        const ProgramRun run = run_program(home.path(), service.site_url(), {{"TESSARO_APP_RUN_FAIL", c.step}});
        ASSERT_EQ(run.status, 0) << run.stderr_text;
        EXPECT_EQ(run.facts["screen"], "single_player");
        EXPECT_EQ(run.facts["isConnected"], true);
        EXPECT_EQ(run.facts["IS_LOGGED_IN"], false) << "the step had signed in before it threw";
        EXPECT_EQ(run.facts["new_button"], true);
        const auto log = log_records(home.path());
        // The error has to fall between the connection and the table. The closing line after it
        // shows that the program went on to a normal end.
        EXPECT_TRUE(in_order(log, {"INFO | tessaro | 顺利连接到服务器.", c.line,
                                   "INFO | tessaro | load_gui_single: creating SinglePlayerScreen",
                                   "INFO | tessaro | ==== Bye! See you next time! ===="}))
            << joined(log);
    }
}
