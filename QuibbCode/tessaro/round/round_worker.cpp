/*
 * Drives one round on the worker thread, from the deal through the bottom and the anti-calls to
 * the teams, and then starts the tricks. The phases run strictly in turn and each reports a stop
 * to run(), which ends the round through finish(). They share the live round, which is read and
 * written in locked sections, and the four seats, whose calling_card_counts decide who may call
 * and who may anti-call. A loaded round skips everything before the teams. Table changes go
 * through direct writes or callbacks scheduled for the GUI thread, so callbacks carry their own
 * values or read the live round when they run.
 */
#include "tessaro/round/round_worker.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "rules_engine/bottom.h"
#include "rules_engine/log_text.h"
#include "rules_engine/rule_based_bot.h"
#include "rules_engine/seat_player.h"
#include "rules_engine/shared_random.h"
#include "rules_engine/trump_partners.h"
#include "tessaro/round/anti_call_pass.h"
#include "tessaro/round/human_turn.h"
#include "tessaro/round/live_round.h"
#include "tessaro/round/round_rules.h"
#include "tessaro/round/round_state.h"
#include "tessaro/session/session.h"
#include "tessaro/session/shared_constants.h"
#include "tessaro/round/table_adapter.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro {

using rules_engine::Card;
using rules_engine::Rank;
using rules_engine::SeatPlayer;
using rules_engine::Suit;
using rules_engine::to_log_text;

namespace {

// Index of the first bottom card. The deal takes card r * 4 + i, so index 99 is seat 3's card in
// round 24 and the bottom starts right after it.
constexpr std::size_t BOTTOM_START = 100;

bool is_calling_card(Card c) { return c.rank == rules_engine::LEAD_RANK || c.rank == Rank::BJ || c.rank == Rank::RJ; }

// A count of 1 lets a seat call that suit and a count of 2 lets it anti-call, so each card that
// enters a hand has to pass through here once.
void count_calling_card(SeatPlayer& seat, Card c) {
    if (is_calling_card(c)) ++seat.calling_card_counts[std::size_t(c.suit)];
}

// The hand is read and written back through hand_of and set_hand_of, because the human's cards are
// kept in its input mailbox. The stable sort leaves cards that HandOrder treats as equal in their
// former order.
void sort_hand(SeatPlayer& seat, const HumanSeat* human, rules_engine::TrumpSuit trump_suit, Rank trump_rank) {
    auto hand = hand_of(seat, human);
    std::stable_sort(hand.begin(), hand.end(), rules_engine::HandOrder{trump_suit, trump_rank});
    set_hand_of(seat, human, std::move(hand));
}

std::optional<Suit> round_called_suit(const RoundStore& live) {
    return live.with([](const LiveRound& r) { return r.called_suit; });
}

// The deck's last cards become the round's bottom.
void set_dealt_bottom(RoundStore& live, const std::vector<Card>& deck) {
    std::vector<Card> bottom(deck.begin() + std::ptrdiff_t(BOTTOM_START), deck.end());
    live.with([&](LiveRound& f) { f.bottom_cards = std::move(bottom); });
}

}  // namespace

// The table is made in the body because it needs the context, the buttons and the hooks after they
// have been moved into their members. The record slot may be null, and capture_record then does
// nothing.
RoundWorker::RoundWorker(WorkerContext ctx, RoundButtons buttons, RoundHooks hooks, SavedRoundSlot* record,
                         AntiCallPopupSlot* anti_call_popup)
    : ctx_(std::move(ctx)), buttons_(std::move(buttons)), hooks_(std::move(hooks)), record_(record) {
    table_ = make_round_table(ctx_, buttons_, hooks_, anti_call_popup);
    outcome_.round = ctx_.round;
}

// --- the table ---------------------------------------------------------------------

std::shared_ptr<const Texts> RoundWorker::texts() const {
    // An environment without texts, or one that returns none, yields empty texts, so callers can
    // use the result without a null check.
    const auto& env = table_->environment();
    auto t = env.texts ? env.texts() : nullptr;
    return t ? t : std::make_shared<const Texts>();
}

bool RoundWorker::chinese() const {
    const auto& env = table_->environment();
    return env.chinese_now();
}

