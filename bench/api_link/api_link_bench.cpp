// REST client figures against the loopback fake service:
//  - time per call of a bare transfer, of request() and of a call method
//    (get_game_params) with 1 and 4 threads, p50 and p99; the difference is the
//    pipeline's own cost;
//  - preparing a 4000 x 3000 JPEG for upload (decode, RGBA, shrink, PNG), and
//    the whole upload_avatar;
//  - cancellation: from the stop of a CancelScope's token, or from
//    cancel_running_calls(), to the return of a call the service stalls.
// Usage: api_link_bench [calls per thread, default 2000]
#include <Magick++.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

#include "tests/support/fake_game_service.h"
#include "tests/support/scripted_token_source.h"
#include "services/api_link/api_link.h"
#include "services/api_link/avatar_image.h"
#include "services/http_fetch/http_fetch.h"

namespace {

using Clock = std::chrono::steady_clock;
using api_link::Json;

// Summary of one list of timings: median and 99th percentile in microseconds, and the number of
// samples over the time they are charged with.
struct Figures {
    double p50_us;
    double p99_us;
    double calls_per_s;
};

// Takes the list by value because it sorts it. The list must not be empty, as size() - 1 would
// wrap around.
Figures figures(std::vector<double> us, double seconds) {
    std::sort(us.begin(), us.end());
    // The rank is cut down to a whole index, without interpolation: for 2000 samples, 0.99 * 1999
    // = 1979.01 picks index 1979.
    const auto at = [&us](double q) { return us[static_cast<std::size_t>(q * double(us.size() - 1))]; };
    return {at(0.50), at(0.99), double(us.size()) / seconds};
}

double micros_since(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

// Runs `calls` rounds per thread, each round every function once in turn, so
// that a busy machine slows them alike. Returns the figures of each function
// and, last, those of the per-round difference of the second and the first.
std::vector<Figures> measure(int threads, int calls, const std::vector<std::function<void()>>& fns) {
    for (int i = 0; i < 50; ++i)
        for (const auto& fn : fns) fn();  // warm-up
    const std::size_t n = fns.size();
    // Indexed by thread, then by function, with one extra list at n for the differences. All lists
    // exist before the workers start, and each worker appends only to its own, so no lock is
    // needed.
    std::vector<std::vector<std::vector<double>>> per_thread(static_cast<std::size_t>(threads),
                                                             std::vector<std::vector<double>>(n + 1));
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value, since the loop changes t while the workers run.
        workers.emplace_back([&, t] {
            auto& out = per_thread[static_cast<std::size_t>(t)];
            for (int i = 0; i < calls; ++i) {
                for (std::size_t f = 0; f < n; ++f) {
                    const auto t0 = Clock::now();
                    fns[f]();
                    out[f].push_back(micros_since(t0));
                }
                // Needs at least two functions. Both times come from the same round, so a slow
                // spell of the machine tends to cancel out of the difference.
                out[n].push_back(out[1].back() - out[0].back());
            }
        });
    }
    for (auto& w : workers) w.join();
    // The functions take turns within the same stretch of time, so each is charged an equal share
    // of it. With 3 functions, 4 threads and 2000 rounds, 12 s becomes 4 s, and 8000 samples over
    // 4 s give 2000 per second, the same as all 24000 calls over 12 s.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / double(n);
    std::vector<Figures> result;
    for (std::size_t f = 0; f <= n; ++f) {
        std::vector<double> all;
        // The threads' samples are pooled before the percentiles are taken; averaging percentiles
        // per thread would give a different figure.
        for (auto& v : per_thread) all.insert(all.end(), v[f].begin(), v[f].end());
        result.push_back(figures(std::move(all), seconds));
    }
    return result;
}

std::string photo_jpeg(std::size_t width, std::size_t height) {
    Magick::Image image;
    // The size must be set before the read, because a generated picture has no size of its own and
    // takes this one.
    image.size(Magick::Geometry(width, height));
    image.read("plasma:fractal");  // photo-like detail
    image.magick("JPEG");
    image.quality(90);
    Magick::Blob blob;
    image.write(&blob);
    // The bytes are copied out, since the blob's data goes away with the blob at the end of the
    // function.
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number counts as 0 and so becomes 100, as does any smaller count. This
    // also keeps the sample lists from being empty.
    const int calls = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
    http_fetch::global_init();
    tessaro_test::FakeGameService service;
    service.script("GET", "/gameparams/",
                   tessaro_test::ScriptedReply::json(
                       200, Json::parse(R"({"payload": {"game": {"exp_bonus": 200, "max_load_count": 3},
                                             "ui": {"num_leaderboard_entries": 20}, "ad": {}, "network": {}, "video": {}}})")));
    service.script("POST", "/me/avatar/", tessaro_test::ScriptedReply::json(200, {{"ok", true}}));
    auto tokens = std::make_shared<tessaro_test::ScriptedTokenSource>("access-token", "refresh-token");
    api_link::SecureAPIClient client(service.api_url(), tokens, "en");

    // Carries the same path, token and language as the client calls below, so that the comparison
    // shows the client's own work rather than a different request.
    const http_fetch::Request bare{.url = service.api_url() + "/gameparams/",
                                   .headers = {"Authorization: Bearer access-token", "Accept-Language: en"}};
    std::printf("calls against the loopback fake, %d per thread (microseconds per call)\n", calls);
    std::printf("%-28s %8s %10s %10s\n", "", "threads", "p50", "p99");
    // One name for each function passed to measure(), in the same order, then one for the
    // difference it adds at the end.
    const char* names[] = {"bare transfer", "request()", "get_game_params()", "request() - bare, per round"};
    for (int threads : {1, 4}) {
        // The order matters: measure() subtracts the first function's time from the second's, here
        // the bare transfer from request().
        const std::vector<Figures> f = measure(threads, calls,
                                               {[&] { (void)http_fetch::perform(bare); },
                                                [&] { (void)client.request("GET", "/gameparams/"); },
                                                [&] { (void)client.get_game_params(); }});
        for (std::size_t i = 0; i < f.size(); ++i)
            std::printf("%-28s %8d %10.1f %10.1f\n", names[i], threads, f[i].p50_us, f[i].p99_us);
        // Every entry holds the same rate, as all lists are equally long and share one time, so
        // the first one serves for all.
        std::printf("%-28s %8d %10.0f\n", "calls per second, all", threads, f[0].calls_per_s);
    }

    // Cancellation of a call the service holds back, 40 runs each way.
    // A reply held back 300 ms (a stall would hold a server thread for good).
    service.script("GET", "/leaderboard/",
                   tessaro_test::ScriptedReply::json(200, Json::object()).after(std::chrono::milliseconds(300)));
    std::vector<double> by_token_ms, by_client_ms;
    for (int i = 0; i < 40; ++i) {
        // The two ways alternate within each run, so that a change in the machine's load touches
        // both alike.
        for (const bool by_token : {true, false}) {
            // Read before the caller starts. The wait below ends when the count rises, so the stop
            // is sent only after the request has reached the service, not while the thread is
            // still starting.
            const std::size_t seen = service.request_count();
            // A new source for each run, because a requested stop cannot be taken back.
            std::stop_source stop;
            std::thread caller([&] {
                // Opened on the calling thread, around the call it is meant to cover.
                const api_link::CancelScope scope(stop.get_token());
                (void)client.get_leaderboard();
            });
            while (service.request_count() == seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto t0 = Clock::now();
            if (by_token) stop.request_stop();
            else client.cancel_running_calls();
            // The measured time runs until the thread has ended, so it includes a little thread
            // teardown. A figure near 300 ms would mean that the call waited for the reply instead
            // of being cut short.
            caller.join();
            (by_token ? by_token_ms : by_client_ms).push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    std::sort(by_token_ms.begin(), by_token_ms.end());
    std::sort(by_client_ms.begin(), by_client_ms.end());
    std::printf("\ncancelling a held-back call, 40 runs each, milliseconds from the stop to the return\n");
    std::printf("%-28s %10s %10s %10s\n", "", "min", "median", "max");
    // With 40 sorted values, index 20 is the upper of the two middle ones.
    std::printf("%-28s %10.1f %10.1f %10.1f\n", "stop token of a CancelScope", by_token_ms.front(), by_token_ms[20],
                by_token_ms.back());
    std::printf("%-28s %10.1f %10.1f %10.1f\n", "cancel_running_calls()", by_client_ms.front(), by_client_ms[20],
                by_client_ms.back());

    // Must come before photo_jpeg(), which makes the first Magick++ image in this program.
    Magick::InitializeMagick(nullptr);
    const std::string jpeg = photo_jpeg(4000, 3000);
    const auto path = std::filesystem::temp_directory_path() / "tessaro-bench-avatar.jpg";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the first upload reads it.
    std::ofstream(path, std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    std::vector<double> prepare_ms, upload_ms;
    std::size_t png_bytes = 0, width = 0, height = 0;
    for (int i = 0; i < 7; ++i) {
        auto t0 = Clock::now();
        // Works on the bytes in memory, while upload_avatar() below is given the file's path; only
        // the latter includes file access and the transfer.
        const api_link::AvatarImage image = api_link::prepare_avatar(jpeg, true);
        prepare_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        png_bytes = image.png.size();
        width = image.width;
        height = image.height;
        // The clock is restarted so that the separate preparation above is not counted in the
        // upload.
        t0 = Clock::now();
        (void)client.upload_avatar(path.string());
        upload_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::filesystem::remove(path);
    std::sort(prepare_ms.begin(), prepare_ms.end());
    std::sort(upload_ms.begin(), upload_ms.end());
    std::printf("\n4000 x 3000 JPEG (%zu bytes) -> %zu x %zu RGBA PNG (%zu bytes), 7 runs, milliseconds\n", jpeg.size(),
                width, height, png_bytes);
    std::printf("%-28s %10s %10s %10s\n", "", "min", "median", "max");
    // With 7 sorted values, index 3 is the exact middle.
    std::printf("%-28s %10.1f %10.1f %10.1f\n", "prepare_avatar", prepare_ms.front(), prepare_ms[3], prepare_ms.back());
    std::printf("%-28s %10.1f %10.1f %10.1f\n", "upload_avatar (whole call)", upload_ms.front(), upload_ms[3],
                upload_ms.back());
    return 0;
}
