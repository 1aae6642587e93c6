#pragma once
// A recording multiplayer (and single-player) table, a recording table socket
// and a session rig on the manual clock.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "game_clock/game_clock.h"
#include "tessaro/online/online_table.h"
#include "tessaro/online/table_session.h"
#include "tessaro/round/live_round.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/log_capture.h"

namespace online_test {

using Json = nlohmann::ordered_json;
using tessaro::online::TableSession;

// Which of the two tables is on display; both record into one log.
struct Screens;

class RecordingTable final : public tessaro::OnlineTable {
public:
    RecordingTable(Screens& screens, bool multi);

    // What the table shows.
    std::string message;
    std::map<std::string, bool> enabled;      // button -> enabled
    std::array<std::optional<bool>, 6> calling{};  // by ♠ ♥ ♣ ♦ BJ RJ
    std::array<std::string, 4> host_labels{};
    std::array<std::string, 4> names{};
    std::array<std::string, 4> avatars{};
    std::array<std::string, 4> titles{};
    std::string score_line;
    int bottom_mode = 0;
    const bool multi;

    void schedule(double seconds, std::function<void()> fn) override;
    void set_showing_bottom(int) override {}
    void set_total_attack_score(std::int64_t) override {}
    void set_game_over() override {}
    void set_enabled(const std::string& button, bool on) override;
    void set_message(const std::string& text) override;
    void update_score_display() override { log("score_display"); }
    void play_sound(const std::string& name) override { log("sound " + name); }
    void stop_sound(const std::string& name) override { log("stop_sound " + name); }
    void update_bottom_display() override { log("bottom_display"); }
    void clear_trick_display() override { log("clear_tricks"); }
    void open_records_popup(bool won) override { log(std::string("records_popup ") + (won ? "won" : "lost")); }
    void update_records_popup(bool level_up, bool title_up) override {
        log(std::string("records_refresh") + (level_up ? " level" : "") + (title_up ? " title" : ""));
    }
    void add_level_up_image() override { log("level_up_img add"); }
    void remove_level_up_image() override { log("level_up_img remove"); }
    void add_title_up_image() override { log("title_up_img add"); }
    void remove_title_up_image() override { log("title_up_img remove"); }
    void open_warning_popup(const std::string&, const std::string&, bool) override {}
    void open_login_popup() override {}
    const tessaro::TableEnvironment& environment() const override { return env_; }
    void offer_calls(std::array<int, 6>) override {}
    void set_calling_buttons(const std::vector<rules_engine::Suit>& names, bool on) override;
    void disable_calling_buttons() override;
    void set_host_label(int seat, const std::string& text) override;
    void update_player_score(std::optional<std::array<int, 4>> scores, bool clear_score) override;
    void update_trick_display(const rules_engine::Trick& trick, int player_id,
                              std::optional<rules_engine::Card> called_card, std::optional<int> card_status) override;
    void show_auto_play_taken(const std::string&, bool) override {}
    void replay_tricks(const std::vector<rules_engine::Trick>&, const std::optional<rules_engine::Trick>&,
                       std::stop_token) override {}
    void clear_bottom_area() override { log("clear_bottom"); }
    void update_hand_display() override;
    void clear_host_label() override;
    void update_host_label() override {}
    void update_trump_display(bool show_called, bool show_trump) override;
    void animate_pickup_bottom(int player_id, std::optional<double> duration, const std::string& t_mode) override;
    void animate_assign_bottom(int player_id) override { log("assign_flight " + std::to_string(player_id)); }
    void open_anti_call_prompt(std::weak_ptr<tessaro::HumanInput>, std::uint64_t) override {}

