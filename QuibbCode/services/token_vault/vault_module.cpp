/*
 * Sets up the token store for one platform. The platform name picks the branch, each dependency
 * the caller left empty gets a default, and the finished module leaves as a pointer to const. A
 * name other than the two tested leaves both stores null, so callers check the pointer they ask
 * for.
 */
#include "services/token_vault/vault_module.h"

#include "services/token_vault/memory_keystore.h"
#include "tessaro_storage/named_logger.h"
#include "services/token_vault/table_keychain.h"
#include "tessaro_storage/data_dir.h"
#include "tessaro_storage/platform_name.h"

namespace token_vault {

std::shared_ptr<const VaultModule> VaultModule::set_up(VaultSetup setup) {
    // The constructor is private, which rules out make_shared; held here at once, the module is
    // released if a later step throws.
    std::shared_ptr<VaultModule> m(new VaultModule());
    m->logger_ = tessaro_log::tessaro();
    m->platform_ = setup.platform.empty() ? std::string(tessaro_platform::identifier()) : std::move(setup.platform);
    if (m->platform_ == "android") {
        auto ensure_dir = setup.ensure_dir ? std::move(setup.ensure_dir)
                                           : std::function<std::filesystem::path()>(&tessaro_storage::ensure_dir);
        auto keystore = setup.keystore ? std::move(setup.keystore) : std::shared_ptr<KeystoreOps>(MemoryKeystore::create());
        m->android_storage_ = std::make_shared<AndroidTokenStorage>(std::move(keystore), std::move(ensure_dir), m->logger_);
    } else if (m->platform_ == "ios") {
        auto keychain = setup.keychain ? std::move(setup.keychain) : std::make_shared<TableKeychain>();
        auto bindings = std::make_shared<const KeychainBindings>(std::move(keychain));
        m->ios_kc_ = std::make_shared<IOSKeychain>(std::move(bindings), "Tessaro", nullptr, false, m->logger_);
    }
    return m;
}

std::shared_ptr<const VaultModule> VaultModule::process() {
    // If set_up throws, the static stays uninitialised and the next call tries again.
    static const std::shared_ptr<const VaultModule> module = set_up();
    return module;
}

}  // namespace token_vault
