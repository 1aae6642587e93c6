#pragma once
// The table state of the round on display: one process-wide record shared by
// the GUI thread, the round worker and the online client. Every field is read
// and written under `mutex`; a writer that publishes several related fields
// (values, then the flag) does so in one locked section.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules_engine/rules_engine.h"

namespace tessaro {

class HumanPlayer;

struct TableFields {
    double font_size = 15;
    double card_width = 70;
    double card_height = 100;
    double overlap_step_width = 25;
    double overlap_step_height = 25;
    double scale = 1.0;
    double scale_x = 1.0;
    double scale_y = 1.0;
    int is_showing_bottom = 1;  // 0 leave alone, 1 one face-down card, 2 face up
    std::shared_ptr<HumanPlayer> human_player;
    std::optional<int> host_player;
    std::optional<int> host_partner;
    std::optional<int> current_player;  // written by the round driver
    rules_engine::Trick trick_in_progress;
    double deal_wait_time = 0.2;
    std::optional<nlohmann::ordered_json> game_state;
    std::int64_t total_attack_score = 0;
    bool is_called = false;
    std::optional<rules_engine::Suit> called_suit;  // online copy
    bool is_baguo = false;
    std::vector<rules_engine::Card> bottom_cards;
    rules_engine::TrumpSuit trump_suit;
    rules_engine::Rank trump_rank = rules_engine::LEAD_RANK;
    std::string assign_bottom_msg;
    std::string flush_msg;
    int num_card_selected = 0;
};

class TableState {
public:
    // A copy of every field.
    TableFields snapshot() const {
        std::lock_guard lock(mutex_);
        return fields_;
    }
    // Runs `fn(TableFields&)` under the lock and returns its result. Never
    // wait, sleep or post to the GUI inside.
    template <typename Fn>
    decltype(auto) with(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return fn(fields_);
    }
    template <typename Fn>
    decltype(auto) with(Fn&& fn) const {
        std::lock_guard lock(mutex_);
        return fn(static_cast<const TableFields&>(fields_));
    }
    std::shared_ptr<HumanPlayer> human_player() const {
        std::lock_guard lock(mutex_);
        return fields_.human_player;
    }

private:
    mutable std::mutex mutex_;
    TableFields fields_;
};

}  // namespace tessaro
