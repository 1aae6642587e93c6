#pragma once
// The one interface the round worker has to the table: the message line, the
// buttons, the hand, the tricks, the bottom, the flights and the labels. The
// worker calls it on its own thread and never touches a widget; the table
// view implements it (make_round_table), tests record it.
//
// Two kinds of calls: the direct writes are called on the worker and the
// implementation hands them to the GUI thread in program order; the GUI
// actions run inside callbacks given to schedule(), on the GUI thread, so
// the object must outlive every callback scheduled through it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules_engine/card_model.h"
#include "rules_engine/trick_scoring.h"
#include "tessaro/table/human_input.h"
#include "tessaro/table/table_environment.h"

namespace tessaro {

// The part the round end touches (round_end.h).
class RoundEndTable {
public:
    virtual ~RoundEndTable() = default;
    // GUI clock: `fn` runs `seconds` later on the GUI thread.
    virtual void schedule(double seconds, std::function<void()> fn) = 0;

    // Table fields.
    virtual void set_showing_bottom(int mode) = 0;
    virtual void set_total_attack_score(std::int64_t total) = 0;
    virtual void set_game_over() = 0;

    // Direct writes. Button names as in the table's registry.
    virtual void set_enabled(const std::string& button, bool enabled) = 0;
    virtual void set_message(const std::string& text) = 0;
    virtual void update_score_display() = 0;
    // "deal" (looped until stopped), "won", "lost", "level_up", ...; silent when not loaded.
    virtual void play_sound(const std::string& name) = 0;
    virtual void stop_sound(const std::string& name) = 0;

    // GUI actions.
    virtual void update_bottom_display() = 0;
    virtual void clear_trick_display() = 0;
    virtual void open_records_popup(bool is_in_winning_team) = 0;
    virtual void update_records_popup(bool is_level_up, bool is_title_level_up) = 0;
    virtual void add_level_up_image() = 0;  // to the records popup's content
    virtual void remove_level_up_image() = 0;
    virtual void add_title_up_image() = 0;
    virtual void remove_title_up_image() = 0;
    virtual void open_warning_popup(const std::string& title, const std::string& message, bool disable_button) = 0;
    virtual void open_login_popup() = 0;
};

// The whole round on the table.
class RoundTable : public RoundEndTable {
public:
    // The table's environment: texts, settings, the stop flag.
    virtual const TableEnvironment& environment() const = 0;

    // Direct writes.
    // The suit buttons after a dealt card, from the human's calling-card
    // counts by suit: a single one enables its button, a pair disables it;
    // left alone once anybody called.
    virtual void offer_calls(std::array<int, 6> counts) = 0;
    // The named suit buttons on or off; all of them off.
    virtual void set_calling_buttons(const std::vector<rules_engine::Suit>& names, bool enabled) = 0;
    virtual void disable_calling_buttons() = 0;
    // One seat's label (host, partner, points).
    virtual void set_host_label(int seat, const std::string& text) = 0;
    // The seats' points beside their labels; `clear_score` empties all but
    // the host's and the partner's.
    virtual void update_player_score(std::optional<std::array<int, 4>> scores, bool clear_score = false) = 0;
    // A seat's cards in its trick box: its play in `trick`, or the called card
    // (status 0 face down, 1 face up, 2 twice).
    virtual void update_trick_display(const rules_engine::Trick& trick, int player_id,
                                      std::optional<rules_engine::Card> called_card = {},
                                      std::optional<int> card_status = {}) = 0;
    // Auto-play took over the human's turn: the history button off, the
    // auto-play button on with `manual_text` (single-player table).
    virtual void show_auto_play_taken(const std::string& manual_text, bool is_multi) = 0;
    // Replays the tricks, then the trick in progress, one play per second of
    // game time; blocks the worker and ends early on `stop`.
    virtual void replay_tricks(const std::vector<rules_engine::Trick>& history,
                               const std::optional<rules_engine::Trick>& in_progress, std::stop_token stop) = 0;

    // GUI actions.
    virtual void clear_bottom_area() = 0;
    virtual void update_hand_display() = 0;
    virtual void clear_host_label() = 0;
    virtual void update_host_label() = 0;
    virtual void update_trump_display(bool show_called, bool show_trump) = 0;
    virtual void animate_pickup_bottom(int player_id, std::optional<double> duration = {},
                                       const std::string& t_mode = "in_back") = 0;
    virtual void animate_assign_bottom(int player_id) = 0;
    // The anti-call prompt's popup for `seat`, counting only inside the prompt of `round`.
    virtual void open_anti_call_prompt(std::weak_ptr<HumanInput> seat, std::uint64_t round) = 0;
};

// Runs `fn(table)` on the GUI thread `seconds` later, through the table's schedule().
inline void schedule_on(RoundTable& table, double seconds, std::function<void(RoundTable&)> fn) {
    RoundTable* t = &table;  // the table outlives the callbacks scheduled through it
    table.schedule(seconds, [t, fn = std::move(fn)] { fn(*t); });
}

// The language texts in force at the table (empty texts when its environment
// gives none): read when shown, so a switch of language applies at once.
inline std::shared_ptr<const Texts> table_texts(const RoundTable& table) {
    const auto& env = table.environment();
    auto t = env.texts ? env.texts() : nullptr;
    if (!t) t = std::make_shared<const Texts>();
    return t;
}

}  // namespace tessaro