    void update_player_local_display(int player_id, std::optional<std::string> nickname,
                                     std::optional<std::string> avatar_file, std::optional<int> title_level) override;
    void screen_switch(bool single_to_multiple) override;
    void show_bottom(int mode) override;
    void show_attack_score(const std::string& text) override;
    bool has_button(const std::string& button) const override { return button != "new_button" || !multi; }

private:
    void log(std::string line);
    Screens& screens_;
    tessaro::TableEnvironment env_;
};

struct Screens {
    // The tables read the round from `live`, which must outlive them.
    explicit Screens(tessaro::RoundStore& live);
    tessaro::RoundStore& live;
    RecordingTable single;
    RecordingTable multi;
    RecordingTable* shown;
    std::vector<std::string> log;          // every table call, "[m]" or "[s]" first
    std::vector<std::string> hand_shown;   // the hand at each redraw, as text
};

// A table socket that records the commands it is given.
class RecordingLink final : public tessaro::online::TableLink {
public:
    explicit RecordingLink(const tessaro::online::LinkSpec& spec, std::vector<Json>& sent) : spec(spec), sent_(sent) {}
    const std::string& table_id() const override { return spec.table_id; }
    void start() override { sent_.push_back({{"do", "start"}, {"path", spec.ws_path}}); }
    void disconnect() override { sent_.push_back({{"do", "disconnect"}}); }
    void start_game() override { sent_.push_back({{"type", "start_game"}}); }
    void call_card(rules_engine::Suit suit, int seat_no) override {
        sent_.push_back({{"type", "call_card"}, {"suit", std::string(rules_engine::text(suit))}, {"seat_no", seat_no}});
    }
    void anti_call(std::optional<rules_engine::Suit> trump) override {
        sent_.push_back({{"type", "anti_call"},
                         {"anti_called_trump", trump ? Json(std::string(rules_engine::text(*trump))) : Json()}});
    }
    void put_down_bottom(bool is_baguo, const std::vector<rules_engine::Card>& bottom, const Json& counts) override;
    void play_cards(const std::vector<rules_engine::Card>& cards) override;
    void stop_game() override { sent_.push_back({{"type", "stop_game"}}); }
    void stop() override {
        stop_game();
        disconnect();
    }
    tessaro::online::LinkSpec spec;

private:
    std::vector<Json>& sent_;
};

// The session over the recording tables, REST to the fake service.
struct Rig {
    // `customise` may replace the session's callbacks before it is built.
    explicit Rig(bool chinese = false, bool real_sockets = false,
                 std::function<void(tessaro::online::OnlineServices&)> customise = {});
    ~Rig();

    // Runs what is due and what the workers posted until the queue is idle.
    void settle();
    // Moves the manual clock, running every callback on the way.
    void advance(double seconds);
    // One pass of a round against the service: handles what the sockets and
    // workers handed over, runs what is due, and moves the clock by `seconds`
    // only while nothing is on its way (the service waits for the client, no
    // REST reply is outstanding), so that a slow thread never lets game time pass.
    void round_pass(double seconds = 0.05);
    // Delivers a table message of the current link / a presence notification, then settles.
    void table(const Json& message);
    void presence(const Json& data);
    // Seated as guest at `table_id` with `seat`.
    void seat_as_guest(int seat, const std::string& table_id = "t1");
    std::shared_ptr<tessaro::HumanInput> human() const { return live.human_input(); }
    std::string hand_text() const;
    // Commands sent on the table socket (types only, ping and state requests left out).
    std::vector<std::string> sent_types() const;

    game_clock::ScopedManual manual;
    // The round the session writes and the tables read.
    tessaro::RoundStore live;
    tessaro_test::FakeGameService service;
    std::shared_ptr<api_link::SecureAPIClient> api;
    Screens screens{live};
    std::vector<Json> sent;
    std::vector<std::string> popups;
    std::vector<Json> results;
    bool chinese = false;
    bool real_sockets = false;
    // When set, the table on display in place of the recording tables.
    std::function<tessaro::OnlineTable*()> table_override;
    std::unique_ptr<TableSession> session;
};

// "7♥" style.
std::string card_text(rules_engine::Card c);
std::string cards_text(const std::vector<rules_engine::Card>& cards);
Json wire(const std::vector<std::string>& cards);  // {"7♥", "BJ"} -> [["7","♥"],["BJ","BJ"]]

// A round file of tests/tessaro_online/data, parsed.
Json read_round_file(const std::string& name);
// What the client must do in a round file: the bottom it buries, its plays
// in order, and the file's round.result.
struct RoundFileMoves {
    std::vector<rules_engine::Card> bottom;
    std::vector<std::vector<rules_engine::Card>> plays;
    Json result;
    void take(const Json& step);  // reads one step of the file
};
// Selects these cards in the human's hand, each copy once, in this order.
bool select_cards(tessaro::HumanInput& seat, const std::vector<rules_engine::Card>& cards);

// Runs the client until `done()` holds: the manual clock moves by 0.1 s a step
// up to `game_seconds`, the sockets and REST workers get real time besides
// (up to a minute, against a hang only).
bool settle_until(const std::function<bool()>& done, double game_seconds);

}  // namespace online_test
