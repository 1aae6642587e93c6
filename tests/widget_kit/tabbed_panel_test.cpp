/*
 * Exercises a CustomTabbedPanel through its public calls and real button clicks, watching two
 * signals: pressing a tab whose slot holds a page emits on_tab_clicked, while pressing one with an
 * empty slot shows a placeholder and emits on_tab_switch so that a handler can supply the page.
 * The fixture's make() must run first in a test, since it creates the window, the panel and the
 * spies. Other tests cover the lifetime of pages, which the panel releases once no slot holds
 * them, and the painted colours, read back from grabbed images.
 */
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "kit_test_support.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/rounded_button_simple.h"
#include "widget_kit/tabbed_panel.h"

using widget_kit::CustomTabbedPanel;
using widget_kit::CustomTabbedPanelOptions;

namespace {

CustomTabbedPanelOptions three_tabs() {
    CustomTabbedPanelOptions options;
    options.tab_names = {"Stats", "Account", "Friends"};
    return options;
}

class TabbedPanelTest : public ::testing::Test {
protected:
    // Called by the tests instead of SetUp so that each can choose its options. The spies are
    // attached after construction, so the counts start at zero whatever the panel emits while
    // building its first tabs.
    void make(const CustomTabbedPanelOptions& options) {
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        panel = new CustomTabbedPanel(options, window.get());
        panel->setGeometry(0, 0, 600, 400);
        switches = std::make_unique<QSignalSpy>(panel, &CustomTabbedPanel::on_tab_switch);
        clicks = std::make_unique<QSignalSpy>(panel, &CustomTabbedPanel::on_tab_clicked);
        window->show();
        kit_test::next_frame();
    }

    // Without a position QTest clicks the centre of the button. at() throws on a bad index instead
    // of reading past the end.
    void press(int tab) {
        QTest::mouseClick(panel->tab_buttons().at(std::size_t(tab)), Qt::LeftButton);
    }

    // Recognises the placeholder by type, text and visibility. With no content shown the cast
    // gives null and the result is false.
    bool shows_placeholder() const {
        auto* label = qobject_cast<QLabel*>(panel->shown_content());
        return label && label->text() == "Loading..." && label->isVisible();
    }

    // The colour in the middle of a tab button, as the player sees it.
    QColor tab_face(int tab) {
        auto* button = panel->tab_buttons().at(std::size_t(tab));
        const QImage image = panel->grab().toImage();
        // Halfway across but just 3 pixels down, which keeps the sample above the text of a 30
        // pixel high tab. The point is mapped to the panel because the whole panel is grabbed, so
        // anything painted over the button shows up too.
        const QPoint centre = button->mapTo(panel, QPoint(button->width() / 2, 3));
        return image.pixelColor(centre);
    }

