// The warning popup: its texts, the disabled OK button, the self-dismiss and
// the continue message.
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_label.h"
#include "tessaro/session/session.h"
#include "session_fixture.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/table_state.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/app_services/window_scaling.h"

using namespace tessaro;
using namespace session_test;
using widget_kit::Popup;

namespace {

class WarningPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        remove_data_files();
        init_session(tree.startup());
        init_table_scale(metrics, session().layout());
        window.resize(800, 600);
        window.show();
        table_hooks.app_window = &window;
        table_hooks.has_game_app = [this] { return table_shown; };
        table_hooks.set_message_text = [this](const QString& text) { messages.push_back(text); };
    }
    void TearDown() override { table_hooks = {}; }

    std::vector<Popup*> open_popups() const {
        std::vector<Popup*> out;
        for (Popup* p : window.findChildren<Popup*>())
            if (p->is_open()) out.push_back(p);
        return out;
    }
    Popup* only_popup() const {
        const auto open = open_popups();
        return open.size() == 1 ? open.front() : nullptr;
    }

    AssetTree tree;
    TableState metrics;
    TableViewHooks table_hooks;
    QWidget window;
    bool table_shown = true;
    std::vector<QString> messages;
    WarningPopup warnings{metrics, &table_hooks};
};

}  // namespace

TEST_F(WarningPopupTest, TitleMessageAndOkThatCloses) {
    warnings.open("Saved", "Your game was saved.\nSee you soon.");
    Popup* popup = only_popup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->title(), "Saved");
    EXPECT_FALSE(popup->auto_dismiss());
    const auto labels = popup->findChildren<widget_kit::RoundedLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->full_text(), "Your game was saved.\nSee you soon.");
    ASSERT_TRUE(warnings.ok_button());
    EXPECT_EQ(warnings.ok_button()->text(), "OK");
    EXPECT_TRUE(warnings.ok_button()->isEnabled());
    // Half the window wide, 40 % high, centred at 60 % of the height from the bottom.
    EXPECT_EQ(popup->panel_rect(), QRect(200, 120, 400, 240));

    if (const char* dir = std::getenv("TESSARO_SCREENSHOT_DIR"))
        window.grab().save(QString::fromLocal8Bit(dir) + "/warning_popup.png");

    QTest::mouseClick(warnings.ok_button(), Qt::LeftButton);
    EXPECT_TRUE(open_popups().empty());
    spin_until([&] { return !messages.empty(); });
    EXPECT_EQ(messages, std::vector<QString>{"Now you can continue."});

    // The timer's later close finds it closed: the close handler ran once.
    game_clock::ScopedManual manual;
    advance(25);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(WarningPopupTest, DisabledOkStaysUntilTheTimerClosesIt) {
    game_clock::ScopedManual manual;
    warnings.open("Sign in", "Sign in to keep your progress.", true);
    Popup* popup = only_popup();
    ASSERT_TRUE(popup);
    QPointer<widget_kit::RoundedButtonImg> ok = warnings.ok_button();
    EXPECT_FALSE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(5, 5));  // the backdrop
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_TRUE(popup->is_open());

    advance(19.9);
    EXPECT_TRUE(popup->is_open()) << "open until its timer";
    EXPECT_TRUE(messages.empty());
    advance(0.1);
    EXPECT_TRUE(open_popups().empty());
    ASSERT_TRUE(ok);  // the latest OK button outlives its popup
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(messages, std::vector<QString>{"Now you can continue."});
}

TEST_F(WarningPopupTest, ClosingAnyPopupEnablesTheLatestButton) {
    warnings.open("First", "one");
    QPointer<widget_kit::RoundedButtonImg> first_ok = warnings.ok_button();
    warnings.open("Second", "two", true);
    QPointer<widget_kit::RoundedButtonImg> second_ok = warnings.ok_button();
    ASSERT_EQ(open_popups().size(), 2u);
    EXPECT_FALSE(second_ok->isEnabled());
    QTest::mouseClick(first_ok, Qt::LeftButton);
    ASSERT_EQ(open_popups().size(), 1u);
    EXPECT_TRUE(second_ok->isEnabled());
    EXPECT_EQ(messages.size(), 1u);
    QTest::mouseClick(second_ok, Qt::LeftButton);
    EXPECT_TRUE(open_popups().empty());
    EXPECT_EQ(messages.size(), 2u);
}

