#pragma once
// Reads the payload claims of a compact JWT without a key: the signature is
// not checked and no claim is validated.
#include <string>

#include <nlohmann/json.hpp>

namespace token_vault {

// The payload as a JSON object; an empty object for anything that is not a
// well-formed JWT with an object payload. Never throws.
nlohmann::ordered_json decode_jwt(const std::string& token) noexcept;

}  // namespace token_vault
