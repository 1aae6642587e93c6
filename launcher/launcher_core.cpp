/*
 * Turns a command line into either a printed answer or a running application. run() first looks
 * for the version and help options, then builds a list of folders, picks the package name found
 * along it and loads that package's library, whose two C entries it calls in turn. The
 * surroundings come in through LaunchEnv, so the path and name choices depend on its values and
 * callbacks. Failures travel as exceptions up to run(), which turns them into one error line and
 * exit status 1.
 */
#include "launcher/launcher_core.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <system_error>

#include "asset_finder/text_strip.h"
#include "launcher/startup_entry.h"
#include "tessaro_storage/utf8_text.h"

namespace fs = std::filesystem;

namespace launcher {

namespace {

// Puts text at the front unless it is empty or already anywhere in the path.
void add_front(std::vector<std::string>& path, const std::string& text) {
    // An entry that is already present keeps its place and is not moved to the front.
    if (text.empty() || std::find(path.begin(), path.end(), text) != path.end()) return;
    path.insert(path.begin(), text);
}

// The first folder that holds the library wins; an empty path means none does. With the error_code
// overload, a folder that cannot be examined counts as a miss instead of throwing.
fs::path module_file_in(const std::vector<std::string>& path, const std::string& package) {
    for (const auto& entry : path) {
        const fs::path candidate = fs::path(entry) / package / MODULE_FILE;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return {};
}

}  // namespace

// bundle_dir stays empty here, so the version file is looked up beside the launcher.
// package_exists uses the same search as start_application, so the name chosen and the file loaded
// agree.
LaunchEnv LaunchEnv::current() {
    LaunchEnv env;
    env.host = host_env::HostEnv::current();
    env.exe_dir = host_env::executable_dir().value_or(fs::current_path());
    env.launcher_dir = env.exe_dir;  // the launcher is the executable itself
    env.resolve = host_env::resolved_path;
    env.package_exists = [](const std::vector<std::string>& path, const std::string& package) {
        return !module_file_in(path, package).empty();
    };
    return env;
}

std::string read_version_text(const LaunchEnv& env) {
    const fs::path folder = env.bundle_dir ? *env.bundle_dir : env.launcher_dir;
    const fs::path file = folder / "QuibbCode" / "data" / "VERSION";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return "unknown";
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
    // One byte more than the limit is requested, so a file of exactly 4096 bytes is told apart
    // from a longer one, which alone needs cutting.
    std::string bytes(VERSION_READ_LIMIT + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets eofbit and failbit on a normal read, so only badbit is
    // taken as an error.
    if (in.bad()) throw std::system_error(EIO, std::generic_category(), "cannot read " + file.string());
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > VERSION_READ_LIMIT) {
        // Only the head is read; a character cut at its end is dropped.
        bytes.resize(VERSION_READ_LIMIT);
        // Walks back over at most three continuation bytes, since a UTF-8 character has at most
        // four bytes. If the cut leaves E2 82 at the end, back becomes 1, lead points at E2,
        // decoding fails and the text shrinks to 4094 bytes. A complete last character decodes and
        // stays.
        std::size_t back = 0;
        while (back < 3 && back < bytes.size() &&
               (static_cast<unsigned char>(bytes[bytes.size() - 1 - back]) & 0xC0) == 0x80)
            ++back;
        const std::size_t lead = bytes.size() - 1 - back;
        if (back < bytes.size() && static_cast<unsigned char>(bytes[lead]) >= 0xC0) {
            std::size_t i = lead;
            if (!tessaro_utf8::decode(bytes, i)) bytes.resize(lead);
        }
    }
    // This check comes after the trimming above, or a long valid file cut inside a character would
    // be rejected.
    if (!tessaro_utf8::valid(bytes)) throw std::runtime_error(file.string() + " is not valid UTF-8 text");
    return printable_text(asset_finder::strip_space(bytes));
}

// Works on code points rather than bytes, because the values 0x80 to 0x9F also occur as
// continuation bytes of ordinary characters. Bytes that do not decode are skipped.
std::string printable_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const auto cp = tessaro_utf8::decode(text, i);
        if (!cp) {
            ++i;
            continue;
        }
        const bool control = *cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F);
        if (!control) out.append(text.substr(start, i - start));
    }
    // Stripped after the filtering, since removing a control character can leave white space at an
    // end: a control character followed by " 1.2" becomes "1.2".
    return std::string(asset_finder::strip_space(out));
}

// version_text is called only once an option has matched, so an ordinary start does not read the
// version file. An option counts at any position in args.
std::optional<std::string> answer_options(const std::vector<std::string>& args,
                                          const std::function<std::string()>& version_text) {
    auto given = [&](std::initializer_list<std::string_view> options) {
        return std::any_of(args.begin(), args.end(), [&](const std::string& arg) {
            return std::find(options.begin(), options.end(), arg) != options.end();
        });
    };
    if (given({"--version", "-V"})) return version_text() + "\n";
    if (given({"--help", "-h", "-H"})) {
        return "Tessaro " + version_text() +
               "\n"
               "Usage:\n"
               "  --version, -V  Show version and exit\n"
               "  --install, -I  Integrate AppImage to Applications folder\n";
    }
    return std::nullopt;
}

