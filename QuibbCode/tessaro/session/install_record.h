#pragma once
// The install record "install_meta.dat": created once with a random install
// id, brought up to date with the version and platform at every start.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tessaro {

struct InstallRecord {
    nlohmann::ordered_json install_meta;
    std::optional<std::string> INSTALL_ID;  // none when a stored record has none
};

// Why a stored install record cannot be used: not an object, or one of its
// four keys present with something other than a text. nullopt when usable.
std::optional<std::string> install_meta_fault(const nlohmann::ordered_json& record);

// Reads the stored record and writes it back only when its app_version or
// platform differ (other keys and their order stay; an added key goes last).
// Without a file, or with a damaged one (kept as "install_meta.dat.bad"), a
// new record is created and written. Throws what writing throws.
InstallRecord load_or_create_install_meta(const std::string& app_version, const std::string& platform);

// A random version-4 UUID in canonical lower-case form.
std::string new_install_id();
// Today's date in UTC as YYYY-MM-DD.
std::string utc_date_today();

}  // namespace tessaro
