/*
 * Checks how a recipient, subject and body become a mailto address or an Android intent, and how
 * each platform route hands the result over and reports failure. The name in a MailPlatform picks
 * the route that send_email() takes, and recording structs plugged into it keep what would have
 * gone to the system. Android works in two stages: send_email() only queues a task, and the
 * resolve and chooser calls appear once run_all() has run it. Captured log lines are compared in
 * full, so wording and order count too. The opener tests at the end start a real script from a
 * temporary directory and compare what it wrote.
 */
#include "friends_view/email_composer.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace friends_view {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Decodes explicitly as UTF-8, because the cases hold Chinese and accented text whose encoded
// bytes are compared.
QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// ---- recording platform parts ----

struct RecordingIos final : IosUrlOpen {
    std::vector<std::string> opened;
    bool fail = false;
    void openURL(const std::string& address) override {
        // Throws before recording, so `opened` holds only the addresses that were accepted.
        if (fail) throw std::runtime_error("URLWithString: gave nil");
        opened.push_back(address);
    }
};

// Queues tasks as the UI thread would receive them; the test runs them.
struct QueuedUiThread final : UiThreadRunner {
    std::deque<std::function<void()>> tasks;
    bool refuse = false;
    void run_on_ui_thread(std::function<void()> task) override {
        // A refusal is an exception, not a return value; its text is expected again in the
        // "Android send failed" log line.
        if (refuse) throw std::runtime_error("no running activity");
        tasks.push_back(std::move(task));
    }
    void run_all() {
        while (!tasks.empty()) {
            // The task is moved out and removed before it runs, so it may queue further tasks, and
            // one that throws is not left at the front to run again.
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
};

// Answers resolveActivity by action; records every query and chooser start.
struct RecordingIntents final : AndroidMailIntents {
    // By default nothing handles either intent, so a test switches on just the handlers it needs.
    bool handles_sendto = false;
    bool handles_send = false;
    bool throw_on_resolve = false;
    std::vector<AndroidIntent> resolved;
    std::vector<std::pair<AndroidIntent, std::string>> choosers;
    bool resolveActivity(const AndroidIntent& intent) override {
        // Throws before recording, so a failed query does not appear in `resolved`.
        if (throw_on_resolve) throw std::runtime_error("package manager unreachable");
        resolved.push_back(intent);
        // Any action other than ACTION_SENDTO gets the answer for ACTION_SEND.
        return intent.action == ACTION_SENDTO ? handles_sendto : handles_send;
    }
    void startChooser(const AndroidIntent& intent, const std::string& title) override {
        choosers.emplace_back(intent, title);
    }
};

// Captured lines have the form level, logger name, message; this builds the INFO ones.
std::string info(const std::string& message) { return "INFO | tessaro | " + message; }

// ---- addresses, desktop and iOS ----

struct AddressCase {
    const char* name;
    const char* to;
    const char* subject;
    const char* body;
    // The routes encode subject and body differently. Desktop keeps spaces, line feeds and marks
    // such as ! @ $ as they are and encodes those that would break the query: "100% sure?" becomes
    // "100%25 sure%3F". iOS encodes the space, line feed and marks as well, giving
    // "100%25%20sure%3F".
    const char* desktop;
    const char* ios;
};

// gtest finds this by its name and prints the row's name in failure output instead of the raw
// struct.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

const AddressCase kAddressCases[] = {
    {"worked_example", "friend@example.com", "Hello there", "Line one\nLine two & 100% sure?",
     "mailto:friend@example.com?subject=Hello there&body=Line one\nLine two %26 100%25 sure%3F",
     "mailto:friend@example.com?subject=Hello%20there&body=Line%20one%0ALine%20two%20%26%20100%25%20sure%3F"},
    {"chinese", "friend@example.com", "邀请你玩", "你好，朋友",
     "mailto:friend@example.com?subject=%E9%82%80%E8%AF%B7%E4%BD%A0%E7%8E%A9"
     "&body=%E4%BD%A0%E5%A5%BD%EF%BC%8C%E6%9C%8B%E5%8F%8B",
     "mailto:friend@example.com?subject=%E9%82%80%E8%AF%B7%E4%BD%A0%E7%8E%A9"
     "&body=%E4%BD%A0%E5%A5%BD%EF%BC%8C%E6%9C%8B%E5%8F%8B"},
    {"query_characters", "a@b.c", "& = ? # %", "& = ? # %",
     "mailto:a@b.c?subject=%26 %3D %3F %23 %25&body=%26 %3D %3F %23 %25",
     "mailto:a@b.c?subject=%26%20%3D%20%3F%20%23%20%25&body=%26%20%3D%20%3F%20%23%20%25"},
    {"relaxed_characters_stay", "a@b.c", "!@$^*()_-+{}[]|:;',./\"<>~", "tab\there\rcr`\\",
     "mailto:a@b.c?subject=!@$^*()_-+{}[]|:;',./\"<>~&body=tab%09here%0Dcr%60%5C",
     "mailto:a@b.c?subject=%21%40%24%5E%2A%28%29_-%2B%7B%7D%5B%5D%7C%3A%3B%27%2C.%2F%22%3C%3E~"
     "&body=tab%09here%0Dcr%60%5C"},
    {"recipient_with_fields", "a@b.c?cc=x@y&subject=z", "s", "b",
     "mailto:a@b.c%3Fcc%3Dx@y%26subject%3Dz?subject=s&body=b",
     "mailto:a@b.c%3Fcc%3Dx@y%26subject%3Dz?subject=s&body=b"},
    {"recipient_with_line_feed", "a@b.c\r\nBcc: x@y", "s", "b",
     "mailto:a@b.c%0D%0ABcc%3A%20x@y?subject=s&body=b",
     "mailto:a@b.c%0D%0ABcc%3A%20x@y?subject=s&body=b"},
    {"recipient_kept_characters", "First.Last_1-2~x+tag@mail.example", "s", "b",
     "mailto:First.Last_1-2~x+tag@mail.example?subject=s&body=b",
     "mailto:First.Last_1-2~x+tag@mail.example?subject=s&body=b"},
    {"recipient_other_characters", "a,b%c #d/你@x", "s", "b",
     "mailto:a%2Cb%25c%20%23d%2F%E4%BD%A0@x?subject=s&body=b",
     "mailto:a%2Cb%25c%20%23d%2F%E4%BD%A0@x?subject=s&body=b"},
    {"empty_fields", "", "", "", "mailto:?subject=&body=", "mailto:?subject=&body="},
};

class AddressBytes : public ::testing::TestWithParam<AddressCase> {};

// Runs once for each table row and sends the same input through both routes, with the platform
// passed in so that the process-wide one is not involved.
TEST_P(AddressBytes, DesktopAndIos) {
    const AddressCase& c = GetParam();

    std::vector<std::string> opened;
    MailPlatform desktop{"linux"};
    desktop.mail_opener = [&](const std::string& address) {
        opened.push_back(address);
        return true;
    };
    EXPECT_TRUE(send_email(q(c.to), q(c.subject), q(c.body), desktop));
    // ElementsAre also fixes the count: the opener must have been called exactly once.
    EXPECT_THAT(opened, ElementsAre(c.desktop));

    auto ios = std::make_shared<RecordingIos>();
    MailPlatform phone{"ios"};
    // The platform shares the recorder with the test, which reads it after the call.
    phone.ios = ios;
    EXPECT_TRUE(send_email(q(c.to), q(c.subject), q(c.body), phone));
    EXPECT_THAT(ios->opened, ElementsAre(c.ios));
}

// gtest accepts only letters, digits and underscores in these names and wants them unique, which
// limits the `name` column of the table.
INSTANTIATE_TEST_SUITE_P(Composer, AddressBytes, ::testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls the desktop step directly with its own opener, without choosing a platform. In the fields
// # becomes %23 and = becomes %3D, while the space stays.
TEST(Composer, OpenMailClientBuildsTheDesktopAddress) {
    std::string seen;
    EXPECT_TRUE(open_mail_client(q("x@y.z"), q("Hi #1"), q("a=b"), [&](const std::string& a) {
        seen = a;
        return true;
    }));
    EXPECT_EQ(seen, "mailto:x@y.z?subject=Hi %231&body=a%3Db");
}

TEST(Composer, QuoteRelaxedSafeAndEncodings) {
    EXPECT_EQ(quote_relaxed(q("a/b c#d")), "a/b c%23d");
    // A given set of kept characters goes through unencoded, here # and &, while % is still
    // encoded to %25.
    EXPECT_EQ(quote_relaxed(q("a#b%c&d"), "#&"), "a#b%25c&d");
    EXPECT_EQ(quote_relaxed(q("你")), "%E4%BD%A0");
    // In latin-1 each of these letters is a single byte, so é gives %E9; the default encoding
    // gives one escape for each UTF-8 byte, as in the line above.
    EXPECT_EQ(quote_relaxed(q("é ü"), "/", "latin-1"), "%E9 %FC");
    // A character that the encoding lacks is an error unless "replace" is given. The substitute is
    // then a question mark, which is quoted in its turn: "a你" becomes a%3F.
    EXPECT_THROW(quote_relaxed(q("你"), "/", "latin-1"), std::invalid_argument);
    EXPECT_EQ(quote_relaxed(q("a你"), "/", "latin-1", "replace"), "a%3F");
    // Unknown encoding and error-mode names are refused even for plain "a", which would need
    // neither of them.
    EXPECT_THROW(quote_relaxed(q("a"), "/", "no-such-encoding"), std::invalid_argument);
    EXPECT_THROW(quote_relaxed(q("a"), "/", std::nullopt, "sometimes"), std::invalid_argument);
}

TEST(Composer, ProcessWidePlatformIsReplaceable) {
    std::vector<std::string> opened;
    MailPlatform recording{"linux"};
    recording.mail_opener = [&](const std::string& address) { return opened.push_back(address), true; };
    // set_mail_platform() returns the platform it replaces. The state is shared by the whole
    // process, so the old value is kept and put back below. The name check expects "linux", so a
    // test that left a platform of another name installed would break it.
    const MailPlatform previous = set_mail_platform(recording);
    EXPECT_EQ(previous.name, "linux");

    // Without a platform argument send_email() uses the process-wide one.
    EXPECT_TRUE(send_email(q("a@b.c"), q("Hi"), q("there")));
    // Put back while `opened` still exists, because the installed opener holds a reference to it.
    set_mail_platform(previous);
    EXPECT_THAT(opened, ElementsAre("mailto:a@b.c?subject=Hi&body=there"));
}

// ---- log lines and failures, desktop and iOS ----

TEST(Composer, DesktopLogLinesAndFailingOpener) {
    tessaro_test::LogCapture log;
    MailPlatform desktop{"linux"};

    // An opener that returns false and one that throws end the same way: send_email() returns
    // false, and nothing beyond the two usual lines is logged.
    desktop.mail_opener = [](const std::string&) { return false; };
    EXPECT_FALSE(send_email(q("a@b.c"), q("s"), q("b"), desktop));
    // The return type must be spelled out: a body that only throws is deduced as void, which does
    // not fit an opener that returns bool.
    desktop.mail_opener = [](const std::string&) -> bool { throw std::runtime_error("no opener"); };
    EXPECT_FALSE(send_email(q("a@b.c\r\nBcc: x@y"), q("s"), q("b"), desktop));

    // CR and LF in the recipient are logged as the visible text \r\n, so a recipient cannot begin
    // a log line of its own.
    EXPECT_THAT(log.lines(), ElementsAre(info("send_email() to a@b.c "),
                                         info("Detected Desktop platform for sending email"),
                                         info("send_email() to a@b.c\\r\\nBcc: x@y "),
                                         info("Detected Desktop platform for sending email")));
}

// Names are compared exactly: "Android" with a capital A is not "android" and goes to the desktop
// opener, as does an empty name.
TEST(Composer, OtherPlatformNamesTakeTheDesktopRoute) {
    for (const char* name : {"macosx", "win", "Android", ""}) {
        int calls = 0;
        MailPlatform platform{name};
        platform.mail_opener = [&](const std::string&) { return ++calls, true; };
        EXPECT_TRUE(send_email(q("a@b.c"), q("s"), q("b"), platform)) << name;
        EXPECT_EQ(calls, 1) << name;
    }
}

TEST(Composer, IosLogLinesAndFailures) {
    tessaro_test::LogCapture log;
    std::ostringstream trace;

    auto ios = std::make_shared<RecordingIos>();
    MailPlatform phone{"ios"};
    phone.ios = ios;
    // The platform holds only a pointer, so the stream must live as long as calls are made through
    // `phone`.
    phone.trace = &trace;
    EXPECT_TRUE(send_email(q("a@b.c"), q("s"), q("b"), phone));
    EXPECT_TRUE(trace.str().empty());

    // The exception from the iOS part must not reach the caller; its text goes to the trace and
    // the result is false.
    ios->fail = true;
    EXPECT_FALSE(send_email(q("a@b.c"), q("s"), q("b"), phone));
    EXPECT_THAT(trace.str(), HasSubstr("URLWithString: gave nil"));

    phone.ios = nullptr;
    // Emptied so that the check below sees only what the missing iOS part wrote.
    trace.str("");
    EXPECT_FALSE(send_email(q("a@b.c"), q("s"), q("b"), phone));
    EXPECT_FALSE(trace.str().empty());

    // The failures go to the trace stream only.
    const std::vector<std::string> one_call = {info("send_email() to a@b.c "),
                                               info("Detected iOS platform for sending email")};
    // Three calls with two lines each make six lines, the same for the success and for both
    // failures.
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), one_call.begin(), one_call.end());
    EXPECT_EQ(log.lines(), expected);
}

// ---- Android ----

struct AndroidFixture : ::testing::Test {
    // `ui` and `intents` must stay above `platform`: members are initialised in the order they are
    // declared, and `platform` copies both pointers.
    std::shared_ptr<QueuedUiThread> ui = std::make_shared<QueuedUiThread>();
    std::shared_ptr<RecordingIntents> intents = std::make_shared<RecordingIntents>();
    MailPlatform platform{"android", {}, {}, ui, intents};
    tessaro_test::LogCapture log;

