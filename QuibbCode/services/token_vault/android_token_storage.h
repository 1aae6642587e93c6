#pragma once
// The Android store: the token pair and a map of named secrets, each in its
// own file in the data directory, sealed with AES-GCM under one key that the
// key store creates and keeps ("quibb_token_aes_key"). A file is the envelope
// {"iv": "<base64>", "ciphertext": "<base64>"} around compact JSON.
// Failures are logged and reported by result, except those of the data
// directory lookup in the secret operations, which reach the caller.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include "tessaro_storage/named_logger.h"

#include "services/token_vault/keystore_ops.h"

namespace token_vault {

class AndroidTokenStorage {
public:
    static constexpr const char* KEY_ALIAS = "quibb_token_aes_key";
    static constexpr const char* FILE_NAME = "auth_secure.json";

    // Binds the platform operations; touches no key and no file.
    // std::invalid_argument when keystore or ensure_dir is missing.
    AndroidTokenStorage(std::shared_ptr<KeystoreOps> keystore, std::function<std::filesystem::path()> ensure_dir,
                        tessaro_log::Logger logger);

    // Worked out at each call through the data directory lookup (which may throw).
    std::filesystem::path token_file() const;
    std::filesystem::path secrets_file() const;

    // Token file. A missing refresh token is written as JSON null.
    bool save_token_android(const std::string& access, const std::optional<std::string>& refresh = std::nullopt);
    // The decrypted object, whole; nullopt when nothing usable is stored.
    std::optional<nlohmann::ordered_json> load_token_android();
    bool clear_token_android();

    // Secrets map.
    std::optional<std::string> get_secret_android(const std::string& name);
    bool set_secret_android(const std::string& name, const std::string& value);
    bool delete_secret_android(const std::string& name);

    bool delete_keystore_key_android();

    // Envelope of any file. obj must be an object (std::invalid_argument).
    bool encrypt_json_to_file(const nlohmann::ordered_json& obj, const std::filesystem::path& file_path);
    std::optional<nlohmann::ordered_json> decrypt_json_from_file(const std::filesystem::path& file_path);

private:
    std::unique_ptr<KeyStore> get_keystore();
    void ensure_key_exists();
    KeyHandle get_secret_key();
    std::string seal(const nlohmann::ordered_json& obj);
    // Outcome of opening an envelope: the object, or why there is none.
    enum class Opened { ok, missing_parts, not_object };
    Opened open(const std::string& envelope_text, nlohmann::ordered_json& out);
    bool encrypt_json_to_file_locked(const nlohmann::ordered_json& obj, const std::filesystem::path& file_path);
    std::optional<nlohmann::ordered_json> decrypt_json_from_file_locked(const std::filesystem::path& file_path);
    nlohmann::ordered_json read_secrets_locked(const std::filesystem::path& file);

    std::shared_ptr<KeystoreOps> ops_;
    std::function<std::filesystem::path()> ensure_dir_;
    tessaro_log::Logger logger_;
    // One operation at a time: key creation and the secrets map's
    // read-modify-write are not interleaved.
    std::mutex mutex_;
};

}  // namespace token_vault
