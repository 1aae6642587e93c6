/*
 * Keeps the player's place at one online table and the socket link to it. Entering, leaving,
 * starting and a kick are pushed to queue_ and run one at a time; calls to the service go to a
 * worker and their replies continue the same task. Frames and status reports carry the serial of
 * their link, are queued too, and are ignored once that link is replaced. health_ and answer_wait_
 * follow a broken connection until a table state proves the seat or forget_table gives the table
 * up.
 */
#include "tessaro/online/table_session.h"

#include <utility>

#include <spdlog/spdlog.h>

#include "services/api_link/secure_api_client.h"
#include "services/socket_hub/game_table_socket.h"
#include "tessaro/online/wire_values.h"
#include "tessaro/round/live_round.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro::online {

namespace {

// Rank and suit travel as text; the order of the cards and equal cards are kept.
std::vector<socket_hub::WireCard> wire(const std::vector<rules_engine::Card>& cards) {
    std::vector<socket_hub::WireCard> out;
    for (const auto c : cards) out.emplace_back(rules_engine::text(c.rank), rules_engine::text(c.suit));
    return out;
}

// Adapts the socket manager to TableLink: suits and cards become text on the way, and the other
// calls pass straight through. The destructor disconnects, so letting go of the link ends the
// connection even if nobody asked for it.
class SocketLink final : public TableLink {
public:
    SocketLink(std::shared_ptr<api_link::SecureAPIClient> api, const LinkSpec& spec, socket_hub::Timing timing,
               std::string ca_bundle) {
        socket_hub::TableOptions o;
        o.ca_bundle = std::move(ca_bundle);
        o.ws_path_tpl = spec.ws_path;
        o.ping_interval = spec.ping_interval;
        o.on_event = spec.on_event;
        // On the socket's thread: long texts cut, a large frame marked.
        o.prepare = [](socket_hub::GameTableEvent& e) { e.large = cut_frame(e.data); };
        o.on_status = spec.on_status;
        o.on_refused = spec.on_refused;
        // Copied out of spec, which is only a reference here, because the lambda below is used
        // after the constructor has returned.
        QObject* context = spec.context;
        o.deliver = [context](std::function<void()> fn) { widget_kit::post(std::move(fn), context); };
        o.timing = timing;
        manager_ = std::make_unique<socket_hub::GameTableWebSocketManager>(std::move(api), spec.table_id, std::move(o));
    }
    ~SocketLink() override { manager_->disconnect(); }
    const std::string& table_id() const override { return manager_->table_id(); }
    void start() override { manager_->start(); }
    void disconnect() override { manager_->disconnect(); }
    void start_game() override { manager_->start_game(); }
    void call_card(rules_engine::Suit suit, int seat_no) override {
        manager_->call_card(std::string(rules_engine::text(suit)), seat_no);
    }
    void anti_call(std::optional<rules_engine::Suit> anti_called_trump) override {
        // No suit stays an empty optional all the way to the manager; skip_anti_call relies on
        // this to pass.
        std::optional<std::string> name;
        if (anti_called_trump) name = std::string(rules_engine::text(*anti_called_trump));
        manager_->anti_call(name);
    }
    void put_down_bottom(bool is_baguo, const std::vector<rules_engine::Card>& bottom, const Json& counts) override {
        manager_->put_down_bottom(is_baguo, wire(bottom), counts);
    }
    void play_cards(const std::vector<rules_engine::Card>& cards) override { manager_->play_cards(wire(cards)); }
    void stop_game() override { manager_->stop_game(); }
    void stop() override { manager_->stop(); }

private:
    std::unique_ptr<socket_hub::GameTableWebSocketManager> manager_;
};

}  // namespace

std::unique_ptr<TableLink> make_socket_link(std::shared_ptr<api_link::SecureAPIClient> api, const LinkSpec& spec,
                                            socket_hub::Timing timing, std::string ca_bundle) {
    return std::make_unique<SocketLink>(std::move(api), spec, timing, std::move(ca_bundle));
}

