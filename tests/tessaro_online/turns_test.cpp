// The human's online turns: the burial and the play, their prompts, commands
// and deferred steps on the manual clock; one pending turn per kind.
#include <algorithm>

#include "online_fixture.h"

namespace online_test {
namespace {

using rules_engine::Card;
using rules_engine::Rank;
using rules_engine::Suit;

// Wraps the fields in the notify envelope. They are merged last, so a field called type or event
// would replace the one set here.
Json turn_note(const std::string& event, Json fields = Json::object()) {
    Json j{{"type", "notify"}, {"event", event}};
    for (const auto& [k, v] : fields.items()) j[k] = v;
    return j;
}

// Twelve cards, so burying eight leaves four. The two 7♥ stand last here but come first in the
// sorted hand, so the positions given to select() count in the sorted hand, not in this list.
const std::vector<std::string> kHostHand = {"A♠", "K♠", "Q♠", "J♠", "10♠", "9♠", "8♠", "6♠", "5♠", "4♠", "7♥", "7♥"};

// Selects the cards of the hand at these positions, in this order.
void select(Rig& rig, const std::vector<std::size_t>& at) {
    auto seat = rig.human();
    // One snapshot serves the whole loop, so each position refers to the same order however many
    // cards are toggled.
    const auto hand = seat->hand_snapshot();
    // A toggle without a value counts as a failure. ASSERT only leaves this helper: the calling
    // test runs on and fails at its own checks as well.
    for (auto i : at) ASSERT_TRUE(seat->toggle_selected(i, hand).value_or(false));
}

// What the table view's Assign does on acceptance.
void assign(Rig& rig) {
    auto seat = rig.human();
    // The accepted cards are stored before the event is set, so whatever the event wakes finds
    // them in place.
    seat->accept_bottom(seat->selected_cards());
    seat->ready_to_assign_bottom.set();
}

// A missing line gives log.size(), which is larger than any real position, so a plain less-than
// can prove both presence and order.
std::size_t index_of(const std::vector<std::string>& log, const std::string& line, std::size_t from = 0) {
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i] == line) return i;
    return log.size();
}

// Follows one burial from prompt to drawn result. The prompt enables Assign at once, while the
// message is refreshed only as the clock moves, which is why an advance comes before each message
// check.
TEST(OnlineBury, PromptCountsRefusalThenTheCommandAndItsSteps) {
    Rig rig;
    rig.seat_as_guest(0);
    rig.presence(turn_note("card.bottom", {{"hand", wire(kHostHand)}, {"calling_card_counts", {{"♠", 0}, {"♥", 2}}}}));
    EXPECT_TRUE(rig.screens.multi.enabled["assign_button"]);
    EXPECT_TRUE(rig.session->bury_pending());
    rig.advance(0.1);
    EXPECT_EQ(rig.screens.multi.message, "Waiting for friends to join ...");  // 0 selected, as announced before
    // In the sorted hand these are 7♥ 7♥ A♠.
    select(rig, {0, 1, 2});
    rig.advance(0.1);
    EXPECT_EQ(rig.screens.multi.message,
              "You've selected 3 cards, click the 'Assign' button to put them to the bottom.");
    // The refusal text is written straight into the live round, with no press of Assign, so the
    // burial stays pending and the selection of three is kept.
    rig.live.with([](tessaro::LiveRound& r) { r.assign_bottom_msg = "Cannot assign both called cards to bottom."; });
    rig.advance(0.1);
    EXPECT_EQ(rig.screens.multi.message, "Cannot assign both called cards to bottom.");
    rig.advance(0.1);  // the count did not change: the refusal stays
    EXPECT_EQ(rig.screens.multi.message, "Cannot assign both called cards to bottom.");

    // Adds to the three cards still selected: 3 + 5 = 8, namely 7♥ 7♥ A♠ K♠ Q♠ J♠ 10♠ 9♠.
    select(rig, {3, 4, 5, 6, 7});
    assign(rig);
    // Drops the lines logged so far, so the positions looked up below belong to the steps after
    // Assign.
    rig.screens.log.clear();
    rig.advance(0.1);
    ASSERT_EQ(rig.sent_types(), std::vector<std::string>{"put_down_bottom"});
    EXPECT_EQ(tessaro::online::Json(rig.sent.back()).dump(-1, ' ', true),
              R"({"type":"put_down_bottom","is_baguo":false,"bottom_cards":[["7","\u2665"],["7","\u2665"],)"
              R"(["A","\u2660"],["K","\u2660"],["Q","\u2660"],["J","\u2660"],["10","\u2660"],["9","\u2660"]],)"
              R"("calling_card_counts":{"\u2660":0,"\u2665":2}})");
    // The hand shrinks as soon as the command is sent, 12 - 8 = 4 cards; the screen follows later
    // through the deferred steps.
    EXPECT_EQ(rig.hand_text(), "8♠ 6♠ 5♠ 4♠");
    EXPECT_EQ(rig.session->human_calling_card_counts(), Json({{"♠", 0}, {"♥", 2}}));
    EXPECT_FALSE(rig.session->bury_pending());
    // Deferred steps in order on the clock: flight at +0.1, hand at +0.6, bottom at +0.9.
    rig.advance(1.0);
    const auto& log = rig.screens.log;
    const auto flight = index_of(log, "[m] assign_flight 0");
    const auto hand = index_of(log, "[m] hand 8♠ 6♠ 5♠ 4♠");
    const auto bottom = index_of(log, "[m] show_bottom 1");
    // The chain flight < hand < bottom < log.size() also proves that all three lines were logged,
    // since a missing one would sit at log.size().
    EXPECT_LT(flight, hand);
    EXPECT_LT(hand, bottom);
    EXPECT_LT(bottom, log.size());
    // The flight is known to be present by now, so this shows that the sound was logged too, and
    // before it.
    EXPECT_LT(index_of(log, "[m] sound play_card"), flight);
}

