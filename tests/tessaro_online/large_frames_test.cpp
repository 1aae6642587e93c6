// Large table frames: what the socket's thread cuts leaves the table showing
// what the whole frame shows, and a large frame, handled in its turn, is
// freed off the GUI thread.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <QCoreApplication>

#include "online_fixture.h"
#include "tessaro/online/wire_values.h"
#include "widget_kit/gui_dispatcher.h"

namespace online_test {
namespace {

Json large_note(const std::string& event, Json fields = Json::object()) {
    Json j{{"type", "notify"}, {"event", event}};
    for (const auto& [k, v] : fields.items()) j[k] = v;
    return j;
}

// Delivers `frame` as the table socket does; `cut`: prepared as its thread prepares it.
void deliver(Rig& rig, Json frame, bool cut) {
    // The braces evaluate from left to right, so the type is read before the frame is moved into
    // the event.
    socket_hub::GameTableEvent event{frame.value("type", std::string()), std::move(frame)};
    // The join ends the cut before the event is moved on, which is why the thread may hold it by
    // reference. Without a cut the event's large mark is left as it was built.
    if (cut) std::thread([&event] { event.large = tessaro::online::cut_frame(event.data); }).join();
    rig.session->on_table_event(rig.session->link_serial(), std::move(event));
    rig.settle();
}

// Two rigs at the same seat get the same frame, one whole and one cut, so a difference in message
// or names can only come from the cut.
TEST(OnlineLargeFrames, TheCutFrameShowsWhatTheWholeOneShows) {
    const std::string chat(900 * 1024, 'x');
    std::string name;
    // Each character takes three bytes in UTF-8, giving 27,000 bytes, so a cut by bytes must not
    // split a character.
    for (int i = 0; i < 9000; ++i) name += "名";
    Json many = Json::array();
    // Large through its number of values and not through a long text: 36,000 objects with two
    // short fields each.
    for (int i = 0; i < 36000; ++i) many.push_back(Json{{"rank", "7"}, {"suit", i}});
    Json seats = TableSession::table_seats_default();
    seats["0"] = {{"user_id", 5}, {"nickname", name}, {"avatar", nullptr}, {"title_level", 2}};
    // Long text in different fields, many values beside a shown text, an event named as ignored,
    // and a short chat message as the plain case.
    const Json frames[] = {
        large_note("table.chat_message", {{"sender_name", "Ann"}, {"message", chat}}),
        large_note("table.chat_message", {{"sender_name", name}, {"message", "hi"}, {"extra", many}}),
        large_note("table.mute_message", {{"muted_name", chat}}),
        Json{{"type", "table_seat_update"}, {"action", "joined"}, {"seat_no", 3}, {"nickname", name}},
        Json{{"type", "table_state"}, {"seats", seats}},
        large_note("table.ignored_notice", {{"cards", many}}),
        large_note("table.chat_message", {{"sender_name", "Bob"}, {"message", "short"}}),
    };
    for (const Json& frame : frames) {
        SCOPED_TRACE(tessaro::online::log_text(frame));
        Rig whole, cut;
        whole.seat_as_guest(2);
        cut.seat_as_guest(2);
        deliver(whole, frame, false);
        // deliver() takes the frame by value, so cutting it here changes neither the shared list
        // nor what the other rig received.
        deliver(cut, frame, true);
        EXPECT_EQ(cut.screens.multi.message, whole.screens.multi.message);
        EXPECT_EQ(cut.screens.multi.names, whole.screens.multi.names);
    }
}

TEST(OnlineLargeFrames, OnlyLongTextsAreCutAndLargeFramesMarked) {
    using tessaro::online::cut_frame;
    // One byte over the limit, and below it a text of exactly the limit: together they pin down
    // that the limit itself is still kept.
    const std::string long_text(tessaro::online::kFrameTextBytes + 1, 'y');
    const std::string longest_kept(tessaro::online::kFrameTextBytes, 'z');
    Json frame{{"type", "notify"}, {"event", "table.chat_message"}, {long_text, 1},
               {"list", Json::array({long_text, longest_kept, 7, nullptr})}};
    EXPECT_TRUE(cut_frame(frame));
    // The cut text must equal what display_text makes of the full one, which is what lets both
    // ways show the same line.
    EXPECT_EQ(frame["list"][0], tessaro::online::display_text(long_text));
    EXPECT_EQ(frame["list"][1], longest_kept);
    EXPECT_EQ(frame["list"][2], 7);
    EXPECT_TRUE(frame.contains(long_text));  // keys stay
    EXPECT_EQ(frame["event"], "table.chat_message");

    Json small = large_note("table.chat_message", {{"sender_name", "Ann"}, {"message", "hi"}});
    // cut_frame edits its argument in place, so a copy is needed to show that a small frame is
    // left alone.
    const Json before = small;
    EXPECT_FALSE(cut_frame(small));
    EXPECT_EQ(small, before);
    Json many = Json::array();
    // These are all numbers, so the count alone has to mark the frame as large.
    for (std::size_t i = 0; i < tessaro::online::kLargeFrameValues; ++i) many.push_back(1);
    Json counted{{"cards", many}};
    EXPECT_TRUE(cut_frame(counted));
    // Neither text reaches the byte limit alone, but their sum does: for a limit of 10 they have 6
    // and 5 bytes. The mark must therefore come from the total.
    Json wordy{{"a", std::string(tessaro::online::kLargeFrameBytes / 2 + 1, 'a')},
               {"b", std::string(tessaro::online::kLargeFrameBytes / 2, 'b')}};
    EXPECT_TRUE(cut_frame(wordy));
}

TEST(OnlineLargeFrames, ALargeTaskRunsInItsTurnAndIsFreedOffTheGuiThread) {
    tessaro::online::SerialQueue queue;
    std::vector<int> order;
    // Atomic because the deleter is expected on another thread, while this one polls the flag.
    std::atomic<bool> freed{false};
    std::thread::id freed_on;
    const std::thread::id gui = std::this_thread::get_id();
    // Freed with the step that holds it.
    std::shared_ptr<int> held(new int(0), [&](int* p) {
        freed_on = std::this_thread::get_id();
        delete p;
        // Set last, so that whoever sees the flag as true can also read freed_on, which is a plain
        // variable.
        freed = true;
    });
    queue.push("a", [&](tessaro::online::Task&) { order.push_back(1); });
    // The step owns a copy of held, and the final argument marks it as large. Once the test lets
    // go of its own copy, destroying the step is what runs the deleter.
    queue.push("b", [&, held](tessaro::online::Task&) { order.push_back(2); }, true);
    queue.push("c", [&](tessaro::online::Task&) { order.push_back(3); });
    held.reset();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for both conditions, since the freeing may finish after the third step has run. The
    // time limit turns a hang into a failure.
    while ((order.size() < 3 || !freed) && std::chrono::steady_clock::now() < limit) {
        QCoreApplication::processEvents();
        widget_kit::run_due_callbacks();
        std::this_thread::yield();
    }
    // The large step must neither be overtaken by the next one nor run ahead of the first.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    ASSERT_TRUE(freed);
    EXPECT_NE(freed_on, gui);
}

}  // namespace
}  // namespace online_test
