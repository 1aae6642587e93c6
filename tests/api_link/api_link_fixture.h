#pragma once
// A client against a fresh fake game service, with a scripted token source
// and a capture of the "tessaro" logger. L is 1 s, so stalls end in about 1 s.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_game_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_token_source.h"
#include "services/api_link/api_link.h"

namespace api_link_test {

using namespace std::chrono_literals;
using api_link::Json;
using tessaro_test::FakeGameService;
using tessaro_test::RecordedRequest;
using tessaro_test::ScriptedReply;

inline api_link::ClientOptions fast_options() {
    api_link::ClientOptions options;
    options.time_limit = 1s;
    options.cancel_time_limit = 1s;
    options.total_limit = 2s;
    return options;
}

class ApiLinkTest : public ::testing::Test {
protected:
    std::shared_ptr<tessaro_test::ScriptedTokenSource> tokens =
        std::make_shared<tessaro_test::ScriptedTokenSource>("access-1", "refresh-1");
    FakeGameService service;
    tessaro_test::LogCapture log;

    std::unique_ptr<api_link::SecureAPIClient> make_client(const std::string& language = "en",
                                                           api_link::ClientOptions options = fast_options()) const {
        return std::make_unique<api_link::SecureAPIClient>(service.api_url(), tokens, language, std::move(options));
    }

    // The one request the service saw (fails the test when there were others).
    RecordedRequest only_request() const {
        const auto seen = service.requests();
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? RecordedRequest{} : seen.front();
    }

    std::vector<std::string> lines() const { return log.lines(); }

    static std::string error_line(const std::string& text) { return "ERROR | tessaro | " + text; }
    static std::string info_line(const std::string& text) { return "INFO | tessaro | " + text; }
};

// Compact ASCII JSON, the form of request bodies.
inline std::string wire(const Json& value) { return value.dump(-1, ' ', true); }

}  // namespace api_link_test
