/*
 * Runs one manager from several threads at once and checks which result wins. The local
 * RenewalService answers the renewals, and the tests steer the overlap with a barrier, a slow
 * reply, a request hook or a gate that holds the reply back. Threads are joined before their
 * results are checked, so plain variables written by a single thread can be read afterwards. Two
 * rules recur: overlapping calls share one renewal, and a pair saved or cleared meanwhile is not
 * overwritten by a late reply.
 */
#include <barrier>
#include <thread>

#include <gtest/gtest.h>

#include "vault_fixture.h"

using namespace std::chrono_literals;
using namespace token_vault;
using vault_test::jwt_with_exp;
using vault_test::NOW;
using vault_test::RenewalService;

namespace {

class Races : public vault_test::VaultFixture {
protected:
    void SetUp() override {
        // The base set-up clears the log, so it has to be called from this override.
        VaultFixture::SetUp();
        vault_test::note_secret(REFRESH_A);
        vault_test::note_secret(REFRESH_B);
        // The raw string ends just before the token and the last piece closes the JSON string and
        // the object, giving {"access": "<token>"}. Tests that need another reply replace this
        // one.
        service.reply_with({200, R"({"access": ")" + RENEWED + "\"}"});
    }
    const std::string REFRESH_A = "refresh-token-of-account-A";
    const std::string REFRESH_B = "refresh-token-of-account-B";
    const std::string RENEWED = jwt_with_exp(NOW + 3600);
    RenewalService service;
};

TEST_F(Races, SixteenThreadsOnAnExpiringTokenShareOneRenewal) {
    auto vault = make(service.base_url());
    // With 30 s left the token is due for renewal; 60 s would still count as enough.
    vault->save_tokens(jwt_with_exp(NOW + 30), REFRESH_A);
    // The delay keeps the renewal running while the other threads arrive. One that comes later
    // still finds a token with 3600 s left and answers true without a request, so the count stays
    // at 1 either way.
    service.reply_with({200, R"({"access": ")" + RENEWED + "\"}", 100ms});
    constexpr int THREADS = 16;
    std::barrier start(THREADS);
    std::atomic<int> answered_true{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            if (vault->refresh_if_needed()) ++answered_true;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(service.requests(), 1);
    EXPECT_EQ(answered_true.load(), THREADS);
    EXPECT_EQ(vault->access_token(), RENEWED);
    EXPECT_EQ(vault->refresh_token(), REFRESH_A);
}

// A renewed token without a readable "exp" counts as due again at once; the
// threads that asked while it was being renewed take that renewal's outcome
// all the same, and only later calls renew again.
TEST_F(Races, ThreadsWaitingOnARenewalTakeItsOutcomeWhateverTheNewToken) {
    constexpr int THREADS = 16;
    // Serves as a sign that a thread has got as far as judging the token, since that judgement
    // reads the wall clock.
    std::atomic<int> clock_reads{0};
    VaultOptions counted = options();
    counted.wall_clock = [&] {
        ++clock_reads;
        return NOW;
    };
    // Built directly because make() has no way to take the counting clock.
    SecureTokenManager vault(service.base_url(), counted);
    vault.save_tokens(jwt_with_exp(NOW + 30), REFRESH_A);
    const std::string without_exp = vault_test::make_jwt(R"({"user_id": 1})");
    service.reply_with({200, R"({"access": ")" + without_exp + "\"}"});
    // The reply waits until every thread has judged the old token: they all
    // asked while the renewal ran.
    service.on_request([&] {
        // Bounds the wait: if some thread never reads the clock, the reply still goes out and the
        // checks below fail instead of the test hanging.
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (clock_reads.load() < THREADS && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(1ms);
    });
    // Reads made while the manager was built or the pair saved must not count towards the sixteen,
    // so the counter is reset before the first thread starts.
    clock_reads = 0;
    std::atomic<int> answered_true{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&] {
            if (vault.refresh_if_needed()) ++answered_true;
        });
    for (auto& t : threads) t.join();
    EXPECT_GE(clock_reads.load(), THREADS);
    EXPECT_EQ(service.requests(), 1);
    EXPECT_EQ(answered_true.load(), THREADS);
    EXPECT_EQ(vault.access_token(), without_exp);
    EXPECT_EQ(vault.refresh_token(), REFRESH_A);
    // A call made afterwards applies the rule to the token it finds.
    service.on_request(nullptr);
    EXPECT_TRUE(vault.refresh_if_needed());
    // One request was shared by the sixteen threads and one belongs to the call just made.
    EXPECT_EQ(service.requests(), 2);
}

