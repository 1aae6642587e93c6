// Figures of the online popups and the online round end (printed, never
// asserted): the time to build and open each popup over an 800 x 600 window
// (target: under 30 ms), and a round end's sequence with its waits taken by
// the manual clock, the records update and the upload against the fake service.
//
// The first opening is timed in fresh processes (this program run again with
// --first KIND MODE): "cold process" opens the popup before anything else
// was drawn, so it pays the toolkit's one-time start-up (the font database,
// the first style polish); "warm program" first paints an unrelated label, as
// the game has drawn its table by the time a popup opens.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "online_fixture.h"
#include "tessaro/online/online_popups.h"
#include "tessaro/online/round_results.h"
#include "widget_kit/gui_dispatcher.h"

using online_test::Json;
using online_test::Rig;
using Kind = tessaro::online::OnlinePopups::Kind;

namespace {

struct Item {
    const char* name;
    Kind kind;
    std::function<void()> open;
};

std::vector<Item> items_of(tessaro::online::OnlinePopups& popups, const Json& players) {
    return {
        {"invitation", Kind::invite, [&popups] { popups.on_table_invite_popup(7, "Ann", "t1"); }},
        {"join request", Kind::join_request, [&popups] { popups.on_join_request_popup("r1", "Bob"); }},
        {"table message", Kind::chat, [&popups] { popups.build_chat_popup("t1"); }},
        {"mute", Kind::mute, [&popups, &players] { popups.build_mute_popup("t1", players); }},
    };
}

// Build, open and paint; milliseconds.
double open_once(const Item& item, tessaro::online::OnlinePopups& popups) {
    QElapsedTimer timer;
    timer.start();
    item.open();
    for (auto* p : popups.open_popups(item.kind)) p->repaint();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    for (auto* p : popups.open_popups(item.kind)) p->dismiss();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ms;
}

// One first opening in this process, in a fresh child; milliseconds, or a negative value.
double first_opening(std::size_t kind, const char* mode) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--first", QString::number(kind), mode});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) return -1;
    bool ok = false;
    const double ms = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Rig rig;
    QWidget window;
    window.resize(800, 600);
    window.show();
    tessaro::online::OnlinePopupDeps d;
    d.api = rig.api;
    d.session = [&rig] { return rig.session.get(); };
    d.table = [&rig] { return rig.screens.shown; };
    d.chinese = [] { return false; };
    d.nickname = [] { return std::optional<std::string>("Mia"); };
    d.window = [&window] { return &window; };
    tessaro::online::OnlinePopups popups(std::move(d));
    const Json players = {{"Ann", 1}, {"Bob", 2}, {"Mia", 3}};

    const std::vector<Item> items = items_of(popups, players);

    if (argc == 4 && std::strcmp(argv[1], "--first") == 0) {
        const std::size_t kind = std::stoul(argv[2]);
        if (std::strcmp(argv[3], "warm") == 0) {
            QLabel other(QStringLiteral("Table 7: Ann, Bob, Mia"), &window);
            other.show();
            other.repaint();
        }
        std::printf("%.3f\n", open_once(items.at(kind), popups));
        return 0;
    }

    const int firsts = 5;
    std::printf("first opening in a fresh process (ms, median and worst of %d; target under 30)\n", firsts);
    std::printf("  %-14s %15s %15s\n", "", "cold process", "warm program");
    for (std::size_t k = 0; k < items.size(); ++k) {
        std::printf("  %-14s", items[k].name);
        for (const char* mode : {"cold", "warm"}) {
            std::vector<double> ms;
            for (int i = 0; i < firsts; ++i) ms.push_back(first_opening(k, mode));
            std::sort(ms.begin(), ms.end());
            std::printf(" %7.1f %7.1f", ms[ms.size() / 2], ms.back());
        }
        std::printf("\n");
    }

    const int runs = 200;
    std::printf("opening a popup again, build and first paint (ms, mean and worst of %d; target under 30)\n", runs);
    for (const auto& item : items) {
        open_once(item, popups);  // the first opening is timed above
        double total = 0, worst = 0;
        for (int i = 0; i < runs; ++i) {
            const double ms = open_once(item, popups);
            total += ms;
            worst = std::max(worst, ms);
        }
        std::printf("  %-14s %7.3f  %7.3f\n", item.name, total / runs, worst);
    }

    rig.service.script("PATCH", "/profile/progress/", tessaro_test::ScriptedReply::json(200, {{"profile", {}}}));
    tessaro::online::RoundResultsDeps r;
    r.session = [&rig] { return rig.session.get(); };
    r.table = [&rig] { return rig.screens.shown; };
    r.sound_effect_on = [] { return true; };
    r.progress = [](const tessaro::FinishedRound&) { return tessaro::ProgressFlags{true, true}; };
    r.player_records = [] { return Json{{"current_level", 5}, {"current_exp", 10}}; };
    r.api = rig.api;
    tessaro::online::OnlineRoundResults end(std::move(r));
    const int rounds = 50;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        end.queue_round_end({.is_in_winning_team = true});
        rig.settle();
        rig.advance(3.1);
    }
    std::printf("round end without its waits (records update, refresh, pictures, upload): %.3f ms per round (%d rounds)\n",
                static_cast<double>(timer.nsecsElapsed()) / 1e6 / rounds, rounds);
    return 0;
}
