// The vault's crypto on OpenSSL and libjwt, as the module
// libtoken_vault_openssl.so (see crypto_calls.h).
#include <jwt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

#include "services/token_vault/crypto_calls.h"

namespace {

using token_vault::detail::CryptoCalls;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Leaves 32 bytes of headroom below INT_MAX, so a length cast to int stays in range even after a
// cipher adds padding: the largest n accepted is 2147483615, and CBC adds at most 16.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX) - 32; }

int sha256(const void* data, std::size_t n, unsigned char out[32]) {
    unsigned int len = 0;
    return EVP_Digest(data, n, out, &len, EVP_sha256(), nullptr) == 1 && len == 32;
}

int random_bytes(unsigned char* out, std::size_t n) {
    if (!fits_int(n)) return 0;
    // Asking for zero bytes succeeds without a call to RAND_bytes.
    return n == 0 || RAND_bytes(out, static_cast<int>(n)) == 1;
}

int hmac_sha256(const unsigned char* key, std::size_t key_len, const void* data, std::size_t n,
                unsigned char out[32]) {
    unsigned int len = 0;
    // Only the key length is checked, because HMAC takes it as an int but takes the data length as
    // a size_t.
    if (!fits_int(key_len)) return 0;
    return HMAC(EVP_sha256(), key, static_cast<int>(key_len), static_cast<const unsigned char*>(data), n, out,
                &len) != nullptr &&
           len == 32;
}

// Padding stays on, OpenSSL's default, so encrypting needs room in out for up to 16 bytes more
// than n: 16 bytes of input become 32. *out_len is written only on success.
int aes128_cbc(int encrypt, const unsigned char key[16], const unsigned char iv[16], const void* in, std::size_t n,
               unsigned char* out, std::size_t* out_len) {
    if (!fits_int(n)) return 0;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n1 = 0, n2 = 0;
    const auto* bytes = static_cast<const unsigned char*>(in);
    const bool done =
        ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
        EVP_CipherUpdate(ctx.get(), out, &n1, bytes, static_cast<int>(n)) == 1 &&
        EVP_CipherFinal_ex(ctx.get(), out + n1, &n2) == 1;
    if (!done) return 0;
    *out_len = static_cast<std::size_t>(n1 + n2);
    return 1;
}

int aes256_gcm(int encrypt, const unsigned char* key, std::size_t key_len, const void* iv, std::size_t iv_len,
               const void* in, std::size_t n, unsigned char* out, unsigned char tag[16]) {
    if (key_len != 32 || iv_len == 0 || !fits_int(iv_len) || !fits_int(n)) return 0;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const int enc = encrypt ? 1 : 0;
    int len = 0, fin = 0;
    // The cipher is chosen first, then the IV length, and only then are key and IV loaded; the
    // length has to be in place before the IV is read.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv_len), nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key, static_cast<const unsigned char*>(iv), enc) != 1)
        return 0;
    if (EVP_CipherUpdate(ctx.get(), out, &len, static_cast<const unsigned char*>(in), static_cast<int>(n)) != 1)
        return 0;
    if (encrypt)
        return EVP_CipherFinal_ex(ctx.get(), out + len, &fin) == 1 &&
               EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
    // The expected tag must be set before the final call, which compares it. The update has
    // already written plaintext to out by then, so on a result of 0 the caller must discard it.
    return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 &&
           EVP_CipherFinal_ex(ctx.get(), out + len, &fin) == 1;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies, unlike memcmp.
int equal(const void* a, const void* b, std::size_t n) { return CRYPTO_memcmp(a, b, n) == 0; }

char* jwt_claims(const char* token) {
    jwt_t* raw = nullptr;
    // With no key given, libjwt decodes without verifying the signature, so the claims are only
    // what the token says about itself.
    if (!token || !*token || jwt_decode(&raw, token, nullptr, 0) != 0 || !raw) return nullptr;
    std::unique_ptr<jwt_t, decltype(&jwt_free)> jwt(raw, &jwt_free);
    // The returned text is its own allocation, which the caller must free; the jwt object is freed
    // here on return.
    return jwt_get_grants_json(jwt.get(), nullptr);
}

constexpr CryptoCalls kCalls{
    .sha256 = &sha256,
    .random_bytes = &random_bytes,
    .hmac_sha256 = &hmac_sha256,
    .aes128_cbc = &aes128_cbc,
    .aes256_gcm = &aes256_gcm,
    .equal = &equal,
    .jwt_claims = &jwt_claims,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const CryptoCalls* tessaro_vault_crypto_calls() { return &kCalls; }