void RoundWorker::gui(double seconds, std::function<void(RoundTable&)> fn) const {
    schedule_on(*table_, seconds, std::move(fn));
}

void RoundWorker::message(std::string text) const { table_->set_message(text); }

void RoundWorker::enable(const char* button, bool on) const { table_->set_enabled(button, on); }

void RoundWorker::disable_calling_buttons() const { table_->disable_calling_buttons(); }

// The label's content is worked out by the table when the callback runs, so the host has to be
// stored in the live round before this is called.
void RoundWorker::show_host_label() const {
    gui(0, [](RoundTable& tb) { tb.update_host_label(); });
}

void RoundWorker::sound(const char* name) const { table_->play_sound(name); }

std::string RoundWorker::host_text(int seat) const { return std::to_string(seat); }

// --- the round ---------------------------------------------------------------------

RoundOutcome RoundWorker::run() {
    enable("login_button", false);
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "------ Starting a new round. ------");
    message(chinese() ? "开始新的一局" : "Starting a new round");
    // Reset before the branch for loaded rounds, so neither kind of round starts with a flag left
    // from the one before.
    round_state([](LiveRound& f) { f.is_baguo = false; });
    // Without an is_connected hook the round counts as online. Being offline only shows a message
    // and adds a short pause; the round goes on.
    const bool online = hooks_.is_connected ? hooks_.is_connected() : true;
    if (!online) {
        message(chinese() ? "离线模式下无法享用一些功能。" : "Some features are not available in offline mode.");
        if (!ctx_.pause(0.3)) return finish(RoundEnd::Stopped);
    }
    // Stored hands are the mark of a loaded round. bottom_phase and reveal store hands as well, so
    // a new round must come here with that field empty.
    if (round_state([](const LiveRound& r) { return r.saved_hands.has_value(); })) {
        // A loaded round: no deal, the restored seats go on from their trick.
        outcome_.resumed = true;
        if (!resume()) return finish(RoundEnd::Stopped);
        return from_first_trick();
    }

    // Set-up of a new round.
    gui(0.1, [](RoundTable& tb) { tb.clear_host_label(); });
    gui(0.1, [](RoundTable& tb) { tb.clear_trick_display(); });
    round_state([](LiveRound& f) { f.is_showing_bottom = 1; });
    gui(0.1, [](RoundTable& tb) { tb.update_bottom_display(); });
    std::vector<Card> deck = rules_engine::create_deck(NUM_DECKS);
    trump_rank_ = rules_engine::LEAD_RANK;
    round_state([&](LiveRound& f) { f.trump_rank = trump_rank_; });

    // The human is always seat 0 in a new round and the computer seats are 1 to 3. The trump suit
    // is still unknown, so seats start without one and get it in reveal().
    human_ = std::make_shared<HumanSeat>(0, std::nullopt, trump_rank_);
    const auto& env = table_->environment();
    human_->input->set_player_records(session().player_records());
    if (env.nickname) human_->nickname = env.nickname();
    human_->turn = human_turn_for(ctx_, hooks_, table_);
    seats_[0] = human_;
    for (int i = 1; i < 4; ++i) seats_[std::size_t(i)] = std::make_shared<rules_engine::RuleBasedBot>(i, std::nullopt, trump_rank_);
    // bots_ holds plain pointers to all four seats, the human's included. They are valid only as
    // long as seats_ keeps the same objects.
    for (std::size_t i = 0; i < 4; ++i) bots_[i] = seats_[i].get();

    SPDLOG_LOGGER_INFO(tessaro_log::root(), "------------ Dealing cards ------------");
    sound("deal");  // looped while the cards are dealt
    enable("help_button", false);
    enable("new_button", false);
    const DealEnd dealt = deal(deck);
    SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Bottom cards after dealing: {}", to_log_text(fields().bottom_cards));
    enable("reselect_button", true);
    enable("help_button", true);
    table_->stop_sound("deal");  // however the deal ended
    // A stopped deal ends here without a word: the program may be stopping.
    if (dealt == DealEnd::Stopped) return finish(RoundEnd::Stopped);
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "------------ Cards dealt ------------");
    // A deal without a call has already shown its message and enabled its buttons in assign_host,
    // so only the outcome is left to set.
    if (dealt != DealEnd::Dealt) return finish(RoundEnd::NoCall);

    if (!bottom_phase()) return finish(RoundEnd::Stopped);
    const auto anti = anti_call_phase();
    // FirstTrick is the one result that lets the round go on; a stop or an early end becomes the
    // outcome as it is.
    if (anti != RoundEnd::FirstTrick) return finish(anti);
    if (!reveal()) return finish(RoundEnd::Stopped);
    return from_first_trick();
}

