#pragma once
// The vault's calls into OpenSSL and libjwt (internal to token_vault). They
// live in the module libtoken_vault_openssl.so beside this library, loaded by
// the first call that needs one: a program that never encrypts, hashes or
// reads a token does not load the crypto libraries.
#include <cstddef>

namespace token_vault::detail {

// Every function returns 1 on success, 0 on failure, and never throws.
struct CryptoCalls {
    int (*sha256)(const void* data, std::size_t n, unsigned char out[32]);
    int (*random_bytes)(unsigned char* out, std::size_t n);
    int (*hmac_sha256)(const unsigned char* key, std::size_t key_len, const void* data, std::size_t n,
                       unsigned char out[32]);
    // AES-128-CBC with PKCS#7 padding; `out` holds n + 16 bytes, *out_len gets
    // the bytes written (a wrong padding on decryption is a failure).
    int (*aes128_cbc)(int encrypt, const unsigned char key[16], const unsigned char iv[16], const void* in,
                      std::size_t n, unsigned char* out, std::size_t* out_len);
    // AES-256-GCM with a 128-bit tag: n bytes in, n bytes out; encryption
    // writes the tag, decryption checks it.
    int (*aes256_gcm)(int encrypt, const unsigned char* key, std::size_t key_len, const void* iv, std::size_t iv_len,
                      const void* in, std::size_t n, unsigned char* out, unsigned char tag[16]);
    // Constant-time comparison: 1 when equal.
    int (*equal)(const void* a, const void* b, std::size_t n);
    // The payload claims of a compact JWT as JSON text (malloc'd; the caller
    // frees it), without checking the signature; null when it is none.
    char* (*jwt_claims)(const char* token);
};

// The loaded calls; std::runtime_error naming the module when it cannot be
// loaded (every later call throws the same). Safe from any thread.
const CryptoCalls& crypto_calls();

}  // namespace token_vault::detail
