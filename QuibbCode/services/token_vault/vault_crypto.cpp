/*
 * Converts Base64 with lookup tables of its own, and passes hashing and random bytes to a table of
 * functions loaded at run time from a separate library. The first call that needs the library
 * loads it, and the outcome, good or bad, is kept for the life of the process. Base64 and wiping
 * work without it. Undecodable text is reported as nullopt, while a missing library or a failed
 * crypto call throws.
 */
#include "services/token_vault/vault_crypto.h"

#include <string.h>

#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "host_env/sibling_module.h"
#include "services/token_vault/crypto_calls.h"

namespace token_vault {
namespace {

constexpr char STANDARD[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char URL_SAFE[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

const char* table(Base64Alphabet alphabet) { return alphabet == Base64Alphabet::standard ? STANDARD : URL_SAFE; }

// Six-bit value of every byte; -1 outside the alphabet.
std::array<int, 256> reverse_table(Base64Alphabet alphabet) {
    std::array<int, 256> r{};
    // Zero is the value of 'A', so bytes outside the alphabet need another mark.
    r.fill(-1);
    const char* t = table(alphabet);
    for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(t[i])] = i;
    return r;
}

bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, bool pad) {
    const char* t = table(alphabet);
    const std::size_t whole = bytes.size() / 3, rest = bytes.size() % 3;
    // Four bytes make one whole group and a rest of 1: 8 characters with padding, 6 without.
    // Filling with '=' first means the tail below writes only its letters.
    std::string out(whole * 4 + (rest == 0 ? 0 : pad ? 4 : rest + 1), '=');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* o = out.data();
    for (std::size_t i = 0; i < whole; ++i, in += 3, o += 4) {
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
        const std::uint32_t v = (in[0] << 16) | (in[1] << 8) | in[2];
        o[0] = t[v >> 18];
        o[1] = t[(v >> 12) & 63];
        o[2] = t[(v >> 6) & 63];
        o[3] = t[v & 63];
    }
    // The missing bytes count as zero bits: "M" gives 19 and 16, hence "TQ" plus any padding
    // already in place.
    if (rest > 0) {
        std::uint32_t v = in[0] << 16;
        if (rest == 2) v |= in[1] << 8;
        o[0] = t[v >> 18];
        o[1] = t[(v >> 12) & 63];
        if (rest == 2) o[2] = t[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet, Base64Skip skip) {
    static const std::array<int, 256> standard = reverse_table(Base64Alphabet::standard);
    static const std::array<int, 256> url_safe = reverse_table(Base64Alphabet::url_safe);
    const std::array<int, 256>& rev = alphabet == Base64Alphabet::standard ? standard : url_safe;

    // An upper bound, since the writes through o are not checked: whole groups give three bytes
    // each and the tail at most two. The surplus is cut off at the end.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    char* o = out.data();
    std::uint32_t acc = 0;  // up to four six-bit values
    std::size_t n = 0, padding = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const int v = rev[c];
        if (v >= 0) {
            if (padding > 0) return std::nullopt;  // data after padding
            acc = (acc << 6) | static_cast<std::uint32_t>(v);
            // Four letters fill 24 bits; each cast keeps the low eight bits of its shift.
            if (++n % 4 == 0) {
                *o++ = static_cast<char>(acc >> 16);
                *o++ = static_cast<char>(acc >> 8);
                *o++ = static_cast<char>(acc);
                acc = 0;
            }
        } else if (c == '=') {
            ++padding;
        } else if (c >= 0x80 || (skip == Base64Skip::ascii_white_space && !is_ascii_white_space(c))) {
            // A non-ASCII byte fails in both modes. Other foreign characters, such as '-' in the
            // standard alphabet, fail only when white space alone may be skipped.
            return std::nullopt;
        }
    }
    const std::size_t rest = n % 4;
    // Skipped characters do not count towards the length. Text encoded without padding is refused
    // unless its length is a multiple of four: "TQ" fails, "TQ==" passes.
    if (padding > 2 || (n + padding) % 4 != 0 || (padding > 0 && rest + padding != 4) || rest == 1)
        return std::nullopt;
    // Two letters carry 12 bits, of which the last four are filler: "TQ" is 1232, and 1232 >> 4 is
    // 77, 'M'. Three letters carry 18 bits with two of filler.
    if (rest == 2) *o++ = static_cast<char>(acc >> 4);
    if (rest == 3) *o++ = static_cast<char>(acc >> 10), *o++ = static_cast<char>(acc >> 2);
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

namespace detail {

const CryptoCalls& crypto_calls() {
    static constexpr const char* kModule = "libtoken_vault_openssl.so";
    struct Loaded {
        const CryptoCalls* calls = nullptr;
        std::string error{};
    };
    // Initialised once even when several threads arrive together. A failed load is kept as well,
    // so later calls report the same error without trying again.
    static const Loaded loaded = [] {
        Loaded l;
        const host_env::LoadedModule module =
            host_env::open_sibling_module(reinterpret_cast<const void*>(&crypto_calls), kModule);
        using Entry = const CryptoCalls* (*)();
        const auto entry = reinterpret_cast<Entry>(host_env::module_symbol(module, "tessaro_vault_crypto_calls"));
        l.calls = entry ? entry() : nullptr;
        if (!l.calls)
            l.error = "cannot load the crypto library: " +
                      (module.error.empty() ? std::string(kModule) + " has no crypto entry" : module.error);
        return l;
    }();
    // Thrown outside the initialiser on purpose of order: an exception inside it would leave the
    // static unset and the next call would load again.
    if (!loaded.calls) throw std::runtime_error(loaded.error);
    return *loaded.calls;
}

}  // namespace detail

std::string sha256(std::string_view bytes) {
    std::string digest(32, '\0');
    if (detail::crypto_calls().sha256(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data())) != 1)
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

std::string secure_random_bytes(std::size_t n) {
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::invalid_argument("secure_random_bytes: too many bytes");
    std::string out(n, '\0');
    // A request for no bytes returns an empty string without loading the library.
    if (n > 0 && detail::crypto_calls().random_bytes(reinterpret_cast<unsigned char*>(out.data()), n) != 1)
        throw std::runtime_error("the secure random source failed");
    return out;
}

void wipe(std::string& bytes) noexcept {
    // Unlike a plain memset, explicit_bzero is not optimised away when the string is about to be
    // destroyed. The length stays the same, and copies held elsewhere are not reached.
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

}  // namespace token_vault
