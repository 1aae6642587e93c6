// The table's message line under a flood (printed, never asserted): 10,000
// table chat messages on the shown multiplayer table (the real screens at
// 800x600) against the control of as many frames the table ignores, in one
// run, taking turns. Each frame is delivered as the socket delivers it and
// handled in passes of the event loop (without pauses between them) until the
// table is idle; "burst" hands
// 100 frames over before the loop runs (a backlog), "one by one" runs the
// loop after each. Per case: the wall time, the GUI thread's CPU, the longest
// single delivery, and how often the line's text was set and painted. The
// game clock runs in real time, as in the program (the message line shows
// the last line of each frame of time); a case ends when the line shows its
// last message. "every line shown" is the line with its holding off, each
// line laid out as it comes (the line before it held its lines); the ratios
// are to the ignored frames of the same round.
// Usage: table_messages_bench [rounds]
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game_clock/game_clock.h"
#include "online_fixture.h"
#include "tessaro/online/wire_values.h"
#include "tessaro/table/game_screen.h"
#include "view_fixture.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/line_label.h"

using online_test::Json;
using online_test::Rig;
using online_test::ViewTables;

namespace {

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Counts the paints of the message line and the layout requests of the window.
class PaintCount : public QObject {
public:
    int paints = 0, layouts = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        if (e->type() == QEvent::LayoutRequest) ++layouts;
        return QObject::eventFilter(o, e);
    }
};

struct Figures {
    double wall_s = 0, cpu_s = 0, longest_ms = 0;
    int paints = 0, layouts = 0;
    std::string last;
};

// Runs the event loop until the table's queue is idle, without the rig's
// sleeps between passes (the GUI thread as busy as the frames make it).
void drain(Rig& rig) {
    for (;;) {
        QCoreApplication::processEvents();
        const int ran = widget_kit::run_due_callbacks();
        const auto& q = rig.session->queue();
        if (ran == 0 && !q.busy() && q.waiting() == 0) return;
    }
}

Figures run(Rig& rig, ViewTables& view, PaintCount& count, bool chat, int burst) {
    constexpr int kFrames = 10000;
    Figures out;
    count.paints = count.layouts = 0;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = thread_cpu_s();
    for (int i = 0; i < kFrames;) {
        const qint64 t0 = wall.nsecsElapsed();
        for (int k = 0; k < burst && i < kFrames; ++k, ++i) {
            Json data{{"type", "notify"}, {"event", chat ? "table.chat_message" : "table.ignored_notice"},
                      {"sender_name", "Ann"}, {"message", "notice " + std::to_string(i)}};
            rig.session->on_table_event(rig.session->link_serial(), {"notify", std::move(data)});
        }
        drain(rig);
        out.longest_ms = std::max(out.longest_ms, (wall.nsecsElapsed() - t0) / 1e6);
    }
    // The line's last frame ends: the loop sleeps until then, as the program's does.
    const std::string last = "Ann says: notice " + std::to_string(kFrames - 1);
    while (chat && view.message() != last && wall.nsecsElapsed() < 60'000'000'000LL) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        widget_kit::run_due_callbacks();
    }
    out.wall_s = wall.nsecsElapsed() / 1e9;
    out.cpu_s = thread_cpu_s() - cpu0;
    out.paints = count.paints;
    out.layouts = count.layouts;
    out.last = view.message();
    return out;
}

// The GUI thread's part of one large frame (as the socket hands it over,
// parsed and prepared on a thread of its own): from its delivery until the
// table is idle and the frame gone, CPU time. The median and the longest of
// `n` deliveries, in ms.
std::pair<double, double> large_frame_ms(Rig& rig, const Json& frame, int n) {
    std::vector<double> took;
    for (int i = 0; i < n; ++i) {
        socket_hub::GameTableEvent event{"notify", frame};
        std::thread([&event] { event.large = tessaro::online::cut_frame(event.data); }).join();
        const double cpu0 = thread_cpu_s();
        rig.session->on_table_event(rig.session->link_serial(), std::move(event));
        drain(rig);
        took.push_back((thread_cpu_s() - cpu0) * 1e3);
    }
    std::sort(took.begin(), took.end());
    return {took[took.size() / 2], took.back()};
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("load before: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    Rig rig;
    ViewTables view(rig);
    rig.seat_as_guest(2);
    // The program's clock from here on: the line's frames pass in real time.
    game_clock::set_manual(false);
    PaintCount count;
    view.multi_root()->message_label->installEventFilter(&count);
    view.multi_screen->installEventFilter(&count);
    auto* line = dynamic_cast<widget_kit::LineLabel*>(view.multi_root()->message_label.data());
    if (!line || !line->holding()) {
        std::printf("the online table's line does not hold its lines\n");
        return 1;
    }
    std::printf("10,000 frames on the shown table (%d rounds, taking turns)\n", rounds);
    for (int r = 0; r < rounds; ++r) {
        for (const int burst : {1, 100}) {
            Figures control;
            for (const int kind : {0, 1, 2}) {
                const bool chat = kind > 0;
                line->set_holding(kind != 2);
                const Figures f = run(rig, view, count, chat, burst);
                if (kind == 0) control = f;
                const char* what = kind == 0 ? "ignored frames" : kind == 1 ? "chat messages" : "every line shown";
                std::printf("  %-16s %-10s %7.3f s (%5.2fx)  GUI CPU %7.3f s (%5.2fx)  longest delivery %7.2f ms  "
                            "line painted %5d  layouts %5d  last \"%s\"\n",
                            what, burst == 1 ? "one by one" : "burst 100", f.wall_s, f.wall_s / control.wall_s,
                            f.cpu_s, f.cpu_s / control.cpu_s, f.longest_ms, f.paints, f.layouts, f.last.c_str());
            }
            line->set_holding(true);
        }
    }
    {
        // About 900 KiB each: a chat text, and 36,000 small objects beside the fields.
        Json many = Json::array();
        for (int i = 0; i < 36000; ++i) many.push_back(Json{{"rank", "7"}, {"suit", i}});
        const Json big_chat{{"type", "notify"}, {"event", "table.chat_message"}, {"sender_name", "Ann"},
                            {"message", std::string(900 * 1024, 'x')}};
        const Json big_ignored{{"type", "notify"}, {"event", "table.ignored_notice"}, {"cards", many}};
        const Json big_extra{{"type", "notify"}, {"event", "table.chat_message"}, {"sender_name", "Ann"},
                             {"message", "hi"}, {"extra", many}};
        const Json small{{"type", "notify"}, {"event", "table.chat_message"}, {"sender_name", "Ann"}, {"message", "hi"}};
        std::printf("large frames, GUI CPU per delivery of 20, median / longest:\n");
        const std::pair<const char*, const Json*> cases[] = {{"small chat", &small},
                                                             {"900 KiB chat text", &big_chat},
                                                             {"ignored frame of 36,000 objects", &big_ignored},
                                                             {"chat with 36,000 objects beside", &big_extra}};
        for (const auto& [what, frame] : cases) {
            const auto [median, longest] = large_frame_ms(rig, *frame, 20);
            std::printf("  %-34s %7.2f / %7.2f ms\n", what, median, longest);
        }
    }
    if (getloadavg(load, 3) == 3) std::printf("load after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    game_clock::set_manual(true);  // as the rig ends
    return 0;
}
