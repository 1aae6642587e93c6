#pragma once
// PKCE values (method "S256") and random texts for the OAuth "state", and the
// decoder of query strings that the sign-in callbacks and redirects share.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaro::signin {

// n bytes; the default is the operating system's secure random source
// (std::runtime_error when it fails). Tests hand in fixed bytes.
using ByteSource = std::function<std::string(std::size_t n)>;

// URL-safe Base64 without any "=".
std::string b64url(std::string_view bytes);

// b64url of the SHA-256 digest of the verifier's bytes.
std::string s256_challenge(std::string_view verifier);

struct Pkce {
    std::string verifier;   // b64url of 32 random bytes: 43 characters
    std::string challenge;  // s256_challenge(verifier): 43 characters
};

// A new pair on every call.
Pkce make_pkce(const ByteSource& source = {});

// b64url of 16 random bytes: 22 characters.
std::string random_state(const ByteSource& source = {});

// A query string (without "?") as form data, pairs in the order given:
// "+" reads as a space, %XX escapes are decoded (a broken escape stays as
// written), the bytes are read as UTF-8 with every invalid sequence replaced
// by U+FFFD, and pairs with an empty value are dropped. A pair without "="
// has an empty value and is dropped too. Never throws.
using FormPairs = std::vector<std::pair<std::string, std::string>>;
FormPairs parse_form(std::string_view query);

// The first value of `name`, or nullopt.
std::optional<std::string> first_value(const FormPairs& pairs, std::string_view name);

}  // namespace tessaro::signin
