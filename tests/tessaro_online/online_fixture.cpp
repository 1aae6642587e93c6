#include "online_fixture.h"

#include <QCoreApplication>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "services/api_link/secure_api_client.h"
#include "tests/support/scripted_token_source.h"
#include "tessaro/online/wire_values.h"
#include "widget_kit/gui_dispatcher.h"

namespace online_test {

namespace {

std::shared_ptr<const tessaro::Texts> test_texts() {
    // Built once and shared as read-only. Both languages get this same set, so texts taken from it
    // do not change with the Rig's language.
    static const auto texts = [] {
        auto t = std::make_shared<tessaro::Texts>();
        t->suit_names = {"Spades", "Hearts", "Clubs", "Diamonds", "Black Joker", "Red Joker"};
        t->player_host_text = "Host";
        t->player_partner_text_1 = "Partner";
        t->player_partner_text_2 = "Alone";
        t->baguo_message = "Baguo!";
        t->wait_anti_call_message = "Waiting for anti-calls";
        t->reveal_called_card_message = "The called card is ";
        t->partner_revealed_message = "The partner is known";
        t->protect_host_message_s = "Host side won";
        t->protect_host_message_f = "Host side lost";
        return std::shared_ptr<const tessaro::Texts>(t);
    }();
    return texts;
}

}  // namespace

std::string card_text(rules_engine::Card c) {
    // A joker is named by its rank alone; any other card is rank and suit together, such as 10♥.
    if (c.rank == rules_engine::Rank::BJ || c.rank == rules_engine::Rank::RJ) return std::string(rules_engine::text(c.rank));
    return std::string(rules_engine::text(c.rank)) + std::string(rules_engine::text(c.suit));
}

std::string cards_text(const std::vector<rules_engine::Card>& cards) {
    std::string out;
    // The space goes in front of each card except the first: "7♠ 5♣", and an empty string for no
    // cards.
    for (const auto c : cards) out += (out.empty() ? "" : " ") + card_text(c);
    return out;
}

// Each card becomes a pair: "10♥" has five bytes, the first two give "10" and the last three the
// suit. A joker repeats its name, as in ["RJ","RJ"]. Any other text must end in a suit symbol.
Json wire(const std::vector<std::string>& cards) {
    Json out = Json::array();
    for (const auto& c : cards) {
        if (c == "BJ" || c == "RJ") out.push_back({c, c});
        else {
            // The suit is the last character, three bytes of UTF-8.
            out.push_back({c.substr(0, c.size() - 3), c.substr(c.size() - 3)});
        }
    }
    return out;
}

// --- RecordingTable ---------------------------------------------------------------

RecordingTable::RecordingTable(Screens& screens, bool is_multi) : multi(is_multi), screens_(screens) {
    env_.texts = [] { return test_texts(); };
}

// Both tables write to one log, so the order of calls across them can be checked; the prefix tells
// which table was called.
void RecordingTable::log(std::string line) { screens_.log.push_back((multi ? "[m] " : "[s] ") + std::move(line)); }

// Uses the real scheduler, so a delayed step waits until a test moves the manual clock past it.
void RecordingTable::schedule(double seconds, std::function<void()> fn) { widget_kit::schedule_once(seconds, std::move(fn)); }

void RecordingTable::set_enabled(const std::string& button, bool on) {
    // A button that was never set has no entry, which tests can tell apart from one switched off.
    enabled[button] = on;
    log(button + (on ? " on" : " off"));
}

void RecordingTable::set_message(const std::string& text) {
    message = text;
    log("message " + text);
}

void RecordingTable::set_calling_buttons(const std::vector<rules_engine::Suit>& names, bool on) {
    // The suit's numeric value is the index. Suits not named keep their state; only
    // disable_calling_buttons and clear_host_label reset them all.
    for (const auto s : names) calling[static_cast<std::size_t>(s)] = on;
    std::string line = "calling";
    for (const auto s : names) line += " " + std::string(rules_engine::text(s));
    log(line + (on ? " on" : " off"));
}

void RecordingTable::disable_calling_buttons() {
    calling.fill(false);
    log("calling all off");
}

void RecordingTable::set_host_label(int seat, const std::string& text) {
    host_labels[static_cast<std::size_t>(seat)] = text;
    log("host_label " + std::to_string(seat) + " " + text);
}

void RecordingTable::update_player_score(std::optional<std::array<int, 4>> scores, bool clear_score) {
    std::string line = "player_score";
    if (scores)
        for (int s : *scores) line += " " + std::to_string(s);
    log(line + (clear_score ? " clear" : ""));
}

void RecordingTable::update_trick_display(const rules_engine::Trick& trick, int player_id,
                                          std::optional<rules_engine::Card> called_card, std::optional<int> status) {
    std::string line = "trick " + std::to_string(player_id);
    // The status is logged only along with a called card, with 0 standing for none given.
    if (called_card) line += " card " + card_text(*called_card) + " status " + std::to_string(status.value_or(0));
    for (const auto& e : trick) line += " [" + std::to_string(e.player) + ": " + cards_text(e.cards) + "]";
    log(line);
}

void RecordingTable::update_hand_display() {
    // The hand is read from the live round at the moment of the call, so the list keeps what each
    // redraw would have shown. Without a seat an empty hand is recorded.
    auto seat = screens_.live.human_input();
    const std::string hand = seat ? cards_text(seat->hand_snapshot()) : "";
    screens_.hand_shown.push_back(hand);
    log("hand " + hand);
}

// Clears more than its name says: the message, score line, play and assign buttons and calling
// buttons go too. Names, avatars, titles and the bottom mode stay.
void RecordingTable::clear_host_label() {
    message.clear();
    host_labels.fill("");
    score_line.clear();
    enabled["play_button"] = enabled["assign_button"] = false;
    calling.fill(false);
    log("clear_host_label");
}

void RecordingTable::update_trump_display(bool show_called, bool show_trump) {
    log(std::string("trump_display") + (show_called ? " called" : "") + (show_trump ? " trump" : ""));
}

void RecordingTable::animate_pickup_bottom(int player_id, std::optional<double> duration, const std::string& t_mode) {
    // The duration is cut to four characters to keep log lines short and stable: 0.8 prints as
    // 0.800000 and is logged as 0.80.
    log("pickup_flight " + std::to_string(player_id) + (duration ? " " + std::to_string(*duration).substr(0, 4) : "") +
        " " + t_mode);
}

void RecordingTable::update_player_local_display(int player_id, std::optional<std::string> nickname,
                                                 std::optional<std::string> avatar_file,
                                                 std::optional<int> title_level) {
    // The placeholders show that the caller passed no value, as opposed to an empty text.
    names[static_cast<std::size_t>(player_id)] = nickname.value_or("<nickname>");
    avatars[static_cast<std::size_t>(player_id)] = avatar_file.value_or("<default avatar>");
    // kKeepTitle leaves the recorded title as it was, whereas an absent level is recorded as 1.
    if (title_level != tessaro::kKeepTitle)
        titles[static_cast<std::size_t>(player_id)] = std::to_string(title_level.value_or(1));
    log("seat " + std::to_string(player_id) + " " + names[static_cast<std::size_t>(player_id)] + " " +
        avatars[static_cast<std::size_t>(player_id)] + " " + titles[static_cast<std::size_t>(player_id)]);
}

// The opening line is written directly into the table coming up, so no message entry is logged.
// The table going away keeps its last line, and the log entry carries the prefix of the table that
// was called.
void RecordingTable::screen_switch(bool single_to_multiple) {
    screens_.shown = single_to_multiple ? &screens_.multi : &screens_.single;
    screens_.shown->message = single_to_multiple ? "Waiting for friends to join ..." : "Returned to single player mode.";
    log(single_to_multiple ? "switch to multi" : "switch to single");
}

void RecordingTable::show_bottom(int mode) {
    bottom_mode = mode;
    std::string line = "show_bottom " + std::to_string(mode);
    if (mode == 2)
        line += " " + cards_text(screens_.live.with([](const tessaro::LiveRound& r) { return r.bottom_cards; }));
    log(line);
}

void RecordingTable::show_attack_score(const std::string& text) {
    score_line = text;
    log("score " + text);
}

// The tables only store the reference to this object while it is still being built. They and the
// shown pointer refer back to it, so a Screens must stay where it was made.
Screens::Screens(tessaro::RoundStore& round) : live(round), single(*this, false), multi(*this, true), shown(&single) {}

// --- RecordingLink ----------------------------------------------------------------

void RecordingLink::put_down_bottom(bool is_baguo, const std::vector<rules_engine::Card>& bottom, const Json& counts) {
    // Recorded in wire form under its type, so tests can compare commands as JSON and sent_types()
    // can list them.
    sent_.push_back({{"type", "put_down_bottom"},
                     {"is_baguo", is_baguo},
                     {"bottom_cards", tessaro::online::cards_json(bottom)},
                     {"calling_card_counts", counts}});
}

void RecordingLink::play_cards(const std::vector<rules_engine::Card>& cards) {
    sent_.push_back({{"type", "play_cards"}, {"cards_played", tessaro::online::cards_json(cards)}});
}

// --- Rig --------------------------------------------------------------------------

Rig::Rig(bool zh, bool sockets, std::function<void(tessaro::online::OnlineServices&)> customise)
    : chinese(zh), real_sockets(sockets) {
    auto tokens = std::make_shared<tessaro_test::ScriptedTokenSource>("acc", "ref");
    api = std::make_shared<api_link::SecureAPIClient>(service.base_url(), tokens, "en");
    tessaro::online::OnlineServices s;
    s.api = api;
    // Asked anew on each call: a screen switch, or a test setting shown to null, takes effect at
    // once. An override, when set, takes precedence.
    s.table = [this]() -> tessaro::OnlineTable* { return table_override ? table_override() : screens.shown; };
    if (!real_sockets) {
        s.make_link = [this](const tessaro::online::LinkSpec& spec) {
            // The link gets the Rig's own list, so the commands remain readable after the session
            // has dropped the link.
            return std::make_unique<RecordingLink>(spec, sent);
        };
    } else {
        s.make_link = [this](const tessaro::online::LinkSpec& spec) {
            socket_hub::Timing timing;
            // Real sockets do not follow the manual clock, so their waits are scaled down to keep
            // the tests quick.
            timing.time_scale = 0.01;
            return tessaro::online::make_socket_link(api, spec, timing);
        };
    }
    s.chinese = [this] { return chinese; };
    s.warning_popup = [this](const std::string& title, const std::string& message) {
        // All kinds of popup and the sign-out share one list, so tests can also check the order
        // between them.
        popups.push_back("warning " + title + " | " + message);
    };
    s.sign_out = [this] { popups.push_back("sign_out"); };
    s.invite_popup = [this](const Json& host_id, const std::string& host_name, const Json& table_id) {
        popups.push_back("invite " + host_id.dump() + " " + host_name + " " + table_id.dump());
    };
    s.join_request_popup = [this](const Json& request_id, const std::string& who) {
        popups.push_back("join_request " + request_id.dump() + " " + who);
    };
    s.anti_call_popup = [this] { popups.push_back("anti_call_popup"); };
    s.round_results = [this](const Json& a, const Json& b, const Json& c, const Json& d) {
        results.push_back(Json::array({a, b, c, d}));
    };
    // Runs after the defaults are set and before the session takes them, so a test can replace any
    // single service.
    if (customise) customise(s);
    session = std::make_unique<TableSession>(live, std::move(s));
}

Rig::~Rig() {
    // The session goes first, while the screens, service and lists that its callbacks use still
    // exist. The clock is shared by all rigs, so what is left on it must run out here and not in
    // the next test.
    session.reset();
    // Callbacks of this rig still waiting on the clock run against nothing.
    widget_kit::advance_clock(30.0);
}

// Pumps events and due callbacks without moving the clock, until the session has nothing more to
// do at the present time.
void Rig::settle() {
    // Real time only ends a queue that never settles.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
        QCoreApplication::processEvents();
        widget_kit::run_due_callbacks();
        // Idle, or the running task waits for the clock to move.
        const auto settled = [this] {
            const auto& q = session->queue();
            // A task waiting on the clock counts as settled, since nothing in this loop moves the
            // clock and waiting for it would last until the limit.
            return (!q.busy() && q.waiting() == 0) || q.waits_on_clock();
        };
        if (settled()) {
            QCoreApplication::processEvents();
            // Idle must hold twice: events handled just now may have queued more work. It returns
            // only if the second round ran no callback and the queue is still settled.
            if (widget_kit::run_due_callbacks() == 0 && settled()) return;
        }
        // Leaves time for worker threads whose replies the queue may be waiting for.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Does not stop the test, so its later checks still run and show how far the session got.
    ADD_FAILURE() << "the online queue did not settle within 60 s of real time";
}

void Rig::advance(double seconds) {
    // Events are handled while the clock moves, so steps triggered on the way can take part before
    // settle() finishes the rest.
    widget_kit::advance_clock(seconds, [] { QCoreApplication::processEvents(); });
    settle();
}

// A single pass without waiting, meant to be called repeatedly by a loop that plays a round
// against the service.
void Rig::round_pass(double seconds) {
    QCoreApplication::processEvents();
    widget_kit::run_due_callbacks();
    const auto play = service.round_play();
    const auto& q = session->queue();
    // The clock stands still while the service is playing and not waiting, or while a task is busy
    // with something other than the clock. Otherwise time would run on before a message under way
    // had arrived.
    const bool on_the_way = (play.running && !play.waiting) || (q.busy() && !q.waits_on_clock());
    if (!on_the_way) widget_kit::advance_clock(seconds, [] { QCoreApplication::processEvents(); });
}

void Rig::table(const Json& message) {
    const Json type = message.value("type", Json());
    // A type that is missing or not a string is passed on as empty instead of throwing here, so
    // odd messages can be delivered too.
    session->on_table_event(session->link_serial(), {type.is_string() ? type.get<std::string>() : "", message});
    settle();
}

void Rig::presence(const Json& data) {
    Json d = data;
    // Overwrites any type in the data, so callers need to give only the event and its fields.
    d["type"] = "notify";
    session->on_presence_event({"notify", d});
    settle();
}

void Rig::seat_as_guest(int seat, const std::string& table_id) {
    // The reply must be in place before enter_table asks for it, and its seat_no is what seats the
    // client. The id is encoded so that the path matches the one requested.
    service.script("POST", "/table/join/" + api_link::PathId(table_id).encoded() + "/",
                   tessaro_test::ScriptedReply::json(200, {{"ok", true}, {"seat_no", seat}}));
    session->enter_table(Json(table_id));
    settle();
}

std::string Rig::hand_text() const {
    auto seat = human();
    return seat ? cards_text(seat->hand_snapshot()) : "<no seat>";
}

// Keeps the order of sending and skips entries without a type.
std::vector<std::string> Rig::sent_types() const {
    std::vector<std::string> out;
    for (const auto& j : sent)
        if (j.contains("type")) out.push_back(j["type"]);
    return out;
}

Json read_round_file(const std::string& name) {
    std::ifstream in(std::string(TESSARO_SOURCE_DIR) + "/tests/tessaro_online/data/" + name);
    std::stringstream text;
    text << in.rdbuf();
    // A missing file reads as empty text, which parse rejects with an exception.
    return Json::parse(text.str());
}

// Collects the moves from one step of a recorded round. A later bottom or result replaces the
// earlier one, while plays add up in order. Each key is tested first, because [] on a const Json
// needs it to exist.
void RoundFileMoves::take(const Json& s) {
    if (s.contains("await") && s["await"]["type"] == "put_down_bottom")
        bottom = *tessaro::online::wire_cards(s["await"]["bottom_cards"]);
    if (s.contains("await") && s["await"]["type"] == "play_cards")
        plays.push_back(*tessaro::online::wire_cards(s["await"]["cards_played"]));
    if (s.contains("presence") && s["presence"]["event"] == "round.result") result = s["presence"];
}

// Replaces the current selection. On failure the cards found so far stay selected, and the next
// call clears them.
bool select_cards(tessaro::HumanInput& seat, const std::vector<rules_engine::Card>& cards) {
    seat.clear_selection();
    const auto hand = seat.hand_snapshot();
    std::vector<bool> used(hand.size());
    for (const auto c : cards) {
        bool found = false;
        for (std::size_t i = 0; i < hand.size() && !found; ++i) {
            // Marks positions instead of comparing cards alone, so asking for 5♣ twice picks two
            // different copies and does not toggle the first one off again.
            if (used[i] || hand[i] != c) continue;
            used[i] = true;
            // An absent answer counts as not selected, and the search goes on to the next equal
            // card.
            found = seat.toggle_selected(i, hand).value_or(false);
        }
        if (!found) return false;
    }
    return true;
}

// Runs the client until `done()` holds: the manual clock moves by 0.1 s a step
// up to `game_seconds`, the sockets and REST workers get real time besides.
bool settle_until(const std::function<bool()>& done, double game_seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    double moved = 0;
    // The condition is tested before each step, so the clock stops as soon as it holds. Once the
    // game time is used up, the loop goes on in real time only.
    while (!done() && std::chrono::steady_clock::now() < limit) {
        // Ten additions of 0.1 give slightly less than 1.0, so without the small margin a limit of
        // one second would take an eleventh step.
        if (moved < game_seconds - 1e-9) {
            widget_kit::advance_clock(0.1, [] { QCoreApplication::processEvents(); });
            moved += 0.1;
        }
        QCoreApplication::processEvents();
        widget_kit::run_due_callbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked once more, so a condition met during the last pass still counts after the time limit.
    return done();
}

}  // namespace online_test
