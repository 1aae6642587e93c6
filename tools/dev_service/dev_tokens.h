#pragma once
// The service's access and refresh tokens: HS256 JWTs under a key of the
// service's own, each bound to the account it was issued for (its id and its
// address), so that a token of another run, or of an account since deleted,
// never acts as another account.
#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace dev_service {

class TokenSigner {
public:
    // An empty key: 32 random bytes, so the tokens of one run are not those of another.
    explicit TokenSigner(std::string key = {});
    // Header {"alg","typ"}, payload {"token_type", "exp", "iat", "jti", "user_id", "email"}.
    std::string issue(const std::string& token_type, std::chrono::system_clock::time_point exp, const std::string& jti,
                      int user_id, const std::string& email) const;
    // The claims of a token this signer issued with this type that has not
    // expired; nullopt for any other text.
    std::optional<nlohmann::ordered_json> verify(const std::string& token, const std::string& token_type) const;

private:
    std::string mac(const std::string& input) const;
    std::string key_;
};

}  // namespace dev_service
