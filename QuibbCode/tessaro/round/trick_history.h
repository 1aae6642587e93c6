#pragma once
// The trick-history replay's choices and its hand-over: the counts the popup
// offers, what Confirm does during and after a round, and the owner of the
// replay threads started after a round (joined at stop, never left running).
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

#include "rules_engine/trick_scoring.h"

namespace tessaro {

// min(finished tricks, the limit): the largest count the popup offers.
int offered_trick_count(std::size_t finished_tricks, int num_tricks_to_show);

// 1, 4, 7, ... not above `num_tricks`, then `num_tricks` itself when missing;
// empty for 0.
std::vector<int> trick_count_choices(int num_tricks);

// The last `count` tricks, oldest first (all of them when there are fewer).
std::vector<rules_engine::Trick> last_tricks(std::span<const rules_engine::Trick> history, int count);

// The replay threads started after a round. Each runs `replay` with its own
// stop token; stop_all() asks every one to stop and joins them.
class PostRoundReplays {
public:
    PostRoundReplays() = default;
    PostRoundReplays(const PostRoundReplays&) = delete;
    PostRoundReplays& operator=(const PostRoundReplays&) = delete;
    ~PostRoundReplays() { stop_all(); }

    void start(std::function<void(std::stop_token)> replay);
    void stop_all();
    std::size_t running() const;

private:
    mutable std::mutex mutex_;
    struct Replay {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::vector<Replay> threads_;
};

struct TrickHistoryConfirm {
    int num_tricks = 0;  // the popup's count when it opened
    int chosen = 0;      // the spinner's count
};

struct TrickHistoryEnv {
    std::function<bool()> is_game_over;
    std::function<void(int)> set_num_tricks_chosen;
    std::function<std::vector<rules_engine::Trick>()> trick_history;
    // The table's blocking replay, honouring the stop token.
    std::function<void(const std::vector<rules_engine::Trick>&, std::stop_token)> replay_tricks;
    // Sets the human seat's replay request (served by the round).
    std::function<void()> request_replay;
    std::function<void()> close_popup;
    PostRoundReplays* replays = nullptr;
};

// Confirm of the history popup (GUI thread).
void confirm_trick_history(const TrickHistoryConfirm& confirm, const TrickHistoryEnv& env);

}  // namespace tessaro
