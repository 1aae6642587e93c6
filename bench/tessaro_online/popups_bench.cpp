// Figures of the online popups and the online round end (printed, never
// asserted): the time to build and open each popup over an 800 x 600 window
// (target: under 30 ms), and a round end's sequence with its waits taken by
// the manual clock, the records update and the upload against the fake service.
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <cstdio>

#include "online_fixture.h"
#include "tessaro/online/online_popups.h"
#include "tessaro/online/round_results.h"
#include "widget_kit/gui_dispatcher.h"

using online_test::Json;
using online_test::Rig;
using Kind = tessaro::online::OnlinePopups::Kind;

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

    struct Item {
        const char* name;
        Kind kind;
        std::function<void()> open;
    };
    const Item items[] = {
        {"invitation", Kind::invite, [&] { popups.on_table_invite_popup(7, "Ann", "t1"); }},
        {"join request", Kind::join_request, [&] { popups.on_join_request_popup("r1", "Bob"); }},
        {"table message", Kind::chat, [&] { popups.build_chat_popup("t1"); }},
        {"mute", Kind::mute, [&] { popups.build_mute_popup("t1", players); }},
    };
    const int runs = 200;
    std::printf("opening a popup, build and first paint (ms, mean and worst of %d; target under 30)\n", runs);
    for (const auto& item : items) {
        double total = 0, worst = 0;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            item.open();
            for (auto* p : popups.open_popups(item.kind)) p->repaint();
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            total += ms;
            worst = std::max(worst, ms);
            for (auto* p : popups.open_popups(item.kind)) p->dismiss();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