// What waits for the warnings (the first run's tour) runs once none is open:
// at once, after the open one's close, after a second opened meanwhile, and
// never once its context is gone.
TEST_F(WarningPopupTest, WhenClosedWaitsForTheOpenWarnings) {
    int ran = 0;
    warnings.when_closed([&] { ++ran; }, &window);
    EXPECT_EQ(ran, 1) << "no warning open";

    warnings.open("Sound Device", "No audio device found. Sound effects are disabled.");
    QPointer<widget_kit::RoundedButtonImg> first_ok = warnings.ok_button();
    warnings.when_closed([&] { ++ran; }, &window);
    EXPECT_EQ(ran, 1) << "under the warning";
    warnings.open("Second", "two");
    QPointer<widget_kit::RoundedButtonImg> second_ok = warnings.ok_button();
    QTest::mouseClick(first_ok, Qt::LeftButton);
    EXPECT_EQ(ran, 1) << "another warning is still open";
    QTest::mouseClick(second_ok, Qt::LeftButton);
    EXPECT_EQ(ran, 2);
    warnings.open("Third", "three");
    QTest::mouseClick(warnings.ok_button(), Qt::LeftButton);
    EXPECT_EQ(ran, 2) << "it ran once";

    auto context = std::make_unique<QObject>();
    warnings.open("Fourth", "four");
    warnings.when_closed([&] { ++ran; }, context.get());
    context.reset();
    QTest::mouseClick(warnings.ok_button(), Qt::LeftButton);
    EXPECT_EQ(ran, 2) << "its context went";
}

TEST_F(WarningPopupTest, WithoutATableOnlyTheButtonIsEnabled) {
    table_shown = false;
    warnings.open("T", "M");
    QTest::mouseClick(warnings.ok_button(), Qt::LeftButton);
    EXPECT_TRUE(open_popups().empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(WarningPopupTest, ChineseTexts) {
    session().write([](SharedState& st) { st.language = "CHN"; });
    warnings.open("声音设备", "未找到音频设备。音效已禁用。");
    ASSERT_TRUE(only_popup());
    EXPECT_EQ(warnings.ok_button()->text(), "确定");
    if (const char* dir = std::getenv("TESSARO_SCREENSHOT_DIR"))
        window.grab().save(QString::fromLocal8Bit(dir) + "/warning_popup_chn.png");
    QTest::mouseClick(warnings.ok_button(), Qt::LeftButton);
    EXPECT_EQ(messages, std::vector<QString>{"您现在可以继续了。"});
}

TEST_F(WarningPopupTest, FromAWorkerThroughTheGuiClock) {
    std::thread worker([this] { widget_kit::post([this] { warnings.open("Load", "Loaded."); }); });
    worker.join();
    spin_until([&] { return only_popup() != nullptr; });
    ASSERT_TRUE(only_popup());
    EXPECT_EQ(only_popup()->title(), "Load");
}

TEST_F(WarningPopupTest, APopupThatOutlivesItsOwnerClosesWithoutReachingIt) {
    auto own = std::make_unique<WarningPopup>(metrics, &table_hooks);
    own->open("T", "M");
    Popup* popup = only_popup();
    ASSERT_TRUE(popup);
    bool dismissed = false;
    QObject::connect(popup, &Popup::dismissed, popup, [&] { dismissed = true; });
    own.reset();
    popup->dismiss();
    spin_until([&] { return dismissed; });
    ASSERT_TRUE(dismissed);
    EXPECT_TRUE(open_popups().empty());
    EXPECT_TRUE(messages.empty());  // no owner left to tell the table
}
