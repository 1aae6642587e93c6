/*
 * Seals JSON objects under an AES key held by the key store, writes them to files and opens them
 * again. The operations on files and secrets take the mutex and go through seal or open, both of
 * which get the key from get_secret_key and so create it on first use. The private functions
 * ending in _locked expect the mutex to be held already. Exceptions from the key store, cipher or
 * files are logged there and become false or nullopt. All secrets share one file, so changing one
 * rewrites the whole map.
 */
#include "services/token_vault/android_token_storage.h"

#include <stdexcept>

#include "tessaro_storage/named_logger.h"
#include "tessaro_storage/json_text.h"
#include "services/token_vault/vault_crypto.h"
#include "services/token_vault/vault_files.h"

namespace token_vault {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr const char* STORE_TYPE = "AndroidKeyStore";
constexpr const char* TRANSFORMATION = "AES/GCM/NoPadding";
constexpr const char* SECRETS_FILE_NAME = "device_secrets_secure.json";

// Lets open tell an absent part from a malformed one: "iv": "" counts as missing, while "iv": 7
// passes here and makes member_bytes throw.
bool truthy(const ordered_json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return true;
}

// Decodes a Base64 member of the envelope.
std::string member_bytes(const ordered_json& v) {
    if (!v.is_string()) throw std::runtime_error("envelope member is not text");
    auto bytes = base64_decode(v.get_ref<const std::string&>(), Base64Alphabet::standard, Base64Skip::ascii_non_alphabet);
    if (!bytes) throw std::runtime_error("envelope member is not Base64");
    return std::move(*bytes);
}

}  // namespace

AndroidTokenStorage::AndroidTokenStorage(std::shared_ptr<KeystoreOps> keystore, std::function<fs::path()> ensure_dir,
                                         tessaro_log::Logger logger)
    : ops_(std::move(keystore)), ensure_dir_(std::move(ensure_dir)), logger_(std::move(logger)) {
    // The checks read the members because the parameters have been moved from by now.
    if (!ops_) throw std::invalid_argument("AndroidTokenStorage: no key store operations");
    if (!ensure_dir_) throw std::invalid_argument("AndroidTokenStorage: no data directory lookup");
    // A null logger is replaced, so the methods can use logger_ without testing it.
    if (!logger_) logger_ = tessaro_log::tessaro();
}

fs::path AndroidTokenStorage::token_file() const { return ensure_dir_() / FILE_NAME; }
fs::path AndroidTokenStorage::secrets_file() const { return ensure_dir_() / SECRETS_FILE_NAME; }

// Gives a new instance at each call. A key store must be loaded before its entries can be asked
// for, so callers get it ready for use.
std::unique_ptr<KeyStore> AndroidTokenStorage::get_keystore() {
    auto ks = ops_->keyStoreGetInstance(STORE_TYPE);
    ks->load();
    return ks;
}

// An existing key is left alone: generating again under the same alias would replace it, and files
// sealed before could no longer be opened.
void AndroidTokenStorage::ensure_key_exists() {
    if (get_keystore()->containsAlias(KEY_ALIAS)) return;
    const KeystoreConstants& c = ops_->constants();
    auto generator = ops_->keyGeneratorGetInstance(c.KEY_ALGORITHM_AES, STORE_TYPE);
    const int purposes = c.PURPOSE_ENCRYPT | c.PURPOSE_DECRYPT;
    KeyGenParameterSpecBuilder builder(KEY_ALIAS, purposes);
    // Block mode and padding must agree with TRANSFORMATION, or the key store refuses the key when
    // the cipher is initialised.
    builder.setBlockModes({c.BLOCK_MODE_GCM});
    builder.setEncryptionPaddings({c.ENCRYPTION_PADDING_NONE});
    // The key store then insists on choosing the IV itself, which is why seal passes none and asks
    // the cipher for it afterwards.
    builder.setRandomizedEncryptionRequired(true);
    generator->init(builder.build());
    generator->generateKey();
    logger_->info("Created Android Keystore AES key: {}", KEY_ALIAS);
}

// Creates the key if needed, then fetches it from a newly loaded key store. Since open comes this
// way too, reading a file after the key was deleted makes a new key, and decryption under it
// fails.
KeyHandle AndroidTokenStorage::get_secret_key() {
    ensure_key_exists();
    KeyHandle key = get_keystore()->getKey(KEY_ALIAS, nullptr);
    if (!key) throw std::runtime_error(std::string("Android Keystore key not found: ") + KEY_ALIAS);
    return key;
}

