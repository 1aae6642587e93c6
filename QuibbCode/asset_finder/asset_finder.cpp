/*
 * Works out where the package's data folder lies on this installation and turns asset names into
 * file paths. A Platform records the surroundings, candidates lists the folders to try in order of
 * preference, and get_base_dir picks the first that fits. A Finder keeps that base with its
 * Platform and answers must_find from the toolkit lookup first, then from the base and its parent.
 * process_finder builds the shared instance on first use; relative toolkit lookups search only
 * registered folders, which init_toolkit_resources supplies.
 */
#include "asset_finder/asset_finder.h"

#include <dlfcn.h>

#include <algorithm>
#include <regex>
#include <system_error>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include "asset_finder/text_strip.h"

namespace fs = std::filesystem;

namespace asset_finder {

namespace {

// Resolved, without a trailing separator.
fs::path resolved(const fs::path& p) {
    fs::path out = host_env::resolved_path(p);
    // "/a/b/" has an empty last component and becomes "/a/b"; the first test spares the root,
    // which must keep its slash.
    if (out.has_relative_path() && !out.has_filename()) out = out.parent_path();
    return out;
}

// The error_code form does not throw on a file-system failure, so a path that cannot be examined
// counts as absent.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Equal after removing "." and empty components, as path values compare.
std::string comparable(const fs::path& p) {
    // "/a/./b/" and "/a/b" both give "/a/b". Nothing is looked up on disk, so ".." and links stay
    // as written.
    std::string out = p.is_absolute() ? "/" : "";
    bool first = true;
    for (const auto& part : p.relative_path()) {
        const std::string s = part.string();
        if (s.empty() || s == ".") continue;
        if (!first) out += '/';
        out += s;
        first = false;
    }
    return out;
}

// The order matters, because get_base_dir takes the first match: the most deeply nested folder is
// tried before the ones around it.
void add_four(std::vector<fs::path>& out, const fs::path& dir) {
    out.push_back(dir / "_internal" / PACKAGE_NAME);
    out.push_back(dir / "_internal");
    out.push_back(dir / PACKAGE_NAME);
    out.push_back(dir);
}

// The last component, ignoring a trailing separator.
fs::path last_component(const fs::path& p) { return p.filename().empty() ? p.parent_path().filename() : p.filename(); }

fs::path folder_of_this_library() {
    // dladdr names the loaded file that contains this function's own address; its folder is the
    // answer, and a failed lookup gives an empty path.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&folder_of_this_library), &info) && info.dli_fname)
        return resolved(fs::path(info.dli_fname).parent_path());
    return {};
}

}  // namespace

Platform Platform::current() {
    Platform p;
    p.host = host_env::HostEnv::current();
    p.exe_dir = host_env::executable_dir().value_or(fs::path());
    p.module_dir = folder_of_this_library();
    std::error_code ec;
    p.cwd = fs::current_path(ec);
    p.resource_lookup = toolkit_resource_lookup;
    p.resource_register = [](const std::string& folder) {
        QDir::addSearchPath(RESOURCE_PREFIX, QString::fromStdString(folder));
    };
    return p;
}

// The order of the pushes is the order of preference, and of equal paths the first keeps its
// place. Entries need not exist; get_base_dir tests them.
std::vector<fs::path> candidates(const Platform& platform) {
    std::vector<fs::path> out;
    if (platform.bundle_dir && !platform.bundle_dir->empty()) add_four(out, *platform.bundle_dir);

    const fs::path& e = platform.exe_dir;
    add_four(out, e);

    // Cuts the path at its first MacOS component: "/A.app/Contents/MacOS/bin" gives m =
    // "/A.app/Contents/MacOS" and, below, r = "/A.app/Contents/Resources".
    fs::path m;
    bool has_macos = false;
    for (const auto& part : e) {
        m /= part;
        if (part == "MacOS") {
            has_macos = true;
            break;
        }
    }
    if (has_macos) {
        const fs::path r = m.parent_path() / "Resources";
        out.push_back(m / "_internal" / PACKAGE_NAME);
        out.push_back(m / "_internal");
        out.push_back(m / PACKAGE_NAME);
        out.push_back(r / PACKAGE_NAME);
        out.push_back(r / "_internal" / PACKAGE_NAME);
        out.push_back(r / "_internal");
        out.push_back(r);
    }

    if (platform.host.platform == "ios") {
        // An entry may be the folder of packages, which yields the package inside and the folder
        // itself, or already the package; other entries are ignored.
        for (const auto& entry : platform.search_path) {
            if (entry.empty()) continue;
            const fs::path s(entry);
            const fs::path last = last_component(s);
            if (last == IOS_PACKAGES_FOLDER) {
                out.push_back(s / PACKAGE_NAME);
                out.push_back(s);
            } else if (last == PACKAGE_NAME) {
                out.push_back(s);
            }
        }
        const fs::path packages = e / "lib" / IOS_RUNTIME_LIB_FOLDER / IOS_PACKAGES_FOLDER;
        out.push_back(packages / PACKAGE_NAME);
        out.push_back(packages);
    }

    const fs::path h = resolved(platform.module_dir);
    out.push_back(h);
    out.push_back(h / PACKAGE_NAME);

    out.push_back(platform.cwd);

    if (auto image = platform.host.non_empty("APPIMAGE")) {
        const fs::path a = resolved(fs::path(*image).parent_path());
        const fs::path l = a / "usr" / "lib" / "tessaro";
        out.push_back(l / "_internal" / PACKAGE_NAME);
        out.push_back(l / "_internal");
        out.push_back(l);
        out.push_back(a);
    }

    std::vector<fs::path> unique;
    std::vector<std::string> seen;
    for (auto& c : out) {
        std::string key = comparable(c);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(std::move(key));
        unique.push_back(std::move(c));
    }
    return unique;
}

std::vector<fs::path> candidates() { return candidates(Platform::current()); }

// Makes two full passes, so a package folder at a late candidate beats a marker at an early one.
// With neither, the folder of this library is returned, so a result does not prove that assets
// were located.
fs::path get_base_dir(const Platform& platform) {
    for (const auto& c : candidates(platform)) {
        if (is_dir(c / PACKAGE_NAME)) return resolved(c / PACKAGE_NAME);
        if (c.filename() == PACKAGE_NAME && is_dir(c)) return resolved(c);
    }
    for (const auto& c : candidates(platform)) {
        for (auto marker : MARKER_DIRS)
            if (path_exists(c / marker)) return resolved(c);
    }
    return resolved(platform.module_dir);
}

fs::path get_base_dir() { return get_base_dir(Platform::current()); }

const fs::path& BASE() { return process_finder().base(); }

// A slash is dropped when the last character written is one already, so "a\b//c" gives "a/b/c".
// Outer white space is stripped at the end.
std::string to_posix_str(std::string_view p) {
    std::string out;
    out.reserve(p.size());
    for (char c : p) {
        const char ch = c == '\\' ? '/' : c;
        if (ch == '/' && !out.empty() && out.back() == '/') continue;
        out += ch;
    }
    return std::string(strip_space(out));
}

std::string to_posix_str(const fs::path& p) { return to_posix_str(std::string_view(p.native())); }

namespace {

// Makes an absolute path relative: with PACKAGE_NAME among its parts, only what follows the first
// such part remains, otherwise the whole text less its leading slashes, so "/tmp/a.png" gives
// "tmp/a.png". Relative text returns unchanged, even if it begins with the package name.
std::string normalize_posix(const std::string& s) {
    static const std::regex drive(WIN_DRIVE_RE);
    const bool absolute = !s.empty() && s.front() == '/';
    if (!absolute && !std::regex_search(s, drive)) return s;

    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto slash = s.find('/', start);
        parts.push_back(s.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    auto pkg = std::find(parts.begin(), parts.end(), PACKAGE_NAME);
    std::string out;
    if (pkg != parts.end()) {
        for (auto it = pkg + 1; it != parts.end(); ++it) {
            if (it != pkg + 1) out += '/';
            out += *it;
        }
    } else {
        out = s;
    }
    const auto first = out.find_first_not_of('/');
    return first == std::string::npos ? std::string() : out.substr(first);
}

}  // namespace

std::string normalize(std::string_view rel_or_abs) {
    if (rel_or_abs.substr(0, 4) == "http") return std::string(rel_or_abs);
    return normalize_posix(to_posix_str(rel_or_abs));
}

std::string normalize(const fs::path& rel_or_abs) { return normalize_posix(to_posix_str(rel_or_abs)); }

Finder::Finder(Platform platform, fs::path base) : platform_(std::move(platform)), base_(std::move(base)) {}

fs::path Finder::join(const std::vector<fs::path>& parts) const {
    fs::path out = base_;
    // An absolute part discards what was joined before it, as operator/= does, so parts must be
    // relative to stay under the base.
    for (const auto& part : parts) out /= part;
    return resolved(out);
}

std::string Finder::must_find(std::string_view relpath) const {
    if (relpath.substr(0, 4) == "http") return std::string(relpath);
    // Both forms go on: the toolkit lookup takes the text as given, the folder search the
    // normalised one.
    return find(std::string(relpath), normalize(relpath));
}

std::string Finder::must_find(const fs::path& relpath) const { return find(relpath.native(), normalize(relpath)); }

std::string Finder::find(const std::string& raw, const std::string& normalized) const {
    const fs::path p(normalized);
    if (p.is_absolute() && path_exists(p)) return p.native();

    if (platform_.resource_lookup) {
        if (auto hit = platform_.resource_lookup(raw); hit && !hit->empty()) return *hit;
    }

    const fs::path c1 = resolved(base_ / p);
    if (path_exists(c1)) return c1.native();
    // Serves names that still carry the package folder: when the base has that name, PACKAGE_NAME
    // followed by "/a.png" is missing under the base but can be found from its parent.
    const fs::path c2 = resolved(base_.parent_path() / p);
    if (path_exists(c2)) return c2.native();

    if (platform_.host.platform == "ios") {
        for (const auto& entry : platform_.search_path) {
            if (entry.empty()) continue;
            const fs::path s(entry);
            if (last_component(s) != IOS_PACKAGES_FOLDER) continue;
            const fs::path candidate = resolved(s / PACKAGE_NAME / p);
            if (path_exists(candidate)) return candidate.native();
        }
    }

    // The failure message lists the folder where the base should have held the file. An error code
    // is used, so an absent folder shows as "<unreadable>" and the caller still gets
    // AssetNotFound. Names are sorted because directory order is unspecified.
    const fs::path d = c1.parent_path();
    std::string listing;
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().native());
    if (ec) {
        listing = "<unreadable>";
    } else {
        std::sort(names.begin(), names.end());
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i) listing += ", ";
            listing += names[i];
        }
    }
    throw AssetNotFound("Asset not found: " + c1.native() + "\nAlso tried: " + c2.native() + "\nDirectory contents of " +
                        d.native() + ":\n" + listing);
}

