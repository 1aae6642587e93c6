/*
 * Turns game table actions into JSON commands and table messages into events, on top of the shared
 * socket core. The manager is a thin handle whose nested Core supplies the table's address, its
 * close and refusal rules and the delivery of events. Each command builds one object with a "type"
 * field and hands it to send_json. On every opened connection the core itself asks for the table
 * state, so a caller need not do so after connecting.
 */
#include "services/socket_hub/game_table_socket.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "services/socket_hub/socket_core.h"
#include "services/socket_hub/socket_link.h"
#include "services/socket_hub/socket_wire.h"

namespace socket_hub {

using detail::Link;

namespace {

// Each card becomes a two-element array, rank first. Starting from Json::array() makes an empty
// vector come out as [] instead of null.
Json cards_json(const std::vector<WireCard>& cards) {
    Json list = Json::array();
    for (const auto& [rank, suit] : cards) list.push_back(Json::array({rank, suit}));
    return list;
}

}  // namespace

struct GameTableWebSocketManager::Core final : detail::SocketCore {
    // The base is initialised before the members, so opts is still whole when its on_refused is
    // copied; it is moved into options last. The same two reasons are given for a refusal of the
    // upgrade (403, 401) and for the matching close codes.
    Core(std::shared_ptr<api_link::SecureAPIClient> client, std::string table, TableOptions opts)
        : SocketCore(std::move(client), "GameTableWS", opts,
                     {.pong_watchdog = true,
                      .close_codes = {{CODE_FORBIDDEN, {"forbidden", true}}, {CODE_UNAUTH, {"auth_failed"}}},
                      .upgrade_statuses = {{403, {"forbidden", true}}, {401, {"auth_failed"}}},
                      .error_status = "error",
                      .on_refused = opts.on_refused}),
          table_id(std::move(table)),
          options(std::move(opts)) {}

    // Constant for the life of the core, so the manager can hand out references to both members.
    const std::string table_id;
    const TableOptions options;

    std::string build_ws_url() const override {
        // The id is percent-encoded in the path, as the REST client does.
        std::string path = options.ws_path_tpl;
        const std::string placeholder = "{table_id}";
        const std::string encoded = api_link::PathId(table_id).encoded();
        // The search resumes behind the inserted id, so each placeholder is replaced once and the
        // inserted text is not scanned again. A template without the placeholder is left as it is.
        for (auto at = path.find(placeholder); at != std::string::npos; at = path.find(placeholder, at + encoded.size()))
            path.replace(at, placeholder.size(), encoded);
        return ws_url(path, "GameTableWS ws_path_tpl is empty. Expected like '/ws/gametable/{table_id}/'",
                      {{"table_id", table_id}, {"lang", api_client->language()}, {"ts", detail::unix_seconds_text()}});
    }

    void opened(const std::shared_ptr<Link>& link) override {
        // One table-state request per connection, after what is queued.
        link->push(detail::dump_compact(Json{{"type", "get_table_state"}}));
    }

    void emit_event(const std::shared_ptr<Link>& link, std::string type, Json data) override {
        GameTableEvent event{std::move(type), std::move(data)};
        // Skipped without an on_event handler, since nobody would receive the prepared event. It
        // must come before hand_event, which takes the event over.
        if (options.prepare && options.on_event) options.prepare(event);
        hand_event(link, options.on_event, std::move(event));
    }
};

GameTableWebSocketManager::GameTableWebSocketManager(std::shared_ptr<api_link::SecureAPIClient> api_client,
                                                     std::string table_id, TableOptions options)
    : SocketHandle(detail::make_core<Core>("GameTableWebSocketManager", std::move(api_client), std::move(table_id),
                                           std::move(options))) {}

// The cast holds because the constructor always creates this Core type.
GameTableWebSocketManager::Core& GameTableWebSocketManager::core() const { return static_cast<Core&>(*core_); }

const std::string& GameTableWebSocketManager::table_id() const { return core().table_id; }
const TableOptions& GameTableWebSocketManager::options() const { return core().options; }
void GameTableWebSocketManager::disconnect() { core_->stop(); }

// Unlike disconnect, it first sends the stop_game command; the order matters, as the command needs
// the socket that the next call stops.
void GameTableWebSocketManager::stop() {
    stop_game();
    core_->stop(true);
}

void GameTableWebSocketManager::get_table_state() { send_json(Json{{"type", "get_table_state"}}); }
void GameTableWebSocketManager::start_game() { send_json(Json{{"type", "start_game"}}); }

void GameTableWebSocketManager::call_card(const std::string& suit, int seat_no) {
    Json command = Json::object();
    command["type"] = "call_card";
    command["suit"] = suit;
    command["seat_no"] = seat_no;
    send_json(command);
}

void GameTableWebSocketManager::anti_call(const std::optional<std::string>& anti_called_trump) {
    Json command = Json::object();
    command["type"] = "anti_call";
    // Without a trump the key is still sent, with the value null, so the message has the same
    // fields either way.
    command["anti_called_trump"] = anti_called_trump ? Json(*anti_called_trump) : Json(nullptr);
    send_json(command);
}

void GameTableWebSocketManager::play_cards(const std::vector<WireCard>& cards_played) {
    Json command = Json::object();
    command["type"] = "play_cards";
    command["cards_played"] = cards_json(cards_played);
    send_json(command);
}

void GameTableWebSocketManager::put_down_bottom(bool is_baguo, const std::vector<WireCard>& bottom_cards,
                                                const Json& calling_card_counts) {
    // Checked before the command is built, so nothing is sent when this throws. {"a": 2} and an
    // empty object pass; {"a": 1.5}, {"a": "2"} and an array do not.
    if (!calling_card_counts.is_object())
        throw std::invalid_argument("calling_card_counts must be an object of integers");
    for (const auto& [key, value] : calling_card_counts.items())
        if (!value.is_number_integer()) throw std::invalid_argument("calling_card_counts must be an object of integers");
    Json command = Json::object();
    command["type"] = "put_down_bottom";
    command["is_baguo"] = is_baguo;
    command["bottom_cards"] = cards_json(bottom_cards);
    command["calling_card_counts"] = calling_card_counts;
    send_json(command);
}

void GameTableWebSocketManager::stop_game() { send_json(Json{{"type", "stop_game"}}); }

}  // namespace socket_hub