std::string AndroidTokenStorage::seal(const ordered_json& obj) {
    // Escapes everything outside ASCII. Text that is not valid UTF-8 makes dump throw, which the
    // callers report as a failed save.
    std::string plain = obj.dump(-1, ' ', true);
    KeyHandle key = get_secret_key();
    auto cipher = ops_->cipherGetInstance(TRANSFORMATION);
    cipher->init(ops_->constants().ENCRYPT_MODE, key);
    // The result is the ciphertext with the GCM tag at its end, so the envelope needs no member
    // for the tag.
    const std::string sealed = cipher->doFinal(plain);
    const std::string iv = cipher->getIV();
    wipe(plain);
    ordered_json envelope = ordered_json::object();
    envelope["iv"] = base64_encode(iv, Base64Alphabet::standard);
    envelope["ciphertext"] = base64_encode(sealed, Base64Alphabet::standard);
    return tessaro_storage::json_text(envelope);
}

// Returns a status for an envelope without its parts or a payload that is not an object, and
// throws for everything else that goes wrong. out is assigned on Opened::ok alone.
AndroidTokenStorage::Opened AndroidTokenStorage::open(const std::string& envelope_text, ordered_json& out) {
    auto envelope = tessaro_storage::parse_json_text(envelope_text);
    if (!envelope) throw std::runtime_error("file is not JSON text");
    if (!envelope->is_object()) throw std::runtime_error("envelope is not a JSON object");
    // An absent member is read as null, which truthy turns down like an empty one.
    const ordered_json iv_member = envelope->value("iv", ordered_json());
    const ordered_json ct_member = envelope->value("ciphertext", ordered_json());
    if (!truthy(iv_member) || !truthy(ct_member)) return Opened::missing_parts;
    const std::string iv = member_bytes(iv_member);
    const std::string sealed = member_bytes(ct_member);
    KeyHandle key = get_secret_key();
    auto cipher = ops_->cipherGetInstance(TRANSFORMATION);
    // The tag length is in bits and must match what encryption appended. With another key or
    // altered bytes the tag does not fit, and doFinal throws instead of returning text.
    cipher->init(ops_->constants().DECRYPT_MODE, key, GCMParameterSpec{128, iv});
    std::string plain = cipher->doFinal(sealed);
    auto value = tessaro_storage::parse_json_text(plain);
    // Comes before the check of value, so a payload that does not parse is cleared as well.
    wipe(plain);
    if (!value) throw std::runtime_error("decrypted payload is not UTF-8 JSON text");
    if (!value->is_object()) return Opened::not_object;
    out = std::move(*value);
    return Opened::ok;
}

bool AndroidTokenStorage::save_token_android(const std::string& access, const std::optional<std::string>& refresh) {
    std::lock_guard lock(mutex_);
    try {
        ordered_json pair = ordered_json::object();
        pair["access"] = access;
        pair["refresh"] = refresh ? ordered_json(*refresh) : ordered_json();
        // Sealing comes before any work on the directory or file, so a key or cipher failure
        // leaves the earlier token file as it was.
        const std::string envelope = seal(pair);
        // The directory lookup runs with mutex_ held here and in the two functions below, so it
        // must not call back into an operation that locks. Inside the try, its failure becomes
        // false.
        const fs::path file = token_file();
        fs::create_directories(file.parent_path());
        vault_files::replace_whole(file, envelope);
        logger_->info("Saved encrypted token file: {}", file.string());
        return true;
    } catch (const std::exception& e) {
        logger_->error("save_token_android failed: {}", e.what());
        return false;
    }
}

// No file, an incomplete envelope, a payload of the wrong kind and an exception all give nullopt
// and differ in the log alone. The members of the pair are not checked, so a caller has to test
// for "access" and for a null "refresh".
std::optional<ordered_json> AndroidTokenStorage::load_token_android() {
    std::lock_guard lock(mutex_);
    try {
        const fs::path file = token_file();
        if (!vault_files::exists(file)) {
            logger_->info("Token file not found: {}", file.string());
            return std::nullopt;
        }
        ordered_json pair;
        switch (open(vault_files::read_all(file, vault_files::TOKEN_FILE_LIMIT), pair)) {
            case Opened::missing_parts: logger_->warn("Token file missing iv/ciphertext"); return std::nullopt;
            case Opened::not_object: logger_->warn("Decrypted token payload is not a dict"); return std::nullopt;
            case Opened::ok: break;
        }
        logger_->info("Loaded and decrypted token file successfully");
        return pair;
    } catch (const std::exception& e) {
        logger_->error("load_token_android failed: {}", e.what());
        return std::nullopt;
    }
}

