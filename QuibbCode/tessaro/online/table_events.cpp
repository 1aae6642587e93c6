// The table socket's notifications and its seating and state messages: what
// everybody at the table sees.
#include <algorithm>

#include <spdlog/spdlog.h>

#include "rules_engine/patterns.h"
#include "tessaro/online/table_session.h"
#include "tessaro/online/wire_values.h"
#include "tessaro/round/live_round.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro::online {

namespace {

using rules_engine::Rank;
using rules_engine::Suit;

// Indexed by local player number, not by the service's seat number.
const char* kDefaultAvatars[] = {"avatar_47.zip", "avatar_22.zip", "avatar_48.zip", "avatar_26.zip"};

// Seat maps compared by value, whatever the order of their members.
bool same_value(const Json& a, const Json& b) {
    // With equal sizes, finding each key of a in b is enough: b then has no room for an extra key.
    // So {"x":1,"y":2} equals {"y":2,"x":1}.
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a.items())
            if (!b.contains(key) || !same_value(value, b[key])) return false;
        return true;
    }
    // Arrays keep their order, unlike objects: [1,2] and [2,1] differ.
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_value(a[i], b[i])) return false;
        return true;
    }
    // Scalars and values of different kinds come here; the library compares numbers by value, so 1
    // equals 1.0, while an object never equals an array.
    return a == b;
}

// A service avatar: a bare file name or an http(s) address; anything else
// leaves the seat's default.
std::optional<std::string> avatar_of(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    const std::string s = v.get<std::string>();
    if (s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0) return s;
    // The address test has to come first, since an address contains the very characters refused
    // here. A plain "a.zip" passes, while "a/b.zip" and "c:b.zip" give none.
    if (s.empty() || s == "." || s == ".." || s.find_first_of("/\\:") != std::string::npos) return std::nullopt;
    return s;
}

// An integer becomes its decimal text, so a nickname sent as 12 shows as "12"; null, fractions,
// booleans and containers give none.
std::optional<std::string> text_or_none(const Json& v) {
    if (v.is_string()) return display_text(v.get<std::string>());
    if (v.is_number_integer()) return v.dump();
    return std::nullopt;
}

// None (missing or null) shows level 1; a value that is no title level
// ("3", 2.5, a huge number) leaves the seat's title as it is.
std::optional<int> level_of(const Json& v) {
    if (v.is_null()) return std::nullopt;
    // Both ends count as levels: 0 and 1000 pass, -1 and 1001 do not. An unsigned number too large
    // for long long turns negative in the conversion and fails the first bound.
    if (v.is_number_integer() && v.get<long long>() >= 0 && v.get<long long>() <= 1000)
        return static_cast<int>(v.get<long long>());
    return kKeepTitle;
}

// A joker as trump is shown by the joker itself, which has no trump rank to add; for the other
// suits the card is the trump rank in that suit.
Card joker_or_seven(Suit s, Rank trump_rank) {
    if (s == Suit::BJ) return rules_engine::BLACK_JOKER;
    if (s == Suit::RJ) return rules_engine::RED_JOKER;
    return Card{trump_rank, s};
}

}  // namespace

