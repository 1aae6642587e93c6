#pragma once
// The online table session: being seated at a table of the game service
// (the table socket, the seat, the table manager flag, the seat records),
// entering and leaving, the kick, the human's online turns and every presence
// and table notification shown on the multiplayer table.
//
// GUI thread only. Socket events, the kick, Leave and Start go through one
// serial queue (serial_queue.h) in arrival order; the round's fields go
// through the live round (round/live_round.h) and the table through
// OnlineTable. REST calls run on workers while the queue waits for them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules_engine/card_model.h"
#include "services/socket_hub/socket_hub.h"
#include "tessaro/online/online_table.h"
#include "tessaro/online/serial_queue.h"
#include "tessaro/round/live_round.h"
#include "tessaro/table/table_commands.h"
#include "widget_kit/gui_dispatcher.h"

namespace api_link {
class SecureAPIClient;
}

namespace tessaro::online {

using Json = nlohmann::ordered_json;

// One table socket, as the session uses it.
class TableLink {
public:
    virtual ~TableLink() = default;
    virtual const std::string& table_id() const = 0;
    virtual void start() = 0;
    virtual void disconnect() = 0;
    virtual void start_game() = 0;
    virtual void call_card(rules_engine::Suit suit, int seat_no) = 0;
    // None: no anti-call (the skip).
    virtual void anti_call(std::optional<rules_engine::Suit> anti_called_trump) = 0;
    virtual void put_down_bottom(bool is_baguo, const std::vector<rules_engine::Card>& bottom_cards,
                                 const Json& calling_card_counts) = 0;
    virtual void play_cards(const std::vector<rules_engine::Card>& cards_played) = 0;
    virtual void stop_game() = 0;
    // stop_game, then the final close; the command still goes out when connected.
    virtual void stop() = 0;
};

struct LinkSpec {
    std::string table_id;
    std::string ws_path;  // "/ws/gametable/" + the percent-encoded id + "/"
    double ping_interval = 70.0;
    // Hands each event and status to the session (through the GUI dispatcher;
    // dropped once `context` is gone).
    std::function<void(socket_hub::GameTableEvent)> on_event;
    std::function<void(const std::string&)> on_status;
    // The HTTP status of a refused connection (see socket_hub::TableOptions).
    std::function<void(int)> on_refused;
    QObject* context = nullptr;
};

// A table socket manager of socket_hub with the session's callbacks, its
// deliveries on the GUI thread.
std::unique_ptr<TableLink> make_socket_link(std::shared_ptr<api_link::SecureAPIClient> api, const LinkSpec& spec,
                                            socket_hub::Timing timing = {}, std::string ca_bundle = {});

struct OnlineServices {
    std::shared_ptr<api_link::SecureAPIClient> api;
    // The table on display; null while no table screen exists.
    std::function<OnlineTable*()> table;
    // Builds the table socket (empty: make_socket_link over `api`).
    std::function<std::unique_ptr<TableLink>(const LinkSpec&)> make_link;
    std::function<bool()> chinese;  // language == "CHN"
    std::function<void(const std::string& title, const std::string& message)> warning_popup;
    // Signs the player out through the shell's sign-in interface (after a kick).
    std::function<void()> sign_out;
    // The table socket was made (its table id) or dropped (none).
    std::function<void(const std::optional<std::string>& table_id)> link_changed;
    // The popups and the round end (other parts of the client).
    std::function<void(const Json& host_id, const std::string& host_name, const Json& table_id)> invite_popup;
    std::function<void(const Json& request_id, const std::string& requester_nickname)> join_request_popup;
    std::function<void()> anti_call_popup;  // the online skip popup; opens only while no anti-call was made
    std::function<void(const Json& is_winner, const Json& is_1v3, const Json& total_attack_score, const Json& num_user)>
        round_results;
};

// The table's line while the table socket cannot reconnect.
std::string link_lost_text(bool chinese);

class TableSession {
public:
    // The session writes the round it shows into `live`, which must outlive it.
    TableSession(RoundStore& live, OnlineServices services);
    ~TableSession();
    TableSession(const TableSession&) = delete;
    TableSession& operator=(const TableSession&) = delete;

    // Entering: as host a table the service creates (with the friends to
    // play with), as guest the table `table_id`. Seated at another table,
    // that one is left first; a refusal then leaves the player at none.
    void enter_table(std::optional<Json> table_id, bool is_host = false, std::optional<Json> together_list = {});
    void leave_table();
    void on_ws_kicked(const std::string& reason, int code);
    // The table manager's Start.
    void start_game();
    // The suit buttons' commands on the table socket; none while at no table.
    std::shared_ptr<TableCommands> table_commands() const;
    // The anti-call popup's skip: an anti-call without a suit.
    void skip_anti_call();
    void on_presence_event(const socket_hub::PresenceEvent& event);
    // Events of a link that is no longer the table's are dropped. The
    // event's data is moved into its task, never copied.
    void on_table_event(std::uint64_t link, socket_hub::GameTableEvent event);
    // The plain-dictionary form: {"type": .., "data": {..}}.
    void on_table_message(std::uint64_t link, const Json& message);

