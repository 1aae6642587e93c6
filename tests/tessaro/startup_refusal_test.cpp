// The staged program, started by its launcher in a child process, when the
// start-up must refuse: a data folder others can write or another user owns,
// a read-only home, a log that cannot be opened, a damaged language file.
// Each run ends with the reason on the error stream and status 1, by no
// signal, and leaves the refused data folder as it was. Oversized and
// non-regular records do not keep the table from showing.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t NOBODY = 65534;

struct Exit {
    bool exited = false;
    int status = -1;
    int signal = 0;
    long max_rss_kib = 0;
    std::string stdout_text;
    std::string stderr_text;
};

// Runs `program` with a clean environment and HOME = home; as `as_user`
// when given (the caller is root). A run that has not ended after a minute
// is killed and reported as signalled.
// `platform`: the environment's entries that choose the window system.
Exit run(const std::vector<std::string>& args, const fs::path& home, const fs::path& err_file,
         std::optional<uid_t> as_user = std::nullopt,
         const std::vector<std::string>& platform = {"QT_QPA_PLATFORM=offscreen"}) {
    // TMPDIR kept: what the program puts there (Qt's runtime folder) stays in
    // the run's temporary folder.
    std::vector<std::string> vars = {"HOME=" + home.string(), "SDL_AUDIODRIVER=dummy", "LANG=C", "PATH=/usr/bin:/bin",
                                     "TMPDIR=" + fs::temp_directory_path().string()};
    vars.insert(vars.end(), platform.begin(), platform.end());
    std::vector<char*> envp;
    for (const auto& v : vars) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const fs::path out_file = err_file.string() + ".out";

    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) ::dup2(fd, 2);
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) ::dup2(out, 1);
        if (as_user && (::setgroups(0, nullptr) != 0 || ::setgid(*as_user) != 0 || ::setuid(*as_user) != 0)) _exit(97);
        ::execve(argv[0], argv.data(), envp.data());
        _exit(98);
    }
    Exit out;
    int status = 0;
    struct rusage usage {};
    // Real time only ends a program that hangs, well before the suite's time-out.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (::wait4(child, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "the program did not end within 90 s: " << argv[0];
            ::kill(child, SIGKILL);
            ::wait4(child, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out.max_rss_kib = usage.ru_maxrss;
    out.exited = WIFEXITED(status);
    out.status = out.exited ? WEXITSTATUS(status) : -1;
    out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::ifstream in(err_file);
    out.stderr_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::ifstream printed(out_file);
    out.stdout_text.assign(std::istreambuf_iterator<char>(printed), std::istreambuf_iterator<char>());
    return out;
}

std::string staged_launcher() { return (fs::path(TESSARO_STAGE_DIR) / "launcher").string(); }

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

void expect_clean_refusal(const Exit& e, const std::string& reason) {
    EXPECT_EQ(e.signal, 0) << e.stderr_text;
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, 1) << e.stderr_text;
    EXPECT_NE(e.stderr_text.find("launcher: "), std::string::npos) << e.stderr_text;
    EXPECT_NE(e.stderr_text.find(reason), std::string::npos) << e.stderr_text;
}

TEST(StartupRefusal, AnUnsafeDataFolderOrLogEndsWithStatusOne) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& data)> prepare;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a data folder others can write", [](const fs::path& data) { ::chmod(data.c_str(), 0777); },
         "the data folder can be written by other users"},
        {"a data folder of another user",
         [](const fs::path& data) {
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(data.c_str(), NOBODY, NOBODY), 0);
             } else {
                 ::chmod(data.c_str(), 0770);  // no other user to hand it to: open to the group instead
             }
         },
         "the data folder"},
        {"a log that is a folder", [](const fs::path& data) { fs::create_directory(data / "tessaro.log"); },
         "tessaro.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir home;
        const fs::path data = home.path() / ".tessaro";
        ::mkdir(data.c_str(), 0700);
        c.prepare(data);
        const auto before = listing(data);
        const Exit e = run({staged_launcher()}, home.path(), home.path() / "stderr.txt");
        expect_clean_refusal(e, c.reason);
        EXPECT_EQ(listing(data), before);
    }
}

