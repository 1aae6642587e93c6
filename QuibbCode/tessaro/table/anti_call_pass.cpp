/*
 * Plays one pass of anti-calls around the table on a worker thread: a seat that has a suit worth
 * more than the one in force may call it, take up the bottom cards and bury others in their place.
 * The facts of the round are kept in round_store(), which the helpers read and change in short
 * accesses, while widget changes are queued through ctx.gui. The human's turn waits for a press
 * during a countdown; a computer seat decides by counting its trump cards. A stopped worker makes
 * a turn return false, which ends the pass without a result.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessaro/round/anticall_popup.h"
#include "tessaro/round/round_state.h"
#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/table/seat_hands.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro {

using rules_engine::Card;
using rules_engine::SeatPlayer;
using rules_engine::Suit;

namespace {

// Falls back to a default Texts when the environment has no texts function or gets null from it,
// so callers can use the result unchecked.
std::shared_ptr<const Texts> texts() {
    const auto& env = GameScreen::environment();
    auto t = env.texts ? env.texts() : nullptr;
    if (!t) t = std::make_shared<const Texts>();
    return t;
}

void sound(const char* name) {
    const auto& env = GameScreen::environment();
    if (env.play_sound) env.play_sound(name);
}

// The table is looked up when the task runs and not when it is queued, as it may have gone in
// between.
void set_message(const WorkerContext& ctx, std::string text) {
    ctx.gui(0, [text = std::move(text)] {
        if (GameScreen* root = GameScreen::game_app(); root && root->message_label)
            root->message_label->setText(QString::fromStdString(text));
    });
}

// The buttons are indexed by the suit's enum value, so the order of calling_buttons has to match
// the enum.
void set_buttons(const WorkerContext& ctx, std::vector<Suit> names, bool enabled) {
    ctx.gui(0, [names = std::move(names), enabled] {
        GameScreen* root = GameScreen::game_app();
        if (!root) return;
        for (Suit n : names)
            if (auto& b = root->calling_buttons[std::size_t(n)]) b->setEnabled(enabled);
    });
}

void set_assign_controls(const WorkerContext& ctx) {
    ctx.gui(0, [] {
        GameScreen* root = GameScreen::game_app();
        if (!root) return;
        if (root->assign_button) root->assign_button->setEnabled(true);
        if (root->play_button) root->play_button->setEnabled(false);
    });
}

int value_of(Suit n) { return rules_engine::anti_call_suit_value(n); }

// Returns a copy, so a caller can loop over the names while remove_name changes the stored list. A
// player without an entry gets an empty list.
std::vector<Suit> names_of(int player) {
    return round_store().with([&](const LiveRound& r) {
        auto it = r.anti_player_able_list.find(player);
        return it == r.anti_player_able_list.end() ? std::vector<Suit>{} : it->second;
    });
}

// The entry goes with its last name. That keeps the contains test in anti_calling meaningful: a
// player found there still has a name to call.
void remove_name(int player, Suit n) {
    round_store().with([&](LiveRound& r) {
        auto it = r.anti_player_able_list.find(player);
        if (it == r.anti_player_able_list.end()) return;
        auto& names = it->second;
        if (auto pos = std::find(names.begin(), names.end(), n); pos != names.end()) names.erase(pos);
        if (names.empty()) r.anti_player_able_list.erase(it);
    });
}

void remove_entry(int player) {
    round_store().with([&](LiveRound& r) { r.anti_player_able_list.erase(player); });
}

// The four values are written in one store access because they belong together. The value stored
// here is the one the next caller has to exceed.
void record_anti_call(int player, Suit n) {
    round_store().with([&](LiveRound& r) {
        r.is_anti_called = true;
        r.last_anti_called_player = player;
        r.anti_called_trump = n;
        r.anti_called_trump_value = value_of(n);
    });
}

std::string count_prompt(bool chinese, std::size_t count) {
    return chinese ? "你选了 " + std::to_string(count) + " 张牌，点击“确定”按钮将其放到底牌。"
                   : "You've selected " + std::to_string(count) +
                         " cards, click the 'Assign' button to put them to the bottom.";
}

// The value is the mode update_bottom_display draws: 1 is a single card back, 2 the card faces,
// and 0 draws nothing.
void set_showing_bottom(int value) {
    round_store().with([&](LiveRound& f) { f.is_showing_bottom = value; });
}

void set_bottom(std::vector<Card> cards) {
    round_store().with([&](LiveRound& f) { f.bottom_cards = std::move(cards); });
}

std::vector<Card> bottom() {
    return round_store().with([](const LiveRound& f) { return f.bottom_cards; });
}

rules_engine::Rank trump_rank() {
    return round_store().with([](const LiveRound& f) { return f.trump_rank; });
}

// The human's anti-call with `n` after the press was taken: pickup, burial,
// pauses. False when the worker was stopped.
bool human_anti_call(HumanPlayer& seat, Suit n, const WorkerContext& ctx) {
    const int player = seat.player_id;
    record_anti_call(player, n);
    ctx.gui(0.1, [] { GameScreen::clear_bottom_area(); });
    set_showing_bottom(0);
    // The pickup is computed from a snapshot of the hand and the stored bottom, so this has to
    // come before set_bottom replaces that bottom.
    const auto picked = rules_engine::pickup_bottom(seat.hand_snapshot(), bottom(), n, trump_rank());
    seat.set_hand(picked.hand);
    sound("play_card");
    ctx.gui(0.1, [player] { GameScreen::animate_pickup_bottom(player); });
    ctx.gui(0.1, [] { GameScreen::update_hand_display(); });
    set_bottom(picked.discarded);
    if (!ctx.pause(1)) return false;

    const auto t = texts();
    set_message(ctx, t->wait_assign_bottom_message);
    // The flag and a left-over bottom are cleared before awaiting_bottom is set. Otherwise an
    // earlier confirmation would end the wait below at once and bury the wrong cards.
    seat.ready_to_assign_bottom.clear();
    (void)seat.take_bottom();
    seat.awaiting_bottom = true;
    set_assign_controls(ctx);
    const bool chinese = GameScreen::environment().chinese;
    // The wait has no time limit. After each tenth of a second without a confirmation the prompt
    // is written again, so its count follows the player's selection, and a stop is noticed.
    while (!ctx.wait_flag(seat.ready_to_assign_bottom, 0.1)) {
        set_message(ctx, count_prompt(chinese, seat.selected_count()));
        if (ctx.stopped()) {
            seat.awaiting_bottom = false;
            return false;
        }
    }
    seat.awaiting_bottom = false;
    // When the flag was set without stored cards, the current selection is buried. It is read here
    // because clear_selection below empties it.
    std::vector<Card> buried = seat.take_bottom().value_or(seat.selected_cards());
    set_bottom(buried);
    seat.remove_cards(buried);
    seat.clear_selection();
    sound("play_card");
    ctx.gui(0.1, [player] { GameScreen::animate_assign_bottom(player); });
    set_showing_bottom(1);
    if (!ctx.pause(1)) return false;
    ctx.gui(0.1, [] {
        // The mode is read when the task runs, so a value changed in the meantime is the one
        // drawn.
        GameScreen::update_bottom_display(round_store().with([](const LiveRound& f) {
            return f.is_showing_bottom;
        }));
    });
    ctx.gui(0.1, [] { GameScreen::update_hand_display(); });
    if (!ctx.pause(1)) return false;
    if (n != Suit::RJ) {
        set_message(ctx, t->wait_anti_call_message);
        if (!ctx.pause(3)) return false;
    }
    // The called name is used up; the player's other names stay for a later pass.
    remove_name(player, n);
    return true;
}

// The human's anti-call prompt window, closed on every way out of the turn:
// a press either lands before the close and is carried out, or is refused.
class PromptWindow {
public:
    PromptWindow(const std::shared_ptr<HumanPlayer>& human, std::uint64_t round_no, std::vector<Suit> names) {
        open_anti_call_window(human, round_no, std::move(names));
    }
    // Covers the returns on a stopped worker, where nobody calls close(); a press that comes in
    // then is dropped.
    ~PromptWindow() { (void)close(); }
    PromptWindow(const PromptWindow&) = delete;
    PromptWindow& operator=(const PromptWindow&) = delete;
    // The name of the press taken before the close, if any.
    std::optional<Suit> close() {
        // The window is closed once. After an explicit close() the destructor's call ends here and
        // does not close a window that was opened since.
        if (closed_) return std::nullopt;
        closed_ = true;
        return close_anti_call_window();
    }

private:
    bool closed_ = false;
};

// The human's turn of a pass. False when the worker was stopped.
bool human_turn_of_pass(HumanPlayer& seat, const std::shared_ptr<HumanPlayer>& shared, const WorkerContext& ctx) {
    const int player = seat.player_id;
    const std::vector<Suit> names = names_of(player);
    const int current = round_store().with([](const LiveRound& r) { return r.anti_called_trump_value; });
    // A call has to exceed the value in force, and an equal one is not enough. With 3 in force,
    // names worth 2, 3 and 5 leave just the 5 on offer.
    std::vector<Suit> offered;
    for (Suit n : names)
        if (value_of(n) > current) offered.push_back(n);
    // With nothing to offer, the turn ends at once and the player's entry stays as it is.
    if (offered.empty()) return true;

    // Reset before the window opens, since a flag left from an earlier turn would end the
    // countdown in its first second.
    seat.has_anti_called = false;
    // Presses count for the seat this turn is for, and only while it is the table's.
    PromptWindow prompt(shared.get() == &seat ? shared : nullptr, ctx.round, offered);
    set_buttons(ctx, offered, true);
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "Consider anti-call, opening anticall_popup in 5 seconds");
    const std::uint64_t round = ctx.round;
    std::weak_ptr<HumanPlayer> weak = shared;
    // This task may run after the turn has ended, if the player answers within five seconds. It
    // therefore carries a weak pointer and the round's number and does not keep the seat alive.
    ctx.gui(5, [weak, round] { open_anticall_popup(false, weak, round); });

    const auto t = texts();
    int seconds_left = 30;
    // The message counts from 30 down to 1 with a pause of one second after each number, so an
    // unanswered prompt lasts about 30 seconds.
    while (seconds_left > 0) {
        set_message(ctx, t->ask_anti_call_message + std::to_string(seconds_left));
        if (!ctx.pause(1)) return false;
        // The flag merely ends the countdown early. Which suit was called comes from
        // prompt.close(), so a press in the last moment counts even when the loop ran out.
        if (seat.has_anti_called.load(std::memory_order_acquire)) break;
        if (seat.skip_anti_call) break;
        --seconds_left;
    }
    // The prompt ends here: a press either got in before the close or is refused.
    const std::optional<Suit> anti_called = prompt.close();
    if (anti_called) return human_anti_call(seat, *anti_called, ctx);
    // Without a press the player gives up the remaining names: the buttons go off and the entry is
    // removed, so a later pass does not ask again.
    set_buttons(ctx, names, false);
    remove_entry(player);
    return true;
}

// A computer seat's turn of a pass. False when the worker was stopped.
bool computer_turn_of_pass(SeatPlayer& seat, const WorkerContext& ctx) {
    const int p = seat.player_id;
    std::vector<Suit> names = names_of(p);
    // The lowest value comes first, so the seat calls the cheapest name that meets the conditions
    // and keeps higher ones.
    std::stable_sort(names.begin(), names.end(), [](Suit a, Suit b) { return value_of(a) < value_of(b); });
    SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Player {} has anti suits: {}", p, rules_engine::to_log_text(names));
    const rules_engine::Rank rank = trump_rank();
    std::optional<Suit> chosen;
    for (Suit n : names) {
        const int current = round_store().with([](const LiveRound& r) { return r.anti_called_trump_value; });
        // Calls go upward in value, so a name that does not exceed the one in force cannot become
        // usable later and is dropped for good.
        if (value_of(n) <= current) {
            remove_name(p, n);
            continue;
        }
        const bool joker = n == Suit::BJ || n == Suit::RJ;
        // Counts the cards that would be trump under this call. Both jokers are looked up under
        // BJ, so they get the same count.
        const auto candidates = rules_engine::get_cards_of_suit(seat.hand, rules_engine::LogicalSuit::Trump,
                                                                joker ? Suit::BJ : n, rank);
        SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Player {} potential trump cards: {}", p,
                            rules_engine::to_log_text(candidates));
        // A joker call needs at least 4 such cards and a suit call at least 7. With 5 candidates a
        // joker is called and a suit is not.
        if ((joker && candidates.size() > 3) || candidates.size() > 6) {
            chosen = n;
            break;
        }
    }
    // Names that failed just on the card count are given up as well, so this seat is not
    // considered in a later pass.
    if (!chosen) {
        remove_entry(p);
        return true;
    }
    const Suit n = *chosen;
    record_anti_call(p, n);
    round_store().with([&](LiveRound& f) { f.trump_suit = n; });
    const auto t = texts();
    const bool chinese = GameScreen::environment().chinese;
    set_message(ctx, chinese ? "玩家 " + std::to_string(p) + " 反主了 " + t->suit_name(n) + "。"
                             : "Player " + std::to_string(p) + " anti-called trump suit: " +
                                   std::string(rules_engine::text(n)));
    const bool joker = n == Suit::BJ || n == Suit::RJ;
    // The call is shown as a pair of this card (status 2). For a suit it is the trump rank in that
    // suit; a joker has its own rank in place of the trump rank.
    const Card shown = joker ? Card{n == Suit::BJ ? rules_engine::Rank::BJ : rules_engine::Rank::RJ, n} : Card{rank, n};
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "Player {} anti-called: {}", p, rules_engine::to_log_text(shown));
    sound("anti_call");
    const std::uint64_t round = ctx.round;
    ctx.gui(0, [p, shown, round] {
        // The round is compared when the task runs, so a call from a round that has ended is not
        // drawn on the next one's table.
        if (live_round().load() == round) GameScreen::update_trick_display({}, p, shown, 2);
    });
    if (!ctx.pause(1)) return false;
    ctx.gui(0.1, [] { GameScreen::clear_bottom_area(); });
    set_showing_bottom(0);
    // The pickup's hand is larger until discard_bottom below takes cards out again; the stored
    // bottom is replaced after that, with the cards it discarded.
    seat.hand = rules_engine::pickup_bottom(seat.hand, bottom(), n, rank).hand;
    sound("play_card");
    ctx.gui(0.1, [p] { GameScreen::animate_pickup_bottom(p); });
    if (!ctx.pause(1)) return false;
    auto buried = rules_engine::discard_bottom(seat.hand, n, rank, false, std::nullopt);
    seat.hand = std::move(buried.hand);
    set_bottom(buried.discarded);
    sound("play_card");
    ctx.gui(0.1, [p] { GameScreen::animate_assign_bottom(p); });
    set_showing_bottom(1);
    if (!ctx.pause(1)) return false;
    ctx.gui(0.1, [] {
        GameScreen::update_bottom_display(round_store().with([](const LiveRound& f) {
            return f.is_showing_bottom;
        }));
    });
    if (!ctx.pause(1)) return false;
    if (n != Suit::RJ) {
        set_message(ctx, t->wait_anti_call_message);
        if (!ctx.pause(3)) return false;
    }
    remove_name(p, n);
    return true;
}

}  // namespace

// Returns the bottom cards after the pass. The result is nullopt when no trump was called or when
// the worker was stopped during a turn or one of its pauses.
std::optional<std::vector<Card>> GameScreen::anti_calling(std::span<SeatPlayer* const> bots, int host_player,
                                                          int round, const WorkerContext& ctx) {
    if (!round_store().with([](const LiveRound& f) { return f.is_called; })) return std::nullopt;
    // One copy serves the whole pass, because a turn removes names of its own player and each seat
    // comes up once. The turns read the names afresh.
    const auto able = round_store().with([](const LiveRound& r) { return r.anti_player_able_list; });
    const auto human = round_store().human_player();
    // Seat order from the host, the order the list was built in.
    for (int k = 0; k < 4; ++k) {
        // With host 2 the seats come in the order 2, 3, 0, 1.
        const int player = (host_player + k) % 4;
        if (!able.contains(player)) continue;
        if (round == 1 && player == host_player) continue;
        // Read anew for each seat, since a call earlier in this pass changes it. The player who
        // made the latest call is passed over and cannot outbid himself.
        const auto last = round_store().with([](const LiveRound& r) { return r.last_anti_called_player; });
        if (last == player) continue;
        if (std::size_t(player) >= bots.size() || !bots[std::size_t(player)]) continue;
        round_store().with([&](LiveRound& f) { f.current_player = player; });
        SeatPlayer& seat = *bots[std::size_t(player)];
        auto* human_seat = dynamic_cast<HumanPlayer*>(&seat);
        const bool ok = human_seat ? human_turn_of_pass(*human_seat, human, ctx) : computer_turn_of_pass(seat, ctx);
        if (!ok) return std::nullopt;
    }
    return bottom();
}

}  // namespace tessaro
