/*
 * Plays a scripted multiplayer round through the online popups, from an invitation to the upload
 * of the results, against the fake service. The script wraps a round file in an invitation and a
 * run of table notices held back by named gates. The rig connects the session's popup callbacks to
 * the online parts and sizes the multiplayer table. Its play loop then steps the manual clock,
 * clicks what a player would click and releases the gate the service waits at, so that client and
 * service advance in turn. Gate names and their order must agree between the script and the stages
 * of that loop.
 */
#include "popup_round.h"

#include <QCoreApplication>
#include <QPlainTextEdit>

#include <chrono>
#include <thread>

#include "tessaro/online/wire_values.h"
#include "tessaro/progress/player_records.h"
#include "tessaro/progress/records_hook.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/window_scaling.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/styled_spinner.h"

namespace online_test {

namespace {

using Kind = tessaro::online::OnlinePopups::Kind;
using tessaro_test::ScriptedReply;

// Extra fields land beside "type" and "event" at the top level, not in a nested object; a field
// with one of those two names would overwrite it.
Json notify(const char* event, Json fields = Json::object()) {
    Json out{{"type", "notify"}, {"event", event}};
    for (auto& [k, v] : fields.items()) out[k] = v;
    return out;
}

// The id in the encoded form used in a request path. Scripted replies and the later lookups of
// recorded requests are built from the same string, so they cannot drift apart.
std::string route_id(const std::string& id) { return api_link::PathId(id).encoded(); }

// Events are handled on the way through the advance and once more after it, so that work queued by
// the last timer is done before the caller looks at the widgets.
void step_clock(double seconds) {
    widget_kit::advance_clock(seconds, [] { QCoreApplication::processEvents(); });
    QCoreApplication::processEvents();
}

// Null unless exactly one popup of the kind is open, which lets the play loop use it as a "not
// there yet" test and try again on its next pass.
widget_kit::RoundedButtonImg* button_in(tessaro::online::OnlinePopups& popups, Kind kind, const char* name) {
    const auto open = popups.open_popups(kind);
    return open.size() == 1 ? open[0]->findChild<widget_kit::RoundedButtonImg*>(QString::fromLatin1(name)) : nullptr;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// Name to user id. Json is an ordered_json, so the names stay in this written order and are not
// sorted.
Json PopupRoundScript::players() { return Json{{"Dee", 13}, {"Me", 12}, {"Eve", 14}, {"Bob", 11}}; }

// Builds the service's steps and, through take(), collects from the same file the bottom and the
// plays that the client must make.
PopupRoundScript::PopupRoundScript(const std::string& round_file) {
    const Json file = read_round_file(round_file);
    // The invitation on the presence socket; the table's part once Join Table connects it.
    steps = Json::array({Json{{"await_connect", "presence"}},
                         Json{{"presence", notify("table.invite", {{"host_id", 10},
                                                                   {"host_name", "Ann"},
                                                                   {"table_id", table_id}})}},
                         Json{{"await_connect", "table"}}});
    bool spliced = false;
    for (const auto& s : file) {
        // The connects are already at the head of the list, presence first and then table; a
        // second wait for a connection from the file would hold up the round.
        if (s.contains("await_connect")) continue;
        steps.push_back(s);
        take(s);
        // The notices go in once, straight after the file's first table_state; later states are
        // copied as they are. The step itself was pushed and taken above, so nothing of the file
        // is lost here.
        if (spliced || !s.contains("table") || s["table"].value("type", "") != "table_state") continue;
        spliced = true;
        // Each notice waits until the client has answered what came before it.
        Json seats = s["table"]["seats"];
        // A copy of the file's seats with seat 0 given to the requester. It is sent after the
        // "joined" gate, so that the full state agrees with the seat update that came before it.
        seats["0"] = {{"user_id", 14}, {"nickname", requester}, {"avatar", "avatar_30.zip"}, {"title_level", 1}};
        // Seat 0 leaves and seat 2 becomes host. Seat 2 is the one the scripted join reply gives
        // to the client, so this step turns the guest into the manager who may answer the join
        // request and mute a player.
        for (Json step : {Json{{"await_release", "chat_sent"}},
                          Json{{"table", notify("table.chat_message", {{"sender_name", "Cleo"}, {"message", message}})}},
                          Json{{"await_release", "chat_echo"}},
                          Json{{"table", {{"type", "table_seat_update"},
                                          {"action", "left"},
                                          {"seat_no", 0},
                                          {"nickname", "Ann"},
                                          {"new_host_seat_no", 2}}}},
                          Json{{"await_release", "manager"}},
                          Json{{"presence", notify("table.join_request", {{"request_id", request_id},
                                                                          {"requester_nickname", requester}})}},
                          Json{{"await_release", "accepted"}},
                          Json{{"table", {{"type", "table_seat_update"},
                                          {"action", "joined"},
                                          {"seat_no", 0},
                                          {"nickname", requester},
                                          {"avatar", "avatar_30.zip"},
                                          {"title_level", 1}}}},
                          Json{{"await_release", "joined"}},
                          Json{{"table", {{"type", "table_state"}, {"seats", seats}}}},
                          Json{{"await_release", "muted"}},
                          Json{{"table", notify("table.mute_message", {{"muted_name", muted}})}},
                          Json{{"await_release", "mute_notice"}}})
            steps.push_back(step);
    }
}

// The callbacks reach the online parts through this object when they are called. The parts are
// made last, as they need the api and the view, so no popup callback may run before the
// constructor ends.
PopupRoundRig::PopupRoundRig(bool chinese, QSize size)
    : rig(chinese, true,
          [this](tessaro::online::OnlineServices& s) {
              s.invite_popup = [this](const Json& host_id, const std::string& host_name, const Json& table_id) {
                  parts->popups.on_table_invite_popup(host_id, host_name, table_id);
              };
              s.join_request_popup = [this](const Json& request_id, const std::string& who) {
                  parts->popups.on_join_request_popup(request_id, who);
              };
              // The raw results are recorded before they are passed on, so a test can compare them
              // with the file whatever the results handler does.
              s.round_results = [this](const Json& a, const Json& b, const Json& c, const Json& d) {
                  rig.results.push_back(Json::array({a, b, c, d}));
                  parts->results.on_round_results(a, b, c, d);
              };
          }),
      view(rig, [this](tessaro::MultiPlayerHandlers& h) {
          h.open_chat_popup = [this](QAbstractButton*) { parts->on_chat_button(); };
          h.open_mute_popup = [this](QAbstractButton*) { parts->on_mute_button(); };
      }) {
    // Default records and tunables make the outcome of the round end independent of what was in
    // the session before. The nickname is the sender name of the scripted chat echo, so the client
    // sees its own message come back.
    tessaro::session().write([](tessaro::SharedState& st) {
        st.player_records = tessaro::player_records_default();
        st.tunables = tessaro::Tunables{};
        st.params.set_nickname("Cleo");
    });
    auto& s = tessaro::session();
    // Taken before the new scale is published, because the destructor puts this snapshot back.
    scale_before = view.tables.state().snapshot();
    tessaro::publish_table_scale(view.tables.state(),
        tessaro::scale_for_window(size.width(), size.height(), s.window_sizes().INITIAL_WINDOW_SIZE, s.layout()));
    // The screen gets its size after the scale is published and before the forced update, so that
    // the layout is computed from both new values.
    view.multi_screen->resize(size);
    view.multi_root()->update_ui(true);
    QCoreApplication::processEvents();
    view.table_hooks.app_window = view.multi_screen.get();
    // Session and table are handed over as lookups, not as pointers, so a session or table
    // override set later is still found. Without an override the table lookup gives null.
    parts = tessaro::online::make_online_parts(
        s, startup, rig.api, [this] { return rig.session.get(); },
        [this]() -> tessaro::OnlineTable* { return rig.table_override ? rig.table_override() : nullptr; },
        tessaro::progress_hook(progress), view.shown);
}

// An open records popup is dismissed while the view still exists, and the window pointer is
// cleared because it points into the view that is about to be destroyed.
PopupRoundRig::~PopupRoundRig() {
    if (auto& p = view.records_popup.popup) p->dismiss();
    view.table_hooks.app_window = nullptr;
    tessaro::publish_table_scale(view.tables.state(), scale_before);
}

// Runs the script to its end and returns what was seen on the way. On a timeout it does not throw:
// the result is returned partly filled, and the caller has to check it.
PopupRoundSeen PopupRoundRig::play(const PopupRoundScript& script) {
    using tessaro::online::OnlinePopups;
    const std::string table = route_id(PopupRoundScript::table_id);
    const std::string chat_route = "/table/chat/" + table + "/";
    const std::string respond_route = "/table/respond-join/" + route_id(PopupRoundScript::request_id) + "/";
    const std::string players_route = "/table/" + table + "/human_players/";
    const std::string mute_route = "/table/" + table + "/mute_player/";
    // The replies are scripted before the round starts, since the client can send its first
    // request as soon as the invitation is clicked.
    rig.service.script("POST", "/table/join/" + table + "/", ScriptedReply::json(200, {{"ok", true}, {"seat_no", 2}}));
    rig.service.script("POST", chat_route, ScriptedReply::json(200, {{"ok", true}}));
    rig.service.script("POST", respond_route, ScriptedReply::json(200, {{"ok", true}}));
    rig.service.script("GET", players_route,
                       ScriptedReply::json(200, {{"ok", true}, {"players", PopupRoundScript::players()}}));
    rig.service.script("POST", mute_route, ScriptedReply::json(200, {{"ok", true}, {"muted", true}}));
    rig.service.script("PATCH", "/profile/progress/", ScriptedReply::json(200, {{"profile", Json::object()}}));
    rig.service.play_round(script.steps);
    socket_hub::PresenceOptions po;
    po.on_event = [this](const socket_hub::PresenceEvent& e) { rig.session->on_presence_event(e); };
    // Presence events are posted to the GUI queue, so the session and the popups handle them while
    // the loop below processes events.
    po.deliver = [](std::function<void()> fn) { widget_kit::post(std::move(fn)); };
    po.timing.time_scale = 0.01;
    socket_hub::PresenceWebSocketManager presence(rig.api, "device-1", std::move(po));
    presence.start();

    // Pending events are processed first, so that the hook finds the popup laid out.
    const auto opened = [this](const std::string& name) {
        QCoreApplication::processEvents();
        if (on_open) on_open(name);
    };
    // The message is saved before the gate opens, because the next notice may replace the line.
    // Four stages call this, so a full run leaves four messages: chat echo, manager, joined, mute
    // notice.
    const auto note = [this](PopupRoundSeen& seen, const char* gate) {
        seen.messages.push_back(view.message());
        rig.service.release_round(gate);
    };
    // The records popup is seen when it is open, whenever that is: the clock
    // moves on while the test waits, and it closes itself 5 s after opening.
    PopupRoundSeen seen;
    // Latches on the first sighting, so the hook runs once for the records popup even though this
    // is polled on many passes.
    const auto watch_records = [&] {
        if (seen.records_shown) return;
        if (auto& p = view.records_popup.popup; p && p->is_open()) {
            seen.records_shown = true;
            opened("records");
        }
    };
    tessaro::MultiPlayerScreen& screen = *view.multi_screen;
    // One stage is handled per pass. A stage whose condition does not hold yet leaves the switch
    // unchanged and is tried again after another 0.05 s of game time.
    enum class Stage { invite, chat, chat_sent, echo, manager, join_request, accepted, joined, mute, muted, notice, play };
    Stage stage = Stage::invite;
    // A limit in real time, against a hang; the manual clock has no part in it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (rig.service.round_play().running && std::chrono::steady_clock::now() < limit) {
        step_clock(0.05);
        watch_records();
        auto seat = rig.human();
        const std::string line = view.message();
        switch (stage) {
        case Stage::invite:
            if (auto* join = button_in(popups(), Kind::invite, "join_button")) {
                opened("invite");
                join->click();
                stage = Stage::chat;
            }
            break;
        case Stage::chat:
            if (!rig.session->at_table() || !seat || !view.multi_shown()) break;
            // Read while the client is still a guest; the manager stage later waits for this same
            // button to be enabled.
            seen.mute_enabled_as_guest = screen.mute_button->isEnabled();
            view.click(screen.chat_button);
            if (auto open = popups().open_popups(Kind::chat); open.size() == 1) {
                // The text is typed with spaces before it and a newline after it. The echo is
                // scripted with the bare message, so what the client made of the padding shows in
                // the recorded request, not in the echo.
                open[0]->findChild<QPlainTextEdit*>("msg_input")
                    ->setPlainText(QStringLiteral("  ") + QString::fromUtf8(PopupRoundScript::message) + "\n");
                opened("chat");
                button_in(popups(), Kind::chat, "button_send")->click();
                stage = Stage::chat_sent;
            }
            break;
        case Stage::chat_sent:
            // Both the request and the closing of the popup are awaited, so the echo cannot arrive
            // while the chat popup is still open.
            if (!rig.service.requests_to(chat_route).empty() && popups().open_popups(Kind::chat).empty()) {
                rig.service.release_round("chat_sent");
                stage = Stage::echo;
            }
            break;
        case Stage::echo:
            if (has(line, PopupRoundScript::message)) {
                note(seen, "chat_echo");
                stage = Stage::manager;
            }
            break;
        case Stage::manager:
            if (rig.session->is_table_host() && screen.mute_button->isEnabled()) {
                note(seen, "manager");
                stage = Stage::join_request;
            }
            break;
        case Stage::join_request:
            if (auto* accept = button_in(popups(), Kind::join_request, "accept_button")) {
                opened("join_request");
                accept->click();
                stage = Stage::accepted;
            }
            break;
        case Stage::accepted:
            if (!rig.service.requests_to(respond_route).empty() && popups().open_popups(Kind::join_request).empty()) {
                rig.service.release_round("accepted");
                stage = Stage::joined;
            }
            break;
        case Stage::joined:
            if (has(line, PopupRoundScript::requester)) {
                note(seen, "joined");
                view.click(screen.mute_button);
                stage = Stage::mute;
            }
            break;
        case Stage::mute:
            if (auto open = popups().open_popups(Kind::mute); open.size() == 1) {
                auto* spinner = open[0]->findChild<widget_kit::StyledSpinner*>("mute_spinner");
                // The names are read before the list is opened, and the choice after an option is
                // clicked, so the two show the spinner's offer and its final text.
                for (const auto& n : spinner->values()) seen.mute_names.push_back(n.toStdString());
                opened("mute");
                spinner->click();
                opened("mute_list");
                for (auto* option : spinner->option_buttons())
                    if (option->text() == QString::fromUtf8(PopupRoundScript::muted)) option->click();
                seen.mute_choice = spinner->text().toStdString();
                button_in(popups(), Kind::mute, "button_mute")->click();
                stage = Stage::muted;
            }
            break;
        case Stage::muted:
            if (!rig.service.requests_to(mute_route).empty() && popups().open_popups(Kind::mute).empty()) {
                rig.service.release_round("muted");
                stage = Stage::notice;
            }
            break;
        case Stage::notice:
            if (has(line, PopupRoundScript::muted)) {
                note(seen, "mute_notice");
                stage = Stage::play;
            }
            break;
        case Stage::play:
            if (!seat) break;
            // A pending bury is not enough: the hand must have reached 33 cards before the bottom
            // is selected from it. A failed selection is tried again on the next pass.
            if (!seen.buried && rig.session->bury_pending() && seat->hand_snapshot().size() == 33) {
                if (!select_cards(*seat, script.bottom)) break;
                seat->accept_bottom(seat->selected_cards());
                // The event is set after the cards are accepted, so whoever waits on it finds them
                // in place. The play below keeps the same order.
                seat->ready_to_assign_bottom.set();
                seen.buried = true;
            }
            // While the event is still set, the last play has not been taken up, and a second one
            // must not be given for the same turn. The count check keeps the index within the
            // script's plays.
            if (rig.session->play_pending() && !seat->ready_to_play.is_set() && seen.played < script.plays.size()) {
                if (!select_cards(*seat, script.plays[seen.played])) break;
                seat->accept_play(seat->selected_cards());
                seat->ready_to_play.set();
                ++seen.played;
            }
            break;
        }
        // Game time moves by itself, but the sockets and REST workers need real time to get on.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The round end runs to its upload; the promotion pictures come after it.
    // The clock moves only while the round end waits on it, so the records
    // popup (5 s) is still open whatever the upload takes.
    const auto end_limit = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    const auto uploaded = [this] { return !rig.service.requests_to("/profile/progress/").empty(); };
    while (!(uploaded() && seen.records_shown) && std::chrono::steady_clock::now() < end_limit) {
        rig.settle();
        watch_records();
        // Leaves before the clock is stepped again, so no game time passes once both the upload
        // and the popup have been seen.
        if (uploaded() && seen.records_shown) break;
        step_clock(0.1);
        watch_records();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Together 6.2 s of game time, more than the 5 s after which the records popup closes itself,
    // so it is gone before the table is left.
    rig.advance(1.2);
    rig.advance(5.0);
    rig.session->leave_table();
    rig.settle();
    // The presence callbacks use this rig and its session, so the socket is stopped before the
    // function returns.
    presence.shutdown(std::chrono::milliseconds(30000));
    return seen;
}

}  // namespace online_test
