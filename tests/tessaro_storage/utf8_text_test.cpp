/*
 * Checks strict UTF-8: valid judges a whole text, and decode reads one code point at the index and
 * moves the index past it.
 */
#include "tessaro_storage/utf8_text.h"

#include <string>

#include <gtest/gtest.h>

TEST(Utf8Text, StrictDecoding) {
    // The refused forms include longer encodings than needed, such as C0 AF for the slash (2F),
    // surrogates, and values above U+10FFFF. A zero byte and a byte-order mark count as ordinary
    // characters.
    const struct {
        const char* what;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ascii with controls", std::string("a\0\x7f", 3), true},
        {"two, three and four bytes", "\xC3\xA9\xE5\xB0\x8F\xF0\x9F\x98\x80", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", true},
        {"byte-order mark", "\xEF\xBB\xBF", true},
        {"stray continuation", "\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"encoded surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
        {"cut at the end", "ok\xE5\xB0", false},
        {"continuation missing", "\xC3(", false},
        {"invalid byte", "\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tessaro_utf8::valid(c.bytes), c.valid) << c.what;
}

TEST(Utf8Text, DecodeGivesTheCodePointAndAdvances) {
    // The characters start at bytes 0, 1 and 3, and the invalid byte sits at 7.
    const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80\xFF";
    std::size_t i = 0;
    EXPECT_EQ(tessaro_utf8::decode(s, i), U'a');
    EXPECT_EQ(i, 1u);
    EXPECT_EQ(tessaro_utf8::decode(s, i), U'\u00e9');
    EXPECT_EQ(i, 3u);
    EXPECT_EQ(tessaro_utf8::decode(s, i), U'\U0001F600');
    EXPECT_EQ(i, 7u);
    // On failure the index does not move, so it still points at the bad byte.
    EXPECT_EQ(tessaro_utf8::decode(s, i), std::nullopt);
    EXPECT_EQ(i, 7u);
}
