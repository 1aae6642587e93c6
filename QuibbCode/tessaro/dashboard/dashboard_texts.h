#pragma once
// The dashboard's computed texts.
#include <QString>

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tessaro::dashboard {

// A record value as written in the statistics: whole numbers in decimal
// (64 bits, signed or not), other numbers in their short form, a text as it
// is, anything else as compact JSON.
QString value_text(const nlohmann::ordered_json& value);

// The title at `level`; a level below the list takes the first title, one
// past its end the last, a value that is not a number the first. Empty when
// the list is.
std::string title_for(const nlohmann::ordered_json& level, const std::vector<std::string>& titles);

// The six statistics lines joined by line breaks.
QString statistics_text(const nlohmann::ordered_json& records, const std::vector<std::string>& titles, bool chinese);

// The greeting for a profile's nickname (absent or null: "Player ").
QString greeting(const nlohmann::ordered_json& profile, bool chinese);

// "pass" when the profile's "has_usable_password_flag" is true (or absent),
// "oauth" when it is false (false, null, 0, "" or an empty container).
std::string login_method_of(const nlohmann::ordered_json& profile);

}  // namespace tessaro::dashboard
