// The suit buttons: calling trump during the deal and anti-calling after it,
// on the single-player table and at an online table.
#include <algorithm>

#include <spdlog/spdlog.h>

#include "tessaro/round/live_table_round.h"
#include "tessaro/session/shared_constants.h"
#include "tessaro/table/game_screen.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/line_label.h"

namespace tessaro {

using rules_engine::Card;
using rules_engine::Rank;
using rules_engine::Suit;

namespace {

// The callback, when set, wins over the fixed flag and is asked at each message, so a change of
// language shows in the next one.
bool table_chinese(const TableEnvironment& env) {
    return env.is_chinese ? env.is_chinese() : env.chinese;
}

void disable_calling_buttons(GameScreen* root) {
    if (!root) return;
    for (auto& b : root->calling_buttons)
        if (b) b->setEnabled(false);
}

void set_message(GameScreen* root, const std::string& text) {
    if (root) widget_kit::write_line(root->message_label, QString::fromStdString(text));
}

// Only announces a call that report_call has already accepted: it sets the host label, sound,
// message and trump display and disables the buttons, but writes nothing to the round.
void call(RoundStore& store, GameScreen* root, Suit suit) {
    const auto& env = root->environment();
    const auto t = shown_texts(env);
    if (root && root->player_host_label[0] && env.player_host_text)
        root->player_host_label[0]->setText(QString::fromStdString(env.player_host_text()));
    if (env.play_sound) env.play_sound("call");
    const std::string& suit_name = t->suit_name(suit);
    const std::string msg = table_chinese(env) ? "你 亮了 " + suit_name + "，是本轮的庄家。"
                                            : "You called the suit " + suit_name + " and is the host of this round.";
    set_message(root, msg);
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "{}", msg);
    // The card shown for a call is the trump rank in the called suit: with trump rank 5 and hearts
    // called, the five of hearts.
    const Card called_card{store.with([](const LiveRound& f) { return f.trump_rank; }), suit};
    // The two callbacks below run later, when the table may have been deleted, so they hold it by
    // a guarded pointer.
    const QPointer<GameScreen> table(root);
    widget_kit::schedule_once(0.2, [table] {
        if (table) table->update_trump_display(true, false);
    });
    // Holds the store weakly, so a waiting callback does not keep an ended round alive. The host
    // is read when the callback runs, and without one no card is drawn.
    widget_kit::schedule_once(0.5, [table, called_card, live = store.weak()] {
        const auto locked = live.lock();
        if (!table || !locked) return;
        const auto host = locked->with([](const LiveRound& f) { return f.host_player; });
        if (host) table->update_trick_display({}, *host, called_card, 0);
    });
    disable_calling_buttons(root);
}

void anti_call(RoundStore& store, GameScreen* root, Suit suit, std::size_t suit_ind) {
    // Taken only inside the human's prompt; a press outside it, or after
    // its end, changes nothing.
    const auto& env = root->environment();
    if (!env.report_anti_call || !env.report_anti_call(suit)) return;
    const Rank trump_rank = store.with([](const LiveRound& f) { return f.trump_rank; });
    // Index 4 shows the card of rank BJ and index 5 that of rank RJ; indexes 0 to 3 show the trump
    // rank in the pressed suit.
    const Rank rank = suit_ind == 4 ? Rank::BJ : suit_ind == 5 ? Rank::RJ : trump_rank;
    if (env.play_sound) env.play_sound("anti_call");
    root->update_trump_display(false, true);
    const auto t = shown_texts(env);  // held while its suit name is used
    const std::string& suit_name = t->suit_name(suit);
    set_message(root, table_chinese(env) ? "你 反主了 " + suit_name + "。" : "You anti_called trump suit: " + suit_name);
    root->update_trick_display({}, 0, Card{rank, suit}, 2);
    disable_calling_buttons(root);
}

}  // namespace

// The same six buttons serve two phases, told apart by is_called: before a call, indexes 0 to 3
// try to call trump; after it, all six try an anti-call. Other indexes are ignored.
void LiveTableRound::calling_trump(GameScreen& table, int suit_ind) {
    if (suit_ind < 0 || suit_ind > 5) return;
    const auto i = std::size_t(suit_ind);
    GameScreen* root = &table;
    if (!store_.with([](const LiveRound& f) { return f.is_called; })) {
        if (i >= 4) return;  // jokers cannot call
        // Refused when a computer seat called first or no deal takes calls.
        const Suit suit = rules_engine::SUITS[i];
        const auto& env = table.environment();
        // The report comes first and decides: if it is refused, or no callback is set, the press
        // makes no sound, shows no message and leaves the buttons enabled.
        if (env.report_call && env.report_call(0, suit, 0.5 * env.deal_wait_time)) call(store_, root, suit);
        return;
    }
    anti_call(store_, root, suit_and_jokers[i], i);
}

// The online counterpart only sends the request through the table's connection; it draws nothing
// and leaves the buttons enabled. Without a connection or a human seat the press is ignored.
void LiveTableRound::calling_trump_multi(GameScreen& table, int suit_ind) {
    if (suit_ind < 0 || suit_ind > 5) return;
    const auto i = std::size_t(suit_ind);
    const auto& env = table.environment();
    auto ws = env.table_ws ? env.table_ws() : nullptr;
    auto seat = store_.human_input();
    if (!ws || !seat) return;
    if (store_.with([](const LiveRound& f) { return f.is_called; })) {
        const Suit anti_called_trump = suit_and_jokers[i];
        // Only a suit among the seat's anti_suits is sent; a press on another button is dropped
        // here.
        const auto& offered = seat->anti_suits;
        if (std::find(offered.begin(), offered.end(), anti_called_trump) != offered.end())
            ws->anti_call(anti_called_trump);
        return;
    }
    if (i >= 4) return;
    // A call names the caller's seat, so it cannot be sent before the seat number is known; the
    // anti-call above needs only the suit.
    const auto seat_no = env.my_seat_no ? env.my_seat_no() : std::nullopt;
    if (!seat_no) {
        SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "No seat number at the table: call not sent");
        return;
    }
    ws->call_card(rules_engine::SUITS[i], *seat_no);
}

}  // namespace tessaro
