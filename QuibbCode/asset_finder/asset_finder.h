#pragma once
// Finds the package folder holding the read-only assets, once, and resolves
// every asset reference below it.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host_env/host_env.h"

namespace asset_finder {

inline constexpr const char* PACKAGE_NAME = "QuibbCode";
inline constexpr std::array<std::string_view, 10> SUBDIRS = {
    "QuibbCode", "fonts", "images", "cards", "avatars", "bgmusic", "sound", "locales", "data", "logs"};
inline constexpr const char* WIN_DRIVE_RE = "^[A-Za-z]:[\\\\/]";
inline constexpr std::array<std::string_view, 7> MARKER_DIRS = {"fonts",   "images", "cards",  "avatars",
                                                                "bgmusic", "sound",  "locales"};
// The iOS build's installed-packages folder and its library folder below
// "<executable folder>/lib".
inline constexpr const char* IOS_PACKAGES_FOLDER = "packages";
inline constexpr const char* IOS_RUNTIME_LIB_FOLDER = "runtime";
// Prefix of the toolkit's resource search path ("tessaro:<name>").
inline constexpr const char* RESOURCE_PREFIX = "tessaro";

// Everything the search depends on; current() describes this process.
struct Platform {
    host_env::HostEnv host;
    std::optional<std::filesystem::path> bundle_dir;
    std::filesystem::path exe_dir;
    std::filesystem::path module_dir;  // the folder holding this library
    std::filesystem::path cwd;
    std::vector<std::string> search_path;
    // The toolkit's resource lookup: the text of an existing file, or nothing.
    std::function<std::optional<std::string>(const std::string&)> resource_lookup;
    // Registers one folder with the toolkit; empty when not available.
    std::function<void(const std::string&)> resource_register;

    static Platform current();
};

class AssetNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folders that may hold the package, in search order, each once.
std::vector<std::filesystem::path> candidates(const Platform& platform);
std::vector<std::filesystem::path> candidates();
std::filesystem::path get_base_dir(const Platform& platform);
std::filesystem::path get_base_dir();

// The asset base of this process, decided once.
const std::filesystem::path& BASE();

// Forward slashes, no doubled separators, no white space around.
std::string to_posix_str(std::string_view p);
std::string to_posix_str(const std::filesystem::path& p);
inline std::string to_posix_str(const std::string& p) { return to_posix_str(std::string_view(p)); }
inline std::string to_posix_str(const char* p) { return to_posix_str(std::string_view(p)); }
// An asset reference made relative to the package: an absolute or drive path
// loses everything up to its first "QuibbCode" folder and its leading
// separators; texts beginning with "http" stay as they are.
std::string normalize(std::string_view rel_or_abs);
std::string normalize(const std::filesystem::path& rel_or_abs);
inline std::string normalize(const std::string& rel_or_abs) { return normalize(std::string_view(rel_or_abs)); }
inline std::string normalize(const char* rel_or_abs) { return normalize(std::string_view(rel_or_abs)); }

// Lookups against one base and platform; the free functions use the process's.
class Finder {
public:
    Finder(Platform platform, std::filesystem::path base);

    const std::filesystem::path& base() const { return base_; }
    std::filesystem::path join(const std::vector<std::filesystem::path>& parts) const;
    // Throws AssetNotFound with the folders tried and the listing of C1's folder.
    std::string must_find(std::string_view relpath) const;
    std::string must_find(const std::filesystem::path& relpath) const;
    std::string must_find(const std::string& relpath) const { return must_find(std::string_view(relpath)); }
    std::string must_find(const char* relpath) const { return must_find(std::string_view(relpath)); }
    void init_toolkit_resources(const std::vector<std::filesystem::path>& extra_paths = {}) const;

private:
    std::string find(const std::string& raw, const std::string& normalized) const;

    Platform platform_;
    std::filesystem::path base_;
};

const Finder& process_finder();

template <class... Parts>
std::filesystem::path join(const Parts&... parts) {
    return process_finder().join({std::filesystem::path(parts)...});
}

inline std::string must_find(std::string_view relpath) { return process_finder().must_find(relpath); }
inline std::string must_find(const char* relpath) { return process_finder().must_find(std::string_view(relpath)); }
inline std::string must_find(const std::string& relpath) { return process_finder().must_find(std::string_view(relpath)); }
inline std::string must_find(const std::filesystem::path& relpath) { return process_finder().must_find(relpath); }

inline void init_toolkit_resources(const std::vector<std::filesystem::path>& extra_paths = {}) {
    process_finder().init_toolkit_resources(extra_paths);
}

// The resource lookup of the toolkit: an absolute name that exists is its own
// answer; other names are searched in the folders registered under
// RESOURCE_PREFIX.
std::optional<std::string> toolkit_resource_lookup(const std::string& name);

}  // namespace asset_finder