// No window system to reach: no DISPLAY, or one that names no X server. The
// start-up ends with one line and status 1, before the data folder is made.
TEST(StartupRefusal, NoDisplayEndsWithStatusOne) {
    // A display number no server of this machine holds.
    int free_display = 4817;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(free_display)) ||
           fs::exists("/tmp/.X" + std::to_string(free_display) + "-lock"))
        ++free_display;
    struct Case {
        const char* name;
        std::vector<std::string> platform;
    };
    const std::vector<Case> cases = {
        {"DISPLAY not set", {}},
        {"DISPLAY empty", {"DISPLAY="}},
        {"DISPLAY naming no server", {"DISPLAY=:" + std::to_string(free_display)}},
        {"the X platform asked for by name", {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + std::to_string(free_display)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir home;
        const Exit e = run({staged_launcher()}, home.path(), home.path() / "stderr.txt", std::nullopt, c.platform);
        expect_clean_refusal(e, "no display can be opened");
        EXPECT_EQ(std::count(e.stderr_text.begin(), e.stderr_text.end(), '\n'), 1) << e.stderr_text;
        EXPECT_EQ(e.stderr_text.rfind("launcher: ", 0), 0u) << e.stderr_text;
        EXPECT_FALSE(fs::exists(home.path() / ".tessaro"));
    }
}

// Runs the staged launcher under a file-size limit, its output on pipes (which
// the limit does not touch). A run that has not ended after two minutes is
// killed and reported as signalled.
// The session's runtime folder is set, as a desktop sets it (the toolkit
// would warn of its absence).
Exit run_with_file_limit(const fs::path& home, rlim_t limit, const std::vector<std::string>& args = {staged_launcher()}) {
    const fs::path runtime = home / "run";
    ::mkdir(runtime.c_str(), 0700);
    const std::vector<std::string> vars = {"HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen",
                                           "SDL_AUDIODRIVER=dummy", "LANG=C", "PATH=/usr/bin:/bin",
                                           "XDG_RUNTIME_DIR=" + runtime.string()};
    std::vector<char*> envp;
    for (const auto& v : vars) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        const struct rlimit cap {limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(97);
        // As the launcher does: a write past the limit fails instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        ::execve(argv[0], argv.data(), envp.data());
        _exit(98);
    }
    ::close(out[1]);
    ::close(err[1]);
    Exit e;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&e.stdout_text, &e.stderr_text};
    // Real time only ends a program that hangs, well before the suite's time-out.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int open_pipes = 2;
    while (open_pipes > 0 && std::chrono::steady_clock::now() < give_up) {
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                texts[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    if (open_pipes > 0) {
        ADD_FAILURE() << "the program did not end within 90 s: " << argv[0];
        ::kill(child, SIGKILL);
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    int status = 0;
    ::waitpid(child, &status, 0);
    e.exited = WIFEXITED(status);
    e.status = e.exited ? WEXITSTATUS(status) : -1;
    e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return e;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// Under a small file-size limit a write fails (no signal ends the program):
// start-up ends with its message alone and status 1, and the settings stay
// whole. At 0 and 100 bytes the log's first lines cannot be written.
TEST(StartupRefusal, AFileSizeLimitEndsWithStatusOneAndKeepsTheSettings) {
    const std::string settings = R"({"music_file": "bgmusic/theme_1.ogg", "nickname": "Mia", "language": "eng"})";
    for (const rlim_t limit : {rlim_t{0}, rlim_t{100}}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        test_support::TempDir home;
        const fs::path data = home.path() / ".tessaro";
        ::mkdir(data.c_str(), 0700);
        test_support::write_file(data / "params.dat", settings);
        const Exit e = run_with_file_limit(home.path(), limit);
        expect_clean_refusal(e, "File too large");
        EXPECT_NE(e.stderr_text.find("log file"), std::string::npos) << e.stderr_text;
        EXPECT_EQ(lines_of(e.stderr_text).size(), 1u) << e.stderr_text;  // our line alone
        EXPECT_EQ(e.stderr_text.find("LOG ERROR"), std::string::npos) << e.stderr_text;
        EXPECT_EQ(test_support::read_file(data / "params.dat"), settings);
        for (const auto& entry : fs::directory_iterator(data))
            EXPECT_EQ(entry.path().filename().string().find("tmp."), std::string::npos) << entry.path();
    }
}

// A limit the start-up fits in (1 KiB, "ulimit -f 1"): the log is cut once
// it is reached, and the program goes on with one warning on its error stream.
TEST(StartupRefusal, ALogCutAfterTheStartIsToldOnceAndTheProgramGoesOn) {
    test_support::TempDir home;
    const Exit e = run_with_file_limit(home.path(), 1024, {TESSARO_APP_RUN, "http://127.0.0.1:9", "20"});
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.status, 0) << e.stderr_text;
    EXPECT_NE(e.stdout_text.find("\"screen\":\"single_player\""), std::string::npos) << e.stdout_text;
    const auto lines = lines_of(e.stderr_text);
    const auto told = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("cannot write the log file") != std::string::npos;
    });
    EXPECT_EQ(told, 1) << e.stderr_text;
    EXPECT_EQ(e.stderr_text.find("LOG ERROR"), std::string::npos) << e.stderr_text;
    EXPECT_EQ(fs::file_size(home.path() / ".tessaro" / "tessaro.log"), 1024u);
}

// Whether `user` may run the staged program and read its package.
bool staged_program_reachable_by(uid_t user) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) _exit(1);
        const fs::path package(TESSARO_PACKAGE_DIR);
        const bool ok = ::access(staged_launcher().c_str(), X_OK) == 0 &&
                        ::access((package / "libtessaro.so").c_str(), R_OK) == 0 &&
                        ::access((package / "locales" / "language_eng.json").c_str(), R_OK) == 0 &&
                        ::access((package / "fonts").c_str(), R_OK | X_OK) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(StartupRefusal, AReadOnlyHomeEndsWithStatusOne) {
    test_support::TempDir root;
    const fs::path home = root.path() / "home";
    fs::create_directory(home);
    std::optional<uid_t> as_user;
    if (::geteuid() == 0) {
        // Root writes anywhere: the program runs as another user, in a home it may not write.
        if (!staged_program_reachable_by(NOBODY)) GTEST_SKIP() << "the build tree is closed to other users";
        ::chmod(root.path().c_str(), 0755);
        as_user = NOBODY;
    }
    ::chmod(home.c_str(), 0555);
    const Exit e = run({staged_launcher()}, home, root.path() / "stderr.txt", as_user);
    ::chmod(home.c_str(), 0755);
    expect_clean_refusal(e, "cannot create the folder");
    EXPECT_TRUE(fs::is_empty(home));
}

