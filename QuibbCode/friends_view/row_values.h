#pragma once
// Values of the friends service's records as the panel and its rows read them.
// Ids stay JSON values and compare by kind and value (1 == 1.0, "1" != 1).
#include <string>

#include <QString>

#include <nlohmann/json.hpp>

namespace friends_view {

using Json = nlohmann::ordered_json;

// Truth of a value: null, false, 0, "", [] and {} are false.
bool truthy(const Json& value);

// A value as shown: a text as it is, null as empty, an integral number in
// decimal, anything else in its JSON form.
QString json_text(const Json& value);

// Two ids are the same when kind and value agree (numbers by value).
bool same_id(const Json& a, const Json& b);

// The key of a user id in `together_list` (a JSON object): a text as it is,
// a number in decimal ("1" for 1 and 1.0).
std::string together_key(const Json& user_id);

// A member of an object, or `fallback` when it has none (or is no object).
Json member_or(const Json& object, const char* key, Json fallback);

}  // namespace friends_view