// The suit buttons' commands, sent on the session's table socket while it has one.
class TableSession::Commands final : public TableCommands {
public:
    explicit Commands(TableSession* session) : session_(session) {}
    void call_card(rules_engine::Suit suit, int seat_no) override {
        // The link is asked for at each call, so one object serves table after table; with no link
        // the command is ignored.
        if (TableLink* l = session_ ? session_->link() : nullptr) l->call_card(suit, seat_no);
    }
    void anti_call(rules_engine::Suit anti_called_trump) override {
        if (TableLink* l = session_ ? session_->link() : nullptr) l->anti_call(anti_called_trump);
    }
    // Called by the session's destructor. The object is shared, so a holder may outlive the
    // session; its calls then find null and do nothing.
    void detach() { session_ = nullptr; }

private:
    TableSession* session_;
};

// Built at the first call and kept for the rest of the program, so the reference stays valid. The
// keys are the texts "0" to "3", the form in which a table state names its seats.
const Json& TableSession::table_seats_default() {
    static const Json seats = [] {
        static const char* avatars[] = {"avatar_47.zip", "avatar_22.zip", "avatar_48.zip", "avatar_26.zip"};
        Json s = Json::object();
        for (int i = 0; i < 4; ++i)
            s[std::to_string(i)] = {{"user_id", nullptr},
                                    {"nickname", "Player_" + std::to_string(i)},
                                    {"avatar", avatars[i]},
                                    {"title_level", nullptr}};
        return s;
    }();
    return seats;
}

TableSession::TableSession(RoundStore& live, OnlineServices services)
    : live_(live),
      services_(std::move(services)),
      commands_(std::make_shared<Commands>(this)),
      context_(std::make_unique<QObject>()),
      table_seats_(table_seats_default()) {
    // Without a factory from the caller, links are real sockets. The lambda holds its own share of
    // the api.
    if (!services_.make_link) {
        services_.make_link = [api = services_.api](const LinkSpec& spec) { return make_socket_link(api, spec); };
    }
}

TableSession::~TableSession() {
    commands_->detach();
    end_turns();
    // The socket first: no delivery follows its stop; then what is still queued is dropped.
    link_.reset();
    context_.reset();
}

bool TableSession::zh() const { return services_.chinese && services_.chinese(); }

OnlineTable* TableSession::table() const { return services_.table ? services_.table() : nullptr; }

std::shared_ptr<HumanInput> TableSession::human() const { return live_.human_input(); }

// Turns the service's seat into a local number counted from the own seat, which becomes 0. With
// own seat 3, seat 0 gives (0 - 3) % 4 = -3, then + 4 = 1, so player 1; the + 4 is needed because
// % keeps the sign in C++. None is returned without an own seat or for a value that is no seat.
std::optional<int> TableSession::seat_no_to_player_no(const Json& seat_no) const {
    if (!my_seat_no_) return std::nullopt;
    const auto n = seat_number(seat_no);
    if (!n) return std::nullopt;
    return ((*n - *my_seat_no_) % 4 + 4) % 4;
}

// --- entering and leaving ---------------------------------------------------------

