#include <gtest/gtest.h>

#include <QApplication>
#include <QSet>

#include <filesystem>
#include <memory>

#include "asset_finder/asset_finder.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"

namespace {

using tessaro::SinglePlayerScreen;

// The session on the staged assets, once per test program.
struct StagedSession {
    StagedSession() {
        finder = std::make_unique<asset_finder::Finder>(asset_finder::Platform::current(),
                                                        std::filesystem::path(TESSARO_PACKAGE_DIR));
        tessaro::SessionStartup s;
        s.assets = finder.get();
        s.platform = "linux";
        s.getenv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        tessaro::init_session(s);
        tessaro::TableEnvironment env;
        env.must_find = [this](std::string_view rel) { return finder->must_find(rel); };
        tessaro::GameScreen::init(env);
    }
    std::unique_ptr<asset_finder::Finder> finder;
};

void staged() { static StagedSession s; }

std::unique_ptr<SinglePlayerScreen> build(bool logged_in, QSize size = {800, 600}) {
    staged();
    tessaro::session().IS_LOGGED_IN = logged_in;
    return std::make_unique<SinglePlayerScreen>(tessaro::SinglePlayerHandlers{}, size);
}

TEST(SinglePlayerScreen, RegistersEveryWidgetOnceUnderItsName) {
    auto screen = build(false);
    const auto widgets = screen->registered_widgets();
    ASSERT_EQ(widgets.size(), 75u);  // with the 7 lists: the registry's 82 names
    QSet<QString> names;
    for (QWidget* w : widgets) {
        ASSERT_TRUE(w != nullptr);
        EXPECT_FALSE(w->objectName().isEmpty());
        names.insert(w->objectName());
    }
    EXPECT_EQ(names.size(), 75);
    for (const char* n : {"top_bar", "player2_nickname_label", "deck_img", "hand_layout", "player0_host_label",
                          "auto_play_button", "worst_value_label"})
        EXPECT_TRUE(names.contains(n)) << n;
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(screen->calling_buttons[i].isNull());
}

TEST(SinglePlayerScreen, SeatListsHoldTheNamedWidgets) {
    auto screen = build(false);
    auto* r = screen->root;
    for (int seat = 0; seat < 4; ++seat) {
        const QString p = QString("player%1_").arg(seat);
        EXPECT_EQ(r->player_img[seat]->objectName(), p + "img");
        EXPECT_EQ(r->player_name_label[seat]->objectName(), p + "nickname_label");
        EXPECT_EQ(r->player_title_label[seat]->objectName(), p + "title_label");
        EXPECT_EQ(r->player_host_label[seat]->objectName(), p + "host_label");
        EXPECT_EQ(r->player_trick_box[seat]->objectName(), p + "trick_box");
        EXPECT_EQ(r->player_img[seat].data(), screen->seat_img[seat].data());
    }
    r->player_name_label[2]->setText("north");
    EXPECT_EQ(r->findChild<QLabel*>("player2_nickname_label")->text(), "north");
    EXPECT_EQ(r->player_trick_box[0].data(), screen->player0_trick_box.data());
}

TEST(SinglePlayerScreen, RootChildrenTranslatablesAndRecords) {
    auto screen = build(false);
    QStringList order;
    for (QObject* c : screen->root->children())
        if (auto* w = qobject_cast<QWidget*>(c)) order << w->objectName();
    EXPECT_EQ(order, (QStringList{"top_bar", "player2_trick_box", "table_layout", "player0_trick_box",
                                  "message_bar", "calling_layout", "bottom_bar"}));
    const auto& t = screen->translatable_widgets();
    ASSERT_EQ(t.size(), 17);
    EXPECT_EQ(t.front()->objectName(), "called_label");
    EXPECT_EQ(t.back()->objectName(), "auto_play_button");
    EXPECT_TRUE(screen->root->bottom_label.isNull());
    EXPECT_EQ(screen->root->play_button.data(), screen->play_button.data());
    for (QWidget* w : {static_cast<QWidget*>(screen->level_star), static_cast<QWidget*>(screen->level_up_img),
                       static_cast<QWidget*>(screen->exp_progress_bar),
                       static_cast<QWidget*>(screen->worst_value_label)})
        EXPECT_EQ(w->parent(), nullptr);
    // Records widgets have no parent: the test owns them.
    for (QWidget* w : screen->registered_widgets())
        if (!w->parent()) delete w;
}

TEST(SinglePlayerScreen, EnabledStatesFollowSignIn) {
    for (bool logged_in : {false, true}) {
        auto screen = build(logged_in);
        const auto texts = tessaro::session().texts();
        EXPECT_EQ(screen->load_button->isEnabled(), logged_in);
        EXPECT_EQ(screen->dashboard_button->isEnabled(), logged_in);
        EXPECT_FALSE(screen->save_button->isEnabled());
        EXPECT_FALSE(screen->history_button->isEnabled());
        for (auto* b : {screen->help_button.data(), screen->friend_button.data(), screen->new_button.data(),
                        screen->settings_button.data(), screen->language_button.data(),
                        screen->login_button.data()})
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_EQ(screen->login_button->text().toStdString(),
                  logged_in ? texts->logout_button_text : texts->login_button_text);
        for (auto& b : screen->calling_buttons) EXPECT_FALSE(b->isEnabled());
        for (auto* b : {screen->reselect_button.data(), screen->assign_button.data(), screen->play_button.data(),
                        screen->auto_play_button.data()})
            EXPECT_FALSE(b->isEnabled());
        for (QWidget* w : screen->registered_widgets())
            if (!w->parent()) delete w;
    }
}

TEST(SinglePlayerScreen, SpacingIsFixedAtConstruction) {
    auto screen = build(false, {800, 600});
    EXPECT_DOUBLE_EQ(screen->spacing_px(), 6);
    auto* bar = static_cast<widget_kit::GridLayout*>(screen->top_bar->layout());
    EXPECT_DOUBLE_EQ(bar->padding().left(), 6);
    screen->resize(1600, 1200);
    EXPECT_DOUBLE_EQ(bar->padding().left(), 6);
    for (QWidget* w : screen->registered_widgets())
        if (!w->parent()) delete w;
}

}  // namespace