// The prompt announces a baguo with two called cards, and the command must report what is left of
// that after the burial. Burying one 7♥ keeps the flag and sends 2 - 1 = 1; burying spades only
// sends the flag as false and leaves the count at 2.
TEST(OnlineBury, BaguoCountsAndTheCalledCard) {
    struct Case {
        const char* name;
        std::vector<std::size_t> buried;
        // The flag expected in the command; the prompt says true in both cases.
        bool is_baguo_sent;
        int heart_count_sent;
    };
    // The hand sorts 7♥ 7♥ first (trumps), then ♠ high to low.
    const std::vector<Case> cases = {
        {"one called card buried", {0, 2, 3, 4, 5, 6, 7, 8}, true, 1},
        {"neither buried", {2, 3, 4, 5, 6, 7, 8, 9}, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.seat_as_guest(0);
        // Hearts as the called suit is what makes the two 7♥ of the hand the called cards.
        rig.live.with([](tessaro::LiveRound& r) { r.called_suit = Suit::Heart; });
        rig.presence(turn_note("card.bottom",
                            {{"hand", wire(kHostHand)}, {"is_baguo", true}, {"calling_card_counts", {{"♥", 2}}}}));
        rig.advance(0.1);
        // Position 0 is a 7♥ and positions 2 to 9 are A♠ down to 6♠, so each case buries eight
        // cards but only the first includes a called one.
        select(rig, c.buried);
        assign(rig);
        rig.advance(0.1);
        ASSERT_EQ(rig.sent_types(), std::vector<std::string>{"put_down_bottom"});
        EXPECT_EQ(rig.sent.back()["is_baguo"], c.is_baguo_sent);
        EXPECT_EQ(rig.sent.back()["calling_card_counts"], Json({{"♥", c.heart_count_sent}}));
        EXPECT_EQ(rig.human()->hand_snapshot().size(), 4u);
    }
}

// A burial can end without Assign in two ways, and either must clear the pending state, disable
// the button and send nothing. The last part covers a prompt that arrives while another is still
// waiting.
TEST(OnlineBury, TimeOutNewPromptAndLeavingEndThePendingBurial) {
    struct Case {
        const char* name;
        // Unused when leave is set, hence the empty value in that case.
        Json interruption;  // presence notification
        bool leave;
    };
    const std::vector<Case> cases = {
        {"time-out", turn_note("bottom.timeout", {{"hand", wire({"A♠"})}}), false},
        {"leaving", Json(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.seat_as_guest(0);
        rig.presence(turn_note("card.bottom", {{"hand", wire(kHostHand)}}));
        rig.advance(0.1);
        if (c.leave) {
            rig.session->leave_table();
            rig.settle();
        } else {
            rig.presence(c.interruption);
        }
        EXPECT_FALSE(rig.session->bury_pending());
        EXPECT_FALSE(rig.screens.multi.enabled["assign_button"]);
        // A full second gives a step left over from the ended burial time to show itself by
        // sending something.
        rig.advance(1.0);
        EXPECT_TRUE(rig.sent_types().empty());
    }

    // A second prompt replaces the first: one Assign sends one command.
    Rig rig;
    rig.seat_as_guest(0);
    rig.presence(turn_note("card.bottom", {{"hand", wire(kHostHand)}}));
    rig.advance(0.1);
    // Only this prompt carries counts, so the command checked below shows which of the two prompts
    // it answers.
    rig.presence(turn_note("card.bottom", {{"hand", wire(kHostHand)}, {"calling_card_counts", {{"♠", 1}}}}));
    rig.advance(0.1);
    select(rig, {0, 1, 2, 3, 4, 5, 6, 7});
    assign(rig);
    // Long enough for a wait left over from the first prompt to answer the same press with a
    // second command.
    rig.advance(1.0);
    ASSERT_EQ(rig.sent_types(), std::vector<std::string>{"put_down_bottom"});
    EXPECT_EQ(rig.sent.back()["calling_card_counts"], Json({{"♠", 1}}));
}

// A time-out notice handled before the prompt it ends has started (the
// prompt starts on a later step, after the bottom's pickup for an accepted
// anti-call) leaves no burial behind: Assign stays off, the hand is the one
// left by the service and nothing is sent.
TEST(OnlineBury, ATimeOutAheadOfItsPromptLeavesNoBurial) {
    const Json prompts[] = {
        turn_note("card.bottom", {{"hand", wire(kHostHand)}}),
        turn_note("anti_call.called", {{"hand", wire(kHostHand)}, {"anti_called_trump", "♠"}}),
    };
    for (const Json& prompt : prompts) {
        SCOPED_TRACE(prompt["event"].get<std::string>());
        Rig rig;
        rig.seat_as_guest(0);
        // Both events go to the session back to back with no advance between them, so the time-out
        // is handled while the prompt's own step is still to come.
        rig.session->on_presence_event({"notify", prompt});
        rig.session->on_presence_event({"notify", turn_note("bottom.timeout", {{"hand", wire({"A♠"})}})});
        for (int i = 0; i < 3; ++i) rig.advance(0.5);  // past the pickup's steps
        EXPECT_FALSE(rig.session->bury_pending());
        EXPECT_FALSE(rig.screens.multi.enabled["assign_button"]);
        // The single ace comes from the time-out notice; the twelve cards of the prompt must not
        // come back when its delayed step runs.
        EXPECT_EQ(rig.human()->hand_snapshot(), std::vector{rules_engine::card_from_text("A", "♠")});
        EXPECT_TRUE(rig.sent_types().empty());
    }
}

// Runs the same turn twice: once the selected cards go out as they are, once a failed flush makes
// the table send fewer cards than were selected.
TEST(OnlinePlay, PromptSelectionCommandAndTheForcedFlush) {
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "selection");
        Rig rig;
        rig.seat_as_guest(2);
        // One hand per seat, in seat order; the human sits at seat 2, so the third entry is the
        // own hand.
        const Json hands = {wire({"K♣"}), wire({"Q♣"}), wire({"A♠", "K♠", "3♦"}), wire({"J♣"})};
        rig.presence(turn_note("card.play", {{"saved_hands", hands}, {"trick", Json::array()}}));
        // Unlike a burial, which is pending as soon as its prompt is handled, a play becomes
        // pending only on the next step of the clock.
        EXPECT_FALSE(rig.session->play_pending());
        rig.advance(0.1);
        EXPECT_EQ(rig.screens.multi.message, "If taking more than one minute, server will play for you.");
        EXPECT_TRUE(rig.screens.multi.enabled["play_button"]);
        ASSERT_TRUE(rig.session->play_pending());
        select(rig, {0, 1});
        auto seat = rig.human();
        if (forced) {
            // The second argument is the forced play: A♠ K♠ stay the selection, but K♠ alone is to
            // be sent.
            seat->accept_play(seat->selected_cards(), std::vector<Card>{{Rank::K, Suit::Spade}});
            rig.live.with([](tessaro::LiveRound& r) { r.flush_msg = "Flush failed."; });
        } else {
            seat->accept_play(seat->selected_cards());
        }
        seat->ready_to_play.set();
        rig.advance(0.1);
        ASSERT_EQ(rig.sent_types(), std::vector<std::string>{"play_cards"});
        EXPECT_EQ(rig.sent.back()["cards_played"], forced ? wire({"K♠"}) : wire({"A♠", "K♠"}));
        // Sending clears the prompt's message, except after a failed flush, whose text takes its
        // place.
        EXPECT_EQ(rig.screens.multi.message, forced ? "Flush failed." : "");
        rig.advance(0.3);
        EXPECT_FALSE(rig.screens.multi.enabled["play_button"]);
        // The forced play is used up by the turn; if it stayed, it could be taken for part of the
        // next one.
        EXPECT_FALSE(seat->failed_flush());
        // The hand keeps the cards until the table reports the own play.
        EXPECT_EQ(rig.hand_text(), "A♠ K♠ 3♦");
        // The report repeats the cards that were sent, so the hand loses K♠ alone in the forced
        // run (A♠ 3♦ left) and both spades otherwise (3♦ left).
        rig.table(turn_note("card.played", {{"player", 2}, {"trick_leader", 2}, {"played_cards", rig.sent.back()["cards_played"]}}));
        rig.advance(0.1);
        EXPECT_EQ(rig.hand_text(), forced ? "A♠ 3♦" : "3♦");
    }
}

// Two table events reach a waiting turn. Revealing the partner must neither wake nor end it, while
// a report of the human's own seat ends it although nothing was pressed.
TEST(OnlinePlay, TheServicesOwnPlayEndsTheTurnAndThePartnerNeverDoes) {
    Rig rig;
    rig.seat_as_guest(1);
    // Has to exist before the prompt, or the line announcing the turn would be missed.
    tessaro_test::LogCapture log("root");
    const Json hands = {wire({"K♣"}), wire({"A♠", "A♠"}), wire({"Q♣"}), wire({"J♣"})};
    rig.presence(turn_note("card.play", {{"saved_hands", hands}, {"trick", Json::array()}}));
    rig.advance(0.1);
    ASSERT_TRUE(rig.session->play_pending());
    // The turn's one line, which the whole-program test waits on.
    const auto lines = log.lines();
    // Exactly one: a missing line would leave the waiting program stuck, and a second would
    // announce a turn that is not there.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO | root | Human player " +
                                                         std::to_string(rig.human()->player_id) + "'s turn to play."),
              1);
    rig.table(turn_note("partner.revealed", {{"player", 3}, {"is_1v3", false}}));
    EXPECT_FALSE(rig.human()->ready_to_play.is_set());
    EXPECT_TRUE(rig.session->play_pending());
    // The minute is over: the service played for us.
    rig.table(turn_note("card.played", {{"player", 1}, {"trick_leader", 1}, {"played_cards", wire({"A♠", "A♠"})}}));
    // Checked before the clock moves again: handling the report is enough to end the turn and
    // disable the button.
    EXPECT_FALSE(rig.session->play_pending());
    EXPECT_FALSE(rig.screens.multi.enabled["play_button"]);
    rig.advance(0.1);
    EXPECT_EQ(rig.hand_text(), "");
    // A late press sends nothing.
    rig.human()->ready_to_play.set();
    rig.advance(0.5);
    EXPECT_TRUE(rig.sent_types().empty());
}

}  // namespace
}  // namespace online_test

