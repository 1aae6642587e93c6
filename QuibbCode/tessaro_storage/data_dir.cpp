#include "tessaro_storage/data_dir.h"

#include <cstdlib>

#include "tessaro_storage/platform_name.h"

namespace fs = std::filesystem;

namespace tessaro_storage {

namespace {

std::optional<std::string> non_empty(const StorageEnv& env, const std::string& name) {
    if (!env.getenv) return std::nullopt;
    auto value = env.getenv(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

}  // namespace

StorageEnv StorageEnv::current() {
    StorageEnv env;
    env.platform = tessaro_platform::identifier();
    env.getenv = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
    // The first call comes before the application object exists, and the
    // desktop program has no application-data lookup: both stay empty.
    return env;
}

fs::path user_base_dir(const StorageEnv& env) {
    // Without HOME the paths are relative to the current folder: ".tessaro",
    // as a path joined onto "." reads.
    const fs::path home = non_empty(env, "HOME").value_or("");
    const fs::path fallback = home / (std::string(".") + APP_NAME);

    if (env.platform == "ios") {
        try {
            if (env.ios_user_data_dir) {
                auto dir = env.ios_user_data_dir();
                if (dir && !dir->empty()) return fs::path(*dir);
            }
        } catch (...) {
        }
        return home / "Library" / "Application Support" / APP_NAME;
    }
    if (env.platform == "android") {
        if (auto priv = non_empty(env, "ANDROID_PRIVATE")) return fs::path(*priv) / (std::string(".") + APP_NAME);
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