// Picks a branch by the event name; a name without a branch does nothing. Each branch reads its
// fields through f before it changes the table or live_, and a bad field throws Dropped, so a
// dropped notification leaves both as they were. Keep that order when adding a branch. Task::wait
// is used where the next queued event must hold off until a sound or an animation has had its
// time.
void TableSession::table_notify(Task& task, OnlineTable& t, const Json& data) {
    // A missing or non-text event name becomes the empty string, which matches no branch.
    const std::string name = data.contains("event") && data["event"].is_string() ? data["event"].get<std::string>() : "";
    Fields f(data, name);
    const bool chinese = zh();
    const auto texts = t.environment().texts ? t.environment().texts() : nullptr;
    const auto suit_name = [&](Suit s) { return texts ? texts->suit_name(s) : std::string(); };
    const auto text_of = [&](std::string Texts::*member) { return texts ? (*texts).*member : std::string(); };
    // A seat field as a local player number; a seat that gives none drops.
    const auto player = [&](const std::string& key) {
        const int seat = f.seat(key);
        const auto p = seat_no_to_player_no(seat);
        // drop throws, so the dereference below is reached only with a value. While the player has
        // no seat of its own, seats cannot be turned into local numbers and the notification is
        // dropped here.
        if (!p) f.drop(key);
        return *p;
    };
    // The scheduled callbacks copy this pointer, as they run after this call has returned.
    OnlineTable* held = &t;
    try {
        if (name == "game.crashed") {
            t.set_message(chinese ? "牌桌发生错误，请重新开始。" : "An error occurred on the table. Please restart.");
        } else if (name == "table.chat_message") {
            t.set_message(f.text("sender_name") + (chinese ? " 说: " : " says: ") + f.text("message"));
        } else if (name == "table.mute_message") {
            t.set_message(chinese ? "玩家 " + f.text("muted_name") + " 已被禁言。"
                                  : "Player " + f.text("muted_name") + " has been muted.");
        } else if (name == "table.started") {
            t.set_message(chinese ? "新一局开始了！" : "A new round has started!");
            if (is_table_host_) t.set_enabled("start_button", false);
        } else if (name == "table.not_ready") {
            t.set_message(chinese ? "牌桌还没有准备好..." : "Table is not ready yet ...");
        } else if (name == "round.ended") {
            const Json reason = f.raw("reason");
            std::vector<Card> bottom;
            // The cards are asked for only with this reason, so other endings may come without
            // them. They are read ahead of end_turns, so that a bad list drops the event while the
            // turns are still untouched.
            if (reason == "baguo") bottom = f.cards("bottom_cards");
            end_turns();
            std::string text;
            if (reason == "no_call") text = chinese ? "这一轮没有玩家亮牌，牌局结束。" : "No player called card, round ended.";
            else if (reason == "baguo") text = text_of(&Texts::baguo_message);
            else if (reason == "invalid_play")
                text = chinese ? "有无效出牌,此轮牌局结束。" : "The current round has ended due to an invalid play.";
            else text = chinese ? "这一轮牌局结束了！" : "The current round has ended!";
            if (!bottom.empty()) {
                live_.with([&](LiveRound& r) { r.bottom_cards = bottom; });
                t.schedule(0.1, [held] { held->show_bottom(2); });
            }
            t.set_message(text);
            // The flag is passed as the state, so the same two calls switch the buttons on for the
            // table host and off for everybody else.
            t.set_enabled("start_button", is_table_host_);
            t.set_enabled("mute_button", is_table_host_);
            schedule_on(t, 0.5, [](RoundTable& x) { x.clear_trick_display(); });
        } else if (name == "deal.started") {
            result_due_ = true;
            t.set_enabled("leave_button", false);
            t.clear_host_label();
            end_turns();
            // Zeroed with each deal: a play left unanswered in the last round would otherwise take
            // the first own report of this one for its answer, and the hand could keep cards that
            // were played.
            plays_unreported_ = 0;
            reports_in_hand_ = 0;
            new_trick();
            // Every client starts the round afresh.
            live_.with([](LiveRound& r) {
                // Fields are cleared one by one, so those not named here keep their values, among
                // them trump_rank, which later branches read to draw the called card and to sort
                // the hand.
                r.is_called = false;
                r.called_suit.reset();
                r.host_player.reset();
                r.host_partner.reset();
                r.trump_suit.reset();
                r.is_baguo = false;
                r.bottom_cards.clear();
                r.trick_in_progress.clear();
                r.saved_hands.reset();
            });
            t.set_message(chinese ? "正在发牌..." : "Dealing cards...");
            // Holds the queue for a second, so the next event is handled after the sound has been
            // started. The table is asked for again, because the screen may have gone in the
            // meantime.
            task.wait(1.0, [this](Task&) {
                if (OnlineTable* tb = table()) tb->play_sound("deal_cards");
            });
        } else if (name == "card.called" || name == "card.assigned") {
            const Suit called = f.suit("called_suit");
            const int host = player("host_player");
            const std::string nickname = f.text("nickname");
            live_.with([&](LiveRound& r) {
                r.is_called = true;
                r.called_suit = called;
                r.host_player = host;
            });
            t.play_sound("call");
            std::string text;
            // Local number 0 is the player at this screen, whatever seat the service gave; the
            // others are told the host's nickname instead.
            if (host == 0) {
                const std::string s = suit_name(called);
                if (name == "card.assigned")
                    text = chinese ? "你被分配亮牌 " + s + "，是本轮的庄家。"
                                   : "You are assigned to call " + s + ", is the host of this round.";
                else
                    text = chinese ? "你亮了 " + s + "，是本轮的庄家。" : "You called card " + s + ", is the host of this round.";
                schedule_on(t, 0.2, [](RoundTable& x) { x.update_trump_display(true, false); });
            } else {
                text = nickname + (chinese ? " 亮牌了，是本轮的庄家。" : " called card, is the host of this round.");
            }
            t.set_message(text);
            t.set_host_label(host, texts ? texts->player_host_text : std::string());
            schedule_on(t, 0.2, [live = &live_](RoundTable& x) {
                // Read when the callback runs, 0.2 s later, and not captured now, so a host stored
                // in between is the one shown.
                const int h = live->with([](const LiveRound& r) { return r.host_player.value_or(0); });
                x.update_trick_display({}, h, Card{Rank::R2, Suit::Spade}, 0);
            });
            t.disable_calling_buttons();
            // The follow-up is empty: the wait serves only to hold the queue for 0.3 s before the
            // next event.
            task.wait(0.3, [](Task&) {});
        } else if (name == "deal.finished") {
            // Read now and captured by value, as f is a local of this call and gone by the time
            // the follow-up runs.
            const int host = player("host_player");
            t.set_enabled("leave_button", true);
            t.set_enabled("reselect_button", true);
            t.stop_sound("deal_cards");
            task.wait(1.0, [this, host](Task&) {
                live_.with([&](LiveRound& r) { r.host_player = host; });
                OnlineTable* tb = table();
                if (!tb) return;
                schedule_on(*tb, 0.1, [](RoundTable& x) { x.clear_bottom_area(); });
                // Due 0.1 s after the clearing above, so the pickup animation starts on an emptied
                // area.
                schedule_on(*tb, 0.2, [live = &live_](RoundTable& x) {
                    // Both values are taken in one with call, so they belong to the same state of
                    // the round.
                    const auto [h, pace] = live->with(
                        [](const LiveRound& r) { return std::pair{r.host_player.value_or(0), r.deal_wait_time}; });
                    x.animate_pickup_bottom(h, pace, "linear");
                });
            });
        } else if (name == "card.bottom") {
            const int host = player("host_player");
            live_.with([&](LiveRound& r) { r.host_player = host; });
            t.play_sound("play_card");
            schedule_on(t, 0.1, [live = &live_](RoundTable& x) {
                x.animate_assign_bottom(live->with([](const LiveRound& r) { return r.host_player.value_or(0); }));
            });
            t.schedule(0.1, [held] { held->show_bottom(1); });
        } else if (name == "anti_call.called") {
            // The local player's own anti-call comes on the presence socket.
            const Json& seat = f.raw("player");
            // The comparison is in the service's numbering, before any translation. The integer
            // test comes first because raw hands the value over unchecked; a seat of another kind
            // goes on to player, which decides whether to drop it.
            if (my_seat_no_ && seat.is_number_integer() && seat.get<long long>() == *my_seat_no_) return;
            const int who = player("player");
            const Suit trump = f.suit("anti_called_trump", true);
            const std::string nickname = f.text("nickname");
            // Stores the trump and fetches the rank in one with call; the rank is needed below for
            // the card that shows the new trump.
            const Rank rank = live_.with([&](LiveRound& r) {
                r.trump_suit = trump;
                return r.trump_rank;
            });
            t.disable_calling_buttons();
            t.play_sound("anti_call");
            t.set_message(chinese ? nickname + " 反主了 " + suit_name(trump) + "。"
                                  : nickname + " anti-called trump suit: " + suit_name(trump) + ".");
            t.update_trick_display({}, who, joker_or_seven(trump, rank), 2);
            // Three waits of 0.5 s are chained: after the first the cards are picked up, after the
            // second they are put down, and the third only lets that finish, so the queue is held
            // for 1.5 s in all. A step that finds no table returns without a new wait, which ends
            // the task early and frees the queue.
            task.wait(0.5, [this, who](Task& t2) {
                OnlineTable* tb = table();
                if (!tb) return;
                schedule_on(*tb, 0.1, [](RoundTable& x) { x.clear_bottom_area(); });
                schedule_on(*tb, 0.1, [who](RoundTable& x) { x.animate_pickup_bottom(who); });
                tb->play_sound("play_card");
                t2.wait(0.5, [this, who](Task& t3) {
                    OnlineTable* tb2 = table();
                    if (!tb2) return;
                    schedule_on(*tb2, 0.1, [who](RoundTable& x) { x.animate_assign_bottom(who); });
                    tb2->play_sound("play_card");
                    tb2->schedule(0.1, [tb2] { tb2->show_bottom(1); });
                    t3.wait(0.5, [](Task&) {});
                });
            });
        } else if (name == "anti_call.waiting") {
            t.set_message(text_of(&Texts::wait_anti_call_message));
        } else if (name == "anti_call.none") {
            t.disable_calling_buttons();
            t.set_message(chinese ? "没有玩家反主。" : "No player anti-called.");
        } else if (name == "called_card.reveal") {
            const Suit called = f.suit("called_suit");
            const Suit trump = f.suit("trump_suit", true);
            const int host = player("host_player");
            const Json& host_raw = f.raw("host_player");
            const Rank rank = live_.with([&](LiveRound& r) {
                r.called_suit = called;
                r.host_player = host;
                return r.trump_rank;
            });
            t.disable_calling_buttons();
            t.update_trick_display({}, host, Card{rank, called}, 1);
            // The player who is the host gets no text about its own card; the message is for the
            // other seats. The raw value is used because my_seat_no_ is in the service's
            // numbering, while host is already a local number.
            if (!(my_seat_no_ && host_raw.get<long long>() == *my_seat_no_))
                t.set_message(text_of(&Texts::reveal_called_card_message) + suit_name(called) + " .");
            live_.with([&](LiveRound& r) { r.trump_suit = trump; });
            t.update_trump_display(true, true);
            if (auto seat = human()) {
                auto hand = seat->hand_snapshot();
                // Sorted by the trump of this event, since the old order was made before it was
                // known here. The work is done on a snapshot that set_hand puts back whole, and
                // stable_sort leaves cards that compare equal in their former order.
                std::stable_sort(hand.begin(), hand.end(), rules_engine::HandOrder{trump, rank});
                seat->set_hand(std::move(hand));
            }
            schedule_on(t, 0.1, [](RoundTable& x) { x.update_hand_display(); });
        } else if (name == "trick.started") {
            new_trick();
            t.clear_trick_display();
            t.set_message("");
        } else if (name == "card.played") {
            const int who = player("player");
            const Json& seat = f.raw("player");
            const std::optional<int> leader = f.optional_seat("trick_leader");
            const auto cards = f.cards("played_cards");
            // A report without cards stops here, before the display, the sounds and the counters
            // of unanswered plays.
            if (cards.empty()) return;
            const bool own = my_seat_no_ && seat.get<long long>() == *my_seat_no_;
            // Each seat plays once a trick ("trick.started" opens each): an own
            // report after the trick's one, with no sent play left to answer,
            // is a repeat and changes nothing.
            if (own && own_reported_ && plays_unreported_ == 0) return;
            t.update_trick_display({{who, cards}}, who);
            const auto [trump, rank] =
                live_.with([](const LiveRound& r) { return std::pair{r.trump_suit, r.trump_rank}; });
            const std::string pattern(rules_engine::text(rules_engine::detect_pattern(cards, trump, rank)));
            // A prefix test, so each pattern name that begins with "flush" takes this branch. Only
            // the trick leader's flush is heard: a flush from a follower, or a report without a
            // leader, makes no sound at all, as the other branches are already passed.
            if (pattern.rfind("flush", 0) == 0) {
                if (leader && seat.get<long long>() == *leader) t.play_sound("flush");
            } else if (pattern == "tractor") {
                t.play_sound("tractor");
            } else {
                t.play_sound("play_card");
            }
            if (own) {
                own_reported_ = true;
                // The own play: the report of a play we sent, or the service
                // played for us and the waiting turn is over.
                bool in_hand = false;
                // Matches the report to a sent play. With plays_unreported_ 2 and reports_in_hand_
                // 1, the first report leaves 1 and 0 and does not touch the hand; the second
                // leaves 0 and 0 and has its cards taken out below. reports_in_hand_ is only
                // counted down together with a sent play.
                if (plays_unreported_ > 0) {
                    --plays_unreported_;
                    if (reports_in_hand_ > 0) {
                        --reports_in_hand_;
                        in_hand = true;
                    }
                } else {
                    end_turn(play_, "play_button");
                }
                if (auto s = human(); s && !in_hand) {
                    s->clear_selection();
                    auto hand = s->hand_snapshot();
                    // Each played card erases one match at most: playing one of two equal cards
                    // leaves the other in the hand. A card the hand does not hold is passed over.
                    for (const Card c : cards) {
                        const auto it = std::find(hand.begin(), hand.end(), c);
                        if (it != hand.end()) hand.erase(it);
                    }
                    s->set_hand(std::move(hand));
                }
                schedule_on(t, 0.1, [](RoundTable& x) { x.update_hand_display(); });
            }
        } else if (name == "partner.revealed") {
            const int partner = player("player");
            const bool alone = f.truth("is_1v3");
            // host_player is read only when is_1v3 is true, so a normal reveal may come without
            // it; the 0 put in its place is then not used. The label goes to the host in the first
            // case and to the partner in the other.
            const int host = alone ? player("host_player") : 0;
            live_.with([&](LiveRound& r) { r.host_partner = partner; });
            t.set_message(text_of(&Texts::partner_revealed_message));
            if (alone) t.set_host_label(host, text_of(&Texts::player_partner_text_2));
            else t.set_host_label(partner, text_of(&Texts::player_partner_text_1));
        } else if (name == "score.total") {
            const Json& v = f.raw("total_attack_score");
            // A number or a text is shown as sent and null falls back to the score held in live_;
            // anything else, such as true or a list, drops the notification.
            if (!v.is_null() && !v.is_number() && !v.is_string()) f.drop("total_attack_score");
            const std::string shown =
                v.is_null() ? std::to_string(live_.with([](const LiveRound& r) { return r.total_attack_score; }))
                            : f.text("total_attack_score");
            t.show_attack_score(shown);
            t.update_player_score(std::nullopt, true);
        } else if (name == "score.update") {
            const Json& v = f.raw("scores");
            // The own seat is needed as well as four entries, since without it the translation
            // below would have no value to dereference.
            if (!v.is_array() || v.size() != 4 || !my_seat_no_) f.drop("scores");
            std::array<int, 4> scores{};
            for (int k = 0; k < 4; ++k) {
                if (!v[static_cast<std::size_t>(k)].is_number_integer()) f.drop("scores");
                // The list is ordered by the service's seats and scores by local player. With own
                // seat 1, v[1] goes to scores[0] and v[0] to scores[3]. The table is updated after
                // the loop, so one bad entry changes no score.
                scores[static_cast<std::size_t>(*seat_no_to_player_no(k))] =
                    static_cast<int>(v[static_cast<std::size_t>(k)].get<long long>());
            }
            t.update_player_score(scores, false);
        } else if (name == "show.bottom") {
            const auto bottom = f.cards("bottom_cards");
            live_.with([&](LiveRound& r) { r.bottom_cards = bottom; });
            t.schedule(0.1, [held] { held->show_bottom(2); });
        } else if (name == "round.winner") {
            t.set_message(f.truth("host_wins") ? text_of(&Texts::protect_host_message_s)
                                               : text_of(&Texts::protect_host_message_f));
        }
    } catch (const Dropped& d) {
        // The drop ends here and the queue goes on with the next event. Steps handed to task.wait
        // run later, outside this try, which is one more reason to read the fields before waiting.
        SPDLOG_LOGGER_WARN(tessaro_log::root(), "Dropped the notification {}: bad field {}", d.event, d.field);
    }
}