// QDir tries folders in the order they were added, so the base comes before the bundle, the
// executable's folder and the extras. Each call adds them all again.
void Finder::init_toolkit_resources(const std::vector<fs::path>& extra_paths) const {
    if (!platform_.resource_register) return;
    const auto& add = platform_.resource_register;
    add(base_.native());
    for (auto sub : SUBDIRS) add((base_ / sub).native());
    if (platform_.bundle_dir && !platform_.bundle_dir->empty()) {
        const fs::path& b = *platform_.bundle_dir;
        add(b.native());
        add((b / "_internal").native());
        add((b / "_internal" / PACKAGE_NAME).native());
    }
    add(platform_.exe_dir.native());
    for (const auto& extra : extra_paths) add(extra.native());
}

const Finder& process_finder() {
    // Built once, even when threads race here; later changes to the environment or working
    // directory do not move the base. The base is computed before platform is moved away.
    static const Finder finder = [] {
        Platform platform = Platform::current();
        fs::path base = get_base_dir(platform);
        return Finder(std::move(platform), std::move(base));
    }();
    return finder;
}

// An absolute name answers for itself if it exists. A relative one becomes prefix:name, which
// QFileInfo looks up in the folders added for that prefix; no match gives nullopt.
std::optional<std::string> toolkit_resource_lookup(const std::string& name) {
    if (name.empty()) return std::nullopt;
    const fs::path p(name);
    if (p.is_absolute()) {
        if (path_exists(p)) return name;
        return std::nullopt;
    }
    const QFileInfo info(QString(RESOURCE_PREFIX) + ':' + QString::fromStdString(name));
    if (!info.exists()) return std::nullopt;
    return info.absoluteFilePath().toStdString();
}

}  // namespace asset_finder
