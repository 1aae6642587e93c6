// The help popup: texts in both languages, the addresses it opens (with the
// built-in ones standing in for missing keys), the 2 s debounces, the tour
// button, the message line and the 10 s self-dismissal, on the manual clock.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QScrollArea>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "session_fixture.h"
#include "tessaro/session/game_params.h"
#include "tessaro/session/session.h"
#include "tessaro/shell/help_popup.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/shell/tessaro_app.h"
#include "tessaro/app_services/tour_link.h"
#include "tessaro/shell/app_root.h"
#include "tessaro/shell/app_wiring.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"

using namespace tessaro;
namespace fs = std::filesystem;
using session_test::advance;

namespace {

// These tests open the help popup on a real Qt window, click its widgets by object name and check
// the texts shown and the addresses passed on. Clicks end in a recording function that fills
// opened_, so no browser starts, and advance moves the manual clock past each delay. The session
// and app_root outlive every test, so SetUp and TearDown put back the language, game parameters,
// window and shown table. text_of reads the text of whichever widget type it is given and returns
// an empty string for a null one, so a missing widget shows up as a text mismatch.
std::string text_of(QWidget* w) {
    if (auto* b = qobject_cast<widget_kit::RoundedButtonImg*>(w)) return b->text().toStdString();
    if (auto* r = qobject_cast<widget_kit::RoundedLabel*>(w)) return r->full_text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
    return {};
}

// Searches the popup's whole widget tree and returns null when no widget has both the name and the
// type T.
template <class T = QWidget>
T* child(widget_kit::Popup* popup, const char* name) {
    return popup->findChild<T*>(QString::fromLatin1(name));
}

class HelpPopupTest : public ::testing::Test {
protected:
    // Runs once for the suite. The session must be started first, since the table scale is
    // computed from its layout.
    static void SetUpTestSuite() {
        tree_ = new session_test::AssetTree;
        init_session(session(), tree_->startup());
        TableEnvironment env;
        app_root().tables.init(env);
        init_table_scale(app_root().table_metrics, session().layout());
        const fs::path fonts = fs::path(TESSARO_PACKAGE_DIR) / "fonts";
        const int id = QFontDatabase::addApplicationFont(QString::fromStdString((fonts / "NotoSansSC-Regular.ttf").string()));
        QFontDatabase::addApplicationFont(QString::fromStdString((fonts / "NotoSansSC-Bold.ttf").string()));
        // A failed load gives an id of -1 and leaves the application font as it was; the family
        // list may only be asked for with a valid id.
        if (id >= 0) QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(id).front()));
    }
    static void TearDownTestSuite() {
        delete tree_;
        tree_ = nullptr;
    }

    void SetUp() override {
        window_.resize(800, 600);
        window_.show();
        app_root().table_hooks.app_window = &window_;
        // The opener stores the address in this fixture's opened_, so it must not be called after
        // the test object is gone.
        links_ = {"https://site.test", [this](const std::string& url) { opened_.push_back(url); },
                  &app_root().shown_table};
        set_language("ENG");
        // One test swaps in incomplete game parameters; without this reset the tests after it
        // would see them.
        session().write([](SharedState& st) { st.game_params = builtin_game_params(); });
    }
    void TearDown() override {
        app_root().table_hooks.app_window = nullptr;
        app_root().shown_table.set(nullptr);
        // Pages open 0.1 s after their click, so one still pending runs now, while opened_ and
        // window_ exist.
        advance(0.1);
    }

    // Changes only the live language, not the stored setting. A popup takes its texts when it
    // opens, so call this first.
    static void set_language(const std::string& language) {
        session().write([&](SharedState& st) { st.language = language; });
    }

    // The expected address is read from the built-in parameters rather than written out, so a
    // changed link needs no edit here.
    std::string builtin(bool zh, const char* key) const {
        return builtin_game_params()["video"][zh ? "chn" : "eng"][key].get<std::string>();
    }

    static session_test::AssetTree* tree_;
    // Only the test moves the time the debounces and delays see.
    game_clock::ScopedManual manual_;
    QWidget window_;
    std::vector<std::string> opened_;
    HelpLinks links_;
};

session_test::AssetTree* HelpPopupTest::tree_ = nullptr;

