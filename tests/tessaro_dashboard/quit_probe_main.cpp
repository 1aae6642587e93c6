// dashboard_quit_probe <api_url>: starts an account deletion against a
// service that never answers, then quits the way the shell's stop does:
// the dashboard's workers are stopped and joined, and the process returns 0.
// Prints "stopped" when the workers ended within their bound. It stops
// once a line (or the end) comes on its input: the caller sends it when the
// service has the request.
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "services/api_link/secure_api_client.h"
#include "tessaro/dashboard/dashboard.h"
#include "tests/support/scripted_token_source.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QCoreApplication app(argc, argv);
    auto tokens = std::make_shared<tessaro_test::ScriptedTokenSource>("acc", "r");
    auto client = std::make_shared<api_link::SecureAPIClient>(argv[1], tokens, "en");  // its 30 s limit
    tessaro::signin::SignInWorkers workers;
    tessaro::dashboard::in_background<std::string>(
        &workers, [client](std::stop_token) { return client->cancel_account("no_reason", "linux", "1.1", "en"); },
        [](std::string) { std::puts("signed out"); });
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }  // the request is under way
    const bool stopped = workers.stop_all(std::chrono::seconds(1));
    std::puts(stopped ? "stopped" : "left running");
    return 0;
}
