// A friends panel open over the single-player table when a table is entered
// by another way than the panel's own buttons: the invitation's Join Table.
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "friends_view/friends_panel.h"
#include "popup_round.h"
#include "tessaro/dashboard/panel_overlay.h"
#include "tests/support/fake_friends_service.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_button_img.h"

namespace online_test {
namespace {

using friends_view::FriendsPanel;
using Kind = tessaro::online::OnlinePopups::Kind;
using tessaro_test::ScriptedReply;

// The friends panels over `table` that a player sees.
int panels_shown(QWidget* table) {
    int n = 0;
    for (QWidget* child : table->findChildren<QWidget*>())
        if (dynamic_cast<FriendsPanel*>(child) && child->isVisibleTo(table)) ++n;
    return n;
}

TEST(OnlineEnterWithPanel, TheInvitationsJoinTakesTheOpenFriendsPanelAwayForGood) {
    PopupRoundRig p;
    Rig& rig = p.rig;
    // The panel as its launcher puts it over the table on display.
    tessaro::GameScreen* single = p.view.single_root();
    auto* panel = new FriendsPanel(std::make_shared<tessaro_test::FakeFriendsService>(), "ENG", "Cleo");
    tessaro::dashboard::show_over_table(single, panel, 0.96, 0.9, [single] { return single->message_label.data(); });
    QPointer<FriendsPanel> opened(panel);
    ASSERT_EQ(panels_shown(single), 1);

    rig.service.script("POST", "/table/join/t7/", ScriptedReply::json(200, {{"ok", true}, {"seat_no", 1}}));
    rig.presence({{"event", "table.invite"}, {"host_id", 10}, {"host_name", "Ann"}, {"table_id", "t7"}});
    const auto invites = p.popups().open_popups(Kind::invite);
    ASSERT_EQ(invites.size(), 1u);
    auto* join = invites[0]->findChild<widget_kit::RoundedButtonImg*>(QStringLiteral("join_button"));
    ASSERT_TRUE(join);
    join->click();
    rig.settle();
    ASSERT_TRUE(p.view.multi_shown());
    EXPECT_TRUE(rig.session->at_table());
    EXPECT_TRUE(!opened || (opened->removed() && !opened->parentWidget()));

    // Leaving: the single-player table comes back without the panel.
    rig.session->leave_table();
    rig.settle();
    ASSERT_EQ(p.view.shown.get(), single);
    EXPECT_EQ(panels_shown(single), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(single->findChildren<tessaro::dashboard::PanelOverlay*>().isEmpty());
}

}  // namespace
}  // namespace online_test
