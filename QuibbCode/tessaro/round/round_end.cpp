/*
 * Turns a finished round into its score and plays the closing sequence on the table. `score_round`
 * computes from its input alone; `run_round_end` shows the bottom, uploads and announces the
 * score, updates the player's records, shows promotions and finishes with a server update, an ad
 * or a login reminder where one is due. Between steps it waits, and a stop seen after a wait
 * returns the result as filled in so far.
 */
#include "tessaro/round/round_end.h"

#include <algorithm>
#include <exception>
#include <span>

#include "rules_engine/trick_scoring.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro {

using nlohmann::ordered_json;

// The bottom counts only when the attack team took the last trick; otherwise the bottom score and
// the trick length keep their defaults.
RoundScore score_round(const RoundEndInput& input) {
    RoundScore score;
    score.table_score = input.table_score;
    const bool attack_won_last =
        std::find(input.attack_team.begin(), input.attack_team.end(), input.trick_winner) != input.attack_team.end();
    if (attack_won_last) {
        const rules_engine::TrickEntry bottom{input.trick_winner, input.bottom_cards};
        score.bottom_score = rules_engine::calculate_score(std::span(&bottom, 1));
        score.last_trick_length = static_cast<int>(input.last_lead_size);
    }
    // Example: 180 on the table and 30 from the bottom make 210, so the round counts as 0 and the
    // attack loses; exactly 200 is still accepted.
    if (score.table_score + score.bottom_score > 200) {
        score.abnormal = true;
        score.total = 0;
        score.score_record = {{"table_score", 0}, {"bottom_score", 0}, {"last_trick_length", 1}};
    } else {
        score.total = rules_engine::calculate_total_score(score.table_score, score.bottom_score, score.last_trick_length);
        // Only the uploaded record is capped, while the total uses the full values: a bottom score
        // of 90 is recorded as 80.
        score.score_record = {{"table_score", std::min<std::int64_t>(score.table_score, 200)},
                              {"bottom_score", std::min<std::int64_t>(score.bottom_score, 80)},
                              {"last_trick_length", std::min(score.last_trick_length, 10)}};
    }
    score.attack_wins = score.total >= 80;
    // True when side and result agree: a defender wins with a total of 75, where both values are
    // false, and loses with 80.
    score.is_in_winning_team = input.is_in_attack_team == score.attack_wins;
    return score;
}

namespace {

struct ReminderTexts {
    const char* title;
    const char* message;
    const char* first;
    const char* second;
};

ReminderTexts reminder_texts(bool chinese) {
    if (chinese)
        return {"登录提醒", "创建免费账号，登录后，\n您的游戏经验将保存在服务器，\n可在不同设备间同步。", "提醒注册登录...",
                "打开登录窗口..."};
    return {"Login Reminder",
            "By creating a free account and logging in, \nyour game experience will be saved on the server, \n"
            "and can be synchronized across different devices.",
            "showing login reminder ...", "opening login window ..."};
}

}  // namespace

