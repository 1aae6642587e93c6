// Leaderboard launcher: the ranking fetched and read on a worker, then the
// panel over the table; the dashboard closes in every outcome. The reply's
// entries go straight from its text into the panel's compact form on the
// worker (a reply of 100,000 entries is never a parsed JSON value), and the
// GUI thread only takes that over.
#include <cmath>
#include <cstdint>

#include "ranking_view/leaderboard_panel.h"
#include "ranking_view/standings.h"
#include "services/api_link/secure_api_client.h"
#include "tessaro/dashboard/dashboard.h"
#include "tessaro/dashboard/dashboard_widgets.h"
#include "tessaro/dashboard/panel_overlay.h"
#include "widget_kit/popup.h"

namespace tessaro::dashboard {

namespace {

// "num_leaderboard_entries" of the "ui" section; 20 when it is missing or
// not a whole number above zero.
int entries_to_show(const Json& game_params) {
    if (!game_params.is_object() || !game_params.contains("ui") || !game_params.at("ui").is_object()) return 20;
    const Json& ui = game_params.at("ui");
    if (!ui.contains("num_leaderboard_entries")) return 20;
    const Json& n = ui.at("num_leaderboard_entries");
    if (n.is_number_unsigned()) {
        const auto u = n.get<std::uint64_t>();
        return u >= 1 && u <= 100000 ? static_cast<int>(u) : 20;
    }
    if (n.is_number_integer()) {
        const auto i = n.get<std::int64_t>();
        return i >= 1 && i <= 100000 ? static_cast<int>(i) : 20;
    }
    if (n.is_number_float()) {
        const double f = n.get<double>();
        return f >= 1 && f <= 100000 && f == std::floor(f) ? static_cast<int>(f) : 20;
    }
    return 20;
}

bool non_empty_error(const Json& resp) {
    if (!resp.is_object() || !resp.contains("error")) return false;
    const Json& e = resp.at("error");
    return !(e.is_null() || (e.is_string() && e.get<std::string>().empty()) || (e.is_boolean() && !e.get<bool>()) ||
             ((e.is_object() || e.is_array()) && e.empty()));
}

// The reply's checks as the launcher makes them, and the entries read from it.
struct Fetched {
    Json resp;
    ranking_view::Standings standings;
};

}  // namespace

void open_leaderboard_panel(const StatePtr& state, QAbstractButton* instance, bool is_around_me) {
    const DashboardDeps& deps = state->deps;
    const int num_to_show = entries_to_show(deps.game_params ? deps.game_params() : Json::object());
    // Both ranking buttons wait for the answer.
    QPointer<QAbstractButton> pressed(instance);
    set_enabled(pressed, false);
    auto api = deps.api;
    in_background<Fetched>(
        state->deps.workers,
        [api, num_to_show, is_around_me](std::stop_token) {
            Fetched f;
            if (!api) {
                f.resp = Json{{"ok", false}, {"message", ""}, {"error", "Failed to fetch leaderboard."}};
                return f;
            }
            f.resp = api->get_leaderboard(num_to_show, is_around_me, [&f](std::string_view body) {
                return ranking_view::read_leaderboard_reply(body, f.standings);
            });
            return f;
        },
        [state, pressed, num_to_show](Fetched fetched) {
            const Json& resp = fetched.resp;
            set_enabled(pressed, true);
            const DashboardDeps& d = state->deps;
            const bool zh = state->chinese();
            // The player closed the dashboard meanwhile.
            if (!state->dashboard_popup || !state->dashboard_popup->is_open()) return;
            if (non_empty_error(resp)) {
                show_message(d, pick(zh, "无法加载数据。", "Failed to load data."));
                dismiss(state->dashboard_popup);
                return;
            }
            // The mapping of the reply (its lists left empty by the reading).
            const auto it = resp.is_object() ? resp.find("results_by_category") : resp.end();
            if (it == resp.end() || !it->is_object() || it->empty()) {
                show_message(d, pick(zh, "数据为空。", "Data is empty."));
                dismiss(state->dashboard_popup);
                return;
            }
            const PopupLook look = d.look ? d.look() : PopupLook{};
            auto* panel = new ranking_view::LeaderBoardPanel(std::move(fetched.standings), num_to_show,
                                                             state->language, state->my_user_id);
            panel->setObjectName(QStringLiteral("leaderboard_panel"));
            if (!look.font_regular.isEmpty()) panel->set_font_name(look.font_regular);
            panel->set_font_sp(look.font_size);
            dismiss(state->dashboard_popup);
            auto table = d.table;
            show_over_table(table ? table->root() : nullptr, panel, 0.5, 0.85,
                            [table] { return table ? table->message_label() : nullptr; });
        });
}

}  // namespace tessaro::dashboard
