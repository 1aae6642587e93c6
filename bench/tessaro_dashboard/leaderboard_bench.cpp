// leaderboard_bench [RUNS]: the dashboard's "Leaderboard" press against the
// loopback fake service, offscreen, from the press to the panel on screen
// with its list filled and painted, for a reply of 30 entries (the control)
// and one of 100,000. Each run is a process of its own (the peak memory is
// the process's), the two kinds in turns, RUNS of each (default 3).
//
// Per run: the reply's bytes; "transfer", the bare HTTP transfer of the same
// reply (no parse), the median of three; "press to panel"; "after reply",
// press to panel less the transfer (what the client adds once the reply is
// in); "stall", the longest the GUI thread went without turning its event
// loop from the press until 0.5 s after the panel came; "close stall", the
// same from the Close press until 0.5 s after; "growth", the peak resident
// memory over the memory before the press; "xfer gr", the same for the bare
// transfers alone (the fake service runs in the process and sends the reply
// from its one scripted copy, made before either); "read", the reply's text read into the panel's
// form alone, CPU time, on the GUI thread before the press (in the press it
// runs on a worker); "call", the REST call with that read, as the press's
// worker makes it; "reply in", from that call's start until its reply was
// in and checked and the read began; "after in", press to panel less that
// (the other estimate of what the client adds once the reply is in). The
// panel's first fill comes 0.1 s after it is made, as the panel asks; both
// "after" figures hold that wait. Goals: after reply under 300 ms,
// no stall over 50 ms, growth under 64 MiB. The load of the machine is
// printed before and after.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include "asset_finder/asset_finder.h"
#include "bench/proc_memory.h"
#include "ranking_view/leaderboard_panel.h"
#include "ranking_view/standings.h"
#include "services/api_link/secure_api_client.h"
#include "services/http_fetch/http_fetch.h"
#include "tessaro/dashboard/dashboard.h"
#include "tessaro/session/session.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/scripted_token_source.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/rounded_button_img.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::ordered_json;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

class Table final : public tessaro::dashboard::DashboardTable {
public:
    explicit Table(QWidget* window) : window_(window), root_(new QWidget(window)), message_(new QLabel(root_)) {
        window_->resize(1280, 800);
        root_->setGeometry(window_->rect());
        window_->show();
    }
    QWidget* window() const override { return window_; }
    QWidget* root() const override { return root_; }
    QLabel* message_label() const override { return message_; }
    void show_seat0_avatar(const QString&) override {}

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> root_;
    QPointer<QLabel> message_;
};

// A reply of `entries` entries in "all" (the status given on online players
// only) and up to 30 in the other two; 100,000 come to 8.0 MB (7.6 MiB), under the
// client's 8 MiB reply limit.
std::string reply_text(int entries) {
    const auto list = [](int n) {
        std::string out = "[";
        for (int i = 0; i < n; ++i) {
            if (i) out += ',';
            out += "{\"rank\":" + std::to_string(i + 1) + ",\"player\":\"P" + std::to_string(i + 1) +
                   "\",\"level\":" + std::to_string(1 + i % 40) + ",\"score\":\"" + std::to_string(900000 - i) +
                   "\"" + (i % 5 ? "" : ",\"status\":\"Online\"") + ",\"user_id\":" + std::to_string(i + 1) + "}";
        }
        return out + "]";
    };
    const int small = std::min(entries, 30);
    return "{\"results_by_category\":{\"all\":" + list(entries) + ",\"monthly\":" + list(small) +
           ",\"weekly\":" + list(small) + "}}";
}

// The longest time between two turns of the GUI thread's event loop.
class StallWatch {
public:
    StallWatch() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest_ = 0;
        last_ = Clock::now();
        timer_.start();
    }
    double stop() {
        tick();
        timer_.stop();
        return longest_;
    }

private:
    void tick() {
        const auto now = Clock::now();
        longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    }
    QTimer timer_;
    Clock::time_point last_;
    double longest_ = 0;
};

// Turns the GUI thread's event loop until `done`, sleeping between events as
// the program's loop does (a spinning loop would take a core from the press's
// worker); the timer bounds each wait to a millisecond.
bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(1);
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        widget_kit::run_due_callbacks();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (Clock::now() > deadline) return false;
    }
    return true;
}

void pump_for(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    pump_until([&] { return Clock::now() >= end; });
}