namespace online_test {
namespace {

// A report of the own seat normally ends a waiting turn, as when the service plays for the human.
// Here the report belongs to a play already sent, so it must be matched to that play and leave the
// newer prompt alone.
TEST(OnlinePlay, TheReportOfASentPlayLeavesTheNextPromptWaiting) {
    Rig rig;
    rig.seat_as_guest(1);
    const Json first = {wire({"K♣"}), wire({"A♠", "Q♥"}), wire({"Q♣"}), wire({"J♣"})};
    rig.presence(turn_note("card.play", {{"saved_hands", first}}));
    rig.advance(0.1);
    auto seat = rig.human();
    const auto hand = seat->hand_snapshot();
    ASSERT_TRUE(seat->toggle_selected(0, hand).value_or(false));
    seat->accept_play(seat->selected_cards());
    seat->ready_to_play.set();
    rig.advance(0.1);
    ASSERT_EQ(rig.sent_types(), std::vector<std::string>{"play_cards"});
    // The next prompt overtakes the table's report of the play just sent.
    const Json second = {wire({"K♣"}), wire({"Q♥"}), wire({"Q♣"}), wire({"J♣"})};
    rig.presence(turn_note("card.play", {{"saved_hands", second}}));
    rig.advance(0.1);
    ASSERT_TRUE(rig.session->play_pending());
    rig.table(turn_note("card.played", {{"player", 1}, {"trick_leader", 1}, {"played_cards", wire({"A♠"})}}));
    EXPECT_TRUE(rig.session->play_pending());
    EXPECT_TRUE(rig.screens.multi.enabled["play_button"]);
}

}  // namespace
}  // namespace online_test