    // Declared before the spies, so it is destroyed after them. The window owns the panel, which
    // is why panel is a plain pointer.
    std::unique_ptr<QWidget> window;
    CustomTabbedPanel* panel = nullptr;
    std::unique_ptr<QSignalSpy> switches, clicks;
};

// Face of the selected tab; kBlue is the face of the others.
const QColor kOrange = QColor::fromRgbF(1.0f, 0.5f, 0.0f);
const QColor kBlue = QColor::fromRgbF(0.2f, 0.6f, 1.0f);

TEST_F(TabbedPanelTest, WithoutNamesTheHeaderAndContentStayEmpty) {
    make({});
    EXPECT_TRUE(panel->tab_buttons().empty());
    EXPECT_TRUE(panel->tab_contents().empty());
    EXPECT_EQ(panel->shown_content(), nullptr);
    // With no tabs even index 0 is out of range, so the call must neither emit nor show a
    // placeholder.
    panel->select_tab(0);
    EXPECT_EQ(switches->count(), 0);
    EXPECT_EQ(panel->shown_content(), nullptr);
}

TEST_F(TabbedPanelTest, ThreeNamesGiveEqualTabsFirstSelectedAndPlaceholder) {
    make(three_tabs());
    ASSERT_EQ(panel->tab_buttons().size(), 3u);
    EXPECT_EQ(panel->tab_contents().size(), 3u);
    EXPECT_EQ(panel->selected_tab_index(), 0);
    EXPECT_TRUE(shows_placeholder());
    const auto& buttons = panel->tab_buttons();
    // Widths are whole pixels, so equal shares may differ by one.
    EXPECT_NEAR(buttons[0]->width(), buttons[1]->width(), 1);
    EXPECT_NEAR(buttons[1]->width(), buttons[2]->width(), 1);
    EXPECT_EQ(buttons[0]->height(), 30);
    EXPECT_EQ(buttons[0]->text(), "Stats");
    EXPECT_TRUE(kit_test::near(tab_face(0), kOrange, 4));
    EXPECT_TRUE(kit_test::near(tab_face(1), kBlue, 4));
    EXPECT_TRUE(kit_test::near(tab_face(2), kBlue, 4));

    auto* page = new QLabel("stats page");
    // Filling the slot of the selected tab replaces the placeholder at once. It is not a
    // selection, so neither signal fires.
    panel->set_tab_content(0, page);
    EXPECT_EQ(panel->shown_content(), page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(switches->count(), 0);
    EXPECT_EQ(clicks->count(), 0);
}

TEST_F(TabbedPanelTest, TabFaceIsRoundedNotASquareOverIt) {
    make(three_tabs());
    auto* button = panel->tab_buttons().at(0);
    const QImage image = button->grab().toImage();
    // The very corner lies outside the rounded face; the middle of the top edge on it.
    EXPECT_FALSE(kit_test::near(image.pixelColor(0, 0), kOrange, 30));
    // Row 1 rather than 0 avoids a blended edge pixel. The tolerance is tight here and wide at the
    // corner, where even a roughly orange pixel would mean a square behind the rounded face.
    EXPECT_TRUE(kit_test::near(image.pixelColor(button->width() / 2, 1), kOrange, 4));
}

TEST_F(TabbedPanelTest, StoredPageOfAnotherTabShowsOnPressWithClickedEvent) {
    make(three_tabs());
    auto* page = new QLabel("friends page");
    // Tab 0 is selected, so the page is stored but stays hidden.
    panel->set_tab_content(2, page);
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(shows_placeholder());

    press(2);
    EXPECT_EQ(panel->selected_tab_index(), 2);
    EXPECT_EQ(panel->shown_content(), page);
    EXPECT_TRUE(page->isVisible());
    // The slot was filled before the press, so this counts as clicked and not as switch; the
    // signal carries the index and the tab's name.
    ASSERT_EQ(clicks->count(), 1);
    EXPECT_EQ(clicks->at(0).at(0).toInt(), 2);
    EXPECT_EQ(clicks->at(0).at(1).toString(), "Friends");
    EXPECT_EQ(switches->count(), 0);
    EXPECT_TRUE(kit_test::near(tab_face(2), kOrange, 4));
    EXPECT_TRUE(kit_test::near(tab_face(0), kBlue, 4));

    // Pressing the selected tab again shows the same page and fires clicked again.
    press(2);
    EXPECT_EQ(panel->shown_content(), page);
    EXPECT_EQ(clicks->count(), 2);
    EXPECT_EQ(panel->selected_tab_index(), 2);

    // Back to tab 0: the page is only detached, and comes back from its slot.
    press(0);
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(panel->tab_contents()[2], page);
    press(2);
    EXPECT_EQ(panel->shown_content(), page);
}

TEST_F(TabbedPanelTest, EmptySlotAsksForThePageWhichAppearsAtOnce) {
    make(three_tabs());
    std::vector<std::string> order;
    QPointer<QLabel> built;
    // The handler stores the page while the press is still being processed, so the panel must cope
    // with set_tab_content being called from inside its own signal. It captures locals by
    // reference and is valid just for this test body.
    QObject::connect(panel, &CustomTabbedPanel::on_tab_switch, panel, [&](int index, const QString& name) {
        order.push_back("switch " + std::to_string(index) + " " + name.toStdString());
        EXPECT_EQ(panel->selected_tab_index(), index) << "handlers see the new selection";
        EXPECT_TRUE(shows_placeholder());
        built = new QLabel("page " + name);
        panel->set_tab_content(index, built);
    });
    // Runs after the signal's handlers, so the callback already finds the page the handler built.
    panel->set_on_switch([&](CustomTabbedPanel* p, int index, const QString& name) {
        EXPECT_EQ(p, panel);
        EXPECT_EQ(p->shown_content(), built.data()) << "the page replaced the placeholder first";
        order.push_back("on_switch " + std::to_string(index) + " " + name.toStdString());
    });
    press(1);
    EXPECT_EQ(order, (std::vector<std::string>{"switch 1 Account", "on_switch 1 Account"}));
    EXPECT_EQ(panel->shown_content(), built.data());
    // The slot was empty when the press began. Filling it halfway does not add a clicked event.
    EXPECT_EQ(clicks->count(), 0);
}

TEST_F(TabbedPanelTest, WithoutCachingEveryPressAsksAgain) {
    make(three_tabs());
    panel->set_cache_contents(false);
    panel->set_tab_content(1, new QLabel("kept?"));
    // With caching off a press drops the stored page first, including the one set before the loop.
    // Rounds two and three press the tab that is already selected and still ask again, giving
    // three switches for three presses.
    for (int round = 0; round < 3; ++round) {
        press(1);
        EXPECT_TRUE(shows_placeholder());
        EXPECT_EQ(panel->tab_contents()[1], nullptr);
        panel->set_tab_content(1, new QLabel("page"));
    }
    EXPECT_EQ(switches->count(), 3);
    EXPECT_EQ(clicks->count(), 0);
}

TEST_F(TabbedPanelTest, SelectWithoutDispatch) {
    make(three_tabs());
    // The selected tab: nothing at all.
    panel->select_tab(0, false);
    EXPECT_TRUE(shows_placeholder());
    EXPECT_EQ(switches->count() + clicks->count(), 0);
    // Another tab, empty slot: selected, placeholder, no event.
    panel->select_tab(1, false);
    EXPECT_EQ(panel->selected_tab_index(), 1);
    EXPECT_TRUE(shows_placeholder());
    EXPECT_EQ(switches->count() + clicks->count(), 0);
    // Another tab with a page: shown, and clicked fires anyway.
    auto* page = new QLabel("p");
    panel->set_tab_content(2, page);
    // Passing false holds back the request for a missing page, not the clicked event of a stored
    // one.
    panel->select_tab(2, false);
    EXPECT_EQ(panel->shown_content(), page);
    EXPECT_EQ(switches->count(), 0);
    EXPECT_EQ(clicks->count(), 1);
}

TEST_F(TabbedPanelTest, OutOfRangePositionsChangeNothing) {
    make(three_tabs());
    auto* page = new QLabel("p");
    panel->set_tab_content(1, page);
    // With three tabs the valid indices are 0 to 2: one below, the first past the end, and one far
    // off.
    for (int bad : {-1, 3, 100}) {
        panel->select_tab(bad);
        panel->set_tab_content(bad, new QLabel("stray"));
    }
    kit_test::next_frame();
    EXPECT_EQ(panel->selected_tab_index(), 0);
    EXPECT_TRUE(shows_placeholder());
    EXPECT_EQ(panel->tab_contents()[1], page);
    EXPECT_EQ(switches->count() + clicks->count(), 0);
}

TEST_F(TabbedPanelTest, RebuildKeepsPagesOnlyForTheSameNumberOfTabs) {
    make(three_tabs());
    // QPointer turns null when the label is deleted, which lets the test see the release without
    // touching freed memory.
    QPointer<QLabel> page = new QLabel("p");
    panel->set_tab_content(0, page);
    panel->set_tab_names({"A", "B", "C"});
    panel->build_tabs();
    EXPECT_EQ(panel->tab_buttons().at(0)->text(), "A");
    EXPECT_EQ(panel->tab_contents()[0], page.data());
    EXPECT_EQ(panel->shown_content(), page.data());
    // The rebuild selects the current index again, and since slot 0 still holds its page, that
    // emits clicked once.
    EXPECT_EQ(clicks->count(), 1);

    panel->select_tab(2);
    panel->set_tab_names({"One", "Two"});
    panel->build_tabs();
    EXPECT_EQ(panel->tab_buttons().size(), 2u);
    EXPECT_EQ(panel->tab_contents(), (std::vector<QWidget*>{nullptr, nullptr}));
    EXPECT_EQ(panel->shown_content(), nullptr) << "index 2 is out of range now";
    // The selected index is kept although two tabs allow just 0 and 1. Code that uses it to index
    // the buttons or pages must check the range first.
    EXPECT_EQ(panel->selected_tab_index(), 2);
    kit_test::next_frame();
    EXPECT_TRUE(page.isNull()) << "a page that lost its slot is released";
}

TEST_F(TabbedPanelTest, ReplacedPageIsReleasedUnlessStoredAgain) {
    make(three_tabs());
    QPointer<QLabel> first = new QLabel("first");
    QPointer<QLabel> second = new QLabel("second");
    panel->set_tab_content(1, first);
    panel->set_tab_content(1, second);
    panel->set_tab_content(2, second);  // one page in two slots
    // By now first has lost slot 1 and second holds slots 1 and 2. This call gives first its slot
    // back before the frame ends and leaves second in slot 2, so neither may be deleted. A release
    // made immediately would already have destroyed first.
    panel->set_tab_content(1, first);
    kit_test::next_frame();
    EXPECT_FALSE(first.isNull());
    EXPECT_FALSE(second.isNull());
    // Slot 2 was the last one holding second, so emptying it releases the page.
    panel->set_tab_content(2, nullptr);
    kit_test::next_frame();
    EXPECT_TRUE(second.isNull());
}

TEST_F(TabbedPanelTest, BackgroundCoversContentAreaInItsColour) {
    make(three_tabs());
    auto* area = panel->content_area();
    EXPECT_EQ(area->bg_rect(), QRectF(area->rect()));
    panel->resize(500, 300);
    kit_test::next_frame();
    // The background has to follow the resize; a rectangle computed once would still have the old
    // size.
    EXPECT_EQ(area->bg_rect(), QRectF(area->rect()));
    EXPECT_TRUE(kit_test::near(kit_test::pixel(area, QPoint(5, 5)), Qt::white, 3));

    panel->set_content_background_color({0.1, 0.3, 0.5, 1});
    EXPECT_TRUE(shows_placeholder());
    EXPECT_TRUE(kit_test::near(kit_test::pixel(area, QPoint(5, area->height() - 5)),
                               QColor::fromRgbF(0.1f, 0.3f, 0.5f), 3));
    // A plain QWidget paints no background of its own here, so the area's colour must show through
    // a page as well.
    panel->set_tab_content(0, new QWidget);
    EXPECT_TRUE(kit_test::near(kit_test::pixel(area, QPoint(5, 5)), QColor::fromRgbF(0.1f, 0.3f, 0.5f), 3));
}

}  // namespace
