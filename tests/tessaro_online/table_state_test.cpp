// What the notifications change beyond the message line: the round value,
// the buttons, the seats, the deferred drawings; and what they must not
// change when a field is malformed.
#include <algorithm>

#include "online_fixture.h"

namespace online_test {
namespace {

using rules_engine::Card;
using rules_engine::Rank;
using rules_engine::Suit;

// Wraps an event in the notify envelope that both sockets carry. The fields are copied in last, so
// a field named type or event would replace the envelope's own.
Json note(const std::string& event, Json fields = Json::object()) {
    Json j{{"type", "notify"}, {"event", event}};
    for (const auto& [k, v] : fields.items()) j[k] = v;
    return j;
}

// Matches a whole log line exactly and says nothing about how often or in what order it came; a
// test that cares about order has to walk the log itself.
bool has_line(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// A card.dealt notification carries the hand as it stands so far and the counts for calling. The
// hand is taken over whether or not somebody has called, while the counts stop mattering once
// is_called is set.
TEST(OnlineDeal, DealtCardsOfferCallsUntilSomebodyCalled) {
    Rig rig;
    rig.seat_as_guest(2);
    rig.presence(note("card.dealt", {{"hand", wire({"A♥", "7♠"})}, {"calling_card_counts", {{"♠", 1}, {"♥", 2}, {"BJ", 1}}}}));
    EXPECT_EQ(rig.hand_text(), "7♠ A♥");
    // The counts give ♠ 1 and ♥ 2: entry 0 comes out true and entry 1 false. BJ with a count of 1
    // leaves entries 4 and 5 unset.
    EXPECT_EQ(rig.screens.multi.calling[0], true);
    EXPECT_EQ(rig.screens.multi.calling[1], false);
    EXPECT_EQ(rig.screens.multi.calling[4], std::nullopt);
    EXPECT_EQ(rig.screens.multi.calling[5], std::nullopt);
    rig.screens.log.clear();
    rig.advance(0.02);
    // The whole log is compared, so after 0.02 of game time nothing but the flight may have been
    // drawn; the sorted hand is checked after a further 0.08.
    EXPECT_EQ(rig.screens.log, std::vector<std::string>{"[m] pickup_flight 0 0.20 linear"});
    rig.advance(0.08);
    EXPECT_EQ(rig.screens.hand_shown.back(), "7♠ A♥");

    // The round value is changed directly, as if a call had arrived. Emptying the recorded calling
    // entries next makes an unset entry 0 proof that this deal touched nothing there.
    rig.live.with([](tessaro::LiveRound& r) { r.is_called = true; });
    rig.screens.multi.calling = {};
    rig.presence(note("card.dealt", {{"hand", wire({"A♥", "7♠", "2♦"})}, {"calling_card_counts", {{"♠", 2}}}}));
    EXPECT_EQ(rig.screens.multi.calling[0], std::nullopt);
    EXPECT_EQ(rig.hand_text(), "7♠ A♥ 2♦");
    // The counts kept are still those of the first deal: the ♠ 2 that came after the call was not
    // stored.
    EXPECT_EQ(rig.session->human_calling_card_counts(), Json({{"♠", 1}, {"♥", 2}, {"BJ", 1}}));

    // An empty hand: nothing at all.
    rig.advance(0.2);
    // The wait before this lets the drawings of the previous deal run out, so a line in the log
    // can only come from the empty hand.
    rig.screens.log.clear();
    rig.presence(note("card.dealt", {{"hand", Json::array()}}));
    rig.advance(0.2);
    EXPECT_TRUE(rig.screens.log.empty());
}

// Fills the round value with leftovers of a finished round, then sends deal.started to a guest.
// Each field set here must be back to empty or false, or the last round's call, host or trump
// would leak into the new one.
TEST(OnlineDeal, EveryClientStartsTheRoundAfreshAtTheDeal) {
    Rig rig;
    rig.seat_as_guest(2);
    rig.live.with([](tessaro::LiveRound& r) {
        r.is_called = true;
        r.called_suit = Suit::Club;
        r.host_player = 1;
        r.host_partner = 3;
        r.trump_suit = Suit::BJ;
        r.is_baguo = true;
        r.bottom_cards = {Card{Rank::A, Suit::Spade}};
        r.trick_in_progress = {{1, {Card{Rank::K, Suit::Club}}}};
        r.saved_hands = std::array<std::vector<Card>, 4>{};
    });
    rig.table(note("deal.started"));
    const auto r = rig.live.snapshot();
    EXPECT_FALSE(r.is_called);
    EXPECT_FALSE(r.called_suit);
    EXPECT_FALSE(r.host_player);
    EXPECT_FALSE(r.host_partner);
    EXPECT_FALSE(r.trump_suit);
    EXPECT_FALSE(r.is_baguo);
    EXPECT_TRUE(r.bottom_cards.empty());
    EXPECT_TRUE(r.trick_in_progress.empty());
    EXPECT_FALSE(r.saved_hands);
    // Leaving is off while cards are dealt; deal.finished on the table socket turns the button on
    // again, as the next test shows.
    EXPECT_FALSE(rig.screens.multi.enabled["leave_button"]);
    // The deal sound starts after the second the table waits.
    EXPECT_FALSE(has_line(rig.screens.log, "[m] sound deal_cards"));
    // Together with the check before it, this pins the delay: no sound at once, the sound by 1.0
    // of game time.
    rig.advance(1.0);
    EXPECT_TRUE(has_line(rig.screens.log, "[m] sound deal_cards"));
    // So a guest can call again in the next round.
    rig.presence(note("card.dealt", {{"hand", wire({"7♠"})}, {"calling_card_counts", {{"♠", 1}}}}));
    // With is_called left over from the last round this entry would stay unset, as in the test
    // above, and the guest could not call.
    EXPECT_EQ(rig.screens.multi.calling[0], true);
}

// Follows one round from call to reveal. deal.finished comes twice with different contents: on the
// presence socket it brings our hand, on the table socket it names the host and starts the pick-up
// of the bottom.
TEST(OnlineRound, CallBottomAntiCallAndRevealOnTheTable) {
    Rig rig;
    rig.seat_as_guest(2);
    rig.presence(note("deal.finished", {{"hand", wire({"7♥", "A♠", "2♥", "BJ"})}}));
    rig.table(note("card.called", {{"called_suit", "♥"}, {"host_player", 3}, {"nickname", "Bob"}}));
    auto r = rig.live.snapshot();
    EXPECT_TRUE(r.is_called);
    EXPECT_EQ(r.called_suit, Suit::Heart);
    // Seats are turned so that the player is at position 0: (seat - own seat + 4) % 4. From seat
    // 2, host seat 3 becomes (3 - 2 + 4) % 4 = 1, and the label and the drawings use that same
    // position.
    EXPECT_EQ(r.host_player, 1);
    EXPECT_EQ(rig.screens.multi.host_labels[1], "Host");
    rig.advance(0.3);
    // The called suit is ♥, yet the table shows 2♠ with status 0 and no trump display. The real
    // card, 7♥ with status 1, appears at the same position only with called_card.reveal.
    EXPECT_TRUE(has_line(rig.screens.log, "[m] trick 1 card 2♠ status 0"));
    EXPECT_FALSE(has_line(rig.screens.log, "[m] trump_display called"));

    rig.screens.log.clear();
    rig.table(note("deal.finished", {{"host_player", 3}}));
    EXPECT_TRUE(rig.screens.multi.enabled["leave_button"]);
    EXPECT_TRUE(rig.screens.multi.enabled["reselect_button"]);
    rig.advance(1.2);
    EXPECT_TRUE(has_line(rig.screens.log, "[m] clear_bottom"));
    // Position 1 is the host, seat 3 seen from seat 2: the host takes up the bottom.
    EXPECT_TRUE(has_line(rig.screens.log, "[m] pickup_flight 1 0.20 linear"));

    rig.screens.log.clear();
    rig.table(note("anti_call.called", {{"player", 0}, {"anti_called_trump", "♣"}, {"nickname", "Cy"}}));
    EXPECT_EQ(rig.live.snapshot().trump_suit, Suit::Club);
    // Seat 0 seen from seat 2 is (0 - 2 + 4) % 4 = 2. The trump and the 7♣ change at once, while
    // the bottom's moves are spread over the following 1.6 of game time.
    EXPECT_TRUE(has_line(rig.screens.log, "[m] trick 2 card 7♣ status 2"));
    rig.advance(1.6);
    const std::vector<std::string> steps = {"[m] clear_bottom", "[m] pickup_flight 2 in_back", "[m] assign_flight 2",
                                            "[m] show_bottom 1"};
    // Position in the log of the last step found. Each search starts there, so a step that was
    // drawn too early is not found and the test fails; other lines may stand between the steps.
    std::size_t at = 0;
    for (const auto& s : steps) {
        const auto it = std::find(rig.screens.log.begin() + static_cast<long>(at), rig.screens.log.end(), s);
        // An assertion that stops the test, since a step that was not found gives no position from
        // which to look for the next.
        ASSERT_NE(it, rig.screens.log.end()) << s;
        at = static_cast<std::size_t>(it - rig.screens.log.begin());
    }
    // Our own anti-call on the table socket: nothing.
    rig.screens.log.clear();
    // Player 2 is our own seat. If the table's copy were handled, the trump would turn from ♣ to
    // RJ and drawings would follow.
    rig.table(note("anti_call.called", {{"player", 2}, {"anti_called_trump", "RJ"}, {"nickname", "Me"}}));
    EXPECT_TRUE(rig.screens.log.empty());
    EXPECT_EQ(rig.live.snapshot().trump_suit, Suit::Club);

    rig.table(note("called_card.reveal", {{"called_suit", "♥"}, {"trump_suit", "♥"}, {"host_player", 3}}));
    r = rig.live.snapshot();
    EXPECT_EQ(r.trump_suit, Suit::Heart);
    // The reveal replaces the anti-call's ♣ by ♥ and sorts the hand anew: the joker first, then
    // the trump 7♥ and 2♥, and the A♠ last although it is an ace.
    EXPECT_EQ(rig.hand_text(), "BJ 7♥ 2♥ A♠");
    EXPECT_TRUE(has_line(rig.screens.log, "[m] trick 1 card 7♥ status 1"));
    EXPECT_TRUE(has_line(rig.screens.log, "[m] trump_display called trump"));
    EXPECT_TRUE(has_line(rig.screens.log, "[m] calling all off"));
}

// Follows the playing half of a round for seat 2. Hands, scores and labels are turned to the
// player's view before they are kept or drawn, but the trick in progress keeps the service's seat
// numbers.
TEST(OnlineRound, PlaysScoresAndTheBottom) {
    Rig rig;
    rig.seat_as_guest(2);
    rig.table(note("deal.started"));  // a round result counts only after a deal
    rig.advance(1.0);
    rig.presence(note("card.play", {{"saved_hands", {wire({"A♠"}), wire({"K♠"}), wire({"Q♠", "2♣"}), wire({"J♠"})}},
                                    {"trick", {{1, wire({"K♣"})}}}}));
    auto r = rig.live.snapshot();
    // Stops here if the prompt was not taken, because the lines below dereference the optional.
    ASSERT_TRUE(r.saved_hands);
    // The hands arrive in seat order and are stored from our own seat on: seat 2 goes to index 0,
    // seat 3 to 1, seat 0 to 2 and seat 1 to 3.
    EXPECT_EQ(cards_text((*r.saved_hands)[0]), "Q♠ 2♣");
    EXPECT_EQ(cards_text((*r.saved_hands)[1]), "J♠");
    EXPECT_EQ(cards_text((*r.saved_hands)[2]), "A♠");
    EXPECT_EQ(cards_text((*r.saved_hands)[3]), "K♠");
    ASSERT_EQ(r.trick_in_progress.size(), 1u);
    EXPECT_EQ(r.trick_in_progress[0].player, 1);  // the seat as received

    rig.table(note("card.played", {{"player", 0}, {"trick_leader", 1}, {"played_cards", wire({"3♣", "3♣"})}}));
    EXPECT_TRUE(has_line(rig.screens.log, "[m] trick 2 [2: 3♣ 3♣]"));
    EXPECT_TRUE(has_line(rig.screens.log, "[m] sound play_card"));
    rig.table(note("score.update", {{"scores", {10, 20, 30, 40}}}));
    // The same turn for scores: 10, 20, 30, 40 by seat becomes 30, 40, 10, 20 starting from seat
    // 2.
    EXPECT_TRUE(has_line(rig.screens.log, "[m] player_score 30 40 10 20"));
    rig.table(note("score.total", {{"total_attack_score", 35}}));
    EXPECT_EQ(rig.screens.multi.score_line, "35");
    // The attackers' total also wipes the scores drawn beside the players.
    EXPECT_TRUE(has_line(rig.screens.log, "[m] player_score clear"));
    rig.table(note("partner.revealed", {{"player", 3}, {"is_1v3", true}, {"host_player", 1}}));
    // The label goes to the host and not to the partner named in player: host seat 1 is position
    // (1 - 2 + 4) % 4 = 3. The partner, seat 3, is stored as position 1.
    EXPECT_EQ(rig.screens.multi.host_labels[3], "Alone");
    EXPECT_EQ(rig.live.snapshot().host_partner, 1);
    rig.table(note("show.bottom", {{"bottom_cards", wire({"5♦", "10♦"})}}));
    rig.advance(0.1);
    EXPECT_TRUE(has_line(rig.screens.log, "[m] show_bottom 2 5♦ 10♦"));
    rig.table(note("round.ended", {{"reason", "baguo"}, {"bottom_cards", wire({"K♦"})}}));
    rig.advance(0.5);
    EXPECT_TRUE(has_line(rig.screens.log, "[m] show_bottom 2 K♦"));
    EXPECT_TRUE(has_line(rig.screens.log, "[m] clear_tricks"));
    // The end of a round does not let a guest start the next one; the button comes on when the
    // player is made table host, as the seating test shows.
    EXPECT_FALSE(rig.screens.multi.enabled["start_button"]);

    rig.presence(note("round.result", {{"is_winner", true}, {"is_1v3", false}, {"total_attack_score", 85}}));
    // The result is handed on with a delay: nothing directly after the message, exactly one entry
    // 0.1 later.
    EXPECT_TRUE(rig.results.empty());
    rig.advance(0.1);
    ASSERT_EQ(rig.results.size(), 1u);
    // The 85 comes from the result itself and not from the 35 that score.total put on the score
    // line.
    EXPECT_EQ(rig.results[0], Json::array({true, false, 85, 1}));
}

// Walks one table from its first full state to its end, seen from seat 1, so that seat 0 is drawn
// at position 3, seat 2 at 1 and seat 3 at 2.
TEST(OnlineSeating, TableStateSeatUpdatesAndDissolution) {
    Rig rig;
    rig.seat_as_guest(1);
    Json seats = TableSession::table_seats_default();
    seats["0"] = {{"user_id", 5}, {"nickname", "Ann"}, {"avatar", "https://x.test/a.png"}, {"title_level", 3}};
    seats["1"] = {{"user_id", 6}, {"nickname", "Me"}, {"avatar", "avatar_22.zip"}, {"title_level", 2}};
    // An avatar that is a file path outside the known forms must end as the default picture, and a
    // null title must not make the whole state fail.
    seats["2"] = {{"user_id", 7}, {"nickname", "Bob"}, {"avatar", "../../etc/passwd"}, {"title_level", nullptr}};
    rig.table({{"type", "table_state"}, {"seats", seats}});
    auto& m = rig.screens.multi;
    EXPECT_EQ(m.names[3], "Ann");
    EXPECT_EQ(m.avatars[3], "https://x.test/a.png");
    EXPECT_EQ(m.titles[3], "3");
    EXPECT_EQ(m.names[0], "");  // our own seat is never redrawn
    EXPECT_EQ(m.names[1], "Bob");
    EXPECT_EQ(m.avatars[1], "<default avatar>");
    EXPECT_EQ(m.names[2], "Player_3");  // the empty seat: its default record
    EXPECT_EQ(m.avatars[2], "avatar_26.zip");
    // The stored seats are the records as received, unusable avatar included; the replacement
    // happens only when a seat is drawn.
    EXPECT_EQ(rig.session->table_seats(), seats);

    // The same seats in another order: nothing redrawn.
    Json reordered = Json::object();
    for (const char* k : {"3", "2", "1", "0"}) reordered[k] = seats[k];
    rig.screens.log.clear();
    rig.table({{"type", "table_state"}, {"seats", reordered}});
    EXPECT_TRUE(rig.screens.log.empty());

    // Bob leaves: the next state shows the seat's default, not Bob.
    rig.table({{"type", "table_seat_update"}, {"action", "left"}, {"seat_no", 2}, {"nickname", "Bob"}, {"new_host_seat_no", 1}});
    // The departure draws position 1 under the name Player_1. The full state that follows draws
    // the record of seat key 2, hence Player_2 at the same position.
    EXPECT_EQ(m.names[1], "Player_1");
    EXPECT_EQ(m.avatars[1], "avatar_22.zip");
    // new_host_seat_no is 1, our own seat, which makes the player host and turns the start button
    // on.
    EXPECT_TRUE(rig.session->is_table_host());
    EXPECT_TRUE(m.enabled["start_button"]);
    Json after = seats;
    after["2"] = TableSession::table_seats_default()["2"];
    rig.table({{"type", "table_state"}, {"seats", after}});
    EXPECT_EQ(m.names[1], "Player_2");

    rig.table({{"type", "table_seat_update"}, {"action", "moved"}, {"seat_no", 2}, {"nickname", "Bob"}});
    // The moved update names no new host. The manager part of the text goes back to the earlier
    // departure, the only message that handed the role over.
    EXPECT_EQ(m.message, "Bob left the table. You become the table manager.");

    rig.sent.clear();
    rig.table({{"type", "table_dissolved"}});
    // The order matters: stop_game has to go out before the link is disconnected, or there would
    // be no link left to send it on.
    EXPECT_EQ(rig.sent, (std::vector<Json>{{{"type", "stop_game"}}, {{"do", "disconnect"}}}));
    EXPECT_FALSE(rig.session->at_table());
    EXPECT_FALSE(rig.human());
    EXPECT_EQ(rig.session->my_seat_no(), std::nullopt);
    EXPECT_FALSE(rig.session->is_table_host());
    // The seats go back to the defaults along with seat number and host role, so nothing of the
    // dissolved table is left for the next one.
    EXPECT_EQ(rig.session->table_seats(), TableSession::table_seats_default());
    // A leave afterwards has no table to tell.
    rig.service.clear_log();
    rig.session->leave_table();
    rig.settle();
    EXPECT_EQ(rig.service.request_count(), 0u);
}

// The seats of the last table are not those of the next: the same occupant
// under the same seat key is drawn again where the new seat number puts it.
TEST(OnlineSeating, AnotherTableDrawsEverySeatAfresh) {
    Rig rig;
    auto& m = rig.screens.multi;
    Json seats = TableSession::table_seats_default();
    seats["0"] = {{"user_id", 6}, {"nickname", "Me"}, {"avatar", "avatar_22.zip"}, {"title_level", 2}};
    seats["1"] = {{"user_id", 5}, {"nickname", "Ann"}, {"avatar", "avatar_47.zip"}, {"title_level", 3}};
    seats["2"] = {{"user_id", 7}, {"nickname", "Bob"}, {"avatar", "avatar_22.zip"}, {"title_level", 1}};
    seats["3"] = {{"user_id", 8}, {"nickname", "Cy"}, {"avatar", "avatar_26.zip"}, {"title_level", 1}};
    rig.seat_as_guest(0, "t1");
    rig.table({{"type", "table_state"}, {"seats", seats}});
    // Seen from seat 0 positions equal seat numbers, so Bob is drawn at 2. This is the drawing
    // that Cy has to replace at the next table.
    ASSERT_EQ(m.names[2], "Bob");
    rig.session->leave_table();
    // Lets the leave finish before the player is seated at the next table.
    rig.settle();

    // At the next table the player sits at seat 1; Cy keeps seat 3.
    Json next = seats;
    next["0"] = {{"user_id", 9}, {"nickname", "Dee"}, {"avatar", "avatar_26.zip"}, {"title_level", 4}};
    next["1"] = seats["0"];
    next["2"] = {{"user_id", 10}, {"nickname", "Eve"}, {"avatar", "avatar_48.zip"}, {"title_level", 1}};
    rig.seat_as_guest(1, "t2");
    rig.table({{"type", "table_state"}, {"seats", next}});
    EXPECT_EQ(m.names[1], "Eve");
    // Cy has the same record under the same key at both tables, but moves from position 3 to (3 -
    // 1 + 4) % 4 = 2. Comparing with the old table's seats would skip him and leave Bob's name
    // there.
    EXPECT_EQ(m.names[2], "Cy");
    EXPECT_EQ(m.names[3], "Dee");
}

// A title that cannot be read as a level spoils only itself: the title drawn before stays, while
// the name in the same message is still taken.
TEST(OnlineSeating, ATitleThatIsNoLevelAndAnEmptyOwnRecordLeaveTheSeatAsItWas) {
    Rig rig;
    rig.seat_as_guest(1);
    auto& m = rig.screens.multi;
    const auto joined = [&](int seat, const std::string& name, const Json& level) {
        rig.table({{"type", "table_seat_update"}, {"action", "joined"}, {"seat_no", seat}, {"nickname", name},
                   {"title_level", level}});
    };
    joined(3, "Bob", 4);
    ASSERT_EQ(m.titles[2], "4");
    int user = 100;
    // Each value fails differently: text, a floating-point number, a fraction, a boolean, a list,
    // a negative, and 5000000000, which is above the 2147483647 that a 32-bit int holds.
    for (const Json& level : {Json("3"), Json(1e9), Json(2.5), Json(true), Json::array({3}), Json(-1),
                              Json(5000000000LL)}) {
        SCOPED_TRACE(level.dump());
        joined(3, "Bob", level);
        EXPECT_EQ(m.titles[2], "4");
        EXPECT_EQ(m.names[2], "Bob");
        Json seats = TableSession::table_seats_default();
        // A new user_id in each pass makes the record differ from that of the pass before, so the
        // seat is really drawn again.
        seats["3"] = {{"user_id", ++user}, {"nickname", "Cy"}, {"avatar", nullptr}, {"title_level", level}};
        rig.table({{"type", "table_state"}, {"seats", seats}});
        EXPECT_EQ(m.titles[2], "4");
        EXPECT_EQ(m.names[2], "Cy");
    }
    // A null level differs from a wrong one: it sets the title to 1 instead of keeping the 4.
    joined(3, "Bob", nullptr);  // none: level 1
    EXPECT_EQ(m.titles[2], "1");

    // The own seat, drawn when we joined, keeps its record against an empty one.
    joined(1, "Me", 2);
    ASSERT_EQ(m.names[0], "Me");
    Json seats = TableSession::table_seats_default();
    seats["1"] = {{"user_id", 6}, {"nickname", "Me"}, {"avatar", "avatar_22.zip"}, {"title_level", 2}};
    rig.table({{"type", "table_state"}, {"seats", seats}});
    for (const Json& empty : {Json::object(), Json{{"user_id", nullptr}, {"nickname", nullptr}}}) {
        SCOPED_TRACE(empty.dump());
        Json emptied = seats;
        emptied["1"] = empty;
        rig.screens.log.clear();
        rig.table({{"type", "table_state"}, {"seats", emptied}});
        EXPECT_EQ(m.names[0], "Me");
        EXPECT_EQ(m.titles[0], "2");
        // The stored record is kept as well as the drawing, both for an empty object and for one
        // whose fields are null.
        EXPECT_EQ(rig.session->table_seats()["1"], seats["1"]);
        EXPECT_TRUE(rig.screens.log.empty()) << testing::PrintToString(rig.screens.log);
    }
}

// Sends each malformed message to a fresh client and expects no effect but one warning that names
// the field. One bad field discards the good ones beside it, so a round is not left half updated.
TEST(OnlineHostile, MalformedNotificationsAreDroppedWhole) {
    // One bad message: the socket it arrives on, its content, and the field the warning must name.
    struct Case {
        bool presence;
        Json message;
        std::string field;
    };
    // Seats outside 0 to 3 are refused, and so are numbers sent as text. RJ is refused as a called
    // suit although a trump may be RJ. The hands of 34 are one card above the limit of 25 + 8 =
    // 33.
    const std::vector<Case> cases = {
        {false, note("card.called", {{"called_suit", "♥"}, {"host_player", 7}, {"nickname", "X"}}), "host_player"},
        {false, note("card.called", {{"called_suit", "RJ"}, {"host_player", 1}}), "called_suit"},
        {false, note("card.called", {{"called_suit", "♥"}, {"host_player", "1"}}), "host_player"},
        {false, note("card.played", {{"player", 1}, {"played_cards", {{"1", "♠"}}}}), "played_cards"},
        {false, note("card.played", {{"player", 1}, {"played_cards", "A♠"}}), "played_cards"},
        {false, note("score.update", {{"scores", {1, 2, 3}}}), "scores"},
        {false, note("score.update", {{"scores", {1, 2, 3, "4"}}}), "scores"},
        {false, note("called_card.reveal", {{"called_suit", "♥"}, {"trump_suit", "X"}, {"host_player", 1}}), "trump_suit"},
        {false, note("anti_call.called", {{"player", -1}, {"anti_called_trump", "♣"}}), "player"},
        {false, {{"type", "table_state"}, {"seats", {{"7", {{"user_id", 1}}}}}}, "seats"},
        {false, {{"type", "table_state"}, {"seats", Json::array()}}, "seats"},
        {false, {{"type", "table_seat_update"}, {"action", "joined"}, {"seat_no", 9}}, "seat_no"},
        {true, note("card.dealt", {{"hand", wire({"A♠"})}, {"calling_card_counts", nullptr}}), "calling_card_counts"},
        {true, note("card.bottom", {{"hand", wire({"A♠"})}, {"calling_card_counts", {{"♠", "1"}}}}), "calling_card_counts"},
        {true, note("card.play", {{"saved_hands", {wire({"A♠"})}}}), "saved_hands"},
        {true, note("card.play", {{"saved_hands", {wire({"A♠"}), wire({}), wire({}), {{"A", "x"}}}}}), "saved_hands"},
        {true, note("card.play", {{"saved_hands", {wire({"A♠"}), wire({}), wire({}), wire({})}}, {"trick", {{5, wire({"A♠"})}}}}),
         "trick"},
        {true, note("card.play", {{"saved_hands", {wire({"A♠"}), wire({}), wire({}), wire({})}}, {"trick", {{1}}}}), "trick"},
        {true, note("anti_call.calling", {{"anti_suits", {"♠", "7"}}}), "anti_suits"},
        {true, note("anti_call.called", {{"hand", wire({"A♠"})}, {"anti_called_trump", "Z"}}), "anti_called_trump"},
        {true, note("deal.finished", {{"hand", {{"A", "♠", "x"}}}}), "hand"},
        // More cards than 25 and the bottom, in every hand a notification brings.
        {true, note("card.dealt", {{"hand", wire(std::vector<std::string>(34, "2♠"))}}), "hand"},
        {true, note("card.dealt", {{"hand", wire(std::vector<std::string>(200, "2♠"))}}), "hand"},
        {true, note("deal.finished", {{"hand", wire(std::vector<std::string>(34, "2♠"))}}), "hand"},
        {true, note("card.bottom", {{"hand", wire(std::vector<std::string>(34, "2♠"))}}), "hand"},
        {true, note("bottom.timeout", {{"hand", wire(std::vector<std::string>(34, "2♠"))}}), "hand"},
        {true, note("anti_call.called", {{"hand", wire(std::vector<std::string>(34, "2♠"))}, {"anti_called_trump", "♣"}}),
         "hand"},
        {true, note("card.play", {{"saved_hands", {wire({"A♠"}), wire(std::vector<std::string>(200, "2♠")), wire({}), wire({})}}}),
         "saved_hands"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.dump());
        Rig rig;
        rig.seat_as_guest(2);
        // Gives the player a known hand, so that a message taken in part would show as something
        // other than K♥; the wait after it finishes the drawing before the log is cleared.
        rig.presence(note("deal.finished", {{"hand", wire({"K♥"})}}));
        rig.advance(0.2);
        const auto before = rig.live.snapshot();
        rig.screens.log.clear();
        // Capturing starts after the set-up, so the single line expected below can only come from
        // the message under test.
        tessaro_test::LogCapture log("root");
        if (c.presence) rig.presence(c.message);
        else rig.table(c.message);
        // Long enough for deferred drawings to show themselves: the longest wait in the round
        // tests above is 1.6.
        rig.advance(2.0);
        EXPECT_TRUE(rig.screens.log.empty()) << testing::PrintToString(rig.screens.log);
        const auto after = rig.live.snapshot();
        EXPECT_EQ(after.trump_suit, before.trump_suit);
        EXPECT_EQ(after.host_player, before.host_player);
        EXPECT_EQ(after.saved_hands.has_value(), before.saved_hands.has_value());
        EXPECT_EQ(rig.hand_text(), "K♥");
        EXPECT_TRUE(rig.sent_types().empty());
        ASSERT_EQ(log.lines().size(), 1u) << testing::PrintToString(log.lines());
        // Messages that are not notify have no event, so the warning names their type instead, for
        // example table_state.
        const std::string event = c.message.value("event", c.message.value("type", ""));
        EXPECT_EQ(log.lines()[0], "WARNING | root | Dropped the notification " + event + ": bad field " + c.field);
    }
}

// Valid messages at the wrong time and messages of no known shape share one client, so that damage
// from an early one would show in the state checked at the end.
TEST(OnlineHostile, OutOfOrderDuplicatesAndOtherKindsChangeNothingUnsafe) {
    Rig rig;
    rig.seat_as_guest(2);
    // A play prompt twice, a reveal before any call, a trick end without a trick,
    // unknown events and kinds, data of the wrong kind.
    const Json hands = {wire({"A♠"}), wire({"K♠"}), wire({"Q♠"}), wire({"J♠"})};
    rig.presence(note("card.play", {{"saved_hands", hands}}));
    rig.presence(note("card.play", {{"saved_hands", hands}}));
    rig.table(note("called_card.reveal", {{"called_suit", "♦"}, {"trump_suit", "RJ"}, {"host_player", 2}}));
    rig.table(note("trick.started"));
    rig.table(note("no.such.event"));
    rig.table({{"type", "game_state"}, {"x", 1}});
    rig.table({{"type", "table_start"}});
    rig.table({{"type", "pong"}});
    // Handed to the session directly with the current link serial, so that they count as coming
    // from the live link: a notify without an event, then an array where an object is expected.
    rig.session->on_table_message(rig.session->link_serial(), Json{{"type", "notify"}});
    rig.session->on_table_message(rig.session->link_serial(), Json::array({1, 2}));
    rig.session->on_presence_event({"message", {{"raw", "x"}}});
    rig.presence(Json{{"event", 5}});
    rig.advance(1.0);
    // The repeated prompt left one play awaited, and the hand is still that of seat 2. The reveal
    // was accepted without a call before it, so the trump is RJ.
    EXPECT_TRUE(rig.session->play_pending());
    EXPECT_EQ(rig.hand_text(), "Q♠");
    EXPECT_EQ(rig.live.snapshot().trump_suit, Suit::RJ);
    // No table socket: round notifications are never shown.
    rig.session->leave_table();
    rig.settle();
    // Leaving draws things of its own; they are cleared so that the log shows only what the two
    // late notifications do.
    rig.screens.log.clear();
    rig.presence(note("deal.finished", {{"hand", wire({"A♠"})}}));
    rig.table(note("table.not_ready"));
    EXPECT_TRUE(rig.screens.log.empty());
}

}  // namespace
}  // namespace online_test