// New and loaded rounds meet here. The outcome is filled before the first play so that a
// play_tricks hook gets the hands, the host and the teams. Such a hook takes the place of the
// built-in tricks.
RoundOutcome RoundWorker::from_first_trick() {
    teams();
    finish(RoundEnd::FirstTrick);
    if (hooks_.play_tricks) {
        if (!ctx_.stopped()) hooks_.play_tricks(outcome_, ctx_);
        return outcome_;
    }
    play_tricks();
    return outcome_;
}

// Copies the current state of the round into the outcome. It may run more than once, first at
// FirstTrick and again at the real end, and the later call overwrites the earlier values.
RoundOutcome& RoundWorker::finish(RoundEnd end) {
    outcome_.end = end;
    const LiveRound f = fields();
    // The seats can still be empty here, for example when the round is stopped during the offline
    // message, so each is tested. For the same reason a round without a call reports host -1.
    for (std::size_t i = 0; i < 4; ++i)
        if (seats_[i]) outcome_.hands[i] = hand_of(*seats_[i], human_.get());
    outcome_.bottom = f.bottom_cards;
    outcome_.host = f.host_player.value_or(-1);
    outcome_.trump_suit = f.trump_suit;
    outcome_.called_suit = f.called_suit;
    outcome_.is_anti_called = f.is_anti_called;
    outcome_.is_baguo = f.is_baguo;
    return outcome_;
}

// --- deal --------------------------------------------------------------------------

