/*
 * Brings a signed-in profile into the shared session state and sends some values back through the
 * REST client. Settings are settled first as plain values (language, avatar, nickname), then put
 * into the state in one write, and only afterwards saved. Progress records start from the defaults
 * and take what the profile holds, while game parameters are fetched here and checked for shape
 * before the session applies them. An absent, non-object or empty profile ends the two profile
 * functions before they touch anything.
 */
#include "tessaro/signin/profile_copy.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "services/api_link/secure_api_client.h"
#include "tessaro/session/session.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro {

namespace {

using Json = nlohmann::ordered_json;

bool no_profile(const std::optional<Json>& p) { return !p || !p->is_object() || p->empty(); }

// A member of another type, such as null or a number, counts as missing instead of making get
// throw.
std::optional<std::string> text_member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void send_avatar(api_link::SecureAPIClient& client, const std::string& avatar) {
    api_link::ProfileSettings settings;
    settings.avatar = avatar;
    client.update_profile_settings(settings);
}

}  // namespace

std::optional<std::string> avatar_file_name(const std::string& avatar) {
    // The search is pinned to position 0, which makes it a prefix test; "https" addresses match as
    // well.
    if (avatar.rfind("http", 0) == 0) return std::nullopt;
    if (avatar.find('\\') != std::string::npos) {
        // A "\a" turned into BEL by escaping is put back before the split.
        std::string path;
        path.reserve(avatar.size() + 4);
        for (char c : avatar) {
            if (c == '\a') path += "\\a";
            else path += c;
        }
        // With a BEL after "C:\pics" and then "1.png", the loop rebuilds "C:\pics\a1.png" and the
        // cut gives "a1.png"; without it the result would be "pics", the BEL and "1.png".
        return path.substr(path.rfind('\\') + 1);
    }
    const auto slash = avatar.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return avatar.substr(slash + 1);
}

void update_local_params(const std::optional<Json>& profile_data, api_link::SecureAPIClient& api_client, Session& s) {
    if (no_profile(profile_data)) return;
    const Json& profile = *profile_data;
    auto log = tessaro_log::root();

    // A missing language is nullopt, which compares unequal to the text and so gives "ENG".
    const bool chinese = text_member(profile, "language") == std::optional<std::string>("zh-hans");
    const std::string language = chinese ? "CHN" : "ENG";

    std::string avatar_file = text_member(profile, "avatar").value_or("");
    if (avatar_file.empty()) {
        avatar_file = s.read([](const SharedState& st) {
            const auto files = st.params.avatar_files();
            if (files && !files->empty()) return files->front();
            return avatar_files_default_list().front();
        });
        send_avatar(api_client, avatar_file);
        log->info("Updating profile avatar to: {}", avatar_file);
    } else {
        log->info("Updating local params with avatar file: {}", avatar_file);
    }
    // Applies to a profile's avatar and a local one alike: "pics/cat.png" becomes "cat.png", and
    // the service is sent the short form that the settings will hold.
    if (auto file_name = avatar_file_name(avatar_file)) {
        avatar_file = *file_name;
        send_avatar(api_client, avatar_file);
        log->info("Updating profile avatar to: {}", avatar_file);
    }

    const std::optional<std::string> nickname = text_member(profile, "nickname");
    // Another language than the one in force comes as the language switch
    // brings it, every text at once, below.
    bool differs = false;
    s.write([&](SharedState& st) {
        differs = st.language != language;
        // front() on an empty vector is undefined, so the defaults have to be in place before
        // entry 0 is overwritten.
        if (st.avatar_files.empty()) st.avatar_files = avatar_files_default_list();
        st.avatar_files.front() = avatar_file;
        Json record = st.params.json();
        if (!differs) record["language"] = language;
        record["avatar_files"] = st.avatar_files;
        // No nickname: the entry goes (the settings file holds texts only).
        if (nickname) record["nickname"] = *nickname;
        else record.erase("nickname");
        // The record began as a copy of the current settings, so entries not handled here carry
        // over into the new Params.
        st.params = Params(std::move(record));
    });
    s.save_params();
    if (differs) s.switch_language(language);
}

void update_local_records(const std::optional<Json>& profile_data, Session& s) {
    if (no_profile(profile_data)) return;
    const Json& profile = *profile_data;
    // The defaults fix the set of keys; whatever else the profile carries is ignored.
    Json records = player_records_default();
    for (auto& [key, value] : records.items()) {
        const auto it = profile.find(key);
        if (it != profile.end()) value = *it;
    }
    s.write([&](SharedState& st) { st.player_records = std::move(records); });
}

bool set_game_parameters(api_link::SecureAPIClient& apiclient, Session& s) {
    const std::optional<Json> payload = apiclient.get_game_params();
    if (!payload) return false;
    const auto section_ok = [&](const char* name) {
        const auto it = payload->find(name);
        return it != payload->end() && it->is_object();
    };
    if (!payload->is_object() || !section_ok("game") || !section_ok("ad")) {
        tessaro_log::root()->warn("Game parameters from the service lack the \"game\" or \"ad\" section; "
                                  "the current ones stay.");
        return false;
    }
    return s.apply_service_game_params(*payload);
}

}  // namespace tessaro
