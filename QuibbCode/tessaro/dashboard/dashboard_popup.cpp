// The dashboard's opening: the gate on a worker, then the popup.
#include <QTimer>

#include <exception>
#include <variant>

#include "services/api_link/secure_api_client.h"
#include "tessaro/dashboard/dashboard.h"
#include "tessaro/dashboard/dashboard_texts.h"
#include "tessaro/dashboard/dashboard_widgets.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/async_image.h"
#include "widget_kit/popup.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_button_simple.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/tabbed_panel.h"
#include "widget_kit/units.h"

namespace tessaro::dashboard {

using namespace widget_kit;

namespace {

// How the gate ended.
enum class Gate { offline, signed_out, no_token, no_profile, passed };

// The gate's answer, carried from the worker to the GUI thread. `gate` starts as offline, so
// returning it untouched means the reachability check failed; `profile` stays an empty object
// unless the gate is passed.
struct GateResult {
    Gate gate = Gate::offline;
    Json profile = Json::object();
};

// Worker side of the opening. The checks run in a fixed order and the first that fails names the
// outcome: reachable, signed in, access token present, profile loaded. No widget may be touched
// here; what the user sees is left to apply_gate. An unset is_connected or is_logged_in counts as
// a failed check.
GateResult run_gate(const DashboardDeps& deps, std::stop_token stop) {
    GateResult r;
    if (!deps.is_connected || !deps.is_connected(stop)) return r;
    if (!deps.is_logged_in || !deps.is_logged_in()) {
        r.gate = Gate::signed_out;
        return r;
    }
    // A missing client and an empty token end the same way. Stopping here keeps the profile
    // request below from being sent without a token.
    if (!deps.api || deps.api->token_manager()->access_token().empty()) {
        r.gate = Gate::no_token;
        return r;
    }
    // Blocks on the service, which is why the gate runs on a worker. A reply that is not a JSON
    // object, such as a list or null, counts as no profile, so a passed gate hands over an object.
    std::optional<Json> profile = deps.api->get_data_profile();
    if (!profile || !profile->is_object()) {
        r.gate = Gate::no_profile;
        return r;
    }
    // Both calls come before the result is handed back, so the settings already follow the profile
    // when build_dashboard asks first_avatar for the picture. Moving them after the hand-over
    // would let the popup show the previous avatar.
    if (deps.set_logged_in_method) deps.set_logged_in_method(login_method_of(*profile));
    if (deps.update_local_params) deps.update_local_params(*profile);
    r.gate = Gate::passed;
    // The profile is moved out of the optional, so it must not be read after this line; the two
    // calls above need it intact.
    r.profile = std::move(*profile);
    return r;
}

// GUI side of the opening: turns the gate's outcome into a message, a popup or the dashboard.
// `done` is called once for whichever outcome, after the switch, so a caller can rely on it to
// undo its waiting state. It receives null unless the dashboard was really opened.
void apply_gate(const std::string& language, const DashboardDeps& deps, GateResult r,
                const std::function<void(StatePtr)>& done) {
    const bool chinese = language == "CHN";
    auto log = tessaro_log::root();
    StatePtr opened;
    switch (r.gate) {
    case Gate::offline: {
        // This state serves no dashboard; it only keeps the deps and the two texts alive until the
        // timer fires, since the references passed in may be gone by then. `opened` stays null,
        // and `done` runs before the warning appears.
        auto state = std::make_shared<DashboardState>();
        state->deps = deps;
        state->language = language;
        state->title = pick(chinese, "没有连接网络", "No Network Connection");
        state->message = pick(chinese, "无法读取用户数据。", "Unable to read user data.");
        widget_kit::schedule_once(0.1, [state] {
            if (state->deps.open_warning_popup) state->deps.open_warning_popup(state->title, state->message);
        });
        break;
    }
    case Gate::signed_out:
        // The message is written first, then the sign-in popup opens. The null instance is allowed
        // by open_login_popup and means that no widget is passed along. The dashboard is not
        // opened by itself after a sign-in from here.
        show_message(deps, pick(chinese, "请先登录以访问用户面板。", "Please log in first to access the dashboard."));
        log->warn("You need to log in first to access the dashboard.");
        if (deps.open_login_popup) deps.open_login_popup(nullptr);
        break;
    case Gate::no_token:
        log->warn("No access token.");
        show_message(deps, pick(chinese, "无法读取用户数据。", "Unable to read user data."));
        break;
    case Gate::no_profile:
        log->warn("Failed to load user profile for dashboard.");
        show_message(deps, pick(chinese, "无法读取用户数据。", "Unable to read user data."));
        break;
    case Gate::passed:
        // Can still yield null when there is no window to open over, so `done` must not take a
        // passed gate for an open dashboard.
        opened = build_dashboard(language, deps, r.profile);
        break;
    }
    if (done) done(opened);
}

// An absent key, a null member and a profile that is not an object all come back as null, so
// callers need a single is_null or type test. Returns a copy, which stays valid apart from the
// profile.
Json member_or_null(const Json& profile, const char* key) {
    return profile.is_object() && profile.contains(key) ? profile.at(key) : Json(nullptr);
}

}  // namespace

// Entry point for a button press (GUI thread). Shows the loading line and disables the button,
// then starts the opening from a timer. The button stays disabled until the gate has ended, which
// keeps a second press from starting a second gate meanwhile.
void initialize_dashboard(QAbstractButton* instance, const DashboardDeps& deps) {
    const bool chinese = deps.language && deps.language() == "CHN";
    show_message(deps, pick(chinese, "正在加载用户面板...", "Loading dashboard..."));
    // The button may be deleted while the worker is busy; the QPointer then turns null instead of
    // dangling in the callbacks below.
    QPointer<QAbstractButton> pressed(instance);
    set_enabled(pressed, false);
    // The short delay returns to the event loop first, so the loading line and the disabled button
    // can be painted. `deps` is captured by copy because the caller's reference need not last
    // until the timer fires. The language is read again at that moment.
    widget_kit::schedule_once(0.1, [deps, pressed] {
        const std::string language = deps.language ? deps.language() : std::string("ENG");
        // Runs for failed gates too, so the state argument is ignored here: what counts is whether
        // someone is signed in, not whether the popup opened.
        open_dashboard_popup(language, deps, [deps, pressed](const StatePtr&) {
            // Enabled again only while someone is signed in.
            set_enabled(pressed, deps.is_logged_in && deps.is_logged_in());
        });
    });
}

// Splits the opening in two: run_gate on a worker, then apply_gate with its result. Each lambda
// owns its copy of `deps`, as this function returns before either has finished. The stop token
// goes through to is_connected, so a stop can cut the reachability check short.
void open_dashboard_popup(const std::string& language, const DashboardDeps& deps, std::function<void(StatePtr)> done) {
    in_background<GateResult>(
        deps.workers, [deps](std::stop_token stop) { return run_gate(deps, stop); },
        [language, deps, done = std::move(done)](GateResult r) { apply_gate(language, deps, std::move(r), done); });
}

// Builds the popup from top to bottom, then binds the handlers, and opens it last, so it is never
// on display with unbound buttons. GUI thread only. The shared state carries what the actions need
// later: deps, identity, sign-in method, avatar widget and popup. Returns null when the popup
// could not be opened.
StatePtr build_dashboard(const std::string& language, const DashboardDeps& deps, const Json& profile) {
    auto state = std::make_shared<DashboardState>();
    state->deps = deps;
    state->language = language;
    const bool chinese = state->chinese();
    const Json email = member_or_null(profile, "email");
    if (email.is_string()) state->user_email = email.get<std::string>();
    const Json user_id = member_or_null(profile, "user_id");
    // Kept as JSON because the id may be a number or a text; a missing or null one leaves the
    // state's default.
    if (!user_id.is_null()) state->my_user_id = user_id;
    state->login_method = login_method_of(profile);
    const Json nick = member_or_null(profile, "nickname");
    // The same fallback as in greeting(), so the welcome line and the name passed on with the
    // feedback agree.
    state->nick_name = nick.is_null() ? QStringLiteral("Player ") : value_text(nick);
    std::string avatarfile = deps.first_avatar ? deps.first_avatar() : std::string();

    const PopupLook look = deps.look ? deps.look() : PopupLook{};
    const double F = look.font_size;
    const double S = spacing_of(look);
    state->title = pick(chinese, "会员中心", "Dashboard");

    PopupFrame frame(look);
    QWidget* content = frame.content();
    BoxLayout* box = frame.box();

    // 1. The greeting.
    auto* welcome_label = new RoundedLabel({.text = greeting(profile, chinese),
                                            .color = look.bn_text_color,
                                            .font_size = F,
                                            .size_hint_x = 1.0,
                                            .size_hint_y = 0.07,
                                            .text_box_follows_size = true,
                                            .padding = {0, 0, 0, 0},
                                            .halign = Qt::AlignLeft});
    welcome_label->setObjectName(QStringLiteral("welcome_label"));
    box->add_widget(welcome_label, {.size_hint_x = 1.0, .size_hint_y = 0.07, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});

    // 2. Avatar and language.
    auto* info_box = new QWidget;
    auto* info = new GridLayout(info_box);
    info->set_cols(2);
    info->set_spacing(S / 2);
    info->set_padding(0);
    box->add_widget(info_box, {.size_hint_x = 1.0, .size_hint_y = 0.4});
    auto* avatar_box = new QWidget;
    auto* avatar_col = new BoxLayout(BoxLayout::Orientation::Vertical, avatar_box);
    avatar_col->set_spacing(S / 2);
    avatar_col->set_padding(0);
    info->add_widget(avatar_box, {.size_hint_x = 0.35, .size_hint_y = 1.0});
    // Starts with only the fallback picture; the user's own file is set below and may be empty
    // when the settings name none.
    auto* avatar_img = new RobustImage({.fallback_source = text_of(deps.avatar_fallback),
                                        .fit_mode = FitMode::Contain,
                                        .anim_delay = 0.2});
    avatar_img->setObjectName(QStringLiteral("avatar_img"));
    avatar_col->add_widget(avatar_img, {.size_hint_x = 1.0, .size_hint_y = 0.75});
    avatar_img->set_source(text_of(avatarfile));
    state->avatar_img = avatar_img;
    RoundedButtonImg* avatar_button = themed_button(pick(chinese, "上传头像", "Upload Avatar"), look);
    avatar_button->setObjectName(QStringLiteral("avatar_button"));
    avatar_col->add_widget(avatar_button, {.size_hint_x = 1.0, .size_hint_y = 0.25});
    auto* label_box = new QWidget;
    auto* label_col = new BoxLayout(BoxLayout::Orientation::Vertical, label_box);
    label_col->set_spacing(S);
    label_col->set_padding(0);
    info->add_widget(label_box, {.size_hint_x = 0.65, .size_hint_y = 1.0, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    RoundedLabel* lang_label =
        themed_label(pick(chinese, "当前语言: 简体中文", "Language: English"), look, F, Qt::AlignLeft);
    lang_label->setObjectName(QStringLiteral("lang_label"));
    lang_label->set_bg_color(look.button_color);
    label_col->add_widget(lang_label, {.size_hint_x = 1.0, .size_hint_y = 0.25});

    // 3. The divider.
    auto* divider = new CustomDivider(Rgba{0.9, 0.1, 0.1, 1}, dp(2 * look.scale));
    // No vertical share, but a fixed height matching the line's thickness: at a scale of 1.5 both
    // are dp(3). With a share it would grow with the popup.
    box->add_widget(divider, {.size_hint_x = 1.0, .size_hint_y = std::nullopt, .height = dp(2 * look.scale)});

    // 4. The tabs.
    auto* custom_tabs = new CustomTabbedPanel({.tab_names = {pick(chinese, "游戏数据", "Game Stats"),
                                                             pick(chinese, "账号管理", "Account"),
                                                             pick(chinese, "好友管理", "Friends")},
                                               .font_size = F,
                                               .tab_height = F * 1.5});
    custom_tabs->setObjectName(QStringLiteral("custom_tabs"));
    box->add_widget(custom_tabs, {.size_hint_x = 1.0, .size_hint_y = 0.5});
    custom_tabs->set_content_background_color({look.button_color[0], look.button_color[1], look.button_color[2], 0.4});

    // Without records the counts read 0, and without titles the title is blank, so the tab is
    // filled even for a player who has no data yet.
    const QString stats = statistics_text(deps.player_records ? deps.player_records() : Json::object(),
                                          deps.player_level_titles ? deps.player_level_titles() : std::vector<std::string>{},
                                          chinese);
    auto* stats_label = new RoundedLabel({.text = stats,
                                          .color = look.bn_text_color,
                                          .font_size = F,
                                          .size_hint_x = 1.0,
                                          .size_hint_y = 1.0,  // the six lines need the tab's height
                                          .text_box_follows_size = true,
                                          .halign = Qt::AlignLeft,
                                          .shorten = false});
    stats_label->setObjectName(QStringLiteral("stats_label"));
    custom_tabs->set_tab_content(0, stats_label);

    auto* account_tab = new QWidget;
    auto* account_grid = new GridLayout(account_tab);
    account_grid->set_cols(2);
    account_grid->set_spacing(S);
    account_grid->set_padding(S);
    auto* delete_box = new QWidget;
    auto* delete_col = new BoxLayout(BoxLayout::Orientation::Vertical, delete_box);
    delete_col->set_spacing(S);
    delete_col->set_padding(0);
    account_grid->add_widget(delete_box, {.size_hint_x = 0.4, .size_hint_y = 1.0, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    RoundedButtonImg* delete_button =
        themed_button(chinese ? QStringLiteral("删除账号") : (deps.is_ios ? QStringLiteral("Delete Account") : QStringLiteral("Delete")), look);
    delete_button->setObjectName(QStringLiteral("delete_button"));
    delete_col->add_widget(delete_button, {.size_hint_x = 1.0, .size_hint_y = 0.25});
    custom_tabs->set_tab_content(1, account_tab);

    auto* friend_panel_box = new QWidget;
    auto* friends_grid = new GridLayout(friend_panel_box);
    friends_grid->set_cols(2);
    friends_grid->set_spacing(S);
    friends_grid->set_padding(S);
    auto* friend_label = new RoundedLabel(
        {.text = pick(chinese, "•查看顶级玩家 \n•查看水平相近的玩家\n•管理好友名单 \n•推荐给好友 \n•和好友一起玩",
                      "•Check top players \n•See who have similar skills \n•Manage friends \n•Refer game to friends \n•Play together with friends"),
         .color = look.bn_text_color,
         .font_size = F,
         .size_hint_x = 1.0,
         .size_hint_y = 1.0,
         .text_box_follows_size = true,
         .halign = Qt::AlignLeft,
         .shorten = false});
    friend_label->setObjectName(QStringLiteral("friend_label"));
    friends_grid->add_widget(friend_label, {.size_hint_x = 0.6, .size_hint_y = 1.0});
    auto* friend_buttons = new QWidget;
    auto* friend_col = new BoxLayout(BoxLayout::Orientation::Vertical, friend_buttons);
    friend_col->set_spacing(S);
    friend_col->set_padding(0);
    friends_grid->add_widget(friend_buttons, {.size_hint_x = 0.4, .size_hint_y = 1.0});
    RoundedButtonImg* btn_leaderboard = themed_button(pick(chinese, "排行榜", "Leaderboard"), look);
    RoundedButtonImg* btn_aroundme = themed_button(pick(chinese, "排名相近", "Around Me"), look);
    RoundedButtonImg* btn_friends = themed_button(pick(chinese, "好友面板", "Friends Panel"), look);
    btn_leaderboard->setObjectName(QStringLiteral("btn_leaderboard"));
    btn_aroundme->setObjectName(QStringLiteral("btn_aroundme"));
    btn_friends->setObjectName(QStringLiteral("btn_friends"));
    for (RoundedButtonImg* b : {btn_leaderboard, btn_aroundme, btn_friends})
        friend_col->add_widget(b, {.size_hint_x = 1.0, .size_hint_y = 0.3});
    custom_tabs->set_tab_content(2, friend_panel_box);

    // 5. The bottom bar.
    auto* button_close_bar = new QWidget;
    auto* bar = new BoxLayout(BoxLayout::Orientation::Horizontal, button_close_bar);
    bar->set_spacing(S);
    bar->set_padding(0);
    box->add_widget(button_close_bar,
                    {.size_hint_x = 0.7, .size_hint_y = 0.1, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    RoundedButtonImg* button_feedback = themed_button(pick(chinese, "反馈意见", "Feedback"), look);
    // An "oauth" profile has no usable password yet, so the button offers to set one rather than
    // change one. The same method goes to change_password below.
    RoundedButtonImg* button_change_pass =
        themed_button(state->login_method == "oauth" ? pick(chinese, "设置密码", "Set Password")
                                                     : pick(chinese, "修改密码", "Change Password"),
                      look);
    RoundedButtonImg* button_close = themed_button(pick(chinese, "关闭", "Close"), look);
    button_feedback->setObjectName(QStringLiteral("button_feedback"));
    button_change_pass->setObjectName(QStringLiteral("button_change_pass"));
    button_close->setObjectName(QStringLiteral("button_close"));
    bar->add_widget(button_feedback, {.size_hint_x = 0.3, .size_hint_y = 1.0, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    bar->add_widget(button_change_pass, {.size_hint_x = 0.5, .size_hint_y = 1.0, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    bar->add_widget(button_close, {.size_hint_x = 0.2, .size_hint_y = 1.0, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});

    auto* popup = new Popup(popup_options(state->title, look, 0.5, 0.95), content);
    popup->setObjectName(QStringLiteral("dashboard_popup"));
    // Dismissing ends the popup's life, and with it the handlers and their hold on the state. Code
    // that may run after that must not keep a raw pointer to the popup or its widgets.
    delete_when_dismissed(popup);
    state->dashboard_popup = popup;

    // The handlers hold the state; the popup's widgets hold the handlers.
    bind_debounced(avatar_button, 5, [state](QAbstractButton* b) { upload_avatar(state, b); });
    bind_debounced(delete_button, 2, [state](QAbstractButton* b) { delete_account(state, b); });
    // This button and the next open the same panel; only the last argument differs, false for the
    // leaderboard and true for the players around the user.
    bind_debounced(btn_leaderboard, 5, [state](QAbstractButton* b) { open_leaderboard_panel(state, b, false); });
    bind_debounced(btn_aroundme, 5, [state](QAbstractButton* b) { open_leaderboard_panel(state, b, true); });
    bind_debounced(btn_friends, 5, [state](QAbstractButton* b) {
        initialize_friend_panel(b, state->dashboard_popup.data(), state->deps);
    });
    // Copied now, so the feedback goes out with the language and nickname the popup was built
    // with, even if the state changes while it is open.
    const std::string language_now = state->language;
    const QString nickname = state->nick_name;
    bind_debounced(button_feedback, 2, [state, language_now, nickname](QAbstractButton* b) {
        send_feedback(state, b, language_now, nickname);
    });
    // Fixed at build time for the same reason: the action then matches the label the button was
    // given above, whatever happens to the state later.
    const std::string method = state->login_method;
    bind_debounced(button_change_pass, 2, [state, language_now, method](QAbstractButton* b) {
        change_password(state, b, language_now, method);
    });
    // The handler belongs to a button inside this very popup, so it holds only a weak pointer,
    // which turns null once the popup is gone.
    QPointer<Popup> weak(popup);
    bind_direct(button_close, [weak] { dismiss(weak); });

    if (!open_over_table(popup, deps)) {
        tessaro_log::root()->warn("Dashboard not shown: no window");
        return nullptr;
    }
    // Clears the loading line, and only once the popup is open. The failed gates write their own
    // text or open a warning instead.
    show_message(deps, QString());
    return state;
}

}  // namespace tessaro::dashboard