TEST_F(HelpPopupTest, TextsInEachLanguageAndTheCardsInOrder) {
    struct Case {
        std::optional<std::string> language;
        bool zh;
    };
    // The language code is matched without regard to case, and one that is not Chinese, such as
    // FR, gets the English texts.
    const Case cases[] = {{"ENG", false}, {"CHN", true}, {"chn", true}, {"FR", false}};
    for (const Case& c : cases) {
        session().write([&](SharedState& st) { st.language = c.language.value_or(""); });
        widget_kit::Popup* popup = open_help_popup(links_);
        ASSERT_TRUE(popup->is_open());
        const HelpTexts t = help_texts(c.zh);
        EXPECT_EQ(popup->title().toStdString(), c.zh ? "帮助 / Help" : "Help");
        EXPECT_EQ(text_of(child(popup, "tour_btn")), t.tour_btn.toStdString());
        EXPECT_EQ(text_of(child(popup, "how_btn")), t.how_btn.toStdString());
        EXPECT_EQ(text_of(child(popup, "more_btn")), t.more_videos.toStdString());
        EXPECT_EQ(text_of(child(popup, "close_btn")), t.close.toStdString());
        EXPECT_EQ(text_of(child(popup, "demo_header")), t.demo_header.toStdString());
        const auto videos = demo_videos(c.zh, builtin_game_params());
        for (int i = 0; i < 4; ++i) {
            // Widget names count from 1 and the list from 0: i = 0 pairs video_card_1 with
            // videos[0] and the key demo_1. The temporary string behind qPrintable lives until the
            // end of this statement, long enough for the lookup.
            auto* card = child<VideoCard>(popup, qPrintable(QStringLiteral("video_card_%1").arg(i + 1)));
            ASSERT_TRUE(card);
            EXPECT_EQ(card->title_lbl->text().toStdString(), videos[static_cast<std::size_t>(i)].title.toStdString());
            EXPECT_EQ(card->url, builtin(c.zh, ("demo_" + std::to_string(i + 1)).c_str()));
            EXPECT_EQ(text_of(card->thumb), "▶");
        }
        popup->dismiss();
    }
    // The loop compares the popup with the same functions that feed it, so a wrong text in them
    // would pass there. These literals pin the actual words.
    EXPECT_EQ(help_texts(true).demo_header, QStringLiteral("观看演示视频（会打开浏览器）"));
    EXPECT_EQ(demo_videos(true, builtin_game_params())[3].subtitle,
              QStringLiteral("叫牌后又拿到同样花色的7（扒锅）时的策略。"));
    EXPECT_EQ(demo_videos(false, builtin_game_params())[1].title, QStringLiteral("Demo 2: Calling & Anti-calling"));
}

TEST_F(HelpPopupTest, ChineseTextIsDrawnWithTheNotoFace) {
    set_language("CHN");
    widget_kit::Popup* popup = open_help_popup(links_);
    auto* card = child<VideoCard>(popup, "video_card_1");
    ASSERT_TRUE(card);
    // QFontInfo describes the face really chosen for drawing, whereas QFont would only repeat the
    // one asked for.
    const QFontInfo info(card->title_lbl->font());
    EXPECT_TRUE(info.family().contains(QStringLiteral("Noto"))) << info.family().toStdString();
    const QFontMetrics fm(card->title_lbl->font());
    EXPECT_TRUE(fm.inFont(QChar(0x6F14)));  // 演
    // A look for the eye: the screenshot next to the test binary.
    advance(0.05);
    // Nothing checks this image; a failed save does not fail the test.
    window_.grab().save(QStringLiteral("help_popup_chn.png"));
    popup->dismiss();
}

TEST_F(HelpPopupTest, ButtonsOpenTheirAddressesAfterClosingAndIgnoreRepeatsWithinTwoSeconds) {
    // The second round starts 0.3 s after the first round's click and its button still works, so
    // the 2 s block belongs to one popup and does not carry over to the next.
    for (const bool zh : {false, true}) {
        set_language(zh ? "CHN" : "ENG");
        opened_.clear();
        widget_kit::Popup* popup = open_help_popup(links_);
        auto* how = child<QAbstractButton>(popup, "how_btn");
        how->click();
        EXPECT_FALSE(popup->is_open());
        EXPECT_TRUE(opened_.empty()) << "the page opens 0.1 s later";
        // The button can still be clicked here because closing the popup does not destroy its
        // widgets at once.
        how->click();  // within 2 s: dropped
        advance(0.099);
        EXPECT_TRUE(opened_.empty());
        // This completes 0.1 s since the click. The further 0.2 s below would bring out a second
        // page if the repeat had been taken.
        advance(0.001);
        EXPECT_EQ(opened_.size(), 1u);
        advance(0.2);
        EXPECT_EQ(opened_, std::vector<std::string>{std::string("https://site.test") +
                                                     (zh ? "/how?lang=zh-hans" : "/how?lang=en")});
    }

    opened_.clear();
    set_language("ENG");
    widget_kit::Popup* popup = open_help_popup(links_);
    auto* more = child<QAbstractButton>(popup, "more_btn");
    auto* card = child<VideoCard>(popup, "video_card_3");
    // Each widget keeps its own 2 s block: of these four clicks, the first on the button and the
    // first on the card both count.
    more->click();
    more->click();
    card->click();
    card->click();
    advance(0.25);
    EXPECT_EQ(opened_, (std::vector<std::string>{builtin(false, "more"), builtin(false, "demo_3")}));
    // 0.25 s plus 1.65 s gives 1.9 s since the accepted click.
    advance(1.65);
    more->click();  // 1.9 s after the first: dropped
    advance(0.15);
    // At 2.05 s the click counts, though only 0.15 s have passed since the dropped one: a dropped
    // click does not restart the 2 s.
    more->click();
    advance(0.1);
    EXPECT_EQ(opened_.size(), 3u) << "a release after 2 s is taken again";
    EXPECT_EQ(opened_.back(), builtin(false, "more"));
}

