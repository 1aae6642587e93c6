#pragma once
// The per-user data directory of a run and the paths of the files in it.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "host_env/host_env.h"

namespace tessaro_storage {

inline constexpr const char* APP_NAME = "tessaro";
inline constexpr const char* APP_AUTHOR = "Quibb";

// What the directory choice depends on; current() describes this process.
struct StorageEnv {
    host_env::HostEnv host;
    // iOS: the running application's user data directory; nullopt when there is
    // no running application. May throw. Empty function: no application.
    std::function<std::optional<std::string>()> ios_user_data_dir;
    // Desktop per-user application-data lookup (application, author). May throw.
    // Empty function: the program is delivered without one.
    std::function<std::filesystem::path(const std::string&, const std::string&)> app_data_lookup;

    static StorageEnv current();
};

// The directory this platform would use; computed afresh, creates nothing.
std::filesystem::path user_base_dir(const StorageEnv& env);
std::filesystem::path user_base_dir();

// Creates every missing folder of dir with mode 0700; an existing folder is
// left as it is. Throws std::filesystem::filesystem_error.
void create_private_directories(const std::filesystem::path& dir);

// Throws std::filesystem::filesystem_error naming dir when it is not a folder,
// belongs to another user, or can be written by its group or by others.
void check_private_folder(const std::filesystem::path& dir);

// Fixes the directory at the first ensure() (before creating it, mode 0700)
// and keeps it. A folder that check_private_folder refuses is refused by
// every call of ensure() in this run.
class DataDir {
public:
    explicit DataDir(StorageEnv env);
    std::filesystem::path ensure();

private:
    StorageEnv env_;
    std::mutex mutex_;
    std::optional<std::filesystem::path> saved_;
    std::optional<std::filesystem::filesystem_error> refusal_;
};

// The data directory of this run; created by the first call.
std::filesystem::path ensure_dir();

std::filesystem::path params_path();
std::filesystem::path game_state_path();
std::filesystem::path player_record_path();
std::filesystem::path log_file_path();
std::filesystem::path meta_data_path();

}  // namespace tessaro_storage
