#include "vault_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace token_vault {
namespace {

constexpr char STANDARD[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char URL_SAFE[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

const char* table(Base64Alphabet alphabet) { return alphabet == Base64Alphabet::standard ? STANDARD : URL_SAFE; }

// Six-bit value of every byte; -1 outside the alphabet.
std::array<int, 256> reverse_table(Base64Alphabet alphabet) {
    std::array<int, 256> r{};
    r.fill(-1);
    const char* t = table(alphabet);
    for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(t[i])] = i;
    return r;
}

bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, bool pad) {
    const char* t = table(alphabet);
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += t[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        if (rest == 2) out += t[(v >> 6) & 63];
        if (pad) out.append(rest == 1 ? 2 : 1, '=');
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet, Base64Skip skip) {
    static const std::array<int, 256> standard = reverse_table(Base64Alphabet::standard);
    static const std::array<int, 256> url_safe = reverse_table(Base64Alphabet::url_safe);
    const std::array<int, 256>& rev = alphabet == Base64Alphabet::standard ? standard : url_safe;

    std::string symbols;  // the significant characters, padding included
    symbols.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (rev[c] >= 0 || c == '=') {
            symbols += ch;
            continue;
        }
        if (c >= 0x80) return std::nullopt;
        if (skip == Base64Skip::ascii_non_alphabet || is_ascii_white_space(c)) continue;
        return std::nullopt;
    }
    if (symbols.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < symbols.size() && symbols[symbols.size() - 1 - padding] == '=') ++padding;
    if (padding > 2) return std::nullopt;
    const std::size_t data_symbols = symbols.size() - padding;
    if (symbols.find('=') < data_symbols) return std::nullopt;

    std::string out;
    out.reserve(data_symbols / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_symbols; ++i) {
        acc = (acc << 6) | static_cast<std::uint32_t>(rev[static_cast<unsigned char>(symbols[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::string sha256(std::string_view bytes) {
    std::string digest(32, '\0');
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &len, EVP_sha256(),
                   nullptr) != 1 ||
        len != 32)
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

std::string secure_random_bytes(std::size_t n) {
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::invalid_argument("secure_random_bytes: too many bytes");
    std::string out(n, '\0');
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("the secure random source failed");
    return out;
}

void wipe(std::string& bytes) noexcept {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace token_vault
