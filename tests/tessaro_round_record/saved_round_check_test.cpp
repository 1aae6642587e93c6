// Loaded records must be positions a round reaches: hostile values are
// refused by the position check, hostile files by the load (the old file
// kept, the worker never started), and every record the reader accepts
// survives a write and a second read unchanged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "record_fixture.h"
#include "tessaro/round/save_load.h"
#include "tessaro/round/saved_round.h"
#include "tessaro/round/saved_round_check.h"
#include "tessaro_storage/json_files.h"
#include "tessaro_storage/json_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using nlohmann::ordered_json;
using namespace record_test;
using rules_engine::Card;
using rules_engine::LogicalSuit;
using tessaro::SavedRoundValues;

// Filler for the oversized and duplicated hands. A round has two copies of each card, so a third
// one anywhere in a record is a fault.
constexpr Card ACE_OF_SPADES{rules_engine::Rank::A, rules_engine::Suit::Spade};

TEST(SavedRoundCheck, PositionsOfAPlayedRoundPass) {
    for (int tricks : {0, 1, 7, 24}) {
        const auto fault = tessaro::saved_round_fault(dealt_record(tricks).values);
        EXPECT_FALSE(fault) << tricks << " tricks: " << fault.value_or("");
    }
}

struct Unreachable {
    const char* name;
    int tricks;  // of the dealt record the case starts from
    std::function<void(SavedRoundValues&)> apply;
    const char* fault_part;
};

