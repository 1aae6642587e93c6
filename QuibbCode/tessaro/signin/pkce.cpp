/*
 * Makes the random texts that protect an OAuth sign-in and decodes the query string of its
 * redirect. make_pkce() and random_state() draw bytes from the given source, or from the system
 * when it is empty, and encode them for use in an address. parse_form() splits a query into
 * decoded pairs, which first_value() then searches.
 */
#include "tessaro/signin/pkce.h"

#include "services/token_vault/vault_crypto.h"
#include "tessaro_storage/utf8_text.h"

namespace tessaro::signin {
namespace {

// The length of a custom source's answer is not checked, so it has to return exactly n bytes for
// the documented text lengths to hold.
std::string random_bytes(const ByteSource& source, std::size_t n) {
    return source ? source(n) : token_vault::secure_random_bytes(n);
}

int hex_nibble(char c) {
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
        // "%41" gives 4 * 16 + 1 = 65, "A". A cut-off "%4" fails the bounds check and is copied as
        // it is. "%2B" yields a real plus, since decoded characters are not examined again.
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_nibble(text[i + 1]) >= 0 && hex_nibble(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_nibble(text[i + 1]) * 16 + hex_nibble(text[i + 2]));
            i += 2;
        } else {
            out += c;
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
    // The hash covers the encoded verifier text, not the raw bytes wiped above.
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
        // Splitting comes before decoding, so an escaped "&" or "=" stays inside its value. The
        // first "=" separates: "a=b=c" gives "a" and "b=c".
        const std::size_t eq = field.find('=');
        if (eq != std::string_view::npos) {
            std::string value = tessaro_utf8::lossy(unescape(field.substr(eq + 1)));
            if (!value.empty()) pairs.emplace_back(tessaro_utf8::lossy(unescape(field.substr(0, eq))), std::move(value));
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
