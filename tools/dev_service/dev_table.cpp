// A table's rounds, played by the card rules on the table's own thread: the
// shuffled deal with calls, the bottom and its burial, anti-calls, the
// reveal and the partners, the tricks, the scores and the result. People
// play on their sockets; every other seat, and a person whose time is up,
// is played by the computer player.
#include <algorithm>
#include <cmath>
#include <optional>

#include "dev_state.h"
#include "rules_engine/rules_engine.h"

namespace dev_service {
namespace {

using namespace rules_engine;

// A card travels as a pair of texts, rank first and suit second, in the order given. cards_of
// reads the same form back, so the two must change together.
Json wire(std::span<const Card> cards) {
    Json out = Json::array();
    for (const Card c : cards) out.push_back({std::string(text(c.rank)), std::string(text(c.suit))});
    return out;
}

// Reads cards sent by a client: anything but an array of text pairs gives nullopt, and so does a
// pair for which card_from_text throws. The limit of 33 is a full hand of 25 and the 8 cards of
// the bottom. An empty array gives an empty vector, so callers check the number of cards
// themselves.
std::optional<std::vector<Card>> cards_of(const Json& v) {
    if (!v.is_array() || v.size() > 33) return std::nullopt;
    std::vector<Card> out;
    for (const Json& c : v) {
        if (!c.is_array() || c.size() != 2 || !c[0].is_string() || !c[1].is_string()) return std::nullopt;
        try {
            out.push_back(card_from_text(c[0].get<std::string>(), c[1].get<std::string>()));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return out;
}

// Whether `hand` holds every card of `cards` (as often as it is named).
bool holds(std::vector<Card> hand, std::span<const Card> cards) {
    // `hand` is a copy from which each match is erased, so a card named twice needs two copies:
    // two ♠7 against a hand with one ♠7 fail at the second.
    for (const Card c : cards) {
        const auto it = std::find(hand.begin(), hand.end(), c);
        if (it == hand.end()) return false;
        hand.erase(it);
    }
    return true;
}

// Removes one copy for each card named and passes over a card the hand lacks. Cards from a client
// therefore go through holds first, or a wrong one would go unnoticed here.
void take(std::vector<Card>& hand, std::span<const Card> cards) {
    for (const Card c : cards)
        if (const auto it = std::find(hand.begin(), hand.end(), c); it != hand.end()) hand.erase(it);
}

// Text for the log lines. A joker is written by its rank alone, any other card as rank and suit.
std::string names(std::span<const Card> cards) {
    std::string out;
    for (const Card c : cards) out += (out.empty() ? "" : " ") + std::string(text(c.rank)) + (c.rank == Rank::BJ || c.rank == Rank::RJ ? "" : std::string(text(c.suit)));
    return out;
}

// This order gives the counts below their meaning: n[k] belongs to the kind at k. The four plain
// suits stand first, so a loop up to 4 leaves out the jokers, as deal does when it assigns a call.
constexpr std::array<Suit, 6> kCallingKinds{Suit::Spade, Suit::Heart, Suit::Club, Suit::Diamond, Suit::BJ, Suit::RJ};

// A joker kind stands for the joker itself, a plain suit for its card of the lead rank.
Card calling_card(Suit s) {
    return s == Suit::BJ ? BLACK_JOKER : s == Suit::RJ ? RED_JOKER : Card{LEAD_RANK, s};
}

std::array<int, 6> counts_in(std::span<const Card> cards) {
    std::array<int, 6> n{};
    for (std::size_t k = 0; k < 6; ++k)
        n[k] = static_cast<int>(std::count(cards.begin(), cards.end(), calling_card(kCallingKinds[k])));
    return n;
}

// The keys come out in the order of kCallingKinds, as ordered_json keeps the order of insertion.
Json counts_json(const std::array<int, 6>& n) {
    Json out = Json::object();
    for (std::size_t k = 0; k < 6; ++k) out[std::string(text(kCallingKinds[k]))] = n[k];
    return out;
}

// One round at one table. Runs with the state's mutex held in `lk`, which
// every wait gives up.
class Round {
public:
    // Each seat gets a bot, a person's too: bots_[i].hand is the hand of seat i whoever plays it,
    // so the computer player can take over in the middle of a round.
    Round(DevService::State& s, Table& t, std::unique_lock<std::mutex>& lk) : s_(s), t_(t), lk_(lk) {
        for (int i = 0; i < 4; ++i) bots_.emplace_back(i, std::nullopt, LEAD_RANK);
    }

    // A stage returns false when the table is closing or when it has already sent "round.ended"
    // itself, so nothing more is sent here. The order is fixed: anti_calls settles the trump that
    // reveal reads, and reveal forms the teams that tricks and result count by.
    void play() {
        s_.say("Table " + t_.id + ": round " + std::to_string(t_.rounds) + " starts");
        table(note("table.started"));
        table(note("deal.started"));
        if (!deal()) return;
        if (!bottom()) return;
        if (!anti_calls()) return;
        reveal();
        if (!tricks()) return;
        result();
    }

private:
    // --- frames and waits -------------------------------------------------------

    void table(const Json& frame) { s_.to_table(t_, frame); }
    bool human(int seat) const { return t_.seats[std::size_t(seat)].human(); }
    const std::string& name(int seat) const { return t_.seats[std::size_t(seat)].nickname; }

    // To the person at `seat`, once the table socket has read the frames before.
    void tell(int seat, const Json& frame) {
        const int user = t_.seats[std::size_t(seat)].user_id;
        if (!user) return;
        const auto sockets = s_.table_sockets(t_.id, user);
        if (!sockets.empty()) {
            // The wait can take two seconds for each socket, so the mutex is given up for it and
            // other tables and requests go on. The shared pointers in `sockets` keep the
            // connections alive meanwhile.
            lk_.unlock();
            for (const auto& c : sockets) c->sync(std::chrono::seconds(2));
            lk_.lock();
        }
        // The seat may have changed hands while the mutex was free; a frame with a hand of cards
        // must not reach anyone but the account it was meant for.
        if (t_.seats[std::size_t(seat)].user_id == user) s_.to_user(user, frame);
    }

    bool ended() const { return t_.closing; }

    // Gives up the mutex while it waits, which is when commands can be queued. Only the closing of
    // the table cuts the wait short; a new command stays in the queue for whoever reads it next.
    // False means the round must stop.
    bool pause(double seconds) {
        if (seconds > 0)
            t_.cv.wait_for(lk_, std::chrono::duration<double>(seconds), [this] { return ended(); });
        return !ended();
    }
    // The unit of all pauses in a round. With the default of 0.8 s a step of the deal takes half
    // of it, 0.4 s, so a deal of 25 steps without a call lasts about 10 s.
    double step() const { return s_.options.pause_seconds; }

    // The next command of that type from the person at `seat`, within
    // `seconds`; nullopt when the time is up, the person left or the table ends.
    std::optional<Json> await(int seat, const std::string& type, double seconds) {
        const int user = t_.seats[std::size_t(seat)].user_id;
        // The end of the turn is fixed once, so commands that are passed over do not lengthen it.
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (true) {
            // The queue is read before the checks below, so an answer queued before the person
            // left or the table began to close is still returned. Callers that must not go on with
            // a closing table check ended() first.
            while (!t_.commands.empty()) {
                Command c = std::move(t_.commands.front());
                t_.commands.pop_front();
                if (c.seat == seat && c.body.value("type", "") == type) return std::move(c.body);
                s_.say("Table " + t_.id + ": " + c.body.value("type", std::string("?")) + " from seat " +
                       std::to_string(c.seat) + " is not what the round waits for; passed over");
            }
            if (ended() || t_.seats[std::size_t(seat)].user_id != user) return std::nullopt;
            // A command that arrives just as the time runs out still counts: with the queue not
            // empty the loop goes round once more and reads it.
            if (t_.cv.wait_until(lk_, until) == std::cv_status::timeout && t_.commands.empty()) return std::nullopt;
        }
    }

    // A turn of `person` (the account `user` at `seat`) that brought no
    // answer: the time was up, or the person left and the computer player
    // now at the seat takes the turn.
    void unanswered(int seat, int user, const std::string& person, const char* what) {
        // The same account still at the seat means the time ran out; any other occupant means the
        // person left. This writes the log line only; the caller makes the move.
        if (t_.seats[std::size_t(seat)].user_id == user)
            s_.say("Table " + t_.id + ": " + person + "'s turn time is up: the service " + what + " for them");
        else
            s_.say("Table " + t_.id + ": " + person + " left during their turn; the computer player " + name(seat) + " " +
                   what + " in their place");
    }

    // Every round that is not cut off by a closing table ends through here once, with "no_call",
    // "baguo", "invalid_play" or "normal" as the reason. `fields` carries what a reason needs
    // besides, such as the bottom's cards for "baguo".
    void end_round(const std::string& reason, Json fields = Json::object()) {
        fields["reason"] = reason;
        table(note("round.ended", std::move(fields)));
        s_.say("Table " + t_.id + ": round " + std::to_string(t_.rounds) + " ended (" + reason + ")");
    }

    // A move against the rules is not asked for again: it ends the round for the whole table. The
    // caller has to return at once, or the round would go on after its "round.ended".
    void refuse(int seat, const std::string& what) {
        s_.say("Table " + t_.id + ": " + name(seat) + "'s " + what + " breaks the rules; the round ends");
        end_round("invalid_play");
    }

    // --- the deal -------------------------------------------------------------------

    bool deal() {
        std::vector<Card> deck = create_deck();
        random_shuffle(deck);
        // The cards shown so far, kept apart from the bots' hands, which get all 25 further down.
        // Calls are judged by these, so nobody calls with a card that has not been dealt yet.
        std::array<std::vector<Card>, 4> dealt;
        int caller = -1;
        Suit suit = Suit::Spade;
        bool assigned = false;
        // Commands left from before the deal are dropped, so an old call cannot count for the new
        // cards.
        t_.commands.clear();
        for (int r = 0; r < 25 && caller < 0; ++r) {
            // The index has to match the one used for the full hands below; otherwise a person
            // would be shown cards that their final hand lacks.
            for (int i = 0; i < 4; ++i) dealt[std::size_t(i)].push_back(deck[std::size_t(r * 4 + i)]);
            for (int i = 0; i < 4; ++i) {
                if (!human(i)) continue;
                const auto& mine = dealt[std::size_t(i)];
                const Json frame = note("card.dealt", {{"hand", wire(mine)}, {"calling_card_counts", counts_json(counts_in(mine))}});
                // Only the first of these frames waits until the table socket has read
                // "table.started" and "deal.started"; the later ones go out without that wait.
                if (r == 0) tell(i, frame);
                else s_.to_user(t_.seats[std::size_t(i)].user_id, frame);
            }
            if (!pause(step() / 2)) return false;
            // A person's call: one seven of the suit among the cards dealt so far.
            while (!t_.commands.empty() && caller < 0) {
                // Calls are taken in the order they arrived and the first valid one wins, before
                // any computer seat is looked at. An invalid one is dropped without an answer or a
                // log line, and the deal goes on.
                Command c = std::move(t_.commands.front());
                t_.commands.pop_front();
                if (c.body.value("type", "") != "call_card" || !c.body.contains("suit") || !c.body["suit"].is_string())
                    continue;
                const auto called = suit_from_text(c.body["suit"].get<std::string>());
                if (!called || std::find(SUITS.begin(), SUITS.end(), *called) == SUITS.end()) continue;
                const auto& mine = dealt[std::size_t(c.seat)];
                // Exactly one copy: a seat that already shows both sevens of a suit cannot call
                // it. The other copy must still be undealt, in another hand or in the bottom.
                if (std::count(mine.begin(), mine.end(), Card{LEAD_RANK, *called}) != 1) continue;
                caller = c.seat;
                suit = *called;
            }
            // A computer seat calls from the sixth card on: a single seven of a suit it holds more than five of.
            for (int i = 0; i < 4 && caller < 0 && r >= 5; ++i) {
                // Computer seats are tried in seat order, so the lowest one that qualifies calls.
                if (human(i)) continue;
                const auto& mine = dealt[std::size_t(i)];
                for (const Suit s : SUITS) {
                    if (std::count(mine.begin(), mine.end(), Card{LEAD_RANK, s}) != 1) continue;
                    // The seven itself is counted, so six cards of the suit are enough. At r = 5 a
                    // seat holds just six cards, and all of them would have to be of that suit.
                    if (std::count_if(mine.begin(), mine.end(), [s](Card c) { return c.suit == s; }) <= 5) continue;
                    caller = i;
                    suit = s;
                    break;
                }
            }
        }
        // The rest of the deal at once: card r of seat i is the deck's card 4r + i.
        for (int i = 0; i < 4; ++i) {
            auto& hand = bots_[std::size_t(i)].hand;
            hand.clear();
            for (int r = 0; r < 25; ++r) hand.push_back(deck[std::size_t(r * 4 + i)]);
        }
        // The hands use cards 0 to 99 of the deck; what remains is the bottom, which the host
        // takes up next.
        bottom_.assign(deck.begin() + 100, deck.end());
        if (caller < 0) {
            // Nobody called: the first seat with a single seven is assigned the call.
            for (int i = 0; i < 4 && caller < 0; ++i) {
                // Counted in the full hands, so a seven dealt after the cards shown so far counts
                // as well. The order is by seat first, then by suit as in kCallingKinds.
                const auto n = counts_in(bots_[std::size_t(i)].hand);
                for (std::size_t k = 0; k < 4; ++k)
                    if (n[k] == 1) {
                        caller = i;
                        suit = kCallingKinds[k];
                        assigned = true;
                        break;
                    }
            }
        }
        // Reached only when no hand holds a single seven, that is when both sevens of each suit
        // lie together in one hand or in the bottom. There is no host then, and the round cannot
        // be played.
        if (caller < 0) {
            end_round("no_call");
            return false;
        }
        host_ = caller;
        // The called suit stays to the end of the round even when an anti-call changes the trump:
        // its seven decides who the partners are.
        called_ = suit;
        table(note(assigned ? "card.assigned" : "card.called",
                   {{"called_suit", std::string(text(suit))}, {"host_player", host_}, {"nickname", name(host_)}}));
        s_.say("Table " + t_.id + ": " + name(host_) + (assigned ? " is assigned " : " calls ") + std::string(text(suit)));
        if (!pause(step())) return false;
        // After an early call this is the first frame that shows a person all 25 of their cards.
        for (int i = 0; i < 4; ++i)
            if (human(i)) tell(i, note("deal.finished", {{"hand", wire(bots_[std::size_t(i)].hand)}}));
        table(note("deal.finished", {{"host_player", host_}}));
        return pause(step() * 2);
    }

    // --- the bottom ---------------------------------------------------------------

    // A burial of 8 of the hand's cards by the person at `seat`, or the
    // service's own when the time is up; false when the round ends.
    bool bury(int seat, std::vector<Card>& hand, bool& baguo, const Json& prompt) {
        // `hand` must already include the bottom, 33 cards, so that 25 are left after the burial.
        // `baguo` goes both ways: it comes in as whether the hand holds both called cards and is
        // cleared when a person buries neither.
        tell(seat, prompt);
        {
            // What the computer player would bury, where the client shows it.
            const auto hint = discard_bottom(hand, trump_, LEAD_RANK, false, std::nullopt).discarded;
            s_.say("Table " + t_.id + ": " + name(seat) + " may bury cards" + places_on_screen(hand, hint, std::nullopt) + " of " +
                   std::to_string(hand.size()) + " (hand order): " + names(hint));
        }
        // Kept from before the wait: by the time it ends a computer player may sit here, and
        // unanswered tells the two cases apart by the account and still names the person.
        const int user = t_.seats[std::size_t(seat)].user_id;
        const std::string person = name(seat);
        const auto cmd = await(seat, "put_down_bottom", s_.options.turn_seconds);
        if (ended()) return false;
        if (cmd) {
            const auto cards = cmd->contains("bottom_cards") ? cards_of((*cmd)["bottom_cards"]) : std::nullopt;
            // The number is checked as well as the cards themselves: with fewer or more than 8
            // buried the four hands would no longer be of equal size and the tricks would not come
            // out even.
            if (!cards || cards->size() != 8 || !holds(hand, *cards)) {
                refuse(seat, "burial");
                return false;
            }
            const Card called{LEAD_RANK, called_};
            if (baguo && std::find(cards->begin(), cards->end(), called) == cards->end()) baguo = false;
            take(hand, *cards);
            bottom_ = *cards;
            s_.say("Table " + t_.id + ": " + name(seat) + " buries " + names(*cards));
            return true;
        }
        unanswered(seat, user, person, "buries");
        auto buried = discard_bottom(hand, trump_, LEAD_RANK, baguo, called_);
        hand = std::move(buried.hand);
        bottom_ = std::move(buried.discarded);
        // The person did not choose these cards, so their client needs the hand that is left.
        // Nothing is sent when they have gone and a computer player has the seat.
        if (human(seat)) s_.to_user(t_.seats[std::size_t(seat)].user_id, note("bottom.timeout", {{"hand", wire(hand)}}));
        return true;
    }

    bool bottom() {
        auto& host = bots_[std::size_t(host_)];
        // The host holds 33 cards from here until the burial, which replaces bottom_ with the
        // cards put down.
        host.hand.insert(host.hand.end(), bottom_.begin(), bottom_.end());
        const Card called{LEAD_RANK, called_};
        // The call needed a single seven, but the second may have come later in the deal or with
        // the bottom. Example: called with one ♥7 at the tenth card, the other ♥7 dealt at the
        // twentieth.
        baguo_ = std::count(host.hand.begin(), host.hand.end(), called) == 2;
        if (human(host_)) {
            const Json prompt = note("card.bottom", {{"hand", wire(host.hand)}, {"is_baguo", baguo_},
                                                     {"calling_card_counts", counts_json(counts_in(host.hand))}});
            if (!bury(host_, host.hand, baguo_, prompt)) return false;
        } else {
            if (baguo_) {
                // The computer host keeps both called cards with a long trump suit.
                const auto trumps = std::count_if(host.hand.begin(), host.hand.end(), [this](Card c) {
                    // trump_ is still unset here, so trumps are counted as if the called suit
                    // stayed the trump: both kinds of joker, every seven and the cards of that
                    // suit.
                    return c.rank == Rank::BJ || c.rank == Rank::RJ || c.rank == LEAD_RANK || c.suit == called_;
                });
                // From 15 trumps among the 33 cards on, the flag is cleared, and the round can
                // then no longer end as "baguo".
                if (trumps > 14) baguo_ = false;
            }
            auto buried = discard_bottom(host.hand, trump_, LEAD_RANK, baguo_, called_);
            host.hand = std::move(buried.hand);
            bottom_ = std::move(buried.discarded);
            if (!pause(step() * 2)) return false;
        }
        // Settles the flag for the burials the service made itself, by a computer host or for a
        // person whose time ran out. From here on a true baguo_ means that a called card lies in
        // the bottom.
        if (baguo_ && std::find(bottom_.begin(), bottom_.end(), called) == bottom_.end()) baguo_ = false;
        table(note("card.bottom", {{"host_player", host_}}));
        return pause(step());
    }

    // --- anti-calls -----------------------------------------------------------------

    bool anti_calls() {
        table(note("anti_call.waiting"));
        if (!pause(step() * 2)) return false;
        // The strength of the anti-call in force; a later one must be worth more. `last` is the
        // seat that made it, which is not asked to beat itself.
        int value = 0;
        int last = -1;
        // The first pass asks the three seats after the host, the second also the host. Example
        // with host 1: seats 2, 3 and 0 are asked; if only 3 anti-calls, the second pass asks 1, 2
        // and 0.
        for (int pass = 1; pass <= 2; ++pass) {
            bool any = false;
            for (int k = 0; k < 4; ++k) {
                const int p = (host_ + k) % 4;
                if ((pass == 1 && p == host_) || p == last) continue;
                if (pass == 2 && last < 0) break;
                // Counted anew at each turn, because a seat that anti-called has since taken up
                // the bottom and buried other cards.
                const auto n = counts_in(bots_[std::size_t(p)].hand);
                std::vector<Suit> offered;
                // An anti-call takes both copies of a kind, and only kinds worth more than the one
                // in force are offered. A seat with none to offer is passed over without a frame
                // or a wait.
                for (std::size_t j = 0; j < 6; ++j)
                    if (n[j] == 2 && anti_call_suit_value(kCallingKinds[j]) > value) offered.push_back(kCallingKinds[j]);
                if (offered.empty()) continue;
                std::optional<Suit> chosen;
                if (human(p)) {
                    Json names = Json::array();
                    std::string listed;
                    for (const Suit s : offered) {
                        names.push_back(std::string(text(s)));
                        listed += " " + std::string(text(s));
                    }
                    tell(p, note("anti_call.calling", {{"anti_suits", names}}));
                    s_.say("Table " + t_.id + ": " + name(p) + " may anti-call with" + listed);
                    const int user = t_.seats[std::size_t(p)].user_id;
                    const std::string person = name(p);
                    // At most 30 s, even if a turn may take longer: with the default turn time of
                    // 60 s the answer is still due after 30.
                    const auto cmd = await(p, "anti_call", std::min(30.0, s_.options.turn_seconds));
                    if (ended()) return false;
                    const std::string head = "Table " + t_.id + ": " + person;
                    if (cmd) {
                        // A missing field reads as null, which declines. An answer that was not
                        // offered counts as declining too; unlike a bad burial or play it does not
                        // end the round.
                        const Json answer = cmd->contains("anti_called_trump") ? (*cmd)["anti_called_trump"] : Json();
                        if (answer.is_string()) {
                            const auto s = suit_from_text(answer.get<std::string>());
                            if (s && std::find(offered.begin(), offered.end(), *s) != offered.end()) chosen = s;
                        }
                        if (answer.is_null()) s_.say(head + " does not anti-call");
                        else if (!chosen) s_.say(head + "'s anti-call with " + answer.dump() + " is none of those offered; no anti-call");
                    } else if (t_.seats[std::size_t(p)].user_id == user) {
                        // When the person left instead, nothing is written and no choice is made:
                        // the computer player now at the seat lets this turn pass.
                        s_.say(head + "'s anti-call time is up: no anti-call");
                    }
                } else {
                    // Sorted from the lowest value up, so the computer player takes the cheapest
                    // kind for which it holds enough trumps.
                    std::stable_sort(offered.begin(), offered.end(),
                                     [](Suit a, Suit b) { return anti_call_suit_value(a) < anti_call_suit_value(b); });
                    for (const Suit s : offered) {
                        const bool joker = s == Suit::BJ || s == Suit::RJ;
                        const auto trumps = get_cards_of_suit(bots_[std::size_t(p)].hand, LogicalSuit::Trump,
                                                              joker ? Suit::BJ : s, LEAD_RANK);
                        // Four trumps are enough for a joker kind, seven are needed for a plain
                        // suit. They are counted as if that kind were already the trump.
                        if ((joker && trumps.size() > 3) || trumps.size() > 6) {
                            chosen = s;
                            break;
                        }
                    }
                }
                if (!chosen) continue;
                any = true;
                // Recorded before the burial, since bury and discard_bottom read the new trump_
                // and the next seats must offer more than this value.
                value = anti_call_suit_value(*chosen);
                last = p;
                anti_ = *chosen;
                trump_ = *chosen;
                const std::string suit_name(text(*chosen));
                s_.say("Table " + t_.id + ": " + name(p) + " anti-calls " + suit_name);
                table(note("anti_call.called", {{"player", p}, {"anti_called_trump", suit_name}, {"nickname", name(p)}}));
                auto& seat = bots_[std::size_t(p)];
                // The anti-caller takes up the 8 cards buried last and buries 8 of the 33 anew.
                // The bottom thus passes on with each anti-call, and the last burial is the one
                // that counts at the end.
                seat.hand.insert(seat.hand.end(), bottom_.begin(), bottom_.end());
                if (human(p)) {
                    Json names = Json::array();
                    for (const Suit s : offered) names.push_back(std::string(text(s)));
                    // Only the host's burial can make a baguo, so bury gets a flag of its own here
                    // and baguo_ is left alone.
                    bool no_baguo = false;
                    const Json prompt = note("anti_call.called", {{"hand", wire(seat.hand)},
                                                                  {"calling_card_counts", counts_json(counts_in(seat.hand))},
                                                                  {"anti_called_trump", suit_name}, {"anti_suits", names}});
                    if (!bury(p, seat.hand, no_baguo, prompt)) return false;
                } else {
                    if (!pause(step() * 2)) return false;
                    auto buried = discard_bottom(seat.hand, trump_, LEAD_RANK, false, std::nullopt);
                    seat.hand = std::move(buried.hand);
                    bottom_ = std::move(buried.discarded);
                }
                table(note("card.bottom", {{"host_player", p}}));
                if (!pause(step() * 2)) return false;
            }
            // Without an anti-call in the first pass there is no second one, so the host is not
            // asked at all.
            if (!any) break;
        }
        // baguo_ is looked at only when nobody anti-called: an anti-call saves a round that would
        // otherwise end here.
        if (!anti_) {
            table(note("anti_call.none"));
            if (baguo_) {
                s_.say("Table " + t_.id + ": the host buried a called card and keeps the other; the round ends");
                end_round("baguo", {{"bottom_cards", wire(bottom_)}});
                return false;
            }
        }
        // Without an anti-call the called suit is the trump. From here on trump_ has a value,
        // which reveal relies on when it dereferences it.
        if (!trump_) trump_ = called_;
        return pause(step());
    }

    // --- the reveal and the tricks --------------------------------------------------------

    void reveal() {
        table(note("called_card.reveal", {{"called_suit", std::string(text(called_))},
                                          {"trump_suit", std::string(text(*trump_))}, {"host_player", host_}}));
        // The pointers stay valid because bots_ is not resized after the constructor.
        std::array<SeatPlayer*, 4> seats{};
        for (int i = 0; i < 4; ++i) {
            auto& b = bots_[std::size_t(i)];
            b.trump_suit = trump_;
            b.is_anti_called = anti_.has_value();
            // The hands have been in the order of dealing and burying until now; the hand order
            // needs the final trump.
            std::stable_sort(b.hand.begin(), b.hand.end(), HandOrder{trump_, LEAD_RANK});
            seats[std::size_t(i)] = &b;
        }
        // The partners are found from who holds the called card, so this has to happen before the
        // first trick takes cards out of the hands.
        teams_ = find_partners(seats, Card{LEAD_RANK, called_});
        for (const int id : teams_.attack_team) bots_[std::size_t(id)].in_attack_team = true;
        // A defence of one is the host alone against the three others.
        is_1v3_ = teams_.defense_team.size() == 1;
    }

    bool in_attack(int seat) const {
        return std::find(teams_.attack_team.begin(), teams_.attack_team.end(), seat) != teams_.attack_team.end();
    }

    // The cards `seat` puts into the trick; nullopt when the round ends.
    std::optional<std::vector<Card>> decide(int seat, const Trick& trick) {
        auto& bot = bots_[std::size_t(seat)];
        // Handed over before each decision, because tricks adds to voids_ as the cards fall, even
        // within a trick.
        bot.suit_empty_players = voids_;
        if (human(seat)) {
            Json hands = Json::array();
            for (const auto& b : bots_) hands.push_back(wire(b.hand));
            Json entries = Json::array();
            for (const auto& e : trick) entries.push_back({e.player, wire(e.cards)});
            tell(seat, note("card.play", {{"saved_hands", hands}, {"trick", entries}}));
            {
                // Asked only for the hint in the log. The person's own cards are checked against
                // bot.hand afterwards, so this relies on play leaving the hand as it is.
                const std::vector<Card> hint = bot.play(trick);
                s_.say("Table " + t_.id + ": " + name(seat) + " may play cards" + places_on_screen(bot.hand, hint, trump_) + " of " +
                       std::to_string(bot.hand.size()) + " (hand order): " + names(hint));
            }
            const int user = t_.seats[std::size_t(seat)].user_id;
            const std::string person = name(seat);
            const auto cmd = await(seat, "play_cards", s_.options.turn_seconds);
            if (ended()) return std::nullopt;
            if (cmd) {
                auto cards = cmd->contains("cards_played") ? cards_of((*cmd)["cards_played"]) : std::nullopt;
                if (!cards || cards->empty() || !holds(bot.hand, *cards)) {
                    refuse(seat, "play");
                    return std::nullopt;
                }
                // A lead is judged by its shape alone and, for a flush, against the other hands. A
                // follow has to match the number of cards led and pass check_follow, which needs
                // the hand with the played cards still in it.
                if (trick.empty()) {
                    if (!is_valid_lead(*cards, trump_, LEAD_RANK)) {
                        refuse(seat, "lead");
                        return std::nullopt;
                    }
                    const Pattern pattern = detect_pattern(*cards, trump_, LEAD_RANK);
                    if (is_flush(pattern)) {
                        std::array<std::vector<Card>, 4> all;
                        for (int i = 0; i < 4; ++i) all[std::size_t(i)] = bots_[std::size_t(i)].hand;
                        // Whether a flush stands depends on what the other seats hold, so all four
                        // hands go in. A flush that can be beaten is not refused: it is cut down
                        // to the candidate cards, and the round goes on with those.
                        const auto r = is_valid_flush_lead(pattern, *cards, seat, all, trump_, LEAD_RANK);
                        if (r.message != FlushVerdict::Success) {
                            s_.say("Table " + t_.id + ": " + name(seat) + "'s flush can be beaten; the cards the rules name are led instead");
                            *cards = r.candidate;
                        }
                    }
                } else if (cards->size() != trick.front().cards.size() ||
                           check_follow(bot.hand, trick.front().cards, *cards, trump_, LEAD_RANK).verdict !=
                               FollowVerdict::Accepted) {
                    refuse(seat, "play");
                    return std::nullopt;
                }
                s_.say("Table " + t_.id + ": " + name(seat) + " plays " + names(*cards));
                return cards;
            }
            unanswered(seat, user, person, "plays");
        }
        // Computer seats come here directly, a person's seat when the time is up or the person has
        // left. The hand is the same either way, so the takeover needs no further step.
        std::vector<Card> cards = bot.play(trick);
        // A follow must not have more cards than the lead, so extra ones are dropped from the end;
        // a lead keeps its size.
        if (!trick.empty() && cards.size() > trick.front().cards.size()) cards.resize(trick.front().cards.size());
        return cards;
    }

    bool tricks() {
        // The host leads the first trick even when another seat made the last anti-call.
        int leader = host_;
        std::array<std::int64_t, 4> scores{};
        std::int64_t attack = 0;
        bool revealed = false;
        const Card called{LEAD_RANK, called_};
        Trick trick;
        // Every seat plays as many cards as were led, so the hands run out together and one empty
        // hand ends the play.
        const auto all_hold = [this] {
            return std::all_of(bots_.begin(), bots_.end(), [](const RuleBasedBot& b) { return !b.hand.empty(); });
        };
        while (all_hold()) {
            table(note("trick.started"));
            trick.clear();
            for (int k = 0; k < 4; ++k) {
                const int p = (leader + k) % 4;
                auto cards = decide(p, trick);
                if (!cards) return false;
                auto& bot = bots_[std::size_t(p)];
                // decide only names the cards; they leave the hand here, after all checks that
                // need the full hand.
                take(bot.hand, *cards);
                if (!trick.empty() && !trick.front().cards.empty()) {
                    // A follower who plays a card outside the suit led has run out of it. Example:
                    // on a lead of two spades, one spade and one heart show that the seat is out
                    // of spades. Suits are those of get_card_suit under the current trump, and one
                    // such card is enough, so the loop stops there.
                    const auto lead_suit = get_card_suit(trick.front().cards.front(), trump_, LEAD_RANK);
                    for (const Card c : *cards) {
                        if (get_card_suit(c, trump_, LEAD_RANK) == lead_suit) continue;
                        auto& list = voids_[lead_suit];
                        if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
                        break;
                    }
                }
                // Added after the check for missing suits, for which an empty trick marks the
                // leader.
                trick.push_back({p, *cards});
                table(note("card.played", {{"player", p}, {"trick_leader", leader}, {"played_cards", wire(*cards)}}));
                if (!revealed) {
                    // Both copies in one play, or one from a host who plays alone, show a 1v3; one
                    // copy from another seat shows the partner. One copy from a host with a
                    // partner reveals nothing yet. The frame goes out at most once in a round.
                    const auto copies = std::count(cards->begin(), cards->end(), called);
                    if (copies == 2 || (copies == 1 && p == host_ && is_1v3_)) {
                        revealed = true;
                        table(note("partner.revealed", {{"player", host_}, {"is_1v3", true}, {"host_player", host_}}));
                    } else if (copies == 1 && p != host_) {
                        revealed = true;
                        table(note("partner.revealed", {{"player", p}, {"is_1v3", false}}));
                    }
                }
                if (!pause(k == 3 ? step() * 2 : step())) return false;
            }
            const std::int64_t points = calculate_score(trick);
            const int winner = get_winner(trick, trump_, LEAD_RANK);
            // The winner's own score gets the points in either case, the attack's total only when
            // the winner is on its side: a 20-point trick won by the defence leaves the attack
            // where it was.
            scores[std::size_t(winner)] += points;
            if (in_attack(winner)) attack += points;
            for (auto& b : bots_) b.total_attack_score = attack;
            table(note("score.total", {{"total_attack_score", attack}}));
            table(note("score.update", {{"scores", scores}}));
            leader = winner;
        }
        total_ = attack;
        // `leader` is the winner of the last trick by now. Only if that seat belongs to the attack
        // do the points in the bottom count, worked out with the number of cards led in that
        // trick, which `trick` still holds.
        if (in_attack(leader)) {
            // calculate_score takes the entries of a trick, so the bottom is passed as a trick of
            // one entry.
            const TrickEntry b{leader, bottom_};
            total_ = calculate_total_score(attack, calculate_score(std::span<const TrickEntry>(&b, 1)),
                                           static_cast<int>(trick.empty() ? 0 : trick.front().cards.size()));
        }
        return true;
    }

    void result() {
        // 80 points are the attack's goal: at 79 the host's side wins, at 80 the attack does.
        const bool host_wins = total_ < 80;
        table(note("show.bottom", {{"bottom_cards", wire(bottom_)}}));
        table(note("score.total", {{"total_attack_score", total_}}));
        table(note("round.winner", {{"host_wins", host_wins}}));
        // The people still seated at the end, not those who began the round.
        int people = 0;
        for (const auto& seat : t_.seats) people += seat.human() ? 1 : 0;
        for (int i = 0; i < 4; ++i)
            if (human(i))
                tell(i, note("round.result", {{"is_winner", in_attack(i) != host_wins}, {"is_1v3", is_1v3_},
                                              {"total_attack_score", total_}, {"num_user", people}}));
        s_.say("Table " + t_.id + ": the attack has " + std::to_string(total_) + " points; " +
               (host_wins ? "the host's side wins" : "the attack wins"));
        end_round("normal");
    }

    DevService::State& s_;
    Table& t_;
    // Held by run_table between waits. The waits of the round must go through this lock, as it is
    // what frees the state for the other threads.
    std::unique_lock<std::mutex>& lk_;
    std::vector<RuleBasedBot> bots_;
    // The cards left by the deal at first, then those of the latest burial.
    std::vector<Card> bottom_;
    int host_ = 0;
    Suit called_ = Suit::Spade;
    // Empty until an anti-call sets it or anti_calls ends; the host's burial is therefore made
    // without a trump.
    TrumpSuit trump_;
    std::optional<Suit> anti_;
    bool baguo_ = false;
    Teams teams_;
    bool is_1v3_ = false;
    // For each suit, trump being one of them, the seats seen to have run out of it.
    SuitEmptyPlayers voids_;
    // The attack's final points, with the bottom's share if it won the last trick; set only when
    // all tricks were played.
    std::int64_t total_ = 0;
};

}  // namespace

std::string places_on_screen(std::vector<Card> hand, std::span<const Card> cards, TrumpSuit trump) {
    std::stable_sort(hand.begin(), hand.end(), HandOrder{trump, LEAD_RANK});
    // The client shows the run of trump-rank cards, whose order the hand
    // order leaves open, with the trump suit's first, then by suit.
    const auto is_rank = [](Card c) { return c.rank == LEAD_RANK; };
    const auto first = std::find_if(hand.begin(), hand.end(), is_rank);
    // One past the last trump-rank card. Without any such card `first` is the end and `last` the
    // beginning, so the sorting below is skipped.
    const auto last = std::find_if(hand.rbegin(), hand.rend(), is_rank).base();
    if (first < last) {
        const bool jokers = trump && (*trump == Suit::BJ || *trump == Suit::RJ);
        const auto key = [&](Card c) {
            // With ♥ as trump, ♥7 gets 0 and the others 1, so ♠7 ♥7 ♦7 becomes ♥7 ♠7 ♦7. With a
            // joker as trump, or none at all, the first part is the same for each card and the
            // suit alone decides.
            const int off = jokers || !(trump && c.suit == *trump) ? 1 : 0;
            return std::pair{jokers ? 0 : off, static_cast<int>(c.suit)};
        };
        std::stable_sort(first, last, [&](Card a, Card b) { return key(a) < key(b); });
    }
    std::vector<bool> used(hand.size());
    std::string out;
    for (const Card c : cards)
        for (std::size_t i = 0; i < hand.size(); ++i)
            if (!used[i] && hand[i] == c) {
                // Marks the place as taken, so that two equal cards get two places: a pair of ♠9
                // at the fifth and sixth place gives " 5 6", not " 5 5". A card the hand lacks
                // adds nothing.
                used[i] = true;
                out += " " + std::to_string(i + 1);
                break;
            }
    return out;
}

void DevService::State::run_table(Table& t) {
    // Held for the life of the thread except during waits, both here and inside the round.
    std::unique_lock lk(m);
    while (!t.closing) {
        // A table with a person as manager deals when the manager asks;
        // a computer manager deals once every person at the table has the
        // table open, a moment after the last round (and after the people
        // told they may now enter had the time to).
        const auto due = [&] {
            if (t.start) return true;
            // A person who manages the table has to ask for each round; time alone never starts
            // one.
            if (t.seats[std::size_t(t.manager)].human()) return false;
            bool someone = false;
            for (const auto& seat : t.seats) {
                if (!seat.human()) continue;
                someone = true;
                if (!has_table_socket(t.id, seat.user_id)) return false;
            }
            // With the default pause of 0.8 s this is 3.2 s, with no pause 2 s. Ten more are added
            // while people told they may enter are expected, 13.2 s in the first case.
            const double rest = std::max(2.0, 4 * options.pause_seconds) + (t.ready.empty() ? 0.0 : 10.0);
            return someone && Clock::now() - t.last_end >= std::chrono::duration<double>(rest);
        };
        // Opening a socket or the passing of time need not wake this wait, so the condition is
        // looked at again every 200 ms.
        t.cv.wait_for(lk, std::chrono::milliseconds(200), [&] { return t.closing || due(); });
        if (t.closing || !due()) continue;
        t.start = false;
        t.running = true;
        ++t.rounds;
        // The places held for those told to enter lapse once a round begins.
        t.ready.clear();
        {
            // A new Round for each deal, so hands, trump, teams and known missing suits do not
            // carry over.
            Round round(*this, t, lk);
            round.play();
        }
        t.running = false;
        t.last_end = Clock::now();
        // Answers that came too late for the round are dropped.
        t.commands.clear();
        // A table closed during the round admits nobody: those waiting get no notice.
        if (t.closing) break;
        // Those approved while the round was played may come in now.
        for (const int user : std::exchange(t.waiting, {})) {
            // Being in `ready` delays the next deal and keeps an otherwise empty table open; being
            // in `invited` is what lets the account sit down.
            t.ready.push_back(user);
            t.invited.insert(user);
            to_user(user, note("table.join_request_ready", {{"table_id", t.id}}));
        }
        for (const int id : std::exchange(t.waiting_scripted, {})) {
            // Looked up for each friend in turn, since the one before may have taken the last free
            // seat. A friend who finds none is dropped from the list, not kept for the next round.
            const int seat = free_seat(t);
            if (const Scripted* s = scripted_by_id(id); s && seat >= 0) sit_down(t, seat, scripted_seat(*s));
        }
        // Played out with nobody at it and nobody to come in: closed.
        if (t.ready.empty() && std::none_of(t.seats.begin(), t.seats.end(), [](const Seat& s) { return s.human(); })) {
            say("Table " + t.id + ": nobody left; the table closes");
            t.closing = true;
        }
    }
}

}  // namespace dev_service
