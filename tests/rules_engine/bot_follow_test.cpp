// The computer player's follows: a flush lead; singles, pairs and tractors
// with enough cards of the led suit; short of and void in it; the completion
// of a follow. Hearts are trumps and 7 the trump rank unless a case says
// otherwise; hands are put in hand order as the round driver keeps them.
#include <gtest/gtest.h>

#include "bot_support.h"
#include "rules_engine/rules_engine.h"

namespace bot_test {
namespace {

// One row of a follow table, filled by position, so the order of the fields is part of every row.
// The fields after expected have defaults: a row that needs no partner, score or known void simply
// stops there, and a row that needs a later field must also spell out those before it.
struct FollowCase {
    const char* name;
    const char* hand;
    int seat;
    Trick trick;
    const char* expected;
    // Seats on the side of the bot under test. Many cases turn on whether one of them holds the
    // trick.
    std::vector<int> partners = {};
    bool attack = false;
    // Points the attackers hold before this trick. Together with attack it decides whether the bot
    // must win the trick at any price.
    std::int64_t total = 0;
    std::vector<std::pair<LogicalSuit, std::vector<int>>> empty = {};
    TrumpSuit trump = HEARTS;
};

// Builds the seat through make_bot and then sets by hand the three pieces of state that make_bot
// takes no argument for: side, score and known voids.
RuleBasedBot seat_of(const FollowCase& c) {
    RuleBasedBot bot = make_bot(c.seat, c.trump, c.hand, c.partners);
    bot.in_attack_team = c.attack;
    bot.total_attack_score = c.total;
    // Assigning through the index replaces the whole list of a suit; suits the row does not name
    // keep what make_bot gave them.
    for (const auto& [suit, players] : c.empty) bot.suit_empty_players[suit] = players;
    return bot;
}

// Runs each row on a bot of its own, so no row can influence the next. The checks are EXPECTs
// tagged with the row's name: a failing row is named and the remaining ones still run.
void run(std::span<const FollowCase> cases) {
    for (const FollowCase& c : cases) {
        const RuleBasedBot bot = seat_of(c);
        // play only chooses cards; taking them out of the hand is the caller's work. The copy made
        // before the call is what the hand is compared with afterwards.
        const RuleBasedBot before = bot;
        EXPECT_EQ(show(bot.play(c.trick)), show(cards(c.expected))) << c.name;
        EXPECT_EQ(bot.hand, before.hand) << c.name;
    }
}

// Leads of several cards of one suit that are neither a plain pair nor a plain tractor. The rows
// are grouped by how many cards of the led suit the seat holds against the number led, because
// each group follows a different rule: choose among them, give all of them, give all and fill up,
// or ruff and discard.
TEST(BotFlushFollow, Table) {
    // The first row shows the matching: 9♠ 9♠ 5♠ is a pair and a single, so the answer is the
    // lowest pair 3♠ 3♠ and the lowest unpaired card 2♠. When pairs run short, singles fill the
    // places: against two pairs and a single, the one pair J♠ J♠ goes whole, with 3♠, 4♠ and 6♠. A
    // ruff needs the same shape in trumps, so K♠ K♠ A♠ is ruffed by 9♥ 9♥ 2♥, while a tractor lead
    // is not ruffed by two pairs that do not adjoin.
    const FollowCase cases[] = {
        // More cards of the led suit than led.
        {"enough pairs: lowest pair and lowest single", "Q♠ 8♠ 8♠ 3♠ 3♠ 2♠ K♣ 4♦", 1,
         make_trick({{0, "9♠ 9♠ 5♠"}}), "2♠ 3♠ 3♠"},
        {"fewer pairs than the lead: every pair whole", "J♠ J♠ 8♠ 6♠ 4♠ 3♠ K♣", 1,
         make_trick({{0, "A♠ A♠ 9♠ 9♠ 5♠"}}), "6♠ 4♠ 3♠ J♠ J♠"},
        {"singles: unpaired ace and the pair kept", "A♣ J♣ 9♣ 9♣ 4♣ 5♦", 1,
         make_trick({{0, "A♣ K♣"}}), "J♣ 4♣"},
        {"singles: the pair broken before the ace", "A♣ J♣ 9♣ 9♣ 4♣ 5♦", 1,
         make_trick({{0, "A♣ K♣ Q♣"}}), "9♣ J♣ 4♣"},
        {"tractor answered by a tractor", "A♠ 9♠ 9♠ 8♠ 8♠ 3♠ K♦", 1,
         make_trick({{0, "Q♠ Q♠ J♠ J♠ 5♠"}}), "3♠ 9♠ 8♠ 9♠ 8♠"},
        {"lowest pairs stand in for a tractor", "A♠ A♠ 9♠ 9♠ 4♠ 4♠ 3♠ 2♠", 1,
         make_trick({{0, "Q♠ Q♠ J♠ J♠ 5♠"}}), "2♠ 9♠ 4♠ 9♠ 4♠"},
        // Exactly as many.
        {"exactly as many: all of them", "9♠ 9♠ 2♠ K♣", 1, make_trick({{0, "A♠ K♠ Q♠"}}),
         "9♠ 9♠ 2♠"},
        // Fewer.
        {"short, partner winning: kings and tens given", "2♠ BJ 7♥ A♥ K♣ 10♣ 6♣ 6♣ 4♦", 2,
         make_trick({{0, "A♠ A♠ K♠ Q♠"}}), "4♦ K♣ 10♣ 2♠", {0}},
        {"short, opponent winning: lowest others", "2♠ BJ 7♥ A♥ K♣ 10♣ 6♣ 6♣ 4♦", 1,
         make_trick({{0, "A♠ A♠ K♠ Q♠"}}), "10♣ A♥ 4♦ 2♠", {3}},
        // None.
        {"void, partner winning: point cards", "Q♥ K♣ 10♣ 5♣ 3♦", 2,
         make_trick({{0, "A♠ K♠"}, {1, "3♠ 2♠"}}), "K♣ 10♣", {0}},
        {"void, partner led an ace, seat second", "Q♥ K♣ 10♣ 5♣ 3♦", 1,
         make_trick({{0, "A♠ K♠"}}), "K♣ 10♣", {0}},
        {"void, partner led without an ace", "Q♥ K♣ 10♣ 5♣ 3♦", 1, make_trick({{0, "K♠ Q♠"}}),
         "5♣ 3♦", {0}},
        {"void, ruff with the lowest trump pair", "9♥ 9♥ 4♥ 2♥ 3♣ 4♦", 1,
         make_trick({{0, "K♠ K♠ A♠"}}), "2♥ 9♥ 9♥"},
        {"void, singles lead: no ruff", "9♥ 9♥ 4♥ 2♥ 3♣ 4♦", 1, make_trick({{0, "A♠ K♠"}}),
         "4♦ 3♣"},
        {"void, fewer trumps than led: no ruff", "9♥ 9♥ 4♥ 2♥ 3♣ 4♦", 1,
         make_trick({{0, "A♠ A♠ K♠ K♠ 5♠"}}), "9♥ 4♥ 2♥ 4♦ 3♣"},
        {"void, ruff with a trump tractor", "RJ 9♥ 9♥ 8♥ 8♥ 3♥ 4♦", 1,
         make_trick({{0, "Q♠ Q♠ J♠ J♠ 5♠"}}), "3♥ 9♥ 8♥ 9♥ 8♥"},
        {"void, ruffs over an earlier ruff", "9♥ 9♥ 4♥ 2♥ 3♣ 4♦", 2,
         make_trick({{0, "K♠ K♠ A♠"}, {1, "A♥ A♥ K♥"}}), "2♥ 9♥ 9♥"},
        {"void of trumps against a trump flush", "K♣ 10♣ 5♦ 3♦", 1,
         make_trick({{0, "A♥ K♥"}}), "5♦ 3♦"},
        {"void, tractor lead without a trump tractor: no ruff", "9♥ 9♥ 4♥ 4♥ 2♥ 3♣", 1,
         make_trick({{0, "Q♠ Q♠ J♠ J♠ 5♠"}}), "9♥ 4♥ 4♥ 2♥ 3♣"},
    };
    run(cases);
}

// Pins the wording of the log lines and the order of the cards in them. The lists show how a
// discard is reached: the cards to give up stand at the end, and the follow takes as many from
// there as were led.
TEST(BotFlushFollow, LogLines) {
    MessageLog log;
    // Two cards were led, so the last two of the printed list, K♣ and 10♣, are played, as in the
    // table row with the same hand. The five stands further forward, with the cards to keep.
    const RuleBasedBot quiet = make_bot(2, HEARTS, "Q♥ K♣ 10♣ 5♣ 3♦", {0});
    quiet.play(make_trick({{0, "A♠ K♠"}, {1, "3♠ 2♠"}}));
    EXPECT_TRUE(log.has("Current trick winner: 0, lead player: 0, partner_id: [0]"));
    EXPECT_TRUE(log.has("leads flush pattern: flush_singles_only, pairs: [], tractors: []"));
    EXPECT_TRUE(log.has("Player 2 not to beat, giving point cards: [('Q', '♥'), ('5', '♣'), "
                        "('3', '♦'), ('K', '♣'), ('10', '♣')]"));

    // Without the clear, a line left by the previous bot could satisfy the checks on the next one.
    log.clear();
    const RuleBasedBot ruff = make_bot(1, HEARTS, "9♥ 9♥ 4♥ 2♥ 3♣ 4♦");
    ruff.play(make_trick({{0, "K♠ K♠ A♠"}}));
    EXPECT_TRUE(log.has("leads flush pattern: flush_singles_pairs, pairs: [('K', '♠')], tractors: []"));
    EXPECT_TRUE(log.has("Player 1 can beat flush lead with trump cards: [('2', '♥'), ('9', '♥'), "
                        "('9', '♥')]"));

    log.clear();
    // The same bot can be asked again because play leaves its hand whole. Two singles give it no
    // shape to ruff, so the list now ends in the two cards to throw, 4♦ and 3♣.
    ruff.play(make_trick({{0, "A♠ K♠"}}));
    EXPECT_TRUE(log.has("Player 1 cannot beat flush lead, giving low-value cards first: "
                        "[('9', '♥'), ('9', '♥'), ('4', '♥'), ('2', '♥'), ('4', '♦'), ('3', '♣')]"));

    log.clear();
    const RuleBasedBot tractor = make_bot(1, HEARTS, "A♠ 9♠ 9♠ 8♠ 8♠ 3♠");
    // Each pair is written as one card, and the pairs inside a tractor are listed among the pairs
    // too: Q♠ and J♠ appear in both lists.
    tractor.play(make_trick({{0, "Q♠ Q♠ J♠ J♠ 5♠"}}));
    EXPECT_TRUE(log.has("leads flush pattern: flush_singles_tractors, pairs: [('Q', '♠'), "
                        "('J', '♠')], tractors: [[('Q', '♠'), ('J', '♠')]]"));
    // The log was cleared before this last bot played, so the check speaks for the tractor follow
    // alone.
    EXPECT_TRUE(log.texts(spdlog::level::err).empty());
}

// The flush follow takes the lowest pair to complete an answering tractor; the
// result here is one three-pair tractor, a shape the play confirmation does not
// accept for this lead. The follow is played as built.
TEST(BotFlushFollow, AnswerTheCheckWouldRefuse) {
    // The lead is the run 3♠ 3♠ 2♠ 2♠ with the lone pair 5♠ 5♠, the fours missing between them.
    // The answer has three pairs as well, but queens, jacks and tens adjoin and so form a single
    // longer run.
    const RuleBasedBot bot = make_bot(1, HEARTS, "A♠ A♠ Q♠ Q♠ J♠ J♠ 10♠ 10♠ 8♠ 3♣");
    const Trick trick = make_trick({{0, "5♠ 5♠ 3♠ 3♠ 2♠ 2♠"}});
    const std::vector<Card> play = bot.play(trick);
    EXPECT_EQ(show(play), show(cards("10♠ Q♠ J♠ 10♠ Q♠ J♠")));
    // A filled optional means that the follow is refused. The fuzz runs count refusals with this
    // same helper, and they tolerate them for flush leads only, which is the kind of lead used
    // here.
    EXPECT_EQ(follow_refusal(bot.hand, trick.front().cards, play, HEARTS, LEAD_RANK),
              std::optional<std::string>("4"));
}

// Leads of a single, a pair or a tractor when the seat holds at least as many cards of the led
// suit as were led. The choice depends on whether a partner holds the trick firmly, whether the
// bot must beat, and whether it plays last.
TEST(BotFollow, EnoughOfTheLedSuit) {
    // The must-beat rows turn on 80 points: 70 collected and a ten in the trick make 80, so the
    // ace goes; 60 and 15 make only 75, and with 80 already collected nothing more is needed, so
    // the king does. A five is no point card as a single, yet a pair of fives is a point pair. In
    // the trump rows 7♣ follows hearts, being of the trump rank. Of the runs A-K-Q and K-Q-J the
    // lower is played whole; the pair of 7♥ belongs to two runs, one with 7♣ and one with 7♦.
    const FollowCase cases[] = {
        // Singles.
        {"strong partner (ace): the lowest point card", "K♠ 10♠ 5♠ 3♠ 4♦", 2,
         make_trick({{0, "A♠"}, {1, "4♠"}}), "10♠", {0}},
        {"strong partner: a five is no point card", "9♠ 5♠ 3♠ 4♦", 2,
         make_trick({{0, "A♠"}, {1, "4♠"}}), "3♠", {0}},
        {"last seat trusts a winning partner", "K♠ 10♠ 2♠", 3,
         make_trick({{0, "4♠"}, {1, "9♠"}, {2, "6♠"}}), "10♠", {1}},
        {"second-highest beating card", "A♠ K♠ Q♠ 3♠", 1, make_trick({{0, "10♠"}}), "K♠"},
        {"must beat: the highest", "A♠ K♠ Q♠ 3♠", 1, make_trick({{0, "10♠"}}), "A♠", {}, true,
         70},
        {"80 collected: need not beat", "A♠ K♠ Q♠ 3♠", 1, make_trick({{0, "10♠"}}), "K♠", {},
         true, 80},
        {"60 collected and 15 in the trick: need not beat", "A♠ K♠ Q♠ 3♠", 2,
         make_trick({{0, "10♠"}, {1, "5♠"}}), "K♠", {}, true, 60},
        {"a defender never must beat", "A♠ K♠ Q♠ 3♠", 1, make_trick({{0, "10♠"}}), "K♠", {},
         false, 70},
        {"the only beating card", "A♠ 3♠", 1, make_trick({{0, "10♠"}}), "A♠"},
        {"cannot beat: point cards kept", "K♠ 10♠ 3♠ 2♠", 1, make_trick({{0, "A♠"}}), "2♠"},
        {"quiet last seat drops its tens", "Q♠ 10♠ 10♠ 3♦", 3,
         make_trick({{0, "5♠"}, {1, "J♠"}, {2, "3♠"}}), "Q♠"},
        {"quiet last seat gives a low card", "Q♠ 10♠ 10♠ 3♠", 3,
         make_trick({{0, "5♠"}, {1, "J♠"}, {2, "4♠"}}), "3♠"},
        {"last seat with a strong hand beats", "Q♠ 10♠ 10♠ 3♠ A♦", 3,
         make_trick({{0, "5♠"}, {1, "J♠"}, {2, "4♠"}}), "Q♠"},
        {"trump lead: the lowest trump-rank card that beats", "A♥ 7♣ 3♥ 4♠", 1,
         make_trick({{0, "9♥"}}), "7♣"},
        {"trump lead, last: the cheapest card that beats", "A♥ 7♣ 3♥ 4♠", 3,
         make_trick({{0, "9♥"}, {1, "10♥"}, {2, "2♥"}}), "A♥"},
        {"trump lead, quiet last seat", "A♥ 7♣ 3♥ 4♠", 3,
         make_trick({{0, "9♥"}, {1, "J♥"}, {2, "2♥"}}), "3♥"},
        // Pairs.
        {"one matching pair: played whatever it is", "K♠ K♠ Q♠ 3♠ 4♦", 1,
         make_trick({{0, "9♠ 9♠"}}), "K♠ K♠"},
        {"strong partner: the lowest point pair", "K♠ K♠ 8♠ 8♠ 5♠ 5♠ 4♦", 2,
         make_trick({{0, "A♠ A♠"}, {1, "4♠ 4♠"}}), "5♠ 5♠", {0}},
        {"strong partner, no point pair: the lowest pair", "Q♠ Q♠ 8♠ 8♠ 4♦", 2,
         make_trick({{0, "A♠ A♠"}, {1, "4♠ 4♠"}}), "8♠ 8♠", {0}},
        {"weak partner: the cheapest pair above the lead", "Q♠ Q♠ J♠ J♠ 3♠ 3♠", 1,
         make_trick({{0, "9♠ 9♠"}}), "J♠ J♠"},
        {"compared with the lead, not the winner", "Q♠ Q♠ J♠ J♠ 3♠ 3♠", 2,
         make_trick({{0, "9♠ 9♠"}, {1, "K♠ K♠"}}), "J♠ J♠"},
        {"nothing beats: point pairs removed", "A♥ A♥ K♥ K♥ 10♥ 10♥ 5♥ 5♥", 1,
         make_trick({{0, "RJ RJ"}}), "A♥ A♥"},
        {"no pair: lowest cards but kings and tens", "K♠ 10♠ 5♠ 3♠", 1,
         make_trick({{0, "8♠ 8♠"}}), "5♠ 3♠"},
        {"no pair, strong partner: lowest point cards", "K♠ 10♠ 5♠ 3♠", 3,
         make_trick({{0, "6♠ 6♠"}, {1, "8♠ 8♠"}, {2, "2♠ 4♠"}}), "10♠ 5♠", {1}},
        // Tractors.
        {"no run: the lowest pairs", "Q♠ Q♠ 4♠ 4♠ K♠ 10♠ 3♠ 2♠", 1,
         make_trick({{0, "9♠ 9♠ 8♠ 8♠"}}), "Q♠ Q♠ 4♠ 4♠"},
        {"no run, one pair, weak partner", "Q♠ Q♠ K♠ 10♠ 3♠ 2♠", 1,
         make_trick({{0, "9♠ 9♠ 8♠ 8♠"}}), "Q♠ Q♠ 3♠ 2♠"},
        {"no run, one pair, strong partner", "Q♠ Q♠ K♠ 10♠ 3♠ 2♠", 2,
         make_trick({{0, "9♠ 9♠ 8♠ 8♠"}}), "Q♠ Q♠ K♠ 10♠", {0}},
        {"overlapping runs: the lowest run whole", "A♠ A♠ K♠ K♠ Q♠ Q♠ J♠ J♠ 3♦", 1,
         make_trick({{0, "4♠ 4♠ 3♠ 3♠ 2♠ 2♠"}}), "K♠ K♠ Q♠ Q♠ J♠ J♠"},
        {"separate runs: the lower one", "A♠ A♠ K♠ K♠ 9♠ 9♠ 8♠ 8♠", 1,
         make_trick({{0, "3♠ 3♠ 2♠ 2♠"}}), "9♠ 9♠ 8♠ 8♠"},
        {"trump runs sharing a pair: a run held", "7♥ 7♥ 7♣ 7♣ 7♦ 7♦ 3♠", 1,
         make_trick({{0, "5♥ 5♥ 4♥ 4♥"}}), "7♥ 7♥ 7♦ 7♦"},
    };
    run(cases);
}

// Follows the log through three pair leads: a hand with one pair to choose, a weak partner, and a
// strong one.
TEST(BotFollow, EnoughLogLines) {
    MessageLog log;
    const RuleBasedBot one_pair = make_bot(1, HEARTS, "K♠ K♠ Q♠ 3♠ 4♦");
    one_pair.play(make_trick({{0, "9♠ 9♠"}}));
    EXPECT_TRUE(log.has("Player 1 matched suit: enough, pattern: True, candidate: "
                        "[('K', '♠'), ('K', '♠')]"));
    EXPECT_TRUE(log.has("Player 1 partner_is_strong: False, current_winner: 0"));
    // With a single matching pair there is nothing to select, so the lines that trace the
    // selection must be absent.
    EXPECT_FALSE(log.has_prefix("lead cards: "));

    log.clear();
    const RuleBasedBot weak = make_bot(1, HEARTS, "A♥ A♥ K♥ K♥ 10♥ 10♥ 5♥ 5♥");
    weak.play(make_trick({{0, "RJ RJ"}}));
    // The five lines of one selection, in order. Nothing beats the red jokers, so the point pairs
    // of kings, tens and fives are taken out of the four candidates and the aces remain.
    const std::vector<std::string> expected{
        "lead cards: [('RJ', 'RJ'), ('RJ', 'RJ')], required count: 2, candidate: [('A', '♥'), "
        "('A', '♥'), ('K', '♥'), ('K', '♥'), ('10', '♥'), ('10', '♥'), ('5', '♥'), ('5', '♥')]",
        "weak partner, point pairs: [('K', '♥'), ('K', '♥'), ('10', '♥'), ('10', '♥'), ('5', '♥'), "
        "('5', '♥')]",
        "candidate before removing point pairs: [('A', '♥'), ('A', '♥'), ('K', '♥'), ('K', '♥'), "
        "('10', '♥'), ('10', '♥'), ('5', '♥'), ('5', '♥')]",
        "candidate after removing point pairs: [('A', '♥'), ('A', '♥')]",
        "final candidate: [('A', '♥'), ('A', '♥')]",
    };
    std::vector<std::string> got;
    // Drops the general lines and keeps those of the selection. The case of the first letter
    // matters: "Lead cards: " is dropped here, while "lead cards: " is the first line expected.
    for (const auto& t : log.texts(spdlog::level::debug))
        if (!t.starts_with("Current trick") && !t.starts_with("Player ") &&
            !t.starts_with("Lead cards: "))
            got.push_back(t);
    // Comparing whole lists also catches a line that is extra, missing or out of order.
    EXPECT_EQ(got, expected);

    log.clear();
    // The eights are a candidate but carry no points, so only kings and fives are listed. The
    // fives are then played, as in the table row with this hand.
    const RuleBasedBot strong = make_bot(2, HEARTS, "K♠ K♠ 8♠ 8♠ 5♠ 5♠ 4♦", {0});
    strong.play(make_trick({{0, "A♠ A♠"}, {1, "4♠ 4♠"}}));
    EXPECT_TRUE(log.has("strong partner, point pairs: [('K', '♠'), ('K', '♠'), ('5', '♠'), ('5', '♠')]"));
    EXPECT_TRUE(log.has("Player 2 partner_is_strong: True, current_winner: 0"));
}

// A lead of two suits has no regular pattern. The bot writes exactly one error line and still
// returns two cards: it follows the suit of the first card led and holds its king back.
TEST(BotFollow, JunkLeadWritesTheErrorLine) {
    MessageLog log;
    const RuleBasedBot bot = make_bot(1, HEARTS, "K♠ 9♠ 5♠ 3♣");
    EXPECT_EQ(show(bot.play(make_trick({{0, "A♠ 3♥"}}))), show(cards("9♠ 5♠")));
    EXPECT_EQ(log.texts(spdlog::level::err),
              std::vector<std::string>{
                  "Something is wrong. The single case pattern should have been matched."});
}

// The seat has fewer cards of the led suit than were led, or none. Cards of that suit must all go,
// and the rest is a discard or, for a void seat, possibly a ruff.
TEST(BotFollow, ShortOrVoid) {
    // In the over-ruff rows player 2 is known to be out of spades and still has to play after seat
    // 1. A low ruff could then be beaten, so the bot ruffs high or not at all: the red joker when
    // it must beat (70 and the king's 10 make 80), the black joker for 10 points, A♥ for none, and
    // 3♦ without a high trump. Voids of the bot itself, its partner or a player who has already
    // played are no such risk. In the completion row 9♠ has to go, and 3♥, 4♥ and 5♥ fill the
    // other three places.
    const FollowCase cases[] = {
        // Short of the led suit.
        {"short, strong partner: the lowest point card", "K♣ 10♣ 5♣ 9♦ 4♦ 3♠", 2,
         make_trick({{0, "K♠ K♠"}}), "5♣ 3♠", {0}},
        {"short, weak partner: the lowest card", "K♣ 10♣ 5♣ 9♦ 4♦ 3♠", 1,
         make_trick({{0, "K♠ K♠"}}), "4♦ 3♠", {3}},
        {"short, tractor lead: fives go, kings and tens stay", "K♣ 10♣ 5♣ 9♦ 4♦ 3♠", 1,
         make_trick({{0, "Q♠ Q♠ J♠ J♠"}}), "9♦ 5♣ 4♦ 3♠"},
        // Void with a trump match.
        {"strong partner: a point card, no ruff", "9♥ 4♥ K♣ 6♣ 10♦ 3♦", 2,
         make_trick({{0, "A♠"}}), "10♦", {0}},
        {"strong partner: trumps make up the count", "K♥ K♥ 9♥ 5♥ 5♥ 3♦", 2,
         make_trick({{0, "K♠ K♠"}}), "5♥ 3♦", {0}},
        {"quiet last seat", "9♥ 4♥ K♣ 6♣ 10♦ 3♦", 3,
         make_trick({{0, "A♠"}, {1, "5♠"}, {2, "2♠"}}), "3♦", {1}},
        {"last seat ruffs a trick of 10 points", "9♥ 4♥ K♣ 6♣ 10♦ 3♦", 3,
         make_trick({{0, "A♠"}, {1, "10♠"}, {2, "2♠"}}), "4♥", {1}},
        {"over-ruff risk, no high trump: lowest card", "9♥ 4♥ K♣ 6♣ 10♦ 3♦", 1,
         make_trick({{0, "A♠"}}), "3♦", {3}, false, 0, {{LogicalSuit::Spade, {2}}}},
        {"over-ruff risk, must beat: the red joker", "RJ BJ A♥ 9♥ 4♥ K♣ 6♣ 10♦ 3♦", 1,
         make_trick({{0, "K♠"}}), "RJ", {3}, true, 70, {{LogicalSuit::Spade, {2}}}},
        {"over-ruff risk, 10 points: the second highest", "RJ BJ A♥ 9♥ 4♥ K♣ 6♣ 10♦ 3♦", 1,
         make_trick({{0, "K♠"}}), "BJ", {3}, false, 70, {{LogicalSuit::Spade, {2}}}},
        {"over-ruff risk, no points: the lowest high trump", "RJ BJ A♥ 9♥ 4♥ K♣ 6♣ 10♦ 3♦", 1,
         make_trick({{0, "A♠"}}), "A♥", {3}, false, 0, {{LogicalSuit::Spade, {2}}}},
        {"no risk from self, partner or a player who played", "9♥ 4♥ K♣ 6♣ 10♦ 3♦", 1,
         make_trick({{0, "A♠"}}), "4♥", {3}, false, 0, {{LogicalSuit::Spade, {1, 3, 0}}}},
        {"ruff with point trumps first", "K♥ 9♥ 5♥ 6♣ 3♦", 1, make_trick({{0, "A♠"}}), "5♥"},
        {"strictly higher: an equal trump does not beat", "9♥ 4♥ K♣ 6♣ 10♦ 3♦", 2,
         make_trick({{0, "A♠"}, {1, "9♥"}}), "3♦"},
        {"strictly higher: pairs", "4♥ 4♥ K♣ 6♣ 10♦ 3♦", 2,
         make_trick({{0, "A♠ A♠"}, {1, "9♥ 9♥"}}), "6♣ 3♦"},
        {"overlapping trump runs are played once", "A♥ A♥ K♥ K♥ Q♥ Q♥ 3♣ 4♦", 1,
         make_trick({{0, "9♠ 9♠ 8♠ 8♠"}}), "Q♥ Q♥ K♥ K♥"},
        // Void without a trump match.
        {"discard for a strong partner who led", "RJ 7♥ 9♥ A♣ K♣ 10♣ 6♣ 6♣ 5♦ 3♦", 2,
         make_trick({{0, "A♠ A♠"}}), "K♣ 10♣", {0}},
        {"discard otherwise", "RJ 7♥ 9♥ A♣ K♣ 10♣ 6♣ 6♣ 5♦ 3♦", 1,
         make_trick({{0, "A♠ A♠"}}), "5♦ 3♦", {3}},
        {"no trump against a trump lead", "K♣ 10♣ 5♦ 3♦ 4♠", 1, make_trick({{0, "9♥"}}), "3♦"},
        // Completion.
        {"completion adds the lowest other cards", "6♥ 5♥ 4♥ 3♥ 9♠", 1,
         make_trick({{0, "A♠ A♠ K♠ K♠"}}), "5♥ 4♥ 3♥ 9♠"},
    };
    run(cases);
}

// The last seat on a trick of under 10 points keeps its trumps unless its
// own non-trumps would make a strong lead: a tractor, a single ace, or a pair
// of aces or kings. Queen pairs and trump aces do not count.
TEST(BotFollow, LastSeatStrongHand) {
    // All rows share this trick: 5 points, under the limit of 10, and held by player 0 while the
    // partner is player 1. Every hand below is without spades, so only its other cards decide
    // whether 4♥, the lowest trump, is spent or 3♦ is thrown.
    const Trick trick = make_trick({{0, "A♠"}, {1, "5♠"}, {2, "2♠"}});
    const FollowCase cases[] = {
        {"king pair", "9♥ 4♥ K♣ K♣ 6♦ 3♦", 3, trick, "4♥", {1}},
        {"ace pair", "9♥ 4♥ A♣ A♣ 6♦ 3♦", 3, trick, "4♥", {1}},
        {"tractor", "9♥ 4♥ Q♣ Q♣ J♣ J♣ 3♦", 3, trick, "4♥", {1}},
        {"single ace", "9♥ 4♥ A♦ Q♣ 6♦ 3♦", 3, trick, "4♥", {1}},
        {"queen pair only", "9♥ 4♥ Q♣ Q♣ 6♦ 3♦", 3, trick, "3♦", {1}},
        {"single king only", "9♥ 4♥ K♣ 6♦ 3♦", 3, trick, "3♦", {1}},
        {"trump ace", "9♥ 4♥ A♥ Q♣ 6♦ 3♦", 3, trick, "3♦", {1}},
        {"trump ace pair", "9♥ 4♥ A♥ A♥ Q♣ 6♦ 3♦", 3, trick, "3♦", {1}},
    };
    run(cases);
}

// Checks the length of the completed follow from both sides: a hand that can fill it and one that
// cannot.
TEST(BotFollow, CompletionLengthGuard) {
    MessageLog log;
    // Five cards are held and four are led, so the follow reaches full length and no error may be
    // written. The log is not cleared after this, so the exact list expected below relies on it.
    const RuleBasedBot enough = make_bot(1, HEARTS, "6♥ 5♥ 4♥ 3♥ 9♠");
    EXPECT_EQ(enough.play(make_trick({{0, "A♠ A♠ K♠ K♠"}})).size(), 4u);
    EXPECT_TRUE(log.texts(spdlog::level::err).empty());

    // Two cards cannot answer four. The whole hand is returned and the mismatch is logged instead
    // of thrown.
    const RuleBasedBot short_hand = make_bot(1, HEARTS, "9♠ 3♦");
    EXPECT_EQ(show(short_hand.play(make_trick({{0, "A♠ A♠ K♠ K♠"}}))), show(cards("3♦ 9♠")));
    EXPECT_EQ(log.texts(spdlog::level::err),
              std::vector<std::string>{"Candidate cards length mismatch: expected 4, got 2"});
}

// An entry without cards has no led suit to read. The bot must throw invalid_argument, not look at
// the front of an empty list.
TEST(BotFollow, MalformedTrickIsAnError) {
    const RuleBasedBot bot = make_bot(1, HEARTS, "9♠ 3♦");
    Trick trick{TrickEntry{0, {}}};
    EXPECT_THROW(bot.play(trick), std::invalid_argument);
}

}  // namespace
}  // namespace bot_test
