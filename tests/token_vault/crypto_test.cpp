/*
 * Checks the vault's base64, SHA-256 and random-byte helpers against fixed answers. One table
 * drives encoding and decoding in both alphabets. A second fixes which stray characters each skip
 * mode passes over and which make decoding give no value. Digests are compared as hex or as
 * unpadded url-safe text, while random bytes can only be checked by their length and by two draws
 * differing.
 */
#include "services/token_vault/vault_crypto.h"

#include <gtest/gtest.h>

#include "vault_test_support.h"

using namespace token_vault;

namespace {

// Only the unpadded url-safe form is stored; the test derives the padded one from the standard
// text. The fields are C strings, so a case cannot hold a zero byte.
struct Base64Case {
    const char* bytes;
    const char* standard;
    const char* url_unpadded;
};

// RFC 4648 section 10 plus bytes that differ between the alphabets.
const Base64Case CASES[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"\xfb\xff\xbf", "+/+/", "-_-_"},
};

TEST(Base64, EncodesAndDecodesBothAlphabets) {
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.standard);
        EXPECT_EQ(base64_encode(c.bytes, Base64Alphabet::standard), c.standard);
        EXPECT_EQ(base64url_encode(c.bytes, false), c.url_unpadded);
        std::string url_padded = c.standard;
        // Swaps the two characters that differ and keeps the padding: "+/+/" becomes "-_-_", while
        // "Zg==" stays as it is.
        for (auto& ch : url_padded) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
        EXPECT_EQ(base64url_encode(c.bytes), url_padded);
        EXPECT_EQ(base64_decode(c.standard, Base64Alphabet::standard, Base64Skip::ascii_white_space), c.bytes);
        EXPECT_EQ(base64_decode(url_padded, Base64Alphabet::url_safe, Base64Skip::ascii_white_space), c.bytes);
    }
}

TEST(Base64, DecodingSkipsOnlyWhatItIsTold) {
    struct Case {
        const char* text;
        Base64Alphabet alphabet;
        Base64Skip skip;
        // nullopt means the text is refused, which is not the same as decoding to nothing: "-_-_"
        // with every character skipped gives an empty string, not nullopt.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {" Zm9v\nYmFy\r\n", Base64Alphabet::url_safe, Base64Skip::ascii_white_space, "foobar"},
        {"Zm9v\tYg==\n", Base64Alphabet::standard, Base64Skip::ascii_white_space, "foob"},
        {"Zm9v*YmFy", Base64Alphabet::url_safe, Base64Skip::ascii_white_space, std::nullopt},
        {"Zm9v*YmFy", Base64Alphabet::standard, Base64Skip::ascii_non_alphabet, "foobar"},
        {"-_-_", Base64Alphabet::standard, Base64Skip::ascii_non_alphabet, ""},  // all skipped: nothing left
        {"+/+/", Base64Alphabet::url_safe, Base64Skip::ascii_white_space, std::nullopt},
        {"Zm9vYg", Base64Alphabet::url_safe, Base64Skip::ascii_white_space, std::nullopt},     // padding missing
        {"Zm9vY===", Base64Alphabet::url_safe, Base64Skip::ascii_white_space, std::nullopt},   // too much padding
        {"Zm=vYg==", Base64Alphabet::standard, Base64Skip::ascii_white_space, std::nullopt},   // padding inside
        {"Zm9v\xc3\xa9YmFy", Base64Alphabet::standard, Base64Skip::ascii_non_alphabet, std::nullopt},  // non-ASCII
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64_decode(c.text, c.alphabet, c.skip), c.expected);
    }
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(vault_test::hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(vault_test::hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The PKCE example of RFC 7636 appendix B.
    EXPECT_EQ(base64url_encode(sha256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), false),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(SecureRandom, GivesFreshBytesOfTheLength) {
    EXPECT_EQ(secure_random_bytes(0), "");
    const std::string a = secure_random_bytes(32), b = secure_random_bytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two independent draws of 32 bytes match with odds of 1 in 2^256, so this does not fail by
    // chance.
    EXPECT_NE(a, b);
}

}  // namespace
