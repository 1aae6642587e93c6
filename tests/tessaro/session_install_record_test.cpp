// The install record: created once, brought up to date, and a damaged file
// kept aside and replaced.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tessaro_storage/data_dir.h"
#include "tessaro/session/install_record.h"
#include "tessaro_storage/json_files.h"
#include "tessaro_storage/json_text.h"
#include "session_fixture.h"

using namespace tessaro;
using namespace session_test;
namespace fs = std::filesystem;

namespace {

// The data directory is emptied before each test, so a test without a file of its own sees a first
// start.
class InstallRecordTest : public ::testing::Test {
protected:
    void SetUp() override { remove_data_files(); }
    fs::path file() const { return tessaro_storage::meta_data_path(); }
};

// Version 4 form: the third group starts with 4 and the fourth with 8, 9, a or b. Only lower-case
// digits match.
const std::regex UUID4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

}  // namespace

TEST_F(InstallRecordTest, FirstStartCreatesItThenItIsKept) {
    const InstallRecord first = load_or_create_install_meta("1.1", "linux");
    ASSERT_TRUE(first.INSTALL_ID);
    EXPECT_TRUE(std::regex_match(*first.INSTALL_ID, UUID4)) << *first.INSTALL_ID;
    const std::string bytes = read_file(file());
    EXPECT_EQ(bytes, "{\"install_id\": \"" + *first.INSTALL_ID + "\", \"first_seen\": \"" + utc_date_today() +
                         "\", \"app_version\": \"1.1\", \"platform\": \"linux\"}");
    // Equal bytes alone would not reveal a rewrite with the same content, so the modification time
    // is kept for comparison after the second call.
    const auto written = fs::last_write_time(file());

    const InstallRecord second = load_or_create_install_meta("1.1", "linux");
    EXPECT_EQ(second.INSTALL_ID, first.INSTALL_ID);
    EXPECT_EQ(read_file(file()), bytes);
    EXPECT_EQ(fs::last_write_time(file()), written);  // not written again
    EXPECT_NE(new_install_id(), new_install_id());
}

// The unknown entry "extra" and the order of the keys must survive the update; only app_version
// moves from 1.0 to 1.1, in its old place.
TEST_F(InstallRecordTest, ANewVersionChangesOnlyItsEntry) {
    write_file(file(), "{\"install_id\": \"abc\", \"extra\": [1], \"first_seen\": \"2020-01-02\", "
                       "\"app_version\": \"1.0\", \"platform\": \"linux\"}");
    const InstallRecord r = load_or_create_install_meta("1.1", "linux");
    EXPECT_EQ(r.INSTALL_ID, "abc");
    EXPECT_EQ(read_file(file()), "{\"install_id\": \"abc\", \"extra\": [1], \"first_seen\": \"2020-01-02\", "
                                 "\"app_version\": \"1.1\", \"platform\": \"linux\"}");
    // Without an install id and a platform: none is added, the platform goes last.
    write_file(file(), "{\"first_seen\": \"2020-01-02\", \"app_version\": \"1.1\"}");
    const InstallRecord without = load_or_create_install_meta("1.1", "linux");
    // A missing install id does not count as damage: the record stays, and the caller gets no id
    // instead of a new one.
    EXPECT_FALSE(without.INSTALL_ID);
    EXPECT_EQ(read_file(file()), "{\"first_seen\": \"2020-01-02\", \"app_version\": \"1.1\", \"platform\": \"linux\"}");
}

// Four kinds of damage: no JSON at all, JSON that is not an object, an id of the wrong type, and a
// null date. An entry that is absent is accepted, one with the wrong type is not.
TEST_F(InstallRecordTest, ADamagedRecordIsKeptAsBadAndReplaced) {
    for (const char* bytes : {"not json", "[1, 2]", "{\"install_id\": 42}", "{\"first_seen\": null}"}) {
        SCOPED_TRACE(bytes);
        remove_data_files();
        write_file(file(), bytes);
        const InstallRecord r = load_or_create_install_meta("1.1", "linux");
        EXPECT_EQ(read_file(file().string() + ".bad"), bytes);
        ASSERT_TRUE(r.INSTALL_ID);
        EXPECT_TRUE(std::regex_match(*r.INSTALL_ID, UUID4));
        // The record returned to the caller must be the very one that was written to disk.
        EXPECT_EQ(tessaro_storage::json_text(r.install_meta), read_file(file()));
    }
}

// Larger than any record the program writes, or no regular file: set aside
// unread, with the reason in the log, and replaced.
TEST_F(InstallRecordTest, OversizedOrNonRegularRecordsAreKeptAsBadUnread) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    // The first case is valid JSON, so size is the only ground for refusal: 262144 letters plus 18
    // characters around them make 262162 bytes. For the FIFO the type must be checked before
    // opening, since a plain open for reading would wait for a writer and hang the test.
    const std::vector<Case> cases = {
        {"a valid object beyond the limit",
         [](const fs::path& f) {
             write_file(f, "{\"install_id\": \"" + std::string(tessaro_storage::INSTALL_META_READ_LIMIT, 'a') + "\"}");
         },
         "larger than 262144 bytes"},
        {"200 MB", [](const fs::path& f) {
             write_file(f, "{");
             // Extends the file to 209715200 bytes that read as zeros, without writing them out.
             fs::resize_file(f, 200u * 1024 * 1024);  // sparse
         },
         "larger than 262144 bytes"},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_data_files();
        c.make(file());
        // Started after the file is in place and dropped at the end of each round, so a line from
        // an earlier case cannot satisfy this one.
        LogCapture log;
        const InstallRecord r = load_or_create_install_meta("1.1", "linux");
        // symlink_status looks at the entry itself without opening it, which also works for a
        // FIFO.
        EXPECT_TRUE(fs::exists(fs::symlink_status(file().string() + ".bad")));
        const auto lines = log.lines();
        // Both parts must stand in the same line, so the reason belongs to the file that was set
        // aside.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find("kept as") != std::string::npos && l.find(c.reason) != std::string::npos;
        }));
        ASSERT_TRUE(r.INSTALL_ID);
        EXPECT_EQ(tessaro_storage::json_text(r.install_meta), read_file(file()));
    }
}
