// The data folder and its files when someone else has prepared them: links,
// FIFOs, devices, folders open to others, stale temporary files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tessaro_storage/tessaro_storage.h"
#include "test_home.h"
#include "tests/support/fake_host.h"

namespace fs = std::filesystem;
namespace ts = tessaro_storage;
using nlohmann::ordered_json;
using storage_test::read_file;
using storage_test::TempDir;
using storage_test::write_file;

namespace {

ts::StorageEnv home_env(const fs::path& home) {
    ts::StorageEnv env;
    env.host = test_support::fake_host("linux", {{"HOME", home.string()}});
    return env;
}

// lstat describes a link itself, not its target. The mask drops the file type but keeps the
// setuid, setgid and sticky bits, so a stray one of these fails the comparison too.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The process id of a process that has ended.
pid_t ended_pid() {
    const pid_t child = fork();
    // _exit skips the exit handlers and the output buffers copied from the test process, which
    // would otherwise run or be written twice.
    if (child == 0) _exit(0);
    int status = 0;
    // Waiting also reaps the child; until then its id would still belong to an existing process.
    waitpid(child, &status, 0);
    return child;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(PrivateDataFolder, CreatedOwnerOnly) {
    TempDir home;
    ::umask(022);
    // Neither HOME nor its parent exists, so several levels are created. Under the mask 022 a
    // plain mkdir would give 0755, so 0700 has to be asked for.
    ts::DataDir dir(home_env(home.path() / "missing" / "home"));
    const fs::path data = dir.ensure();
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data.parent_path()), 0700u);
}

TEST(PrivateDataFolder, AFolderOthersCanWriteIsRefusedByEveryCall) {
    // The modes cover write access for the group alone and for everyone. 0722 shows that writing
    // counts even where reading is not allowed.
    for (const unsigned mode : {0770u, 0722u, 0777u}) {
        TempDir home;
        const fs::path data = home.dir(".tessaro");
        ::chmod(data.c_str(), mode);
        ts::DataDir dir(home_env(home.path()));
        // Unlike a plain file in the way, which fails once and then yields the path, this refusal
        // must be repeated, or a caller that retries would get the folder after all.
        for (int call = 0; call < 2; ++call) {
            try {
                dir.ensure();
                ADD_FAILURE() << std::oct << mode << " accepted";
            } catch (const fs::filesystem_error& e) {
                EXPECT_NE(std::string(e.what()).find(data.string()), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("other users"), std::string::npos) << e.what();
            }
        }
    }
    TempDir home;
    const fs::path data = home.dir(".tessaro");
    ::chmod(data.c_str(), 0755);  // readable by others is no threat to its records
    EXPECT_EQ(ts::DataDir(home_env(home.path())).ensure(), data);
}

TEST(PrivateDataFolder, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing a folder's owner needs root";
    TempDir home;
    const fs::path data = home.dir(".tessaro");
    ::chmod(data.c_str(), 0700);
    // The mode is already 0700, so ownership is the only ground left for refusing. Root could use
    // the folder regardless, so the refusal must come from comparing owners.
    ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
    ts::DataDir dir(home_env(home.path()));
    try {
        dir.ensure();
        ADD_FAILURE() << "accepted";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("another user"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(data.string()), std::string::npos) << e.what();
    }
}

TEST(LogFileOpening, LinksFifosAndFoldersAreRefusedAndTheirTargetsUntouched) {
    TempDir dir;
    const fs::path victim = dir.file("victim.txt", "precious");
    const fs::path link = dir.path() / "tessaro.log";
    fs::create_symlink(victim, link);
    EXPECT_THROW(ts::RotatingLogSink sink(link), fs::filesystem_error);
    EXPECT_THROW(ts::start_log_afresh(link, "--- first ---\n"), fs::filesystem_error);
    const fs::path dangling = dir.path() / "dangling.log";
    // An open that creates files and follows links would make the missing target, so its absence
    // is checked as well as the exception.
    fs::create_symlink(dir.path() / "would-be-created", dangling);
    EXPECT_THROW(ts::start_log_afresh(dangling, "x\n"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir.path() / "would-be-created"));
    EXPECT_EQ(read_file(victim), "precious");

    const fs::path fifo = dir.path() / "fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No reader: an open without care would block for good.
    EXPECT_THROW(ts::RotatingLogSink sink(fifo), fs::filesystem_error);
    EXPECT_THROW(ts::start_log_afresh(fifo, "x\n"), fs::filesystem_error);
    EXPECT_THROW(ts::RotatingLogSink sink(dir.dir("folder.log")), fs::filesystem_error);
}

