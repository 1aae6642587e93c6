#pragma once
// What the game service knows about the signed-in player, copied into the
// session: the language, avatar and nickname into the settings (saved at
// once), the eight progress values into player_records, and the service's
// game parameters into game_params and the tunables.
//
// None touches a widget. update_local_params and set_game_parameters call
// the REST client and so run on a worker (the start-up worker or the sign-in
// worker), never on the GUI thread.
#include <optional>

#include <nlohmann/json.hpp>

namespace api_link {
class SecureAPIClient;
}

namespace tessaro {

class Session;

// Nothing for an absent or empty profile. Otherwise: language "CHN" for
// exactly "zh-hans", else "ENG" (also into params "language"); the avatar
// (the local one, sent to the service, when the profile has none; a path,
// not an "http" address, is cut to its file name and sent back) into entry 0
// of avatar_files and params "avatar_files"; params "nickname" = the
// profile's (the entry removed when it has none); then params.dat is written.
void update_local_params(const std::optional<nlohmann::ordered_json>& profile_data,
                         api_link::SecureAPIClient& api_client, Session& s);

// player_records becomes the eight progress values of the profile, each
// missing one taking its default; nothing changes for an absent or empty
// profile.
void update_local_records(const std::optional<nlohmann::ordered_json>& profile_data, Session& s);

// GET /gameparams/: a payload object with "game" and "ad" objects replaces
// game_params and sets the tunables (a key that is missing or not an
// integer keeps its tunable, except base_level_exp 200 and
// register_reminder_rounds 5). No reply, or any other payload, changes
// nothing (a warning for the latter). Returns whether it applied one.
bool set_game_parameters(api_link::SecureAPIClient& apiclient, Session& s);

// The file name an avatar value stands for: a path (with "\" or "/", not an
// "http" address) gives its last part, a BEL inside a "\" path counting as
// "\a"; nullopt when the value is to stay as it is.
std::optional<std::string> avatar_file_name(const std::string& avatar);

}  // namespace tessaro