    // Only the recipient is part of the address; subject and body travel as extras in plain,
    // unencoded text.
    AndroidIntent sendto(const std::string& data, const std::string& subject, const std::string& body) const {
        return {ACTION_SENDTO, data, std::nullopt, {{EXTRA_SUBJECT, subject}, {EXTRA_TEXT, body}}};
    }
    // The fallback intent has no address but a MIME type, and carries the recipient unencoded as a
    // list with one entry.
    AndroidIntent send(const std::string& to, const std::string& subject, const std::string& body) const {
        return {ACTION_SEND,
                std::nullopt,
                "message/rfc822",
                {{EXTRA_EMAIL, std::vector<std::string>{to}}, {EXTRA_SUBJECT, subject}, {EXTRA_TEXT, body}}};
    }
};

// Both intents have a handler here, so the test shows that SENDTO is preferred and that SEND is
// not asked about at all.
TEST_F(AndroidFixture, SendToResolvedIsOfferedInTheChooser) {
    intents->handles_sendto = true;
    intents->handles_send = true;
    EXPECT_TRUE(send_email(q("a@b.c?cc=x@y"), q("邀请你玩"), q("Line one\nLine two & 100%"), platform));

    // Handed over, not yet run.
    ASSERT_EQ(ui->tasks.size(), 1u);
    // No query may happen before the task runs, since asking the system belongs to the UI thread's
    // part.
    EXPECT_THAT(intents->resolved, IsEmpty());
    ui->run_all();

    const AndroidIntent expected = sendto("mailto:a@b.c%3Fcc%3Dx@y", "邀请你玩", "Line one\nLine two & 100%");
    // Leaves open how often SENDTO is queried, but each query must be for this very intent.
    for (const AndroidIntent& asked : intents->resolved) EXPECT_EQ(asked, expected);
    ASSERT_EQ(intents->choosers.size(), 1u);
    EXPECT_EQ(intents->choosers[0].first, expected);
    EXPECT_EQ(intents->choosers[0].second, "Send email with");
    EXPECT_THAT(log.lines(), ElementsAre(info("send_email() to a@b.c?cc=x@y "),
                                         info("Detected Android platform for sending email")));
}

// With no handler for SENDTO, the task asks again with SEND and offers that. The line feed is %0A
// in the first intent's address but stays a plain line feed in the second, which has no address to
// break.
TEST_F(AndroidFixture, Rfc822FallbackKeepsTheRawRecipient) {
    intents->handles_send = true;
    EXPECT_TRUE(send_email(q("a@b.c\nBcc: x@y"), q("s"), q("你好"), platform));
    ui->run_all();

    ASSERT_EQ(intents->resolved.size(), 2u);
    EXPECT_EQ(intents->resolved[0], sendto("mailto:a@b.c%0ABcc%3A%20x@y", "s", "你好"));
    EXPECT_EQ(intents->resolved[1], send("a@b.c\nBcc: x@y", "s", "你好"));
    ASSERT_EQ(intents->choosers.size(), 1u);
    EXPECT_EQ(intents->choosers[0].first, send("a@b.c\nBcc: x@y", "s", "你好"));
    EXPECT_EQ(intents->choosers[0].second, "Send email with");
    EXPECT_THAT(log.lines(), ElementsAre(info("send_email() to a@b.c\\nBcc: x@y "),
                                         info("Detected Android platform for sending email")));
}

// True means only that the task was handed over. Whether a mail app exists is found out later in
// the task, so that outcome can reach the log but not the caller.
TEST_F(AndroidFixture, NothingResolvedIsLoggedAfterTrueWasReturned) {
    EXPECT_TRUE(send_email(q("a@b.c"), q("s"), q("b"), platform));
    EXPECT_THAT(log.lines(), ElementsAre(info("send_email() to a@b.c "),
                                         info("Detected Android platform for sending email")));
    ui->run_all();

    EXPECT_TRUE(intents->choosers.empty());
    EXPECT_THAT(log.lines(), ElementsAre(info("send_email() to a@b.c "),
                                         info("Detected Android platform for sending email"),
                                         info("No email app found on Android device")));
}

// Three ways to fail before a task is queued: the runner refuses, the bridge is missing, or the
// runner is missing. Each returns false and logs its own reason.
TEST_F(AndroidFixture, HandOverFailuresGiveFalse) {
    ui->refuse = true;
    EXPECT_FALSE(send_email(q("a@b.c"), q("s"), q("b"), platform));
    MailPlatform no_bridge{"android", {}, {}, ui, nullptr};
    // Accepts tasks again, so the next false can come only from the missing bridge.
    ui->refuse = false;
    EXPECT_FALSE(send_email(q("a@b.c"), q("s"), q("b"), no_bridge));
    MailPlatform no_runner{"android", {}, {}, nullptr, intents};
    EXPECT_FALSE(send_email(q("a@b.c"), q("s"), q("b"), no_runner));

    // Shows that the missing bridge is noticed before the hand-over and not later inside a task.
    EXPECT_TRUE(ui->tasks.empty());
    EXPECT_THAT(log.lines(), ElementsAre(info("send_email() to a@b.c "),
                                         info("Detected Android platform for sending email"),
                                         info("Android send failed: no running activity"),
                                         info("send_email() to a@b.c "),
                                         info("Detected Android platform for sending email"),
                                         info("Android send failed: no Android bridge"),
                                         info("send_email() to a@b.c "),
                                         info("Detected Android platform for sending email"),
                                         info("Android send failed: no UI-thread runner")));
}

// By the time the task runs, send_email() has returned and nobody is left to catch. The task must
// therefore swallow the exception itself and log it as an ERROR, or it would escape into the UI
// thread.
TEST_F(AndroidFixture, AFailureInsideTheTaskStaysInTheTask) {
    intents->throw_on_resolve = true;
    EXPECT_TRUE(send_email(q("a@b.c"), q("s"), q("b"), platform));
    EXPECT_NO_THROW(ui->run_all());
    EXPECT_TRUE(intents->choosers.empty());
    EXPECT_EQ(log.lines().back(), "ERROR | tessaro | Android send task failed: package manager unreachable");
}

// ---- the desktop opener ----

TEST(MailOpener, EnvironmentIsCleaned) {
    // The loader and toolkit variables are gone from the result, while DISPLAY and LANG stay. HOME
    // and PATH are missing from the input and are filled in, HOME from the second argument.
    const EnvMap env = mail_opener_environment(
        {{"LD_PRELOAD", "x.so"}, {"LD_LIBRARY_PATH", "/opt"}, {"GTK_PATH", "/g"}, {"GIO_EXTRA_MODULES", "/m"},
         {"DISPLAY", ":1"}, {"LANG", "C.UTF-8"}},
        "/home/someone");
    EXPECT_EQ(env, (EnvMap{{"DISPLAY", ":1"}, {"HOME", "/home/someone"}, {"LANG", "C.UTF-8"}, {"PATH", "/usr/bin:/bin"}}));
    // Values that are present win: /h stays, and "/other" is not used.
    EXPECT_EQ(mail_opener_environment({{"PATH", "/p"}, {"HOME", "/h"}}, "/other"),
              (EnvMap{{"HOME", "/h"}, {"PATH", "/p"}}));
}

// Waits for a file the detached program writes last; a generous bound, only
// so that a broken start cannot hang the test.
bool wait_for(const std::filesystem::path& file) {
    // 600 tries of 100 ms give at most about a minute; the usual run returns as soon as the file
    // appears.
    for (int i = 0; i < 600; ++i) {
        if (std::filesystem::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(MailOpener, StartsTheProgramWithTheAddressAsOneArgument) {
    test_support::TempDir dir("composer-opener");
    // The script writes the number of arguments, then the first argument without a line end, then
    // its environment. It creates `done` last, so that waiting for this one file means the others
    // are complete.
    const auto script = dir.file("bin/fake-opener",
                                 "#!/bin/sh\n"
                                 "printf '%s\\n' \"$#\" > \"$OUT_DIR/args\"\n"
                                 "printf '%s' \"$1\" >> \"$OUT_DIR/args\"\n"
                                 "env > \"$OUT_DIR/env\"\n"
                                 "touch \"$OUT_DIR/done\"\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    // Set only in this process. If it appeared in the script's environment, the child would have
    // inherited variables instead of getting just `env`.
    setenv("COMPOSER_TEST_PARENT_ONLY", "1", 1);

    // Spaces, both kinds of quotes, $HOME, backticks, a line feed and a semicolon would be split
    // or expanded if a shell ever read the address.
    const std::string address = "mailto:a@b.c?subject=Hello there&body=it's \"$HOME\" `x`\nline two; rm -rf /";
    // The temporary bin directory comes first so that the bare name "fake-opener" is found; the
    // system directories are there for the `env` and `touch` the script calls.
    const EnvMap env{{"PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin"},
                     {"OUT_DIR", dir.path().string()},
                     {"HOME", dir.path().string()}};
    EXPECT_TRUE(start_mail_opener("fake-opener", address, env));
    unsetenv("COMPOSER_TEST_PARENT_ONLY");
    ASSERT_TRUE(wait_for(dir.path() / "done"));

    // A count of 1 followed by the address byte for byte: nothing was split, expanded or cut.
    EXPECT_EQ(test_support::read_file(dir.path() / "args"), "1\n" + address);
    const std::string seen_env = test_support::read_file(dir.path() / "env");
    EXPECT_THAT(seen_env, HasSubstr("OUT_DIR=" + dir.path().string()));
    EXPECT_THAT(seen_env, ::testing::Not(HasSubstr("COMPOSER_TEST_PARENT_ONLY")));
}

TEST(MailOpener, MissingProgramIsFalse) {
    test_support::TempDir dir("composer-opener");
    // The only directory on this PATH is new and empty, so the lookup by name must fail. The call
    // after it gives a full path to a file that does not exist, and that has to be reported as
    // false too.
    const EnvMap env{{"PATH", dir.path().string()}};
    EXPECT_FALSE(start_mail_opener("no-such-opener", "mailto:a@b.c", env));
    EXPECT_FALSE(start_mail_opener((dir.path() / "absent").string(), "mailto:a@b.c", env));
    // Without a PATH of its own nothing is looked up, not even on this process's PATH.
    EXPECT_FALSE(start_mail_opener("true", "mailto:a@b.c", EnvMap{}));
}

}  // namespace
}  // namespace friends_view