TEST(LogFileOpening, CreatedOwnerOnlyAndStartedAfreshInPlace) {
    TempDir dir;
    const fs::path log = dir.path() / "tessaro.log";
    ts::start_log_afresh(log, "x\n");  // no file yet: nothing is created
    EXPECT_FALSE(fs::exists(log));
    { ts::RotatingLogSink sink(log); }
    EXPECT_EQ(mode_of(log), 0600u);

    write_file(log, "old run\nold run\n");
    ::chmod(log.c_str(), 0644);
    // The file was readable by others, so starting afresh must narrow its mode as well as replace
    // its content.
    ts::start_log_afresh(log, "--- Starting the game GUI ---\n");
    EXPECT_EQ(read_file(log), "--- Starting the game GUI ---\n");
    EXPECT_EQ(mode_of(log), 0600u);
}

TEST(RecordReading, OnlyRegularFilesAreRead) {
    TempDir dir;
    const fs::path real = dir.file("real.dat", R"({"a": 1})");
    const fs::path link = dir.path() / "params.dat";
    fs::create_symlink(real, link);
    const fs::path fifo = dir.path() / "fifo.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Differs from the content of real.dat, so getting it back for the link shows that the link
    // was not followed.
    const ordered_json fallback = {{"default", true}};

    // A fifo without a writer and /dev/zero, if opened or read, would never end.
    for (const fs::path& p : {link, fifo, fs::path("/dev/zero"), dir.dir("folder.dat"), dir.path() / "missing.dat"}) {
        EXPECT_EQ(ts::load_json(p, fallback), fallback) << p;
        EXPECT_FALSE(ts::read_regular_file(p).has_value()) << p;
    }
    // The same file loads under its own name, so it was the link that was refused, not the
    // content.
    EXPECT_EQ(ts::load_json(real, fallback), ordered_json({{"a", 1}}));
}

TEST(RecordReading, EachFaultIsToldAndNothingBeyondTheLimitIsRead) {
    TempDir dir;
    // The limit is inclusive: 64 bytes are accepted at a limit of 64, and 65 are too many.
    const fs::path at_limit = dir.file("at_limit.dat", std::string(64, 'x'));
    const fs::path over = dir.file("over.dat", std::string(65, 'x'));
    const fs::path sparse = dir.file("sparse.dat", "{");
    // Extending the file gives it a size of 200 MiB without writing that much data. A reader that
    // loaded it before checking would need all that memory.
    fs::resize_file(sparse, 200u * 1024 * 1024);
    const fs::path fifo = dir.path() / "fifo.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = dir.path() / "link.dat";
    fs::create_symlink(at_limit, link);
    struct Case {
        fs::path path;
        ts::FileFault fault;
    };
    const Case cases[] = {{at_limit, ts::FileFault::None},          {over, ts::FileFault::TooLarge},
                          {sparse, ts::FileFault::TooLarge},        {fifo, ts::FileFault::NotRegular},
                          {link, ts::FileFault::NotRegular},        {dir.dir("folder.dat"), ts::FileFault::NotRegular},
                          {dir.path() / "missing.dat", ts::FileFault::Missing}};
    for (const Case& c : cases) {
        const ts::FileBytes read = ts::read_regular_file_within(c.path, 64);
        EXPECT_EQ(read.fault, c.fault) << c.path;
        // A fault comes with no bytes at all, so a file over the limit does not yield its first
        // 64.
        EXPECT_EQ(read.bytes.size(), c.fault == ts::FileFault::None ? 64u : 0u) << c.path;
    }
    EXPECT_EQ(ts::file_fault_text(ts::FileFault::TooLarge, 64), "larger than 64 bytes");

    const ts::JsonFile json = ts::read_json_file(sparse, ts::JSON_READ_LIMIT);
    EXPECT_FALSE(json.value);
    EXPECT_FALSE(json.missing);
    // 4194304 is 4 * 1024 * 1024, the value of JSON_READ_LIMIT.
    EXPECT_EQ(json.fault, "larger than 4194304 bytes");
    // A missing file has a flag of its own, so callers can tell a first run from a damaged record.
    EXPECT_TRUE(ts::read_json_file(dir.path() / "missing.dat", 64).missing);
    EXPECT_EQ(ts::read_json_file(over, 64).fault, "larger than 64 bytes");
    // The 64 bytes pass the size check and fail only in parsing, which gives a different text.
    EXPECT_EQ(ts::read_json_file(at_limit, 64).fault, "not UTF-8 JSON");
}

