// Screen switching between the single-player and the multiplayer table, and
// the friends panel's ways onto an online table.
#include <atomic>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <spdlog/spdlog.h>

#include "friends_view/friends_panel.h"
#include "tessaro/round/live_round.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/screens/table_entry.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/line_label.h"

namespace tessaro {

using nlohmann::ordered_json;

namespace {

// The callback, where set, wins over the fixed flag. It is asked at each call, so a language
// changed in the meantime takes effect with the next message.
bool chinese(const TableEnvironment& env) { return env.is_chinese ? env.is_chinese() : env.chinese; }

// Empties the bottom area of `root`: its drawing and every widget in it
// (hidden, as other parts keep pointers to them).
void empty_bottom_area(GameScreen* root) {
    if (!root) return;
    root->clear_bottom_area();
    if (!root->bottom_card_box) return;
    // Direct children are enough, as hiding a widget hides what is inside it. The card back is a
    // child of this box too, so it is hidden along with the rest.
    for (auto* child : root->bottom_card_box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->hide();
}

// Takes every friends panel off `table`, as its own Create Table and Join
// Table do: entering a table by any way ends the panel.
void remove_friends_panels(GameScreen* table) {
    if (!table) return;
    // The panel declares no meta-object of its own: found by its C++ type.
    for (QWidget* child : table->findChildren<QWidget*>())
        if (auto* panel = dynamic_cast<friends_view::FriendsPanel*>(child)) panel->remove_from_parent();
}

// Truth of a reply value: null, false, 0, "", [] and {} are false.
bool truthy(const ordered_json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    // Text counts by its length, not its meaning: "0" and "false" are both true here.
    if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
    return true;
}

}  // namespace

// The join requests in flight, each on its own thread.
struct TableEntry::JoinWorkers {
    struct Worker {
        // Shared with the thread's function, so start() can ask whether a worker has ended without
        // joining it.
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::mutex mutex;
    std::list<Worker> workers;

