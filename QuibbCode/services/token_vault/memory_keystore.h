#pragma once
// A key store for systems without the Android Keystore: AES keys held in this
// object's memory by alias, never handed out, AES-256-GCM on OpenSSL with a
// fresh random 12-byte IV per encryption, a 128-bit tag, no associated data.
// Keys live as long as the object. Safe to use from several threads.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "services/token_vault/keystore_ops.h"

namespace token_vault {

class MemoryKeystore final : public KeystoreOps, public std::enable_shared_from_this<MemoryKeystore> {
public:
    static std::shared_ptr<MemoryKeystore> create();

    const KeystoreConstants& constants() const override;
    std::unique_ptr<KeyStore> keyStoreGetInstance(const std::string& type) override;
    std::unique_ptr<KeyGenerator> keyGeneratorGetInstance(const std::string& algorithm,
                                                          const std::string& provider) override;
    std::unique_ptr<Cipher> cipherGetInstance(const std::string& transformation) override;

    // Test hooks: how many keys were generated; whether the next keyStoreGetInstance fails.
    int generated_keys() const;
    void fail_next_key_store(bool fail);

    // Used by the store's own classes.
    KeyHandle find(const std::string& alias) const;
    void put(const std::string& alias, KeyHandle key);
    void erase(const std::string& alias);

private:
    MemoryKeystore() = default;

    mutable std::mutex mutex_;
    std::map<std::string, KeyHandle> keys_;
    int generated_ = 0;
    bool fail_next_ = false;
};

}  // namespace token_vault
