// The self-play driver: the deal, one simulated round, a game of rounds and
// the console program.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sys/wait.h>

#include "bot_support.h"
#include "rules_engine/rules_engine.h"

namespace bot_test {
namespace {

using rules_test::R7;

// A full pack is 108 cards: four hands of 25 and a bottom of 8. Joining hands and bottom in order
// must give back the pack itself, so no card is lost, doubled or moved.
TEST(BotSelfPlay, DealCards) {
    seed_random(11);
    std::vector<Card> deck = create_deck();
    const Deal deal = deal_cards(deck);
    ASSERT_EQ(deal.hands.size(), 4u);
    for (const auto& h : deal.hands) EXPECT_EQ(h.size(), 25u);
    EXPECT_EQ(deal.bottom.size(), 8u);
    std::vector<Card> all;
    for (const auto& h : deal.hands) all.insert(all.end(), h.begin(), h.end());
    all.insert(all.end(), deal.bottom.begin(), deal.bottom.end());
    EXPECT_TRUE(same_multiset(all, create_deck()));
    EXPECT_EQ(all, deck);  // the passed pack is left shuffled, dealt in its order
    EXPECT_NE(deck, create_deck());

    // A fresh pack is needed as well as the same seed, because the first call left its own pack in
    // shuffled order.
    seed_random(11);
    std::vector<Card> again = create_deck();
    EXPECT_EQ(deal_cards(again).hands, deal.hands);

    // Hands are filled one after another, not card by card round the table: 60 cards make 25, 25,
    // 10 and 0, with nothing left for the bottom.
    std::vector<Card> short_deck = create_deck();
    short_deck.resize(60);
    const Deal short_deal = deal_cards(short_deck);
    EXPECT_EQ(short_deal.hands[0].size(), 25u);
    EXPECT_EQ(short_deal.hands[2].size(), 10u);
    EXPECT_TRUE(short_deal.hands[3].empty());
    EXPECT_TRUE(short_deal.bottom.empty());

    // The bottom takes whatever remains after 100 dealt cards, so 112 cards leave 12.
    std::vector<Card> long_deck = create_deck();
    long_deck.insert(long_deck.end(), 4, RED_JOKER);
    EXPECT_EQ(deal_cards(long_deck).bottom.size(), 12u);
}

// Builds one computer player per hand; the position in the list becomes the player id, so the
// first hand belongs to player 0.
std::vector<RuleBasedBot> seats(TrumpSuit ts, std::initializer_list<const char*> hands) {
    std::vector<RuleBasedBot> bots;
    int id = 0;
    for (const char* h : hands) bots.push_back(make_bot(id++, ts, h));
    return bots;
}

// Keeps the "Player N" part of the first four play messages. With four seats that is exactly the
// first trick, in the order the cards were played.
std::vector<std::string> plays_of_first_trick(const MessageLog& log) {
    std::vector<std::string> out;
    for (const auto& t : log.texts(spdlog::level::debug))
        if (t.starts_with("Player ") && t.find(" plays: ") != std::string::npos && out.size() < 4)
            out.push_back(t.substr(0, t.find(" plays: ")));
    return out;
}

// The same seed gives every pass the same deal, so only the starting seat changes. The defence is
// the starter, named first, and the seat opposite: start 3 gives [3, 1]. The attack is listed in
// seat order.
TEST(BotSelfPlay, TeamsAndPlayOrder) {
    for (int start : {0, 2, 3}) {
        seed_random(5);
        std::vector<Card> deck = create_deck();
        const Deal deal = deal_cards(deck);
        std::vector<RuleBasedBot> bots;
        for (int i = 0; i < 4; ++i) {
            bots.emplace_back(i, HEARTS, R7);
            // Hands come out of the shuffled pack unordered. They are sorted because a lead takes
            // the first of several equal candidates in hand order.
            bots.back().hand = rules_test::sorted_hand(deal.hands[static_cast<std::size_t>(i)], HEARTS);
        }
        // A new log for each pass, opened before the round: the first four play messages must come
        // from this round and not from an earlier start.
        MessageLog log;
        simulate_round(bots, HEARTS, R7, start, deal.bottom, start);
        const std::map<int, std::string> teams{
            {0, "Defense: Players [0, 2], Attack: Players [1, 3]"},
            {2, "Defense: Players [2, 0], Attack: Players [1, 3]"},
            {3, "Defense: Players [3, 1], Attack: Players [0, 2]"}};
        EXPECT_TRUE(log.has(teams.at(start))) << start;
        const std::map<int, std::vector<std::string>> order{
            {0, {"Player 0", "Player 1", "Player 2", "Player 3"}},
            {2, {"Player 2", "Player 3", "Player 0", "Player 1"}},
            {3, {"Player 3", "Player 0", "Player 1", "Player 2"}}};
        EXPECT_EQ(plays_of_first_trick(log), order.at(start)) << start;
        // The bottom's taker picks up 8 cards and buries 8, so all four play 25 tricks and finish
        // with nothing in hand.
        for (const auto& b : bots) EXPECT_TRUE(b.hand.empty());
    }
}

// Tiny hands whose result can be worked out by hand. The fourth argument of simulate_round is the
// starter, whose side defends; the last is the seat that takes the bottom.
TEST(BotSelfPlay, HandMadeRounds) {
    {
        // The attack takes both tricks, 40 points each: 80 is no win.
        std::vector<RuleBasedBot> bots = seats(HEARTS, {"K♠ 10♠", "K♥ 10♥", "K♣ 10♣", "K♦ 10♦"});
        // Only player 1 holds trumps, so it wins both tricks. Every card is a king or a ten worth
        // 10, so each trick counts 40 whichever card is played first. The empty bottom still gets
        // its line, with 0.
        MessageLog log;
        EXPECT_EQ(simulate_round(bots, HEARTS, R7, 0, {}, 0), 80);
        EXPECT_EQ(log.texts(spdlog::level::info),
                  (std::vector<std::string>{"Attack team receives bottom score: 0",
                                            "Attack Team Score: 80",
                                            "Defense team holds — they win the round!"}));
        EXPECT_TRUE(log.has("Player 1 plays: [('10', '♥')]"));
        EXPECT_TRUE(log.has("Winner: Player 1, Score in trick: 40"));
    }
    {
        // The defence takes the last trick: no bottom line.
        std::vector<RuleBasedBot> bots = seats(HEARTS, {"A♠ K♠", "3♣ 2♣", "4♦ 3♦", "5♣ 6♦"});
        // No other seat has a spade or a trump, so player 0 wins twice. The K♠ and the 5♣ are
        // worth 15, but points won by the defence are not counted and the result stays 0.
        MessageLog log;
        EXPECT_EQ(simulate_round(bots, HEARTS, R7, 0, {}, 0), 0);
        EXPECT_EQ(log.texts(spdlog::level::info),
                  (std::vector<std::string>{"Attack Team Score: 0",
                                            "Defense team holds — they win the round!"}));
    }
    {
        // An attacker takes the bottom and buries two fives; it wins the last
        // trick, and the bottom counts once, without a multiplier. The tricks
        // stop when the other hands are empty.
        std::vector<RuleBasedBot> bots = seats(HEARTS, {"3♠ 2♠", "K♥ Q♥", "4♣ 3♣", "4♦ 3♦"});
        const std::vector<Card> bottom = cards("J♥ 10♥ 9♥ 8♥ 6♥ 4♥ 3♥ 2♥ 5♦ 5♦");
        MessageLog log;
        // Of the twelve cards player 1 then holds, only the two fives are not trumps, and they
        // alone are buried: 10 points. The other 10 come from its own K♥ or 10♥, since the other
        // hands hold no points. Two buried and two played leave 8 of 12.
        EXPECT_EQ(simulate_round(bots, HEARTS, R7, 0, bottom, 1), 20);
        EXPECT_TRUE(log.has("Player 1 receives bottom cards: " + show(bottom)));
        EXPECT_TRUE(log.has(" and discards: [('5', '♦'), ('5', '♦')]"));
        EXPECT_TRUE(log.has("Attack team receives bottom score: 10"));
        EXPECT_TRUE(log.has("Attack Team Score: 20"));
        EXPECT_EQ(bots[1].hand.size(), 8u);
        EXPECT_TRUE(bots[0].hand.empty());
    }
}

// A round needs exactly four players, and both seat arguments must lie in 0 to 3. The values 4 and
// -1 sit just outside that range, one for the starter and one for the bottom's taker.
TEST(BotSelfPlay, MisuseIsAnError) {
    std::vector<RuleBasedBot> three = seats(HEARTS, {"3♠", "4♠", "5♠"});
    EXPECT_THROW(simulate_round(three, HEARTS, R7, 0, {}, 0), std::invalid_argument);
    std::vector<RuleBasedBot> four = seats(HEARTS, {"3♠", "4♠", "5♠", "6♠"});
    EXPECT_THROW(simulate_round(four, HEARTS, R7, 4, {}, 0), std::invalid_argument);
    EXPECT_THROW(simulate_round(four, HEARTS, R7, 0, {}, -1), std::invalid_argument);
}

TEST(BotSelfPlay, PlayGameLines) {
    {
        MessageLog log(spdlog::level::info);
        play_game(0);
        EXPECT_EQ(log.texts(spdlog::level::info), std::vector<std::string>{"\n=== Game Over ==="});
    }
    // Seeds once and then plays all 40 rounds from that one random stream, so equal seeds must
    // give equal logs line for line.
    const auto game = [](std::uint64_t seed) {
        MessageLog log(spdlog::level::info);
        seed_random(seed);
        play_game(40);
        return log.texts(spdlog::level::info);
    };
    const std::vector<std::string> lines = game(21);
    EXPECT_EQ(lines, game(21));
    EXPECT_NE(lines, game(22));

    // Each round: header, trump line, maybe the bottom line, score, verdict.
    const std::regex trump_line("Trump Suit: (♠|♥|♣|♦), Trump Rank: 7, Chosen by Player [0-3]");
    const std::regex score_line("Attack Team Score: ([0-9]+)");
    std::size_t i = 0;
    for (int round = 1; round <= 40; ++round) {
        // The shortest round takes four lines, at i to i + 3. This is an ASSERT because going on
        // with a log that ended early would index past it.
        ASSERT_LT(i + 3, lines.size());
        EXPECT_EQ(lines[i++], "\n=== Round " + std::to_string(round) + " ===");
        EXPECT_TRUE(std::regex_match(lines[i++], trump_line)) << lines[i - 1];
        // This line appears only when the attack wins the last trick, so it is stepped over when
        // present and not required.
        if (lines[i].starts_with("Attack team receives bottom score: ")) ++i;
        std::smatch m;
        // Must stop on a mismatch: without a match m[1] is empty and std::stoi would throw.
        ASSERT_TRUE(std::regex_match(lines[i], m, score_line)) << lines[i];
        const int score = std::stoi(m[1]);
        // Two packs hold eight fives, eight tens and eight kings: 40 + 80 + 80 = 200. The bottom
        // counts once, so no round can exceed that.
        EXPECT_LE(score, 200);
        ++i;
        EXPECT_EQ(lines[i++], score > 80 ? "Attack team wins the round!"
                                         : "Defense team holds — they win the round!");
    }
    // Exactly one line may remain after the last round, the closing one.
    ASSERT_EQ(i + 1, lines.size());
    EXPECT_EQ(lines[i], "\n=== Game Over ===");
}

struct ProgramRun {
    // The program's exit status, or -1 if the pipe could not be opened or there was no normal
    // exit.
    int status;
    std::string out;
};

// Standard error is dropped unless `args` redirects it.
ProgramRun run(const std::string& args) {
    // The shell applies redirections from left to right, so a /dev/null added at the end would
    // override the one given in `args`.
    const bool redirects_errors = args.find("2>") != std::string::npos;
    const std::string cmd =
        std::string(TESSARO_STAGE_DIR) + "/selfplay " + args + (redirects_errors ? "" : " 2>/dev/null");
    FILE* pipe = popen(cmd.c_str(), "r");
    ProgramRun r{-1, {}};
    if (pipe == nullptr) return r;
    char buf[4096];
    // Reads to the end of the output before pclose; a program blocked on a full pipe would never
    // exit.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
    const int raw = pclose(pipe);
    // pclose returns a wait status, not the exit code, so it has to be decoded first.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// Without ROUNDS one round is played, and options may stand before or after the number. The
// default level hides the debug lines; "off" silences even the closing line.
TEST(BotSelfPlayProgram, CommandLine) {
    const ProgramRun one = run("--seed 3");
    EXPECT_EQ(one.status, 0);
    EXPECT_TRUE(one.out.starts_with("\n=== Round 1 ===\nTrump Suit: ")) << one.out;
    EXPECT_TRUE(one.out.ends_with("\n=== Game Over ===\n")) << one.out;
    EXPECT_EQ(one.out.find("=== Round 2 ==="), std::string::npos);

    const ProgramRun five = run("5 --seed 3");
    EXPECT_EQ(five.status, 0);
    EXPECT_EQ(five.out, run("5 --seed 3").out);
    EXPECT_NE(five.out.find("=== Round 5 ==="), std::string::npos);
    EXPECT_EQ(five.out.find("Player 0 Hand: "), std::string::npos);

    const ProgramRun debug = run("1 --seed 3 --level debug");
    EXPECT_NE(debug.out.find("Player 0 Hand: "), std::string::npos);
    EXPECT_NE(debug.out.find("Current trick winner: "), std::string::npos);

    const ProgramRun off = run("3 --level off --seed 3");
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.out, "");

    EXPECT_EQ(run("--level loud").status, 2);
    EXPECT_EQ(run("many").status, 2);
    EXPECT_EQ(run("--seed").status, 2);
}

TEST(BotSelfPlayProgram, RefusesWhatItCannotDo) {
    const ProgramRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: selfplay [ROUNDS]")) << help.out;
    // Help wins over a valid round count: no round is played.
    EXPECT_EQ(run("5 -h").out, help.out);

    // Exit status 2, a message naming the argument, then the usage.
    const struct {
        const char* args;
        // Part of the expected message, looked up anywhere in the output, so an entry may give
        // only its end. The rejected argument is quoted as typed, even when it is too large for 64
        // bits.
        const char* named;
    } bad[] = {
        {"-5", "ROUNDS must be a number from 0 to 1000000, not '-5'"},
        {"1000001", "not '1000001'"},
        {"99999999999999999999", "not '99999999999999999999'"},
        {"--signature -1", "--signature must be a number of rounds from 0 to 1000000, not '-1'"},
        {"--signature 2000000", "not '2000000'"},
        {"--signature", "--signature needs a value"},
        {"--seed x", "--seed must be a whole number from 0 to 2^64-1, not 'x'"},
        {"--seed -1", "not '-1'"},
        {"--seed", "--seed needs a value"},
        {"--level loud", "--level must be debug, info or off, not 'loud'"},
        {"1 2", "unexpected argument '2'"},
        {"--rounds 3", "unexpected argument '--rounds'"},
    };
    for (const auto& c : bad) {
        // Joins the error stream to the captured output; the "2>" also keeps run() from dropping
        // it.
        const ProgramRun r = run(std::string(c.args) + " 2>&1");
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_TRUE(r.out.starts_with("selfplay: ")) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.named), std::string::npos) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find("usage: selfplay"), std::string::npos) << c.args;
    }
    // Zero is the lowest accepted count, not an error.
    EXPECT_EQ(run("0 --level off").status, 0);

    // A full disk: exit status 1 and a message, for the log and the signature.
    for (const char* args : {"3 --seed 3", "200 --seed 3 --level debug", "--signature 1", "--help"}) {
        // The order matters: errors are sent to the pipe first, then standard output alone goes to
        // /dev/full, where every write fails. The captured text is therefore only the error
        // message, and it must appear once however much output was lost.
        const ProgramRun full = run(std::string(args) + " 2>&1 >/dev/full");
        EXPECT_EQ(full.status, 1) << args;
        EXPECT_EQ(full.out, "selfplay: cannot write the output: No space left on device\n") << args;
    }
}

TEST(BotSelfPlayProgram, SignatureIsOneLine) {
    const ProgramRun r = run("--signature 20 --seed 4");
    EXPECT_EQ(r.status, 0);
    const std::regex line("signature of 20 rounds from seed 4: [0-9a-f]{16}\n");
    EXPECT_TRUE(std::regex_match(r.out, line)) << r.out;
    EXPECT_EQ(run("--signature 20 --seed 4").out, r.out);
    // Compares only the last 17 characters, 16 digits and the newline, since the seed in the text
    // would make the whole lines differ anyway. Both lines have the same length because both seeds
    // have one digit.
    EXPECT_NE(run("--signature 20 --seed 5").out.substr(r.out.size() - 17),
              r.out.substr(r.out.size() - 17));
    // The program must print the same value as play_signature called directly with 20 rounds and
    // seed 4. The buffer holds 16 zero-padded digits, the newline and the terminator: 18.
    EXPECT_EQ(r.out.substr(r.out.size() - 17), [] {
        char hex[18];
        std::snprintf(hex, sizeof hex, "%016llx\n",
                      static_cast<unsigned long long>(play_signature(20, 4)));
        return std::string(hex);
    }());
}

}  // namespace
}  // namespace bot_test