TEST_F(HelpPopupTest, MissingVideoKeysFallBackToTheBuiltInAddresses) {
    // This is a separate copy, so the erasures below leave builtin() with the full set to compare
    // against.
    nlohmann::ordered_json gp = builtin_game_params();
    gp["video"]["eng"].erase("demo_2");
    gp["video"]["eng"].erase("more");
    gp["video"]["eng"]["demo_1"] = "https://videos.test/one";
    // Removes the whole Chinese section, so the fallback must also work when the level above the
    // key is missing.
    gp["video"].erase("chn");
    EXPECT_EQ(video_address(gp, false, "demo_1"), "https://videos.test/one");
    EXPECT_EQ(video_address(gp, false, "demo_2"), builtin(false, "demo_2"));
    EXPECT_EQ(video_address(gp, false, "more"), builtin(false, "more"));
    EXPECT_EQ(video_address(gp, true, "demo_4"), builtin(true, "demo_4"));
    EXPECT_EQ(video_address(nlohmann::ordered_json::object(), true, "more"), builtin(true, "more"));

    // The same gaps are now tried through the popup, which takes its parameters from the session.
    session().write([&](SharedState& st) { st.game_params = gp; });
    widget_kit::Popup* popup = open_help_popup(links_);
    ASSERT_TRUE(popup->is_open());
    EXPECT_EQ(child<VideoCard>(popup, "video_card_1")->url, "https://videos.test/one");
    EXPECT_EQ(child<VideoCard>(popup, "video_card_2")->url, builtin(false, "demo_2"));
    popup->dismiss();
}

TEST_F(HelpPopupTest, TourButtonStartsTheTourOnlyWithTheApplicationsOverlayAndScreen) {
    std::vector<std::string> started;
    // With the hook set, an empty list below shows that the click was held back by the missing
    // link or screen, not by a missing hook.
    app_root().tour_link.start_single_player_tour = [&](QWidget*, SinglePlayerScreen*, const std::string& language) {
        started.push_back(language);
    };
    // Without an application (no tour link): the popup only closes.
    widget_kit::Popup* popup = open_help_popup(links_);
    child<QAbstractButton>(popup, "tour_btn")->click();
    EXPECT_FALSE(popup->is_open());
    EXPECT_TRUE(started.empty());

    // An application without its table screen: the same.
    RavelinApp app;
    QWidget overlay;
    // Now the overlay is there and only the table screen is absent, which alone must be enough to
    // hold the tour back.
    app.tour_overlay = &overlay;
    popup = open_help_popup(help_links(app_root(), &app));
    child<QAbstractButton>(popup, "tour_btn")->click();
    EXPECT_TRUE(started.empty());
    // The hook refers to the local list, and app_root outlives this test, so it has to be cleared
    // before the list goes.
    app_root().tour_link.start_single_player_tour = {};
}

TEST_F(HelpPopupTest, ClearsTheTableMessageAndClosesItselfAfterTenSeconds) {
    GameScreen table(app_root().tables);
    table.message_label = new QLabel(QStringLiteral("Your turn"), &table);
    app_root().shown_table.set(&table);
    // The popup may be deleted once it has closed itself. QPointer then turns null, where a plain
    // pointer would dangle in the check after 10 s.
    QPointer<widget_kit::Popup> popup;
    popup = open_help_popup(links_);
    // Opening the popup is enough to empty the "Your turn" line; no click or delay is involved.
    EXPECT_EQ(table.message_label->text(), QString());
    advance(9.999);
    ASSERT_TRUE(popup && popup->is_open()) << "still open just before 10 s";
    advance(0.001);
    EXPECT_TRUE(!popup || !popup->is_open());
    // Must happen while the table still exists: TearDown clears this too, but only after the
    // test's locals are destroyed.
    app_root().shown_table.set(nullptr);

    // Without a table the popup opens all the same.
    widget_kit::Popup* second = open_help_popup(links_);
    EXPECT_TRUE(second->is_open());
    child<QAbstractButton>(second, "close_btn")->click();
    EXPECT_FALSE(second->is_open());
}

TEST_F(HelpPopupTest, NarrowCardsWrapAtZero) {
    VideoCardOptions o;
    o.metrics = &app_root().table_metrics;
    o.title = QStringLiteral("A title");
    o.subtitle = QStringLiteral("A subtitle");
    VideoCard card(o);
    card.resize(40, 80);
    // At 40 pixels the thumbnail and margins leave no room, and the width must stop at 0 rather
    // than go negative.
    EXPECT_EQ(card.text_wrap_width(), 0.0);
    card.resize(400, 80);
    // With room to spare, the text gets the card's width less the thumbnail and two font sizes.
    EXPECT_DOUBLE_EQ(card.text_wrap_width(), 400 - card.thumb_w() - 2 * app_root().table_metrics.snapshot().font_size);
    // Without an address a release does nothing.
    card.click();
    // Longer than the 0.1 s a page waits before opening, so a late call would have been recorded
    // by now.
    advance(0.15);
    EXPECT_TRUE(opened_.empty());
}

}  // namespace
