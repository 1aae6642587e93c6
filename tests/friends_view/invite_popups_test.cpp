// The not-registered notice and the Refer Friends popup: texts in both
// languages, the prepared invitation and what Confirm hands the composer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "friends_view/email_composer.h"
#include "friends_view/friends_panel.h"
#include "tests/support/fake_friends_service.h"
#include "view_test_support.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"

namespace invite_popups_test {

using friends_view::FriendsPanel;
using tessaro_test::FakeFriendsService;
using widget_kit::Popup;

struct PopupFixture : ::testing::Test {
    std::shared_ptr<FakeFriendsService> service = std::make_shared<FakeFriendsService>();
    friends_view_test::Window window{QSize(1200, 800)};
    std::vector<std::string> opened;
    friends_view::MailPlatform previous;
    QPointer<FriendsPanel> panel;

    PopupFixture() {
        friends_view::MailPlatform desktop;
        desktop.name = "linux";
        desktop.mail_opener = [this](const std::string& address) {
            opened.push_back(address);
            return true;
        };
        previous = friends_view::set_mail_platform(desktop);
    }
    ~PopupFixture() override { friends_view::set_mail_platform(previous); }

    FriendsPanel& open(const std::string& language, const QString& nickname = "Mia") {
        friends_view::FriendsPanelOptions options;
        options.site_base_url = "https://tessaro.example";
        panel = new FriendsPanel(service, language, nickname, options, &window.widget);
        panel->setGeometry(0, 0, 1200, 800);
        panel->show();
        return *panel;
    }

    Popup* find(const char* name) const { return window.widget.findChild<Popup*>(name); }
    template <typename T>
    T* part(Popup* popup, const char* name) const {
        return popup->findChild<T*>(name);
    }
    static void drain() {
        friends_view_test::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(PopupFixture, TheNotRegisteredNoticeInBothLanguages) {
    struct Case {
        const char* language;
        const char* title;
        const char* message;
        const char* ok;
    };
    const Case cases[] = {
        {"CHN", "邀请好友", "用户 a<b>@x.org 还没有注册。\n请先邀请他加入游戏。", "确定"},
        {"ENG", "Invite Friend", "User a<b>@x.org has not registered yet.\nPlease send invitation first.", "OK"},
        {"XYZ", "Invite Friend", "User a<b>@x.org has not registered yet.\nPlease send invitation first.", "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        open("ENG").open_invite_popup("a<b>@x.org", c.language);
        Popup* popup = find("invite_popup");
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(popup->is_open());
        EXPECT_EQ(popup->title(), QString::fromUtf8(c.title));
        auto* message = part<widget_kit::RoundedLabel>(popup, "invite_message");
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->full_text(), QString::fromUtf8(c.message));
        EXPECT_EQ(message->textFormat(), Qt::PlainText);
        auto* ok = part<widget_kit::RoundedButtonImg>(popup, "invite_ok");
        EXPECT_EQ(ok->text(), QString::fromUtf8(c.ok));
        ok->click();
        EXPECT_FALSE(popup->is_open());
        drain();
        EXPECT_EQ(find("invite_popup"), nullptr);
        delete panel;
    }
}

TEST_F(PopupFixture, ReferFriendsPreparesTheInvitationInBothLanguages) {
    struct Case {
        const char* language;
        const char* field;
        const char* recipient;  // the recipient field's text
        const char* title;
        const char* hint;
        const char* confirm;
        const char* cancel;
        const char* message;
    };
    const Case cases[] = {
        {"ENG", "  amy@example.org ", "amy@example.org", "Refer Friends", "Please enter your friend's email", "Confirm",
         "Cancel",
         "Hello! I'm playing the Tessaro poker card game and would like to invite you to join me. \n"
         "Download the game at: https://tessaro.example. \nAfter registering, you can add me as a friend. "
         "Looking forward to your joining!\n--- Your friend: Mia"},
        {"CHN", "   ", "", "推荐好友", "请输入好友的电子邮件", "确定", "取消",
         "您好！我正在玩青岚扑克牌游戏，想邀请您一起玩。\n去这个网站下载游戏: https://tessaro.example/?lang=zh-hans。\n"
         "注册后可以加我为好友。期待您的加入!\n--- 您的朋友： Mia"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        open(c.language);
        panel->email_input()->setText(QString::fromUtf8(c.field));
        panel->btn_refer()->click();
        Popup* popup = find("refer_popup");
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->title(), QString::fromUtf8(c.title));
        auto* recipient = part<QLineEdit>(popup, "refer_input");
        EXPECT_EQ(recipient->text(), QString::fromUtf8(c.recipient));
        EXPECT_EQ(recipient->placeholderText(), QString::fromUtf8(c.hint));
        EXPECT_EQ(part<QPlainTextEdit>(popup, "message_input")->toPlainText(), QString::fromUtf8(c.message));
        EXPECT_EQ(part<widget_kit::RoundedButtonImg>(popup, "button_yes")->text(), QString::fromUtf8(c.confirm));
        auto* cancel = part<widget_kit::RoundedButtonImg>(popup, "button_no");
        EXPECT_EQ(cancel->text(), QString::fromUtf8(c.cancel));
        cancel->click();
        EXPECT_FALSE(popup->is_open());
        EXPECT_TRUE(opened.empty());  // Cancel sends nothing
        EXPECT_EQ(panel->email_input()->text(), QString::fromUtf8(c.field));
        drain();
        delete panel;
    }
}

TEST_F(PopupFixture, ConfirmHandsTheTrimmedFieldsToTheComposerOnce) {
    open("ENG", "");
    panel->email_input()->setText("amy@example.org");
    panel->refer_friends("ENG", "");
    Popup* popup = find("refer_popup");
    ASSERT_NE(popup, nullptr);
    auto* body = part<QPlainTextEdit>(popup, "message_input");
    EXPECT_TRUE(body->toPlainText().endsWith("--- Your friend: "));
    auto* yes = part<widget_kit::RoundedButtonImg>(popup, "button_yes");
    yes->click();
    yes->click();  // within 0.3 s
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("mailto:amy@example.org?subject=Invitation from &body=Hello! ", 0), 0u) << opened[0];
    EXPECT_TRUE(opened[0].ends_with("joining!\n--- Your friend:")) << opened[0];
    EXPECT_FALSE(popup->is_open());
}

TEST_F(PopupFixture, ConfirmSendsAnEmptyRecipientAndTheEditedBody) {
    open("CHN", "");
    panel->refer_friends("CHN", "");
    Popup* popup = find("refer_popup");
    ASSERT_NE(popup, nullptr);
    part<QPlainTextEdit>(popup, "message_input")->setPlainText("  \n Hi #1 \n ");
    part<widget_kit::RoundedButtonImg>(popup, "button_yes")->click();
    ASSERT_EQ(opened.size(), 1u);
    // Subject "来自的邀请", percent-encoded; the body trimmed, "#" encoded.
    EXPECT_EQ(opened[0], "mailto:?subject=%E6%9D%A5%E8%87%AA%E7%9A%84%E9%82%80%E8%AF%B7&body=Hi %231");
    EXPECT_FALSE(popup->is_open());
}

}  // namespace invite_popups_test
