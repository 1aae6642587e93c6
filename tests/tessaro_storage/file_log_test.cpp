/*
 * Checks the log's line format, its rotation by size, the process-wide set-up and the caller's
 * position in each record. Most tests put a RotatingLogSink of their own in a temporary folder,
 * log through a local spdlog logger and read the file back without flushing, so a record must be
 * in the file once the log call returns. The set-up and named-logger tests use the shared root and
 * tessaro loggers instead, where a sink or level left behind would reach later tests.
 */
#include "tessaro_storage/file_log.h"

#include <sys/types.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "tessaro_storage/data_dir.h"
#include "tessaro_storage/named_logger.h"
#include "test_home.h"

namespace fs = std::filesystem;
namespace ts = tessaro_storage;
using storage_test::read_file;
using storage_test::TempDir;
using storage_test::write_file;

namespace {

// A final line end gives no extra empty entry, so the number of entries equals the number of
// records. A missing final line end goes unnoticed here and needs a check of its own.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A fixed origin keeps line lengths independent of where the test logs. Records show only the base
// name, as board_view.cpp:321.
const spdlog::source_loc here{"/src/deep/folder/board_view.cpp", 321, "f"};

std::shared_ptr<ts::RotatingLogSink> make_sink(const fs::path& path, std::size_t max = ts::LOG_ROTATION_BYTES) {
    auto sink = std::make_shared<ts::RotatingLogSink>(path, max);
    // A directly constructed spdlog::logger leaves its sinks' formatters alone, so without this
    // the lines would have spdlog's default layout.
    sink->set_formatter(ts::make_log_formatter());
    return sink;
}

// Bytes of the line one record makes, line end included.
std::size_t line_bytes(const std::string& logger, const std::string& message) {
    // The time in this message differs from that of the real record, but the time field has a
    // fixed width, so the byte count is the same.
    spdlog::details::log_msg msg(here, logger, spdlog::level::info, message);
    spdlog::memory_buf_t buf;
    ts::make_log_formatter()->format(msg, buf);
    return buf.size();
}

const std::string time_re = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";

}  // namespace

TEST(LogFormat, FiveFieldsSeparatedBySpaceBarSpace) {
    TempDir dir;
    auto sink = make_sink(dir.path() / "tessaro.log");
    spdlog::logger log("root", sink);
    // A new spdlog logger starts at the info level and would drop the DEBUG record.
    log.set_level(spdlog::level::debug);
    const struct {
        spdlog::level::level_enum level;
        const char* name;
    } levels[] = {{spdlog::level::debug, "DEBUG"},
                  {spdlog::level::info, "INFO"},
                  {spdlog::level::warn, "WARNING"},
                  {spdlog::level::err, "ERROR"},
                  {spdlog::level::critical, "CRITICAL"}};
    // The message holds the separator itself: it is the last field and is written unescaped.
    for (const auto& l : levels) log.log(here, l.level, "message 玩家 | x");
    SPDLOG_LOGGER_INFO((&log), "from line {}", __LINE__);
    // Must stay directly below the macro call, whose line number it works out.
    const int macro_line = __LINE__ - 1;

    const auto lines = lines_of(read_file(dir.path() / "tessaro.log"));
    ASSERT_EQ(lines.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) {
        const std::regex form("^" + time_re + " \\| " + levels[i].name +
                              R"( \| root \| board_view\.cpp:321 \| message 玩家 \| x$)");
        EXPECT_TRUE(std::regex_match(lines[i], form)) << lines[i];
    }
    EXPECT_NE(lines[5].find(" | INFO | root | file_log_test.cpp:" + std::to_string(macro_line) + " | from line "),
              std::string::npos)
        << lines[5];
    EXPECT_EQ(read_file(dir.path() / "tessaro.log").back(), '\n');
}

