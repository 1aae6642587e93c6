// Socket figures against the loopback python peer:
//   round trip send_json -> echo -> on_event (p50, p99),
//   reconnect time beyond the base delay after a normal close,
//   stop latency (stop() of a connected manager until its thread ended),
//   the receiving thread's part of one large table frame (about 900 KiB of
//   small objects) against a small one: running the handed-over callback,
//   which keeps the event, until it is gone.
// Usage: socket_hub_bench [samples]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <deque>
#include <functional>

#include "services/socket_hub/game_table_socket.h"
#include "services/socket_hub/presence_socket.h"
#include "tests/socket_hub/socket_fixture.h"
#include "tests/support/scripted_token_source.h"

using namespace socket_test;
using Clock = std::chrono::steady_clock;

namespace {

// Drives real socket managers against a scripted peer and prints a line of percentiles for each
// measurement. The four blocks in main are independent: each builds its own peer, signals and
// manager, collects milliseconds in a vector and passes it to report. Callbacks count into a
// Signal, on whose running total main waits; a wait that runs out ends the program with status 1.
// Within a block the manager is declared after everything its callbacks capture, so it is
// destroyed first, and that order must be kept.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the samples by value, so sorting leaves the caller's vector in order. It needs at least
// one sample; the percentile index is rounded down, so of 20 samples p99 is index 18 (18.81 cut).
void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))]; };
    std::printf("%-40s n=%zu  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", what, v.size(), at(0.5), at(0.99), v.back());
}

// A counter that one thread raises and another waits on. The count is never reset, so waiters ask
// for a running total, and a bump that comes before the wait is not lost.
struct Signal {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
    void bump() {
        std::lock_guard l(m);
        ++count;
        cv.notify_all();
    }
    int value() {
        std::lock_guard l(m);
        return count;
    }
    bool wait_for_count(int n) {
        std::unique_lock l(m);
        // Gives up after 10 seconds and then returns whether the count was reached, so a silent
        // peer cannot hang the benchmark.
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
            // The total wanted grows with i, and the next message goes out only after this event
            // has come, so round trips never overlap.
            if (!received.wait_for_count(i + 1)) return 1;
            rtt.push_back(ms(Clock::now() - t0));
        }
        report("round trip send_json -> echo -> on_event", rtt);
        m.shutdown(5000ms);
    }
    {
        const double base = 0.05;
        // The peer ends the connection with code 1000, the normal close, which makes the manager
        // connect again and again without any call from here.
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
                                                    // Raised after the time is stored, so that once main
                                                    // has seen n + 1 bumps the vector holds at least n +
                                                    // 1 entries.
                                                    connected.bump();
                                                }});
        m.set_session_id("s");
        m.start();
        const int n = std::min(samples, 60);
        // n gaps need n + 1 connections: 60 samples wait for 61.
        if (!connected.wait_for_count(n + 1)) return 1;
        m.shutdown(5000ms);
        std::vector<double> over;
        // The gap runs from one connected status to the next, so it also holds the peer's close
        // and the new handshake. A gap of 53.2 ms gives 53.2 - 0.05 * 1000 = 3.2 ms. The vector is
        // read without its lock, so this must stay after the shutdown.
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
            // The same manager is started again in each pass, and the wait for i + 1 connections
            // makes sure that stop() meets a connected socket.
            m.start();
            if (!connected.wait_for_count(i + 1)) return 1;
            const auto t0 = Clock::now();
            // The clock runs on after stop() returns, until the thread is seen to have ended. That
            // is polled with sleeps of 100 us, so a figure can be too long by about one sleep.
            m.stop();
            while (m.thread_alive()) std::this_thread::sleep_for(100us);
            stop.push_back(ms(Clock::now() - t0));
        }
        report("stop() of a connected socket until its thread ended", stop);
        m.shutdown(5000ms);
    }
    {
        // The table socket with a delivery queue drained here, as the GUI
        // thread drains the dispatcher's.
        Peer peer(Json{{"tls", nullptr}, {"connections", Json::array({Json{{"echo", true}}})}});
        std::mutex qm;
        std::deque<std::function<void()>> queue;
        Signal delivered;
        socket_hub::GameTableEvent kept;
        int frames = 0;
        socket_hub::GameTableWebSocketManager m(client_for(peer), "7",
                                                {.ping_interval = 1000,
                                                 .on_event =
                                                     [&](socket_hub::GameTableEvent e) {
                                                         if (e.type != "frame") return;
                                                         // Moving the event out keeps its payload alive past
                                                         // the callback, so that drain can free it at a known
                                                         // point inside the timed stretch. Neither kept nor
                                                         // frames has a lock: both rely on this handler
                                                         // running within drain, on the main thread.
                                                         kept = std::move(e);
                                                         ++frames;
                                                     },
                                                 .deliver = [&](std::function<void()> fn) {
                                                     {
                                                         std::lock_guard l(qm);
                                                         // The lock covers the queue only; the signal has its
                                                         // own and is raised once the entry can be found.
                                                         queue.push_back(std::move(fn));
                                                     }
                                                     delivered.bump();
                                                 }});
        // Runs what is queued, timing each callback until it and the event it kept are gone.
        double took = 0;
        // Takes one callback at a time under the lock and runs it outside, so deliver can go on
        // queueing meanwhile. It returns when the queue is empty.
        auto drain = [&] {
            for (;;) {
                std::function<void()> fn;
                {
                    std::lock_guard l(qm);
                    if (queue.empty()) return;
                    fn = std::move(queue.front());
                    queue.pop_front();
                }
                const auto t0 = Clock::now();
                fn();
                // Destroys the callback with all it captured before the clock is read; left to the
                // end of the scope, that cost would be missed.
                fn = nullptr;
                // Frees the event's payload, which for the large frame means tens of thousands of
                // small objects.
                kept = {};
                took += ms(Clock::now() - t0);
            }
        };
        m.start();
        // This manager has no status callback, so the connection is polled for, up to 1000 times
        // 10 ms, or about 10 seconds.
        for (int i = 0; i < 1000 && !m.is_connected(); ++i) std::this_thread::sleep_for(10ms);
        if (!m.is_connected()) return 1;
        auto frame = [](int objects) {
            Json list = Json::array();
            for (int i = 0; i < objects; ++i) list.push_back(Json{{"rank", "7"}, {"suit", i}});
            return Json{{"type", "frame"}, {"cards", list}};
        };
        // An object such as {"rank":"7","suit":35999} takes 25 characters and a comma, so 36000 of
        // them come to about 900 KiB.
        for (const auto& [what, objects] : {std::pair{"small table frame on the receiving thread", 40},
                                            std::pair{"large table frame on the receiving thread", 36000}}) {
            const Json f = frame(objects);
            std::vector<double> times;
            const int n = std::min(samples, 20);
            for (int i = 0; i < n; ++i) {
                // Runs what is still queued before took is set to zero, so that earlier callbacks
                // do not count towards this frame.
                drain();
                took = 0;
                const int before = frames;
                m.send_json(f);
                for (int k = 0; k < 1000 && frames == before; ++k) {
                    delivered.wait_for_count(delivered.value() + 1);
                    drain();
                }
                if (frames == before) return 1;
                times.push_back(took);
            }
            // Prints the size of the compact text without a line break, so that it stands in front
            // of the line from report.
            std::printf("(%zu bytes) ", f.dump().size());
            report(what, times);
        }
        m.shutdown(5000ms);
    }
    return 0;
}
