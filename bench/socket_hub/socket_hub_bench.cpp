// Socket figures against the loopback python peer:
//   round trip send_json -> echo -> on_event (p50, p99),
//   reconnect time beyond the base delay after a normal close,
//   stop latency (stop() of a connected manager until its thread ended).
// Usage: socket_hub_bench [samples]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "services/socket_hub/presence_socket.h"
#include "tests/socket_hub/socket_fixture.h"
#include "tests/support/scripted_token_source.h"

using namespace socket_test;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))]; };
    std::printf("%-40s n=%zu  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", what, v.size(), at(0.5), at(0.99), v.back());
}

struct Signal {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
    void bump() {
        std::lock_guard l(m);
        ++count;
        cv.notify_all();
    }
    bool wait_for_count(int n) {
        std::unique_lock l(m);
        return cv.wait_for(l, 10s, [&] { return count >= n; });
    }
};

std::shared_ptr<api_link::SecureAPIClient> client_for(const Peer& peer) {
    return std::make_shared<api_link::SecureAPIClient>(
        peer.api_url(), std::make_shared<tessaro_test::ScriptedTokenSource>("acc", "r"), "en");
}

}  // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::atoi(argv[1]) : 200;
    {
        Peer peer(Json{{"tls", nullptr}, {"connections", Json::array({Json{{"echo", true}}})}});
        Signal connected, received;
        socket_hub::PresenceWebSocketManager m(
            client_for(peer), "bench",
            {.ping_interval = 1000,
             .on_event = [&](const socket_hub::PresenceEvent&) { received.bump(); },
             .on_status = [&](const std::string& s) {
                 if (s == "connected") connected.bump();
             }});
        m.set_session_id("s");
        m.start();
        if (!connected.wait_for_count(1)) return 1;
        std::vector<double> rtt;
        for (int i = 0; i < samples; ++i) {
            const auto t0 = Clock::now();
            m.send_json(Json{{"type", "echo"}, {"i", i}});
            if (!received.wait_for_count(i + 1)) return 1;
            rtt.push_back(ms(Clock::now() - t0));
        }
        report("round trip send_json -> echo -> on_event", rtt);
        m.shutdown(5000ms);
    }
    {
        const double base = 0.05;
        Peer peer(Json{{"tls", nullptr}, {"connections", Json::array({Json{{"close", {1000, ""}}}})}});
        std::mutex mm;
        std::vector<Clock::time_point> connects;
        Signal connected;
        socket_hub::PresenceWebSocketManager m(client_for(peer), "bench",
                                               {.ping_interval = 1000,
                                                .reconnect_base_delay = base,
                                                .on_status = [&](const std::string& s) {
                                                    if (s != "connected") return;
                                                    {
                                                        std::lock_guard l(mm);
                                                        connects.push_back(Clock::now());
                                                    }
                                                    connected.bump();
                                                }});
        m.set_session_id("s");
        m.start();
        const int n = std::min(samples, 60);
        if (!connected.wait_for_count(n + 1)) return 1;
        m.shutdown(5000ms);
        std::vector<double> over;
        for (int i = 0; i < n; ++i) over.push_back(ms(connects[static_cast<std::size_t>(i + 1)] - connects[static_cast<std::size_t>(i)]) - base * 1000);
        report("reconnect beyond the 50 ms base delay", over);
    }
    {
        Peer peer(Json{{"tls", nullptr}, {"connections", Json::array({Json::object()})}});
        Signal connected;
        socket_hub::PresenceWebSocketManager m(client_for(peer), "bench",
                                               {.ping_interval = 1000, .on_status = [&](const std::string& s) {
                                                    if (s == "connected") connected.bump();
                                                }});
        m.set_session_id("s");
        std::vector<double> stop;
        const int n = std::min(samples, 60);
        for (int i = 0; i < n; ++i) {
            m.start();
            if (!connected.wait_for_count(i + 1)) return 1;
            const auto t0 = Clock::now();
            m.stop();
            while (m.thread_alive()) std::this_thread::sleep_for(100us);
            stop.push_back(ms(Clock::now() - t0));
        }
        report("stop() of a connected socket until its thread ended", stop);
        m.shutdown(5000ms);
    }
    return 0;
}
