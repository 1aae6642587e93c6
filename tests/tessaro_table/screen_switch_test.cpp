/*
 * Drives the switch between the single-player and the multiplayer table, and the requests to join
 * or create a table, through a TableEntry whose hooks are fakes. Switchboard joins a real screen
 * manager to a test table, and its hooks count or record what the entry calls. A join request runs
 * on a worker thread and its reply is queued for the GUI thread, so the tests call
 * wait_for_join_requests first, pump second, and read the message label last. FakeRequests
 * supplies the reply and can hold it back, throw instead, or note the thread it was called on.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tessaro/round/live_round.h"
#include "game_clock/game_clock.h"
#include "tessaro/dashboard/dashboard_deps.h"
#include "tessaro/screens/table_entry.h"
#include "tessaro/shell/app_wiring.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/screen_manager.h"
#include "table_fixture.h"

using namespace table_test;
using nlohmann::ordered_json;
using tessaro::GameScreen;
using tessaro::LiveRound;
using widget_kit::ScreenManager;

namespace {

// A multiplayer table root with the widgets screen switching touches.
tessaro::TableScreenRef make_multi_screen(tessaro::TableContext& context) {
    auto* screen = new QWidget;
    auto* r = new GameScreen(context, screen);
    r->resize(800, 600);
    r->message_label = new QLabel(r);
    r->bottom_card_box = new QWidget(r);
    r->deck_img = new QWidget(r->bottom_card_box);
    r->play_button = new QPushButton(r);
    r->assign_button = new QPushButton(r);
    // The buttons start enabled and the host labels start with text, so a later check for disabled
    // or empty proves that the switch reset them.
    for (auto& b : r->calling_buttons) {
        b = new QPushButton(r);
        b->setEnabled(true);
    }
    r->play_button->setEnabled(true);
    r->assign_button->setEnabled(true);
    for (std::size_t i = 0; i < 4; ++i) {
        r->player_host_label[i] = new QLabel("host", r);
        r->player_trick_box[i] = new QWidget(r);
    }
    return {screen, r};
}

// The screen manager with the single-player table, the hooks filled with
// recording fakes.
struct Switchboard {
    explicit Switchboard(bool chinese = false) {
        auto env = test_environment(table->live);
        env.chinese = chinese;
        table->context.init(std::move(env));
        single = new QWidget;
        // The table becomes a child of the page, so showing the page shows the table. The
        // destructor has to undo this.
        table->root->setParent(single);
        sm.add_screen("single_player", single);
        sm.resize(800, 600);
        auto& hooks = entry.hooks;
        hooks = {};
        hooks.screen_manager = &sm;
        hooks.single_player_screen = {single, table->root.get()};
        // Counts its calls, which lets a test prove that a second switch reuses the first
        // multiplayer table.
        hooks.make_multi_player_screen = [this] {
            ++screens_made;
            return make_multi_screen(table->context);
        };
        hooks.clear_game_state = [this] { ++clears; };
        hooks.live_round = &table->live;
        // Flattens each call into one string to compare: id or "none", then host or guest, then
        // the friends as JSON or "-". A guest joining T42 gives "T42 guest -".
        hooks.on_enter_table = [this](std::optional<std::string> id, bool is_host, std::optional<ordered_json> list) {
            entered.push_back((id ? *id : "none") + (is_host ? " host " : " guest ") + (list ? list->dump() : "-"));
        };
    }
    // The order matters: the workers finish first, then pump delivers their queued replies while
    // the table still exists, and then the hooks that capture this object are dropped. The root
    // leaves its parent page before the table is reset, because a Qt parent deletes its children
    // and would otherwise share the root with the fixture.
    ~Switchboard() {
        entry.wait_for_join_requests();
        pump();
        entry.hooks = {};
        table->root->setParent(nullptr);
        table.reset();
    }
    GameScreen* multi_root() const { return entry.multi_player_screen().root; }
    // Reads the label of whichever table is on display, so the same call checks the multiplayer
    // table after one switch and the single-player table after the next.
    QString message() const { return table->shown.get()->message_label->text(); }

    ScreenManager sm{nullptr, ScreenManager::Direction::Up, 0};
    QWidget* single = nullptr;
    std::unique_ptr<TestTable> table = std::make_unique<TestTable>();
    int screens_made = 0, clears = 0;
    std::vector<std::string> entered;
    // Members are initialised in declaration order, so table must stay declared above entry, which
    // is built from its parts.
    tessaro::TableEntry entry{table->shown, table->context};
};

// Empty means no card item in the bottom layer and no visible direct child of the bottom box.
// isVisibleTo asks whether a child would show if root did, so the answer does not depend on the
// window being open.
bool bottom_area_empty(GameScreen* root) {
    if (!root->bottom_layer()->items().isEmpty()) return false;
    for (auto* w : root->bottom_card_box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(root)) return false;
    return true;
}

}  // namespace

TEST(ScreenSwitch, TheMultiplayerTableIsBuiltOnceAndSlidesUpThenDown) {
    Switchboard b;
    // Puts a card in a trick area and a card back at the bottom, so that leaving this table has
    // something to clear.
    b.table->root->update_trick_display({{1, cards("AS")}}, 1);
    b.table->root->update_bottom_display(1);
    pump();
    ASSERT_FALSE(b.table->root->trick_layer(1)->items().isEmpty());

    b.entry.screen_switch();  // without an argument: to the multiplayer table
    EXPECT_EQ(b.clears, 1);
    EXPECT_EQ(b.screens_made, 1);
    ASSERT_TRUE(b.multi_root());
    EXPECT_TRUE(b.sm.has_screen("multi_player"));
    EXPECT_EQ(b.sm.direction(), ScreenManager::Direction::Up);
    EXPECT_EQ(b.sm.current(), "multi_player");
    EXPECT_EQ(b.table->shown.get(), b.multi_root());
    EXPECT_TRUE(b.table->root->trick_layer(1)->items().isEmpty());  // the table left
    EXPECT_EQ(b.message(), "Waiting for friends to join ...");
    EXPECT_FALSE(b.multi_root()->play_button->isEnabled());
    EXPECT_FALSE(b.multi_root()->assign_button->isEnabled());
    for (auto& c : b.multi_root()->calling_buttons) EXPECT_FALSE(c->isEnabled());
    EXPECT_EQ(b.multi_root()->player_host_label[2]->text(), "");
    // The state already says that no bottom is shown while the deck picture is still visible. The
    // picture goes later, which is why the next block waits for it.
    EXPECT_EQ(b.table->live.snapshot().is_showing_bottom, 0);
    EXPECT_TRUE(b.multi_root()->deck_img->isVisibleTo(b.multi_root()));
    {
        // Speeds up the game clock for this block only, so the delayed clearing does not slow the
        // test.
        game_clock::ScopedSpeed fast(20);
        ASSERT_TRUE(pump_until([&] { return bottom_area_empty(b.multi_root()); }));
    }

    b.entry.screen_switch(false);
    EXPECT_EQ(b.sm.direction(), ScreenManager::Direction::Down);
    EXPECT_EQ(b.sm.current(), "single_player");
    EXPECT_EQ(b.table->shown.get(), b.table->root.get());
    EXPECT_EQ(b.message(), "Returned to single player mode.");
    EXPECT_FALSE(bottom_area_empty(b.table->root.get()));  // 0.1 s later
    {
        game_clock::ScopedSpeed fast(20);
        ASSERT_TRUE(pump_until([&] { return bottom_area_empty(b.table->root.get()); }));
    }

    GameScreen* first = b.multi_root();
    const int pages = b.sm.count();
    // The third switch must find the existing page: the same root, the same page count and still
    // one screen made. The game state is cleared once per switch, hence three clears.
    b.entry.screen_switch(true);
    EXPECT_EQ(b.screens_made, 1);
    EXPECT_EQ(b.multi_root(), first);
    EXPECT_EQ(b.sm.count(), pages);
    EXPECT_EQ(b.clears, 3);
}

TEST(ScreenSwitch, ChineseMessages) {
    Switchboard b(true);
    b.entry.screen_switch(true);
    EXPECT_EQ(b.message().toStdString(), "等待好友加入 。。。");
    b.entry.screen_switch(false);
    EXPECT_EQ(b.message().toStdString(), "回到单人模式。");
}

namespace {

// The REST client's fake: scripted replies, the calls and their threads recorded.
struct FakeRequests : tessaro::TableRequests {
    // Runs on the entry's worker. The call is recorded before the wait, and the wait gives up the
    // mutex, so release can take it while a request is held.
    ordered_json request_join_game_table(const std::string& table_id,
                                         const std::optional<std::string>& nickname) override {
        {
            std::unique_lock lock(mutex);
            calls.push_back(table_id + " " + nickname.value_or("-"));
            // The or-assignment keeps a single call on the GUI thread visible, even if later calls
            // come from workers.
            on_gui_thread |= QThread::currentThread() == QApplication::instance()->thread();
            cv.wait(lock, [&] { return !hold; });
        }
        if (fail) throw std::runtime_error("connection refused");
        return reply;
    }
    // A test that sets hold must call this before wait_for_join_requests, or the worker never
    // returns and the wait does not end.
    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool hold = false;
    bool fail = false;
    bool on_gui_thread = false;
    ordered_json reply;
    std::vector<std::string> calls;
};

}  // namespace

// The reply is judged in steps. Without a true "ok" it is a failure, as is a reply that is no
// object or a client that throws. Without a "source" the request counts as submitted, even if the
// status is "approved". With a source, "waiting" gives its own message, and only "approved" enters
// the table.
TEST(TableEntry, JoinRepliesAndTheirMessages) {
    struct Case {
        const char* name;
        ordered_json reply;
        bool fail;
        std::string english, chinese;
        bool enters;
    };
    const std::string submitted = "Request submitted successfully, waiting for table host to repond ...";
    const std::string listed = "You are already on the invitation list for the table.";
    const std::string failed = "Failed to submit the request. Try again later.";
    const std::vector<Case> cases{
        {"ok without source", {{"ok", true}, {"status", "approved"}}, false, submitted,
         "请求提交成功，等待牌桌管理员回复 ...", false},
        {"null source", {{"ok", true}, {"source", nullptr}}, false, submitted, "请求提交成功，等待牌桌管理员回复 ...",
         false},
        {"listed, waiting", {{"ok", true}, {"source", "invite"}, {"status", "waiting"}}, false,
         "Waiting for current game to finish...", "等待当前牌局结束...", false},
        {"listed, approved", {{"ok", true}, {"source", "invite"}, {"status", "approved"}}, false, listed,
         "你已经在牌桌邀请名单上。", true},
        {"listed, no status", {{"ok", true}, {"source", "invite"}}, false, listed, "你已经在牌桌邀请名单上。", false},
        {"refused", {{"ok", false}, {"message", ""}, {"error", "Failed to request join game table."}}, false, failed,
         "请求提交失败，稍后再试。", false},
        {"no ok key", {{"source", "invite"}, {"status", "approved"}}, false, failed, "请求提交失败，稍后再试。", false},
        {"not an object", "oops", false, failed, "请求提交失败，稍后再试。", false},
        {"client throws", {}, true, failed, "请求提交失败，稍后再试。", false},
    };
    // Nine replies in two languages make 18 runs, each with a new Switchboard, so no message or
    // recorded entry carries over.
    for (const bool chinese : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (chinese ? " CHN" : " ENG"));
            Switchboard b(chinese);
            auto fake = std::make_shared<FakeRequests>();
            fake->reply = c.reply;
            fake->fail = c.fail;
            b.entry.hooks.requests = fake;
            b.table->root->message_label->setText("before");
            b.entry.join_table_callback(b.table->root.get(), std::string("T42"));
            // The worker is finished after this, yet the label must still read "before": the reply
            // waits in the GUI queue until pump runs.
            b.entry.wait_for_join_requests();
            EXPECT_EQ(b.message(), "before");  // the reply lands through the GUI clock
            pump();
            EXPECT_EQ(fake->calls, std::vector<std::string>{"T42 Robin"});
            EXPECT_FALSE(fake->on_gui_thread);
            EXPECT_EQ(b.message().toStdString(), chinese ? c.chinese : c.english);
            EXPECT_EQ(b.entered, c.enters ? std::vector<std::string>{"T42 guest -"} : std::vector<std::string>{});
        }
}

TEST(TableEntry, AReplyAfterItsEntryWentDoesNothing) {
    Switchboard b;
    auto fake = std::make_shared<FakeRequests>();
    // This is the reply that would change the message and enter the table if the entry were alive,
    // so an unchanged label and an empty list mean something.
    fake->reply = {{"ok", true}, {"source", "invite"}, {"status", "approved"}};
    std::vector<std::string> entered;
    // A second entry on the same table, so it can be destroyed while the table and the Switchboard
    // stay usable.
    auto gone = std::make_unique<tessaro::TableEntry>(b.table->shown, b.table->context);
    gone->hooks.requests = fake;
    gone->hooks.on_enter_table = [&entered](std::optional<std::string> id, bool, std::optional<ordered_json>) {
        entered.push_back(id.value_or("none"));
    };
    b.table->root->message_label->setText("before");
    gone->join_table_callback(nullptr, std::string("T9"));
    gone->wait_for_join_requests();
    gone.reset();  // its reply is still queued for the GUI thread
    pump();
    EXPECT_EQ(fake->calls, std::vector<std::string>{"T9 Robin"});
    EXPECT_EQ(b.message(), "before");
    EXPECT_TRUE(entered.empty());
}

TEST(TableEntry, TheReplyLandsOnTheTableOnDisplayWhenItArrives) {
    Switchboard b;
    auto fake = std::make_shared<FakeRequests>();
    fake->reply = {{"ok", true}};
    // Holds the reply until the switch is done. Without it the reply could be queued before the
    // other table is on display.
    fake->hold = true;
    b.entry.hooks.requests = fake;
    b.entry.join_table_callback(nullptr, std::string("T7"));
    b.entry.screen_switch(true);  // the GUI thread is free meanwhile
    fake->release();
    b.entry.wait_for_join_requests();
    pump();
    EXPECT_EQ(b.multi_root()->message_label->text(),
              "Request submitted successfully, waiting for table host to repond ...");
    // The table that was shown when the request started stays untouched, so the target is looked
    // up on arrival and not at the call.
    EXPECT_EQ(b.table->root->message_label->text(), "");
}

TEST(TableEntry, NothingWithoutATableIdOrFriends) {
    Switchboard b;
    auto fake = std::make_shared<FakeRequests>();
    b.entry.hooks.requests = fake;
    b.table->root->message_label->setText("before");
    // No table id, no friends and an empty friends object are each ignored, without a request, an
    // entry or a message.
    b.entry.join_table_callback(nullptr, std::nullopt);
    b.entry.create_table_callback(nullptr, std::nullopt);
    b.entry.create_table_callback(nullptr, ordered_json::object());
    b.entry.wait_for_join_requests();
    pump();
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_TRUE(b.entered.empty());
    EXPECT_EQ(b.message(), "before");

    // Creating needs no worker: the entry is recorded before the call returns, so there is no wait
    // or pump here.
    b.entry.create_table_callback(nullptr, ordered_json{{"u1", "Ann"}, {"u2", "Bo"}});
    EXPECT_EQ(b.entered, std::vector<std::string>{R"(none host {"u1":"Ann","u2":"Bo"})"});
}

// The friends panel's two callbacks as the program wires them: a table id of
// the service's list (a text or a whole number) is asked for; one that names
// no table asks nothing; the ticked friends create a table as its host.
TEST(TableEntry, ThePanelsCallbacksReachTheEntry) {
    Switchboard b;
    auto fake = std::make_shared<FakeRequests>();
    fake->reply = {{"ok", true}};
    b.entry.hooks.requests = fake;
    tessaro::dashboard::DashboardDeps deps;
    tessaro::connect_panel_table_entry(deps, b.entry);
    ASSERT_TRUE(deps.create_table && deps.join_table);
    // The text "T5" and the whole number 42 name tables, and 42 is asked for as "42". The
    // fraction, the null and the array are dropped, so five calls give two requests.
    for (const ordered_json& id : {ordered_json("T5"), ordered_json(42), ordered_json(1.5), ordered_json(nullptr),
                                   ordered_json::array({1})})
        deps.join_table(id);
    b.entry.wait_for_join_requests();
    pump();
    std::sort(fake->calls.begin(), fake->calls.end());  // each request runs on its own worker
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"42 Robin", "T5 Robin"}));
    EXPECT_FALSE(fake->on_gui_thread);
    EXPECT_EQ(b.message(), "Request submitted successfully, waiting for table host to repond ...");

    deps.create_table(ordered_json{{"7", "Ann"}});
    // An empty selection adds nothing, so the one entry for Ann remains the whole list.
    deps.create_table(ordered_json::object());
    EXPECT_EQ(b.entered, std::vector<std::string>{R"(none host {"7":"Ann"})"});
}