namespace online_test {
namespace {

// A kick during the human's turn must cancel it, leave the table once and drop the seat, and a
// press made afterwards must have no effect.
TEST(OnlinePlay, AKickMidTrickEndsTheTurnWithoutAPlay) {
    Rig rig;
    // The table is named so that the leave request can be looked up by its path below.
    rig.seat_as_guest(3, "t7");
    const Json hands = {wire({"K♣"}), wire({"Q♣"}), wire({"J♣"}), wire({"A♠", "2♦"})};
    // The trick holds one entry, a seat number and its cards: seat 1 has already played Q♣.
    rig.presence(turn_note("card.play", {{"saved_hands", hands}, {"trick", {{1, wire({"Q♣"})}}}}));
    rig.advance(0.1);
    ASSERT_TRUE(rig.session->play_pending());
    // Keeps the seat object in hand, because rig.human() is empty after the kick and the late
    // press still needs something to act on.
    auto seat = rig.human();
    const auto hand = seat->hand_snapshot();
    ASSERT_TRUE(seat->toggle_selected(0, hand).value_or(false));
    rig.session->on_ws_kicked("elsewhere", 4001);
    seat->accept_play(seat->selected_cards());
    seat->ready_to_play.set();  // a press that comes too late
    rig.advance(0.5);
    EXPECT_FALSE(rig.session->play_pending());
    EXPECT_TRUE(rig.sent_types().empty());
    EXPECT_EQ(rig.service.requests_to("/table/leave/t7/").size(), 1u);
    EXPECT_FALSE(rig.human());
    EXPECT_EQ(rig.popups.front(), "sign_out");
}

}  // namespace
}  // namespace online_test

