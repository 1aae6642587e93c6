#pragma once
// What the REST client and the sockets need of the token vault. The vault
// (token_vault::SecureTokenManager) implements it; tests use scripted fakes.
// Every accessor returns a consistent copy; an empty text means "no token".
#include <string>

namespace api_link {

class TokenSource {
public:
    virtual ~TokenSource() = default;

    virtual std::string access_token() const = 0;
    virtual std::string refresh_token() const = 0;
    // The refresh token as held (the REST client's logout reads it).
    virtual std::string get_refresh_token() const { return refresh_token(); }

    // Renews the access token when it is absent, expired or has less than 60 s
    // left. False without a refresh token or when renewal failed. Never throws.
    virtual bool refresh_if_needed() = 0;

    // Makes the pair current in memory at once, then stores it.
    virtual void save_tokens(const std::string& access, const std::string& refresh) = 0;
    // Empties the pair in memory, then removes the stored pair.
    virtual void clear_tokens() = 0;
};

}  // namespace api_link
