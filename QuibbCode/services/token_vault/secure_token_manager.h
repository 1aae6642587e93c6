#pragma once
// The one token manager of the process: the access and refresh tokens in
// memory and in the platform's protected store, their expiry and renewal, the
// device key and encrypted local JSON files.
//
// Threads: every operation runs on its caller's thread. The pair is guarded by
// a mutex; readers get consistent copies. Writes to the store are serialised.
// Renewal is single-flight: at most one exchange runs; a thread that asked
// while one ran (or one ended since it looked) takes that renewal's outcome,
// and a renewal's outcome is stored only while the pair it started from is
// still current (a sign-out or a new sign-in meanwhile wins).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "services/api_link/token_source.h"
#include "services/token_vault/vault_module.h"

namespace token_vault {

struct VaultOptions {
    // The set-up whose platform and store are used; null: the one named by
    // `platform`, or the process's when that is empty too.
    std::shared_ptr<const VaultModule> module{};
    std::string platform{};
    // The home directory of the desktop files; empty: HOME, else the user database.
    std::string home{};
    // Bound of the renewal request (connection, each wait, the whole exchange).
    std::chrono::milliseconds renewal_limit{10000};
    // Unix time in seconds; null: the system clock.
    std::function<std::int64_t()> wall_clock{};
    // CA bundle of the renewal request; empty: libcurl's default store.
    std::string ca_bundle{};
};

struct TokenPair {
    std::string access;
    std::string refresh;
};

class SecureTokenManager final : public api_link::TokenSource {
public:
    // Loads the stored pair; contacts nothing.
    explicit SecureTokenManager(std::string api_base_url, VaultOptions options = {});
    SecureTokenManager(const SecureTokenManager&) = delete;
    SecureTokenManager& operator=(const SecureTokenManager&) = delete;

    // Token pair. Empty means none.
    std::string access_token() const override;
    std::string refresh_token() const override;
    std::string get_refresh_token() const override { return refresh_token(); }
    TokenPair tokens() const;
    // The pair is current at once; then it is stored. Desktop: a key or write
    // failure throws (the pair in memory is set already).
    void save_tokens(const std::string& access, const std::string& refresh) override;
    // Re-reads the store; an unreadable store gives an empty pair (logged).
    void load_tokens();
    // Empties the pair, then removes the stored one. Desktop: a failure to
    // remove the token file throws.
    void clear_tokens() override;

    // Expiry and renewal.
    // The payload claims; an empty object when the token is not a JWT. Never throws.
    static nlohmann::ordered_json decode_jwt(const std::string& token);
    // Seconds the access token has left: 0 without one; a token without a
    // numeric "exp" counts as expiring at 0.
    double get_remaining_time() const;
    bool is_expired() const;
    // False without a refresh token; true while 60 s or more are left;
    // otherwise renews. Never throws.
    bool refresh_if_needed() override;
    // Renews now: true when a new access token was stored. Any other outcome
    // clears the pair; a failure to clear throws.
    bool refresh_access_token();

    // Device key and encrypted local JSON.
    // The key's 44 ASCII characters; made and stored at the first use. Throws.
    std::string get_device_encryption_key();
    bool reset_device_encryption_key();
    // data must be an object (std::invalid_argument, not logged). Throws.
    std::string encrypt_local_json(const nlohmann::ordered_json& data);
    // Throws; "Decrypted local JSON payload is not a dict" for other values.
    nlohmann::ordered_json decrypt_local_json(const std::string& encrypted);
    // False on any failure (logged); std::invalid_argument for data that is not an object.
    bool save_encrypted_local_json(const nlohmann::ordered_json& data, const std::filesystem::path& file_path);
    // The stored object; otherwise the default (an empty object when none). Logged unless the file is missing.
    nlohmann::ordered_json load_encrypted_local_json(const std::filesystem::path& file_path,
                                                     std::optional<nlohmann::ordered_json> default_value = std::nullopt);

    const std::string& api_base_url() const { return api_base_url_; }
    const std::filesystem::path& key_path() const { return key_path_; }
    const std::filesystem::path& token_file() const { return token_file_; }
    const std::string& device_encryption_key_name() const { return device_encryption_key_name_; }
    const std::filesystem::path& device_encryption_key_path() const { return device_encryption_key_path_; }
    const std::string& platform() const { return module_->platform(); }

private:
    struct Snapshot {
        std::string access;
        std::string refresh;
        std::uint64_t generation = 0;
        std::uint64_t renewals = 0;
    };
    enum class Exchange { renewed, refused, failed };
    struct Outcome {
        Exchange result = Exchange::failed;
        std::string access;
    };

    Snapshot snapshot() const;
    std::int64_t now() const;
    double remaining_of(const std::string& access) const;
    bool needs_renewal(const std::string& access) const;
    bool renew(bool forced);
    Outcome exchange(const Snapshot& from);
    bool commit(const Snapshot& from, Outcome& outcome);
    void set_pair(std::string access, std::string refresh);
    void persist(const std::string& access, const std::string& refresh);
    void remove_stored();
    TokenPair load_stored();

    std::string get_or_create_key();
    void save_desktop(const std::string& access, const std::string& refresh);
    TokenPair load_desktop();
    TokenPair load_android();
    TokenPair load_ios();
    std::string generate_device_encryption_key_text();
    std::string get_or_create_device_key_android();
    std::string get_or_create_device_key_ios();
    std::string get_or_create_device_key_desktop();

    std::shared_ptr<const VaultModule> module_;
    tessaro_log::Logger logger_;
    const std::string api_base_url_;
    const std::chrono::milliseconds renewal_limit_;
    const std::function<std::int64_t()> wall_clock_;
    const std::string ca_bundle_;
    std::filesystem::path key_path_;
    std::filesystem::path token_file_;
    const std::string device_encryption_key_name_ = "device_encryption_key";
    std::filesystem::path device_encryption_key_path_;

    mutable std::mutex pair_mutex_;  // access_, refresh_, generation_, renewals_
    std::string access_;
    std::string refresh_;
    std::uint64_t generation_ = 0;
    std::uint64_t renewals_ = 0;  // renewal exchanges whose outcome was stored or cleared
    std::mutex store_mutex_;    // the stored pair: one save, load, clear or commit at a time
    std::mutex renew_mutex_;    // one renewal exchange at a time
};

}  // namespace token_vault
