// The fourteen steps over a real single-player table on the staged assets.
#include <gtest/gtest.h>

#include <QPointer>
#include <QResizeEvent>

#include <memory>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/tour_link.h"
#include "tessaro/tour/single_player_tour.h"
#include "tessaro/tour/tour_overlay.h"
#include "tour_fixture.h"

namespace {

using tessaro::SinglePlayerScreen;
using tessaro::TourOverlay;
using tessaro::TourRect;
using namespace tour_test;

// The window as the application builds it: the table and, above it, the
// overlay, both filling it.
class TableWindow : public QWidget {
public:
    // The link is installed before make_tour_overlay, which works through it. The overlay is made
    // after the screen because Qt stacks later children of a parent on top. Resizing and showing
    // come last, so that resizeEvent finds both children.
    explicit TableWindow(tessaro::SinglePlayerHandlers handlers = {}) {
        screens_test::staged();
        tessaro::session().IS_LOGGED_IN = false;
        set_table_font_size(12.5);
        tessaro::install_tour_link(link, screens_test::staged_metrics());
        screen = new SinglePlayerScreen(screens_test::staged_tables(), std::move(handlers), QSize(800, 600), QString(), this);
        overlay = qobject_cast<TourOverlay*>(tessaro::make_tour_overlay(link, this, "ENG"));
        resize(800, 600);
        show();
        settle();
    }
    // Runs while the screen and its widgets still exist, since QWidget deletes the children after
    // this body. Image loads are drained for the window as well as the registered widgets, and the
    // records are removed while the screen can still be passed on.
    ~TableWindow() override {
        std::vector<QWidget*> widgets = screen->registered_widgets();
        widgets.push_back(this);
        drain_image_loads(widgets);
        screens_test::delete_records(*screen);
    }
    tessaro::TourLink link;
    SinglePlayerScreen* screen = nullptr;
    TourOverlay* overlay = nullptr;

protected:
    // There is no layout, so both children are stretched over the window by hand. The screen must
    // exist before the first resize; the overlay may still be null.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        screen->setGeometry(rect());
        if (overlay) overlay->setGeometry(rect());
    }
};

// target is the object name looked up below the screen, and top names the side of the window on
// which the panel is expected.
struct Expected {
    const char* target;  // null: the call buttons together
    bool top;
    const char* english;
    const char* chinese;
};

// The order is the order of the tour, so the index of an entry is the index of its step. The list
// is built on first use and the reference stays valid for the whole run.
const std::vector<Expected>& expected_steps() {
    static const std::vector<Expected> steps{
        {"language_button", false, "Tap to change language.", "点击切换语言。"},
        {"new_button", false, "Tap to start a new game.", "点击开始新一局游戏。"},
        {"load_button", false, "Load a saved game state.", "加载已保存的游戏状态。"},
        {"save_button", false, "Save current game state.", "保存当前游戏状态。"},
        {"history_button", false, "View the trick history of the current round.", "查看当前这一局的出牌历史记录。"},
        {"called_box", false,
         "Shows the suit called by the host. The player with the other 7 of the same suit is the host's partner.",
         "显示庄家叫牌花色。有另外一张同花色7的玩家是庄家的队友。"},
        {"trump_box", false,
         "Trump suit, if no anti-call, trump is same as called suit. If anti-called, trump is the final "
         "anti-called suit.",
         "主牌花色，如果没有反主，则与叫牌花色相同。如果有反主，由最终反主的花色决定。"},
        {"score_box", false, "Score of the attack team, only shown after host's partner is revealed.",
         "闲家队伍得分，只有在庄家队友明确身份后才显示。"},
        {"friend_button", false, "Quick button to open friend panel.", "快捷按钮，打开好友面板。"},
        {nullptr, true, "When conditions allow, tap to call or anti-call.", "条件许可时，点击叫牌或反主。"},
        {"reselect_button", true, "Tap to give up current selection and re-select cards.",
         "点击放弃当前的选牌，重新选牌。"},
        {"assign_button", true, "If you call or anti-call, tap to put down 8 cards to bottom.",
         "如果你叫牌或反主，点击放下8张底牌。"},
        {"play_button", true, "Tap to play the selected card, selection must follow the patterns.",
         "点击打出你所选的牌，选牌需要遵循组合规则。"},
        {"auto_play_button", true, "Let the bot automatically select and play cards for you.",
         "交给系统帮你自动选牌和打牌。"},
    };
    return steps;
}

