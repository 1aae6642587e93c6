/*
 * Gathers the live connections into the SignInServices bundle that the restore works from, and
 * hooks the restore and the game parameter fetch into the sign-in link. The date helpers give the
 * restore its UTC day and the text form it stamps.
 */
#include "tessaro/signin/signin_services.h"

#include <cstdio>

#include "services/token_vault/secure_token_manager.h"
#include "tessaro/session/session.h"
#include "tessaro/signin/profile_copy.h"
#include "tessaro/signin/session_restore.h"

namespace tessaro {

SignInServices services_from(ServiceConnections& c, const std::optional<std::string>& install_id,
                             WarningPopup& warnings, const ShownTable& shown) {
    SignInServices out;
    out.api_client = c.api_client;
    out.token_manager = c.token_manager;
    out.ws_mgr = c.ws_mgr;
    out.install_id = install_id;
    // With another kind of token manager the loader stays empty, and guest records then come out
    // as defaults. The lambda shares ownership of the vault.
    if (auto vault = std::dynamic_pointer_cast<token_vault::SecureTokenManager>(c.token_manager)) {
        out.load_encrypted_local_json = [vault](const std::filesystem::path& path) {
            return vault->load_encrypted_local_json(path);
        };
    }
    out.table = game_screen_table(warnings, shown);
    // A plain pointer without ownership: the connections must outlive the bundle.
    out.connections = &c;
    return out;
}

void install_sign_in(SignInServices& services, ServiceConnections& c, const std::optional<std::string>& install_id,
                     WarningPopup& warnings, const ShownTable& shown) {
    services = services_from(c, install_id, warnings, shown);
    // A link set before the start-up (a test's) stays.
    SignInLink& link = c.sign_in_link;
    // The callback keeps a reference to services, so that object must outlive the link; changes
    // made to it later are seen at the call.
    if (!link.check_user_info)
        link.check_user_info = [&services](ServiceConnections&) { check_user_info(services, session()); };
    if (!link.set_game_parameters)
        link.set_game_parameters = [](api_link::SecureAPIClient& client) { set_game_parameters(client, session()); };
}

std::chrono::sys_days today_utc(const SignInServices& services) {
    if (services.today) return services.today();
    return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
}

std::string iso_date(std::chrono::sys_days day) {
    const std::chrono::year_month_day ymd{day};
    char text[16];
    // Zero padding gives the fixed ten characters, as in "2025-03-09", that iso_calendar_date
    // expects.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    return text;
}

}  // namespace tessaro
