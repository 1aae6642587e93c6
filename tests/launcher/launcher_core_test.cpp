/*
 * Checks three decisions the launcher makes before any library is loaded: the answer to its
 * command-line options, the folders it searches and the package name it picks. Each search or name
 * test builds a LaunchEnv through env_with, changes the fields it cares about and compares the
 * result exactly, order included. The environment's callbacks are lambdas, so resolving a path and
 * looking for a package are answered by the test itself.
 */
#include "launcher/launcher_core.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_host.h"

namespace fs = std::filesystem;
using Path = std::vector<std::string>;

namespace {

// The launcher's file and the executable share one folder here, so a test that needs them apart
// must set exe_dir itself.
launcher::LaunchEnv env_with(std::string platform, std::map<std::string, std::string> vars = {}) {
    launcher::LaunchEnv env;
    env.host = test_support::fake_host(std::move(platform), std::move(vars));
    env.launcher_dir = "/opt/game/bin";
    env.exe_dir = "/opt/game/bin";
    // Purely textual: "apk/files" becomes "/cwd/apk/files", and an absolute path stays as it is.
    env.resolve = [](const fs::path& p) { return p.is_absolute() ? p : fs::path("/cwd") / p; };
    // No package is found unless a test replaces this callback, so choose_package_name ends in a
    // LoadError by default.
    env.package_exists = [](const Path&, const std::string&) { return false; };
    return env;
}

}  // namespace

