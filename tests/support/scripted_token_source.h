#pragma once
// A scripted token source for tests of the REST client and the sockets: holds
// a pair, answers refresh_if_needed() as scripted and records every call.
// Thread-safe.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/api_link/token_source.h"

namespace tessaro_test {

class ScriptedTokenSource final : public api_link::TokenSource {
public:
    // Runs in refresh_if_needed() (outside the lock); may call set_tokens().
    using RefreshHook = std::function<bool(ScriptedTokenSource&)>;

    explicit ScriptedTokenSource(std::string access = "", std::string refresh = "");

    std::string access_token() const override;
    std::string refresh_token() const override;
    // The hook's answer when set, else the scripted answer, else whether a
    // refresh token is held.
    bool refresh_if_needed() override;
    void save_tokens(const std::string& access, const std::string& refresh) override;
    void clear_tokens() override;

    void set_tokens(std::string access, std::string refresh);
    void answer_refresh(std::optional<bool> answer);
    void on_refresh(RefreshHook hook);
    // save_tokens throws std::runtime_error("token store failed") after setting the pair.
    void fail_saving(bool fail);

    int refresh_calls() const;
    int clear_calls() const;
    std::vector<std::pair<std::string, std::string>> saved() const;

private:
    mutable std::mutex mutex_;
    std::string access_;
    std::string refresh_;
    std::optional<bool> answer_;
    RefreshHook hook_;
    bool fail_saving_ = false;
    int refresh_calls_ = 0;
    int clear_calls_ = 0;
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace tessaro_test