void TableSession::enter_table(std::optional<Json> table_id, bool is_host, std::optional<Json> together_list) {
    // One queued task does it all: leave the present table, ask the service on a worker, then
    // enter with the reply. The task is suspended in between, so no other queued task can run
    // while the player is between two tables.
    queue_.push("enter_table", [this, table_id = std::move(table_id), is_host,
                                together_list = std::move(together_list)](Task& task) {
        // A table is named by a text or a number; anything else names none.
        if (!is_host && !(table_id && (table_id->is_string() || table_id->is_number_integer()))) return;
        // Seated elsewhere: that table is left first (the service may refuse
        // a player who sits at another), without a screen switch.
        const bool was_seated = link_ != nullptr;
        // was_seated is remembered because drop_link empties link_ before the follow-ups run.
        if (was_seated) is_table_host_ = false;
        drop_link(was_seated, task, [this, table_id, is_host, together_list, was_seated](Task& left) {
            // A refusal after leaving leaves the player at no table.
            const auto refused = [this, was_seated] {
                if (was_seated) back_to_single();
            };
            // The worker lambdas capture this share of the api and copies of their arguments, not
            // the session, as they run off the GUI thread.
            auto api = services_.api;
            if (is_host) {
                left.off_thread([api, together_list] { return api->create_game_table(together_list); },
                                [this, refused](Task& t, const Json& reply) {
                                    // On false the reason has been logged and no member changed;
                                    // what remains is to leave the table screen if a table was
                                    // given up for this.
                                    if (!enter_with_reply(t, reply, true)) refused();
                                });
                return;
            }
            // A guest without a usable id was turned away at the top, so there is a value here.
            const Json id = *table_id;
            left.off_thread([api, id] { return api->join_game_table(api_link::PathId(id)); },
                            [this, id, refused](Task& t, const Json& reply) {
                                // Failed calls end here too: off_thread turns an exception of the
                                // worker into a reply with "ok" false.
                                if (!reply.is_object() || !reply.contains("ok") || reply["ok"] != true) {
                                    SPDLOG_LOGGER_WARN(tessaro_log::root(), "Failed to join table {}.", log_text(id));
                                    refused();
                                    if (services_.warning_popup) {
                                        if (zh()) services_.warning_popup("加入牌桌", "无法加入牌桌.");
                                        else services_.warning_popup("Join Table", "Unable to join table.");
                                    }
                                    return;
                                }
                                Json with_id = reply;
                                // enter_with_reply takes the id from the reply, so the id that was
                                // asked for is put in.
                                with_id["table_id"] = id;
                                enter_with_reply(t, with_id, false);
                            });
        });
    });
}

bool TableSession::enter_with_reply(Task&, const Json& reply, bool is_host) {
    // A host's reply is checked in full before the first member changes, so false means that
    // nothing was touched. A guest's reply was checked by the caller.
    if (is_host) {
        if (!reply.is_object()) {
            SPDLOG_LOGGER_ERROR(tessaro_log::root(), "Failed to get table_id from response: {}", log_text(reply));
            return false;
        }
        if (reply.contains("ok") && reply["ok"] == false) {
            // A refusal without "error" names the whole reply.
            SPDLOG_LOGGER_ERROR(tessaro_log::root(), "Failed to create table: {}",
                                reply.contains("error") ? log_text(reply["error"]) : log_text(reply));
            return false;
        }
        // When the id is missing this is null, which the type test below refuses.
        const Json& id = reply.contains("table_id") ? reply["table_id"] : Json();
        if (!(id.is_string() || id.is_number_integer())) {
            SPDLOG_LOGGER_ERROR(tessaro_log::root(), "Failed to get table_id from response: {}", log_text(reply));
            return false;
        }
    }
    const std::string table_id = value_text(reply["table_id"]);
    const std::optional<int> seat = reply.contains("seat_no") ? seat_number(reply["seat_no"]) : std::nullopt;
    my_seat_no_ = seat;
    is_table_host_ = is_host;
    // The seats of an earlier table are not this one's: its first state draws every seat.
    table_seats_ = table_seats_default();
    new_trick();
    LinkSpec spec;
    spec.table_id = table_id;
    spec.ws_path = "/ws/gametable/" + api_link::PathId(table_id).encoded() + "/";
    spec.ping_interval = 70;
    // Each link gets its own serial, captured by its callbacks. An event of link 4 that is still
    // queued when link 5 is in place compares unequal and is ignored.
    const std::uint64_t serial = ++link_serial_;
    spec.on_event = [this, serial](socket_hub::GameTableEvent e) { on_table_event(serial, std::move(e)); };
    spec.on_status = [this, serial](const std::string& status) { on_table_status(serial, status); };
    spec.on_refused = [this, serial](int http_status) { on_table_refused(serial, http_status); };
    spec.context = context_.get();
    // Set before start, so that whatever the socket reports first already finds its link in place.
    set_link(services_.make_link(spec));
    link_->start();
    if (OnlineTable* t = table()) {
        t->screen_switch(true);
        // Asked for again, since the switch may change which table the service function returns.
        if (OnlineTable* multi = table()) {
            multi->set_enabled("start_button", is_table_host_);
            multi->set_enabled("mute_button", is_table_host_);
        }
    }
    live_.with([](LiveRound& r) {
        r.trump_rank = rules_engine::LEAD_RANK;
        r.trump_suit.reset();
        // A new input for local player 0 takes the place of any earlier one, so no hand or
        // selection is carried over from another table.
        r.human_input = std::make_shared<HumanInput>(0);
    });
    human_counts_ = Json::object();
    result_due_ = false;
    return true;
}

