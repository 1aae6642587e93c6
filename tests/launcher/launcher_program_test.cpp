// The built launcher, copied into temporary install layouts and run as a
// program without a display.
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::read_file;

namespace {

// What one run of the launcher left behind: status is its exit code, or -1 when the command did
// not exit normally.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// <root>/stage/launcher, optionally with <root>/stage/<package>/ holding a
// VERSION file and a fake application module.
class Layout {
public:
    // The launcher is copied and not linked, because it follows links to its real file and would
    // then search the folder it was built in.
    Layout() {
        fs::create_directories(stage());
        fs::copy_file(LAUNCHER_EXE, stage() / "launcher");
    }

    const fs::path& root() const { return dir_.path(); }
    fs::path stage() const { return root() / "stage"; }

    // Makes the package folder but no library in it. The binary mode keeps the bytes as given,
    // which the tests of control characters and broken text rely on.
    void version(const std::string& bytes) const {
        fs::create_directories(stage() / "QuibbCode" / "data");
        std::ofstream(stage() / "QuibbCode" / "data" / "VERSION", std::ios::binary) << bytes;
    }
    // Whatever the fake is, it gets the one file name the launcher loads, so tests differ only in
    // the content of the library.
    void module(const char* fake, const std::string& package = "QuibbCode") const {
        fs::create_directories(stage() / package);
        fs::copy_file(fake, stage() / package / "libtessaro.so", fs::copy_options::overwrite_existing);
    }

    // Runs the launcher with a clean display-less environment; argv0 replaces
    // the program's own name when given.
    Outcome run(const std::string& args, const std::string& argv0 = "") const {
        const fs::path out = root() / "out.txt";
        const fs::path err = root() / "err.txt";
        const std::string exe = (stage() / "launcher").string();
        // `exec -a` sets the program's own name and is a bash feature, hence bash and not the
        // plain shell of std::system. With exec the launcher takes the place of bash, so its exit
        // status is passed on unchanged.
        const std::string exec = argv0.empty() ? "exec '" + exe + "'" : "exec -a '" + argv0 + "' '" + exe + "'";
        // The inner bash splits args into words: "a b -V" arrives as three arguments. The paths
        // stand in single quotes, so none may contain one.
        const std::string command = "cd '" + root().string() +
                                    "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u ANDROID_APP_PATH "
                                    "-u ANDROID_ARGUMENT -u ANDROID_PRIVATE bash -c \"" +
                                    exec + " " + args + "\" >'" + out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        // std::system gives a wait status and not an exit code; WEXITSTATUS has a meaning only
        // after WIFEXITED holds.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
    }

private:
    test_support::TempDir dir_{"tessaro-launcher"};
};

// The help text after its first line, which carries the version and so differs between tests.
const std::string usage_tail =
    "Usage:\n"
    "  --version, -V  Show version and exit\n"
    "  --install, -I  Integrate AppImage to Applications folder\n";

}  // namespace

// No module is installed in this layout, so the options must be answered without loading one. The
// blanks after the version in the file are trimmed, leaving one newline in the output.
TEST(LauncherProgram, OptionsPrintExactBytesWithoutADisplay) {
    Layout layout;
    layout.version("1.2.0\n   ");
    const struct {
        std::string args;
        std::string argv0;
        std::string out;
    } cases[] = {
        {"--version", "", "1.2.0\n"},
        {"a b -V", "", "1.2.0\n"},
        {"--help --version", "", "1.2.0\n"},
        {"--help", "", "Tessaro 1.2.0\n" + usage_tail},
        {"-h", "", "Tessaro 1.2.0\n" + usage_tail},
        {"x -H", "", "Tessaro 1.2.0\n" + usage_tail},
        {"", "-V", "1.2.0\n"},
    };
    for (const auto& c : cases) {
        const Outcome got = layout.run(c.args, c.argv0);
        EXPECT_EQ(got.status, 0) << c.args;
        EXPECT_EQ(got.out, c.out) << c.args;
        EXPECT_EQ(got.err, "") << c.args;
    }
}

