/*
 * Turns the loosely typed values of a round result into a RoundResult and plays out the end of the
 * round as one task on the session's queue. The task is a chain of nested continuations: table
 * effects, the records update on a worker, a wait, the refreshed popup and pictures, then the
 * upload on a worker and a last wait. Each stage starts from the one before it, and what later
 * stages need travels in the lambda captures, not in members. An exception in a stage keeps the
 * following ones from starting.
 */
#include "tessaro/online/round_results.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "services/api_link/secure_api_client.h"
#include "tessaro/online/serial_queue.h"
#include "tessaro/online/table_session.h"
#include "tessaro/online/wire_values.h"
#include "tessaro/session/session.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro::online {

RoundResult read_round_result(const Json& is_winner, const Json& is_1v3, const Json& total_attack_score,
                              const Json& num_user) {
    RoundResult r;
    r.is_in_winning_team = truthy(is_winner);
    r.is_1v3 = truthy(is_1v3);
    // An integer is taken as it is and a float is rounded, halves away from zero, so 79.6 gives 80
    // and 2.5 gives 3. The size limit keeps llround within what 64 bits can hold. NaN, text or
    // null leave total_score empty, which is different from a score of 0.
    if (total_attack_score.is_number_integer()) {
        r.total_score = total_attack_score.get<std::int64_t>();
    } else if (total_attack_score.is_number_float()) {
        const double v = total_attack_score.get<double>();
        // Whole points only; a value out of range counts as none.
        if (std::isfinite(v) && std::fabs(v) < 1e15) r.total_score = static_cast<std::int64_t>(std::llround(v));
    }
    // The type must be an integer too: 4 is accepted, while 0, 5 and 4.0 all fall back to 1.
    const bool players_ok = num_user.is_number_integer() && num_user.get<std::int64_t>() >= 1 &&
                            num_user.get<std::int64_t>() <= 4;
    if (players_ok) {
        r.num_user = num_user.get<std::int64_t>();
    } else {
        tessaro_log::root()->warn("round.result with num_user {}: counted as 1", log_text(num_user));
        r.num_user = 1;
    }
    return r;
}

OnlineRoundResults::OnlineRoundResults(RoundResultsDeps deps) : deps_(std::move(deps)) {}

void OnlineRoundResults::on_round_results(const Json& is_winner, const Json& is_1v3, const Json& total_attack_score,
                                          const Json& num_user) {
    queue_round_end(read_round_result(is_winner, is_1v3, total_attack_score, num_user));
}

void OnlineRoundResults::queue_round_end(const RoundResult& result) {
    TableSession* s = deps_.session ? deps_.session() : nullptr;
    if (!s) {
        tessaro_log::root()->error("on_round_results failed: no table session");
        return;
    }
    // The lambdas share this copy and do not capture this, so the queued task does not depend on
    // the OnlineRoundResults object living on. The sound setting is asked for at each use, so a
    // change during the task takes effect.
    const auto d = std::make_shared<const RoundResultsDeps>(deps_);
    const auto sound_on = [d] { return d->sound_effect_on && d->sound_effect_on(); };

    s->queue().push("on_round_results", [d, result, sound_on](Task& task) {
        // The table stays the one on display now for every step and callback.
        OnlineTable* t = d->table ? d->table() : nullptr;
        // Ends the task before the records are touched, so without a table there is neither a
        // records update nor an upload.
        if (!t) throw std::runtime_error("no table on display");
        const bool win = result.is_in_winning_team;
        t->schedule(0.1, [t, win] { t->open_records_popup(win); });
        if (sound_on()) t->play_sound(win ? "won" : "lost");

        // The worker gets the dependencies and the result but not the table, which belongs to the
        // GUI thread. Its flags come back as JSON to the continuation, which may use the table
        // again.
        task.off_thread(
            [d, result] {
                const FinishedRound round{.is_in_winning_team = result.is_in_winning_team,
                                          .is_1v3 = result.is_1v3,
                                          .total_score = result.total_score,
                                          .num_user = result.num_user};
                const ProgressFlags f = d->progress ? d->progress(round) : update_player_records(round, ProgressServices{});
                return Json{{"is_level_up", f.is_level_up}, {"is_title_level_up", f.is_title_level_up}};
            },
            [d, t, win, sound_on](Task& updated, const Json& flags) {
                // A reply without this key is taken as a failed update. Throwing here skips the
                // popup refresh, the pictures and the upload.
                if (!flags.contains("is_level_up"))
                    throw std::runtime_error("update_player_records failed: " + value_text(flags.value("error", Json())));
                const bool level_up = flags["is_level_up"].get<bool>();
                const bool title_up = flags["is_title_level_up"].get<bool>();
                updated.wait(1.0, [d, t, win, level_up, title_up, sound_on](Task& after_wait) {
                    t->schedule(0.1, [t, level_up, title_up] { t->update_records_popup(level_up, title_up); });
                    t->schedule(0.1, [t] { t->show_bottom(1); });
                    // Captures by reference, so it may only be called directly in this callback
                    // and not handed to a timer. It stops the win or loss sound first so that the
                    // two don't overlap.
                    const auto promotion_sounds = [&] {
                        if (!sound_on()) return;
                        t->stop_sound(win ? "won" : "lost");
                        t->play_sound("level_up");
                    };
                    if (level_up) {
                        t->schedule(0.1, [t] { t->add_level_up_image(); });
                        promotion_sounds();
                        // Counted from now, like the 0.1 s above, so the picture stays for about
                        // 1.4 s. The title picture, removed at 2.0 s, stays for about 1.9 s. With
                        // both promotions the two are on view together.
                        t->schedule(1.5, [t] { t->remove_level_up_image(); });
                    }
                    if (title_up) {
                        t->schedule(0.1, [t] { t->add_title_up_image(); });
                        promotion_sounds();
                        t->schedule(2.0, [t] { t->remove_title_up_image(); });
                    }
                    // Fetched after the records update has finished, so the upload includes this
                    // round, and fetched before going to the worker, which then uses only its own
                    // copy.
                    const Json records = d->player_records ? d->player_records() : session().player_records();
                    after_wait.off_thread(
                        [d, records] {
                            if (d->upload) d->upload(records);
                            else if (d->api) d->api->update_game_progress(records);
                            return Json{{"ok", true}};
                        },
                        [](Task& uploaded, const Json& reply) {
                            if (reply.value("ok", Json()) != true)
                                tessaro_log::root()->error("Progress upload failed: {}",
                                                           log_text(reply.value("error", Json())));
                            uploaded.wait(1.0, [](Task&) {});
                        });
                });
            });
    });
}

}  // namespace tessaro::online
