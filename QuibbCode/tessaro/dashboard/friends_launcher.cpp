// Friends panel launcher: the table's friends button and the dashboard's.
#include "friends_backend/friends_backend.h"
#include "friends_view/friends_panel.h"
#include "tessaro/dashboard/dashboard.h"
#include "tessaro/dashboard/dashboard_widgets.h"
#include "tessaro/dashboard/panel_overlay.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/popup.h"

namespace tessaro::dashboard {

// Both gates, login and then service, come before the dismissal, so a refused attempt leaves the
// calling popup open.
void initialize_friend_panel(QAbstractButton*, widget_kit::Popup* popup, const DashboardDeps& deps) {
    // A missing login callback counts as logged out.
    if (!deps.is_logged_in || !deps.is_logged_in()) {
        const bool chinese = deps.language && deps.language() == "CHN";
        show_message(deps, pick(chinese, "请先登录以使用好友面板。", "Please log in first to use the friends panel."));
        return;
    }
    std::shared_ptr<friends_backend::FriendsApi> service = deps.make_friends_service ? deps.make_friends_service() : nullptr;
    if (!service) {
        tessaro_log::root()->error("Friends panel not opened: no friends service");
        return;
    }
    if (popup) popup->dismiss();
    // Captures the service and deps by value, since the caller's reference may no longer be valid
    // when the delayed call runs.
    widget_kit::schedule_once(0.1, [service, deps] { on_open_friend_panel(service, deps); });
}

void on_open_friend_panel(std::shared_ptr<friends_backend::FriendsApi> friend_service, const DashboardDeps& deps) {
    const PopupLook look = deps.look ? deps.look() : PopupLook{};
    const std::string language = deps.language ? deps.language() : std::string("ENG");
    const QString nickname = deps.nickname ? text_of(deps.nickname()) : QString();
    friends_view::FriendsPanelOptions options;
    options.site_base_url = text_of(deps.site_base_url);
    auto* panel = new friends_view::FriendsPanel(std::move(friend_service), language, nickname, options);
    panel->setObjectName(QStringLiteral("friends_panel"));
    panel->set_bg_color({0.06, 0.07, 0.09, 1});
    if (!look.font_regular.isEmpty()) panel->set_font_name(look.font_regular);
    panel->set_font_sp(look.font_size);
    panel->set_top_bar_ratio(0.06);
    panel->set_info_bar_ratio(0.06);
    panel->set_list_ratio(0.85);
    panel->apply_theme();
    auto table = deps.table;
    // Each callback is tested before it is passed on. Wrapping an empty std::function in the
    // lambda would produce a callback that looks set and throws when called, while an empty one
    // tells the panel there is none.
    widget_kit::PanelHost::CreateTable create;
    if (deps.create_table)
        create = [fn = deps.create_table](nlohmann::ordered_json& together_list) { fn(together_list); };
    widget_kit::PanelHost::JoinTable join;
    if (deps.join_table) join = deps.join_table;
    // The panel takes 96% of the table's width and 90% of its height: a 1000 by 800 table gives
    // 960 by 720 at (20, 40). The message line is looked up on each call instead of being fetched
    // once here.
    show_over_table(table ? table->root() : nullptr, panel, 0.96, 0.9,
                    [table] { return table ? table->message_label() : nullptr; }, std::move(create), std::move(join));
}

}  // namespace tessaro::dashboard