// The folder of the link holds no VERSION file. Were the launcher to search beside the link, it
// would print "unknown" in place of "2.0".
TEST(LauncherProgram, StartedThroughALinkItUsesItsOwnFolder) {
    Layout layout;
    layout.version("2.0");
    fs::create_directories(layout.root() / "bin");
    fs::create_symlink(layout.stage() / "launcher", layout.root() / "bin" / "tessaro");
    const std::string command = "'" + (layout.root() / "bin" / "tessaro").string() + "' -V > '" +
                                (layout.root() / "link.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(layout.root() / "link.txt"), "2.0\n");
}

// A missing file is no error: the word "unknown" takes the version's place and help still exits
// with 0.
TEST(LauncherProgram, MissingVersionFileGivesUnknown) {
    Layout layout;
    EXPECT_EQ(layout.run("-V").out, "unknown\n");
    EXPECT_EQ(layout.run("--help").out, "Tessaro unknown\n" + usage_tail);
    EXPECT_EQ(layout.run("--help").status, 0);
}

TEST(LauncherProgram, UnreadableVersionFileIsAnError) {
    Layout layout;
    // The byte 0xff never occurs in UTF-8, so the file exists but cannot be read as text, unlike
    // the missing file above.
    layout.version("1.\xff");
    const Outcome got = layout.run("--version");
    EXPECT_NE(got.status, 0);
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find("VERSION"), std::string::npos) << got.err;
}

TEST(LauncherProgram, VersionFileGivesItsFirstFourKilobytesAsPrintableText) {
    Layout layout;
    // Terminal controls are dropped, the rest is kept.
    layout.version("1.2\x1b]0;owned\x07.3\r\x7f\n");
    // Escape, bell, carriage return and delete are gone, but "]0;owned" stays because its
    // characters are printable by themselves.
    EXPECT_EQ(layout.run("--version").out, "1.2]0;owned.3\n");

    // A huge file: only its head is read, and a character cut at 4096 bytes is left out.
    std::string head(4095, '7');
    // The two bytes of the accented letter fall at offsets 4095 and 4096, so the first 4096 bytes
    // end in half a character. Only the 4095 sevens are left to print.
    layout.version(head + "\xc3\xa9" + std::string(3 << 20, '8'));
    const Outcome got = layout.run("--version");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, head + "\n");
}

TEST(LauncherProgram, NotImportableListsTheSearchPath) {
    Layout layout;
    layout.version("1.1");  // a package folder without the module does not count
    const Outcome got = layout.run("");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    // The launcher lies in <root>/stage, so its parent, the root, is listed first and then the
    // stage folder.
    EXPECT_EQ(got.err, "launcher: QuibbCode module not importable.\nsearch path:\n  " + layout.root().string() + "\n  " +
                           layout.stage().string() + "\n");
}

// The fake prints the argument count that its start-up call stored, so the line proves that
// start-up ran first, in the same loaded library. The install options are passed on: the count is
// 1 without arguments and 2 with one.
TEST(LauncherProgram, StartsTheModuleThenRunsTheApplication) {
    Layout layout;
    layout.module(FAKE_APP_OK);
    for (const std::string args : {"", "--install", "-I"}) {
        const Outcome got = layout.run(args);
        EXPECT_EQ(got.status, 0) << args;
        EXPECT_EQ(got.out, "run after start-up with " + std::to_string(args.empty() ? 1 : 2) + " arguments\n") << args;
        EXPECT_EQ(got.err, "") << args;
    }
}

// The library loads but has no function to run the application. The message names "quibbcode",
// which shows that the package name found is the one carried into loading.
TEST(LauncherProgram, LowerCasePackageIsLoadedByThatName) {
    Layout layout;
    layout.module(FAKE_APP_NO_APP, "quibbcode");
    const Outcome got = layout.run("");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "launcher: Could not find RavelinApp in quibbcode.tessaro\n");
}

TEST(LauncherProgram, ErrorsOfStartUpAndRunEndTheLauncher) {
    Layout start_fails;
    start_fails.module(FAKE_APP_START_FAILS);
    Outcome got = start_fails.run("");
    EXPECT_EQ(got.status, 1);
    // Nothing on standard output means that the application was not run after the failed start-up.
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "launcher: start-up failed: display missing\n");

    Layout run_fails;
    run_fails.module(FAKE_APP_RUN_FAILS);
    got = run_fails.run("");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "launcher: error escaped from run\n");

    Layout broken;
    fs::create_directories(broken.stage() / "QuibbCode");
    std::ofstream(broken.stage() / "QuibbCode" / "libtessaro.so") << "not a library";
    got = broken.run("");
    EXPECT_EQ(got.status, 1);
    // rfind with position 0 tests for a prefix; what follows is the system loader's own wording,
    // which is not fixed here.
    EXPECT_EQ(got.err.rfind("launcher: Cannot load QuibbCode.tessaro: ", 0), 0u) << got.err;
}
