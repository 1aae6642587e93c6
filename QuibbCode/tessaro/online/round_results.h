#pragma once
// The end of an online round for the local player: the records popup, the
// win or loss sound, the records update, the refreshed popup, the covered
// bottom, the level-up and title-up pictures and the progress upload.
//
// One task of the session's serial queue: its two 1 s waits suspend it and
// hold the queue, while the popup and the pictures come and go on the GUI
// clock. The records update (which may read the profile) and the upload run
// on workers. A failing step ends the task with an ERROR line; what was done
// before it stays. GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "tessaro/online/online_table.h"
#include "tessaro/progress/records_hook.h"

namespace api_link {
class SecureAPIClient;
}

namespace tessaro::online {

class TableSession;

// The notification's values as the round end takes them.
struct RoundResult {
    bool is_in_winning_team = false;
    bool is_1v3 = false;
    std::optional<std::int64_t> total_score{};  // none: the records find the score
    std::int64_t num_user = 1;
};

// `is_winner` and `is_1v3` by truth, `total_attack_score` a number (else
// none), `num_user` an integer 1 to 4 (else 1, with a warning line).
RoundResult read_round_result(const nlohmann::ordered_json& is_winner, const nlohmann::ordered_json& is_1v3,
                              const nlohmann::ordered_json& total_attack_score,
                              const nlohmann::ordered_json& num_user);

struct RoundResultsDeps {
    // The session whose queue runs the round end.
    std::function<TableSession*()> session;
    // The table on display (null while none).
    std::function<OnlineTable*()> table;
    std::function<bool()> sound_effect_on;
    // Applies the round to the records (worker). Empty: update_player_records
    // without services.
    ProgressHook progress;
    // The whole records map as it is now. Empty: the session's player_records.
    std::function<nlohmann::ordered_json()> player_records;
    // The progress upload (worker). Empty: update_game_progress of `api`.
    std::function<void(const nlohmann::ordered_json& records)> upload;
    std::shared_ptr<api_link::SecureAPIClient> api;
};

class OnlineRoundResults {
public:
    explicit OnlineRoundResults(RoundResultsDeps deps);

    // The round_results callback of the session: the values are read, then
    // the round end is queued.
    void on_round_results(const nlohmann::ordered_json& is_winner, const nlohmann::ordered_json& is_1v3,
                          const nlohmann::ordered_json& total_attack_score, const nlohmann::ordered_json& num_user);
    // Queues the round end for values already read.
    void queue_round_end(const RoundResult& result);

private:
    RoundResultsDeps deps_;
};

}  // namespace tessaro::online
