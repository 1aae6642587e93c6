/*
 * Issues and checks compact HS256 JSON web tokens, signed with one HMAC key held by the signer.
 * Issuing joins the base64url header and payload with a dot, then appends a MAC over exactly that
 * text. Verifying recomputes the MAC over the received text before decoding anything, then checks
 * the claims and hands them back. Every rejection looks the same to the caller: an empty optional
 * without a reason.
 */
#include "dev_tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <string_view>

namespace dev_service {
namespace {

using Json = nlohmann::ordered_json;

std::string base64url(std::string_view bytes) {
    // The extra byte holds the NUL that EVP_EncodeBlock writes. A 32-byte MAC needs 45 bytes here,
    // encodes to 44 characters, and ends as 43 once its single '=' is stripped.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

std::optional<std::string> base64url_decode(std::string text) {
    // One leftover character carries only 6 bits, too few for a byte, so no valid encoding has
    // this length.
    if (text.size() % 4 == 1) return std::nullopt;
    for (char& c : text) {
        if (c == '+' || c == '/' || c == '=') return std::nullopt;
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    const std::size_t pad = (4 - text.size() % 4) % 4;
    text.append(pad, '=');
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here: "QQ" becomes
    // "QQ==", n is 3, pad is 2, and one byte remains.
    if (n < 0 || static_cast<std::size_t>(n) < pad) return std::nullopt;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

long long seconds_of(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

TokenSigner::TokenSigner(std::string key) : key_(std::move(key)) {
    // With an empty key, a random one is made for this object, so its tokens do not verify under a
    // signer constructed separately with an empty key.
    if (!key_.empty()) return;
    key_.resize(32);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key_.data()), static_cast<int>(key_.size())) != 1)
        throw std::runtime_error("no random bytes for the signing key");
}

std::string TokenSigner::mac(const std::string& input) const {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), reinterpret_cast<const unsigned char*>(input.data()),
         input.size(), out, &len);
    return base64url(std::string_view(reinterpret_cast<const char*>(out), len));
}

std::string TokenSigner::issue(const std::string& token_type, std::chrono::system_clock::time_point exp,
                               const std::string& jti, int user_id, const std::string& email) const {
    const Json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    const Json payload = {{"token_type", token_type},
                          {"exp", seconds_of(exp)},
                          {"iat", seconds_of(std::chrono::system_clock::now())},
                          {"jti", jti},
                          {"user_id", user_id},
                          {"email", email}};
    // Invalid UTF-8 in a claim is replaced rather than making dump throw, and non-ASCII characters
    // are escaped.
    const std::string input = base64url(header.dump()) + "." +
                              base64url(payload.dump(-1, ' ', true, Json::error_handler_t::replace));
    return input + "." + mac(input);
}

std::optional<Json> TokenSigner::verify(const std::string& token, const std::string& token_type) const {
    if (token.size() > 4096) return std::nullopt;
    const auto first = token.find('.');
    if (first == std::string::npos) return std::nullopt;
    const auto second = token.find('.', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const std::string expected = mac(token.substr(0, second));
    const std::string given = token.substr(second + 1);
    // The size check must come first, because CRYPTO_memcmp reads the same number of bytes from
    // both buffers. Its running time does not reveal where they differ.
    if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0)
        return std::nullopt;
    const auto payload = base64url_decode(token.substr(first + 1, second - first - 1));
    if (!payload) return std::nullopt;
    // With exceptions off, malformed JSON gives a discarded value, which the object check rejects.
    Json claims = Json::parse(*payload, nullptr, false);
    if (!claims.is_object()) return std::nullopt;
    const auto exp = claims.find("exp");
    const auto type = claims.find("token_type");
    const auto user = claims.find("user_id");
    const auto email = claims.find("email");
    if (exp == claims.end() || !exp->is_number_integer() || type == claims.end() || *type != token_type ||
        user == claims.end() || !user->is_number_integer() || email == claims.end() || !email->is_string())
        return std::nullopt;
    // A token is already expired in the second that equals exp.
    if (exp->get<long long>() <= seconds_of(std::chrono::system_clock::now())) return std::nullopt;
    return claims;
}

}  // namespace dev_service
