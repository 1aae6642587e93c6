// The presence socket's notifications: what concerns the local player alone.
#include <algorithm>

#include <spdlog/spdlog.h>

#include "tessaro/online/table_session.h"
#include "tessaro/online/wire_values.h"
#include "tessaro/round/live_round.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro::online {

namespace {

using rules_engine::Suit;

// Takes the cards by value, so the list a caller passes stays in its own order. The stable sort
// keeps cards that compare equal in the order they came. Callers in presence pass std::nullopt as
// the trump suit except in card.play, which passes the suit held in live_.
std::vector<Card> sorted(std::vector<Card> cards, rules_engine::TrumpSuit trump_suit, rules_engine::Rank trump_rank) {
    std::stable_sort(cards.begin(), cards.end(), rules_engine::HandOrder{trump_suit, trump_rank});
    return cards;
}

// The names of suit_and_jokers ("♠" .. "♦", "BJ", "RJ"); anything else drops.
std::vector<Suit> suit_names_of(const Fields& f, const std::string& key) {
    std::vector<Suit> out;
    // A missing key gives an empty list, while a value of the wrong shape drops the whole
    // notification. The callers treat empty differently: anti_call.calling then does nothing, and
    // anti_call.called only skips its button update.
    if (!f.has(key)) return out;
    const Json& v = f.raw(key);
    if (!v.is_array()) f.drop(key);
    for (const auto& name : v) {
        if (!name.is_string()) f.drop(key);
        const auto s = rules_engine::suit_from_text(name.get<std::string>());
        if (!s) f.drop(key);
        out.push_back(*s);
    }
    return out;
}


}  // namespace