// Matching the reason, not just the refusal, proves that the intended rule caught the case. Some
// edits break more than one rule, so the expected text also fixes which fault is reported: hands
// filled up to 30 with aces hold too many copies as well, yet the reason must be the hand size.
TEST(SavedRoundCheck, UnreachablePositionsAreRefusedWithTheirReason) {
    const std::vector<Unreachable> cases = {
        {"25 aces of spades in every hand", 0,
         [](SavedRoundValues& v) {
             // 25 cards is the right size for a hand before the first trick, so the hand sizes
             // pass and the 4 x 25 = 100 copies are what is left to refuse.
             for (auto& hand : v.saved_hands) hand.assign(25, ACE_OF_SPADES);
         },
         "the card A♠ appears more than twice"},
        {"a third copy in place of another card", 3,
         [](SavedRoundValues& v) {
             // The bottom keeps its own copy and four hands gain one, so the card occurs at least
             // five times while the sizes of hands and bottom stay as they were.
             for (auto& hand : v.saved_hands) hand[0] = v.bottom_cards[0];
         },
         "appears more than twice"},
        {"hands of 30", 0, [](SavedRoundValues& v) { for (auto& h : v.saved_hands) h.resize(30, ACE_OF_SPADES); },
         "holds 30 cards"},
        {"hands of 10,000", 0,
         [](SavedRoundValues& v) { for (auto& h : v.saved_hands) h.assign(10000, ACE_OF_SPADES); }, "holds 10000 cards"},
        {"unequal hands", 3, [](SavedRoundValues& v) { v.saved_hands[2].pop_back(); }, "different numbers of cards"},
        {"a bottom of 7", 3, [](SavedRoundValues& v) { v.bottom_cards.pop_back(); }, "the bottom holds 7 cards, not 8"},
        {"a bottom of 9", 3, [](SavedRoundValues& v) {
             const Card first = v.bottom_cards[0];
             v.bottom_cards.push_back(first);
         },
         "the bottom holds 9 cards"},
        {"26 tricks", 3, [](SavedRoundValues& v) {
             // A hand starts with 25 cards and each trick takes at least one from it, so 26 tricks
             // cannot be played. The repeated tricks also repeat their cards, but the length is
             // what must be reported.
             const auto first = v.trick_history[0];
             v.trick_history.resize(26, first);
         },
         "the history holds 26 tricks"},
        {"one seat plays all four cards", 3,
         [](SavedRoundValues& v) {
             for (auto& play : v.trick_history[1]) play.player = v.trick_history[1][0].player;
         },
         "is not played once by each seat in turn"},
        {"a follower plays two to a lead of one", 3,
         [](SavedRoundValues& v) {
             auto& plays = v.trick_history[2];
             plays[1].cards.push_back(plays[1].cards[0]);
         },
         "plays 2 cards to a lead of 1"},
        {"a card that was never dealt replaces one played", 3,
         [](SavedRoundValues& v) { v.trick_history[0][2].cards[0] = v.bottom_cards[0]; }, "appears more than twice"},
        {"two seats swap their places in a trick", 3,
         [](SavedRoundValues& v) {
             // Each seat still plays once, so a check for missing or repeated seats would pass
             // this; only the order round the table is broken.
             std::swap(v.trick_history[0][1].player, v.trick_history[0][2].player);
         },
         "is not played once by each seat in turn"},
        {"the first trick not led by the host", 3,
         [](SavedRoundValues& v) {
             // Moves the first play to the end: seats 0, 1, 2, 3 become 1, 2, 3, 0. That is still
             // a correct turn order, so the fault lies in who leads, as the host is seat 0.
             auto& t = v.trick_history[0];
             std::rotate(t.begin(), t.begin() + 1, t.end());
         },
         "trick 1 is led by seat 1, not by seat 0"},
        {"the next leader is not the last winner", 3,
         [](SavedRoundValues& v) { v.saved_trick_winner = (v.saved_trick_winner + 1) % 4; },
         "the next trick is led by"},
        {"a score of 7", 3, [](SavedRoundValues& v) { v.saved_scores[1] = 7; }, "seat 1 has the impossible score 7"},
        {"a score of 205", 3, [](SavedRoundValues& v) { v.saved_scores[2] = 205; }, "impossible score 205"},
        {"a negative score", 3, [](SavedRoundValues& v) { v.saved_scores[3] = -5; }, "impossible score -5"},
        {"a score of 2^62", 3, [](SavedRoundValues& v) { v.saved_scores[0] = std::int64_t{1} << 62; },
         "impossible score"},
        {"points the tricks did not give", 3, [](SavedRoundValues& v) { v.saved_scores[3] += 5; }, "its tricks give"},
        {"the teams swapped", 3, [](SavedRoundValues& v) { std::swap(v.saved_teams[0], v.saved_teams[1]); },
         "the defence team is not the seats that hold the called card"},
        {"partners that do not fit the teams", 3,
         [](SavedRoundValues& v) { v.saved_partners[0] = {v.saved_partners[0].empty() ? 1 : (v.saved_partners[0][0] + 1) % 4}; },
         "the partner list of seat 0 does not fit the teams"},
        {"no partner lists", 3, [](SavedRoundValues& v) { v.saved_partners.clear(); }, "no partner list"},
        {"a trump rank of 5", 3, [](SavedRoundValues& v) { v.trump_rank = rules_engine::Rank::R5; },
         "the trump rank is not 7"},
        {"no host", 3, [](SavedRoundValues& v) { v.host_player.reset(); }, "no host"},
        {"no trump suit", 3, [](SavedRoundValues& v) { v.trump_suit.reset(); }, "no trump suit"},
        {"no call", 3, [](SavedRoundValues& v) { v.called_suit.reset(); }, "no suit was called"},
        {"anti-called without an anti-call suit", 3,
         [](SavedRoundValues& v) {
             v.is_anti_called = true;
             v.anti_called_trump.reset();
         },
         "anti-called without an anti-call suit"},
        {"an anti-call suit other than the trump", 3,
         [](SavedRoundValues& v) {
             v.is_anti_called = true;
             v.anti_called_trump = rules_engine::Suit::Spade;
         },
         "the anti-call suit ♠ is not the trump suit ♥"},
        {"a trump other than the called suit and no anti-call", 3,
         [](SavedRoundValues& v) { v.trump_suit = rules_engine::Suit::Club; },
         "the trump suit ♣ is not the called suit ♥"},
        {"a void list of a million seats", 3,
         [](SavedRoundValues& v) { v.suit_empty_players[LogicalSuit::Spade].assign(1000000, 2); },
         "the void list of ♠ names 1000000 seats"},
        {"a void list of five seats", 3,
         [](SavedRoundValues& v) { v.suit_empty_players[LogicalSuit::Club] = {0, 1, 2, 3, 0}; }, "names 5 seats"},
        {"a seat twice in a void list", 3,
         [](SavedRoundValues& v) { v.suit_empty_players[LogicalSuit::Trump] = {1, 3, 1}; },
         "the void list of TRUMP names seat 1 twice"},
        {"a seat that does not exist in a void list", 3,
         [](SavedRoundValues& v) { v.suit_empty_players[LogicalSuit::Heart] = {4}; }, "a seat that does not exist"},
        {"a seat void in a suit it still holds", 3,
         [](SavedRoundValues& v) {
             // The suit comes from get_card_suit with the record's own trump, because the void
             // lists are keyed by logical suit and a card may count as trump instead of its
             // printed suit. Taking the card from the hand makes the contradiction hold for
             // whatever was dealt.
             const Card held = v.saved_hands[2].back();
             v.suit_empty_players[rules_engine::get_card_suit(held, v.trump_suit, v.trump_rank)] = {2};
         },
         "names seat 2, which holds"},
    };
    for (const auto& c : cases) {
        SavedRoundValues v = dealt_record(c.tricks).values;
        c.apply(v);
        const auto fault = tessaro::saved_round_fault(v);
        ASSERT_TRUE(fault) << c.name;
        EXPECT_NE(fault->find(c.fault_part), std::string::npos) << c.name << ": " << *fault;
    }
}