// `env.table` and `env.records` must be set. Scheduled steps hold a reference to the table, which
// has to outlive the last of them. `ran` tells that the sequence began, `completed` that it
// reached its end.
RoundEndResult run_round_end(const RoundEndInput& input, RoundEndEnv& env) {
    const auto log = tessaro_log::root();
    RoundEndResult result;
    result.register_reminder_count = env.register_reminder_count;
    if (env.shutdown_flag && env.shutdown_flag->is_set()) return result;
    result.ran = true;

    RoundEndTable& table = *env.table;
    // Sleeps; false when the worker was asked to stop meanwhile.
    const auto wait = [&env](double seconds) {
        if (env.wait)
            env.wait(seconds);
        else
            game_clock::pause(game_clock::Seconds(seconds), env.stop);
        return !env.stop.stop_requested();
    };
    // A missing service, an empty answer and a standard exception all come back as false, so a
    // failed upload does not end the sequence.
    const auto upload = [&env](const ordered_json& body) -> bool {
        if (!env.service) return false;
        try {
            return env.service->update_game_progress(body).has_value();
        } catch (const std::exception& e) {
            tessaro_log::root()->error("Progress upload failed: {}", e.what());
            return false;
        }
    };

    // Bottom face up.
    table.set_showing_bottom(2);
    table.schedule(0.1, [&table] { table.update_bottom_display(); });
    if (!wait(0.5)) return result;

    // Score.
    const RoundScore score = score_round(input);
    result.score = score;
    bool score_uploaded = false;
    if (score.abnormal) log->warn("Abnormal scores!");
    table.set_total_attack_score(score.total);
    if (env.is_logged_in) {
        // Has to come before the records update below, which picks the source of its total by
        // whether this upload was accepted.
        score_uploaded = upload(score.score_record);
        if (!wait(1.0)) return result;
    }

    // Controls and score display.
    table.set_enabled("auto_play_button", false);
    table.set_enabled("play_button", false);
    table.update_score_display();
    table.schedule(1.0, [&table] { table.clear_trick_display(); });

    // Winner and its sound.
    const bool win = score.is_in_winning_team;
    // The message follows the winning side, the sound the player's own result: a defender hears
    // "won" when the attack loses.
    table.set_message(score.attack_wins ? env.protect_host_message_f : env.protect_host_message_s);
    if (env.sound_effect_on) table.play_sound(win ? "won" : "lost");

    // Records popup, then the records.
    table.schedule(0.1, [&table, win] { table.open_records_popup(win); });
    if (!wait(1.0)) return result;
    // Without an accepted score upload the service's profile still holds the
    // previous round: the records take the local total.
    const std::optional<std::int64_t> records_total =
        score_uploaded ? std::nullopt : std::optional<std::int64_t>(score.total);
    const auto [level_up, title_up] = env.records->update_player_records(win, input.is_1v3, records_total);
    result.is_level_up = level_up;
    result.is_title_level_up = title_up;
    table.schedule(0.1, [&table, level_up, title_up] { table.update_records_popup(level_up, title_up); });
    if (!wait(1.0)) return result;

    // Promotions: both images together when both happen.
    const auto promotion_sounds = [&] {
        if (!env.sound_effect_on) return;
        table.stop_sound(win ? "won" : "lost");
        table.play_sound("level_up");
    };
    if (level_up) {
        table.schedule(0.1, [&table] { table.add_level_up_image(); });
        promotion_sounds();
        table.schedule(1.5, [&table] { table.remove_level_up_image(); });
    }
    if (title_up) {
        table.schedule(0.1, [&table] { table.add_title_up_image(); });
        promotion_sounds();
        // With both promotions, the images appear together at 0.1 s; the level-up one goes at 1.5
        // s and this one at 2.0 s.
        table.schedule(2.0, [&table] { table.remove_title_up_image(); });
    }

    // Signed-in rounds count too, but only the branch below resets the count. With a limit of 5,
    // an incoming 4 becomes 5, is due and restarts at 0. The count goes back in the result, so it
    // carries on only if the caller passes it in again.
    ++result.register_reminder_count;
    if (env.is_logged_in) {
        if (env.service && env.service->is_connected()) {
            log->info("Updating player records on server...");
            upload(env.records->player_records());
            if (!wait(1.0)) return result;
        }
    } else if (result.register_reminder_count >= env.register_reminder_rounds) {
        result.register_reminder_count = 0;
        // On mobile, an ad that is ready takes the place of the reminder; otherwise the reminder
        // is shown.
        if (env.is_mobile && env.ads && env.ads->is_interstitial_ready()) {
            env.ads->show_interstitial();
            result.interstitial_shown = true;
        } else {
            const ReminderTexts texts = reminder_texts(env.is_chinese);
            table.set_enabled("new_button", false);
            table.set_message(texts.first);
            const std::string title = texts.title;
            const std::string message = texts.message;
            table.schedule(0.1, [&table, title, message] { table.open_warning_popup(title, message, true); });
            table.set_message(texts.second);
            table.schedule(5.0, [&table] { table.open_login_popup(); });
            table.set_message("");
            table.set_enabled("new_button", true);
            result.reminder_shown = true;
        }
    }

    // After-round state.
    table.set_game_over();
    table.set_enabled("login_button", true);
    table.set_enabled("save_button", false);
    table.set_enabled("reselect_button", false);
    log->info("==== Game over for this round. =====");
    result.completed = true;
    return result;
}

}  // namespace tessaro