// Dispatches one notification by name. The invitation and join events come first and cope with a
// null table, and the round events follow behind a shared check. A bad field leaves the branch
// through Dropped, caught at the end, so whatever the branch changed before reading that field
// stays changed.
void TableSession::presence(Task& task, const Json& data) {
    // A missing or non-string event becomes an empty name, which matches no branch and ends
    // quietly at the list of round events.
    const std::string name = data.contains("event") && data["event"].is_string() ? data["event"].get<std::string>() : "";
    Fields f(data, name);
    try {
        OnlineTable* t = table();
        const bool chinese = zh();

        // Invitations and join requests need no table screen.
        if (name == "table.invite") {
            const Json table_id = f.raw("table_id");
            std::string host = f.text("host_name");
            if (host.empty()) host = "Host";
            if (services_.invite_popup) services_.invite_popup(f.raw("host_id"), host, table_id);
            return;
        }
        if (name == "invite.declined") {
            if (t) t->set_message(f.text("user_nickname") + (chinese ? " 选择这次不加入牌桌。" : " chooses not to join this time."));
            return;
        }
        if (name == "table.join_request") {
            // The popup is handed this id along with the name, so a request with no usable id is
            // ignored before anything opens.
            if (!truthy(f.raw("request_id"))) return;
            std::string who = f.text("requester_nickname");
            if (who.empty()) who = "Requester";
            if (services_.join_request_popup) services_.join_request_popup(f.raw("request_id"), who);
            return;
        }
        if (name == "table.join_request_result") {
            const Json decision = f.raw("decision");
            const std::string host = f.text("host_nickname");
            if (decision == "reject") {
                if (t) t->set_message(host + (chinese ? " 拒绝了您的加入请求。" : " rejected your join request."));
            } else if (decision == "approve") {
                const Json table_id = f.raw("table_id");
                if (t) t->set_message(host + (chinese ? " 接受了您的加入请求。" : " accepted your join request."));
                // Approval has two outcomes. With status "approved" the table is entered now if
                // the id is a string or an integer. With any other status the player waits with
                // new_button disabled, and a later table.join_request_ready does the entering.
                if (f.raw("status") == "approved") {
                    if (table_id.is_string() || table_id.is_number_integer()) enter_table(table_id);
                } else if (t) {
                    t->set_message(chinese ? "等待当前牌局结束..." : "Waiting for current game to finish...");
                    if (t->has_button("new_button")) t->set_enabled("new_button", false);
                }
            }
            return;
        }
        if (name == "table.join_request_ready") {
            const Json table_id = f.raw("table_id");
            if (t) t->set_message(chinese ? "加入牌桌 。。。" : "Joining table ...");
            if (table_id.is_string() || table_id.is_number_integer()) enter_table(table_id);
            return;
        }

        // The round and turn notifications belong to a table: none is shown
        // without a table socket, a table screen or a human seat.
        static const char* round_events[] = {"card.dealt",        "deal.finished",    "card.bottom",
                                             "bottom.timeout",    "anti_call.calling", "anti_call.called",
                                             "card.play",         "round.result"};
        // Unknown names end here without a log line. A new round event therefore needs an entry in
        // this list as well as its own branch below, or the branch is not reached.
        if (std::find(std::begin(round_events), std::end(round_events), name) == std::end(round_events)) return;
        auto seat = human();
        if (!link_ || !t || !seat) return;
        const rules_engine::Rank rank = live_.with([](const LiveRound& r) { return r.trump_rank; });

        if (name == "card.dealt") {
            const auto hand = f.hand("hand");
            if (hand.empty()) return;
            // Arms the one result that round.result may deliver. It is set before the counts are
            // read, so a deal whose calling_card_counts is malformed still lets the round's result
            // through.
            result_due_ = true;
            const bool called = live_.with([](const LiveRound& r) { return r.is_called; });
            Json counts;
            // Counts matter only while nobody has called. After a call the field is not even read,
            // so a bad value in it cannot drop the hand, and human_counts_ and the buttons keep
            // their state.
            if (!called) counts = f.counts("calling_card_counts");
            if (!called) {
                human_counts_ = counts;
                for (const auto& [key, n] : counts.items()) {
                    const auto s = rules_engine::suit_from_text(key);
                    // Jokers and unknown names are skipped, and a count other than 1 or 2 leaves
                    // its button alone. For example {"♠": 1, "♥": 2, "BJ": 1} passes true for ♠,
                    // false for ♥ and makes no call for BJ.
                    if (!s || *s == Suit::BJ || *s == Suit::RJ) continue;
                    if (n == 1) t->set_calling_buttons({*s}, true);
                    else if (n == 2) t->set_calling_buttons({*s}, false);
                }
            }
            seat->set_hand(sorted(hand, std::nullopt, rank));
            OnlineTable* held = t;
            // The pace is read when the callback fires, 0.02 s from now, so a deal_wait_time
            // changed in between takes effect. The hand display refreshes at 0.1 s, after the
            // pickup animation has been started.
            t->schedule(0.02, [held, live = &live_] {
                const double pace = live->with([](const LiveRound& r) { return r.deal_wait_time; });
                held->animate_pickup_bottom(0, pace, "linear");
            });
            schedule_on(*t, 0.1, [](RoundTable& x) { x.update_hand_display(); });
            return;
        }
        if (name == "deal.finished") {
            const auto hand = f.hand("hand");
            if (hand.empty()) return;
            seat->set_hand(sorted(hand, std::nullopt, rank));
            schedule_on(*t, 0.1, [](RoundTable& x) { x.update_hand_display(); });
            return;
        }
        if (name == "card.bottom") {
            const auto hand = f.hand("hand");
            if (hand.empty()) return;
            const bool baguo = f.truth("is_baguo");
            const Json counts = f.counts("calling_card_counts");
            live_.with([&](LiveRound& r) { r.is_baguo = baguo; });
            seat->set_hand(sorted(hand, std::nullopt, rank));
            // The step may wait behind others in the queue, so it carries the timeout count of
            // this moment. If the count is 3 now and bottom.timeout raises it to 4 before the step
            // runs, 3 no longer matches and the player is not asked to bury cards already put
            // down.
            queue_round_step("on_assign_bottom", 0, [this, counts, timeouts = bottom_timeouts_](Task&) {
                if (timeouts == bottom_timeouts_) on_assign_bottom(counts);
            });
            return;
        }
        if (name == "bottom.timeout") {
            const auto hand = f.hand("hand");
            if (hand.empty()) return;
            // Makes every on_assign_bottom step queued so far stale, whether it came from
            // card.bottom or anti_call.called. A turn already under way is not reached by the
            // counter, so end_turn ends it separately.
            ++bottom_timeouts_;
            end_turn(bury_, "assign_button");
            t->set_enabled("assign_button", false);
            seat->set_hand(sorted(hand, std::nullopt, rank));
            schedule_on(*t, 0.1, [](RoundTable& x) { x.update_hand_display(); });
            t->set_message(chinese ? "你超时了。系统自动为你下了底牌。"
                                   : "You timed out. System automatically put 8 cards to bottom.");
            return;
        }
        if (name == "anti_call.calling") {
            const auto names = suit_names_of(f, "anti_suits");
            if (names.empty()) return;
            t->set_message(chinese ? "你想反主吗？你可以考虑 30 秒钟。"
                                   : "Do you want to anti-call? You can think for 30 seconds.");
            seat->set_anti_called(false);
            // The prompt opens 7 s later, when the seat may be gone or replaced. The weak pointer
            // keeps this timer from prolonging the seat's life, and the prompt opens only if the
            // seat still exists, is still the current human and has not anti-called meanwhile. The
            // flag is therefore cleared before the timer is set. The timer is tied to context_
            // because the callback uses this.
            std::weak_ptr<HumanInput> weak = seat;
            widget_kit::schedule_once(
                7,
                [this, weak] {
                    auto s = weak.lock();
                    if (s && !s->anti_called() && s == human() && services_.anti_call_popup) services_.anti_call_popup();
                },
                context_.get());
            seat->anti_suits = names;
            t->set_calling_buttons(names, true);
            return;
        }
        if (name == "anti_call.called") {
            const auto hand = f.hand("hand");
            if (hand.empty()) return;
            const Json counts = f.counts("calling_card_counts");
            const Suit trump = f.suit("anti_called_trump", true);
            const auto names = suit_names_of(f, "anti_suits");
            // Every field has been read by now, so a malformed notification cannot leave the new
            // trump suit in live_ without the hand and counts that belong to it.
            live_.with([&](LiveRound& r) { r.trump_suit = trump; });
            const auto texts = t->environment().texts ? t->environment().texts() : nullptr;
            const std::string shown = texts ? texts->suit_name(trump) : std::string();
            t->set_message(chinese ? "你 反主了 " + shown + "。" : "You anti-called " + shown + ".");
            seat->set_anti_called(true);
            if (!names.empty()) t->set_calling_buttons(names, false);
            // The card laid out for the call: a joker trump shows that joker, with the same value
            // as rank and suit, and a plain suit shows the trump rank in it. With trump rank 7 and
            // ♠ called, it is the 7 of ♠.
            const Card card = (trump == Suit::BJ || trump == Suit::RJ) ? Card{trump == Suit::BJ ? rules_engine::Rank::BJ
                                                                                                : rules_engine::Rank::RJ,
                                                                              trump}
                                                                       : Card{rank, trump};
            t->update_trick_display({}, 0, card, 2);
            // The new hand is set after 0.5 s plus 0.2 s, 0.7 s in all, leaving the called card on
            // view first. Table and seat are looked up again after the waits because either may
            // have changed. The timeout count is the one from the notification and is checked
            // twice, before the hand is replaced and when the queued step starts, since a timeout
            // can fall in either gap.
            task.wait(0.5, [this, hand, counts, rank, timeouts = bottom_timeouts_](Task& task2) {
                OnlineTable* tb = table();
                if (!tb) return;
                schedule_on(*tb, 0.1, [](RoundTable& x) { x.clear_bottom_area(); });
                schedule_on(*tb, 0.2, [](RoundTable& x) { x.animate_pickup_bottom(0); });
                tb->play_sound("play_card");
                task2.wait(0.2, [this, hand, counts, rank, timeouts](Task&) {
                    auto s = human();
                    if (!s || timeouts != bottom_timeouts_) return;
                    s->set_hand(sorted(hand, std::nullopt, rank));
                    queue_round_step("on_assign_bottom", 0, [this, counts, timeouts](Task&) {
                        if (timeouts == bottom_timeouts_) on_assign_bottom(counts);
                    });
                });
            });
            return;
        }
        if (name == "card.play") {
            // Four hands by service seat and the trick so far, all checked first.
            if (!my_seat_no_) f.drop("saved_hands");
            const Json& hands = f.raw("saved_hands");
            if (!hands.is_array() || hands.size() != 4) f.drop("saved_hands");
            // Filled completely before live_ is touched, so one unreadable or oversized hand drops
            // the notification and leaves the saved hands as they were. The index is the player
            // number, with 0 the local player, not the service seat.
            std::array<std::vector<Card>, 4> by_player;
            for (int i = 0; i < 4; ++i) {
                auto c = wire_cards(hands[static_cast<std::size_t>(i)]);
                if (!c || c->size() > kMaxHandCards) f.drop("saved_hands");
                by_player[static_cast<std::size_t>(*seat_no_to_player_no(i))] = std::move(*c);
            }
            rules_engine::Trick trick;
            const Json& tr = f.raw("trick");
            // A null trick is valid and means an empty one. Otherwise each entry must be a pair of
            // seat and cards, and the seat is stored as seat_number gives it, without the player
            // number conversion used for the hands.
            if (!tr.is_null()) {
                if (!tr.is_array()) f.drop("trick");
                for (const auto& entry : tr) {
                    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number_integer() || !seat_number(entry[0]))
                        f.drop("trick");
                    auto c = wire_cards(entry[1]);
                    if (!c) f.drop("trick");
                    trick.push_back({*seat_number(entry[0]), std::move(*c)});
                }
            }
            const auto trump_suit = live_.with([&](LiveRound& r) {
                r.saved_hands = by_player;
                return r.trump_suit;
            });
            // With no cards of our own there is no turn to take. The saved hands have been stored
            // by then, but the trick in progress is left alone and no step is queued.
            if (by_player[0].empty()) return;
            seat->set_hand(sorted(by_player[0], trump_suit, rank));
            // The service's hand leaves out every play it has had from us.
            reports_in_hand_ = plays_unreported_;
            schedule_on(*t, 0.1, [](RoundTable& x) { x.update_hand_display(); });
            live_.with([&](LiveRound& r) { r.trick_in_progress = trick; });
            // The step receives no arguments, so the hand, the trick and reports_in_hand_ have to
            // be in place before it is queued.
            queue_round_step("on_play_cards", 0.1, [this](Task&) { on_play_cards(); });
            return;
        }
        if (name == "round.result") {
            // One result per round: only after a deal since entering and since the last one.
            if (!result_due_) {
                SPDLOG_LOGGER_WARN(tessaro_log::root(),
                                   "Dropped the notification round.result: no deal since the last result");
                return;
            }
            result_due_ = false;
            // num_user is read straight from the data, with 1 standing in when it is absent. The
            // order matches the arguments of round_results. The step runs later, when data may be
            // gone, so it holds its own copies.
            const Json values[] = {f.raw("is_winner"), f.raw("is_1v3"), f.raw("total_attack_score"),
                                   data.contains("num_user") ? data["num_user"] : Json(1)};
            std::vector<Json> held(std::begin(values), std::end(values));
            // The round's end runs on the queue like the turns.
            queue_round_step("on_round_results", 0.1, [this, held](Task&) {
                if (services_.round_results) services_.round_results(held[0], held[1], held[2], held[3]);
            });
            return;
        }
    } catch (const Dropped& d) {
        SPDLOG_LOGGER_WARN(tessaro_log::root(), "Dropped the notification {}: bad field {}", d.event, d.field);
    }
}

}  // namespace tessaro::online
