/*
 * Supplies the cards, saved rounds and service double that the saved-round tests work with. One
 * record is a tiny fixed round whose fields mirror a golden JSON text; the other deals a whole
 * table and then plays tricks, leaving winner and points to the rules engine. The service double
 * notes a call, and for updates its JSON body, before returning the reply the test has configured,
 * so a call answered with nothing is still on record.
 */
#include "record_fixture.h"

#include <algorithm>
#include <stdexcept>

namespace record_test {

using rules_engine::Card;
using nlohmann::ordered_json;

// Jokers pass the same text as rank and suit. Other cards are split by bytes, not characters:
// "10♦" is five bytes, which leaves the rank "10" before the three-byte suit.
Card card(std::string_view text) {
    if (text == "BJ" || text == "RJ") return rules_engine::card_from_text(text, text);
    // The suit symbol is the last three bytes (UTF-8).
    if (text.size() < 4) throw std::invalid_argument("card text");
    return rules_engine::card_from_text(text.substr(0, text.size() - 3), text.substr(text.size() - 3));
}

std::vector<Card> cards(std::initializer_list<std::string_view> texts) {
    std::vector<Card> out;
    for (auto t : texts) out.push_back(card(t));
    return out;
}

const char* const GOLDEN_TEXT =
    R"({"game_state_id": "Quibb-Mia-1700000000", "is_called": true, "called_suit": "\u2660", "host_player": 2, )"
    R"("is_anti_called": false, "anti_called_trump": null, "bottom_cards": [["5", "\u2665"], ["K", "\u2663"]], )"
    R"("trump_rank": "7", "trump_suit": "\u2660", "saved_scores": [0, 10, 0, 5], "saved_hands": [[["A", "\u2660"]], )"
    R"([["BJ", "BJ"]], [["10", "\u2666"]], [["7", "\u2663"]]], "saved_partners": [[2], [3], [0], [1]], )"
    R"("saved_teams": [[0, 2], [1, 3]], "saved_trick_winner": 1, "trick_history": [[[2, [["3", "\u2660"]]], )"
    R"([3, [["K", "\u2660"]]], [0, [["4", "\u2660"]]], [1, [["5", "\u2660"]]]]], "is_partner_revealed": false, )"
    R"("suit_empty_players": {"\u2660": [], "\u2665": [], "\u2663": [], "\u2666": [], "TRUMP": [3]}})";

// Has to change together with GOLDEN_TEXT. The trump rank "7" is not assigned here, so it rests on
// the default of the record's values.
tessaro::SavedRound golden_record() {
    tessaro::SavedRound r;
    r.game_state_id = "Quibb-Mia-1700000000";
    auto& v = r.values;
    v.is_called = true;
    v.called_suit = rules_engine::Suit::Spade;
    v.host_player = 2;
    v.bottom_cards = cards({"5♥", "K♣"});
    v.trump_suit = rules_engine::Suit::Spade;
    v.saved_scores = {0, 10, 0, 5};
    v.saved_hands = {cards({"A♠"}), cards({"BJ"}), cards({"10♦"}), cards({"7♣"})};
    v.saved_partners = {{2}, {3}, {0}, {1}};
    v.saved_teams = {std::vector<int>{0, 2}, std::vector<int>{1, 3}};
    v.saved_trick_winner = 1;
    v.trick_history = {{{2, cards({"3♠"})}, {3, cards({"K♠"})}, {0, cards({"4♠"})}, {1, cards({"5♠"})}}};
    v.suit_empty_players[rules_engine::LogicalSuit::Trump] = {3};
    // The points of the second team, seats 1 and 3: 10 + 5. GOLDEN_TEXT has no key for this field.
    r.attack_total_at_capture = 15;
    return r;
}

tessaro::SavedRound dealt_record(int tricks_done) {
    const auto deck = rules_engine::create_deck(2);
    tessaro::SavedRound r;
    r.game_state_id = "Quibb-Mia-1700000100";
    auto& v = r.values;
    v.is_called = true;
    v.called_suit = rules_engine::Suit::Heart;
    v.host_player = 0;
    v.trump_suit = rules_engine::Suit::Heart;
    // Card i goes to seat i % 4, which gives 25 cards to each seat; the deck from index 100 on
    // becomes the bottom.
    for (std::size_t i = 0; i < 100; ++i) v.saved_hands[i % 4].push_back(deck[i]);
    v.bottom_cards.assign(deck.begin() + 100, deck.end());

    // The teams as the teams step forms them: the holders of the called card defend.
    const Card called{v.trump_rank, *v.called_suit};
    std::vector<int> defence, attack;
    for (int seat = 0; seat < 4; ++seat) {
        const auto& hand = v.saved_hands[std::size_t(seat)];
        (std::find(hand.begin(), hand.end(), called) != hand.end() ? defence : attack).push_back(seat);
    }
    v.saved_teams = {defence, attack};
    v.saved_partners.assign(4, {});
    for (int seat = 0; seat < 4; ++seat) {
        auto& partners = v.saved_partners[std::size_t(seat)];
        if (std::find(defence.begin(), defence.end(), seat) != defence.end()) {
            // A lone defender, holding both copies of the called card, is listed as their own
            // partner. Two defenders name each other, and an attacker gets the one or two other
            // attackers.
            partners = defence.size() == 1 ? std::vector<int>{seat}
                                           : std::vector<int>{defence[0] == seat ? defence[1] : defence[0]};
        } else {
            for (int id : attack)
                if (id != seat) partners.push_back(id);
        }
    }

    // Each seat plays its first card, from the host on; the winner leads next and takes the points.
    int leader = *v.host_player;
    // tricks_done may be at most 25, because each trick takes the front card of all four hands.
    // With 0 the loop is skipped and the host stays as the saved trick winner.
    for (int t = 0; t < tricks_done; ++t) {
        rules_engine::Trick trick;
        for (int i = 0; i < 4; ++i) {
            const int seat = (leader + i) % 4;
            auto& hand = v.saved_hands[static_cast<std::size_t>(seat)];
            trick.push_back({seat, {hand.front()}});
            hand.erase(hand.begin());
        }
        leader = rules_engine::get_winner(trick, v.trump_suit, v.trump_rank);
        v.saved_scores[static_cast<std::size_t>(leader)] += rules_engine::calculate_score(trick);
        v.trick_history.push_back(std::move(trick));
    }
    v.saved_trick_winner = leader;
    r.attack_total_at_capture = 40;
    return r;
}

bool RecordingService::is_connected() {
    calls.push_back("is_connected");
    return connected;
}

std::optional<ordered_json> RecordingService::get_game_state() {
    calls.push_back("get_game_state");
    return game_state_copy;
}

// Unset fields, and an empty id, get no key at all, so a test can tell "not sent" from "sent as
// zero". An update with nothing set still adds an empty object, which keeps one body per update
// call.
std::optional<ordered_json> RecordingService::update_game_state(const api_link::GameStateUpdate& update) {
    calls.push_back("update_game_state");
    ordered_json body = ordered_json::object();
    if (update.game_state_id && !update.game_state_id->empty()) body["game_state_id"] = *update.game_state_id;
    if (update.load_count) body["game_state_load_count"] = *update.load_count;
    if (update.game_state_total_score) body["game_state_total_score"] = *update.game_state_total_score;
    bodies.push_back(body);
    return update_reply;
}

std::optional<ordered_json> RecordingService::update_game_progress(const ordered_json& records_data) {
    calls.push_back("update_game_progress");
    bodies.push_back(records_data);
    return progress_reply;
}

}  // namespace record_test
