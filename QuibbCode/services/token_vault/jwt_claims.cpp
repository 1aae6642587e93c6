/*
 * Turns a token's claims text into a JSON object, with an empty object standing for each kind of
 * failure, so callers cannot tell an empty payload from a bad token.
 */
#include "services/token_vault/jwt_claims.h"

#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "services/token_vault/crypto_calls.h"
#include "tessaro_storage/json_depth.h"
#include "tessaro_storage/json_text.h"

namespace token_vault {

nlohmann::ordered_json decode_jwt(const std::string& token) noexcept {
    try {
        if (token.empty()) return nlohmann::ordered_json::object();
        // The text is a C allocation owned here, hence std::free as the deleter.
        std::unique_ptr<char, decltype(&std::free)> grants(detail::crypto_calls().jwt_claims(token.c_str()), &std::free);
        if (!grants) return nlohmann::ordered_json::object();
        // Measured before parsing, so an overly nested payload never reaches the parser.
        if (json_nested_deeper_than(grants.get())) return nlohmann::ordered_json::object();
        auto claims = tessaro_storage::parse_json_text(grants.get());
        if (!claims || !claims->is_object()) return nlohmann::ordered_json::object();
        return std::move(*claims);
    } catch (...) {
        return nlohmann::ordered_json::object();
    }
}

bool json_nested_deeper_than(std::string_view text, int limit) {
    return tessaro_storage::json_text_nested_deeper_than(text, limit);
}

}  // namespace token_vault
