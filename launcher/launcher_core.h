#pragma once
// The launcher: answers --version and --help, builds the search path for the
// package folder, chooses the package name and starts the application module.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host_env/host_env.h"

namespace launcher {

// Name of the module search path in the "not importable" message.
inline constexpr const char* SEARCH_PATH_NAME = "search path";
inline constexpr const char* MODULE_FILE = "libtessaro.so";

// Everything the launcher reads from its surroundings; current() is this process.
struct LaunchEnv {
    host_env::HostEnv host;
    std::optional<std::filesystem::path> bundle_dir;
    std::filesystem::path launcher_dir;
    std::filesystem::path exe_dir;
    // Absolute with links resolved.
    std::function<std::filesystem::path(const std::filesystem::path&)> resolve;
    // Whether a package folder of this name, holding the application module,
    // lies in one of the folders of the search path.
    std::function<bool(const std::vector<std::string>&, const std::string&)> package_exists;

    static LaunchEnv current();
};

// A module-loading failure; what() is the message exactly.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// At most this many bytes of the version file are read.
inline constexpr std::size_t VERSION_READ_LIMIT = 4096;

// <bundle or launcher folder>/QuibbCode/data/VERSION: its first 4 KB, stripped,
// printable characters only; or "unknown". Throws when the file exists but
// cannot be read or is not UTF-8.
std::string read_version_text(const LaunchEnv& env);

// text without control characters (C0, DEL, C1), stripped of white space.
std::string printable_text(std::string_view text);

// The text to print for --version/-V or --help/-h/-H among args (version
// first), or nullopt when neither is present.
std::optional<std::string> answer_options(const std::vector<std::string>& args,
                                          const std::function<std::string()>& version_text);

// The search path after the launcher's additions at its front.
std::vector<std::string> prime_search_path(const LaunchEnv& env, std::vector<std::string> path = {});

// "QuibbCode" or "quibbcode"; throws LoadError listing the search path.
std::string choose_package_name(const std::vector<std::string>& path, const LaunchEnv& env);

// Loads <pkg>/libtessaro.so from the first folder of the path that holds it,
// runs its start-up and then RavelinApp().run(). Throws on every failure.
void start_application(const std::vector<std::string>& path, const std::string& package, int argc, char** argv);

// The whole launcher; returns the exit status.
int run(int argc, char** argv, const LaunchEnv& env, std::ostream& out, std::ostream& err);

}  // namespace launcher