TEST(RecordWriting, ALinkAtTheTargetIsReplacedNotFollowed) {
    TempDir dir;
    const fs::path victim = dir.file("victim.txt", "precious");
    const fs::path target = dir.path() / "params.dat";
    fs::create_symlink(victim, target);
    // Writing through the link would change victim.txt and leave the link in place; instead a new
    // regular file must take over the name.
    ts::save_json({{"a", 1}}, target);
    EXPECT_FALSE(fs::is_symlink(target));
    // The exact text is compared, including the space after the colon, which nlohmann's default
    // dump leaves out.
    EXPECT_EQ(read_file(target), R"({"a": 1})");
    EXPECT_EQ(read_file(victim), "precious");
}

TEST(TemporaryFiles, StaleOnesAreRemovedAtTheNextWrite) {
    TempDir dir;
    // A temporary file's name is the prefix, the id of the process that wrote it, a dot and a
    // suffix. The id decides whether the writer may still be at work.
    const std::string prefix = ts::TEMP_FILE_PREFIX;
    const std::string dead = prefix + std::to_string(ended_pid()) + ".a1b2c3";
    const std::string mine = prefix + std::to_string(::getpid()) + ".d4e5f6";       // a save in progress here
    const std::string live = prefix + std::to_string(::getppid()) + ".g7h8i9";      // another running process
    const std::string old_live = prefix + std::to_string(::getppid()) + ".j0k1l2";  // its id in use again
    for (const auto& name : {dead, mine, live, old_live}) dir.file(name, std::string(1000, 'x'));
    const fs::path old_path = dir.path() / old_live;
    // Moved back 25 hours from its own time. The id belongs to a running process, so only the age
    // can mark this file as stale.
    fs::last_write_time(old_path, fs::last_write_time(old_path) - std::chrono::hours(25));
    dir.file("tmpunrelated", "not ours");
    // A folder carries a dead process's id too, but must survive, since only files are cleared
    // away.
    const fs::path dead_folder = dir.dir(prefix + std::to_string(ended_pid()) + ".folder");
    fs::create_symlink(dir.path() / "tmpunrelated", dir.path() / (prefix + std::to_string(ended_pid()) + ".link"));

    // The clearing is part of saving, so one ordinary write into the folder sets it off.
    ts::save_json({{"k", "v"}}, dir.path() / "params.dat");

    auto names = names_in(dir.path());
    // The files named by dead and old_live are left out and must be gone. The parent's recent file
    // and this process's own stay, as removing them could spoil a save in progress.
    std::vector<std::string> expected = {"params.dat", "tmpunrelated", mine, live,
                                         dead_folder.filename().string()};
    // The id in the link's name was not kept, so the name is taken from the listing.
    for (const auto& n : names)
        if (n.find(".link") != std::string::npos) expected.push_back(n);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}