namespace online_test {
namespace {

// The hand holds two equal aces on purpose. Removing the reported card by its face alone would
// take the second ace, which the new prompt's hand still rightly contains.
TEST(OnlinePlay, AReportOvertakenByTheNextPromptKeepsItsHandAndSelection) {
    Rig rig;
    rig.seat_as_guest(1);
    const Json first = {wire({"K♣"}), wire({"A♠", "A♠", "Q♥"}), wire({"Q♣"}), wire({"J♣"})};
    rig.presence(turn_note("card.play", {{"saved_hands", first}}));
    rig.advance(0.1);
    auto seat = rig.human();
    ASSERT_TRUE(seat->toggle_selected(0, seat->hand_snapshot()).value_or(false));
    seat->accept_play(seat->selected_cards());
    seat->ready_to_play.set();
    rig.advance(0.1);
    ASSERT_EQ(rig.sent_types(), std::vector<std::string>{"play_cards"});
    // The next prompt's hand already leaves the sent ace out; the player picks the queen.
    const Json second = {wire({"K♣"}), wire({"A♠", "Q♥"}), wire({"Q♣"}), wire({"J♣"})};
    rig.presence(turn_note("card.play", {{"saved_hands", second}}));
    rig.advance(0.1);
    // Positions have to come from the new hand: Q♥ was at position 2 before the prompt and is at
    // position 1 now.
    const auto hand = seat->hand_snapshot();
    ASSERT_EQ(cards_text(hand), "A♠ Q♥");
    ASSERT_TRUE(seat->toggle_selected(1, hand).value_or(false));
    // The late report of the first play takes neither the other ace nor the selection.
    rig.table(turn_note("card.played", {{"player", 1}, {"trick_leader", 1}, {"played_cards", wire({"A♠"})}}));
    EXPECT_EQ(rig.hand_text(), "A♠ Q♥");
    EXPECT_EQ(cards_text(seat->selected_cards()), "Q♥");
    EXPECT_TRUE(rig.session->play_pending());
    // A report in the usual order still takes its cards out of the hand.
    seat->accept_play(seat->selected_cards());
    seat->ready_to_play.set();
    rig.advance(0.1);
    rig.table(turn_note("card.played", {{"player", 1}, {"trick_leader", 1}, {"played_cards", wire({"Q♥"})}}));
    EXPECT_EQ(rig.hand_text(), "A♠");
}

}  // namespace
}  // namespace online_test

