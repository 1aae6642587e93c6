#pragma once
// Small crypto helpers on OpenSSL: Base64 in both alphabets, SHA-256 and
// bytes from the operating system's secure random source. Byte strings are
// std::string. Used by the vault and by sign-in (PKCE verifier, challenge,
// state values).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace token_vault {

enum class Base64Alphabet {
    standard,  // RFC 4648 section 4: "+" and "/"
    url_safe,  // RFC 4648 section 5: "-" and "_"
};

// What the decoder passes over before it judges the text.
enum class Base64Skip {
    ascii_white_space,   // space, tab, CR, LF, VT, FF anywhere
    ascii_non_alphabet,  // every ASCII character outside the alphabet and "="
};

// With "=" padding unless pad is false.
std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, bool pad = true);
inline std::string base64url_encode(std::string_view bytes, bool pad = true) {
    return base64_encode(bytes, Base64Alphabet::url_safe, pad);
}

// nullopt for a character that is neither skipped nor of the alphabet (any
// non-ASCII byte included), for a length that is not a multiple of four after
// skipping, and for misplaced padding. Never throws.
std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet, Base64Skip skip);

// The 32-byte digest.
std::string sha256(std::string_view bytes);

// n bytes from the secure random source; std::runtime_error when it fails.
std::string secure_random_bytes(std::size_t n);

// Overwrites the bytes before the memory is given back.
void wipe(std::string& bytes) noexcept;

}  // namespace token_vault
