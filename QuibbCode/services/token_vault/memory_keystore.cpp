/*
 * Imitates the Android key store in process memory. MemoryKeystore hands out small key store,
 * generator and cipher objects; the first two share ownership of it and work on its one map of
 * keys, which a mutex guards. The usual path is to load a key store, look up an alias, generate a
 * key if there is none, then init a cipher with the handle and call doFinal once. Errors are
 * thrown as standard exceptions whose text begins, in most cases, with the matching Java exception
 * name.
 */
#include "services/token_vault/memory_keystore.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "services/token_vault/crypto_calls.h"
#include "services/token_vault/vault_crypto.h"

namespace token_vault {
namespace {

constexpr const char* STORE_TYPE = "AndroidKeyStore";
constexpr std::size_t IV_BYTES = 12;
// The same 128 bits that the decrypting init demands as tag_length_bits.
constexpr std::size_t TAG_BYTES = 16;

// The purposes are bit flags and can be combined, 1 | 2 = 3 for both; the cipher modes are plain
// values compared for equality.
const KeystoreConstants& the_constants() {
    static const KeystoreConstants c{
        .KEY_ALGORITHM_AES = "AES",
        .PURPOSE_ENCRYPT = 1,
        .PURPOSE_DECRYPT = 2,
        .BLOCK_MODE_GCM = "GCM",
        .ENCRYPTION_PADDING_NONE = "NoPadding",
        .ENCRYPT_MODE = 1,
        .DECRYPT_MODE = 2,
    };
    return c;
}

// Key material stays inside this file.
class MemoryKey final : public SecretKey {
public:
    explicit MemoryKey(std::string material) : material_(std::move(material)) {}
    // Runs when the last handle goes, which may be after the alias was erased, since ciphers and
    // callers share the key.
    ~MemoryKey() override { wipe(material_); }
    const std::string& material() const { return material_; }

private:
    std::string material_;
};

class MemoryKeyStore final : public KeyStore {
public:
    explicit MemoryKeyStore(std::shared_ptr<MemoryKeystore> owner) : owner_(std::move(owner)) {}
    void load() override { loaded_ = true; }
    // The comma operator runs check() first, so an unloaded store throws before the map is
    // touched. The two methods below do the same.
    bool containsAlias(const std::string& alias) override { return check(), owner_->find(alias) != nullptr; }
    KeyHandle getKey(const std::string& alias, const char*) override { return check(), owner_->find(alias); }
    void deleteEntry(const std::string& alias) override { check(), owner_->erase(alias); }

private:
    void check() const {
        if (!loaded_) throw std::runtime_error("KeyStoreException: key store not loaded");
    }
    std::shared_ptr<MemoryKeystore> owner_;
    // Kept per instance: each key store obtained needs its own load().
    bool loaded_ = false;
};

class MemoryKeyGenerator final : public KeyGenerator {
public:
    explicit MemoryKeyGenerator(std::shared_ptr<MemoryKeystore> owner) : owner_(std::move(owner)) {}
    void init(const KeyGenParameterSpec& spec) override {
        const auto& c = the_constants();
        const auto only = [](const std::vector<std::string>& v, const std::string& x) {
            return v.size() == 1 && v.front() == x;
        };
        // At least one of the two purpose bits must be set: 4 & 3 = 0 is refused, 5 & 3 = 1
        // passes. Block mode and padding must each be a list of exactly the one supported value.
        if (spec.alias.empty() || (spec.purposes & (c.PURPOSE_ENCRYPT | c.PURPOSE_DECRYPT)) == 0 ||
            !only(spec.block_modes, c.BLOCK_MODE_GCM) || !only(spec.encryption_paddings, c.ENCRYPTION_PADDING_NONE) ||
            !spec.randomized_encryption_required)
            throw std::invalid_argument("InvalidAlgorithmParameterException: unsupported key parameters");
        // Stored only after the checks, so a refused init leaves an earlier specification in
        // force.
        spec_ = spec;
    }
    KeyHandle generateKey() override {
        if (!spec_) throw std::runtime_error("IllegalStateException: key generator not initialised");
        // 32 bytes make an AES-256 key.
        auto key = std::make_shared<const MemoryKey>(secure_random_bytes(32));
        // Replaces any key already under the alias. Handles to the old key keep working, but new
        // lookups no longer find it, so data encrypted with it cannot be read through the alias.
        owner_->put(spec_->alias, key);
        return key;
    }

private:
    std::shared_ptr<MemoryKeystore> owner_;
    std::optional<KeyGenParameterSpec> spec_;
};

// Holds the key, IV and mode from init until doFinal. Ciphertext and tag travel as one string,
// while the IV travels separately through getIV and must be stored beside them.
class GcmCipher final : public Cipher {
public:
    void init(int mode, const KeyHandle& key) override {
        if (mode != the_constants().ENCRYPT_MODE)
            throw std::invalid_argument("InvalidAlgorithmParameterException: decryption needs the IV");
        // Checked before any state changes, so a foreign key leaves the cipher as it was.
        key_ = material_of(key);
        // Drawn anew for each init, because GCM loses its protection if an IV repeats under the
        // same key.
        iv_ = secure_random_bytes(IV_BYTES);
        mode_ = mode;
    }
    void init(int mode, const KeyHandle& key, const GCMParameterSpec& spec) override {
        const auto& c = the_constants();
        // Encryption with a chosen IV is refused, which keeps the random IV of the other init the
        // only way to encrypt.
        if (mode == c.ENCRYPT_MODE)
            throw std::invalid_argument("InvalidAlgorithmParameterException: caller-provided IV not permitted");
        if (mode != c.DECRYPT_MODE || spec.tag_length_bits != 128 || spec.iv.empty())
            throw std::invalid_argument("InvalidAlgorithmParameterException: unsupported GCM parameters");
        key_ = material_of(key);
        iv_ = spec.iv;
        mode_ = mode;
    }
    std::string doFinal(const std::string& input) override {
        if (!key_) throw std::runtime_error("IllegalStateException: cipher not initialised");
        const bool encrypting = mode_ == the_constants().ENCRYPT_MODE;
        // Guards the subtraction below from wrapping around. Exactly 16 bytes is allowed: a tag
        // over an empty plaintext.
        if (!encrypting && input.size() < TAG_BYTES) throw std::runtime_error("AEADBadTagException: input too short");
        const std::size_t body = encrypting ? input.size() : input.size() - TAG_BYTES;
        const auto* k = reinterpret_cast<const unsigned char*>(key_->material().data());
        // Encrypting 20 bytes gives 36, with the tag written at offset 20; decrypting those 36
        // gives a body of 20 and no room for a tag.
        std::string out(body + (encrypting ? TAG_BYTES : 0), '\0');
        auto* o = reinterpret_cast<unsigned char*>(out.data());
        if (encrypting) {
            if (detail::crypto_calls().aes256_gcm(1, k, key_->material().size(), iv_.data(), iv_.size(), input.data(),
                                                  body, o, o + body) != 1)
                throw std::runtime_error("AES-GCM encryption failed");
        } else {
            // A copy, because input is const and the call takes the tag through a writable
            // pointer.
            std::string tag = input.substr(body);
            if (detail::crypto_calls().aes256_gcm(0, k, key_->material().size(), iv_.data(), iv_.size(), input.data(),
                                                  body, o, reinterpret_cast<unsigned char*>(tag.data())) != 1) {
                // The buffer may already hold plaintext that failed authentication, so it is
                // cleared before the throw.
                wipe(out);
                throw std::runtime_error("AEADBadTagException: tag mismatch");
            }
        }
        key_.reset();  // one doFinal per init, as the platform cipher after a randomised encryption
        return out;
    }
    // Still answers after doFinal, which drops the key but keeps the IV.
    std::string getIV() const override { return iv_; }

private:
    // The cast gives null for a null handle as well as for another implementation's key, so both
    // are refused here.
    static std::shared_ptr<const MemoryKey> material_of(const KeyHandle& key) {
        auto k = std::dynamic_pointer_cast<const MemoryKey>(key);
        if (!k) throw std::invalid_argument("InvalidKeyException: not a key of this store");
        return k;
    }
    std::shared_ptr<const MemoryKey> key_;
    std::string iv_;
    int mode_ = 0;
};

}  // namespace

// The constructor is private, so make_shared cannot reach it. Shared ownership is required because
// the factories below call shared_from_this().
std::shared_ptr<MemoryKeystore> MemoryKeystore::create() { return std::shared_ptr<MemoryKeystore>(new MemoryKeystore()); }

const KeystoreConstants& MemoryKeystore::constants() const { return the_constants(); }

std::unique_ptr<KeyStore> MemoryKeystore::keyStoreGetInstance(const std::string& type) {
    {
        std::lock_guard lock(mutex_);
        // One-shot: the flag is cleared before the throw, so the following call succeeds. It is
        // tested before the type, so a call with a wrong type uses it up too.
        if (fail_next_) {
            fail_next_ = false;
            throw std::runtime_error("KeyStoreException: key store unavailable");
        }
    }
    if (type != STORE_TYPE) throw std::invalid_argument("KeyStoreException: " + type + " not found");
    return std::make_unique<MemoryKeyStore>(shared_from_this());
}

std::unique_ptr<KeyGenerator> MemoryKeystore::keyGeneratorGetInstance(const std::string& algorithm,
                                                                      const std::string& provider) {
    if (algorithm != the_constants().KEY_ALGORITHM_AES || provider != STORE_TYPE)
        throw std::invalid_argument("NoSuchAlgorithmException: " + algorithm);
    return std::make_unique<MemoryKeyGenerator>(shared_from_this());
}

std::unique_ptr<Cipher> MemoryKeystore::cipherGetInstance(const std::string& transformation) {
    if (transformation != "AES/GCM/NoPadding") throw std::invalid_argument("NoSuchAlgorithmException: " + transformation);
    return std::make_unique<GcmCipher>();
}

// Counts each put, including one that replaces a key; erase does not lower it.
int MemoryKeystore::generated_keys() const {
    std::lock_guard lock(mutex_);
    return generated_;
}

void MemoryKeystore::fail_next_key_store(bool fail) {
    std::lock_guard lock(mutex_);
    fail_next_ = fail;
}

// Returns a shared handle copied under the lock, so a later erase or replacement cannot invalidate
// it. Null means no such alias.
KeyHandle MemoryKeystore::find(const std::string& alias) const {
    std::lock_guard lock(mutex_);
    const auto it = keys_.find(alias);
    return it == keys_.end() ? nullptr : it->second;
}

void MemoryKeystore::put(const std::string& alias, KeyHandle key) {
    std::lock_guard lock(mutex_);
    keys_[alias] = std::move(key);
    ++generated_;
}

// An unknown alias is ignored. The key material lasts until the remaining handles are gone.
void MemoryKeystore::erase(const std::string& alias) {
    std::lock_guard lock(mutex_);
    keys_.erase(alias);
}

}  // namespace token_vault
