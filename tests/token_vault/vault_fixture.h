/*
 * Gives a test a fresh temporary home, an emptied log and a clock that it can move, and builds
 * managers whose files all land in that home, so a second make() acts like a restart.
 */
#pragma once
// A token manager on its own home folder and an injected wall clock.
#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "services/token_vault/secure_token_manager.h"
#include "vault_test_support.h"

namespace vault_test {

inline constexpr std::int64_t NOW = 1'700'000'000;

class VaultFixture : public ::testing::Test {
protected:
    void SetUp() override { clear_log(); }

    // The clock callback keeps a pointer to the fixture, so a manager built from these options
    // must not outlive it.
    token_vault::VaultOptions options(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return {.home = home.path().string(),
                .renewal_limit = limit,
                .wall_clock = [this] { return now.load(); }};
    }
    std::unique_ptr<token_vault::SecureTokenManager> make(const std::string& base_url = "http://127.0.0.1:9/api",
                                                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return std::make_unique<token_vault::SecureTokenManager>(base_url, options(limit));
    }
    fs::path key_file() const { return home.path() / ".secure_tokens.key"; }
    fs::path token_file() const { return home.path() / ".secure_tokens.dat"; }
    fs::path device_key_file() const { return home.path() / ".tessaro_device_encryption.key"; }

    TempDir home;
    // Atomic because a manager may read the clock from several threads.
    std::atomic<std::int64_t> now{NOW};
};

}  // namespace vault_test