// Each addition goes to the front, so later ones take precedence over earlier ones. With launcher
// and executable both in /opt/app/bin, no bundle and no mobile settings, an empty path becomes
// /opt/app, /opt/app/bin; the last call finds its folder present and changes nothing.
std::vector<std::string> prime_search_path(const LaunchEnv& env, std::vector<std::string> path) {
    const std::string launcher_dir = env.launcher_dir.string();
    const std::string launcher_parent = env.launcher_dir.parent_path().string();

    if (env.host.platform == "android") {
        add_front(path, launcher_dir);
        add_front(path, (env.launcher_dir / "QuibbCode").string());
    }
    if (env.bundle_dir) {
        const fs::path& b = *env.bundle_dir;
        add_front(path, b.string());
        add_front(path, (b / "_internal").string());
        add_front(path, (b / "_internal" / "QuibbCode").string());
    }
    // ANDROID_ARGUMENT is consulted only when ANDROID_APP_PATH gives nothing.
    auto app = env.host.non_empty("ANDROID_APP_PATH");
    if (!app) app = env.host.non_empty("ANDROID_ARGUMENT");
    if (app) {
        const fs::path a = env.resolve(*app);
        add_front(path, a.string());
        add_front(path, a.parent_path().string());
    }
    if (auto priv = env.host.non_empty("ANDROID_PRIVATE")) {
        const fs::path p = env.resolve(*priv);
        // Added from the outermost folder inwards, so app/QuibbCode is searched before app, and
        // app before the private folder.
        add_front(path, p.string());
        add_front(path, (p / "app").string());
        add_front(path, (p / "app" / "QuibbCode").string());
    }
    if (env.host.platform == "ios") {
        add_front(path, launcher_dir);
        add_front(path, launcher_parent);
    }
    add_front(path, launcher_dir);
    add_front(path, launcher_parent);
    add_front(path, env.exe_dir.string());
    return path;
}

std::string choose_package_name(const std::vector<std::string>& path, const LaunchEnv& env) {
    // On these platforms the name is returned without looking at the disk; a missing library then
    // shows up in start_application.
    if (env.host.non_empty("ANDROID_ARGUMENT") || env.host.non_empty("ANDROID_PRIVATE") || env.host.platform == "ios")
        return "QuibbCode";
    for (const char* name : {"QuibbCode", "quibbcode"})
        if (env.package_exists(path, name)) return name;
    std::string message = "QuibbCode module not importable.\n";
    message += SEARCH_PATH_NAME;
    message += ":";
    for (const auto& entry : path) message += "\n  " + entry;
    throw LoadError(message);
}

void start_application(const std::vector<std::string>& path, const std::string& package, int argc, char** argv) {
    const std::string module_name = package + ".tessaro";
    const fs::path file = module_file_in(path, package);
    if (file.empty())
        throw LoadError("Cannot load " + module_name + ": no " + package + "/" + MODULE_FILE + " along the " +
                        SEARCH_PATH_NAME);

    // Functions are bound on their first call: binding all of them here, in
    // the package and every library below it, would hold up the first window.
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    // dlerror() reports the most recent failure and clears it, so it is read before any other dl
    // call.
    if (!handle) throw LoadError("Cannot load " + module_name + ": " + dlerror());

    // Both entries are looked up before the start-up runs: a lookup waits
    // for any library that a start-up thread is loading meanwhile.
    auto start = reinterpret_cast<StartFn>(dlsym(handle, START_SYMBOL));
    auto run_app = reinterpret_cast<RunAppFn>(dlsym(handle, RUN_APP_SYMBOL));
    if (!start) throw LoadError("Cannot load " + module_name + ": it has no start-up entry");
    // The entries return error text instead of throwing, so no exception has to cross the C
    // interface; the text becomes an exception again on this side.
    if (const char* error = start(argc, argv)) throw std::runtime_error(error);

    // A missing run entry is reported only here, after a successful start-up, so a start-up error
    // takes precedence over it.
    if (!run_app) throw LoadError("Could not find RavelinApp in " + module_name);
    if (const char* error = run_app()) throw std::runtime_error(error);
    // The library stays loaded until the process ends.
}

int run(int argc, char** argv, const LaunchEnv& env, std::ostream& out, std::ostream& err) {
    try {
        const std::vector<std::string> args(argv, argv + argc);
        // Options are answered before the search, so --version and --help work even when no
        // package is installed.
        if (auto text = answer_options(args, [&] { return read_version_text(env); })) {
            out << *text << std::flush;
            return 0;
        }
        const auto path = prime_search_path(env);
        const auto package = choose_package_name(path, env);
        start_application(path, package, argc, argv);
        return 0;
    } catch (const std::exception& e) {
        err << "launcher: " << e.what() << std::endl;
        return 1;
    }
}

}  // namespace launcher
