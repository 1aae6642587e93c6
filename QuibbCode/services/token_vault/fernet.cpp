/*
 * Makes and opens Fernet tokens: encrypted bytes with a time stamp, under a signature. The
 * constructor splits a 32-byte key into a signing and an encryption half, and the destructor
 * clears both. Encryption fills one buffer with header, ciphertext and MAC, then encodes it as
 * URL-safe Base64. Decryption checks version, age if asked, and MAC before it touches the
 * ciphertext, and throws InvalidToken when one of them does not hold.
 */
#include "services/token_vault/fernet.h"

#include <string.h>

#include <ctime>
#include <limits>
#include <memory>

#include "services/token_vault/crypto_calls.h"
#include "services/token_vault/vault_crypto.h"

namespace token_vault {
namespace {

constexpr unsigned char VERSION = 0x80;
// Puts the version at byte 0, the time at 1 to 8, the IV at 9 to 24 and the ciphertext from 25 on.
constexpr std::size_t HEADER = 1 + 8 + 16;  // version, time, IV
constexpr std::size_t MAC = 32;
// Seconds a token's time may lie ahead of the reader's clock; applied when a ttl is given.
constexpr std::int64_t MAX_CLOCK_SKEW = 60;
constexpr const char* BAD_KEY = "Fernet key must be 32 url-safe base64-encoded bytes.";

// Gives nullopt for bad Base64 as well as for a wrong length. The caller has to wipe the key bytes
// it gets.
std::optional<std::string> decode_key(std::string_view key) {
    auto raw = base64_decode(key, Base64Alphabet::url_safe, Base64Skip::ascii_white_space);
    if (raw && raw->size() != 32) {
        wipe(*raw);
        return std::nullopt;
    }
    return raw;
}

void hmac_sha256(const unsigned char key[16], const unsigned char* data, std::size_t n, unsigned char out[32]) {
    if (detail::crypto_calls().hmac_sha256(key, 16, data, n, out) != 1) throw std::runtime_error("HMAC-SHA256 failed");
}

}  // namespace

// The catch keeps an exception, such as a failed allocation, from ending the program through
// noexcept.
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
    // The Fernet format fixes this order, signing half first; swapped halves could not read tokens
    // made elsewhere.
    std::copy(raw->begin(), raw->begin() + 16, signing_key_);
    std::copy(raw->begin() + 16, raw->end(), encryption_key_);
    wipe(*raw);
}

Fernet::~Fernet() {
    // A plain memset just before the object ends could be optimised away.
    explicit_bzero(signing_key_, sizeof signing_key_);
    explicit_bzero(encryption_key_, sizeof encryption_key_);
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
        // iv is a view, so fresh_iv is declared outside the block to keep the bytes alive until
        // the token is built.
        iv = fresh_iv;
    }
    if (iv.size() != 16) throw std::invalid_argument("Fernet IV must be 16 bytes");
    // OpenSSL's cipher calls take int lengths; the 64 leaves room for the padding.
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) - 64)
        throw std::invalid_argument("Fernet: data too large");

    // Sized for the largest padding and cut down later. For 5 data bytes it holds 25 + 5 + 16 + 32
    // = 78; the cipher writes 16, so the token ends at 73.
    std::string token(HEADER + data.size() + 16 + MAC, '\0');
    auto* out = reinterpret_cast<unsigned char*>(token.data());
    out[0] = VERSION;
    const auto t = static_cast<std::uint64_t>(now);
    // Most significant byte first: the shift runs from 56 down to 0.
    for (int i = 0; i < 8; ++i) out[1 + i] = static_cast<unsigned char>(t >> (56 - 8 * i));
    std::copy(iv.begin(), iv.end(), out + 9);

    std::size_t written = 0;
    if (detail::crypto_calls().aes128_cbc(1, encryption_key_, reinterpret_cast<const unsigned char*>(iv.data()),
                                          data.data(), data.size(), out + HEADER, &written) != 1)
        throw std::runtime_error("AES-128-CBC encryption failed");
    const std::size_t signed_len = HEADER + written;
    // The MAC covers version, time and IV as well as the ciphertext, and is written right behind
    // them.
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
    // Emptiness is tested before the first byte is read, and 9 bytes are needed to read the time.
    if (!raw || raw->empty() || static_cast<unsigned char>((*raw)[0]) != VERSION || raw->size() < 9)
        throw InvalidToken();
    const auto* in = reinterpret_cast<const unsigned char*>(raw->data());
    std::uint64_t stamp = 0;
    for (int i = 0; i < 8; ++i) stamp = (stamp << 8) | in[1 + i];
    if (ttl) {
        const auto made = static_cast<std::int64_t>(stamp);
        // With a ttl of 60, a token made at 1000 is accepted up to 1060 and refused at 1061. At
        // 1000, one stamped 1060 still passes and 1061 does not.
        if (made + *ttl < now || now + MAX_CLOCK_SKEW < made) throw InvalidToken();
    }
    // Without this check the subtractions of MAC and HEADER below could wrap around.
    if (raw->size() < HEADER + MAC) throw InvalidToken();
    const std::size_t signed_len = raw->size() - MAC;
    unsigned char mac[MAC];
    hmac_sha256(signing_key_, in, signed_len, mac);
    if (detail::crypto_calls().equal(mac, in + signed_len, MAC) != 1) throw InvalidToken();

    const std::size_t cipher_len = signed_len - HEADER;
    // Padding makes at least one block, even for empty data, so a valid ciphertext is a non-zero
    // multiple of 16.
    if (cipher_len == 0 || cipher_len % 16 != 0) throw InvalidToken();
    // The cipher call asks for 16 bytes beyond its input; resize then drops these and the padding.
    std::string plain(cipher_len + 16, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    std::size_t written = 0;
    if (detail::crypto_calls().aes128_cbc(0, encryption_key_, in + 9, in + HEADER, cipher_len, out, &written) != 1) {
        wipe(plain);
        throw InvalidToken();
    }
    plain.resize(written);
    return plain;
}

}  // namespace token_vault