// No value means that the options gave nothing to print. Options match as whole words only, so
// "-Vh" and "--version=1" are not answered, and case counts for "-v" but not for "-H", which asks
// for help like "-h".
TEST(Options, VersionBeforeHelpAnywhereInTheArguments) {
    auto version = [] { return std::string("1.2.0"); };
    const std::string usage =
        "Tessaro 1.2.0\nUsage:\n  --version, -V  Show version and exit\n"
        "  --install, -I  Integrate AppImage to Applications folder\n";
    const struct {
        Path args;
        std::optional<std::string> out;
    } cases[] = {
        {{"launcher"}, std::nullopt},
        {{"launcher", "--version"}, "1.2.0\n"},
        {{"launcher", "x", "y", "-V"}, "1.2.0\n"},
        {{"-V"}, "1.2.0\n"},  // the program's own name counts
        {{"launcher", "--help", "--version"}, "1.2.0\n"},
        {{"launcher", "--help"}, usage},
        {{"launcher", "-h"}, usage},
        {{"launcher", "a", "-H"}, usage},
        {{"launcher", "--install"}, std::nullopt},
        {{"launcher", "-I"}, std::nullopt},
        {{"launcher", "-Vh"}, std::nullopt},
        {{"launcher", "--version=1"}, std::nullopt},
        {{"launcher", "-v"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(launcher::answer_options(c.args, version), c.out) << c.args.back();
}

// The launcher's parent folder comes before its own folder, and entries given by the caller
// follow. With exe_dir equal to launcher_dir the folder is listed once.
TEST(SearchPath, DesktopWithoutBundle) {
    auto env = env_with("linux");
    EXPECT_EQ(launcher::prime_search_path(env), (Path{"/opt/game", "/opt/game/bin"}));
    EXPECT_EQ(launcher::prime_search_path(env, {"/usr/lib/x"}), (Path{"/opt/game", "/opt/game/bin", "/usr/lib/x"}));
    // An entry already present keeps its place.
    EXPECT_EQ(launcher::prime_search_path(env, {"/x", "/opt/game/bin"}), (Path{"/opt/game", "/x", "/opt/game/bin"}));

    env.exe_dir = "/usr/bin";  // an executable apart from the launcher's file comes first
    EXPECT_EQ(launcher::prime_search_path(env), (Path{"/usr/bin", "/opt/game", "/opt/game/bin"}));
}

// Bundle folders follow the launcher's own, from the innermost package folder out to the bundle
// itself.
TEST(SearchPath, BundleFolders) {
    auto env = env_with("linux");
    env.bundle_dir = "/b";
    EXPECT_EQ(launcher::prime_search_path(env),
              (Path{"/opt/game", "/opt/game/bin", "/b/_internal/QuibbCode", "/b/_internal", "/b"}));
}

// ANDROID_PRIVATE adds three folders below and including itself, then the application path adds
// its parent and itself. For "apk/files" these are "/cwd/apk" and "/cwd/apk/files", made absolute
// by the resolve callback.
TEST(SearchPath, Android) {
    auto env = env_with("android", {{"ANDROID_ARGUMENT", "apk/files"}, {"ANDROID_PRIVATE", "/p"}});
    EXPECT_EQ(launcher::prime_search_path(env), (Path{"/opt/game", "/p/app/QuibbCode", "/p/app", "/p", "/cwd/apk",
                                                       "/cwd/apk/files", "/opt/game/bin/QuibbCode", "/opt/game/bin"}));
    // ANDROID_APP_PATH wins over ANDROID_ARGUMENT; empty values count as unset.
    env = env_with("android", {{"ANDROID_APP_PATH", "/a/b"}, {"ANDROID_ARGUMENT", "/z"}, {"ANDROID_PRIVATE", ""}});
    EXPECT_EQ(launcher::prime_search_path(env),
              (Path{"/opt/game", "/a", "/a/b", "/opt/game/bin/QuibbCode", "/opt/game/bin"}));
    // Off Android the variable still adds its two folders, but at the end and without a package
    // folder below the launcher's.
    env = env_with("linux", {{"ANDROID_APP_PATH", ""}, {"ANDROID_ARGUMENT", "/z/y"}});
    EXPECT_EQ(launcher::prime_search_path(env), (Path{"/opt/game", "/opt/game/bin", "/z", "/z/y"}));
}

TEST(SearchPath, Ios) {
    auto env = env_with("ios");
    env.exe_dir = "/app/exe";
    EXPECT_EQ(launcher::prime_search_path(env), (Path{"/app/exe", "/opt/game", "/opt/game/bin"}));
}

TEST(PackageName, UpperCaseFirstThenLowerCase) {
    auto env = env_with("linux");
    std::vector<std::string> asked;
    // Records each name asked for, so that the order of the lookups is checked and not just the
    // outcome.
    env.package_exists = [&](const Path&, const std::string& name) {
        asked.push_back(name);
        return name == "quibbcode";
    };
    EXPECT_EQ(launcher::choose_package_name({"/a"}, env), "quibbcode");
    EXPECT_EQ(asked, (std::vector<std::string>{"QuibbCode", "quibbcode"}));

    env.package_exists = [](const Path&, const std::string&) { return true; };
    EXPECT_EQ(launcher::choose_package_name({"/a"}, env), "QuibbCode");
}

TEST(PackageName, FixedOnAndroidAndIosWithoutLooking) {
    // Any lookup fails the test, even if the name returned is right.
    auto never = [](const Path&, const std::string&) -> bool {
        ADD_FAILURE() << "the package must not be looked for";
        return false;
    };
    for (auto env : {env_with("linux", {{"ANDROID_PRIVATE", "/p"}}), env_with("linux", {{"ANDROID_ARGUMENT", "/a"}}),
                     env_with("ios")}) {
        env.package_exists = never;
        EXPECT_EQ(launcher::choose_package_name({}, env), "QuibbCode");
    }
    // ANDROID_APP_PATH alone does not fix the name.
    auto env = env_with("linux", {{"ANDROID_APP_PATH", "/a"}, {"ANDROID_PRIVATE", ""}});
    // The empty ANDROID_PRIVATE counts as unset too, so the package is looked for, and the default
    // callback finds none.
    EXPECT_THROW(launcher::choose_package_name({}, env), launcher::LoadError);
}

// Each folder stands on its own line, indented by two spaces, with no newline after the last. An
// empty path leaves the message ending at the colon.
TEST(PackageName, NotImportableListsEverySearchFolder) {
    auto env = env_with("linux");
    try {
        launcher::choose_package_name({"/opt/game", "/opt/game/bin", "/usr/lib/x"}, env);
        FAIL() << "no error";
    } catch (const launcher::LoadError& e) {
        EXPECT_STREQ(e.what(),
                     "QuibbCode module not importable.\nsearch path:\n  /opt/game\n  /opt/game/bin\n  /usr/lib/x");
    }
    try {
        launcher::choose_package_name({}, env);
        FAIL() << "no error";
    } catch (const launcher::LoadError& e) {
        EXPECT_STREQ(e.what(), "QuibbCode module not importable.\nsearch path:");
    }
}
