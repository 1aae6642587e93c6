/*
 * Takes stored tokens through refresh, session activation and profile loading, and returns at the
 * first step that fails with the RestorePath for it. With a profile in hand it marks the player as
 * signed in, copies the settings, and lets last_login_date choose between the daily streak and the
 * account's first restore. Guest records from the local file come in when there is no token or no
 * profile, and compete with the account's level on a first restore. The helpers read loosely typed
 * JSON with fallbacks, so an odd member does not end the restore.
 */
#include "tessaro/signin/session_restore.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "tessaro/session/session.h"
#include "tessaro/session/shared_constants.h"
#include "tessaro/signin/profile_copy.h"
#include "tessaro/signin/signin_services.h"
#include "tessaro_storage/data_dir.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro {

namespace {

using Json = nlohmann::ordered_json;
namespace chr = std::chrono;

std::filesystem::path records_path(const SignInServices& services) {
    return services.player_record_path.empty() ? tessaro_storage::player_record_path() : services.player_record_path;
}

bool guest_file_exists(const SignInServices& services) {
    // The error_code overload reports a failed lookup as false, so an unreadable path counts as no
    // guest file instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(records_path(services), ec);
}

Json load_guest_records(const SignInServices& services) {
    Json map = Json::object();
    // Without a loader the map stays an empty object, and completing it yields plain default
    // records.
    if (services.load_encrypted_local_json) map = services.load_encrypted_local_json(records_path(services));
    return complete_guest_records(map);
}

long long integer_member(const Json& object, const char* key, long long fallback) {
    const auto it = object.find(key);
    // Fractions and numbers written as text are not integers to the JSON library, so they give the
    // fallback.
    return it != object.end() && it->is_number_integer() ? it->get<long long>() : fallback;
}

std::string string_member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<chr::sys_days> parse_date(const std::string& iso) {
    int y = 0;
    unsigned m = 0, d = 0;
    if (std::sscanf(iso.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return std::nullopt;
    const chr::year_month_day ymd{chr::year{y}, chr::month{m}, chr::day{d}};
    // Three numbers alone do not make a date: "2025-02-30" scans but is refused here. Text after
    // the day is not looked at; iso_calendar_date checks that.
    if (!ymd.ok()) return std::nullopt;
    return chr::sys_days{ymd};
}

// Date and streak travel in one update. A streak stamped as 0 today is read back tomorrow as 0 +
// 1, the first day that earns a bonus.
void settings_stamp(api_link::SecureAPIClient& client, const std::string& today, long long days) {
    api_link::ProfileSettings settings;
    settings.last_login_date = today;
    settings.consecutive_login_days = days;
    client.update_profile_settings(settings);
}

// Presence stopped and both session ids cleared: a session without a profile
// is no sign-in.
void drop_session(const SignInServices& services) {
    if (services.ws_mgr) {
        services.ws_mgr->stop();
        services.ws_mgr->set_session_id("");
    }
    if (services.api_client) services.api_client->set_session_id("");
}

}  // namespace

const char* restore_path_name(RestorePath path) {
    switch (path) {
    case RestorePath::no_refresh_token: return "no_refresh_token";
    case RestorePath::refresh_failed: return "refresh_failed";
    case RestorePath::activation_failed: return "activation_failed";
    case RestorePath::profile_not_loaded: return "profile_not_loaded";
    case RestorePath::profile_loaded: return "profile_loaded";
    }
    return "?";
}

std::string consecutive_login_message(long long days, bool chinese) {
    // The figure is for the text only: 3 days give 300, 50 give 5000, and 51 stay at 5000.
    const long long bonus = std::min(days * 100, 5000LL);
    if (chinese) return "连续登录 " + std::to_string(days) + " 天，奖励 " + std::to_string(bonus) + " 经验值！";
    return "Consecutive login " + std::to_string(days) + " days, bonus " + std::to_string(bonus) + " exp awarded!";
}

std::optional<std::string> iso_calendar_date(const std::string& text) {
    // YYYY-MM-DD, then nothing or a time after "T" or a blank.
    if (text.size() < 10) return std::nullopt;
    for (std::size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        // isdigit is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes, hence the cast.
        if (dash ? text[i] != '-' : !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    }
    if (text.size() > 10) {
        const char sep = text[10];
        if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
        // Two hour digits must follow the separator, so "2025-03-09T2" is refused; what comes
        // after them is not checked.
        if (text.size() < 13 || !std::isdigit(static_cast<unsigned char>(text[11])) ||
            !std::isdigit(static_cast<unsigned char>(text[12])))
            return std::nullopt;
    }
    std::string date = text.substr(0, 10);
    if (!parse_date(date)) return std::nullopt;
    return date;
}

Json complete_guest_records(const Json& map) {
    Json records = player_records_default();
    if (!map.is_object()) return records;
    for (auto& [key, value] : records.items()) {
        const auto it = map.find(key);
        // The integer test matters beyond this loop: check_user_info reads current_level from the
        // result with get and no test of its own.
        if (it != map.end() && it->is_number_integer()) value = *it;
    }
    return records;
}

RestorePath check_user_info(const SignInServices& services, Session& s) {
    auto log = tessaro_log::root();
    // Hands its argument back unchanged, so an exit can load guest records and return its path in
    // one statement. IS_LOGGED_IN is consulted at call time and blocks the load while set.
    const auto guest_records = [&](RestorePath path) {
        if (!s.IS_LOGGED_IN.load() && guest_file_exists(services)) {
            Json records = load_guest_records(services);
            s.write([&](SharedState& st) { st.player_records = std::move(records); });
        }
        return path;
    };

    // Tokens.
    if (!services.token_manager || services.token_manager->refresh_token().empty())
        return guest_records(RestorePath::no_refresh_token);
    if (!services.api_client) return guest_records(RestorePath::no_refresh_token);
    api_link::SecureAPIClient& client = *services.api_client;
    if (!services.token_manager->refresh_if_needed()) {
        s.IS_LOGGED_IN = false;
        return RestorePath::refresh_failed;
    }

    // Session.
    std::string session_id;
    // A failed request, an unreadable body and a refusal all end in the one handler. IS_LOGGED_IN
    // keeps its earlier value there. The id is copied out because the reply ends with this block.
    try {
        const api_link::Reply reply = client.activate_session(services.install_id);
        const Json& body = reply.json();
        if (!body.is_object() || body.value("ok", Json(false)) != Json(true))
            throw api_link::ActivationError("Activation failed.");
        session_id = string_member(body, "session_id");
    } catch (const std::exception&) {
        log->warn("Failed to activate session with existing token.");
        return RestorePath::activation_failed;
    }
    // A stop requested during activation is caught before the presence socket starts, so a
    // cancelled worker leaves none running.
    if (api_link::CancelScope::stop_requested()) return RestorePath::activation_failed;
    // The presence socket takes the id before it starts, so that it does not
    // activate a second session.
    if (services.ws_mgr) {
        services.ws_mgr->set_session_id(session_id);
        services.ws_mgr->start();
    }
    client.set_session_id(session_id);

    // Profile.
    const std::optional<Json> profile = client.get_data_profile();
    if (!profile || !profile->is_object() || profile->empty()) {
        // Has to come before guest_records below, which skips the guest file while this flag is
        // set.
        s.IS_LOGGED_IN = false;
        log->warn("Failed to load user profile");
        drop_session(services);
        return guest_records(RestorePath::profile_not_loaded);
    }
    s.IS_LOGGED_IN = true;
    if (string_member(*profile, "avatar").empty()) {
        const std::string local = s.read([](const SharedState& st) {
            const auto files = st.params.avatar_files();
            return files && !files->empty() ? files->front() : avatar_files_default_list().front();
        });
        api_link::ProfileSettings settings;
        settings.avatar = local;
        client.update_profile_settings(settings);
    }
    update_local_params(profile, client, s);
    // Seat 0 shows the account's name, avatar and title once its records are in.
    const auto refresh_seat = [&services] {
        // The posted closure may run after this function has returned, so it holds its own copy of
        // the table handle, and it asks shown() only then, on the GUI thread.
        if (services.table)
            widget_kit::post([table = services.table] {
                if (table->shown()) table->refresh_local_seat();
            });
    };
    log->info("Logged in with valid token.");

    // Read once, so the comparison and the stamps agree even if midnight UTC passes during the
    // REST calls.
    const chr::sys_days today = today_utc(services);
    const std::string today_text = iso_date(today);
    const std::string last_login_date = string_member(*profile, "last_login_date");

    if (!last_login_date.empty()) {
        // The daily bonus.
        const std::optional<std::string> last = iso_calendar_date(last_login_date);
        long long days_diff = 2;  // a date that cannot be read counts as a broken streak
        if (last) {
            // iso_calendar_date has already parsed this text, so the dereference holds. 2025-03-08
            // against 2025-03-09 gives 1.
            days_diff = (today - *parse_date(*last)).count();
            log->debug("Last login date: {}, today: {}, days diff: {}", *last, today_text, days_diff);
        } else {
            log->warn("Last login date is not an ISO 8601 date: {}", last_login_date);
        }
        // A difference of 0 or less matches neither branch: a second restore on the same day
        // stamps nothing and earns no second bonus.
        if (days_diff >= 2) {
            settings_stamp(client, today_text, 0);
        } else if (days_diff == 1) {
            // A stored streak of 4 becomes 5, is stamped with today's date, and is announced with
            // 500 exp.
            const long long days = integer_member(*profile, "consecutive_login_days", 0) + 1;
            settings_stamp(client, today_text, days);
            client.update_game_progress(std::nullopt, "login");
            const std::string message = consecutive_login_message(days, s.is_chinese());
            if (services.connections) services.connections->set_exp_award_msg(message);
            log->info("{}", message);
        }
        // The profile is fetched again because the copy in hand predates the login progress
        // update. Should this fetch bring nothing, the current records stay.
        update_local_records(client.get_data_profile(), s);
        refresh_seat();
        return RestorePath::profile_loaded;
    }

    // The account's first restore: a guest's progress above the account's
    // goes up; otherwise the account's records are taken.
    const long long current_level = integer_member(*profile, "current_level", 1);
    bool uploaded = false;
    if (guest_file_exists(services)) {
        Json records = load_guest_records(services);
        // A guest level above the limit discards the whole file's progress, not just the level,
        // before anything is compared or uploaded.
        if (records["current_level"].get<long long>() > LOGIN_REMINDER_LEVEL) records = player_records_default();
        // Strictly below: guest level 3 against account level 1 is uploaded, while equal levels
        // leave the account's records to win further down.
        if (current_level < records["current_level"].get<long long>()) {
            client.update_game_progress(records);
            uploaded = true;
        }
        s.write([&](SharedState& st) { st.player_records = records; });
    }
    // With this date stored, later restores take the daily branch, so guest progress is offered to
    // an account just once.
    settings_stamp(client, today_text, 0);
    if (!uploaded) update_local_records(profile, s);
    refresh_seat();
    return RestorePath::profile_loaded;
}

}  // namespace tessaro
