#pragma once
// The rules the sign-in actions share: the address check, the password rule,
// the nickname sent with a registration, truth of reply values and the text
// a reply's "error" is shown as.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tessaro::signin {

// Accepted when it holds "@" and the part after the last "@" holds ".".
bool valid_email(std::string_view email);
// At least 6 Unicode code points.
bool valid_password(std::string_view password);
// White space removed at both ends.
std::string trimmed(std::string_view text);
// The local nickname, or the part of the address before its first "@" when
// the local one is empty or the default "Player".
std::string registration_nickname(const std::string& local_nickname, const std::string& email);

// null, false, 0, "", [] and {} are false.
bool truthy(const nlohmann::ordered_json& value);
// A text as it is; any other value as JSON, ", " between members and ": "
// after keys, keys in the order received, non-ASCII characters as they are.
std::string display_text(const nlohmann::ordered_json& value);
// The reply display rule: a non-empty "error" in preference to "message".
std::string reply_line(const nlohmann::ordered_json& reply);

}  // namespace tessaro::signin
