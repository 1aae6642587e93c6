#pragma once
// The one text form of JSON for files: one line, ", " and ": " separators,
// members in insertion order, ASCII only (\uXXXX escapes in lower case,
// surrogate pairs above U+FFFF), shortest round-trip floats that keep ".0"
// when integral, NaN/Infinity/-Infinity, no final line end.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessaro_storage {

// Throws std::invalid_argument for text that is not valid UTF-8 and for
// values JSON cannot hold (binary, discarded).
std::string json_text(const nlohmann::ordered_json& value);

// The strict reader for files: UTF-8 only, exactly one value with white space
// around it, NaN/Infinity/-Infinity accepted, no byte-order mark.
// nullopt for anything else.
std::optional<nlohmann::ordered_json> parse_json_text(std::string_view bytes);

}  // namespace tessaro_storage
