#pragma once
// The session restore: stored tokens become a working session with the game
// service, and the local state comes in line with the account (profile copy,
// the daily consecutive-login bonus, a guest's progress carried over on the
// account's first restore); a player who is not signed in gets the progress
// saved locally as a guest.
//
// Runs on a worker (the start-up worker, the sign-in worker): its REST calls
// block that thread and end with the thread's CancelScope. Shared state goes
// through the session object only; the one widget change (the local seat on
// the table) is handed to the GUI thread.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tessaro {

class Session;
struct SignInServices;

// The path a restore took.
enum class RestorePath {
    no_refresh_token,    // a guest: the guest records file, when there is one
    refresh_failed,      // signed out, nothing else
    activation_failed,   // the service refused or could not be reached
    profile_not_loaded,  // signed out; presence stopped, both session ids cleared
    profile_loaded,      // signed in
};
const char* restore_path_name(RestorePath path);

// Never throws for the service's answers; every outcome is visible in
// IS_LOGGED_IN, player_records, exp_award_msg, the log and the service.
RestorePath check_user_info(const SignInServices& services, Session& s);

// The bonus line of `days` consecutive days.
std::string consecutive_login_message(long long days, bool chinese);

// The calendar date at the start of an ISO 8601 date or date and time
// ("2025-03-09", "2025-03-09T23:30:00-05:00"), as written; nullopt otherwise.
std::optional<std::string> iso_calendar_date(const std::string& text);

// A guest's records map with exactly the eight keys: each one that is
// missing or not an integer takes its default.
nlohmann::ordered_json complete_guest_records(const nlohmann::ordered_json& map);

}  // namespace tessaro