namespace online_test {
namespace {

// The same report may arrive twice within a trick, and the second must change neither the hand nor
// the screen. With two K♥ in the hand, a repeat that was applied would visibly take the other
// king.
TEST(OnlinePlay, ARepeatedReportOfTheOwnPlayTakesItsCardsOnce) {
    for (const bool sent : {true, false}) {
        SCOPED_TRACE(sent ? "the play we sent" : "the service's play for us");
        Rig rig;
        rig.seat_as_guest(1);
        // Opens the trick the report belongs to; the second trick.started further down is what
        // lets an identical report count as a new play.
        rig.table(turn_note("trick.started"));
        const Json hands = {wire({"K♣"}), wire({"K♥", "K♥", "Q♥", "J♣", "5♦"}), wire({"Q♣"}), wire({"J♣"})};
        rig.presence(turn_note("card.play", {{"saved_hands", hands}}));
        rig.advance(0.1);
        ASSERT_EQ(rig.hand_text(), "K♥ K♥ Q♥ J♣ 5♦");
        if (sent) {
            auto seat = rig.human();
            ASSERT_TRUE(seat->toggle_selected(0, seat->hand_snapshot()).value_or(false));
            seat->accept_play(seat->selected_cards());
            seat->ready_to_play.set();
            rig.advance(0.1);
            ASSERT_EQ(rig.sent_types(), std::vector<std::string>{"play_cards"});
        }
        const Json report = turn_note("card.played", {{"player", 1}, {"trick_leader", 1}, {"played_cards", wire({"K♥"})}});
        rig.table(report);
        rig.advance(0.1);
        // Cleared after the first report has been drawn, so anything logged from here on comes
        // from the repeat.
        rig.screens.log.clear();
        rig.table(report);
        rig.advance(0.1);
        // Five cards less one K♥, although the report came twice.
        EXPECT_EQ(rig.hand_text(), "K♥ Q♥ J♣ 5♦");
        EXPECT_FALSE(rig.session->play_pending());
        EXPECT_EQ(rig.screens.log, std::vector<std::string>{}) << "the repeat is not drawn again";
        // The next trick's play of the other king is the next trick's.
        rig.table(turn_note("trick.started"));
        // The same report in a new trick takes the second K♥, leaving Q♥ J♣ 5♦: repeats are told
        // apart by trick, not by content alone.
        rig.table(report);
        EXPECT_EQ(rig.hand_text(), "Q♥ J♣ 5♦");
    }
}

}  // namespace
}  // namespace online_test
