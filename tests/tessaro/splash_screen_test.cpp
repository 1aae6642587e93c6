// The splash screen: the status line by the probe's answer and the language,
// the link (bare site shown, language in the target, both escaped), the sizes,
// the logo decoded at the size drawn.
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>

#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tessaro/screens/splash_screen.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/units.h"

using tessaro::SplashInputs;
using tessaro::SplashScreen;

namespace {

SplashInputs inputs(bool chinese, bool connected, std::string site = "https://site.test") {
    SplashInputs in;
    in.chinese = chinese;
    in.is_connected = connected;
    in.site_base_url = std::move(site);
    in.logo_file = (std::filesystem::path(TESSARO_PACKAGE_DIR) / "images" / "icon.zip").string();
    return in;
}

}  // namespace

TEST(SplashScreen, StatusLineByTheProbeAndTheLanguage) {
    struct Case {
        bool chinese, connected;
        const char* text;
    };
    const Case cases[] = {
        {false, true, "Connected to server, loading the game..."},
        {true, true, "顺利连接到服务器，加载游戏。。。"},
        {false, false, "Cannot connect to server. \nPlay in offline mode."},
        {true, false, "没法连接到服务器。\n离线模式下有些功能不可用。"},
    };
    for (const Case& c : cases) {
        SplashScreen screen(inputs(c.chinese, c.connected));
        EXPECT_EQ(screen.msg_label->text().toStdString(), c.text);
    }
}

TEST(SplashScreen, LinkShowsTheBareSiteAndCarriesTheLanguageInItsTarget) {
    SplashScreen english(inputs(false, true));
    EXPECT_EQ(english.web_link().toStdString(), "https://site.test");
    SplashScreen chinese(inputs(true, true));
    EXPECT_EQ(chinese.web_link().toStdString(), "https://site.test?lang=zh-hans");
    EXPECT_EQ(chinese.web_label->text().toStdString(),
              "<a href=\"https://site.test?lang=zh-hans\" style=\"color:#0000ff; text-decoration:underline\">"
              "https://site.test</a>");
    // An address with markup characters stays one link with that text.
    EXPECT_EQ(SplashScreen::link_markup("https://a.test/?x=1&y=\"2\"", "<b>").toStdString(),
              "<a href=\"https://a.test/?x=1&amp;y=&quot;2&quot;\" style=\"color:#0000ff; "
              "text-decoration:underline\">&lt;b&gt;</a>");
}

TEST(SplashScreen, LogoIs200DpOnALargeWindowAndTheRowsAre40DpAcrossTheContainer) {
    SplashScreen screen(inputs(false, true));
    screen.show();
    screen.resize(1600, 1200);
    QApplication::processEvents();
    const int logo = static_cast<int>(widget_kit::dp(200));
    EXPECT_EQ(screen.logo_splash->size(), QSize(logo, logo));
    EXPECT_EQ(screen.web_label->height(), static_cast<int>(widget_kit::dp(40)));
    EXPECT_EQ(screen.web_label->width(), screen.msg_label->width());
    EXPECT_NEAR(screen.web_label->width(), (1600 - 2 * widget_kit::dp(10)) / 2, 1);
    // Nothing overlaps the logo on the small window either.
    screen.resize(800, 600);
    QApplication::processEvents();
    EXPECT_FALSE(screen.logo_splash->geometry().intersects(screen.web_label->geometry()));
    EXPECT_FALSE(screen.logo_splash->geometry().intersects(screen.msg_label->geometry()));
}

// The logo's frames (stored at 400x400) are decoded at the 200 dp it is drawn at, at most.
TEST(SplashScreen, TheLogoIsDecodedNoLargerThanItIsDrawn) {
    SplashScreen screen(inputs(false, true));
    screen.resize(1600, 1200);
    screen.show();
    QElapsedTimer waited;
    waited.start();
    while (screen.logo_splash->picture().is_null() && waited.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        widget_kit::run_due_callbacks();
    }
    ASSERT_FALSE(screen.logo_splash->picture().is_null());
    const int logo = static_cast<int>(std::ceil(widget_kit::dp(200) * qApp->devicePixelRatio()));
    EXPECT_GT(screen.logo_splash->picture().frame_count(), 1);
    EXPECT_EQ(screen.logo_splash->picture().current().size(), QSize(logo, logo));
}

// The status line fits its box on the small and the large window, in both
// languages and for both answers of the probe, also when it changes later.
TEST(SplashScreen, TheStatusLineFitsItsBox) {
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        for (const bool chinese : {false, true}) {
            for (const bool connected : {false, true}) {
                SCOPED_TRACE(std::to_string(size.width()) + (chinese ? " CHN " : " ENG ") +
                             (connected ? "connected" : "offline"));
                SplashScreen screen(inputs(chinese, !connected));
                screen.show();
                screen.resize(size);
                QApplication::processEvents();
                screen.set_status(SplashScreen::internet_message(connected, chinese));
                const QLabel& line = *screen.msg_label;
                const int flags = int(line.alignment()) | (line.wordWrap() ? Qt::TextWordWrap : 0);
                const QRect drawn = QFontMetrics(line.font()).boundingRect(line.contentsRect(), flags, line.text());
                EXPECT_LE(drawn.width(), line.contentsRect().width()) << line.text().toStdString();
                EXPECT_LE(drawn.height(), line.contentsRect().height()) << line.text().toStdString();
                EXPECT_GE(line.font().pixelSize(), 12) << "still readable";
            }
        }
    }
}
