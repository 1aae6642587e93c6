#pragma once
// The platform key store and AES-GCM cipher that the Android store works
// against, shaped like the platform classes it uses (KeyStore, KeyGenerator,
// KeyGenParameterSpec.Builder, Cipher, GCMParameterSpec, the constants of
// KeyProperties and Cipher). On a device a bridge to the platform classes
// implements it; on other systems MemoryKeystore does (memory_keystore.h).
// Every operation may throw; the store's handlers catch what it needs to.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace token_vault {

// A handle to a key inside the key store; its material never leaves the store.
class SecretKey {
public:
    virtual ~SecretKey() = default;
};
using KeyHandle = std::shared_ptr<const SecretKey>;

// The generation parameters of a key.
struct KeyGenParameterSpec {
    std::string alias;
    int purposes = 0;
    std::vector<std::string> block_modes;
    std::vector<std::string> encryption_paddings;
    bool randomized_encryption_required = true;

};

// KeyGenParameterSpec.Builder: every setter changes this one builder.
class KeyGenParameterSpecBuilder {
public:
    KeyGenParameterSpecBuilder(std::string alias, int purposes) { spec_.alias = std::move(alias), spec_.purposes = purposes; }
    KeyGenParameterSpecBuilder& setBlockModes(std::vector<std::string> modes) {
        return spec_.block_modes = std::move(modes), *this;
    }
    KeyGenParameterSpecBuilder& setEncryptionPaddings(std::vector<std::string> paddings) {
        return spec_.encryption_paddings = std::move(paddings), *this;
    }
    KeyGenParameterSpecBuilder& setRandomizedEncryptionRequired(bool required) {
        return spec_.randomized_encryption_required = required, *this;
    }
    KeyGenParameterSpec build() const { return spec_; }

private:
    KeyGenParameterSpec spec_;
};

struct GCMParameterSpec {
    int tag_length_bits = 128;
    std::string iv;
};

// The static fields the store reads.
struct KeystoreConstants {
    std::string KEY_ALGORITHM_AES;
    int PURPOSE_ENCRYPT = 0;
    int PURPOSE_DECRYPT = 0;
    std::string BLOCK_MODE_GCM;
    std::string ENCRYPTION_PADDING_NONE;
    int ENCRYPT_MODE = 0;
    int DECRYPT_MODE = 0;
};

class KeyStore {
public:
    virtual ~KeyStore() = default;
    virtual void load() = 0;
    virtual bool containsAlias(const std::string& alias) = 0;
    // Null when there is no key under the alias.
    virtual KeyHandle getKey(const std::string& alias, const char* password) = 0;
    virtual void deleteEntry(const std::string& alias) = 0;
};

class KeyGenerator {
public:
    virtual ~KeyGenerator() = default;
    virtual void init(const KeyGenParameterSpec& spec) = 0;
    virtual KeyHandle generateKey() = 0;
};

class Cipher {
public:
    virtual ~Cipher() = default;
    // Encryption: the cipher chooses a fresh IV.
    virtual void init(int mode, const KeyHandle& key) = 0;
    // Decryption with the stored IV.
    virtual void init(int mode, const KeyHandle& key, const GCMParameterSpec& spec) = 0;
    // Encryption: the ciphertext with the tag appended. Decryption: the
    // plaintext; throws when the tag does not verify.
    virtual std::string doFinal(const std::string& input) = 0;
    virtual std::string getIV() const = 0;
};

class KeystoreOps {
public:
    virtual ~KeystoreOps() = default;
    virtual const KeystoreConstants& constants() const = 0;
    virtual std::unique_ptr<KeyStore> keyStoreGetInstance(const std::string& type) = 0;
    virtual std::unique_ptr<KeyGenerator> keyGeneratorGetInstance(const std::string& algorithm,
                                                                  const std::string& provider) = 0;
    virtual std::unique_ptr<Cipher> cipherGetInstance(const std::string& transformation) = 0;
};

}  // namespace token_vault
