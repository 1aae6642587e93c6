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

// Throws std::invalid_argument for text that is not valid UTF-8, for values
// JSON cannot hold (binary, discarded) and for containers nested deeper than
// the reader accepts (512 levels).
std::string json_text(const nlohmann::ordered_json& value);

// The strict reader for files: UTF-8 only, exactly one value with white space
// around it, NaN/Infinity/-Infinity accepted, no byte-order mark, at most
// 512 levels of nesting. A repeated member name keeps its first place and
// takes the last value.
// nullopt for anything else.
std::optional<nlohmann::ordered_json> parse_json_text(std::string_view bytes);

}  // namespace tessaro_storage