TEST(LogRotation, AtOneMillionBytesCountedInBytes) {
    const std::string message = "日志 rotation probe";  // multi-byte: bytes, not characters, count
    // Rotation is due when the present size plus the new line reaches 1,000,000. With a line of 80
    // bytes, a file of 919,919 grows to 999,999 and stays, while one of 919,920 would reach
    // 1,000,000 and is rotated first.
    const std::size_t line = line_bytes("root", message);
    const struct {
        std::size_t before;
        bool rotates;
    } cases[] = {{1'000'000 - line - 1, false}, {1'000'000 - line, true}, {999'999, true}};
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path path = dir.path() / "tessaro.log";
        const std::string old(c.before, 'o');
        // The old content is there before the sink is made, so bytes from an earlier run must
        // count towards the limit.
        write_file(path, old);
        write_file(dir.path() / "tessaro.log.1", "older backup");
        spdlog::logger log("root", make_sink(path));
        log.log(here, spdlog::level::info, message);

        const std::string now = read_file(path);
        if (c.rotates) {
            EXPECT_EQ(now.size(), line) << c.before;
            // The full file replaces the older backup. Only one backup is kept, so no
            // tessaro.log.2 may appear in either case.
            EXPECT_EQ(read_file(dir.path() / "tessaro.log.1"), old) << c.before;
        } else {
            EXPECT_EQ(now.size(), c.before + line) << c.before;
            EXPECT_EQ(read_file(dir.path() / "tessaro.log.1"), "older backup") << c.before;
        }
        EXPECT_FALSE(fs::exists(dir.path() / "tessaro.log.2"));
    }
}

TEST(LogRotation, AnEmptyFileIsNeverRotated) {
    TempDir dir;
    const fs::path path = dir.path() / "tessaro.log";
    write_file(dir.path() / "tessaro.log.1", "previous run");
    spdlog::logger log("root", make_sink(path));
    // One record above the limit still goes into the empty file, because rotating first would
    // replace the useful backup with an empty one.
    const std::string huge(1'200'000, 'h');
    log.log(here, spdlog::level::info, huge);
    EXPECT_EQ(read_file(dir.path() / "tessaro.log.1"), "previous run");
    const std::string big_line = read_file(path);
    EXPECT_GT(big_line.size(), 1'200'000u);

    log.log(here, spdlog::level::info, "next");  // the oversized file rotates before the next line
    EXPECT_EQ(read_file(dir.path() / "tessaro.log.1"), big_line);
    EXPECT_EQ(read_file(path).size(), line_bytes("root", "next"));
}

TEST(LogRotation, TruncationByAnotherWriterIsSeen) {
    TempDir dir;
    const fs::path path = dir.path() / "tessaro.log";
    spdlog::logger log("root", make_sink(path));
    log.log(here, spdlog::level::info, std::string(900'000, 'x'));
    write_file(path, "--- header ---\n");  // emptied and rewritten behind the sink's back
    log.log(here, spdlog::level::info, "after");
    const std::string text = read_file(path);
    EXPECT_EQ(text.rfind("--- header ---\n", 0), 0u);
    // The header is 15 bytes with its line end. A sink writing at its old position, beyond
    // 900,000, would leave a gap and a far larger file.
    EXPECT_EQ(text.size(), 15 + line_bytes("root", "after"));
    EXPECT_FALSE(fs::exists(dir.path() / "tessaro.log.1"));
}

TEST(LogRotation, SeveralThreadsWriteWholeLinesAndLoseNoneInARotation) {
    TempDir dir;
    const fs::path path = dir.path() / "tessaro.log";
    auto sink = make_sink(path);
    spdlog::logger log("tessaro", sink);
    constexpr int threads = 8;
    // The total must stay between one and two times the limit: a second rotation would overwrite
    // the backup and lose its records.
    constexpr int per_thread = 1500;  // about 1.4 MB in total: exactly one rotation
    const std::string padding(40, '.');
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The rest is
        // shared by reference and outlives the threads, which are joined below.
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) log.log(here, spdlog::level::info, "t{} n{} {}", t, i, padding);
        });
    }
    for (auto& w : workers) w.join();

    const std::string backup = read_file(dir.path() / "tessaro.log.1");
    ASSERT_FALSE(backup.empty());
    // Rotation comes before the line that would reach the limit, so the backup stays below it.
    EXPECT_LT(backup.size(), ts::LOG_ROTATION_BYTES);
    // The thread number is matched as a single digit, which holds for up to ten threads.
    const std::regex form("^" + time_re + R"( \| INFO \| tessaro \| board_view\.cpp:321 \| t(\d) n(\d+) \.{40}$)");
    // Holds the record number expected next from each thread. Threads may interleave freely, but
    // each one's numbers must rise by one: t3 n0, t5 n0, t3 n1 passes, while t3 n0, t3 n2 fails.
    std::vector<int> next(threads, 0);
    int total = 0;
    // The backup comes first because it holds the earlier records; the other order would break the
    // counting.
    for (const auto& line : lines_of(backup + read_file(path))) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        const int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++);
        ++total;
    }
    // Catches records missing from the end of a thread's run, which leave no gap in its numbers.
    EXPECT_EQ(total, threads * per_thread);
}

TEST(LogSink, AFileThatCannotBeOpenedIsAnError) {
    TempDir dir;
    // A folder under the log's name blocks the opening even for root, whom file permissions would
    // not stop.
    fs::create_directory(dir.path() / "tessaro.log");
    EXPECT_THROW(ts::RotatingLogSink(dir.path() / "tessaro.log"), fs::filesystem_error);
}

