#pragma once
// Reads the payload claims of a compact JWT without a key: the signature is
// not checked and no claim is validated.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace token_vault {

// The payload as a JSON object; an empty object for anything that is not a
// well-formed JWT with an object payload. Never throws.
nlohmann::ordered_json decode_jwt(const std::string& token) noexcept;

// Deepest nesting of arrays and objects read from a token or a reply.
inline constexpr int MAX_JSON_DEPTH = 128;

// Whether a JSON text nests arrays and objects deeper than `limit` (text in
// strings skipped). No recursion.
bool json_nested_deeper_than(std::string_view text, int limit = MAX_JSON_DEPTH);

}  // namespace token_vault