TEST(SavedRoundCheck, VoidListsOfSeatsThatHoldNoneOfTheSuitPass) {
    SavedRoundValues v = dealt_record(24).values;  // one card in each hand
    for (int seat = 0; seat < 4; ++seat) {
        const auto held = rules_engine::get_card_suit(v.saved_hands[std::size_t(seat)][0], v.trump_suit, v.trump_rank);
        // Walks the five logical suits and enters the seat in the four its last card does not
        // belong to. The loop adds a seat to a list at most once, in keeping with the rules
        // against repeated seats and lists of five.
        for (std::size_t k = 0; k < 5; ++k)
            if (static_cast<LogicalSuit>(k) != held) v.suit_empty_players.players[k].push_back(seat);
    }
    const auto fault = tessaro::saved_round_fault(v);
    EXPECT_FALSE(fault) << fault.value_or("");
}

// The values beside the identity are good, so a refusal can only come from the id. Length is
// counted in bytes, and 1024 is the last one allowed.
TEST(SavedRoundCheck, TheIdentityIsShortPrintableTextOrAbsent) {
    struct Case {
        const char* name;
        std::optional<std::string> id;
        const char* fault_part;  // nullptr: accepted
    };
    // The NUL case passes its length, 9, because a string built from the bare literal would end
    // after Quibb-. U+0085 is the two bytes C2 85, neither below 0x20, so a search for ASCII
    // controls would miss it. The letters 小明 also contain bytes from 0x80 to 0x9F and must pass,
    // so such bytes alone are no ground for refusal. A backslash followed by n is two printable
    // characters.
    const std::vector<Case> cases = {
        {"a captured identity", "Quibb-Mia-1765900000", nullptr},
        {"none", std::nullopt, nullptr},
        {"an empty one", "", nullptr},
        {"letters beyond ASCII", "Quibb-小明-1765900000", nullptr},
        {"1024 bytes", std::string(1024, 'q'), nullptr},
        {"1025 bytes", std::string(1025, 'q'), "the game state id holds 1025 bytes"},
        {"3 MB", std::string(3u << 20, 'q'), "holds 3145728 bytes"},
        {"a backslash and an n", "Quibb-Mia\\n-1", nullptr},
        {"a line end", "Quibb-Mia\n-1", "a control character"},
        {"a NUL", std::string("Quibb-\0-1", 9), "a control character"},
        {"an escape", "Quibb-\x1b[31m-1", "a control character"},
        {"DEL", "Quibb-\x7f-1", "a control character"},
        {"a control of the second set (U+0085)", "Quibb-\xc2\x85-1", "a control character"},
    };
    for (const auto& c : cases) {
        tessaro::LoadedRound loaded{c.id, dealt_record(3).values};
        const auto fault = tessaro::saved_round_fault(loaded);
        if (c.fault_part == nullptr) {
            EXPECT_FALSE(fault) << c.name << ": " << fault.value_or("");
        } else {
            ASSERT_TRUE(fault) << c.name;
            EXPECT_NE(fault->find(c.fault_part), std::string::npos) << c.name << ": " << *fault;
        }
    }
}

// The load's environment, every effect written into one list.
struct LoadHarness {
    test_support::TempDir dir;
    RecordingService service;
    std::vector<std::string> events;
    tessaro::SaveLoadEnv env;