RoundWorker::DealEnd RoundWorker::deal(std::vector<Card>& deck) {
    // A shuffle hook replaces the random order, which makes a fixed deal possible.
    if (hooks_.shuffle)
        hooks_.shuffle(deck);
    else
        rules_engine::random_shuffle(deck);
    // The human's mailbox is published before the first card, because the anti-call press later
    // looks up its seat through this field.
    round_state([&](LiveRound& f) { f.human_input = human_->input; });
    // The deal takes calls, the human's button and the computer seats' alike,
    // until it returns.
    struct DealCalls {
        DealCalls(RoundStore& store, std::uint64_t round) : live(store) { open_call_window(live, round); }
        // Closing in the destructor covers each way out of the deal. It also runs after the return
        // expression has been evaluated, so assign_host() in the last line still finds the window
        // open; with the window closed, its claim_call would be refused.
        ~DealCalls() { close_call_window(live); }
        RoundStore& live;
        DealCalls(const DealCalls&) = delete;
        DealCalls& operator=(const DealCalls&) = delete;
    } call_window(ctx_.store(), ctx_.round);
    const int human_id = human_->player_id;
    int called_round = 0;
    const auto deal_card = [&](int r, int i) {
        SeatPlayer& seat = *seats_[std::size_t(i)];
        // Cards go round the table one at a time: r = 2 and i = 3 takes deck[11]. The card is
        // counted here as well as added, so calling_card_counts stays in step with the hand.
        const Card c = deck[std::size_t(r * 4 + i)];
        count_calling_card(seat, c);
        auto hand = hand_of(seat, human_.get());
        hand.push_back(c);
        set_hand_of(seat, human_.get(), std::move(hand));
    };
    const auto sort_human_and_show = [&] {
        sort_hand(*human_, human_.get(), std::nullopt, trump_rank_);
        gui(0.1, [](RoundTable& tb) { tb.update_hand_display(); });
    };

    game_clock::TimePoint due = game_clock::now();
    for (int r = 0; r < NUM_DEAL_ROUNDS; ++r) {
        if (ctx_.stopped()) return DealEnd::Stopped;
        for (int i = 0; i < 4; ++i) {
            if (ctx_.stopped()) return DealEnd::Stopped;
            // The callback reads the waiting time when it runs, so a change made by a call reaches
            // the animation. The flight lasts half of that time, the same as the step between two
            // cards.
            gui(0.02, [i, live = ctx_.live](RoundTable& tb) {
                const double wait = live->with([](const LiveRound& f) { return f.deal_wait_time; });
                tb.animate_pickup_bottom(i, 0.5 * wait, "linear");
            });
            // Paced against a running deadline, so that waking late does not add up over the deal.
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                game_clock::Seconds(0.5 * fields().deal_wait_time));
            // With a waiting time of 0.4 a card is due every 0.2 seconds. If the worker is 0.05
            // late for one card, it waits only 0.15 for the next. A deadline that has already
            // passed gives 0 and not a negative pause.
            const double left = game_clock::Seconds(due - game_clock::now()).count();
            if (!ctx_.pause(std::max(0.0, left))) return DealEnd::Stopped;
            deal_card(r, i);
            if (i == human_id) {
                // Once somebody has called, the suit buttons are not offered again. The human's
                // card is still sorted and shown.
                if (!fields().is_called) {
                    table_->offer_calls(human_->calling_card_counts);
                }
                sort_human_and_show();
            } else if (!fields().is_called && r >= 5) {
                if (computer_call(*seats_[std::size_t(i)])) called_round = r;
            }
        }
        // Read after the fourth seat has its card. A call made in the middle of a round therefore
        // takes effect when all hands are equally long, and the fast deal below can start at r +
        // 1.
        const LiveRound f = fields();
        if (f.is_called && r == called_round) {
            const Card called{trump_rank_, round_called_suit(ctx_.store()).value_or(Suit::Spade)};
            const int host = f.host_player.value_or(0);
            gui(0.1, [host, called](RoundTable& tb) { tb.update_trick_display({}, host, called, 0); });
            if (!ctx_.pause(1)) return DealEnd::Stopped;
        }
        if (f.is_called) {
            if (!ctx_.pause(1)) return DealEnd::Stopped;
            // The rest is dealt without pauses but through the same deal_card, so pairs that come
            // in after the call are still counted for the anti-calls.
            for (int later = r + 1; later < NUM_DEAL_ROUNDS; ++later)
                for (int i = 0; i < 4; ++i) deal_card(later, i);
            message(chinese() ? "剩下的牌发完了。" : "The rest of the cards are dealt.");
            sort_human_and_show();
            disable_calling_buttons();
            // Both ways out that leave a playable round set the bottom; a stopped deal does not.
            set_dealt_bottom(ctx_.store(), deck);
            return DealEnd::Dealt;
        }
    }
    set_dealt_bottom(ctx_.store(), deck);
    // All cards are out and nobody has called, so a host has to be found from the counts.
    return assign_host();
}

// A computer seat calls the first suit in which it holds exactly one calling card and more than
// five cards, that card included. At r = 5 it holds six cards, so all six would have to be of that
// suit. Returns true only if its own claim was accepted.
bool RoundWorker::computer_call(SeatPlayer& seat) {
    for (Suit s : rules_engine::SUITS) {
        if (seat.calling_card_counts[std::size_t(s)] != 1) continue;
        const auto num_cards = std::count_if(seat.hand.begin(), seat.hand.end(), [s](Card c) { return c.suit == s; });
        if (num_cards <= 5) continue;
        // The claim comes before the label, the message and the sound, so a seat that loses to the
        // human's press announces nothing.
        if (!claim_call(ctx_.store(), seat.player_id, s)) return false;  // the human called first (or the round ended)
        show_host_label();
        gui(0.1, [](RoundTable& tb) { tb.update_trump_display(true, false); });
        const int i = seat.player_id;
        message(chinese() ? "玩家 " + host_text(i) + " 亮牌了，是本轮的庄家。"
                          : "Player " + host_text(i) + " called the card and is the host of this round.");
        SPDLOG_LOGGER_INFO(tessaro_log::root(), "Player {} called the card: {}", i, rules_engine::text(s));
        disable_calling_buttons();
        sound("call");
        return true;
    }
    return false;
}