int run_case(int argc, char** argv, int entries) {
    QApplication app(argc, argv);
    asset_finder::Finder finder(asset_finder::Platform::current(), std::filesystem::path(TESSARO_PACKAGE_DIR));
    tessaro::SessionStartup startup;
    startup.assets = &finder;
    tessaro::init_session(startup);
    tessaro::Session& s = tessaro::session();
    s.write([entries](tessaro::SharedState& st) {
        st.language = "ENG";
        st.game_params["ui"] = {{"num_leaderboard_entries", entries}};
    });
    s.IS_LOGGED_IN = true;

    http_fetch::global_init();
    const std::string body = reply_text(entries);
    tessaro_test::FakeGameService service;
    service.script("GET", "/leaderboard/", tessaro_test::ScriptedReply::text(200, body, "application/json"));
    auto tokens = std::make_shared<tessaro_test::ScriptedTokenSource>("acc", "r");
    auto client = std::make_shared<api_link::SecureAPIClient>(service.api_url(), tokens, "en");

    bench_memory::reset_peak();
    const long transfer_base_kib = bench_memory::status_kib("VmRSS:");
    std::vector<double> transfers;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        const http_fetch::Response r = http_fetch::perform(
            {.url = service.api_url() + "/leaderboard/?num_to_show=" + std::to_string(entries),
             .headers = {"Authorization: Bearer acc"}});
        transfers.push_back(ms_since(t0));
        if (r.status != 200 || r.body.size() != body.size()) {
            std::fprintf(stderr, "bare transfer failed: %ld %s (%zu bytes)\n", r.status, r.error.c_str(), body.size());
            return 1;
        }
    }
    std::sort(transfers.begin(), transfers.end());
    const double transfer_growth = double(bench_memory::status_kib("VmHWM:") - transfer_base_kib) / 1024.0;
    double read_ms = 0;
    {
        ranking_view::Standings standings;
        timespec c0{}, c1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        (void)ranking_view::read_leaderboard_reply(body, standings);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        read_ms = double(c1.tv_sec - c0.tv_sec) * 1e3 + double(c1.tv_nsec - c0.tv_nsec) / 1e6;
    }
    double call_ms = 0, reply_in_ms = 0;
    {
        ranking_view::Standings standings;
        const auto t0 = Clock::now();
        (void)client->get_leaderboard(entries, false, [&](std::string_view text) {
            reply_in_ms = ms_since(t0);
            return ranking_view::read_leaderboard_reply(text, standings);
        });
        call_ms = ms_since(t0);
    }

    QWidget window;
    auto table = std::make_shared<Table>(&window);
    tessaro::signin::SignInWorkers workers;
    tessaro::dashboard::DashboardDeps deps;
    deps.api = client;
    deps.workers = &workers;
    deps.table = table;
    deps.is_logged_in = [] { return true; };
    deps.look = [] {
        tessaro::PopupLook look;
        look.font_size = 20;
        return look;
    };
    deps.game_params = [&s] { return s.game_params(); };
    deps.avatar_folder = [&s] { return QString::fromStdString(s.must_find(s.paths().avatar_path.string())); };
    deps.player_level_titles = [&s] { return s.texts()->player_level_titles; };
    const tessaro::dashboard::StatePtr state =
        tessaro::dashboard::build_dashboard("ENG", deps, ordered_json{{"user_id", 7}, {"nickname", "Me"}});
    pump_for(std::chrono::milliseconds(300));
    auto* press = window.findChild<QAbstractButton*>(QStringLiteral("btn_leaderboard"));
    if (!press) {
        std::fprintf(stderr, "no Leaderboard button\n");
        return 1;
    }

    bench_memory::reset_peak();
    const long base_kib = bench_memory::status_kib("VmRSS:");
    StallWatch watch;
    watch.start();
    const auto t0 = Clock::now();
    press->click();
    ranking_view::LeaderBoardPanel* panel = nullptr;
    const bool came = pump_until([&] {
        panel = table->root()->findChild<ranking_view::LeaderBoardPanel*>();
        return panel && panel->num_shown(0).has_value();
    });
    if (!came) {
        std::fprintf(stderr, "no panel: %s\n", qPrintable(table->message_label()->text()));
        return 1;
    }
    window.repaint();
    const double to_panel = ms_since(t0);
    pump_for(std::chrono::milliseconds(500));
    const double stall = watch.stop();
    const long peak_kib = bench_memory::status_kib("VmHWM:");
    const int shown = panel->row_count(0);

    watch.start();
    panel->btn_close()->click();
    pump_for(std::chrono::milliseconds(500));
    const double close_stall = watch.stop();

    std::printf("%8d %8.2f %10.1f %8.1f %8.1f %8.1f %10.1f %10.1f %8.1f %8.1f %8.1f %8.1f %8.1f   (%d rows)\n", entries,
                double(body.size()) / 1e6, transfers[1], read_ms, reply_in_ms, call_ms, to_panel, to_panel - transfers[1],
                to_panel - reply_in_ms, stall, close_stall, double(peak_kib - base_kib) / 1024.0, transfer_growth, shown);
    workers.stop_all(std::chrono::seconds(5));
    return 0;
}

void print_load(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("load %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc > 2 && std::string(argv[1]) == "--case") return run_case(argc, argv, std::atoi(argv[2]));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    print_load("before");
    std::printf("%8s %8s %10s %8s %8s %8s %10s %10s %8s %8s %8s %8s %8s\n", "entries", "MB", "transfer", "read", "reply in", "call",
                "to panel", "after rep", "after in", "stall", "close st", "growth", "xfer gr");
    std::printf("%8s %8s %10s %8s %8s %8s %10s %10s %8s %8s %8s %8s %8s\n", "", "", "ms", "ms", "ms", "ms", "ms", "ms", "ms", "ms",
                "ms", "MiB", "MiB");
    std::fflush(stdout);
    for (int r = 0; r < runs; ++r)
        for (const int entries : {30, 100000}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--case"), QString::number(entries)});
            child.waitForFinished(-1);
        }
    print_load("after");
    return 0;
}
