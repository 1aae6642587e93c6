/*
 * Joins one online table session to the two table screens, the presence callbacks, the friends
 * panel's entry and the multiplayer buttons. wire_online comes first, since it stores the reach
 * that the other hooks look up and builds the popups before the session that calls them. The hooks
 * hold a pointer to the wiring and ask it for the session, table or parts when they run, so an
 * event arriving while one is null is dropped. A Start press goes through a check of the table
 * socket and a one-second clearing before the session starts the game. unwire_online takes the
 * pieces down again, session first.
 */
#include "tessaro/shell/online_wiring.h"

#include <QString>

#include <memory>
#include <utility>

#include <spdlog/spdlog.h>

#include "tessaro/online/online_parts.h"
#include "tessaro/online/screen_table.h"
#include "tessaro/online/wire_values.h"
#include "tessaro/round/anticall_popup.h"
#include "tessaro/round/live_round.h"
#include "tessaro/screens/table_entry.h"
#include "tessaro/session/session.h"
#include "tessaro/shell/app_wiring.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/app_services/sound_bank.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/signin/login_popup.h"
#include "tessaro/signin/login_state.h"
#include "tessaro/app_services/service_checks.h"
#include "tessaro/table/game_screen.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/line_label.h"

namespace tessaro {

namespace {

using Json = nlohmann::ordered_json;

// The session's table: the one of the two screens on display.
OnlineTable* table_on_display(const OnlineWiring& w) {
    // The answer is worked out afresh at each call by comparing root widgets, so a screen switch
    // needs no update here. Null means that no table is shown, or that the one shown belongs to
    // neither wired screen.
    GameScreen* shown = w.reach ? w.reach->shown_table.get() : nullptr;
    if (!shown) return nullptr;
    if (w.multi && w.multi->root() == shown) return w.multi.get();
    if (w.single && w.single->root() == shown) return w.single.get();
    return nullptr;
}

// The online tables' sound names. The deal is "deal_cards" here, while the round driver in
// round_handlers.cpp calls it "deal", so the two lookups are not interchangeable. An unknown name
// gives nullopt and the callers then stay silent.
std::optional<SoundId> sound_of(const std::string& name) {
    if (name == "deal_cards") return SoundId::sound_deal_cards;
    if (name == "call") return SoundId::sound_call;
    if (name == "anti_call") return SoundId::sound_anti_call;
    if (name == "play_card") return SoundId::sound_play_card;
    if (name == "flush") return SoundId::sound_flush;
    if (name == "tractor") return SoundId::sound_tractor;
    if (name == "won") return SoundId::sound_won;
    if (name == "lost") return SoundId::sound_lost;
    if (name == "level_up") return SoundId::sound_level_up;
    return std::nullopt;
}

// The records popup and the warnings are copied into the hooks now, so both must be in place
// before a screen is wired. The other hooks go through `wp` and look at the reach when they run,
// which lets them do nothing once it has been dropped.
ScreenTableHooks screen_table_hooks(OnlineWiring& w) {
    const OnlineWiring* wp = &w;
    ScreenTableHooks h;
    h.records_popup = w.records_popup;
    if (w.reach) h.warnings = &w.reach->warnings;
    h.anticall_popup = &w.anticall_popup;
    h.screen_switch = [wp](bool single_to_multiple) {
        if (wp->reach) wp->reach->table_entry.screen_switch(single_to_multiple);
    };
    h.play_sound = [wp](const std::string& name) {
        const auto id = sound_of(name);
        if (!id || !wp->reach) return;
        SoundBank& sounds = wp->reach->sounds;
        if (*id != SoundId::sound_deal_cards) {
            sounds.play_effect(*id);
            return;
        }
        // The deal sound loops from the deal's start until it is stopped.
        sounds.loop_effect(*id);
    };
    h.stop_sound = [wp](const std::string& name) {
        const auto id = sound_of(name);
        if (!id || !wp->reach) return;
        // The handle may be null, and a sound that is not loaded or not playing is left untouched.
        if (SoundHandle s = wp->reach->sounds.sound(*id); s && s->is_loaded() && s->is_playing()) s->stop();
    };
    h.avatar_path = [](const std::string& file_name) { return (session().paths().avatar_path / file_name).string(); };
    h.open_login_popup = [wp] {
        if (wp->reach) signin::open_login_popup(nullptr, wp->reach->sign_in_deps);
    };
    return h;
}

// The current table's socket as the application's stop leaves it.
class SessionTableSocket final : public TableSocket {
public:
    SessionTableSocket(const OnlineWiring& w, std::string table_id) : wiring_(w), table_id_(std::move(table_id)) {}
    std::string table_id() const override { return table_id_; }
    void disconnect() override {
        // The session may have moved to another table since this socket was handed out. Comparing
        // the ids keeps a stale socket from cutting the newer link: one made for table "A" does
        // nothing once the link is on "B".
        online::TableSession* s = wiring_.table_session();
        if (s && s->link() && s->link()->table_id() == table_id_) s->link()->disconnect();
    }

private:
    const OnlineWiring& wiring_;
    std::string table_id_;
};

// The presence event the socket hub made, rebuilt from its data.
socket_hub::PresenceEvent presence_event(const Json& data) {
    // A missing, non-string or empty type falls back to "message". The whole record is passed on
    // as the data, its type field included.
    std::string type = "message";
    if (data.is_object() && data.contains("type") && data["type"].is_string() && !data["type"].get<std::string>().empty())
        type = data["type"].get<std::string>();
    return {type, data};
}

}  // namespace

// --- the session ------------------------------------------------------------------

OnlineWiring::OnlineWiring(RoundStore& live) : live_round(live) {}
// Defined here because the header only forward-declares the types behind some of the unique_ptrs,
// and deleting them needs the complete types.
OnlineWiring::~OnlineWiring() = default;

void wire_online(OnlineWiring& w, Session& s, ServiceConnections& c, const OnlineReach& reach) {
    // A session from an earlier wiring goes first, before the reach and the parts it may call are
    // replaced.
    w.session.reset();
    // OnlineReach consists of references and cannot be assigned, so a new one is constructed in
    // place.
    w.reach.emplace(reach);
    w.connections = &c;
    // Without a REST client no session is built. table_session() then stays null, which the hooks
    // and buttons check before each use.
    if (!c.api_client) return;
    OnlineWiring* wp = &w;
    online::OnlineServices o;
    o.api = c.api_client;
    o.table = [wp] { return table_on_display(*wp); };
    o.make_link = [api = c.api_client](const online::LinkSpec& spec) {
        return online::make_socket_link(api, spec, {}, announced_ca_bundle());
    };
    o.chinese = [&s] { return s.is_chinese(); };
    // Raised by a handler: the popup opens 0.1 s later.
    o.warning_popup = [&warnings = reach.warnings](const std::string& title, const std::string& message) {
        widget_kit::schedule_once(0.1, [&warnings, title, message] {
            warnings.open(QString::fromStdString(title), QString::fromStdString(message));
        }, &warnings);
    };
    o.sign_out = [&sign_in = reach.sign_in] { on_logout_success(sign_in); };
    ServiceConnections* conn = &c;
    // An id publishes a new socket object for that table. No id publishes null, and from then on a
    // Start press is refused.
    o.link_changed = [conn, wp](const std::optional<std::string>& table_id) {
        conn->set_table_ws(table_id ? std::make_shared<SessionTableSocket>(*wp, *table_id) : nullptr);
    };
    o.anti_call_popup = [wp, shown = &reach.shown_table] {
        // The popup may still be open when the session goes away, so the skip looks the session up
        // when it is pressed instead of keeping a pointer to it.
        auto skip = [wp] {
            if (online::TableSession* t = wp->table_session()) t->skip_anti_call();
        };
        open_anticall_popup(wp->anticall_popup, wp->live_round, shown->get(), true, wp->live_round.human_input(), 0,
                            skip);
    };
    // The parts are made before the session exists, so they receive functions that fetch the
    // session and the table later.
    w.parts = online::make_online_parts(
        s, reach.startup, c.api_client, [wp] { return wp->table_session(); }, [wp] { return table_on_display(*wp); },
        w.progress, reach.shown_table);
    // This has to happen before `o` is moved into the session on the next line, or the session
    // would be built without these three hooks.
    w.parts->fill(o);  // invite_popup, join_request_popup, round_results
    w.session = std::make_unique<online::TableSession>(w.live_round, std::move(o));

    PresenceCallbacks& presence = reach.presence;
    presence.on_event = [wp](const Json& data) {
        if (online::TableSession* t = wp->table_session()) t->on_presence_event(presence_event(data));
    };
    presence.on_kicked = [wp](const std::string& reason, int code) {
        if (online::TableSession* t = wp->table_session()) t->on_ws_kicked(reason, code);
    };
    presence.on_status = [](const std::string&) {};

    reach.table_entry.hooks.on_enter_table = [wp](std::optional<std::string> table_id, bool is_host,
                                                  std::optional<Json> together_list) {
        online::TableSession* t = wp->table_session();
        if (!t) return;
        // The session takes the id as JSON. An absent id stays nullopt, which is distinct from an
        // empty string.
        std::optional<Json> id;
        if (table_id) id = Json(*table_id);
        t->enter_table(std::move(id), is_host, std::move(together_list));
    };
}

void wire_online_single_player_screen(OnlineWiring& w, TableScreen& screen) {
    w.single = std::make_unique<ScreenOnlineTable>(screen, false, w.live_round, screen_table_hooks(w));
}

void wire_online_multi_player_screen(OnlineWiring& w, TableScreen& screen) {
    w.multi = std::make_unique<ScreenOnlineTable>(screen, true, w.live_round, screen_table_hooks(w));
}

MultiPlayerHandlers online_multi_player_handlers(OnlineWiring& w) {
    OnlineWiring* wp = &w;
    MultiPlayerHandlers h;
    h.start_new_game_multiplayer = [wp](QAbstractButton*) { start_playing_with_friends(*wp); };
    h.on_leave_table = [wp](QAbstractButton*) {
        if (online::TableSession* t = wp->table_session()) t->leave_table();
    };
    h.open_chat_popup = [wp](QAbstractButton*) {
        if (online::OnlineParts* p = wp->parts.get()) p->on_chat_button();
    };
    h.open_mute_popup = [wp](QAbstractButton*) {
        if (online::OnlineParts* p = wp->parts.get()) p->on_mute_button();
    };
    // The table is found from the pressed button, so the call does not depend on which table the
    // wiring considers on display.
    h.calling_trump_multi = [](QAbstractButton* b, int suit_ind) {
        if (GameScreen* table = table_of(b)) table->calling_trump_multi(b, suit_ind);
    };
    // Reselect, Assign and Play: the table view's own; the session's turns wait on the seat they mark.
    return h;
}

void start_playing_with_friends(OnlineWiring& w) {
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "==== Starting playing with friends ... ====");
    // Captures `w` by reference, which is fine because it is called only within this function.
    // With no table on display the refusal has nowhere to appear and is dropped.
    const auto refuse = [&w](const char* english, const char* chinese) {
        GameScreen* table = w.reach ? w.reach->shown_table.get() : nullptr;
        if (table) widget_kit::write_line(table->message_label, QString::fromUtf8(session().is_chinese() ? chinese : english));
    };
    // Both checks come before the flag is raised, so a refused press neither disturbs a running
    // round nor supersedes an earlier press.
    const std::shared_ptr<TableSocket> ws = w.connections ? w.connections->table_ws() : nullptr;
    if (!ws) {
        refuse("Need Table's server connection to start a new game.", "需要牌桌的服务器链接才能开始游戏。");
        return;
    }
    if (ws->table_id().empty()) {
        refuse("Need Table ID to start a new game.", "需要牌桌号才能开始游戏。");
        return;
    }
    // The clearing, paced on the GUI clock: the flag is held for 1 s, then
    // lowered, and the session resets the round and the table and sends the start.
    session().shutdown_flag.set();
    // Each accepted press takes the next number. With presses at 0 s and 0.4 s, numbered 1 and 2,
    // the callback at 1.0 s finds 2 and returns, and the one at 1.4 s lowers the flag and starts
    // one game.
    const std::uint64_t press = ++w.start_presses;
    OnlineWiring* wp = &w;
    widget_kit::schedule_once(1.0, [wp, press, alive = std::weak_ptr<int>(w.alive)] {
        // The weak pointer is tested first because `wp` may be read only while the wiring still
        // exists.
        if (alive.expired() || press != wp->start_presses) return;
        // Lowered before start_game, so that the new game does not begin with the shutdown flag
        // still raised.
        session().shutdown_flag.clear();
        if (online::TableSession* t = wp->table_session()) t->start_game();
    });
}

void unwire_online(OnlineWiring& w) {
    // The queue's workers are joined while the session is still there, since the queue belongs to
    // it.
    if (w.session) w.session->queue().join_workers();
    w.session.reset();
    // The parts go after the session, which holds hooks into them.
    w.parts.reset();
    w.single.reset();
    w.multi.reset();
    if (w.reach) {
        // These callbacks live in objects outside the wiring and hold a pointer to it. They are
        // emptied through the reach, so this must come before the reach itself is reset.
        w.reach->presence = {};
        w.reach->table_entry.hooks.on_enter_table = {};
    }
    w.reach.reset();
}

}  // namespace tessaro