    void start(std::function<void()> fn) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        // Declared before the lock, so it is destroyed after the lock is released: the finished
        // threads are joined outside the mutex. Those joins are short, because a worker sets its
        // flag as its last act.
        std::list<Worker> finished;
        std::lock_guard lock(mutex);
        for (auto it = workers.begin(); it != workers.end();) {
            // Taken before the splice, which moves the node into the other list; stepping on from
            // it afterwards would walk `finished` instead of `workers`.
            const auto next = std::next(it);
            if (it->done->load()) finished.splice(finished.end(), workers, it);
            it = next;
        }
        workers.push_back({done, std::jthread([fn = std::move(fn), done] {
                               // fn must catch its own exceptions: one that leaves a thread's
                               // function terminates the program.
                               fn();
                               done->store(true);
                           })});
    }
    void wait_all() {
        std::list<Worker> all;
        {
            // The lock covers just the swap, so start() is not held up while the threads are being
            // joined.
            std::lock_guard lock(mutex);
            all.swap(workers);
        }
        all.clear();  // joins
    }
};

// The int behind alive_ is never read; what counts is whether it still exists.
TableEntry::TableEntry(ShownTable& shown, const TableContext& tables)
    : shown_(shown), tables_(tables), alive_(std::make_shared<int>(0)), joins_(std::make_unique<JoinWorkers>()) {}

void TableEntry::set_message(const char* english, const char* chinese_text) const {
    GameScreen* root = shown_.get();
    const char* text = chinese(tables_.environment()) ? chinese_text : english;
    if (root) widget_kit::write_line(root->message_label, QString::fromUtf8(text));
}

// Joins first, while the members are still intact. A reply posted during this wait runs on the GUI
// thread after the destructor, finds alive_ expired and is dropped.
TableEntry::~TableEntry() { joins_->wait_all(); }

// The reply of a join request, shown on the table on display (GUI thread).
void TableEntry::show_join_reply(const ordered_json& resp, const std::string& table_id) {
    // contains() comes before the lookup because operator[] on a const object requires the key to
    // be present. Anything but an object counts as a failure.
    const bool ok = resp.is_object() && resp.contains("ok") && truthy(resp["ok"]);
    if (!ok) {
        set_message("Failed to submit the request. Try again later.", "请求提交失败，稍后再试。");
        return;
    }
    if (!resp.contains("source") || resp["source"].is_null()) {
        set_message("Request submitted successfully, waiting for table host to repond ...",
                    "请求提交成功，等待牌桌管理员回复 ...");
        return;
    }
    set_message("You are already on the invitation list for the table.", "你已经在牌桌邀请名单上。");
    // A missing or non-text status becomes "unknown", which matches neither case below, so the
    // invitation message stays on the line.
    const std::string status =
        resp.contains("status") && resp["status"].is_string() ? resp["status"].get<std::string>() : "unknown";
    if (status == "approved") {
        if (hooks.on_enter_table) hooks.on_enter_table(table_id, false, std::nullopt);
    } else if (status == "waiting") {
        set_message("Waiting for current game to finish...", "等待当前牌局结束...");
    }
}

void TableEntry::wait_for_join_requests() { joins_->wait_all(); }

void TableEntry::screen_switch(bool single_to_multiple) {
    // First of all, as the hook joins a running round worker: after it no round is still drawing
    // on the table that is cleared next.
    if (hooks.clear_game_state) hooks.clear_game_state();
    GameScreen* leaving = shown_.get();
    if (leaving) leaving->clear_trick_display();
    widget_kit::ScreenManager* sm = hooks.screen_manager.data();
    if (single_to_multiple) {
        TableScreenRef& multi = multi_;
        // multi_ keeps the screen between switches. Its QPointer turns null if the screen is
        // destroyed, and the next switch then makes a new one.
        if (!multi.screen) {
            if (!hooks.make_multi_player_screen) {
                SPDLOG_LOGGER_ERROR(tessaro_log::root(), "No multiplayer table screen to switch to");
                return;
            }
            multi = hooks.make_multi_player_screen();
            if (sm && multi.screen) sm->add_screen("multi_player", multi.screen);
        }
        remove_friends_panels(leaving);
        if (sm) {
            sm->set_direction(widget_kit::ScreenManager::Direction::Up);
            sm->set_current("multi_player");
        }
        // Set before the message, because set_message writes to whichever table is on display; the
        // other way round the text would land on the table just left.
        shown_.set(multi.root);
        if (multi.root) multi.root->clear_host_label(true);
        set_message("Waiting for friends to join ...", "等待好友加入 。。。");
    } else {
        if (sm) {
            sm->set_direction(widget_kit::ScreenManager::Direction::Down);
            sm->set_current("single_player");
        }
        shown_.set(hooks.single_player_screen.root);
        if (GameScreen* single = hooks.single_player_screen.root) single->clear_host_label(false);
        set_message("Returned to single player mode.", "回到单人模式。");
    }
    // On the table switched to, and dropped with it.
    if (GameScreen* shown = shown_.get())
        widget_kit::schedule_once(0.1, [shown] { empty_bottom_area(shown); }, shown);
    if (hooks.live_round) hooks.live_round->with([](LiveRound& f) { f.is_showing_bottom = 0; });
}

void TableEntry::create_table_callback(QObject*, std::optional<ordered_json> together_list) {
    const ordered_json friends = together_list.value_or(ordered_json::object());
    // A list not given, null, {} and [] all end here, with no message.
    if (friends.empty() || friends.is_null()) return;
    if (hooks.on_enter_table) hooks.on_enter_table(std::nullopt, true, friends);
}

void TableEntry::join_table_callback(QObject*, std::optional<std::string> table_id) {
    if (!table_id) return;
    const auto& env = tables_.environment();
    std::optional<std::string> nickname;
    if (env.nickname) nickname = env.nickname();
    // The client and the nickname are copied on the GUI thread, so the worker does not read the
    // hooks or the environment, and the shared pointer keeps the client alive until the request
    // returns.
    auto requests = hooks.requests;
    joins_->start([this, alive = std::weak_ptr<int>(alive_), requests, id = *table_id, nickname] {
        ordered_json resp;
        try {
            // Thrown so that a missing client takes the same path as a failed request: logged,
            // then answered with "ok" false.
            if (!requests) throw std::runtime_error("no REST client");
            resp = requests->request_join_game_table(id, nickname);
        } catch (const std::exception& e) {
            SPDLOG_LOGGER_ERROR(tessaro_log::root(), "Join request for table {} failed: {}", id, e.what());
            resp = ordered_json{{"ok", false}};
        }
        // The reply goes back to the GUI thread before it touches any widget. The check for expiry
        // runs there too, the thread on which the entry is used, so the entry cannot go between
        // the check and the call.
        widget_kit::post([this, alive, resp, id] {
            if (!alive.expired()) show_join_reply(resp, id);
        });
    });
}

}  // namespace tessaro
