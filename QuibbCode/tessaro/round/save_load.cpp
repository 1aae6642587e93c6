#include "tessaro/round/save_load.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

#include "tessaro/app_services/warning_popup.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro {

using nlohmann::ordered_json;

namespace {

const char* pick(bool chinese, const char* chn, const char* eng) { return chinese ? chn : eng; }

bool chinese_of(const SaveLoadEnv& env) { return env.is_chinese && env.is_chinese(); }

SaveOutcome refuse_save(const SaveLoadEnv& env, SaveOutcome outcome, const char* chn, const char* eng) {
    const bool chinese = chinese_of(env);
    if (env.warn) env.warn(pick(chinese, "保存游戏", "Save Game"), pick(chinese, chn, eng));
    return outcome;
}

void show(const SaveLoadEnv& env, const char* chn, const char* eng) {
    if (env.set_message) env.set_message(pick(chinese_of(env), chn, eng));
}

// A whole number of the service's copy, or nothing.
std::optional<std::int64_t> copy_integer(const ordered_json& copy, const char* key) {
    if (!copy.is_object()) return std::nullopt;
    const auto it = copy.find(key);
    if (it == copy.end() || !it->is_number_integer()) return std::nullopt;
    // Taken as it is or not at all: an unsigned value beyond the signed range is no whole number here.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return it->get<std::int64_t>();
}

std::optional<std::string> copy_identity(const ordered_json& copy) {
    if (!copy.is_object()) return std::nullopt;
    const auto it = copy.find("game_state_id");
    if (it == copy.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

SaveOutcome save_game_state_local(const std::shared_ptr<const SavedRound>& record,
                                  const std::optional<std::vector<rules_engine::Card>>& hand,
                                  const SaveLoadEnv& env) {
    const auto log = tessaro_log::root();
    if (!record) {
        log->warn("No game state to save.");
        return refuse_save(env, SaveOutcome::NoRecord, "没有游戏状态需要保存。", "No game state to save.");
    }
    if (!hand) return refuse_save(env, SaveOutcome::NoHand, "没有游戏状态需要保存。", "No game state to save.");
    if (hand->size() <= 8)
        return refuse_save(env, SaveOutcome::AlmostDone, "这一局马上结束了，没有必要保存游戏状态。",
                           "This round is almost done, no need to save game.");
    if (!env.service || !env.service->is_connected())
        return refuse_save(env, SaveOutcome::Offline, "没有网络连接，无法保存游戏状态。",
                           "No network connection, unable to save game state.");

    log->info("Saving game state locally");
    try {
        write_saved_round(*record, env.file);
    } catch (const std::exception& e) {
        // The old file is unchanged, so the service keeps the identity it matches.
        log->error("Unable to save game state: {}", e.what());
        return refuse_save(env, SaveOutcome::WriteFailed, "无法保存游戏状态。", "Unable to save game state.");
    }

    api_link::GameStateUpdate update;
    if (!record->game_state_id.empty()) update.game_state_id = record->game_state_id;
    update.load_count = 0;
    update.game_state_total_score = std::min<std::int64_t>(record->attack_total_at_capture, 200);
    env.service->update_game_state(update);
    return SaveOutcome::Saved;
}

namespace {

struct ReadRound {
    std::optional<LoadedRound> loaded;
    std::string fault;
};

// What follows the read, on the GUI thread.
LoadOutcome finish_load(const SaveLoadEnv& env, ReadRound read) {
    if (!read.loaded) {
        // A refused file stays as it is; the log says why it was refused.
        if (!read.fault.empty()) tessaro_log::root()->warn("Saved game state refused: {}", read.fault);
        show(env, "没有存档资料.", "No saved game state found.");
        return LoadOutcome::NoRecord;
    }
    if (!env.is_logged_in || !env.is_logged_in()) {
        show(env, "请先登入账号.", "Please log in first.");
        return LoadOutcome::NotLoggedIn;
    }
    show(env, "验证存档资料...", "Verifying saved game state...");
    if (env.schedule) {
        env.schedule(0.1, [env, record = std::move(*read.loaded)] { start_load_game(record, env); });
    }
    return LoadOutcome::Verifying;
}

}  // namespace

namespace {

// The load after the clearing: the read, on the GUI thread or off it.
LoadOutcome read_and_finish(const SaveLoadEnv& env) {
    tessaro_log::root()->info("Cleared previous game state.");
    if (!env.off_gui) {
        ReadRound read;
        read.loaded = read_saved_round(env.file, &read.fault);
        return finish_load(env, std::move(read));
    }
    // The file may be large and hostile: its read and its check keep the GUI thread free.
    if (env.set_load_enabled) env.set_load_enabled(false);
    auto read = std::make_shared<ReadRound>();
    env.off_gui([read, file = env.file] { read->loaded = read_saved_round(file, &read->fault); },
                [read, env] {
                    if (env.set_load_enabled) env.set_load_enabled(true);
                    finish_load(env, std::move(*read));
                });
    return LoadOutcome::Reading;
}

}  // namespace

LoadOutcome load_game(const SaveLoadEnv& env) {
    tessaro_log::root()->info("Loading saved game state...");
    if (!env.clear_game_state) return read_and_finish(env);
    // The clearing's second passes on the clock; a clearing that ends at once
    // gives its outcome here.
    auto outcome = std::make_shared<LoadOutcome>(LoadOutcome::Clearing);
    env.clear_game_state([env, outcome] { *outcome = read_and_finish(env); });
    return *outcome;
}

namespace {

// Runs a call of the service off the GUI thread when the environment can,
// the Load button out of use meanwhile, and then `then` on the GUI thread;
// otherwise both here.
void call_service(const SaveLoadEnv& env, std::function<void()> call, std::function<void()> then) {
    if (!env.off_gui) {
        call();
        then();
        return;
    }
    if (env.set_load_enabled) env.set_load_enabled(false);
    env.off_gui(std::move(call), [env, then = std::move(then)] {
        if (env.set_load_enabled) env.set_load_enabled(true);
        then();
    });
}

// What follows the fetch of the service's copy, on the GUI thread.
LoadOutcome check_service_copy(const LoadedRound& saved_state, const SaveLoadEnv& env,
                               const std::optional<ordered_json>& copy) {
    const auto log = tessaro_log::root();
    if (!copy) {
        show(env, "无法获取存档资料.", "Cannot retrieve saved game state.");
        return LoadOutcome::NoServiceCopy;
    }
    if (copy_identity(*copy) != saved_state.game_state_id) {
        show(env, "存档资料不匹配.", "Game state does not match the saved one.");
        return LoadOutcome::Mismatch;
    }
    const std::int64_t load_count = copy_integer(*copy, "game_state_load_count").value_or(0);
    const std::int64_t max_load_count = env.max_load_count ? env.max_load_count() : 0;
    log->info("Saved game state has been loaded {} times, max load count is {}.", load_count, max_load_count);
    if (load_count > max_load_count) {
        const bool chinese = chinese_of(env);
        if (env.warn) env.warn(pick(chinese, "无法载入存档", "Cannot Load Saved Game"), load_limit_message(load_count, chinese));
        return LoadOutcome::LimitReached;
    }

    if (env.prepare) env.prepare(saved_state);
    api_link::GameStateUpdate update;
    update.load_count = load_count + 1;
    auto restore = [env, saved_state, total = service_total_score(*copy)] {
        if (env.restore) env.restore(saved_state, total);
        if (env.schedule && env.start_worker) env.schedule(0.5, env.start_worker);
    };
    call_service(env, [service = env.service, update] { service->update_game_state(update); },
                 [env, restore = std::move(restore)]() mutable {
                     if (env.stop_window) env.stop_window(std::move(restore));
                     else restore();
                 });
    return LoadOutcome::Loaded;
}

}  // namespace

LoadOutcome start_load_game(const LoadedRound& saved_state, const SaveLoadEnv& env) {
    if (!env.service || !env.off_gui) {
        const auto copy = env.service ? env.service->get_game_state() : std::nullopt;
        return check_service_copy(saved_state, env, copy);
    }
    // The service may take long to answer: its calls keep the GUI thread free.
    auto copy = std::make_shared<std::optional<ordered_json>>();
    call_service(env, [copy, service = env.service] { *copy = service->get_game_state(); },
                 [copy, saved_state, env] { check_service_copy(saved_state, env, *copy); });
    return LoadOutcome::Retrieving;
}

std::int64_t service_total_score(const ordered_json& copy) {
    if (auto total = copy_integer(copy, "game_state_total_scores")) return *total;
    return copy_integer(copy, "game_state_total_score").value_or(0);
}

std::string load_limit_message(std::int64_t load_count, bool chinese) {
    const std::string n = std::to_string(load_count - 1);
    if (chinese) return "存档资料已被载入（" + n + "次），无法再载入。";
    return "The saved game state has been loaded " + n + " times, \nand cannot be loaded again.";
}

void schedule_warning_popup(WarningPopup& warnings, const std::string& title, const std::string& message) {
    widget_kit::schedule_once(0.1, [&warnings, title, message] {
        warnings.open(QString::fromStdString(title), QString::fromStdString(message));
    }, &warnings);
}

}  // namespace tessaro
