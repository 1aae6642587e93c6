#pragma once
// The published Fernet token format: version 0x80, 64-bit big-endian creation
// time, 128-bit IV, AES-128-CBC with PKCS#7 padding, HMAC-SHA256 over all of
// these; the whole as URL-safe Base64 with padding. A key is 32 bytes in the
// same Base64 (44 characters): the first 16 sign, the last 16 encrypt.
// Keys and tokens are decoded passing over ASCII white space.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace token_vault {

// Every refused token: bad Base64, version, length, signature, padding or age.
// The message never holds any part of the token.
class InvalidToken : public std::runtime_error {
public:
    InvalidToken() : std::runtime_error("InvalidToken") {}
};

class Fernet {
public:
    // std::invalid_argument "Fernet key must be 32 url-safe base64-encoded bytes."
    explicit Fernet(std::string_view key);
    ~Fernet();
    Fernet(const Fernet&) = delete;
    Fernet& operator=(const Fernet&) = delete;

    // A new key (44 ASCII characters, the last one "=").
    static std::string generate_key();

    // A token made now with a random IV.
    std::string encrypt(std::string_view data) const;
    // A token made at `now` (Unix seconds) with the given 16-byte IV (random when empty).
    std::string encrypt_at_time(std::string_view data, std::int64_t now, std::string_view iv = {}) const;

    // The plaintext. Without a TTL the token's age plays no part; with one, a
    // token older than ttl seconds, or made more than 60 s in the future, is
    // refused. Throws InvalidToken.
    std::string decrypt(std::string_view token, std::optional<std::int64_t> ttl = std::nullopt) const;
    std::string decrypt_at_time(std::string_view token, std::int64_t ttl, std::int64_t now) const;

private:
    std::string decrypt_checked(std::string_view token, std::optional<std::int64_t> ttl, std::int64_t now) const;

    unsigned char signing_key_[16];
    unsigned char encryption_key_[16];
};

// Whether the text is a Fernet key (32 bytes in URL-safe Base64). Never throws.
bool is_fernet_key(std::string_view key) noexcept;

}  // namespace token_vault
