#pragma once
// What the sign-in session reaches outside the session object: the service
// objects, the guest's records file, the wall clock, the table and the
// advertising bridge. The application object's set is filled once at
// start-up (install_sign_in); tests fill their own.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "services/api_link/secure_api_client.h"
#include "services/api_link/token_source.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/signin/signin_table.h"

namespace tessaro {

struct SignInAds {
    std::function<bool()> is_interstitial_ready{};
    std::function<void()> clear_interstitial{};
};

struct SignInServices {
    std::shared_ptr<api_link::SecureAPIClient> api_client;
    std::shared_ptr<api_link::TokenSource> token_manager;
    std::shared_ptr<PresenceSocket> ws_mgr;
    std::optional<std::string> install_id;
    // The guest's records file; empty: ".player_records.dat" in the data directory.
    std::filesystem::path player_record_path{};
    // The vault's load_encrypted_local_json (an empty map when unreadable).
    // Empty: a guest file reads as an empty map.
    std::function<nlohmann::ordered_json(const std::filesystem::path&)> load_encrypted_local_json{};
    // Today's date in UTC; empty: the system clock.
    std::function<std::chrono::sys_days()> today{};
    // The table; null: none (nothing is shown).
    std::shared_ptr<SignInTable> table;
    // Phones and tablets; nullopt: the session's device.
    std::optional<bool> is_mobile{};
    SignInAds ads{};
    // The start-up's connections, which keep the consecutive-login bonus
    // line; null: the line is not kept.
    ServiceConnections* connections = nullptr;
};

// The services on the start-up's connections: the vault's records reader
// when the token source is the vault, the table `shown` has on display with
// the OK button of `warnings`.
SignInServices services_from(ServiceConnections& c, const std::optional<std::string>& install_id,
                             WarningPopup& warnings, const ShownTable& shown);

// Fills `services` from the start-up's connections and joins them to the
// start-up: the start-up worker's restore and game parameters (unless
// already set). `services` outlives the connections' link; the table is the
// one `shown` has on display, and `shown` outlives `services`.
void install_sign_in(SignInServices& services, ServiceConnections& c, const std::optional<std::string>& install_id,
                     WarningPopup& warnings, const ShownTable& shown);

// Today in UTC as the services give it, and as "YYYY-MM-DD".
std::chrono::sys_days today_utc(const SignInServices& services);
std::string iso_date(std::chrono::sys_days day);

}  // namespace tessaro