    // The callbacks capture this and env.service points at a member, so a harness has to stay
    // where it was constructed; a copy would still write into the first one's list.
    LoadHarness() {
        env.service = &service;
        env.file = dir.path() / "game_state_save.dat";
        env.is_chinese = [] { return false; };
        env.is_logged_in = [] { return true; };
        env.max_load_count = [] { return std::int64_t{3}; };
        env.warn = [this](const std::string& t, const std::string& m) { events.push_back("warn " + t + " | " + m); };
        env.set_message = [this](const std::string& m) { events.push_back("message " + m); };
        // Only notes the request and drops the function, so nothing put off this way runs in a
        // test.
        env.schedule = [this](double, std::function<void()>) { events.push_back("schedule"); };
        // Calls the continuation at once. Otherwise whatever the load passes as then would not
        // run, and its effects would be missing from events.
        env.clear_game_state = [this](std::function<void()> then) {
            events.push_back("clear");
            then();
        };
        env.stop_window = [this](std::function<void()> then) {
            events.push_back("stop window");
            then();
        };
        env.restore = [this](const tessaro::LoadedRound&, std::int64_t) { events.push_back("restore"); };
        env.start_worker = [this] { events.push_back("start worker"); };
    }
};

ordered_json dealt_json(int tricks) { return tessaro::saved_round_json(dealt_record(tricks)); }

// Edits the typed values and sends them through the writer, for damage the record type can
// express, such as too many cards or a wrong seat.
std::string with_values(const std::function<void(SavedRoundValues&)>& apply) {
    tessaro::SavedRound r = dealt_record(3);
    apply(r.values);
    return tessaro_storage::json_text(tessaro::saved_round_json(r));
}

// Edits the JSON after writing, for damage the record type has no room for, such as a missing key
// or a score of 2^64-1 in a signed field.
std::string with_json(const std::function<void(ordered_json&)>& apply) {
    ordered_json j = dealt_json(3);
    apply(j);
    return tessaro_storage::json_text(j);
}

