#include "services/token_vault/fernet.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <ctime>
#include <limits>
#include <memory>

#include "services/token_vault/vault_crypto.h"

namespace token_vault {
namespace {

constexpr unsigned char VERSION = 0x80;
constexpr std::size_t HEADER = 1 + 8 + 16;  // version, time, IV
constexpr std::size_t MAC = 32;
constexpr std::int64_t MAX_CLOCK_SKEW = 60;
constexpr const char* BAD_KEY = "Fernet key must be 32 url-safe base64-encoded bytes.";

std::optional<std::string> decode_key(std::string_view key) {
    auto raw = base64_decode(key, Base64Alphabet::url_safe, Base64Skip::ascii_white_space);
    if (raw && raw->size() != 32) {
        wipe(*raw);
        return std::nullopt;
    }
    return raw;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

void hmac_sha256(const unsigned char key[16], const unsigned char* data, std::size_t n, unsigned char out[32]) {
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key, 16, data, n, out, &len) || len != MAC) throw std::runtime_error("HMAC-SHA256 failed");
}

}  // namespace

bool is_fernet_key(std::string_view key) noexcept {
    try {
        auto raw = decode_key(key);
        if (!raw) return false;
        wipe(*raw);
        return true;
    } catch (...) {
        return false;
    }
}

Fernet::Fernet(std::string_view key) {
    auto raw = decode_key(key);
    if (!raw) throw std::invalid_argument(BAD_KEY);
    std::copy(raw->begin(), raw->begin() + 16, signing_key_);
    std::copy(raw->begin() + 16, raw->end(), encryption_key_);
    wipe(*raw);
}

Fernet::~Fernet() {
    OPENSSL_cleanse(signing_key_, sizeof signing_key_);
    OPENSSL_cleanse(encryption_key_, sizeof encryption_key_);
}

std::string Fernet::generate_key() {
    std::string raw = secure_random_bytes(32);
    std::string key = base64url_encode(raw);
    wipe(raw);
    return key;
}

std::string Fernet::encrypt(std::string_view data) const {
    return encrypt_at_time(data, static_cast<std::int64_t>(std::time(nullptr)));
}

std::string Fernet::encrypt_at_time(std::string_view data, std::int64_t now, std::string_view iv) const {
    std::string fresh_iv;
    if (iv.empty()) {
        fresh_iv = secure_random_bytes(16);
        iv = fresh_iv;
    }
    if (iv.size() != 16) throw std::invalid_argument("Fernet IV must be 16 bytes");
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) - 64)
        throw std::invalid_argument("Fernet: data too large");

    std::string token(HEADER + data.size() + 16 + MAC, '\0');
    auto* out = reinterpret_cast<unsigned char*>(token.data());
    out[0] = VERSION;
    const auto t = static_cast<std::uint64_t>(now);
    for (int i = 0; i < 8; ++i) out[1 + i] = static_cast<unsigned char>(t >> (56 - 8 * i));
    std::copy(iv.begin(), iv.end(), out + 9);

    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n1 = 0, n2 = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, encryption_key_,
                           reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out + HEADER, &n1, reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + HEADER + n1, &n2) != 1)
        throw std::runtime_error("AES-128-CBC encryption failed");
    const std::size_t signed_len = HEADER + static_cast<std::size_t>(n1 + n2);
    hmac_sha256(signing_key_, out, signed_len, out + signed_len);
    token.resize(signed_len + MAC);
    return base64url_encode(token);
}

std::string Fernet::decrypt(std::string_view token, std::optional<std::int64_t> ttl) const {
    return decrypt_checked(token, ttl, static_cast<std::int64_t>(std::time(nullptr)));
}

std::string Fernet::decrypt_at_time(std::string_view token, std::int64_t ttl, std::int64_t now) const {
    return decrypt_checked(token, ttl, now);
}

std::string Fernet::decrypt_checked(std::string_view token, std::optional<std::int64_t> ttl, std::int64_t now) const {
    const auto raw = base64_decode(token, Base64Alphabet::url_safe, Base64Skip::ascii_white_space);
    if (!raw || raw->empty() || static_cast<unsigned char>((*raw)[0]) != VERSION || raw->size() < 9)
        throw InvalidToken();
    const auto* in = reinterpret_cast<const unsigned char*>(raw->data());
    std::uint64_t stamp = 0;
    for (int i = 0; i < 8; ++i) stamp = (stamp << 8) | in[1 + i];
    if (ttl) {
        const auto made = static_cast<std::int64_t>(stamp);
        if (made + *ttl < now || now + MAX_CLOCK_SKEW < made) throw InvalidToken();
    }
    if (raw->size() < HEADER + MAC) throw InvalidToken();
    const std::size_t signed_len = raw->size() - MAC;
    unsigned char mac[MAC];
    hmac_sha256(signing_key_, in, signed_len, mac);
    if (CRYPTO_memcmp(mac, in + signed_len, MAC) != 0) throw InvalidToken();

    const std::size_t cipher_len = signed_len - HEADER;
    if (cipher_len == 0 || cipher_len % 16 != 0) throw InvalidToken();
    std::string plain(cipher_len, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n1 = 0, n2 = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, encryption_key_, in + 9) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &n1, in + HEADER, static_cast<int>(cipher_len)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + n1, &n2) != 1) {
        wipe(plain);
        throw InvalidToken();
    }
    plain.resize(static_cast<std::size_t>(n1 + n2));
    return plain;
}

}  // namespace token_vault
