#pragma once
// Helpers shared by the call methods of SecureAPIClient (not a public header).
#include <optional>
#include <string>
#include <string_view>

#include <utility>

#include "services/api_link/api_link.h"
#include "services/api_link/reply.h"
#include "tessaro_storage/named_logger.h"

namespace api_link::detail {

// Truth of a JSON value: null, false, 0, "", [] and {} are false.
bool truthy(const Json& value);

// "Equals true": the JSON true or a number equal to 1.
bool equals_true(const Json& value);

// Compact JSON for log lines, with secrets written as "***"; a value nested
// deeper than MAX_JSON_DEPTH is replaced by a short note.
std::string log_text(const Json& value);

// The reply's body for a failure line: its JSON as log_text() writes it, or,
// for a body that is not JSON, "(empty body)" or the text cut to
// REPLY_LOG_BYTES bytes. Never throws on a body.
inline constexpr std::size_t REPLY_LOG_BYTES = 200;
std::string reply_log_text(const Reply& reply);

// `value` when it is an object; throws std::runtime_error otherwise.
const Json& as_object(const Json& value);

// The member `key` of an object, or `fallback` when it has none.
Json value_or(const Json& object, std::string_view key, Json fallback);

// A text, or null for nullopt.
Json optional_text(const std::optional<std::string>& value);

// A token value handed to the vault: a text, null meaning "none"; throws
// std::runtime_error for any other value.
std::string token_text(const Json& value);

// Whether the last request() of this thread was cancelled: the call's
// failure path then writes no error line (log_error).
bool call_cancelled();
void set_call_cancelled(bool cancelled);

// An ERROR line on the module's logger, unless the call was cancelled; the
// line names the caller's place.
template <class... Args>
void log_error(tessaro_log::located_format_t<Args...> format, Args&&... args) {
    if (!call_cancelled()) logger()->log(format.where, tessaro_log::level::err, format.text, std::forward<Args>(args)...);
}

// A WARNING line on the module's logger, on the terms of log_error: for a
// failure the caller expects.
template <class... Args>
void log_warning(tessaro_log::located_format_t<Args...> format, Args&&... args) {
    if (!call_cancelled()) logger()->log(format.where, tessaro_log::level::warn, format.text, std::forward<Args>(args)...);
}

// Every byte but [A-Za-z0-9_~-] as %XX.
std::string percent_encode(std::string_view text);

}  // namespace api_link::detail
