#include "tessaro/signin/pkce.h"

#include <cstdint>

#include "services/token_vault/vault_crypto.h"

namespace tessaro::signin {
namespace {

std::string random_bytes(const ByteSource& source, std::size_t n) {
    return source ? source(n) : token_vault::secure_random_bytes(n);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Valid UTF-8 kept; each maximal invalid subpart becomes U+FFFD.
std::string repair_utf8(const std::string& bytes) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    while (i < n) {
        const std::uint8_t b = byte(i);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::size_t need = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k <= need; ++k) {
            if (i + k >= n) break;
            const std::uint8_t c = byte(i + k);
            const std::uint8_t l = k == 1 ? lo : 0x80;
            const std::uint8_t h = k == 1 ? hi : 0xBF;
            if (c < l || c > h) break;
        }
        if (k > need) {
            out.append(bytes, i, need + 1);
            i += need + 1;
        } else {
            out += kReplacement;
            i += k;
        }
    }
    return out;
}

}  // namespace

std::string b64url(std::string_view bytes) { return token_vault::base64url_encode(bytes, false); }

std::string s256_challenge(std::string_view verifier) { return b64url(token_vault::sha256(verifier)); }

Pkce make_pkce(const ByteSource& source) {
    std::string raw = random_bytes(source, 32);
    Pkce pkce;
    pkce.verifier = b64url(raw);
    token_vault::wipe(raw);
    pkce.challenge = s256_challenge(pkce.verifier);
    return pkce;
}

std::string random_state(const ByteSource& source) { return b64url(random_bytes(source, 16)); }

FormPairs parse_form(std::string_view query) {
    FormPairs pairs;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view field = query.substr(start, end - start);
        const std::size_t eq = field.find('=');
        if (eq != std::string_view::npos) {
            std::string value = repair_utf8(unescape(field.substr(eq + 1)));
            if (!value.empty()) pairs.emplace_back(repair_utf8(unescape(field.substr(0, eq))), std::move(value));
        }
        start = end + 1;
    }
    return pairs;
}

std::optional<std::string> first_value(const FormPairs& pairs, std::string_view name) {
    for (const auto& [key, value] : pairs)
        if (key == name) return value;
    return std::nullopt;
}

}  // namespace tessaro::signin
