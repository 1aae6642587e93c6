// Short scripted episodes of an online round on the real table screens,
// the client's part played through the table view (suit buttons, card
// clicks, Assign, Play): what the table shows and what the client sent at
// the end of each.
#include <QLabel>

#include "tessaro/online/wire_values.h"
#include "tessaro/session/session.h"
#include "view_fixture.h"

namespace online_test {
namespace {

using rules_engine::Card;
using rules_engine::Suit;

// The extra fields are written after the type and the event, so a field with either of those keys
// would replace it. With no fields the note carries just the two.
Json episode_note(const std::string& event, Json fields = Json::object()) {
    Json j{{"type", "notify"}, {"event", event}};
    for (const auto& [k, v] : fields.items()) j[k] = v;
    return j;
}

// One thing that happens in an episode.
struct Act {
    // The kind decides how run() reads data: a whole message for table and presence, a suit symbol
    // for call, cards in wire form for bury and play, seconds for wait. A kick leaves it null.
    enum Kind { table, presence, call, bury, play, kick, wait } kind;
    Json data{};
};
Act on_table(Json j) { return {Act::table, std::move(j)}; }
Act on_presence(Json j) { return {Act::presence, std::move(j)}; }
Act press_suit(const std::string& suit) { return {Act::call, suit}; }
// The cards are kept as wire JSON so that data can hold every kind of act; run() turns them back
// into cards before clicking.
Act click_bury(const std::vector<std::string>& cards) { return {Act::bury, wire(cards)}; }
Act click_play(const std::vector<std::string>& cards) { return {Act::play, wire(cards)}; }
Act kicked() { return {Act::kick}; }
Act wait_for(double seconds) { return {Act::wait, seconds}; }

// One row of the test: the acts run in order on a fresh rig, and every other field is compared
// once, after the last act.
struct Episode {
    const char* name;
    std::vector<Act> acts;
    // At the end: the message line of the table on display, the commands
    // sent (types), the popups and sign-outs, the table on display, buttons.
    std::string message;
    // Compared as a whole list, so a command too many or out of order fails like a missing one.
    std::vector<std::string> sent;
    std::vector<std::string> popups;
    // False for episodes that end back on the single-player table; the message above is then read
    // from that table.
    bool multi_shown = true;
    // These names are looked up on the multiplayer screen even when the episode ends on the other
    // one.
    std::vector<std::pair<const char*, bool>> buttons{};
};

// Ten cards: 7♠, the eight hearts of kBottom and 5♣. Burying kBottom therefore leaves 7♠ and 5♣,
// the same two cards that the bottom time-out sends and the play episodes start from.
const std::vector<std::string> kHand = {"7♠", "A♥", "K♥", "Q♥", "J♥", "10♥", "9♥", "8♥", "6♥", "5♣"};
const std::vector<std::string> kBottom = {"A♥", "K♥", "Q♥", "J♥", "10♥", "9♥", "8♥", "6♥"};

// The client's cards come first, matching its seat 0 in these episodes; each of the other three
// hands holds a single club.
Json saved_hands(const std::vector<std::string>& mine) { return {wire(mine), wire({"2♣"}), wire({"3♣"}), wire({"4♣"})}; }

// The placeholder keeps a missing table apart from an empty message line, which some episodes
// expect as their correct end.
std::string shown_message(const ViewTables& view) {
    tessaro::GameScreen* shown = view.shown.get();
    return shown && shown->message_label ? shown->message_label->text().toStdString() : "<no table>";
}

// A failed ASSERT here leaves only this function, not the test, so the caller has to look for a
// fatal failure after each act.
void run(Rig& rig, ViewTables& view, const Act& a) {
    switch (a.kind) {
        case Act::table: rig.table(a.data); break;
        case Act::presence: rig.presence(a.data); break;
        case Act::call: {
            const auto s = rules_engine::suit_from_text(a.data.get<std::string>());
            // The text may name no suit; this stops the act before the result is dereferenced.
            ASSERT_TRUE(s);
            ASSERT_TRUE(view.click(view.calling_button(*s))) << "suit button off";
            rig.settle();
            break;
        }
        case Act::bury:
        case Act::play: {
            rig.advance(0.2);  // the hand drawn
            ASSERT_TRUE(view.click_cards(*tessaro::online::wire_cards(a.data))) << rig.hand_text();
            // Burying and playing share the steps of selecting cards and then pressing a button;
            // only the button differs. The table's message is printed on failure because it may
            // tell why the press did not work.
            ASSERT_TRUE(view.click(a.kind == Act::bury ? view.multi_screen->assign_button.data()
                                                       : view.multi_screen->play_button.data()))
                << view.message();
            rig.advance(1.0);  // the turn's poll and its steps
            break;
        }
        // The kick goes straight to the session and not through a table or presence message, so
        // the queue has to be settled here.
        case Act::kick: rig.session->on_ws_kicked("elsewhere", 4001); rig.settle(); break;
        case Act::wait: rig.advance(a.data.get<double>()); break;
    }
}

TEST(OnlineEpisodes, EachEpisodeEndsWithWhatTheTableShowsAndWhatWasSent) {
    // A marker, not the expected text itself: the comparison below replaces it with the message
    // held by the session's texts.
    const std::string baguo = "<the baguo text>";
    // In the first row the suit press sends call_card and the bury sends put_down_bottom, hence
    // two commands in that order. A dissolution sends stop_game, while a kick sends nothing and
    // gives a sign-out followed by the warning.
    const std::vector<Episode> episodes = {
        {"the client calls and buries as host",
         {on_table(episode_note("deal.started")), wait_for(1.1),
          on_presence(episode_note("card.dealt", {{"hand", wire({"7♠", "A♥"})}, {"calling_card_counts", {{"♠", 1}}}})),
          press_suit("♠"),
          on_table(episode_note("card.called", {{"called_suit", "♠"}, {"host_player", 0}, {"nickname", "Me"}})),
          wait_for(0.5),
          on_presence(episode_note("card.bottom", {{"hand", wire(kHand)}, {"is_baguo", false},
                                                   {"calling_card_counts", {{"♠", 1}}}})),
          click_bury(kBottom)},
         "",
         {"call_card", "put_down_bottom"},
         {},
         true,
         {{"assign_button", false}, {"leave_button", false}}},
        {"no call",
         {on_table(episode_note("deal.started")), on_table(episode_note("round.ended", {{"reason", "no_call"}}))},
         "No player called card, round ended.",
         {},
         {},
         true,
         {{"start_button", false}, {"mute_button", false}}},
        {"assigned host, bottom time-out, baguo",
         {on_table(episode_note("deal.started")), wait_for(1.1),
          on_table(episode_note("card.assigned", {{"called_suit", "♥"}, {"host_player", 0}, {"nickname", "Me"}})),
          wait_for(0.5),
          on_presence(episode_note("card.bottom", {{"hand", wire(kHand)}, {"is_baguo", true},
                                                   {"calling_card_counts", {{"♥", 2}}}})),
          wait_for(0.3),
          on_presence(episode_note("bottom.timeout", {{"hand", wire({"7♠", "5♣"})}})),
          on_table(episode_note("round.ended", {{"reason", "baguo"}, {"bottom_cards", wire(kBottom)}}))},
         baguo,
         {},
         {},
         true,
         {{"assign_button", false}}},
        {"invalid play",
         {on_presence(episode_note("card.play", {{"saved_hands", saved_hands({"7♠", "5♣"})}, {"trick", Json::array()}})),
          wait_for(0.3), on_table(episode_note("round.ended", {{"reason", "invalid_play"}}))},
         "The current round has ended due to an invalid play.",
         {},
         {},
         true,
         {{"play_button", false}}},
        {"crash", {on_table(episode_note("game.crashed"))}, "An error occurred on the table. Please restart.", {}, {}},
        {"not ready", {on_table(episode_note("table.not_ready"))}, "Table is not ready yet ...", {}, {}},
        {"a leave makes the client table manager",
         {on_table({{"type", "table_seat_update"}, {"action", "left"}, {"seat_no", 1}, {"nickname", "Bob"},
                    {"new_host_seat_no", 0}})},
         "Bob left the table. You become the table manager.",
         {},
         {},
         true,
         {{"start_button", true}, {"mute_button", true}}},
        {"chat and mute",
         {on_table(episode_note("table.chat_message", {{"sender_name", "Bob"}, {"message", "hi"}})),
          on_table(episode_note("table.mute_message", {{"muted_name", "Bob"}}))},
         "Player Bob has been muted.",
         {},
         {}},
        {"dissolution", {on_table({{"type", "table_dissolved"}})}, "Returned to single player mode.", {"stop_game"}, {},
         false},
        {"a kick mid-trick",
         {on_presence(episode_note("card.play", {{"saved_hands", saved_hands({"7♠", "5♣"})}, {"trick", Json::array()}})),
          wait_for(0.3), kicked()},
         "Returned to single player mode.",
         {},
         {"sign_out", "warning Multiple Login | You have been logged out due to \nlatest login from another device or browser."},
         false,
         {{"play_button", false}}},
        {"the client plays a single",
         {on_presence(episode_note("card.play", {{"saved_hands", saved_hands({"7♠", "5♣"})}, {"trick", Json::array()}})),
          click_play({"5♣"}),
          on_table(episode_note("card.played", {{"player", 0}, {"trick_leader", 0}, {"played_cards", wire({"5♣"})}}))},
         "",
         {"play_cards"},
         {},
         true,
         {{"play_button", false}}},
    };
    for (const auto& e : episodes) {
        // Names the episode in each failure, including those raised inside run().
        SCOPED_TRACE(e.name);
        // A new rig and view for each episode, so no message, command or popup carries over from
        // the one before.
        Rig rig;
        ViewTables view(rig);
        // Seat 0 makes host_player 0, player 0 and new_host_seat_no 0 in the messages above mean
        // the client.
        rig.seat_as_guest(0);
        // Every episode starts on the multiplayer table, so an expected multi_shown of false shows
        // that the acts caused the switch.
        ASSERT_TRUE(view.multi_shown());
        for (const auto& a : e.acts) {
            run(rig, view, a);
            // Ends the whole test, not just this episode: after a failed click the final checks
            // would only add noise.
            if (testing::Test::HasFatalFailure()) return;
        }
        // Gives steps still delayed after the last act a further second of clock time before the
        // end state is read.
        rig.advance(1.0);
        EXPECT_EQ(shown_message(view), e.message == baguo ? tessaro::session().texts()->baguo_message : e.message);
        // If the baguo text were empty, an empty message line would pass the comparison above;
        // this makes that case fail.
        EXPECT_FALSE(shown_message(view).empty() && e.message == baguo);
        EXPECT_EQ(rig.sent_types(), e.sent);
        EXPECT_EQ(rig.popups, e.popups);
        EXPECT_EQ(view.multi_shown(), e.multi_shown);
        // A missing button counts as off. has_button is asked first, so && skips the findChild
        // call and its dereference when there is none. An expected true thus needs the button both
        // present and enabled.
        for (const auto& [name, on] : e.buttons) EXPECT_EQ(view.multi->has_button(name) &&
                                                               view.multi_screen->findChild<QAbstractButton*>(name)->isEnabled(),
                                                           on)
                                                     << name;
        // No episode may end with the session still holding a bury or a play as pending, whether
        // it was answered, timed out or cut short by a kick.
        EXPECT_FALSE(rig.session->bury_pending());
        EXPECT_FALSE(rig.session->play_pending());
    }
}

}  // namespace
}  // namespace online_test
