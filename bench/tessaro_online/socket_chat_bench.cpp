// Chat bursts over the real table socket (printed, never asserted): the fake
// game service sends bursts of 100 table frames on the open table socket of
// the shown multiplayer table (the real screens at 800x600, the game clock in
// real time), taking turns: "chat" is 100 chat messages, the control 99
// frames the table ignores and one chat message. A burst ends when the
// message line shows its last message. Per kind: the wall time and the GUI
// thread's CPU of all its bursts, and the paints of the message line per
// burst; the ratios are to the control.
// Usage: socket_chat_bench [bursts]
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "game_clock/game_clock.h"
#include "online_fixture.h"
#include "tessaro/table/game_screen.h"
#include "view_fixture.h"
#include "widget_kit/gui_dispatcher.h"

using online_test::Json;
using online_test::Rig;
using online_test::ViewTables;
using tessaro_test::SocketChannel;

namespace {

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class PaintCount : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(o, e);
    }
};

struct Totals {
    double wall_s = 0, cpu_s = 0;
    long paints = 0;
    int bursts = 0, missed = 0;
};

Json frame(const char* event, const std::string& text) {
    return Json{{"type", "notify"}, {"event", event}, {"sender_name", "Ann"}, {"message", text}};
}

// One burst of 100 frames; `chat`: all chat, else 99 ignored and a chat last.
void burst(Rig& rig, ViewTables& view, PaintCount& count, bool chat, int serial, Totals& t) {
    const std::string last = "burst " + std::to_string(serial) + " line 99";
    count.paints = 0;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = thread_cpu_s();
    for (int i = 0; i < 100; ++i) {
        const std::string text = "burst " + std::to_string(serial) + " line " + std::to_string(i);
        rig.service.send_frame(SocketChannel::table,
                               frame(chat || i == 99 ? "table.chat_message" : "table.ignored_notice", text));
    }
    const std::string shown = "Ann says: " + last;
    while (view.message() != shown && wall.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        widget_kit::run_due_callbacks();
    }
    t.missed += view.message() != shown;
    t.wall_s += wall.nsecsElapsed() / 1e9;
    t.cpu_s += thread_cpu_s() - cpu0;
    t.paints += count.paints;
    ++t.bursts;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int bursts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("load before: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    Rig rig(false, true);
    ViewTables view(rig);
    rig.seat_as_guest(2);
    if (!rig.service.wait_open(SocketChannel::table)) {
        std::printf("the table socket did not open\n");
        return 1;
    }
    game_clock::set_manual(false);
    // Wakes a waiting loop now and then, so no wait outlasts its bound.
    QTimer wake;
    wake.start(50);
    PaintCount count;
    view.multi_root()->message_label->installEventFilter(&count);
    Totals chat, control;
    // One of each first, not counted: the socket and the pictures warmed.
    Totals warm;
    burst(rig, view, count, false, 0, warm);
    burst(rig, view, count, true, 1, warm);
    for (int i = 0; i < bursts; ++i) {
        burst(rig, view, count, false, 2 + 2 * i, control);
        burst(rig, view, count, true, 3 + 2 * i, chat);
    }
    std::printf("%d bursts of 100 frames each over the real table socket, taking turns\n", bursts);
    const auto row = [&](const char* what, const Totals& t) {
        std::printf("  %-22s wall %7.3f s (%5.2fx)  GUI CPU %7.3f s (%5.2fx)  line painted %5.1f per burst%s\n", what,
                    t.wall_s, t.wall_s / control.wall_s, t.cpu_s, t.cpu_s / control.cpu_s,
                    double(t.paints) / std::max(1, t.bursts), t.missed ? "  (a burst not shown)" : "");
    };
    row("99 ignored + 1 chat", control);
    row("100 chat", chat);
    if (getloadavg(load, 3) == 3) std::printf("load after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    game_clock::set_manual(true);  // as the rig ends
    return 0;
}
