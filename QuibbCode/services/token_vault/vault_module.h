#pragma once
// The vault's set-up: the logger, the platform name read once, and the one
// protected store of that platform. "android" gets the Android store,
// "ios" the keychain store, every other name the desktop files (no store).
// The process's set-up runs once, at the first use; tests set up modules of
// their own to run the Android and iOS logic here.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tessaro_storage/named_logger.h"

#include "services/token_vault/android_token_storage.h"
#include "services/token_vault/ios_keychain.h"
#include "services/token_vault/keychain_ops.h"
#include "services/token_vault/keystore_ops.h"

namespace token_vault {

struct VaultSetup {
    // Empty: the platform this program was built for.
    std::string platform{};
    // "android": the key store operations; null: the in-memory key store.
    std::shared_ptr<KeystoreOps> keystore{};
    // "ios": the keychain functions; null: the table keychain.
    std::shared_ptr<KeychainOps> keychain{};
    // "android": the data directory lookup; null: the storage module's ensure_dir.
    std::function<std::filesystem::path()> ensure_dir{};
};

class VaultModule {
public:
    // Builds the values of a set-up; creates no key and touches no file or
    // keychain item. Failures throw and no module is made.
    static std::shared_ptr<const VaultModule> set_up(VaultSetup setup = {});
    // The process's one set-up, made at the first call (thread-safe).
    static std::shared_ptr<const VaultModule> process();

    const std::string& platform() const { return platform_; }
    const tessaro_log::Logger& logger() const { return logger_; }
    // Null on every platform but "android".
    AndroidTokenStorage* android_storage() const { return android_storage_.get(); }
    // Null on every platform but "ios".
    IOSKeychain* ios_kc() const { return ios_kc_.get(); }

private:
    VaultModule() = default;

    std::string platform_;
    tessaro_log::Logger logger_;
    std::shared_ptr<AndroidTokenStorage> android_storage_;
    std::shared_ptr<IOSKeychain> ios_kc_;
};

}  // namespace token_vault
