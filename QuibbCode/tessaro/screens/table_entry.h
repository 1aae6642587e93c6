#pragma once
// Screen switching between the two table screens and the friends panel's
// ways onto an online table, with what they need from the rest of the
// application: the screen manager and the two table screens, the round
// driver's clear_game_state, the online client's on_enter_table and the REST
// join request behind a small interface, filled by the shell and the online
// subsystems, and by fakes in tests. GUI thread, except where noted.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tessaro/table/shown_table.h"
#include "tessaro/table/table_context.h"
#include "widget_kit/screen_manager.h"

namespace tessaro {

class GameScreen;
class RoundStore;

// The game service's table-entry REST call.
class TableRequests {
public:
    virtual ~TableRequests() = default;
    // POST "/table/request-join/<table_id>/" with {"nickname": nickname}.
    // Synchronous, on the calling thread (never the GUI thread here). The
    // reply object: "ok", and "source" and "status" when the player is on the
    // table's invitation list; a failure is an object with "ok" false.
    virtual nlohmann::ordered_json request_join_game_table(const std::string& table_id,
                                                           const std::optional<std::string>& nickname) = 0;
};

// A table screen and its table root.
struct TableScreenRef {
    QPointer<QWidget> screen;
    QPointer<GameScreen> root;
};

struct TableEntryHooks {
    // The screen manager holding "single_player" and, once made, "multi_player".
    QPointer<widget_kit::ScreenManager> screen_manager;
    TableScreenRef single_player_screen;
    // Builds the multiplayer table screen (named "multi_player"); called once,
    // on the first switch to it.
    std::function<TableScreenRef()> make_multi_player_screen;
    // The round driver's reset: a running round worker is ended (joined)
    // before it returns; it does not wait out the stop flag's second.
    std::function<void()> clear_game_state;
    // The live round, whose bottom is hidden at a switch; null: none.
    RoundStore* live_round = nullptr;
    // The online client's table entry (table id none: create as host).
    std::function<void(std::optional<std::string> table_id, bool is_host,
                       std::optional<nlohmann::ordered_json> together_list)>
        on_enter_table;
    // The REST client; none: a join request fails.
    std::shared_ptr<TableRequests> requests;
};

// The screen switch and the table entry of one window: its hooks, the
// multiplayer table screen once made, and the join requests in flight. The
// switch puts the table switched to on `shown`; the messages go to the table
// on display, in the language of `tables`' environment. The application
// object owns the program's; tests make their own.
class TableEntry {
public:
    // Both must outlive the entry.
    TableEntry(ShownTable& shown, const TableContext& tables);
    // Waits for the join requests in flight; their replies then do nothing.
    ~TableEntry();
    TableEntry(const TableEntry&) = delete;
    TableEntry& operator=(const TableEntry&) = delete;

    TableEntryHooks hooks;

    // Moves the display between the single-player and the multiplayer table:
    // the round cleared, the table left emptied, the other screen (made on the
    // first switch to it) slid in and its table put on display. A friends
    // panel open over the table left goes when the multiplayer table comes.
    void screen_switch(bool single_to_multiple = true);

    // The multiplayer table screen, once screen_switch made it.
    const TableScreenRef& multi_player_screen() const { return multi_; }

    // The friends panel's ways onto an online table. Creating needs a non-empty
    // friends list; the join request runs on a worker and its messages land on
    // the table on display when the reply arrives.
    void create_table_callback(QObject* instance = nullptr, std::optional<nlohmann::ordered_json> together_list = {});
    void join_table_callback(QObject* instance = nullptr, std::optional<std::string> table_id = {});

    // Waits for the join requests still in flight (shutdown, tests).
    void wait_for_join_requests();

private:
    struct JoinWorkers;
    void show_join_reply(const nlohmann::ordered_json& resp, const std::string& table_id);

    void set_message(const char* english, const char* chinese_text) const;

    ShownTable& shown_;
    const TableContext& tables_;
    TableScreenRef multi_;
    // Held weakly by the replies posted to the GUI thread.
    std::shared_ptr<int> alive_;
    // Last: joined before the members the requests' replies reach go.
    std::unique_ptr<JoinWorkers> joins_;
};

}  // namespace tessaro
