// The verdicts on the human's play and burial as values, without a table:
// what the buttons would apply.
#include <gtest/gtest.h>

#include "round_fixture.h"
#include "tessaro/round/round_rules.h"
#include "tessaro/session/language_texts.h"

namespace round_test {
namespace {

using tessaro::BurialVerdict;
using tessaro::PlayVerdict;
using tessaro::Texts;

// Builds a question with hearts as trumps. An empty `lead` leaves the trick empty, so the
// selection is judged as a lead; otherwise seat 3 has led those cards and the selection must
// follow them. saved_hands is not filled in, so a test that needs the other hands sets them
// itself.
tessaro::PlayQuestion question(const std::string& hand, const std::string& picked, const std::string& lead = "") {
    tessaro::PlayQuestion q;
    q.hand = cards(hand);
    q.selected = cards(picked);
    if (!lead.empty()) q.trick.push_back({3, cards(lead)});
    q.trump_suit = Suit::Heart;
    return q;
}

// A refusal is a pointer to a member of Texts, so a verdict names the text to show without
// depending on a language. None of these rows may report a flush.
TEST(RoundRules, PlayVerdictsAreValues) {
    struct Case {
        const char* name;
        tessaro::PlayQuestion q;
        PlayVerdict::Kind kind;
        std::string Texts::* refusal;
    };
    // question() takes an empty lead as no trick at all, so a play without cards is made by
    // emptying a real one.
    auto malformed = question("KS 3C", "KS", "AS");
    malformed.trick.front().cards.clear();
    const std::vector<Case> cases{
        {"nothing selected", question("AS", ""), PlayVerdict::Kind::Refused, &Texts::play_message_1},
        {"lead: junk of two suits", question("AS KC", "AS KC"), PlayVerdict::Kind::Refused, &Texts::play_message_2},
        {"lead: a single", question("AS KC", "KC"), PlayVerdict::Kind::Accepted, nullptr},
        {"follow: one card too many", question("KS QS 3C", "KS QS", "AS"), PlayVerdict::Kind::Refused,
         &Texts::play_message_3},
        {"follow: the suit", question("KS QS 3C", "KS", "AS"), PlayVerdict::Kind::Accepted, nullptr},
        {"a lead without cards", malformed, PlayVerdict::Kind::Unchecked, nullptr},
    };
    for (const auto& c : cases) {
        const PlayVerdict v = tessaro::judge_play(c.q);
        EXPECT_EQ(v.kind, c.kind) << c.name;
        EXPECT_TRUE(v.refusal == c.refusal) << c.name;
        EXPECT_TRUE(v.flush_message == nullptr) << c.name;
        EXPECT_FALSE(v.failed_flush) << c.name;
    }
}

TEST(RoundRules, AFlushLeadThatOthersBeatPlaysTheBeatenCards) {
    auto q = question("AS KS 3C", "AS KS");
    // The second hand's ace of spades beats the king but only equals the led ace, so the king
    // alone is the beaten part. The last two hands hold neither a spade nor a trump.
    q.saved_hands = std::array<std::vector<Card>, 4>{cards("AS KS 3C"), cards("AS 2C"), cards("3C"), cards("4D")};
    const PlayVerdict beaten = tessaro::judge_play(q);
    EXPECT_EQ(beaten.kind, PlayVerdict::Kind::Accepted);
    EXPECT_TRUE(beaten.flush_message == &Texts::flush_message_1);
    EXPECT_EQ(beaten.failed_flush, cards("KS"));

    // Without the hands there is nothing to compare the lead with, so the same two cards stand as
    // a flush.
    q.saved_hands.reset();
    const PlayVerdict stands = tessaro::judge_play(q);
    EXPECT_TRUE(stands.flush_message == &Texts::flush_message_S);
    EXPECT_FALSE(stands.failed_flush);
}

// The refusal each rule gives, in the texts of the language files: it says
// what that rule wants of the player.
TEST(RoundRules, RefusalsSayWhatTheRuleWants) {
    const auto locale = [](const char* name) {
        // Reads the language files from the source tree, so a change of wording there can fail
        // this test.
        return tessaro::read_language_file(std::string(TESSARO_SOURCE_DIR) + "/QuibbCode/locales/" + name, true);
    };
    const Texts english = locale("language_eng.json"), chinese = locale("language_chn.json");
    // The two fragments are searched for within the whole sentence, so the rest of the wording is
    // free to change. On a lead of AS AS, picking KS 3S from KS KS 3S 3C follows the suit but
    // breaks the pair, which gives play_message_4; picking KS 3C from KS KS 3C keeps a spade back,
    // which gives play_message_5.
    struct Case {
        const char* name;
        tessaro::PlayQuestion q;
        std::string Texts::*refusal;
        const char* english_says;
        const char* chinese_says;
    };
    // Held cards of the led suit left for another suit's card are the suit's
    // fault, whatever the shape of the selection.
    const Case cases[] = {
        {"an off-suit single on a single lead", question("KS 3C", "3C", "AS"), &Texts::play_message_5, "led suit", "花色"},
        {"a trump on a plain single while holding the suit", question("KS 3H", "3H", "AS"), &Texts::play_message_5,
         "led suit", "花色"},
        {"two singles on a pair while holding a pair", question("KS KS 3S 3C", "KS 3S", "AS AS"), &Texts::play_message_4,
         "pairs", "对子"},
        {"an off-suit pair on a pair while holding one", question("KS KS 3C 3C", "3C 3C", "AS AS"),
         &Texts::play_message_5, "led suit", "花色"},
        {"half a pair off-suit while holding a pair", question("KS KS 3C", "KS 3C", "AS AS"), &Texts::play_message_5,
         "led suit", "花色"},
        {"an off-suit card in pairs for a tractor", question("8S 8S 5S 5S 3S 4C", "8S 8S 5S 4C", "JS JS 10S 10S"),
         &Texts::play_message_5, "led suit", "花色"},
        {"the led suit's last card kept back", question("KS 3C 4H", "3C 4H", "AS AS"), &Texts::play_message_5,
         "all of it", "全部"},
        {"the led suit's one card kept back for clubs", question("6S KC 10C 3D", "KC 10C", "8S 8S"),
         &Texts::play_message_5, "all of it", "全部"},
        {"one copy of a card held twice kept back", question("6S 6S KC 10C 3D", "6S KC 10C 3D", "9S 9S 8S 8S"),
         &Texts::play_message_5, "all of it", "全部"},
        {"one card on a pair", question("KS QS", "KS", "AS AS"), &Texts::play_message_3, "as many", "张数"},
        {"nothing selected", question("KS", ""), &Texts::play_message_1, "Select", "选择"},
        {"a lead of two suits", question("AS KC", "AS KC"), &Texts::play_message_2, "one suit", "同一花色"},
        {"a lead of a trump and a plain card", question("AS 3H", "AS 3H"), &Texts::play_message_2, "all trumps",
         "主牌"},
    };
    for (const Case& c : cases) {
        const PlayVerdict v = tessaro::judge_play(c.q);
        // This has to stop the test: a verdict that is not a refusal can carry a null member
        // pointer, and reading a text through it below would be undefined.
        ASSERT_EQ(v.kind, PlayVerdict::Kind::Refused) << c.name;
        EXPECT_TRUE(v.refusal == c.refusal) << c.name;
        // The same member pointer picks the matching entry from both languages.
        const std::string en = english.*v.refusal, zh = chinese.*v.refusal;
        EXPECT_NE(en.find(c.english_says), std::string::npos) << c.name << ": \"" << en << "\"";
        EXPECT_NE(zh.find(c.chinese_says), std::string::npos) << c.name << ": \"" << zh << "\"";
    }
}

TEST(RoundRules, BurialVerdicts) {
    // Only the selection and the called suit are set; the hand it came from plays no part in these
    // cases.
    const auto burial = [](const std::string& picked, std::optional<Suit> called) {
        tessaro::BurialQuestion q;
        q.selected = cards(picked);
        q.called_suit = called;
        return tessaro::judge_burial(q);
    };
    // Seven cards, one short of the eight a burial needs.
    EXPECT_EQ(burial("2S 3S 4S 5S 6S 8S 9S", Suit::Heart), BurialVerdict::WrongCount);
    // With hearts called, the two sevens of hearts are the pair of called cards, which may not
    // both be buried.
    EXPECT_EQ(burial("7H 7H 4S 5S 6S 8S 9S 10S", Suit::Heart), BurialVerdict::BothCalledCards);
    // The same eight cards pass when no suit is called, as there is then no called card to
    // protect.
    EXPECT_EQ(burial("7H 7H 4S 5S 6S 8S 9S 10S", std::nullopt), BurialVerdict::Accepted);
    // One copy of the called card may go; only the pair is refused.
    EXPECT_EQ(burial("7H 3S 4S 5S 6S 8S 9S 10S", Suit::Heart), BurialVerdict::Accepted);
}

}  // namespace
}  // namespace round_test
