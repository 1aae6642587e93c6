/*
 * Reads loosely typed JSON values without throwing on an unexpected kind: each helper tests the
 * kind before it extracts, and falls back to the value's JSON form or to a given default.
 */
#include "friends_view/row_values.h"

#include <cmath>

namespace friends_view {
namespace {

// For a float, `out` is written even when the result is false. The 9.0e15 limit stays below 2^53,
// so whole numbers are exact and fit a long long.
bool integral(const Json& value, double& out) {
    if (value.is_number_integer()) {
        out = value.get<double>();
        return true;
    }
    if (!value.is_number_float()) return false;
    out = value.get<double>();
    return std::isfinite(out) && std::floor(out) == out && std::fabs(out) < 9.0e15;
}

}  // namespace

bool truthy(const Json& value) {
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return !value.empty();
    return true;
}

QString json_text(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    // The replace handler substitutes invalid UTF-8, where the default one would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool same_id(const Json& a, const Json& b) {
    // 1 and 1.0 differ in type(), so numbers must be compared before the type test.
    if (a.is_number() && b.is_number()) return a == b;
    return a.type() == b.type() && a == b;
}

std::string together_key(const Json& user_id) {
    if (user_id.is_string()) return user_id.get<std::string>();
    double d = 0;
    if (integral(user_id, d)) return std::to_string(static_cast<long long>(d));
    return user_id.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json member_or(const Json& object, const char* key, Json fallback) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    // A member that is present but null is returned as null, not as the fallback.
    return it == object.end() ? fallback : *it;
}

}  // namespace friends_view
