/*
 * Picks how many finished tricks to show again and starts the showing. Once the game is over,
 * confirm_trick_history copies the chosen tricks and replays them on a thread kept by
 * PostRoundReplays; before that it only stores the count and requests a replay.
 */
#include "tessaro/round/trick_history.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "tessaro_storage/named_logger.h"

namespace tessaro {

int offered_trick_count(std::size_t finished_tricks, int num_tricks_to_show) {
    if (num_tricks_to_show <= 0) return 0;
    return static_cast<int>(std::min(finished_tricks, static_cast<std::size_t>(num_tricks_to_show)));
}

// Steps of three from 1, with the full count added if the steps miss it: 9 gives 1, 4, 7, 9 and 7
// gives 1, 4, 7. The test for 0 comes first because back() needs a non-empty list.
std::vector<int> trick_count_choices(int num_tricks) {
    std::vector<int> choices;
    for (int n = 1; n <= num_tricks; n += 3) choices.push_back(n);
    if (num_tricks > 0 && choices.back() != num_tricks) choices.push_back(num_tricks);
    return choices;
}

std::vector<rules_engine::Trick> last_tricks(std::span<const rules_engine::Trick> history, int count) {
    const std::size_t n = std::min(history.size(), static_cast<std::size_t>(std::max(count, 0)));
    return {history.end() - static_cast<std::ptrdiff_t>(n), history.end()};
}

void PostRoundReplays::start(std::function<void(std::stop_token)> replay) {
    std::lock_guard lock(mutex_);
    // Finished replays are joined here, so the list holds only live ones.
    std::erase_if(threads_, [](Replay& r) { return r.done->load(); });
    // Shared between the list entry and the thread, so the flag stays valid when the vector moves
    // its entries.
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({done, std::jthread([replay = std::move(replay), done](std::stop_token stop) {
        try {
            replay(stop);
        } catch (const std::exception& e) {
            tessaro_log::root()->error("Trick replay failed: {}", e.what());
        } catch (...) {
            tessaro_log::root()->error("Trick replay failed");
        }
        done->store(true);
    })});
}

void PostRoundReplays::stop_all() {
    std::vector<Replay> threads;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but joined outside it, so running() and start() need not wait
        // for a replay to end.
        threads.swap(threads_);
    }
    // All are asked to stop before the first join, so they wind down side by side.
    for (auto& r : threads) r.thread.request_stop();
    for (auto& r : threads)
        if (r.thread.joinable()) r.thread.join();
}

std::size_t PostRoundReplays::running() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(threads_.begin(), threads_.end(), [](const Replay& r) { return !r.done->load(); }));
}

void confirm_trick_history(const TrickHistoryConfirm& confirm, const TrickHistoryEnv& env) {
    if (confirm.num_tricks > 0) {
        env.set_num_tricks_chosen(confirm.chosen);
        if (env.is_game_over()) {
            auto tricks = last_tricks(env.trick_history(), confirm.chosen);
            if (env.replays) {
                env.replays->start([replay = env.replay_tricks, tricks = std::move(tricks)](std::stop_token stop) {
                    replay(tricks, stop);
                });
            }
        } else {
            env.request_replay();
        }
    }
    if (env.close_popup) env.close_popup();
}

}  // namespace tessaro
