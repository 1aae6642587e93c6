/*
 * Checks the readable text forms that to_text, real_text and append_quoted give, which look as
 * Python prints the same values: True, None, ['a', 'b'], (1,). Containers build their text from
 * the forms of their elements, and texts are quoted only inside them. The shapes namespace stands
 * in for another module and shows two ways for a type to bring its own form, a text function or an
 * append_text_form function, both found through the namespace of the argument.
 */
#include "tessaro_storage/text_forms.h"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using text_forms::to_text;

namespace shapes {

// A named enumeration, shown by its name.
enum class Suit { Spade, Heart };
// The view points at a string literal, so it stays valid after the call.
inline std::string_view text(Suit s) { return s == Suit::Spade ? "♠" : "♥"; }

// A value with a form of its own.
struct Card {
    const char* rank;
    Suit suit;
};
// The flag is left unnamed and unused: a card looks the same alone and inside a container, since
// the pair it is written as quotes its own parts.
inline void append_text_form(std::string& out, const Card& c, bool) {
    text_forms::append(out, std::pair(std::string_view(c.rank), c.suit), true);
}

}  // namespace shapes

// The digits follow the same rules as in the JSON writer, but the special values are spelled nan,
// inf and -inf.
TEST(TextForms, RealsInShortestRoundTripFormWithPointZero) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {45.0, "45.0"},
        {150.0, "150.0"},
        {0.5, "0.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.0001, "0.0001"},
        {1.5e-5, "1.5e-05"},
        {2.5e-7, "2.5e-07"},
        {123456.789, "123456.789"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.7, "1234567890123456.8"},
        {1e16, "1e+16"},
        {2.5e100, "2.5e+100"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-0.0, "-0.0"},
        {-2.75, "-2.75"},
        {std::nan(""), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_forms::real_text(c.value), c.text) << c.text;
    // 0.25 is exact in binary, so the float and the double have the same shortest text.
    EXPECT_EQ(to_text(0.25f), "0.25");
}

TEST(TextForms, ScalarsTextsAndMissingValues) {
    EXPECT_EQ(to_text(42), "42");
    EXPECT_EQ(to_text(-5LL), "-5");
    EXPECT_EQ(to_text(std::numeric_limits<unsigned long long>::max()), "18446744073709551615");
    EXPECT_EQ(to_text(true), "True");
    EXPECT_EQ(to_text(false), "False");
    EXPECT_EQ(to_text(std::nullopt), "None");
    EXPECT_EQ(to_text(nullptr), "None");
    EXPECT_EQ(to_text(std::optional<int>{}), "None");
    // A filled optional shows just its value, with nothing to mark it as optional.
    EXPECT_EQ(to_text(std::optional<int>{7}), "7");
    // Texts are plain at the top level and quoted inside containers.
    EXPECT_EQ(to_text("x"), "x");
    EXPECT_EQ(to_text(std::string("TRUMP")), "TRUMP");
    EXPECT_EQ(to_text(std::vector<std::string>{"a", "b"}), "['a', 'b']");
    // The missing value has no quotes, which tells it apart from the text "None".
    EXPECT_EQ(to_text(std::vector<std::optional<std::string>>{"a", std::nullopt}), "['a', None]");
}

// Single quotes are the rule. Double quotes are taken only when the text has a single quote and no
// double one, as in "it's"; with both present, single quotes stay and the inner one is escaped.
// Control characters become \n, \t, \r or two hex digits, while ♠ stays as it is.
TEST(TextForms, QuotedTextsChooseTheirQuoteAndEscape) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "''"},
        {"♠", "'♠'"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"it's \"x\"", "'it\\'s \"x\"'"},
        {"a\\b", "'a\\\\b'"},
        {"l1\nl2\tt\r", "'l1\\nl2\\tt\\r'"},
        {"\x01\x7f", "'\\x01\\x7f'"},
    };
    for (const auto& c : cases) {
        std::string out;
        text_forms::append_quoted(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(TextForms, ContainersPairsAndMaps) {
    EXPECT_EQ(to_text(std::vector<int>{}), "[]");
    EXPECT_EQ(to_text(std::vector<std::vector<int>>{{1, 2}, {}}), "[[1, 2], []]");
    EXPECT_EQ(to_text(std::array<bool, 2>{true, false}), "[True, False]");
    EXPECT_EQ(to_text(std::pair(0, std::vector<double>{1.0})), "(0, [1.0])");
    EXPECT_EQ(to_text(std::tuple(1, "a", 2.5)), "(1, 'a', 2.5)");
    // The comma after a single element tells a tuple from a value in brackets.
    EXPECT_EQ(to_text(std::tuple(1)), "(1,)");
    // Maps print in key order, not in the order given: "T" is byte 0x54 and "♠" starts with 0xE2,
    // so TRUMP comes first.
    EXPECT_EQ(to_text(std::map<std::string, std::vector<int>>{{"♠", {}}, {"TRUMP", {1}}}),
              "{'TRUMP': [1], '♠': []}");
    EXPECT_EQ(to_text(std::vector<std::pair<std::string, std::optional<bool>>>{{"k", true}, {"m", std::nullopt}}),
              "[('k', True), ('m', None)]");
}

TEST(TextForms, TypesOfOtherModulesBringTheirOwnForm) {
    using shapes::Card;
    using shapes::Suit;
    EXPECT_EQ(to_text(Suit::Heart), "♥");
    EXPECT_EQ(to_text(std::vector<Suit>{Suit::Spade}), "['♠']");
    EXPECT_EQ(to_text(Card{"A", Suit::Spade}), "('A', '♠')");
    EXPECT_EQ(to_text(std::vector<Card>{{"10", Suit::Heart}, {"K", Suit::Spade}}), "[('10', '♥'), ('K', '♠')]");
    EXPECT_EQ(to_text(std::optional<Card>{}), "None");
}
