#pragma once
// The online popups and the online round end, held together and plugged into
// the table session's callbacks, with their dependencies taken from the
// application's session state.
#include <functional>
#include <memory>

#include "tessaro/online/online_popups.h"
#include "tessaro/online/round_results.h"
#include "tessaro/online/table_session.h"
#include "tessaro/table/shown_table.h"

namespace tessaro {
class Session;
struct StartupState;
}

namespace tessaro::online {

class OnlineParts {
public:
    OnlineParts(OnlinePopupDeps popup_deps, RoundResultsDeps results_deps);

    // Sets invite_popup, join_request_popup and round_results of `services`
    // to this object, which must outlive the session built from them.
    void fill(OnlineServices& services);
    // The chat and mute buttons of the multiplayer table.
    void on_chat_button() { popups.open_chat_popup(); }
    void on_mute_button() { popups.open_mute_popup(); }

    OnlinePopups popups;
    OnlineRoundResults results;
};

// The parts over the application's state: language, nickname, theme (with
// the start-up's font), the table's scale, the sound-effects switch, the
// records and the window. `session` and `table` are looked up at each use;
// `progress` applies a finished round to the records. The popups open over
// `shown`'s application window at the tables' size; it must outlive the parts.
std::unique_ptr<OnlineParts> make_online_parts(Session& s, const StartupState& startup,
                                               std::shared_ptr<api_link::SecureAPIClient> api,
                                               std::function<TableSession*()> session,
                                               std::function<OnlineTable*()> table, ProgressHook progress,
                                               const ShownTable& shown);

}  // namespace tessaro::online