// A stage of its own: the launcher copied, the package's entries linked to
// the built ones, and a locales folder of copies that a case may damage.
fs::path own_stage(const fs::path& root) {
    const fs::path stage = root / "stage";
    const fs::path package = stage / "QuibbCode";
    fs::create_directories(package / "locales");
    fs::copy_file(staged_launcher(), stage / "launcher");
    for (const auto& entry : fs::directory_iterator(fs::path(TESSARO_PACKAGE_DIR))) {
        if (entry.path().filename() == "locales") continue;
        fs::create_symlink(entry.path(), package / entry.path().filename());
    }
    for (const auto& entry : fs::directory_iterator(fs::path(TESSARO_PACKAGE_DIR) / "locales"))
        fs::copy_file(entry.path(), package / "locales" / entry.path().filename());
    return stage;
}

TEST(StartupRefusal, ADamagedLanguageFileEndsWithStatusOne) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> damage;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"not JSON", [](const fs::path& f) { std::ofstream(f, std::ios::trunc) << "{\"window_title\": "; },
         "is not UTF-8 JSON"},
        {"a FIFO",
         [](const fs::path& f) {
             fs::remove(f);
             ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         },
         "is not a regular file"},
        {"beyond the size limit",
         [](const fs::path& f) {
             // Sparse: the size without the disk.
             fs::resize_file(f, 200u * 1024 * 1024);
         },
         "is larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir root;
        const fs::path stage = own_stage(root.path());
        c.damage(stage / "QuibbCode" / "locales" / "language_eng.json");
        const fs::path home = root.path() / "home";
        fs::create_directory(home);
        const Exit e = run({(stage / "launcher").string()}, home, root.path() / "stderr.txt");
        expect_clean_refusal(e, c.reason);
        EXPECT_NE(e.stderr_text.find("language_eng.json"), std::string::npos) << e.stderr_text;
    }
}