// Having no file counts as success. The key stays, because the secrets file is sealed under it
// too.
bool AndroidTokenStorage::clear_token_android() {
    std::lock_guard lock(mutex_);
    try {
        const fs::path file = token_file();
        if (vault_files::exists(file)) {
            vault_files::remove_if_exists(file);
            logger_->info("Deleted token file: {}", file.string());
        }
        return true;
    } catch (const std::exception& e) {
        logger_->error("clear_token_android failed: {}", e.what());
        return false;
    }
}

// The type is checked outside the try, so a wrong argument throws instead of returning false. A
// sealed array could be written but not read back, since open accepts objects alone.
bool AndroidTokenStorage::encrypt_json_to_file(const ordered_json& obj, const fs::path& file_path) {
    if (!obj.is_object()) throw std::invalid_argument("encrypt_json_to_file: obj must be a JSON object");
    std::lock_guard lock(mutex_);
    return encrypt_json_to_file_locked(obj, file_path);
}

std::optional<ordered_json> AndroidTokenStorage::decrypt_json_from_file(const fs::path& file_path) {
    std::lock_guard lock(mutex_);
    return decrypt_json_from_file_locked(file_path);
}

// The caller holds mutex_. It is not recursive, so calling a public operation from here would
// deadlock.
bool AndroidTokenStorage::encrypt_json_to_file_locked(const ordered_json& obj, const fs::path& file_path) {
    try {
        const std::string envelope = seal(obj);
        // A bare file name has an empty parent path, and there is no directory to create.
        if (file_path.has_parent_path()) fs::create_directories(file_path.parent_path());
        vault_files::replace_whole(file_path, envelope);
        return true;
    } catch (const std::exception& e) {
        logger_->error("_encrypt_json_to_file failed: {}: {}", file_path.string(), e.what());
        return false;
    }
}

// The caller holds mutex_. An absent file and a payload that is not an object give nullopt without
// a log line; an incomplete envelope and exceptions are logged.
std::optional<ordered_json> AndroidTokenStorage::decrypt_json_from_file_locked(const fs::path& file_path) {
    try {
        if (!vault_files::exists(file_path)) return std::nullopt;
        ordered_json obj;
        switch (open(vault_files::read_all(file_path, vault_files::RECORD_FILE_LIMIT), obj)) {
            case Opened::missing_parts:
                logger_->warn("Encrypted file missing iv/ciphertext: {}", file_path.string());
                return std::nullopt;
            case Opened::not_object: return std::nullopt;
            case Opened::ok: return obj;
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        logger_->error("_decrypt_json_from_file failed: {}: {}", file_path.string(), e.what());
        return std::nullopt;
    }
}

// With no file yet the map is empty, so the first set_secret_android starts from {}.
ordered_json AndroidTokenStorage::read_secrets_locked(const fs::path& file) {
    auto map = decrypt_json_from_file_locked(file);
    return map ? std::move(*map) : ordered_json::object();
}

// Decrypts the whole map at each call. An entry that is not text is reported like an absent name.
std::optional<std::string> AndroidTokenStorage::get_secret_android(const std::string& name) {
    const fs::path file = secrets_file();
    std::lock_guard lock(mutex_);
    const ordered_json map = read_secrets_locked(file);
    const auto it = map.find(name);
    if (it == map.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// One lock spans reading and writing. Setting "b" on {"a":"1"} rewrites the file with both
// entries; an existing name gets the new value.
bool AndroidTokenStorage::set_secret_android(const std::string& name, const std::string& value) {
    const fs::path file = secrets_file();
    std::lock_guard lock(mutex_);
    ordered_json map = read_secrets_locked(file);
    map[name] = value;
    return encrypt_json_to_file_locked(map, file);
}

// An absent name is a success and leaves the file unwritten. Deleting the last secret leaves a
// file holding a sealed {}.
bool AndroidTokenStorage::delete_secret_android(const std::string& name) {
    const fs::path file = secrets_file();
    std::lock_guard lock(mutex_);
    ordered_json map = read_secrets_locked(file);
    if (!map.contains(name)) return true;
    map.erase(name);
    return encrypt_json_to_file_locked(map, file);
}

// Token and secrets files stay on disk but can no longer be decrypted, as the key cannot be
// recovered. The next seal or open creates a different key under the same alias. Having no key to
// delete counts as success.
bool AndroidTokenStorage::delete_keystore_key_android() {
    std::lock_guard lock(mutex_);
    try {
        auto ks = get_keystore();
        if (ks->containsAlias(KEY_ALIAS)) {
            ks->deleteEntry(KEY_ALIAS);
            logger_->info("Deleted Android Keystore key: {}", KEY_ALIAS);
        }
        return true;
    } catch (const std::exception& e) {
        logger_->error("delete_keystore_key_android failed: {}", e.what());
        return false;
    }
}

}  // namespace token_vault
