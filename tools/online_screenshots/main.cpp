// online_screenshots [out_dir]: the scripted game service plays the anti-call
// round file; the client, guest at seat 2 of the multiplayer table, presses
// the anti-call button, clicks the bottom's cards and Assign and every play's
// cards and Play. Shots at 800x600: the deal with a lit suit button, the
// anti-call offer, the burial, the first full trick, the partner mark and the
// round end.
// online_screenshots --popups [out_dir]: the round with the popups of online
// play (invitation, table message, join request, mute, the mute list and the
// records popup after the round), each shot while it is open, in English and
// Chinese at 800x600 and 1600x1200. The shots are taken from the window
// system's copy of the window (the X server's under xcb).
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "shot_support/shot_support.h"
#include "services/socket_hub/presence_socket.h"
#include "tessaro/online/wire_values.h"
#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tests/tessaro_online/popup_round.h"
#include "tests/tessaro_online/view_fixture.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_label.h"

namespace {

using online_test::Json;
using rules_engine::Card;

void step(double seconds) {
    widget_kit::advance_clock(seconds, [] { QCoreApplication::processEvents(); });
    QCoreApplication::processEvents();
}

bool same_cards(std::vector<Card> a, std::vector<Card> b) {
    const auto less = [](Card x, Card y) { return std::pair(x.rank, x.suit) < std::pair(y.rank, y.suit); };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    return a == b;
}

// The window as the window system shows it, after its pending paints.
QImage window_pixels(QWidget& window) {
    shot_support::settle();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) window.raise();
    window.repaint();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 150) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    QImage shot = screen->grabWindow(window.winId()).toImage();
    if (shot.size() != window.size() * window.devicePixelRatio()) shot = window.grab().toImage();  // no window system copy
    return shot;
}

bool in_popup(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (qobject_cast<const widget_kit::Popup*>(w)) return true;
    return false;
}