// Takes each damaged record through load_game as file bytes. The logged reason shows what refused
// it: the size limit, the form of a field, or the position check. The player sees the same message
// for all of them.
TEST(LoadGame, HostileRecordsAreRefusedTheFileKeptAndNoWorkerStarted) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* fault_part;
    };
    // A score of 3 has the right form and falls to the position check, while 2^62 is refused for
    // its form. The oversized case is a good record followed by as many spaces as the read limit,
    // 4194304; JSON allows trailing blanks, so its length is the only fault.
    const std::vector<Case> cases = {
        {"duplicated cards",
         with_values([](SavedRoundValues& v) {
             // dealt_record(3) has three tricks, and 25 cards in hand plus three played would be
             // 28. Clearing the history leaves the copies as the fault.
             v.trick_history.clear();
             for (auto& hand : v.saved_hands) hand.assign(25, ACE_OF_SPADES);
         }),
         "appears more than twice"},
        {"too many cards", with_values([](SavedRoundValues& v) { for (auto& h : v.saved_hands) h.resize(30, ACE_OF_SPADES); }),
         "holds 30 cards"},
        {"huge hands",
         with_values([](SavedRoundValues& v) { for (auto& h : v.saved_hands) h.assign(10000, ACE_OF_SPADES); }),
         "holds 10000 cards"},
        {"huge history", with_values([](SavedRoundValues& v) {
             const auto first = v.trick_history[0];
             v.trick_history.resize(2000, first);
         }),
         "the history holds 2000 tricks"},
        {"impossible history",
         with_values([](SavedRoundValues& v) {
             for (auto& play : v.trick_history[0]) play.player = 0;
         }),
         "is not played once by each seat in turn"},
        {"a score of 2^62", with_json([](ordered_json& j) { j["saved_scores"][0] = std::int64_t{1} << 62; }),
         "\"saved_scores\" has the wrong form"},
        {"a score of -2^62", with_json([](ordered_json& j) { j["saved_scores"][0] = -(std::int64_t{1} << 62); }),
         "\"saved_scores\" has the wrong form"},
        {"a score of 2^64-1", with_json([](ordered_json& j) { j["saved_scores"][0] = ~std::uint64_t{0}; }),
         "\"saved_scores\" has the wrong form"},
        {"a score of 3", with_json([](ordered_json& j) { j["saved_scores"][0] = 3; }), "impossible score 3"},
        {"no partner lists", with_json([](ordered_json& j) { j.erase("saved_partners"); }),
         "\"saved_partners\" is missing"},
        {"a void list of a million seats",
         with_json([](ordered_json& j) { j["suit_empty_players"]["♠"] = ordered_json(std::vector<int>(1000000, 1)); }),
         "\"suit_empty_players\" has the wrong form"},
        {"a seat void in a suit it holds",
         with_values([](SavedRoundValues& v) {
             const Card held = v.saved_hands[1][0];
             v.suit_empty_players[rules_engine::get_card_suit(held, v.trump_suit, v.trump_rank)] = {1};
         }),
         "names seat 1, which holds"},
        {"an identity of 3 MB", with_json([](ordered_json& j) { j["game_state_id"] = std::string(3u << 20, 'q'); }),
         "the game state id holds 3145728 bytes"},
        {"an identity with a line end", with_json([](ordered_json& j) { j["game_state_id"] = "Quibb-\n-1"; }),
         "the game state id holds a control character"},
        {"a card of another hand copied in",
         with_values([](SavedRoundValues& v) {
             // Any card other than the one it replaces now has a third copy.
             for (const Card c : v.bottom_cards)
                 if (c != v.saved_hands[0][0]) {
                     // Putting a card in place of an equal one would change nothing, so the loop
                     // goes on to the first bottom card that differs and stops there.
                     v.saved_hands[0][0] = c;
                     break;
                 }
         }),
         "appears more than twice"},
        {"oversized",
         tessaro_storage::json_text(dealt_json(3)) + std::string(tessaro_storage::GAME_STATE_READ_LIMIT, ' '),
         "the file is larger than 4194304 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadHarness h;
        test_support::write_file(h.env.file, c.bytes);
        tessaro_test::LogCapture log("root");
        EXPECT_EQ(tessaro::load_game(h.env), tessaro::LoadOutcome::NoRecord);
        // The full list: no restore, no warning popup, no stopped window and no worker.
        EXPECT_EQ(h.events, (std::vector<std::string>{"clear", "message No saved game state found."}));
        EXPECT_TRUE(h.service.calls.empty());
        // A refused file stays byte for byte as it was, so the load neither deletes nor rewrites
        // it.
        EXPECT_EQ(test_support::read_file(h.env.file), c.bytes);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 3u);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(lines[2].rfind("WARNING | root | Saved game state refused: ", 0), 0u) << lines[2];
        EXPECT_NE(lines[2].find(c.fault_part), std::string::npos) << lines[2];
    }
}