// Measured from the live widgets at the time of the call, so it follows a resize. A name that is
// not found fails the test and yields an empty rectangle, which avoids reading through a null
// pointer.
TourRect expected_rect(const TableWindow& w, const Expected& e) {
    if (e.target) {
        const auto* widget = w.screen->findChild<QWidget*>(QString::fromLatin1(e.target));
        EXPECT_NE(widget, nullptr) << e.target;
        return widget ? tessaro::widget_window_rect(widget) : TourRect{};
    }
    std::vector<const QWidget*> buttons;
    for (const auto& b : w.screen->calling_buttons) buttons.push_back(b.data());
    return *tessaro::group_window_rect(buttons, widget_kit::dp(6));
}

// Returns before anything is drawn: the first step appears half a second later on the clock, which
// is why callers advance by 0.6 s before they look at the overlay.
void start(TableWindow& w, const std::string& language) {
    tessaro::start_single_player_tour(tessaro::SinglePlayerTourArgs{w.overlay, w.screen, language});
}

TEST(SinglePlayerTour, FourteenStepsInEitherLanguageWithNextAndDone) {
    struct Case {
        std::string language;
        bool chinese;
    };
    TableWindow w;
    // The unknown code XYZ falls back to English. All three runs share one window, so the later
    // ones also show that a finished tour can be started again.
    for (const Case& c : {Case{"ENG", false}, Case{"CHN", true}, Case{"XYZ", false}}) {
        SCOPED_TRACE(c.language);
        start(w, c.language);
        advance(0.3);
        EXPECT_FALSE(w.overlay->is_showing());  // half a second later
        advance(0.3);
        const auto& steps = expected_steps();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const Expected& e = steps[i];
            ASSERT_TRUE(w.overlay->is_showing());
            EXPECT_EQ(w.overlay->text().toStdString(), c.chinese ? e.chinese : e.english);
            EXPECT_EQ(w.overlay->target_rect(), expected_rect(w, e));
            EXPECT_EQ(w.overlay->panel_location(),
                      e.top ? tessaro::PanelLocation::Top : tessaro::PanelLocation::Bottom);
            // With fourteen steps this holds at i = 13, where the forward button must read Done
            // instead of Next.
            const bool last = i + 1 == steps.size();
            const char* forward = c.chinese ? (last ? "完成" : "下一步") : (last ? "Done" : "Next");
            EXPECT_EQ(w.overlay->btn_next()->text().toStdString(), forward);
            EXPECT_EQ(w.overlay->btn_skip()->text().toStdString(), c.chinese ? "跳过" : "Skip");
            click_at(&w, centre_in_window(w.overlay->btn_next()));
            // Keeps two presses of Next more than 0.3 s apart and gives the next step time to
            // appear.
            advance(0.35);
        }
        EXPECT_FALSE(w.overlay->is_showing());
        // Done moves the index from 13 to 14, one past the last step.
        EXPECT_EQ(w.overlay->tour()->index(), 14);
    }
}

// Clicks are sent to points of the window, so the overlay on top receives them as it would a
// user's. The click repeated after Skip is the counter-check: the same point then starts a game,
// so it was the overlay that held the first one back.
TEST(SinglePlayerTour, TableTouchesAreSwallowedUntilSkip) {
    int new_games = 0;
    tessaro::SinglePlayerHandlers handlers;
    handlers.start_new_game = [&](QAbstractButton*) { ++new_games; };
    TableWindow w(handlers);
    start(w, "ENG");
    advance(0.6);
    ASSERT_TRUE(w.overlay->is_showing());
    const QPoint new_button = centre_in_window(w.screen->new_button);
    click_at(&w, new_button);
    click_at(&w, centre_in_window(w.screen->play_button));
    EXPECT_EQ(new_games, 0);
    EXPECT_TRUE(w.overlay->is_showing());
    click_at(&w, centre_in_window(w.overlay->btn_skip()));
    EXPECT_FALSE(w.overlay->is_showing());
    click_at(&w, new_button);
    EXPECT_EQ(new_games, 1);
}

