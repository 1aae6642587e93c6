#pragma once
// The whole online round of a round file with the popups of online play, on
// the real multiplayer table and the program's popups and round end. The
// service invites the client to the file's table and the client joins by
// Join Table; it sends a table message from the chat button and sees its
// echo; the seat-0 host leaves and makes the client table manager; a join
// request comes and the client accepts it; the newcomer's seat is shown; the
// client mutes a player from the mute button and sees the service's notice;
// then the round is played and ends with the records popup and the upload.
// Every popup is answered by clicks on its buttons.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "online_fixture.h"
#include "services/socket_hub/presence_socket.h"
#include "tessaro/app_services/startup_state.h"
#include "tessaro/online/online_parts.h"
#include "tessaro/app_services/table_metrics.h"
#include "view_fixture.h"

namespace online_test {

// The round file with the popups' steps spliced in after its table state.
struct PopupRoundScript : RoundFileMoves {
    explicit PopupRoundScript(const std::string& round_file = "online_round.json");
    Json steps;

    static constexpr const char* table_id = "round 1";
    static constexpr const char* request_id = "jr-7";
    static constexpr const char* requester = "Eve";
    static constexpr const char* muted = "Bob";
    static constexpr const char* message = "good luck all";
    // The service's player list, in its own order (neither by name nor by id).
    static Json players();
};

// What the client showed on the way.
struct PopupRoundSeen {
    bool buried = false, records_shown = false;
    bool mute_enabled_as_guest = true;  // the mute button before the client manages the table
    std::size_t played = 0;
    std::vector<std::string> messages;    // the message line at each notice, in order
    std::vector<std::string> mute_names;  // the mute selector's names
    std::string mute_choice;              // the selector's text when Mute was pressed
};

// The rig over the table screens with the program's online popups and
// round end, the multiplayer table as the window they open over, the
// records from their defaults and the nickname "Cleo".
struct PopupRoundRig {
    explicit PopupRoundRig(bool chinese = false, QSize size = {800, 600});
    ~PopupRoundRig();

    // Called with the name of each popup while it is open and before it is
    // answered: "invite", "chat", "join_request", "mute", "mute_list",
    // "records".
    std::function<void(const std::string& name)> on_open;

    // Scripts the REST replies, plays the round and its end up to the upload.
    PopupRoundSeen play(const PopupRoundScript& script);
    tessaro::online::OnlinePopups& popups() { return parts->popups; }

    // The records update's services, none set, and the start-up's values,
    // none set (the default font); they outlive the parts.
    tessaro::ProgressServices progress;
    tessaro::StartupState startup;
    std::unique_ptr<tessaro::online::OnlineParts> parts;
    tessaro::TableMetrics scale_before;  // given back at the end
    Rig rig;
    ViewTables view;
};

}  // namespace online_test
