/*
 * Joins the online popups and the round-end handling to the rest of the application.
 * make_online_parts turns the session, the start-up state and the shown table into two sets of
 * callbacks, and each callback reads its value when called, so a change of language or theme needs
 * no rebuilding. fill then gives the table session three callbacks that forward to the parts, so
 * an event runs from the session through OnlineParts to a popup or the round results.
 */
#include "tessaro/online/online_parts.h"

#include <exception>
#include <string>
#include <utility>

#include "tessaro/session/session.h"
#include "tessaro/app_services/popup_look.h"
#include "tessaro/app_services/startup_state.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/table_state.h"

namespace tessaro::online {

OnlineParts::OnlineParts(OnlinePopupDeps popup_deps, RoundResultsDeps results_deps)
    : popups(std::move(popup_deps)), results(std::move(results_deps)) {}

void OnlineParts::fill(OnlineServices& services) {
    services.invite_popup = [this](const Json& host_id, const std::string& host_name, const Json& table_id) {
        popups.on_table_invite_popup(host_id, host_name, table_id);
    };
    services.join_request_popup = [this](const Json& request_id, const std::string& requester_nickname) {
        popups.on_join_request_popup(request_id, requester_nickname);
    };
    services.round_results = [this](const Json& is_winner, const Json& is_1v3, const Json& total, const Json& num_user) {
        results.on_round_results(is_winner, is_1v3, total, num_user);
    };
}

std::unique_ptr<OnlineParts> make_online_parts(Session& s, const StartupState& startup,
                                               std::shared_ptr<api_link::SecureAPIClient> api,
                                               std::function<TableSession*()> session,
                                               std::function<OnlineTable*()> table, ProgressHook progress,
                                               const ShownTable& shown) {
    // `api`, `session` and `table` are copied here because the results' dependencies below take
    // the originals by move; swapping the two blocks would leave the popups with empty callbacks.
    OnlinePopupDeps p;
    p.api = api;
    p.session = session;
    p.table = table;
    p.chinese = [&s] { return s.language() == "CHN"; };
    // A read that throws counts as no nickname, so callers deal with one missing case and no
    // exception reaches a button handler.
    p.nickname = [&s]() -> std::optional<std::string> {
        try {
            return s.read([](const SharedState& st) { return st.params.nickname(); });
        } catch (const std::exception&) {
            return std::nullopt;  // settings of the wrong kind
        }
    };
    // The lambdas hold `s`, `startup` and `shown` by reference, so all three have to outlive the
    // returned parts.
    p.look = [&s, &startup, &shown] {
        // The table view's own scale and font size, as the records popup reads them.
        return themed_look(s, shown.tables().state().snapshot(), startup.font_family);
    };
    p.window = [&shown] { return shown.app_window(); };

    RoundResultsDeps r;
    r.session = std::move(session);
    r.table = std::move(table);
    r.sound_effect_on = [&s] { return s.sound_effect_on.load(); };
    r.progress = std::move(progress);
    r.api = std::move(api);
    return std::make_unique<OnlineParts>(std::move(p), std::move(r));
}

}  // namespace tessaro::online
