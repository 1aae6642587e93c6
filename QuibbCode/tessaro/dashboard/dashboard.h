#pragma once
// The account dashboard: the table's dashboard button opens it after a gate
// (service reachable, signed in, access token, profile read), and its buttons
// run the account actions, one file each: avatar upload, account deletion,
// leaderboard launcher, feedback, password change or set-password e-mail,
// friends panel launcher.
//
// Every service call runs on a dashboard worker inside the REST client's
// cancellation, never on the GUI thread; its result is applied on the GUI
// thread through the kit's dispatcher, in order. The button that started a
// call stays disabled until its result is applied. Delays go through the
// dispatcher's clock.
#include <QAbstractButton>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "tessaro/dashboard/dashboard_deps.h"
#include "tessaro/signin/login_actions_workers.h"
#include "widget_kit/gui_dispatcher.h"

namespace widget_kit {
class Popup;
class RobustImage;
class AvatarPicker;
}  // namespace widget_kit

namespace tessaro::dashboard {

// One opening of the dashboard, shared by every handler and clock callback
// made for it; a handler finding the popup gone stops.
struct DashboardState {
    DashboardDeps deps;
    std::string language = "ENG";  // the opening's; chooses every text of this dashboard
    QString title;
    QString message;
    std::optional<std::string> user_email;
    std::optional<Json> my_user_id;
    std::string login_method = "pass";  // as it stood when the dashboard was built
    QString nick_name;
    QPointer<widget_kit::Popup> dashboard_popup;
    QPointer<widget_kit::RobustImage> avatar_img;
    bool chinese() const { return language == "CHN"; }
};
using StatePtr = std::shared_ptr<DashboardState>;

// The table's dashboard button: the loading text, then the opening 0.1 s
// later in the interface language of that moment.
void initialize_dashboard(QAbstractButton* instance, const DashboardDeps& deps);

// The gate and, when it passes, the popup. `done` (GUI thread) gets the
// state of a dashboard that opened, null otherwise.
void open_dashboard_popup(const std::string& language, const DashboardDeps& deps,
                          std::function<void(StatePtr)> done = {});

// The popup for a profile already read (GUI thread).
StatePtr build_dashboard(const std::string& language, const DashboardDeps& deps, const Json& profile);

// The actions (GUI thread). `instance` is the pressed button; it stays
// disabled while the action's call runs.
void upload_avatar(const StatePtr& state, QAbstractButton* instance);
void on_avatar_chosen(const StatePtr& state, widget_kit::AvatarPicker* picker, const QString& path);
void delete_account(const StatePtr& state, QAbstractButton* instance);
void open_leaderboard_panel(const StatePtr& state, QAbstractButton* instance, bool is_around_me = false);
void send_feedback(const StatePtr& state, QAbstractButton* instance, const std::string& language = "ENG",
                   const QString& my_nickname = {});
void change_password(const StatePtr& state, QAbstractButton* instance, const std::string& language = "ENG",
                     const std::string& login_method = "pass");

// The friends buttons of the table and of the dashboard.
void initialize_friend_panel(QAbstractButton* instance, widget_kit::Popup* popup, const DashboardDeps& deps);
void on_open_friend_panel(std::shared_ptr<friends_backend::FriendsApi> friend_service, const DashboardDeps& deps);

// Runs `call` on a worker of `workers` (its REST calls cancellable), then
// `apply` with the result on the GUI thread. After a stop request nothing
// is posted; without a registry nothing runs (logged).
template <class T>
void in_background(signin::SignInWorkers* workers, std::function<T(std::stop_token)> call,
                   std::function<void(T)> apply) {
    signin::start_on(workers, [call = std::move(call), apply = std::move(apply)](std::stop_token stop) mutable {
        T result = call(stop);
        if (stop.stop_requested()) return;
        widget_kit::post([apply = std::move(apply), result = std::move(result)]() mutable {
            widget_kit::run_guarded([&] { apply(std::move(result)); });
        });
    });
}

// Enables or disables a button that may be gone.
inline void set_enabled(const QPointer<QAbstractButton>& button, bool on) {
    if (button) button->setEnabled(on);
}

}  // namespace tessaro::dashboard
