/*
 * Works out the per-user folder for the platform, creates it with private access and hands out the
 * paths of the files in it. A StorageEnv carries what the choice depends on, user_base_dir turns
 * it into a path, and a DataDir fixes that path at its first ensure(). One DataDir for the whole
 * process stands behind ensure_dir(), so asking for a file's path can already create the folder,
 * and can throw.
 */
#include "tessaro_storage/data_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace tessaro_storage {

StorageEnv StorageEnv::current() {
    StorageEnv env;
    env.host = host_env::HostEnv::current();
    // The first call comes before the application object exists, and the
    // desktop program has no application-data lookup: both stay empty.
    return env;
}

fs::path user_base_dir(const StorageEnv& env) {
    // Without HOME the paths are relative to the current folder: ".tessaro",
    // as a path joined onto "." reads.
    const fs::path home = env.host.non_empty("HOME").value_or("");
    const fs::path fallback = home / (std::string(".") + APP_NAME);

    if (env.host.platform == "ios") {
        try {
            if (env.ios_user_data_dir) {
                auto dir = env.ios_user_data_dir();
                // An empty answer counts as no answer, and a throw is swallowed below; both end at
                // the Library folder under home.
                if (dir && !dir->empty()) return fs::path(*dir);
            }
        } catch (...) {
        }
        return home / "Library" / "Application Support" / APP_NAME;
    }
    if (env.host.platform == "android") {
        if (auto priv = env.host.non_empty("ANDROID_PRIVATE")) return fs::path(*priv) / (std::string(".") + APP_NAME);
        return fallback;
    }
    if (env.app_data_lookup) {
        try {
            // The answer is taken as it is; a lookup that throws leads to the dot folder instead.
            return env.app_data_lookup(APP_NAME, APP_AUTHOR);
        } catch (...) {
        }
    }
    return fallback;
}

fs::path user_base_dir() { return user_base_dir(StorageEnv::current()); }

DataDir::DataDir(StorageEnv env) : env_(std::move(env)) {}

void create_private_directories(const fs::path& dir) {
    if (dir.empty()) return;
    fs::path built;
    for (const auto& part : dir) {
        // For "/home/u/.tessaro" this grows from "/" through "/home" and "/home/u" to the full
        // path. Trying mkdir first and accepting an existing folder afterwards means that another
        // process creating it at the same moment does no harm.
        built /= part;
        if (::mkdir(built.c_str(), 0700) == 0) continue;
        // Saved at once, because the is_directory call below may change errno.
        const int err = errno;
        std::error_code ec;
        if (err == EEXIST && fs::is_directory(built, ec)) continue;
        // EEXIST at this point means the name is taken by something other than a folder, so it is
        // reported as ENOTDIR.
        throw fs::filesystem_error("cannot create the folder", built,
                                   std::error_code(err == EEXIST ? ENOTDIR : err, std::generic_category()));
    }
}

void check_private_folder(const fs::path& dir) {
    struct stat st {};
    // stat follows links, so a link is judged by the folder it leads to.
    if (::stat(dir.c_str(), &st) != 0)
        throw fs::filesystem_error("cannot examine the data folder", dir, std::error_code(errno, std::generic_category()));
    const char* fault = nullptr;
    if (!S_ISDIR(st.st_mode)) fault = "the data folder is not a folder";
    else if (st.st_uid != ::geteuid()) fault = "the data folder belongs to another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH)) fault = "the data folder can be written by other users";
    if (fault) throw fs::filesystem_error(fault, dir, std::make_error_code(std::errc::permission_denied));
}

fs::path DataDir::ensure() {
    std::lock_guard lock(mutex_);
    if (refusal_) throw *refusal_;
    if (saved_) return *saved_;
    saved_ = user_base_dir(env_);
    create_private_directories(*saved_);  // throws; the path stays fixed all the same
    try {
        check_private_folder(*saved_);
    } catch (const fs::filesystem_error& e) {
        refusal_ = e;  // nothing is read from or written to that folder in this run
        throw;
    }
    return *saved_;
}

namespace {

DataDir& process_dir() {
    // Built at the first call, so the environment is read then and not again.
    static DataDir dir(StorageEnv::current());
    return dir;
}

}  // namespace

fs::path ensure_dir() { return process_dir().ensure(); }

fs::path params_path() { return ensure_dir() / "params.dat"; }
fs::path game_state_path() { return ensure_dir() / "game_state_save.dat"; }
fs::path player_record_path() { return ensure_dir() / ".player_records.dat"; }
fs::path log_file_path() { return ensure_dir() / "tessaro.log"; }
fs::path meta_data_path() { return ensure_dir() / "install_meta.dat"; }

}  // namespace tessaro_storage