RoundWorker::DealEnd RoundWorker::assign_host() {
    // Seats are searched from 0 upwards and suits in the order of SUITS, and the first single
    // calling card decides. A seat with only pairs or none is passed over. The function returns
    // after this first candidate, whether or not its claim was accepted.
    for (const auto& seat : seats_) {
        for (Suit s : rules_engine::SUITS) {
            if (seat->calling_card_counts[std::size_t(s)] != 1) continue;
            const int host = seat->player_id;
            if (claim_call(ctx_.store(), host, s)) {
                show_host_label();
                if (host == human_->player_id) {
                    message(chinese() ? "你被分配为本轮的庄家。" : "You are assigned as the host of this round.");
                    gui(0.1, [](RoundTable& tb) { tb.update_trump_display(true, false); });
                } else {
                    message(chinese() ? "玩家 " + host_text(host) + " 被分配为本轮的庄家。"
                                      : "Player " + host_text(host) + " is assigned as the host of this round.");
                }
                SPDLOG_LOGGER_INFO(tessaro_log::root(), "Player {} is assigned to call the card: {}", host,
                                   rules_engine::text(s));
            }
            // A call that came in meanwhile stands; either way the round has a host.
            const LiveRound f = fields();
            const Card called{trump_rank_, round_called_suit(ctx_.store()).value_or(s)};
            const int shown_host = f.host_player.value_or(host);
            gui(0.1, [shown_host, called](RoundTable& tb) { tb.update_trick_display({}, shown_host, called, 0); });
            if (!ctx_.pause(1)) return DealEnd::Stopped;
            disable_calling_buttons();
            return DealEnd::Dealt;
        }
    }
    message(texts()->no_call_message);
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "No one has called, stopping the game.");
    enable("login_button", true);
    enable("new_button", true);
    // Nobody holds a single calling card, so no round can be played, and the shutdown flag tells
    // the other users of the context.
    if (ctx_.shutdown) ctx_.shutdown->set();
    return DealEnd::NoCall;
}

// --- bottom ------------------------------------------------------------------------