// The process-wide set-up: both loggers, the first record, idempotence,
// the INFO level and Qt's messages.
TEST(SetupFileLogging, AttachesOnceToBothLoggers) {
    const fs::path path = ts::log_file_path();
    write_file(path, "previous run\n");
    // Must be the first set-up in this process, since a repeated one writes no initial record. The
    // earlier content has to stay in front of it.
    ts::setup_file_logging();

    auto lines = lines_of(read_file(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "previous run");
    const std::regex init("^" + time_re + R"( \| INFO \| root \| file_log\.cpp:\d+ \| Tessaro: logging initialized -> )" +
                          path.string() + "$");
    EXPECT_TRUE(std::regex_match(lines[1], init)) << lines[1];

    // A second sink would write every later record twice, so the count of five below also shows
    // that nothing was attached again.
    ts::setup_file_logging();
    auto root = tessaro_log::root();
    auto tessaro = tessaro_log::tessaro();
    SPDLOG_LOGGER_DEBUG(root, "hidden debug");
    SPDLOG_LOGGER_DEBUG(tessaro, "hidden debug");
    SPDLOG_LOGGER_WARN(root, "警告 {}", 1);
    SPDLOG_LOGGER_INFO(tessaro, "from a module");
    qWarning("from the toolkit");

    lines = lines_of(read_file(path));
    ASSERT_EQ(lines.size(), 5u) << read_file(path);
    EXPECT_NE(lines[2].find(" | WARNING | root | file_log_test.cpp:"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(" | 警告 1"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(" | INFO | tessaro | file_log_test.cpp:"), std::string::npos) << lines[3];
    // The origin is left unchecked, because Qt passes a file and line only in builds that define
    // its message context.
    EXPECT_NE(lines[4].find(" | WARNING | tessaro | "), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find(" | from the toolkit"), std::string::npos) << lines[4];
}

TEST(NamedLoggers, EveryCallFormRecordsTheBaseNameAndLineOfItsCaller) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    sink->set_formatter(ts::make_log_formatter());
    const auto root = tessaro_log::root();
    const auto tessaro = tessaro_log::tessaro();
    // Only root logs at debug here, so only its level is changed and later restored.
    const auto root_level = root->level();
    root->sinks().push_back(sink);
    tessaro->sinks().push_back(sink);
    root->set_level(spdlog::level::debug);

    // Each entry must follow its call at once, as the line number is counted back from the entry.
    // A line inserted between them breaks the expectation.
    std::vector<std::pair<int, std::string>> expected;  // line of the call, "LEVEL | logger"
    tessaro_log::root()->info("info {}", 1);
    expected.emplace_back(__LINE__ - 1, "INFO | root");
    tessaro_log::tessaro()->error("error {} {}", "a", 2.5);
    expected.emplace_back(__LINE__ - 1, "ERROR | tessaro");
    root->warn("kept handle");
    expected.emplace_back(__LINE__ - 1, "WARNING | root");
    root->debug("debug");
    expected.emplace_back(__LINE__ - 1, "DEBUG | root");
    tessaro->critical("critical {}", std::string("text"));
    expected.emplace_back(__LINE__ - 1, "CRITICAL | tessaro");
    tessaro->log(spdlog::level::warn, "level given");
    expected.emplace_back(__LINE__ - 1, "WARNING | tessaro");
    // The registry returns a plain spdlog pointer, and the handle converted from it must still
    // record its caller.
    const tessaro_log::Logger copied = spdlog::get("root");
    copied->info(
        "arguments on the next line: {}",
        42);
    // The call spans three lines and is recorded under the first, where the statement begins.
    expected.emplace_back(__LINE__ - 3, "INFO | root");
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "through the macro");
    expected.emplace_back(__LINE__ - 1, "INFO | root");

    // The sink writes to a local stream, so leaving it on the shared loggers would let later
    // records reach a destroyed object. Comparing pointers removes this sink alone.
    for (auto* logger : {&root, &tessaro}) {
        auto& sinks = (*logger)->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    }
    root->set_level(root_level);

    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), expected.size()) << out.str();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string origin = " | " + expected[i].second + " | file_log_test.cpp:" +
                                   std::to_string(expected[i].first) + " | ";
        EXPECT_NE(lines[i].find(origin), std::string::npos) << lines[i] << "\nwanted" << origin;
        EXPECT_EQ(lines[i].find("unknown"), std::string::npos) << lines[i];
    }
}