// Ends the local side at once, then reaches then in one of three ways: directly without a link,
// after a plain disconnect when the service need not be told, or after its reply to the leave
// call. The link is taken out first, so its events are ignored while the leave is under way.
void TableSession::drop_link(bool tell_service, Task& task, std::function<void(Task&)> then, bool table_may_be_gone) {
    end_turns();
    plays_unreported_ = 0;
    reports_in_hand_ = 0;
    new_trick();
    std::unique_ptr<TableLink> old = take_link();
    if (!old) {
        then(task);
        return;
    }
    if (!tell_service) {
        old->disconnect();
        then(task);
        return;
    }
    auto api = services_.api;
    const std::string id = old->table_id();
    // std::function needs captures that can be copied, so the unique link becomes a shared one. It
    // also keeps the socket open until the service has replied.
    std::shared_ptr<TableLink> held(std::move(old));
    task.off_thread([api, id, table_may_be_gone] {
                        return api->leave_game_table(api_link::PathId(id), table_may_be_gone);
                    },
                    [held, then](Task& t, const Json&) {
                        // The reply is not looked at: refused or failed, the player leaves the
                        // table all the same.
                        held->disconnect();
                        then(t);
                    });
}

void TableSession::back_to_single() {
    if (OnlineTable* tb = table()) tb->screen_switch(false);
    live_.with([](LiveRound& r) { r.human_input.reset(); });
}

void TableSession::leave_steps(Task& task, std::function<void(Task&)> then) {
    is_table_host_ = false;
    drop_link(true, task, [this, then](Task& t) {
        back_to_single();
        then(t);
    });
}

void TableSession::leave_table() {
    queue_.push("leave_table", [this](Task& task) { leave_steps(task, [](Task&) {}); });
}

void TableSession::on_ws_kicked(const std::string&, int) {
    queue_.push("kicked", [this](Task& task) {
        const bool chinese = zh();
        const std::string title = chinese ? "多次登录" : "Multiple Login";
        const std::string message = chinese ? "你已被登出,因为你 \n已在其他设备或浏览器上登录。"
                                            : "You have been logged out due to \nlatest login from another device or browser.";
        // Signing out waits until the leave has been answered and the table screen is gone; the
        // popup comes last.
        leave_steps(task, [this, title, message](Task&) {
            if (services_.sign_out) services_.sign_out();
            if (services_.warning_popup) services_.warning_popup(title, message);
        });
    });
}

void TableSession::start_game() {
    queue_.push("start_game", [this](Task&) {
        // Tested when the task runs, not at the click: a leave queued earlier may have dropped the
        // link by then.
        if (!link_) return;
        live_.with([](LiveRound& r) { r.reset(); });
        if (OnlineTable* t = table()) t->clear_host_label();
        link_->start_game();
    });
}

std::shared_ptr<TableCommands> TableSession::table_commands() const {
    if (!link_) return nullptr;
    return commands_;
}

// Sent at once and not through queue_, so it goes out even while a task holds the queue; the suit
// commands do the same.
void TableSession::skip_anti_call() {
    if (link_) link_->anti_call(std::nullopt);
}

void TableSession::set_link(std::unique_ptr<TableLink> link) {
    link_ = std::move(link);
    // Told after link_ is in place, so a listener that asks the session already meets the new
    // link.
    if (services_.link_changed) services_.link_changed(link_ ? std::optional<std::string>(link_->table_id()) : std::nullopt);
}