    // The local player number of a service seat (an integer 0..3 or its
    // decimal text); none without a seat of our own or for anything else.
    std::optional<int> seat_no_to_player_no(const Json& seat_no) const;

    // Table state.
    std::optional<int> my_seat_no() const { return my_seat_no_; }
    bool is_table_host() const { return is_table_host_; }
    const Json& table_seats() const { return table_seats_; }
    static const Json& table_seats_default();
    bool at_table() const { return link_ != nullptr; }
    std::uint64_t link_serial() const { return link_serial_; }
    TableLink* link() const { return link_.get(); }
    Json human_calling_card_counts() const { return human_counts_; }
    bool bury_pending() const { return bury_.active; }
    bool play_pending() const { return play_.active; }
    // The table socket's reconnection failed and the service has not
    // confirmed the table since: Play and Assign stay off.
    bool link_lost() const { return health_ == LinkHealth::lost || health_ == LinkHealth::checking; }

    // How long a reconnected table socket waits for the service's table
    // state before the table counts as unknown to the service.
    static constexpr double kTableAnswerSeconds = 10.0;

    SerialQueue& queue() { return queue_; }

private:
    struct Turn {
        bool active = false;
        std::uint64_t serial = 0;
        widget_kit::RepeatingTimer poll;
        Json counts = Json::object();
    };

    bool zh() const;
    OnlineTable* table() const;
    std::shared_ptr<HumanInput> human() const;

    // The table socket's health as its statuses tell it: fresh until the
    // first connect, live while connected, reconnecting after a loss, lost
    // once a reconnection failed, checking while a reconnected socket waits
    // for the service to seat the player again.
    enum class LinkHealth { fresh, live, reconnecting, lost, checking };

    // Entering and leaving.
    // False when the reply names no table to enter.
    bool enter_with_reply(Task& task, const Json& reply, bool is_host);
    // The single-player table back on display, no human seat.
    void back_to_single();
    void leave_steps(Task& task, std::function<void(Task&)> then);
    // Ends the table link; with `tell_service` the service is told of the
    // leave first (`table_may_be_gone`: it may no longer know the table).
    void drop_link(bool tell_service, Task& task, std::function<void(Task&)> then, bool table_may_be_gone = false);
    // A status of the table socket `link`.
    void on_table_status(std::uint64_t link, const std::string& status);
    void on_table_refused(std::uint64_t link, int http_status);
    void table_status(const std::string& status);
    void show_link_lost();
    // The reconnected table's state: the local player still at the own seat.
    bool seats_me(const Json& seats) const;
    // The service no longer knows the table: back to the single-player table
    // as after a dissolution, the table left.
    void forget_table(Task& task);

    // Turns.
    void on_assign_bottom(Json calling_card_counts);
    void on_play_cards();
    void finalize_bottom(Task& task, const Json& counts);
    void finalize_play(Task& task);
    void end_turn(Turn& turn, const char* button);
    void end_turns();
    // Play and Assign off for the pending turns, and back on with their prompts.
    void suspend_turns();
    void resume_turns();

    // Notifications.
    void presence(Task& task, const Json& data);
    void table_notify(Task& task, OnlineTable& t, const Json& data);
    void table_seating(Task& task, OnlineTable& t, const std::string& type, const Json& data);
    // The task of a table frame of type `kind`.
    // `large`: the frame is freed off the GUI thread once handled.
    void queue_table_frame(std::uint64_t link, std::string kind, Json data, bool large = false);
    void queue_round_step(std::string name, double delay, Task::Step step);

    void set_link(std::unique_ptr<TableLink> link);
    std::unique_ptr<TableLink> take_link();

    class Commands;

    RoundStore& live_;
    OnlineServices services_;
    SerialQueue queue_;
    std::shared_ptr<Commands> commands_;
    std::unique_ptr<QObject> context_;  // drops the session's clock callbacks with it

    std::unique_ptr<TableLink> link_;
    std::uint64_t link_serial_ = 0;
    std::optional<int> my_seat_no_;
    bool is_table_host_ = false;
    Json table_seats_;
    Json human_counts_ = Json::object();
    std::size_t num_card_selected_ = 0;
    LinkHealth health_ = LinkHealth::fresh;
    std::uint64_t answer_wait_ = 0;  // the pending wait for the table state, by number
    Turn bury_;
    Turn play_;
    std::uint64_t turn_serial_ = 0;
    // Counts the service's burials on a time-out: a burial prompt received
    // before one of them no longer starts.
    std::uint64_t bottom_timeouts_ = 0;
    // Plays sent that the table has not reported back yet: the own play
    // reported then answers one of them and leaves a newer prompt waiting.
    int plays_unreported_ = 0;
    // Of those, the ones a later turn prompt's hand already leaves out: their
    // report must not take the cards out again nor drop the new selection.
    int reports_in_hand_ = 0;
    // A deal came since entering the table and since the last round result.
    bool result_due_ = false;
    // The own play of the current trick was reported.
    bool own_reported_ = false;
    void new_trick() { own_reported_ = false; }
};

}  // namespace tessaro::online