int popup_rounds(const QString& out) {
    int failures = 0;
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        for (const bool chinese : {false, true}) {
            const QString tag = QString("%1x%2_%3").arg(size.width()).arg(size.height()).arg(chinese ? "chn" : "eng");
            online_test::PopupRoundRig r(chinese, size);
            r.view.single_screen->hide();  // only the multiplayer table on the screen
            r.view.multi_screen->move(0, 0);
            std::set<std::string> taken;
            r.on_open = [&](const std::string& name) {
                taken.insert(name);
                // What the service sent before the popup (the seats' state) is read and handled first.
                const auto sent_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                for (auto play = r.rig.service.round_play();
                     play.running && !play.waiting && std::chrono::steady_clock::now() < sent_by;
                     play = r.rig.service.round_play()) {
                    QCoreApplication::processEvents();
                    widget_kit::run_due_callbacks();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                // The session handles its queue of events to the end, the clock moving on while
                // the event in hand waits on it (at most 2 s of game time).
                const auto& queue = r.rig.session->queue();
                for (int steps = 0; (queue.busy() || queue.waiting() > 0) && steps < 40 &&
                                    std::chrono::steady_clock::now() < sent_by;) {
                    if (queue.waits_on_clock()) {
                        step(0.05);
                        ++steps;
                    } else {
                        QCoreApplication::processEvents();
                        widget_kit::run_due_callbacks();
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
                r.rig.settle();
                // The round's last trick leaves the table a moment after the round ends, which
                // may come before or after the records popup; the shot shows the table cleared.
                tessaro::GameScreen* root = r.view.multi_root();
                const auto trick_shown = [root] {
                    for (int s = 0; s < 4; ++s)
                        if (!root->trick_layer(s)->items().isEmpty()) return true;
                    return false;
                };
                for (int i = 0; name == "records" && i < 40 && trick_shown(); ++i) step(0.05);
                const QString file = out + "/online_popup_" + QString::fromStdString(name) + "_" + tag + ".png";
                if (!window_pixels(*r.view.multi_screen).save(file)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                    ++failures;
                    return;
                }
                std::printf("%s\n", qPrintable(file));
                // Texts the kit had to show smaller than asked, for the person judging the shots.
                for (auto* label : r.view.multi_screen->findChildren<widget_kit::RoundedLabel*>())
                    if (label->isVisible() && label->shown_font_size() < label->font_size() - 0.01 &&
                        in_popup(label))
                        std::printf("  %s shown at %.1f px of %.1f in %dx%d\n", qPrintable(label->objectName()),
                                    label->shown_font_size(), label->font_size(), label->contentsRect().width(),
                                    label->contentsRect().height());
            };
            const auto seen = r.play(online_test::PopupRoundScript());
            const auto play = r.rig.service.round_play();
            if (!play.done) {
                std::fprintf(stderr, "%s: round not done: %s\n", qPrintable(tag), play.what.c_str());
                ++failures;
            }
            for (const char* name : {"invite", "chat", "join_request", "mute", "mute_list", "records"})
                if (!taken.count(name)) {
                    std::fprintf(stderr, "%s: no shot of %s\n", qPrintable(tag), name);
                    ++failures;
                }
            std::printf("%s: %zu plays, messages:", qPrintable(tag), seen.played);
            for (const auto& m : seen.messages) std::printf(" [%s]", m.c_str());
            std::printf("\n");
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    shot_support::hold_still();
    const bool popups = argc > 1 && std::string(argv[1]) == "--popups";
    const int dir_arg = popups ? 2 : 1;
    const QString out = argc > dir_arg ? QString::fromLocal8Bit(argv[dir_arg])
                                       : QDir::currentPath() + (popups ? "/online_popup_screenshots" : "/online_screenshots");
    QDir().mkpath(out);
    if (popups) return popup_rounds(out);

    std::ifstream in(std::string(TESSARO_SOURCE_DIR) + "/tests/tessaro_online/data/online_round_anti_call.json");
    std::stringstream text;
    text << in.rdbuf();
    const Json steps = Json::parse(text.str());
    std::vector<Card> bottom;
    std::vector<std::vector<Card>> plays;
    for (const auto& s : steps) {
        if (!s.contains("await")) continue;
        const Json& w = s["await"];
        if (w["type"] == "put_down_bottom") bottom = *tessaro::online::wire_cards(w["bottom_cards"]);
        if (w["type"] == "play_cards") plays.push_back(*tessaro::online::wire_cards(w["cards_played"]));
    }

    online_test::Rig rig(false, true);
    online_test::ViewTables view(rig);
    view.multi_screen->resize(800, 600);
    rig.service.play_round(steps);
    socket_hub::PresenceOptions po;
    po.on_event = [&rig](const socket_hub::PresenceEvent& e) { rig.session->on_presence_event(e); };
    po.deliver = [](std::function<void()> fn) { widget_kit::post(std::move(fn)); };
    po.timing.time_scale = 0.01;
    socket_hub::PresenceWebSocketManager presence(rig.api, "device-1", std::move(po));
    presence.start();
    rig.seat_as_guest(2, "round 2");

    std::set<std::string> taken;
    int failures = 0;
    const auto shoot = [&](const std::string& name) {
        if (taken.count(name)) return;
        taken.insert(name);
        step(0.5);  // the deferred drawings
        // The card flights run in real time; the shot waits for them to land.
        shot_support::settle();
        const QString file = out + "/online_" + QString::fromStdString(name) + "_800x600.png";
        if (!view.multi_screen->grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failures;
            return;
        }
        std::printf("%s\n", qPrintable(file));
    };
    const auto texts = tessaro::session().texts();
    tessaro::GameScreen* root = view.multi_root();
    std::size_t played = 0;
    bool anti_called = false, buried = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (rig.service.round_play().running && std::chrono::steady_clock::now() < limit) {
        step(0.05);
        auto seat = rig.human();
        if (!seat) break;
        const bool called = rig.live.with([](const tessaro::LiveRound& r) { return r.is_called; });
        if (view.message() == "Dealing cards...") rig.service.release_round("deal.started");
        if (called && view.message() == texts->wait_anti_call_message) rig.service.release_round("anti_call.waiting");
        if (!called && seat->hand_snapshot().size() == 12 && !taken.count("deal_call_button")) {
            shoot("deal_call_button");  // the round waits halfway through the deal
            rig.service.release_round("card.dealt");
        }
        const auto anti = seat->anti_suits;
        if (!anti_called && called && !anti.empty() && view.calling_button(anti.front())->isEnabled()) {
            shoot("anti_call_offer");
            view.click(view.calling_button(anti.front()));
            anti_called = true;
            continue;
        }
        if (!same_cards(view.hand_shown(), seat->hand_snapshot())) continue;
        if (!buried && rig.session->bury_pending() && seat->hand_snapshot().size() == 33) {
            view.click_cards(bottom);
            shoot("burial");
            view.click(view.multi_screen->assign_button);
            buried = true;
            continue;
        }
        int seats_shown = 0;
        for (int s = 0; s < 4; ++s) seats_shown += root->trick_layer(s)->items().isEmpty() ? 0 : 1;
        if (seats_shown == 4 && played == 1) {
            shoot("full_trick");
            rig.service.release_round("trick.full");
        }
        for (const auto& label : root->player_host_label)
            if (label && label->text().toStdString() == texts->player_partner_text_1) {
                shoot("partner_mark");
                rig.service.release_round("partner.revealed");
            }
        if (rig.session->play_pending() && !seat->ready_to_play.is_set() && played < plays.size() &&
            view.multi_screen->play_button->isEnabled()) {
            view.click_cards(plays[played]);
            view.click(view.multi_screen->play_button);
            ++played;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 400 && view.message() != "The current round has ended!"; ++i) {
        step(0.1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    shoot("round_end");
    const auto play = rig.service.round_play();
    std::printf("round %s, %zu plays clicked\n", play.done ? "done" : ("not done: " + play.what).c_str(), played);
    for (const char* name : {"deal_call_button", "anti_call_offer", "burial", "full_trick", "partner_mark", "round_end"})
        if (!taken.count(name)) {
            std::fprintf(stderr, "no shot of %s\n", name);
            ++failures;
        }
    rig.session->leave_table();
    rig.settle();
    presence.shutdown(std::chrono::milliseconds(5000));
    return failures == 0 && play.done ? 0 : 1;
}