// Moving the link out leaves link_ null, which turns away the frames still queued. The health
// starts over as fresh, and raising answer_wait_ voids a timeout that still waits for a table
// state. The listener is told only if there was a link.
std::unique_ptr<TableLink> TableSession::take_link() {
    std::unique_ptr<TableLink> old = std::move(link_);
    health_ = LinkHealth::fresh;
    ++answer_wait_;
    if (old && services_.link_changed) services_.link_changed(std::nullopt);
    return old;
}

// --- delivery ---------------------------------------------------------------------

void TableSession::on_presence_event(const socket_hub::PresenceEvent& event) {
    if (event.type != "notify") return;
    // Data that is no object becomes an empty one, so members can be looked up without a further
    // test; the task is then named "presence ?".
    Json data = event.data.is_object() ? event.data : Json::object();
    queue_.push("presence " + (data.contains("event") ? log_text(data["event"]) : std::string("?")),
                [this, data = std::move(data)](Task& task) { presence(task, data); });
}

void TableSession::on_table_event(std::uint64_t link, socket_hub::GameTableEvent event) {
    if (event.data.is_null()) return;
    queue_table_frame(link, std::move(event.type), std::move(event.data), event.large);
}

// Picks type and data out of a whole message and queues them like on_table_event does; a message
// without data or without a text as type is ignored.
void TableSession::on_table_message(std::uint64_t link, const Json& message) {
    if (!message.is_object()) return;
    const Json type = message.contains("type") ? message["type"] : Json();
    Json data = message.contains("data") ? message["data"] : Json();
    if (data.is_null() || !type.is_string()) return;
    queue_table_frame(link, type.get<std::string>(), std::move(data));
}

void TableSession::queue_table_frame(std::uint64_t link, std::string kind, Json data, bool large) {
    // Built before kind and data are moved into the step. A notification is named by its event;
    // contains gives false for anything but an object, and then the kind names the task.
    std::string name = "table " + log_text(kind == "notify" && data.contains("event") ? data["event"] : Json(kind));
    queue_.push(std::move(name),
                [this, link, kind = std::move(kind), data = std::move(data)](Task& task) {
                    // Events of an earlier table, or with no table screen.
                    if (!link_ || link != link_serial_) return;
                    OnlineTable* t = table();
                    if (!t || !data.is_object()) return;
                    if (kind == "notify") table_notify(task, *t, data);
                    else table_seating(task, *t, kind, data);
                },
                large);
}

// --- the table socket's health ------------------------------------------------------

namespace {

// Whatever is not one of these two counts as a failure, so a new status text has to be considered
// here.
bool failure_status(const std::string& status) { return status != "connecting" && status != "connected"; }

}  // namespace

std::string link_lost_text(bool chinese) {
    return chinese ? "与游戏服务器的连接已断开，正在重新连接……" : "Lost the connection to the game service. Reconnecting...";
}

void TableSession::on_table_status(std::uint64_t link, const std::string& status) {
    // Queued like the frames, so a status takes effect in its order of arrival among them.
    queue_.push("table status " + status, [this, link, status](Task&) {
        if (!link_ || link != link_serial_) return;
        table_status(status);
    });
}

// A reconnection the service refuses as not found (404) or gone (410): the
// service is back and does not know the table; it ends as a dissolved table.
// Other refusals (a service restarting) are tried again.
void TableSession::on_table_refused(std::uint64_t link, int http_status) {
    if (http_status != 404 && http_status != 410) return;
    queue_.push("table refused", [this, link, http_status](Task& task) {
        if (!link_ || link != link_serial_) return;
        // A refusal counts only after a working connection broke. At the first connect, or once
        // the link is live again, the table is kept.
        if (health_ == LinkHealth::fresh || health_ == LinkHealth::live) return;
        SPDLOG_LOGGER_WARN(tessaro_log::root(), "The service refused the table {} (HTTP {}): it no longer knows it.",
                           log_text(Json(link_->table_id())), http_status);
        forget_table(task);
    });
}

