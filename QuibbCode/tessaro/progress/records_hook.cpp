/*
 * Carries a finished round from the driver to the session, the human seat, the message line and
 * the local file. The attack total comes from the round itself, else from the service's profile,
 * else from the live table. The records are then recomputed in one session write, and the later
 * steps use the copy which that write returned. The public entry turns exceptions into a log line
 * and cleared flags. RecordsProgress binds this step and the records popup to the same displayed
 * table.
 */
#include "tessaro/progress/records_hook.h"

#include <QLabel>
#include <QPointer>
#include <QString>

#include <cmath>
#include <exception>
#include <stdexcept>

#include "services/api_link/secure_api_client.h"
#include "services/token_vault/secure_token_manager.h"
#include "tessaro/progress/player_records.h"
#include "tessaro/progress/records_popup.h"
#include "tessaro/progress/records_widgets.h"
#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro/session/shared_constants.h"
#include "tessaro/table/game_screen.h"
#include "tessaro_storage/data_dir.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"
#include "rules_engine/trick_scoring.h"
#include "widget_kit/line_label.h"

namespace tessaro {

namespace {

std::int64_t table_total(const ProgressServices& services) {
    if (!services.live_round) return 0;
    return services.live_round->with([](const LiveRound& f) { return std::int64_t{f.total_attack_score}; });
}

// table_score + bottom_score × 2^last_trick_length from the profile; none when
// a value is absent, not a whole number or the total does not fit.
std::optional<std::int64_t> profile_total(const nlohmann::ordered_json& profile) {
    // Reads one profile value, giving none for a missing key, a text or a fraction, so the caller
    // can fall back to the table instead of failing.
    auto whole = [&](const char* key) -> std::optional<std::int64_t> {
        const auto it = profile.find(key);
        if (it == profile.end()) return std::nullopt;
        if (it->is_number_integer()) return it->get<std::int64_t>();
        if (it->is_number_float()) {
            const double d = it->get<double>();
            // Within ±2^53 a double holds each whole number exactly; NaN and the infinities fail
            // the range test.
            if (d >= -9007199254740992.0 && d <= 9007199254740992.0 && d == std::trunc(d))
                return static_cast<std::int64_t>(d);
        }
        return std::nullopt;
    };
    const auto table = whole("table_score");
    const auto bottom = whole("bottom_score");
    const auto length = whole("last_trick_length");
    // The length is used as a power of two, and 2^62 is the largest that leaves room in a signed
    // 64-bit value. With table 60, bottom 10 and length 2 the total is 60 + 10 × 4 = 100.
    if (!table || !bottom || !length || *length < 0 || *length > 62) return std::nullopt;
    try {
        return rules_engine::calculate_total_score(*table, *bottom, static_cast<int>(*length));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A set_message callback takes precedence and runs on the calling thread; otherwise the write is
// posted, because widgets may be touched only on the GUI thread.
void show_message(const ProgressServices& services, const std::string& text) {
    if (const auto& set = services.set_message) {
        set(text);
        return;
    }
    const ShownTable* shown = services.shown;
    if (!shown) return;
    // The table is looked up when the posted call runs, not now, since the display can change in
    // between. The captured pointer means the ShownTable must still exist by then.
    widget_kit::post([shown, qtext = QString::fromStdString(text)] {
        GameScreen* root = shown->get();
        if (root) widget_kit::write_line(root->message_label, qtext);
    });
}

// The order matters: service values must be in the session before the round is added, and the new
// records must be stored before they are announced or saved.
ProgressFlags update(const FinishedRound& round, const ProgressServices& services) {
    Session& s = session();
    auto log = tessaro_log::root();

    std::int64_t total_attack_score = 0;
    // A round that brings its own total skips the profile altogether, so the session's present
    // records are the base of the update.
    if (round.total_score) {
        total_attack_score = *round.total_score;
    } else {
        std::optional<nlohmann::ordered_json> profile;
        if (services.get_data_profile) profile = services.get_data_profile();
        if (profile && profile->is_object() && !profile->empty()) {
            // The service's values replace the local records whole.
            const PlayerRecords from_service = PlayerRecords::from_json(*profile);
            // from_json has already run, so a profile with a malformed value throws before the
            // session is touched. Keys the profile lacks take their defaults.
            s.write([&](SharedState& st) { st.player_records = from_service.to_json(); });
            if (const auto total = profile_total(*profile)) {
                total_attack_score = *total;
            } else {
                log->info("Profile has no usable table_score, bottom_score or last_trick_length. "
                          "Using the table's total.");
                total_attack_score = table_total(services);
            }
        } else {
            log->info("Failed to load profile. Cannot update player records to server.");
            total_attack_score = table_total(services);
        }
    }

    const Tunables tunables = s.tunables();
    // The first three values come from the session's tunables, the reminder level from a shared
    // constant.
    const ProgressTunables t{.BASE_LEVEL_EXP = tunables.BASE_LEVEL_EXP,
                             .EXP_ADDITIONAL_MAX = tunables.EXP_ADDITIONAL_MAX,
                             .EXP_BONUS = tunables.EXP_BONUS,
                             .LOGIN_REMINDER_LEVEL = LOGIN_REMINDER_LEVEL};
    const RoundTally outcome{.is_in_winning_team = round.is_in_winning_team,
                               .is_1v3 = round.is_1v3,
                               .total_attack_score = total_attack_score,
                               .num_user = round.num_user};

    // Read, compute and store in one locked step, so a concurrent reader sees
    // the records before or after the round, never half.
    const auto [result, stored] = s.write([&](SharedState& st) {
        // If the computation throws, the assignment below is not reached and the session keeps its
        // previous map.
        const RecordsUpdate u = compute_records_update(PlayerRecords::from_json(st.player_records), outcome, t);
        // Keys the records map holds beyond the eight stay.
        nlohmann::ordered_json map = st.player_records.is_object() ? st.player_records : nlohmann::ordered_json::object();
        map.update(u.records.to_json());
        st.player_records = map;
        // The stored map is handed out as a copy, so the seat and the file get exactly this
        // round's result even if another thread writes afterwards.
        return std::pair{u, map};
    });

    if (services.live_round)
        if (auto human = services.live_round->human_input()) human->set_player_records(stored);

    const bool chinese = s.is_chinese();
    show_message(services, exp_award_message(result.exp_award, chinese));
    // The level after the round decides. At the reminder level or below, the records go to the
    // file whether or not the player is signed in; above it nothing is saved here, and a player
    // who is not signed in gets the reminder after the award message.
    if (result.store_locally) {
        if (services.save_encrypted_local_json) {
            const auto path =
                services.player_record_path.empty() ? tessaro_storage::player_record_path() : services.player_record_path;
            services.save_encrypted_local_json(stored, path);
        }
    } else if (!s.IS_LOGGED_IN.load()) {
        show_message(services, login_reminder_message(LOGIN_REMINDER_LEVEL, chinese));
    }
    return {result.is_level_up, result.is_title_level_up};
}

}  // namespace

// The lambdas hold references, so both objects must live as long as these callbacks can be called.
// The remaining members of p are left for the caller to set.
void connect_progress_services(ProgressServices& p, api_link::SecureAPIClient& api_client,
                               token_vault::SecureTokenManager& vault) {
    p.get_data_profile = [&api_client] { return api_client.get_data_profile(); };
    p.save_encrypted_local_json = [&vault](const nlohmann::ordered_json& data, const std::filesystem::path& path) {
        vault.save_encrypted_local_json(data, path);
    };
}

// Exceptions stop here because progress is a side step of the round end: the caller gets two false
// flags and can carry on.
ProgressFlags update_player_records(const FinishedRound& round, const ProgressServices& services) {
    try {
        return update(round, services);
    } catch (const std::exception& e) {
        tessaro_log::root()->error("update_player_records failed: {}", e.what());
    } catch (...) {
        tessaro_log::root()->error("update_player_records failed");
    }
    return {};
}

// The hook refers to the services rather than copying them, so members set after its creation
// still take effect.
ProgressHook progress_hook(const ProgressServices& services) {
    return [&services](const FinishedRound& round) { return update_player_records(round, services); };
}

// The qualification is needed: inside the class the plain name finds this member, which hides the
// free function.
ProgressFlags RecordsProgress::update_player_records(const FinishedRound& round) {
    return tessaro::update_player_records(round, services);
}

// Records and popup share one ShownTable, so messages and popup go to the same table. The other
// services stay empty until they are connected.
RecordsProgress::RecordsProgress(const ShownTable& shown) {
    services.shown = &shown;
    popup.shown = &shown;
}

void RecordsProgress::open_records_popup(bool is_in_winning_team) {
    tessaro::open_records_popup(popup, is_in_winning_team, session().language());
}

void RecordsProgress::update_records_popup(bool is_level_up, bool is_title_level_up) {
    tessaro::update_records_popup(popup, is_level_up, is_title_level_up);
}

// The picture belongs to the given table, but it is shown only while the popup in the slot is
// open.
void RecordsProgress::show_level_up_image(GameScreen& table, bool shown) {
    show_on_records_popup(popup, records_widgets(&table).level_up_img, shown);
}

void RecordsProgress::show_title_up_image(GameScreen& table, bool shown) {
    show_on_records_popup(popup, records_widgets(&table).title_up_img, shown);
}

}  // namespace tessaro
