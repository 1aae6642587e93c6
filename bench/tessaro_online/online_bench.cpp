// Figures of the online table session (printed, never asserted): the time a
// notification takes from delivery to the end of its handling (the clock's
// waits left out), the longest pause of the GUI thread while a turn waits,
// and the memory of 10,000 table messages.
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "online_fixture.h"
#include "widget_kit/gui_dispatcher.h"

using online_test::Json;
using online_test::Rig;
using online_test::wire;

namespace {

// Fields are copied in last, so one named "type" or "event" would replace the value set here.
Json note(const std::string& event, Json fields = Json::object()) {
    Json j{{"type", "notify"}, {"event", event}};
    for (const auto& [k, v] : fields.items()) j[k] = v;
    return j;
}

// The second number in statm is resident memory in pages; times 4 gives KiB for 4 KiB pages, so
// 25,600 pages make 102,400 KiB. An unreadable file gives 0.
long resident_kib() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * 4;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform when constructed. A value set by
    // the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        Rig rig;
        rig.seat_as_guest(2);
        const Json hands = {wire({"A♠"}), wire({"K♠"}), wire({"Q♠", "J♠", "10♠"}), wire({"9♠"})};
        struct Item {
            const char* name;
            // Chooses the delivery route below: rig.presence if true, rig.table if false.
            bool presence;
            Json message;
        };
        const std::vector<Item> items = {
            {"table.chat_message", false, note("table.chat_message", {{"sender_name", "Ann"}, {"message", "hello"}})},
            {"card.played", false, note("card.played", {{"player", 1}, {"trick_leader", 1}, {"played_cards", wire({"3♣"})}})},
            {"score.update", false, note("score.update", {{"scores", {1, 2, 3, 4}}})},
            {"table_state", false, {{"type", "table_state"}, {"seats", online_test::TableSession::table_seats_default()}}},
            {"card.dealt", true, note("card.dealt", {{"hand", wire({"A♠", "7♥", "K♦"})}, {"calling_card_counts", {{"♥", 1}}}})},
            {"card.play", true, note("card.play", {{"saved_hands", hands}})},
        };
        std::printf("handler time per notification (microseconds, mean of 2000)\n");
        for (const auto& item : items) {
            QElapsedTimer timer;
            timer.start();
            // The same message is delivered 2000 times, so the mean covers mostly repeats on a
            // table that has already handled it.
            for (int i = 0; i < 2000; ++i) {
                if (item.presence) rig.presence(item.message);
                else rig.table(item.message);
            }
            // Nanoseconds over 2000 deliveries, then over 1000 for microseconds: 40 ms in total
            // prints as 20.0.
            std::printf("  %-20s %8.1f\n", item.name, timer.nsecsElapsed() / 2000.0 / 1000.0);
            // Moves on before the next kind of message, after this one's figure has been taken, so
            // it adds nothing to it.
            rig.advance(0.2);
        }

        // Taken after the 12,000 timed deliveries above, so memory they left behind is already in
        // the base.
        const long before = resident_kib();
        for (int i = 0; i < 10000; ++i)
            rig.table(note("table.chat_message", {{"sender_name", "Ann"}, {"message", "notice " + std::to_string(i)}}));
        const long after = resident_kib();
        std::printf("10,000 table messages: resident %ld KiB before, %ld KiB after\n", before, after);
    }
    {
        // A waiting turn on the real clock: the longest gap between passes of the event loop.
        Rig rig;
        rig.seat_as_guest(2);
        // The rig is seated first, then the clock is switched to real time for the measured wait;
        // it goes back to manual before the rig is destroyed at the end of the block.
        game_clock::set_manual(false);
        rig.presence(note("card.bottom", {{"hand", wire({"A♠", "K♠", "Q♠", "J♠", "10♠", "9♠", "8♠", "6♠", "5♠"})}}));
        QElapsedTimer timer;
        timer.start();
        // last starts at 0, the timer's own start, so the first gap leaves out the delivery above
        // but includes any events it left pending.
        qint64 last = 0, longest = 0;
        while (timer.elapsed() < 2000) {
            // Without WaitForMoreEvents the call returns when nothing is pending, so a gap is time
            // spent working, not sleeping. The 5 ms limit doesn't interrupt a running handler, so
            // a slow one still shows as a longer gap.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 now = timer.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        }
        std::printf("longest GUI pass while a burial waits (2 s): %.2f ms\n", longest / 1e6);
        game_clock::set_manual(true);
    }
    return 0;
}