// Handles three types and lets others pass without effect. A table_state is the full picture: it
// is compared with table_seats_, and seats whose user changed are drawn again. A table_seat_update
// draws a single seat and leaves table_seats_ alone. A table_dissolved clears link, seat and
// screen.
void TableSession::table_seating(Task& task, OnlineTable& t, const std::string& type, const Json& data) {
    Fields f(data, type);
    const bool chinese = zh();
    try {
        if (type == "table_state") {
            const Json& seats = f.raw("seats");
            if (!seats.is_object() || !my_seat_no_) f.drop("seats");
            // All the seats are checked before one is drawn, so a single bad record drops the
            // whole state, and the loop further down can dereference seat and player number
            // without testing them.
            for (const auto& [key, record] : seats.items())
                if (!seat_number(key) || !record.is_object()) f.drop("seats");
            // The first state after a lost connection came back: a table
            // without the local player at its seat is one the service no
            // longer knows.
            if (health_ == LinkHealth::checking) {
                if (!seats_me(seats)) {
                    SPDLOG_LOGGER_WARN(tessaro_log::root(),
                                       "The reconnected table no longer seats the player: the service no longer knows it.");
                    forget_table(task);
                    return;
                }
                health_ = LinkHealth::live;
                // Voids the timeout set on reconnecting: its queued step compares this counter
                // with the number it was given and does nothing when they differ.
                ++answer_wait_;
                resume_turns();
            }
            // The own seat is the local player's: it keeps its record, also against an empty one.
            Json stored = seats;
            const std::string own = std::to_string(*my_seat_no_);
            // The user_id kept this way is also what seats_me compares after a lost connection;
            // letting an empty record replace it would make that check accept any user in the
            // seat.
            if (stored.contains(own) && stored[own].value("user_id", Json()).is_null() && table_seats_.contains(own))
                stored[own] = table_seats_[own];
            // A state that repeats the stored one, even with its members in another order, draws
            // nothing.
            if (same_value(stored, table_seats_)) return;
            for (const auto& [key, record] : seats.items()) {
                const int seat = *seat_number(key);
                const int player_no = *seat_no_to_player_no(seat);
                const Json old = table_seats_.contains(key) ? table_seats_[key] : Json::object();
                const Json user = record.contains("user_id") ? record["user_id"] : Json();
                // The local player's seat is not drawn from a table state.
                if (seat == *my_seat_no_) continue;
                if (user.is_null()) {
                    // An empty seat shows its default record.
                    const Json& d = table_seats_default()[key];
                    t.update_player_local_display(player_no, d["nickname"].get<std::string>(),
                                                  avatar_of(d["avatar"]), std::nullopt);
                    continue;
                }
                // The user_id alone decides: a user still in the same seat is passed over even if
                // other members of the record differ.
                if (old.contains("user_id") && old["user_id"] == user) continue;
                t.update_player_local_display(player_no, text_or_none(record.value("nickname", Json())),
                                              avatar_of(record.value("avatar", Json())),
                                              level_of(record.value("title_level", Json())));
            }
            // Stored after the loop, which needs the former records to tell who is new.
            table_seats_ = std::move(stored);
        } else if (type == "table_seat_update") {
            const Json action = f.raw("action");
            // Other actions leave before the remaining fields are checked, so they are not logged
            // as dropped.
            if (action != "joined" && action != "left") return;
            const int seat = f.seat("seat_no");
            const auto p = seat_no_to_player_no(seat);
            if (!p) f.drop("seat_no");
            const int player_no = *p;
            // Asked for only when somebody leaves; a joining message does not need the field.
            const std::optional<int> new_host = action == "left" ? f.optional_seat("new_host_seat_no") : std::nullopt;
            const std::string nickname = f.text("nickname");
            if (action == "joined") {
                t.set_message(nickname + (chinese ? " 加入了牌桌。" : " joined the table."));
                t.update_player_local_display(player_no, nickname, avatar_of(f.raw("avatar")),
                                              level_of(f.raw("title_level")));
                return;
            }
            const std::string text = nickname + (chinese ? " 离开了牌桌。" : " left the table.");
            // The table passes to the seat the service names. Only the client sitting there takes
            // the host flag and gets the buttons; the others just read that the player left.
            if (new_host && my_seat_no_ && *new_host == *my_seat_no_) {
                is_table_host_ = true;
                t.set_message(text + " " + (chinese ? "你成为了牌桌管理员。" : "You become the table manager."));
                t.set_enabled("start_button", true);
                t.set_enabled("mute_button", true);
            } else {
                t.set_message(text);
            }
            // Number 0 is the local player, whose display stays as it is. Another seat falls back
            // to its default: local player 2 becomes "Player_2" with the third avatar and level 1.
            if (player_no != 0)
                t.update_player_local_display(player_no, "Player_" + std::to_string(player_no),
                                              std::string(kDefaultAvatars[player_no]), 1);
        } else if (type == "table_dissolved") {
            // stop_game goes out before the close; the socket and the seat go with the table.
            end_turns();
            // take_link empties link_ before stop runs, so frames of this table still in the queue
            // find no link and are ignored. The old link is destroyed when this statement ends.
            if (std::unique_ptr<TableLink> old = take_link()) old->stop();
            live_.with([](LiveRound& r) { r.human_input.reset(); });
            table_seats_ = table_seats_default();
            my_seat_no_.reset();
            is_table_host_ = false;
            t.screen_switch(false);
            t.set_message(chinese ? "牌桌已解散。" : "Table has been dissolved.");
        }
    } catch (const Dropped& d) {
        SPDLOG_LOGGER_WARN(tessaro_log::root(), "Dropped the notification {}: bad field {}", d.event, d.field);
    }
}

}  // namespace tessaro::online
