#pragma once
// What a module reads from the machine it runs on: the platform, the
// environment variables and the folder of the running program. Modules take a
// HostEnv as a value, so a test describes any host with a fake; current()
// describes this process.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace host_env {

// The platform identifier every module compares with: "android", "ios",
// "linux", "macosx" or "win". Fixed at compile time; stored in install
// metadata and sent to the service, so the texts never change.
constexpr const char* platform_identifier() {
#if defined(__ANDROID__)
    return "android";
#elif defined(__APPLE__) && defined(TARGET_OS_IPHONE) && TARGET_OS_IPHONE
    return "ios";
#elif defined(__APPLE__)
    return "macosx";
#elif defined(_WIN32)
    return "win";
#else
    return "linux";
#endif
}

// The value of an environment variable; nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The lookup of this process's environment.
inline std::optional<std::string> process_getenv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

struct HostEnv {
    std::string platform{};
    EnvLookup getenv{};  // empty: every variable is unset

    // The variable's value when it is set and not empty.
    std::optional<std::string> non_empty(const std::string& name) const {
        if (!getenv) return std::nullopt;
        auto value = getenv(name);
        if (!value || value->empty()) return std::nullopt;
        return value;
    }

    static HostEnv current() { return HostEnv{platform_identifier(), process_getenv}; }
};

// Made absolute, links resolved as far as the path exists; never throws.
inline std::filesystem::path resolved_path(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(p, ec);
    if (ec) abs = p;
    std::filesystem::path out = std::filesystem::weakly_canonical(abs, ec);
    return ec ? abs.lexically_normal() : out;
}

// The folder of the running program with links resolved; nullopt when the
// system does not tell.
inline std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

}  // namespace host_env