TEST_F(Races, SignOutDuringASlowRenewalWins) {
    auto vault = make(service.base_url());
    vault->save_tokens(jwt_with_exp(NOW + 30), REFRESH_A);
    vault_test::Gate gate;
    service.on_request([&] { gate.wait(); });
    // Starts as the opposite of the expected answer, so the check passes only if the thread really
    // stored its result.
    bool answer = true;
    std::thread renewing([&] { answer = vault->refresh_if_needed(); });
    // Returns once the request has reached the service, so the sign-out falls inside the renewal.
    // Opening the gate before clear_tokens() would let the reply arrive first and test nothing.
    ASSERT_TRUE(gate.wait_reached());
    vault->clear_tokens();
    gate.open();
    renewing.join();
    // The service did send a good token, but it belongs to a pair that is no longer held, so it is
    // dropped and the call reports failure.
    EXPECT_FALSE(answer);
    EXPECT_EQ(vault->access_token(), "");
    EXPECT_EQ(vault->refresh_token(), "");
    EXPECT_FALSE(std::filesystem::exists(token_file()));
}

TEST_F(Races, SignInDuringARenewalOfTheOldAccountStays) {
    auto vault = make(service.base_url());
    vault->save_tokens(jwt_with_exp(NOW + 30), REFRESH_A);
    vault_test::Gate gate;
    service.on_request([&] { gate.wait(); });
    bool answer = false;
    std::thread renewing([&] { answer = vault->refresh_if_needed(); });
    ASSERT_TRUE(gate.wait_reached());
    const std::string access_b = jwt_with_exp(NOW + 7200);
    // Saved while the reply for the old account is held back, so that reply arrives with a
    // different pair in place.
    vault->save_tokens(access_b, REFRESH_B);
    gate.open();
    renewing.join();
    EXPECT_TRUE(answer);  // the pair now held is fresh
    EXPECT_EQ(vault->access_token(), access_b);
    EXPECT_EQ(vault->refresh_token(), REFRESH_B);
    // A second manager on the same home reads the file, which shows that the late reply did not
    // overwrite the stored pair either.
    const auto stored = make();
    EXPECT_EQ(stored->access_token(), access_b);
    EXPECT_EQ(stored->refresh_token(), REFRESH_B);
    EXPECT_EQ(service.requests(), 1);
}

TEST_F(Races, ReadersNeverSeeHalfOfTwoPairs) {
    auto vault = make();
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (!done) {
                // Takes both tokens in one call; asking for them one after the other could
                // straddle a save and give a false alarm.
                const TokenPair p = vault->tokens();
                // Compares what follows the first dash: "access-1007" and "refresh-1007" both give
                // "1007". Before the first save both tokens are empty: find() returns npos, adding
                // 1 wraps to 0, and two empty strings compare equal.
                if (p.access.substr(p.access.find('-') + 1) != p.refresh.substr(p.refresh.find('-') + 1)) ++mixed;
                std::this_thread::yield();
            }
        });
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 40; ++i) {
                // Writer 0 uses 0 to 39 and writer 1 uses 1000 to 1039, so no number occurs twice
                // and a mixed pair cannot look whole.
                const std::string n = std::to_string(w * 1000 + i);
                vault->save_tokens("access-" + n, "refresh-" + n);
            }
        });
    for (auto& t : writers) t.join();
    // Set only after the writers have finished, so the readers keep looking during all the saves.
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(mixed.load(), 0);
    // The file holds the pair that is held.
    const TokenPair held = vault->tokens();
    // Would fail if two saves reached memory in one order and the file in the other.
    const auto stored = make();
    EXPECT_EQ(stored->access_token(), held.access);
    EXPECT_EQ(stored->refresh_token(), held.refresh);
}

}  // namespace
