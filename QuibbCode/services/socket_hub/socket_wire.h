#pragma once
// What both sockets put on the wire and take off it (internal to socket_hub).
#include <optional>
#include <string>
#include <string_view>

#include "services/socket_hub/socket_hub.h"

#pragma GCC visibility push(default)  // the library hides all but its own names

namespace socket_hub::detail {

// A socket address split for connecting.
struct UrlParts {
    bool tls = false;        // "wss://"
    std::string host;        // without brackets
    std::string port;        // "80"/"443" when not written
    std::string authority;   // host and port as written (the Host header)
    std::string target;      // path and query
};

// Splits "ws://" and "wss://" addresses (case-sensitive, as built here);
// throws std::invalid_argument for anything else.
UrlParts split_ws_url(const std::string& url);

// Leading and trailing white space removed.
std::string trim(std::string_view text);

// Compact ASCII JSON (",", ":", \uXXXX escapes). Throws for invalid UTF-8.
std::string dump_compact(const Json& value);

// A received message as an event: nullopt for a blank one. Binary messages
// are decoded as UTF-8 with U+FFFD for invalid bytes. JSON nested deeper than
// 128 levels is not parsed and comes as {"raw": text}.
struct MappedMessage {
    std::string type;
    Json data;
};
std::optional<MappedMessage> map_message(std::string text, bool binary);

// The current wall-clock time in whole seconds since the epoch, as text.
std::string unix_seconds_text();

}  // namespace socket_hub::detail

#pragma GCC visibility pop
