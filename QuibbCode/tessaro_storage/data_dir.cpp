#include "tessaro_storage/data_dir.h"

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
            return env.app_data_lookup(APP_NAME, APP_AUTHOR);
        } catch (...) {
        }
    }
    return fallback;
}

fs::path user_base_dir() { return user_base_dir(StorageEnv::current()); }

DataDir::DataDir(StorageEnv env) : env_(std::move(env)) {}

fs::path DataDir::ensure() {
    std::lock_guard lock(mutex_);
    if (saved_) return *saved_;
    saved_ = user_base_dir(env_);
    fs::create_directories(*saved_);  // throws; the path stays fixed all the same
    return *saved_;
}

namespace {

DataDir& process_dir() {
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