// Opening a FIFO for reading normally waits for a writer. None exists here, so a load that simply
// opened the path would hang the test instead of failing it.
TEST(LoadGame, ARoundFileThatIsNoRegularFileIsRefusedWithoutBlocking) {
    LoadHarness h;
    ASSERT_EQ(::mkfifo(h.env.file.c_str(), 0600), 0);
    tessaro_test::LogCapture log("root");
    EXPECT_EQ(tessaro::load_game(h.env), tessaro::LoadOutcome::NoRecord);
    EXPECT_EQ(h.events, (std::vector<std::string>{"clear", "message No saved game state found."}));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "WARNING | root | Saved game state refused: the file is not a regular file");
    struct stat st {};
    ASSERT_EQ(::lstat(h.env.file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Random damage to a record's JSON: a member removed, a value replaced, an
// element dropped or doubled, anywhere in the tree.
class Mutator {
public:
    explicit Mutator(std::uint32_t seed) : rng_(seed) {}

    // Makes at most one change. The chosen action may not suit the chosen node, such as dropping
    // an element from a number, and then the tree stays as it was.
    void mutate(ordered_json& j) {
        std::vector<ordered_json*> nodes;
        // Gathers the nodes before anything changes, since the pointers hold only until the tree
        // is edited.
        collect(j, nodes);
        ordered_json& node = *nodes[pick(nodes.size())];
        switch (pick(4)) {
            case 0: node = replacement(); break;
            case 1:
                if (node.is_object() && !node.empty()) node.erase(std::next(node.begin(), long(pick(node.size()))).key());
                break;
            case 2:
                if (node.is_array() && !node.empty()) node.erase(pick(node.size()));
                break;
            default:
                if (node.is_array() && !node.empty()) node.push_back(node[pick(node.size())]);
                break;
        }
    }

private:
    // n must be at least 1, as n - 1 would wrap round to the largest size_t on 0. The callers test
    // for empty first, and the list of nodes holds at least the root.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    // Lists a node before its children, down the whole tree. out keeps pointers into j, not
    // copies, so a later write through them changes j.
    static void collect(ordered_json& j, std::vector<ordered_json*>& out) {
        out.push_back(&j);
        if (j.is_structured())
            for (auto& child : j) collect(child, out);
    }

    // Mixes values that fit some field, such as seats, suits and cards, with ones of the wrong
    // type or range. The fitting ones let part of the damaged records still be read.
    ordered_json replacement() {
        static const std::vector<ordered_json> values = {
            nullptr, true, false, 0, 1, 3, 4, -1, 5, 200, std::int64_t{1} << 62, ~std::uint64_t{0}, 1.5,
            "7", "A", "BJ", "RJ", "♠", "♥", "TRUMP", "", ordered_json::array(), ordered_json::object(),
            ordered_json::array({"A", "♠"}), ordered_json::array({ordered_json::array({"BJ", "BJ"})}),
            ordered_json::array({0, 2}), ordered_json::array({1, 3})};
        return values[pick(values.size())];
    }

    std::mt19937 rng_;
};

// Reads a record, writes what was read and reads that: the same values, the
// same identity when there was one, and the same verdict of the position check.
void expect_round_trip(const tessaro::LoadedRound& first, const std::string& what) {
    // SavedRound holds plain text for the identity, so an absent one is written as empty. The 0 is
    // the attack total, which is not part of the JSON.
    tessaro::SavedRound written{first.game_state_id.value_or(""), first.values, 0};
    const auto second = tessaro::parse_saved_round(tessaro::saved_round_json(written));
    // A fatal failure leaves only this helper, so the caller has to look for it itself.
    ASSERT_TRUE(second) << what;
    EXPECT_EQ(second->values, first.values) << what;
    // An absent identity went out as empty text and cannot be expected back as absent, so it is
    // left out of the comparison.
    if (first.game_state_id) {
        EXPECT_EQ(second->game_state_id, first.game_state_id) << what;
    }
    // Refused positions count too: the reader goes by form, and a position fault must read the
    // same after the rewrite.
    EXPECT_EQ(tessaro::saved_round_fault(second->values), tessaro::saved_round_fault(first.values)) << what;
}

TEST(SavedRoundLoad, EveryAcceptedRecordSurvivesAWriteAndASecondRead) {
    const std::vector<ordered_json> bases = {dealt_json(0), dealt_json(5), dealt_json(24),
                                             tessaro::saved_round_json(golden_record())};
    Mutator mutator(20261215);
    int accepted = 0;
    for (int run = 0; run < 3000; ++run) {
        // Copies the base, so damage does not pile up over the runs. run % 4 picks the base and
        // run % 3 + 1 the number of mutations: run 5 takes dealt_json(5) and mutates it three
        // times.
        ordered_json j = bases[std::size_t(run) % bases.size()];
        for (int n = 0; n <= run % 3; ++n) mutator.mutate(j);
        const auto first = tessaro::parse_saved_round(j);
        if (!first) continue;
        ++accepted;
        expect_round_trip(*first, j.dump());
        // Stops at the first failure, including a fatal one inside expect_round_trip, rather than
        // repeating it over the remaining runs.
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_GT(accepted, 300);  // the damage leaves enough records readable to say something

    // Through the file, for the records the load accepts.
    test_support::TempDir dir;
    const auto path = dir.path() / "game_state_save.dat";
    for (int tricks : {0, 12, 24}) {
        tessaro::write_saved_round(dealt_record(tricks), path);
        std::string fault;
        const auto first = tessaro::read_saved_round(path, &fault);
        ASSERT_TRUE(first) << fault;
        // Overwrites the same file with what was just read, so the second read sees the rewritten
        // bytes.
        tessaro::write_saved_round({first->game_state_id.value_or(""), first->values, 0}, path);
        const auto second = tessaro::read_saved_round(path, &fault);
        ASSERT_TRUE(second) << fault;
        EXPECT_EQ(second->values, first->values);
        EXPECT_EQ(second->game_state_id, first->game_state_id);
    }
}

}  // namespace