bool RoundWorker::bottom_phase() {
    // Stores the hands as dealt, before the host picks up the bottom. reveal() replaces them with
    // the final ones.
    round_state([&](LiveRound& r) {
        std::array<std::vector<Card>, 4> hands;
        for (std::size_t i = 0; i < 4; ++i) hands[i] = hand_of(*seats_[i], human_.get());
        r.saved_hands = hands;
    });
    const LiveRound start = fields();
    const rules_engine::TrumpSuit trump_suit = start.trump_suit;
    const int host = start.host_player.value_or(0);
    const auto called_suit = start.called_suit;
    std::vector<Card> bottom = start.bottom_cards;
    round_state([&](LiveRound& f) { f.current_player = host; });
    SeatPlayer& host_seat = *seats_[std::size_t(host)];
    // The bottom now belongs to the host, so its cards count too. A host that called with one card
    // and finds the second in the bottom goes from 1 to 2 and may anti-call its own suit.
    for (Card c : bottom) count_calling_card(host_seat, c);

    gui(0.1, [](RoundTable& tb) { tb.clear_bottom_area(); });
    round_state([](LiveRound& f) { f.is_showing_bottom = 0; });
    auto picked = rules_engine::pickup_bottom(hand_of(host_seat, human_.get()), bottom, trump_suit, trump_rank_);
    set_hand_of(host_seat, human_.get(), std::move(picked.hand));
    bottom = picked.discarded;
    round_state([&](LiveRound& f) { f.bottom_cards = bottom; });
    sound("play_card");
    gui(0.1, [live = ctx_.live](RoundTable& tb) {
        tb.animate_pickup_bottom(live->with([](const LiveRound& f) { return f.host_player.value_or(0); }));
    });
    if (!ctx_.pause(1)) return false;
    // A snapshot of the hand with the bottom already in it. The check below and the computer's
    // burial both work from this same set of cards.
    const auto host_hand = hand_of(host_seat, human_.get());
    bool is_baguo = check_baguo(host_hand, called_suit, trump_rank_);
    round_state([&](LiveRound& f) { f.is_baguo = is_baguo; });
    const Card called{trump_rank_, called_suit.value_or(Suit::Spade)};

    if (host == human_->player_id) {
        gui(0.1, [](RoundTable& tb) { tb.update_hand_display(); });
        // A press or a burial left from earlier is thrown away before the seat is marked as
        // awaiting one. In the other order, a fresh burial could be lost.
        human_->input->ready_to_assign_bottom.clear();
        (void)human_->input->take_bottom();
        human_->input->set_awaiting_bottom(true);
        enable("assign_button", true);
        enable("play_button", false);
        // The awaiting mark is taken back on both paths, so a later press is not taken for a
        // burial.
        if (!wait_for_burial(*human_->input, ctx_, *table_)) {
            human_->input->set_awaiting_bottom(false);
            return false;
        }
        human_->input->set_awaiting_bottom(false);
        message("");  // the accepted burial's count prompt goes with it
        // The burial handed over by the press is preferred; the current selection is used only if
        // none was handed over.
        bottom = human_->input->take_bottom().value_or(human_->input->selected_cards());
        round_state([&](LiveRound& f) { f.bottom_cards = bottom; });
        const bool called_in_bottom = std::find(bottom.begin(), bottom.end(), called) != bottom.end();
        // is_baguo stays set only if the called card is among the buried cards. One copy then
        // leaves the count, so a 2 becomes 1 and the host is not listed for an anti-call in that
        // suit.
        if (is_baguo && called_in_bottom && called_suit)
            --human_->calling_card_counts[std::size_t(*called_suit)];
        else
            is_baguo = false;
        human_->input->remove_cards(bottom);
        human_->input->clear_selection();
        gui(0.1, [](RoundTable& tb) { tb.update_hand_display(); });
    } else {
        // A computer host decides before it buries. Jokers, cards of the trump rank and cards of
        // the called suit are counted, each card once: with 15 the flag is dropped, with 14 it
        // stays and the called suit's count goes down by one.
        if (is_baguo && called_suit) {
            std::vector<Card> trumps;
            for (Card c : host_hand)
                if (c.rank == Rank::BJ || c.rank == Rank::RJ || c.rank == trump_rank_ || c.suit == *called_suit)
                    trumps.push_back(c);
            SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Possible trump cards for player {}: {}", host,
                                to_log_text(trumps));
            if (trumps.size() > 14)
                is_baguo = false;
            else
                --host_seat.calling_card_counts[std::size_t(*called_suit)];
        }
        // The flag is passed on so that the choice of cards agrees with the count changed above.
        auto buried = rules_engine::discard_bottom(host_hand, trump_suit, trump_rank_, is_baguo, called_suit);
        set_hand_of(host_seat, human_.get(), std::move(buried.hand));
        round_state([&](LiveRound& f) { f.bottom_cards = std::move(buried.discarded); });
    }
    // The earlier value was only the possibility found in the hand; this is the decision that
    // anti_call_phase acts on.
    round_state([&](LiveRound& f) { f.is_baguo = is_baguo; });

    sound("play_card");
    gui(0.1, [live = ctx_.live](RoundTable& tb) {
        tb.animate_assign_bottom(live->with([](const LiveRound& f) { return f.host_player.value_or(0); }));
    });
    round_state([](LiveRound& f) { f.is_showing_bottom = 1; });
    gui(0.1, [](RoundTable& tb) { tb.update_bottom_display(); });
    if (!ctx_.pause(0.5)) return false;
    message(texts()->wait_anti_call_message);
    return ctx_.pause(2);
}

// --- anti-calls --------------------------------------------------------------------