// A record a player could not have written: larger than any the program
// writes (sparse, so it costs no disk), or no regular file.
TEST(StartupRecords, OversizedAndNonRegularRecordsAreSetAsideAndTheTableShows) {
    struct Case {
        const char* name;
        const char* file;
        bool fifo;
    };
    const std::vector<Case> cases = {
        {"200 MB settings", "params.dat", false},
        {"200 MB install record", "install_meta.dat", false},
        {"200 MB round file", "game_state_save.dat", false},
        {"200 MB records file", ".player_records.dat", false},
        {"settings as a FIFO", "params.dat", true},
        {"install record as a FIFO", "install_meta.dat", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir home;
        const fs::path data = home.path() / ".tessaro";
        ::mkdir(data.c_str(), 0700);
        const fs::path file = data / c.file;
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else {
            std::ofstream(file) << "{\"music_file\": \"x\", \"pad\": \"";
            fs::resize_file(file, 200u * 1024 * 1024);
        }
        const Exit e = run({TESSARO_APP_RUN, "http://127.0.0.1:9", "20"}, home.path(), home.path() / "stderr.txt");
        EXPECT_EQ(e.signal, 0);
        ASSERT_EQ(e.status, 0) << e.stderr_text;
        EXPECT_NE(e.stdout_text.find("\"screen\":"), std::string::npos) << e.stdout_text;
#ifndef __SANITIZE_ADDRESS__
        // Nothing of the large file was read (the program alone stays under this).
        EXPECT_LT(e.max_rss_kib, 100 * 1024) << e.max_rss_kib << " KiB";
#endif
        const bool set_aside = std::string(c.file) == "params.dat" || std::string(c.file) == "install_meta.dat";
        if (set_aside) {
            EXPECT_TRUE(fs::exists(fs::path(file.string() + ".bad")));
            EXPECT_TRUE(fs::is_regular_file(file));  // written afresh
            EXPECT_LT(fs::file_size(file), 4096u);
        } else if (!c.fifo) {
            EXPECT_EQ(fs::file_size(file), 200u * 1024 * 1024);  // read only on a load, and left as it is
        }
    }
}

// A process killed while writing the records leaves its temporary file
// beside them; the next start removes it, whether or not it reads the
// records (here the service is unreachable: they are not read), and leaves
// the temporary of a process that still runs.
TEST(StartupRecords, StaleTemporariesOfTheRecordsAreRemovedAtStart) {
    test_support::TempDir home;
    const fs::path data = home.path() / ".tessaro";
    ::mkdir(data.c_str(), 0700);
    // A process that has ended: a child that exited.
    const pid_t gone = ::fork();
    if (gone == 0) _exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string ended = std::to_string(gone);
    // The vault's temporaries are named ".<file name>.tmp.<pid>.XXXXXX" (".new." for a creation).
    const std::vector<fs::path> stale = {data / ("..player_records.dat.tmp." + ended + ".a1b2c3"),
                                         data / ("..player_records.dat.new." + ended + ".d4e5f6")};
    const fs::path running = data / ("..player_records.dat.tmp." + std::to_string(::getpid()) + ".g7h8i9");
    for (const auto& f : stale) test_support::write_file(f, "half a record");
    test_support::write_file(running, "being written");
    const Exit e = run({TESSARO_APP_RUN, "http://127.0.0.1:9", "20"}, home.path(), home.path() / "stderr.txt");
    ASSERT_EQ(e.status, 0) << e.stderr_text;
    for (const auto& f : stale) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_TRUE(fs::exists(running));
}

// The same for the temporaries of the settings and the other JSON records,
// on a start that has nothing to write (the records exist from a first run):
// those of an ended process go, that of a running one stays, and a folder or
// another name with the prefix is left alone.
TEST(StartupRecords, StaleTemporariesOfTheSettingsAreRemovedAtStart) {
    test_support::TempDir home;
    const fs::path data = home.path() / ".tessaro";
    const Exit first = run({TESSARO_APP_RUN, "http://127.0.0.1:9", "20"}, home.path(), home.path() / "stderr.txt");
    ASSERT_EQ(first.status, 0) << first.stderr_text;
    ASSERT_TRUE(fs::is_regular_file(data / "params.dat"));
    const pid_t gone = ::fork();
    if (gone == 0) _exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string ended = std::to_string(gone);
    const fs::path stale = data / ("tmp.tessaro." + ended + ".Ab12Cd");
    const fs::path running = data / ("tmp.tessaro." + std::to_string(::getpid()) + ".Ef34Gh");
    const fs::path folder = data / ("tmp.tessaro." + ended + ".folder");
    const fs::path other = data / ("tmp.tessaro.x" + ended);
    test_support::write_file(stale, R"({"music_file": "bgmusic/th)");
    test_support::write_file(running, "being written");
    test_support::write_file(other, "not ours");
    fs::create_directory(folder);
    const Exit e = run({TESSARO_APP_RUN, "http://127.0.0.1:9", "20"}, home.path(), home.path() / "stderr.txt");
    ASSERT_EQ(e.status, 0) << e.stderr_text;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