TEST(SinglePlayerTour, AResizeFramesTheCurrentStepAtTheNewSize) {
    TableWindow w;
    start(w, "ENG");
    advance(0.6);
    // Two presses of Next lead from the language button to the load button, the third step.
    click_at(&w, centre_in_window(w.overlay->btn_next()));
    advance(0.35);
    click_at(&w, centre_in_window(w.overlay->btn_next()));
    advance(0.05);
    ASSERT_EQ(w.overlay->text(), "Load a saved game state.");
    const TourRect small = w.overlay->target_rect();
    w.resize(1600, 1200);
    advance(0.1);
    // Read from the button after the resize, while small is a copy from before it. Their
    // difference proves that the button moved, so an unchanged frame could not pass.
    const TourRect big = tessaro::widget_window_rect(w.screen->load_button);
    EXPECT_NE(big, small);
    EXPECT_EQ(w.overlay->target_rect(), big);
    EXPECT_EQ(w.overlay->text(), "Load a saved game state.");
    EXPECT_EQ(w.overlay->geometry(), QRect(0, 0, 1600, 1200));
    const TourRect panel = w.overlay->panel_layout().panel;
    // The panel keeps 12 from both sides, so at a width of 1600 its right edge may reach 1588.
    EXPECT_GE(panel.x, 12);
    EXPECT_LE(panel.right(), 1600 - 12);

    click_at(&w, centre_in_window(w.overlay->btn_skip()));
    // A resize redraws the current step, so after Skip it must find none and leave the overlay
    // hidden.
    w.resize(900, 700);
    advance(0.1);
    EXPECT_FALSE(w.overlay->is_showing());
}

TEST(SinglePlayerTour, ASecondStartEndsTheFirstQuietlyAndRunsFromStepOne) {
    TableWindow w;
    start(w, "ENG");
    advance(0.6);
    // Four presses lead from index 0 to index 4, the history step, so a restart at step one is
    // easy to tell from a tour that simply went on.
    for (int i = 0; i < 4; ++i) {
        click_at(&w, centre_in_window(w.overlay->btn_next()));
        advance(0.35);
    }
    ASSERT_EQ(w.overlay->text(), "View the trick history of the current round.");
    // A QPointer turns null when its object is deleted, so the old controller can be asked about
    // later without touching freed memory.
    QPointer<tessaro::TourController> first = w.overlay->tour();

    // From the help popup, through the shell's link.
    tessaro::TourLink link;
    tessaro::install_tour_link(link, screens_test::staged_metrics());
    tessaro::start_single_player_tour(link, w.overlay, w.screen, "CHN");
    advance(0.6);
    ASSERT_TRUE(w.overlay->is_showing());
    EXPECT_EQ(w.overlay->text().toStdString(), "点击切换语言。");
    EXPECT_NE(w.overlay->tour(), first.data());
    // Right after the restart the old controller may still exist, provided it shows nothing. It
    // must be gone by the check after the resize.
    EXPECT_TRUE(first.isNull() || !first->showing());
    w.resize(1000, 700);
    advance(0.1);
    EXPECT_EQ(w.overlay->text().toStdString(), "点击切换语言。");
    EXPECT_TRUE(first.isNull());

    // A tour waiting for its target when another starts never draws again.
    w.screen->language_button->hide();
    // Step one frames the language button, which is hidden now, so this run waits for it and so
    // does the Chinese one started next. Once the button is shown both would have a target;
    // English text would mean that the replaced run still draws.
    start(w, "ENG");
    advance(0.6);
    start(w, "CHN");
    advance(0.6);
    w.screen->language_button->show();
    advance(0.3);
    EXPECT_EQ(w.overlay->text().toStdString(), "点击切换语言。");
    EXPECT_EQ(w.overlay->btn_skip()->text(), "跳过");
    EXPECT_EQ(w.overlay->tour()->index(), 0);
}

TEST(SinglePlayerTour, InstalledLinkBuildsTheOverlayHidden) {
    tessaro::TourLink link;
    tessaro::install_tour_link(link, screens_test::staged_metrics());
    QWidget parent;
    QWidget* made = tessaro::make_tour_overlay(link, &parent, "CHN");
    // The link hands back a plain QWidget; the cast gives null if it is of another type, and the
    // assertion stops the test before it is used.
    auto* overlay = qobject_cast<TourOverlay*>(made);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), &parent);
    EXPECT_EQ(overlay->language(), "CHN");
    EXPECT_FALSE(overlay->is_showing());
    EXPECT_EQ(overlay->btn_skip()->text(), "跳过");
    // A start without a screen does nothing.
    tessaro::start_single_player_tour(link, overlay, nullptr, "ENG");
    // Goes past the half second before a first step, so a tour that had started after all would be
    // visible by now.
    advance(0.6);
    EXPECT_FALSE(overlay->is_showing());
}

}  // namespace