RoundEnd RoundWorker::anti_call_phase() {
    const int host = fields().host_player.value_or(0);
    std::vector<int> order;
    // The order starts at the host and wraps: host 2 gives 2, 3, 0, 1.
    for (int k = 0; k < 4; ++k) order.push_back((host + k) % 4);
    SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Anti player list: {}", to_log_text(order));
    // Lists each seat that holds both copies of a calling card, with the suits it may name. Seats
    // without a pair get no entry, so an empty map means that nobody can anti-call and the first
    // pass is skipped.
    round_state([&](LiveRound& r) {
        if (r.is_anti_called) return;
        r.anti_player_able_list.clear();
        for (int seat : order) {
            std::vector<Suit> names;
            for (std::size_t k = 0; k < 6; ++k)
                if (seats_[std::size_t(seat)]->calling_card_counts[k] == 2) names.push_back(Suit(k));
            if (!names.empty()) r.anti_player_able_list[seat] = names;
        }
    });
    const auto able_count = [this] { return round_state([](const LiveRound& r) { return r.anti_player_able_list.size(); }); };
    const auto able_text = [this] {
        return to_log_text(round_state([](const LiveRound& r) { return r.anti_player_able_list; }));
    };
    const auto anti_called = [this] { return round_state([](const LiveRound& r) { return r.is_anti_called; }); };
    const std::span<SeatPlayer* const> bots(bots_);

    if (able_count() > 0) {
        SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Anti player able list for round 1: {}", able_text());
        const auto result = anti_calling(bots, human_.get(), host, 1, ctx_, *table_);
        // No result means a stop. Otherwise the returned bottom replaces the round's, because the
        // pass may have changed which cards are buried.
        if (!result) return RoundEnd::Stopped;
        SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "After possible anti-calling 1, bottom cards: {}", to_log_text(*result));
        round_state([&](LiveRound& f) { f.bottom_cards = *result; });
    }
    const auto called_suit = round_state([](const LiveRound& r) { return r.called_suit; });
    // Tested after the first pass, because an anti-call lets the round go on even though is_baguo
    // is set. Only without one does the round end here.
    if (fields().is_baguo && !anti_called()) {
        const Card called{trump_rank_, called_suit.value_or(Suit::Spade)};
        gui(0.1, [host, called](RoundTable& tb) { tb.update_trick_display({}, host, called, 2); });
        message(texts()->baguo_message);
        SPDLOG_LOGGER_INFO(tessaro_log::root(), "The host buried the called card, stopping the game.");
        enable("login_button", true);
        enable("new_button", true);
        sound("lost");
        ctx_.pause(2);
        return RoundEnd::EarlyEnd;
    }
    if (anti_called() && able_count() > 0) {
        // The flag is lowered for the second pass and raised again afterwards, because the first
        // anti-call stands even if nobody makes another.
        round_state([](LiveRound& r) { r.is_anti_called = false; });
        SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Anti player able list for round 2: {}", able_text());
        const auto result = anti_calling(bots, human_.get(), host, 2, ctx_, *table_);
        if (!result) return RoundEnd::Stopped;
        SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "After possible anti-calling 2, bottom cards: {}", to_log_text(*result));
        round_state([&](LiveRound& f) { f.bottom_cards = *result; });
        round_state([](LiveRound& r) { r.is_anti_called = true; });
    }
    if (anti_called()) {
        const auto anti = round_state([](const LiveRound& r) { return r.anti_called_trump; });
        round_state([&](LiveRound& f) { f.trump_suit = anti; });
        // If the anti-call names the suit already called, there is no partner to look for. The
        // partner then counts as revealed from the start, and play_step skips its reveal check.
        if (called_suit != anti) {
            gui(0.1, [](RoundTable& tb) { tb.update_trump_display(false, true); });
        } else {
            round_state([](LiveRound& r) { r.is_partner_revealed = true; });
            message(chinese() ? "庄家 1-v-3" : "Host plays 1-v-3.");
            gui(0.1, [](RoundTable& tb) { tb.update_trump_display(true, true); });
        }
        if (!ctx_.pause(1)) return RoundEnd::Stopped;
    } else {
        message(texts()->no_anti_call_message);
    }
    return RoundEnd::FirstTrick;
}

// --- reveal and teams --------------------------------------------------------------