// Moves health_ along with the socket's reports. A long break goes: live, "connecting" makes it
// reconnecting, a failure makes it lost, further attempts leave it lost, "connected" makes it
// checking, and a table state that seats the player makes it live. If the first new attempt
// succeeds, reconnecting turns straight into live, with no text and no check.
void TableSession::table_status(const std::string& status) {
    if (status == "connected") {
        if (health_ != LinkHealth::lost) {
            health_ = LinkHealth::live;
            return;
        }
        // Back: the socket asks for the table state after every connect; the
        // answer tells whether the service still seats us.
        health_ = LinkHealth::checking;
        // Ties the timeout to this one wait. A good answer, another "connecting" or a dropped link
        // raises the counter, so a step that was given 5 and finds 6 does nothing.
        const std::uint64_t wait = ++answer_wait_;
        const std::uint64_t link = link_serial_;
        widget_kit::schedule_once(
            kTableAnswerSeconds,
            [this, wait, link] {
                // Pushed and not run at once: a table state that has arrived but still waits in
                // the queue is handled first and cancels this step.
                queue_.push("table state due", [this, wait, link](Task& task) {
                    if (health_ != LinkHealth::checking || answer_wait_ != wait || link != link_serial_ || !link_) return;
                    SPDLOG_LOGGER_WARN(tessaro_log::root(),
                                       "The reconnected table {} got no table state: the service no longer knows it.",
                                       log_text(Json(link_->table_id())));
                    forget_table(task);
                });
            },
            context_.get());
        return;
    }
    if (status == "connecting") {
        if (health_ == LinkHealth::live || health_ == LinkHealth::checking) health_ = LinkHealth::reconnecting;
        ++answer_wait_;
        return;
    }
    if (!failure_status(status) || health_ == LinkHealth::fresh) return;
    // Only the first failure after a break shows the text; from then on health_ is lost and later
    // failures pass silently.
    if (health_ == LinkHealth::reconnecting) show_link_lost();
}

void TableSession::show_link_lost() {
    health_ = LinkHealth::lost;
    SPDLOG_LOGGER_WARN(tessaro_log::root(), "The table socket could not reconnect to table {}.",
                       log_text(Json(link_ ? link_->table_id() : std::string())));
    // The turns are suspended and not ended, because table_seating resumes them once a state shows
    // that the seat is still held.
    suspend_turns();
    if (OnlineTable* t = table()) {
        t->set_enabled("play_button", false);
        t->set_enabled("assign_button", false);
        t->set_message(link_lost_text(zh()));
    }
}

// The own seat must be taken, and by the user last known there. Where no user is known, as when
// the link broke before the first state, any user in the seat is accepted.
bool TableSession::seats_me(const Json& seats) const {
    if (!my_seat_no_ || !seats.is_object()) return false;
    const std::string own = std::to_string(*my_seat_no_);
    if (!seats.contains(own) || !seats[own].is_object()) return false;
    const Json user = seats[own].value("user_id", Json());
    if (user.is_null()) return false;
    const Json known = table_seats_.contains(own) && table_seats_[own].is_object()
                           ? table_seats_[own].value("user_id", Json())
                           : Json();
    return known.is_null() || known == user;
}

void TableSession::forget_table(Task& task) {
    const bool chinese = zh();
    OnlineTable* multi = table();
    // No stop_game: a service that still holds the table would end its
    // round for everybody. The leave, on a worker, tells it the player has
    // gone; a service that no longer knows the table answers not found.
    drop_link(true, task, [](Task&) {}, true);
    // The leave has only been started at this point. These lines run without waiting for its
    // reply, so seat and screen are cleared at once, even if the service is slow to answer.
    live_.with([](LiveRound& r) { r.human_input.reset(); });
    table_seats_ = table_seats_default();
    my_seat_no_.reset();
    is_table_host_ = false;
    if (multi) {
        multi->screen_switch(false);
        multi->set_message(chinese ? "牌桌已解散。" : "Table has been dissolved.");
    }
}

// The delay passes outside the queue, unlike Task::wait: other tasks may run meanwhile, and the
// step then lines up behind those already waiting. Tied to context_, so a step not yet due is
// dropped with the session.
void TableSession::queue_round_step(std::string name, double delay, Task::Step step) {
    widget_kit::schedule_once(
        delay, [this, name = std::move(name), step = std::move(step)] { queue_.push(name, step); }, context_.get());
}

}  // namespace tessaro::online
