/*
 * Checks how the data folder is chosen from the platform, the environment variables and optional
 * lookups, and how DataDir creates it once and then keeps the path. Most tests hand the code a
 * StorageEnv on a fake host, so the real environment plays no part, and a temporary folder serves
 * as HOME where something is written. The process-wide path functions take no StorageEnv, so their
 * test expects them under the home given by test_home().
 */
#include "tessaro_storage/data_dir.h"

#include <unistd.h>

#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

#include "test_home.h"
#include "tests/support/fake_host.h"

namespace fs = std::filesystem;
namespace ts = tessaro_storage;
using storage_test::TempDir;

namespace {

// A variable left out of the map is unset, which the cases keep apart from one present but empty.
// The lookup hooks keep their defaults until a test assigns them.
ts::StorageEnv env_with(std::string platform, std::map<std::string, std::string> vars) {
    ts::StorageEnv env;
    env.host = test_support::fake_host(std::move(platform), std::move(vars));
    return env;
}

}  // namespace

TEST(UserBaseDir, ChoosesThePlatformsDirectory) {
    auto throwing_lookup = [](const std::string&, const std::string&) -> fs::path { throw std::runtime_error("no"); };
    const struct {
        const char* what;
        ts::StorageEnv env;
        fs::path expected;
    } cases[] = {
        {"linux", env_with("linux", {{"HOME", "/home/p"}}), "/home/p/.tessaro"},
        {"linux, HOME unset", env_with("linux", {}), ".tessaro"},
        {"linux, HOME empty", env_with("linux", {{"HOME", ""}}), ".tessaro"},
        {"android, no variables", env_with("android", {}), ".tessaro"},
        {"ios, HOME unset", env_with("ios", {}), "Library/Application Support/tessaro"},
        {"android", env_with("android", {{"HOME", "/h"}, {"ANDROID_PRIVATE", "/data/app/files"}}),
         "/data/app/files/.tessaro"},
        {"android, ANDROID_PRIVATE empty", env_with("android", {{"HOME", "/h"}, {"ANDROID_PRIVATE", ""}}),
         "/h/.tessaro"},
        {"ios, no running application", env_with("ios", {{"HOME", "/var/m"}}),
         "/var/m/Library/Application Support/tessaro"},
    };
    for (const auto& c : cases) EXPECT_EQ(ts::user_base_dir(c.env), c.expected) << c.what;

    // A non-empty answer from the hook is used as it stands, with no application folder appended.
    // An empty answer or an exception falls back to the path under HOME.
    auto ios = env_with("ios", {{"HOME", "/var/m"}});
    ios.ios_user_data_dir = [] { return std::optional<std::string>("/var/app/Documents"); };
    EXPECT_EQ(ts::user_base_dir(ios), "/var/app/Documents");
    ios.ios_user_data_dir = [] { return std::optional<std::string>(""); };
    EXPECT_EQ(ts::user_base_dir(ios), "/var/m/Library/Application Support/tessaro");
    ios.ios_user_data_dir = []() -> std::optional<std::string> { throw std::runtime_error("no app"); };
    EXPECT_EQ(ts::user_base_dir(ios), "/var/m/Library/Application Support/tessaro");

    auto desktop = env_with("linux", {{"HOME", "/home/p"}});
    desktop.app_data_lookup = throwing_lookup;
    EXPECT_EQ(ts::user_base_dir(desktop), "/home/p/.tessaro");
    // The application name comes first and the author second, but the path joins them the other
    // way round, so swapped arguments would show in the result.
    desktop.app_data_lookup = [](const std::string& app, const std::string& author) {
        return fs::path("/lookup") / author / app;
    };
    EXPECT_EQ(ts::user_base_dir(desktop), "/lookup/Quibb/tessaro");
}

TEST(DataDir, FixedAtTheFirstCallAndNotRecreated) {
    TempDir home;
    ts::DataDir dir(env_with("linux", {{"HOME", home.path().string()}}));
    const fs::path first = dir.ensure();
    EXPECT_EQ(first, home.path() / ".tessaro");
    EXPECT_TRUE(fs::is_directory(first));
    // With the folder gone, the second call still returns the remembered path and leaves the disk
    // alone.
    fs::remove_all(first);
    EXPECT_EQ(dir.ensure(), first);
    EXPECT_FALSE(fs::exists(first));
}

TEST(DataDir, APlainFileInTheWayFailsOnceThenThePathIsKept) {
    TempDir home;
    storage_test::write_file(home.path() / ".tessaro", "in the way");
    ts::DataDir dir(env_with("linux", {{"HOME", home.path().string()}}));
    EXPECT_THROW(dir.ensure(), fs::filesystem_error);
    // The path was fixed before the first call failed, so this call returns it without trying
    // again. A normal return therefore does not prove that the folder exists.
    EXPECT_EQ(dir.ensure(), home.path() / ".tessaro");
}

TEST(DataDir, WithoutHomeTheCurrentFolderIsUsed) {
    TempDir work;
    const fs::path before = fs::current_path();
    fs::current_path(work.path());
    ts::DataDir dir(env_with("linux", {}));
    const fs::path got = dir.ensure();
    // The working directory belongs to the whole process, so it is put back before the temporary
    // folder is removed.
    fs::current_path(before);
    // The path stays relative, so what it refers to depends on the working directory at the time
    // of use.
    EXPECT_EQ(got.native(), ".tessaro");
    EXPECT_TRUE(fs::is_directory(work.path() / ".tessaro"));
}

TEST(DataDir, FilePathsOfTheProcess) {
    const fs::path data = storage_test::test_home() / ".tessaro";
    EXPECT_EQ(ts::log_file_path(), data / "tessaro.log");
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(ts::ensure_dir(), data);
    EXPECT_EQ(ts::params_path(), data / "params.dat");
    EXPECT_EQ(ts::game_state_path(), data / "game_state_save.dat");
    EXPECT_EQ(ts::player_record_path(), data / ".player_records.dat");
    EXPECT_EQ(ts::meta_data_path(), data / "install_meta.dat");
}