bool RoundWorker::reveal() {
    const auto called_suit = round_state([](const LiveRound& r) { return r.called_suit; });
    const Suit suit = called_suit.value_or(Suit::Spade);
    // play_step compares each play with this card. teams() sets it again because a loaded round
    // does not pass through here.
    called_card_ = Card{trump_rank_, suit};
    const Card called = called_card_;
    gui(0.1, [called, live = ctx_.live](RoundTable& tb) {
        const int host = live->with([](const LiveRound& f) { return f.host_player.value_or(0); });
        tb.update_trick_display({}, host, called, 1);
    });
    message(texts()->reveal_called_card_message + texts()->suit_name(suit) + " .");
    gui(1, [](RoundTable& tb) { tb.update_trump_display(true, true); });
    if (!ctx_.pause(1)) return false;
    message("");
    gui(0.1, [](RoundTable& tb) { tb.clear_trick_display(); });
    if (!ctx_.pause(1)) return false;
    LiveRound f = fields();
    sort_hand(*human_, human_.get(), f.trump_suit, f.trump_rank);
    gui(0.1, [](RoundTable& tb) { tb.update_hand_display(); });
    if (!ctx_.pause(1)) return false;
    enable("new_button", true);
    enable("login_button", true);

    // The partner search reads the seats' hands: the human's is its mailbox's.
    human_->hand = human_->input->hand_snapshot();
    // The human's cards are lent to the seat for this search only and cleared right after it, so
    // that the mailbox stays the one place that holds them.
    const auto teams = rules_engine::find_partners(std::span<SeatPlayer* const>(bots_), called_card_);
    human_->hand.clear();
    round_state([&](LiveRound& r) {
        r.defense_team = teams.defense_team;
        r.attack_team = teams.attack_team;
    });
    const bool anti = round_state([](const LiveRound& r) { return r.is_anti_called; });
    f = fields();
    std::array<std::vector<Card>, 4> hands;
    for (std::size_t i = 0; i < 4; ++i) {
        SeatPlayer& seat = *seats_[i];
        // The computer seats were created without a trump suit, and an anti-call may have changed
        // it since. They are told now, and the hands are sorted by the final trump before they are
        // stored.
        seat.trump_suit = f.trump_suit;
        seat.is_anti_called = anti;
        sort_hand(seat, human_.get(), f.trump_suit, f.trump_rank);
        hands[i] = hand_of(seat, human_.get());
        SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Player {} hand: {}", seat.player_id, to_log_text(hands[i]));
    }
    const int host = f.host_player.value_or(0);
    // For the first trick the host stands in as the last winner, because teams() reads the leader
    // from saved_trick_winner.
    round_state([&](LiveRound& r) {
        r.saved_hands = hands;
        r.saved_trick_winner = host;
        r.trick_history.clear();
    });
    // The save button comes on after the hands, the teams and the leader are stored, so an early
    // press finds a complete round. It needs a logged-in user.
    if (hooks_.is_logged_in && hooks_.is_logged_in()) {
        enable("save_button", true);
        enable("load_button", true);
    }
    return true;
}

// Prepares the first trick for new and loaded rounds alike, so it relies only on the live round
// and the seats and not on anything reveal() left in the worker.
void RoundWorker::teams() {
    const int leader = round_state([](const LiveRound& r) { return r.saved_trick_winner.value_or(0); });
    if (hooks_.num_tricks_to_show && hooks_.num_tricks_to_show() > 0) enable("history_button", true);
    human_->input->ready_to_show_trick_history.clear();
    const auto called_suit = round_state([](const LiveRound& r) { return r.called_suit; });
    called_card_ = Card{trump_rank_, called_suit.value_or(Suit::Spade)};
    std::array<std::vector<int>, 4> partners;
    for (std::size_t i = 0; i < 4; ++i) partners[i] = seats_[i]->partner_id;
    // Partners and teams are stored in one locked section, and the teams are returned from it, so
    // the seats and the outcome get the same values that were saved.
    const auto [defense_team, attack_team] = round_state([&](LiveRound& r) {
        r.saved_partners = partners;
        r.saved_teams = {r.defense_team, r.attack_team};
        return std::pair{r.defense_team, r.attack_team};
    });
    for (int id : attack_team) seats_[std::size_t(id)]->in_attack_team = true;
    SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Defense team: {}, Attack team: {}", to_log_text(defense_team),
                        to_log_text(attack_team));
    const bool in_attack = human_->in_attack_team;
    // This is the human's view of the round: it is true only if there is a single defender and the
    // human is that defender. It is false for a human attacker facing a lone host.
    const bool is_1v3 = defense_team.size() == 1 && !in_attack;
    const LiveRound f = fields();
    for (auto& seat : seats_) sort_hand(*seat, human_.get(), f.trump_suit, f.trump_rank);
    human_->input->clear_selection();
    human_->input->ready_to_play.set();

    outcome_.defense_team = defense_team;
    outcome_.attack_team = attack_team;
    outcome_.partners = partners;
    outcome_.trick_leader = leader;
    outcome_.is_1v3 = is_1v3;
    outcome_.is_in_attack_team = in_attack;
}

}  // namespace tessaro
