// The crypto libraries come with the vault's first crypto call, not with the
// library. A program of its own: the other vault tests link a library that
// loads OpenSSL itself.
#include <gtest/gtest.h>

#include "services/token_vault/fernet.h"
#include "services/token_vault/jwt_claims.h"
#include "services/token_vault/vault_crypto.h"
#include "tests/support/mapped_files.h"

using namespace token_vault;
using test_support::mapped;

// ctest runs the suite in a process of its own; after another suite's crypto
// call in the same process there is nothing left to see.
TEST(CryptoModule, LoadedByTheFirstCryptoCall) {
    if (mapped("/libtoken_vault_openssl.so")) GTEST_SKIP() << "a crypto call ran before in this process";
    std::string text = base64url_encode("abc");
    EXPECT_EQ(base64_decode(text, Base64Alphabet::url_safe, Base64Skip::ascii_white_space), "abc");
    EXPECT_TRUE(is_fernet_key(base64url_encode(std::string(32, 'k'))));
    wipe(text);
    EXPECT_FALSE(mapped("/libcrypto.so")) << "libcrypto loaded before any crypto call";
    EXPECT_FALSE(mapped("/libjwt.so")) << "libjwt loaded before any token was read";
    EXPECT_TRUE(decode_jwt("not a token").empty());
    EXPECT_TRUE(mapped("/libtoken_vault_openssl.so"));
    EXPECT_TRUE(mapped("/libjwt.so"));
    const Fernet fernet(Fernet::generate_key());
    EXPECT_EQ(fernet.decrypt(fernet.encrypt("secret")), "secret");
    EXPECT_TRUE(mapped("/libcrypto.so"));
}
