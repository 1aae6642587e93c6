// The panel's actions towards the service, its host and the mail client: the
// request actions, the friend request by address, the play-together choice,
// the invitation, table creation, the tables view and closing. Declared with
// the panel; they do nothing yet.
#include "friends_view/friends_panel.h"

namespace friends_view {

void FriendsPanel::accept(const Json&) {}
void FriendsPanel::decline(const Json&) {}
void FriendsPanel::cancel(const Json&) {}
void FriendsPanel::unfriend(const Json&) {}
void FriendsPanel::together(bool, const Json&, const QString&) {}
void FriendsPanel::on_send(const std::optional<Json>&, const std::optional<QString>&) {}
void FriendsPanel::join_table(const std::optional<Json>&) {}
void FriendsPanel::open_invite_popup(const QString&, const std::string&) {}
void FriendsPanel::refer_friends(const std::string&, const QString&) {}
void FriendsPanel::close_panel() {}
void FriendsPanel::create_table() {}
void FriendsPanel::select_table() {}

}  // namespace friends_view
