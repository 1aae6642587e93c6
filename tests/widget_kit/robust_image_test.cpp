/*
 * Exercises images that load in the background from files, archives and HTTP, and the variant that
 * turns to a fallback source when a load fails. Workers post their results to the GUI thread,
 * where they take effect once its callbacks run, so the tests attach signal spies after
 * construction and then wait. Temporary pictures in plain colours let one sampled pixel tell which
 * source is on view. The last test logs paint events to see how much a frame step redraws.
 */
#include <QBuffer>
#include <QDir>
#include <QPaintEvent>
#include <QRegion>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <httplib.h>

#include <thread>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "kit_test_support.h"
#include "widget_kit/async_image.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/popup.h"
#include "widget_kit/still_pictures.h"

using namespace widget_kit;
using kit_test::near;

namespace {

// Four sources in a temporary folder that goes with the fixture: two good pictures, a path with no
// file behind it, and a file that exists but cannot be decoded. The folder is declared first
// because the initializers after it write into it.
struct Fixture {
    QTemporaryDir dir;
    QString red = kit_test::write_png(dir.path(), "red.png", QSize(8, 8), Qt::red);
    QString green = kit_test::write_png(dir.path(), "green.png", QSize(8, 8), Qt::green);
    QString missing = dir.filePath("missing.png");
    QString broken;
    Fixture() {
        broken = dir.filePath("broken.png");
        // The file is closed when f goes at the end of the constructor, so its bytes are on disk
        // before a test loads it.
        QFile f(broken);
        f.open(QIODevice::WriteOnly);
        f.write("not a picture at all");
    }
};

// Waits, without running the GUI thread's callbacks, until a worker has
// posted one more of them than `before`.
bool wait_posted(std::size_t before) {
    // At most 30000 sleeps of a millisecond or more, so a lost result cannot hang the test; the
    // count is read again afterwards and a timeout answers false.
    for (int i = 0; i < 30000 && GuiDispatcher::instance().pending() <= before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return GuiDispatcher::instance().pending() > before;
}

// Reads the middle pixel at 20 x 20, a size the image keeps afterwards. With FitMode::Fill the
// picture covers that point.
QColor shown(AsyncImage& image) {
    image.resize(20, 20);
    return kit_test::grab(&image).pixelColor(10, 10);
}

}  // namespace

TEST(AsyncImage, LoadsFilesAndSearchPathNamesInTheBackground) {
    Fixture fx;
    AsyncImage image({.source = fx.red, .fit_mode = FitMode::Fill});
    QSignalSpy loaded(&image, &AsyncImage::loaded);
    EXPECT_TRUE(image.loading());
    ASSERT_TRUE(kit_test::wait_until([&] { return loaded.count() == 1; }));
    EXPECT_TRUE(near(shown(image), QColor(Qt::red)));

    // A bare file name is looked up through this search path prefix. The paths belong to the whole
    // process, so they are cleared at the end of the test.
    QDir::addSearchPath("tessaro", fx.dir.path());
    image.set_source("green.png");
    ASSERT_TRUE(kit_test::wait_until([&] { return loaded.count() == 2; }));
    EXPECT_TRUE(near(shown(image), QColor(Qt::green)));
    QDir::setSearchPaths("tessaro", {});
}

TEST(AsyncImage, OnlyTheLatestSourceIsShown) {
    Fixture fx;
    AsyncImage image({.fit_mode = FitMode::Fill});
    QSignalSpy loaded(&image, &AsyncImage::loaded);
    // Taken before the source is set; read later, it might already include the result being waited
    // for.
    const std::size_t before = GuiDispatcher::instance().pending();
    image.set_source(fx.red);
    // The first picture's result is on its way to the GUI thread when the
    // second source comes: it arrives first, for a source no longer wanted.
    ASSERT_TRUE(wait_posted(before));
    image.set_source(fx.green);
    // Accepting one or more signals lets a wrongly shown first picture end the wait and fail the
    // exact count below, not run into the timeout.
    ASSERT_TRUE(kit_test::wait_until([&] { return loaded.count() >= 1 && !image.loading(); }));
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_TRUE(near(shown(image), QColor(Qt::green)));
}

TEST(AsyncImage, PlaysArchivesOfFrames) {
    Fixture fx;
    // The names are given out of order: f02 is blue and f01 yellow. Yellow as the first frame
    // below shows that frames play in the order of their names, not of the archive.
    const QString zip = kit_test::write_frames_zip(fx.dir.path(), "anim.zip", {"f02.png", "f01.png"},
                                                   {Qt::blue, Qt::yellow});
    AsyncImage image({.source = zip, .fit_mode = FitMode::Fill, .anim_delay = 0.2});
    image.resize(50, 50);
    image.show();  // frames play only while the image is on view
    ASSERT_TRUE(kit_test::wait_until([&] { return image.picture().frame_count() == 2; }));
    EXPECT_TRUE(near(shown(image), QColor(Qt::yellow)));
    ASSERT_TRUE(kit_test::wait_until([&] { return image.picture().frame_index() == 1; }));
    EXPECT_TRUE(near(shown(image), QColor(Qt::blue)));
}

// Each image waiting for its picture counts once, until the latest source's
// picture arrives, its source is emptied or the image goes.
TEST(AsyncImage, EachWaitingImageIsOnePendingLoad) {
    Fixture fx;
    // The counter covers all images of the process, so the checks compare with its starting value.
    const int before = loads_pending();
    AsyncImage image({.source = fx.red});
    // The new source takes over the wait of the first, so the count rises by one, not two.
    image.set_source(fx.green);
    EXPECT_EQ(loads_pending(), before + 1);
    {
        AsyncImage gone({.source = fx.red});
        EXPECT_EQ(loads_pending(), before + 2);
    }
    EXPECT_EQ(loads_pending(), before + 1);
    ASSERT_TRUE(kit_test::wait_until([&] { return !image.loading(); }));
    EXPECT_EQ(loads_pending(), before);

    image.set_source(fx.red);
    image.set_source(QString());
    EXPECT_EQ(loads_pending(), before);

    RobustImage fallback({.source = fx.missing, .fallback_source = fx.green});
    EXPECT_EQ(loads_pending(), before + 1);
    // The source is checked as well, because the switch to the fallback comes later than the
    // error.
    ASSERT_TRUE(kit_test::wait_until([&] { return fallback.source() == fx.green && !fallback.loading(); }));
    EXPECT_EQ(loads_pending(), before);
}

TEST(RobustImage, AFailingSourceSwitchesToTheFallbackOnce) {
    Fixture fx;
    // One source fails because there is no file, the other because its content is no picture; both
    // must end at the fallback.
    for (const QString& bad : {fx.missing, fx.broken}) {
        RobustImage image({.source = bad, .fallback_source = fx.green, .fit_mode = FitMode::Fill});
        // Attached after construction, so the initial source is not counted and the single change
        // is the switch.
        QSignalSpy sources(&image, &AsyncImage::source_changed);
        QSignalSpy loaded(&image, &AsyncImage::loaded);
        ASSERT_TRUE(kit_test::wait_until([&] { return loaded.count() == 1; })) << bad.toStdString();
        EXPECT_EQ(image.source(), fx.green);
        EXPECT_EQ(sources.count(), 1);
        // This flag does not tell whether the fallback's picture is on view: it is false here
        // although that picture has loaded.
        EXPECT_FALSE(image.in_fallback());
        EXPECT_TRUE(near(shown(image), QColor(Qt::green)));
    }
}

TEST(RobustImage, FailingFallbackOrSourceEqualToItCausesNoFurtherSwitch) {
    Fixture fx;
    RobustImage both({.source = fx.missing, .fallback_source = fx.broken});
    QSignalSpy both_sources(&both, &AsyncImage::source_changed);
    QSignalSpy both_errors(&both, &AsyncImage::load_error);
    // The first error is the source's, the second the fallback's own.
    ASSERT_TRUE(kit_test::wait_until([&] { return both_errors.count() == 2; }));
    // Without this frame the counts would be read before a wrong further switch had its chance to
    // happen.
    kit_test::next_frame();  // the second error's deferred switch
    EXPECT_FALSE(both.loading());
    EXPECT_EQ(both_sources.count(), 1);  // one switch, to the fallback, and no more
    EXPECT_EQ(both_errors.count(), 2);

    RobustImage same({.source = fx.missing, .fallback_source = fx.missing});
    QSignalSpy same_sources(&same, &AsyncImage::source_changed);
    QSignalSpy same_errors(&same, &AsyncImage::load_error);
    ASSERT_TRUE(kit_test::wait_until([&] { return same_errors.count() == 1; }));
    kit_test::next_frame();  // the error's deferred switch
    EXPECT_FALSE(same.loading());
    EXPECT_EQ(same_sources.count(), 0);
}

TEST(RobustImage, WithoutFallbackAFailureBlanksTheImage) {
    Fixture fx;
    RobustImage image({.source = fx.red, .fit_mode = FitMode::Fill});
    QSignalSpy loaded(&image, &AsyncImage::loaded);
    // A picture must be on view first, or the blank image below would prove nothing.
    ASSERT_TRUE(kit_test::wait_until([&] { return loaded.count() == 1; }));
    image.set_source(fx.missing);
    ASSERT_TRUE(kit_test::wait_until([&] { return image.picture().is_null(); }));
    EXPECT_FALSE(near(shown(image), QColor(Qt::red)));
}

TEST(RobustImage, TwoErrorsBeforeTheDeferredSwitchLeadToOneSwitchAndANewSourceStartsOver) {
    Fixture fx;
    RobustImage image({.fallback_source = fx.green});
    QSignalSpy sources(&image, &AsyncImage::source_changed);
    // Emitting the signal by hand stands for two failures in a row before the GUI thread gets to
    // the switch; no source is set, so no real load interferes.
    emit image.load_error("x", "first");
    emit image.load_error("x", "second");
    EXPECT_EQ(sources.count(), 0);  // not inside the error event
    kit_test::next_frame();
    EXPECT_EQ(sources.count(), 1);
    EXPECT_EQ(image.source(), fx.green);
    // The fallback's picture arrives; the second error switched nothing more.
    ASSERT_TRUE(kit_test::wait_until([&] { return !image.loading(); }));
    EXPECT_EQ(sources.count(), 1);

    image.set_source(fx.missing);  // a later failure switches again
    // Three changes in all: the first switch, the missing source set here, and the second switch.
    ASSERT_TRUE(kit_test::wait_until([&] { return sources.count() == 3; }));
    EXPECT_EQ(image.source(), fx.green);
}

namespace {

// A loopback server of one small blue PNG at /avatar.png, a redirect to it
// at /moved and a body above the size limit at /huge.
struct ImageServer {
    httplib::Server server;
    std::thread serving;
    QString base;
    ImageServer() {
        QImage blue(6, 6, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        blue.save(&buffer, "PNG");
        // The handler owns a copy of the bytes, since it runs on the server's threads long after
        // the local array is gone.
        server.Get("/avatar.png", [png = png.toStdString()](const httplib::Request&, httplib::Response& res) {
            res.set_content(png, "image/png");
        });
        server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/avatar.png"); });
        server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            // 32u << 20 is 33554432 bytes; one byte more takes the body over the limit.
            res.set_content(std::string((32u << 20) + 1, 'x'), "image/png");
        });
        // Binding here makes the port known before the thread starts; listening blocks, so it gets
        // a thread of its own.
        const int port = server.bind_to_any_port("127.0.0.1");
        serving = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    }
    // Stopping makes the listening call return, which lets join finish. A thread still joinable at
    // its destruction would end the program.
    ~ImageServer() {
        server.stop();
        serving.join();
    }
};

}  // namespace

TEST(RobustImage, HttpSourcesLoadAndHttpFailuresFallBack) {
    Fixture fx;
    ImageServer web;
    const QString& base = web.base;

    RobustImage good({.source = base + "/avatar.png", .fallback_source = fx.green, .fit_mode = FitMode::Fill});
    QSignalSpy good_loaded(&good, &AsyncImage::loaded);
    // No handler serves this path, so the server answers with an error status.
    RobustImage bad({.source = base + "/none.png", .fallback_source = fx.green, .fit_mode = FitMode::Fill});
    QSignalSpy bad_loaded(&bad, &AsyncImage::loaded);
    const bool done = kit_test::wait_until([&] { return good_loaded.count() == 1 && bad_loaded.count() == 1; });
    ASSERT_TRUE(done);
    EXPECT_TRUE(near(shown(good), QColor(Qt::blue)));
    EXPECT_EQ(bad.source(), fx.green);
    EXPECT_TRUE(near(shown(bad), QColor(Qt::green)));
}

TEST(AsyncImage, HttpFetchFollowsRedirectsAndRefusesOversizedBodies) {
    ImageServer web;
    AsyncImage moved({.source = web.base + "/moved", .fit_mode = FitMode::Fill});
    QSignalSpy moved_loaded(&moved, &AsyncImage::loaded);
    AsyncImage huge({.source = web.base + "/huge", .fit_mode = FitMode::Fill});
    QSignalSpy huge_failed(&huge, &AsyncImage::load_error);
    // A bound against a hang only: the 32 MB body takes seconds to make and send on a loaded machine.
    ASSERT_TRUE(kit_test::wait_until([&] { return moved_loaded.count() == 1 && huge_failed.count() == 1; }, 60000));
    EXPECT_TRUE(near(shown(moved), QColor(Qt::blue)));
    // A plain AsyncImage has no fallback, so a refused body leaves it without a picture.
    EXPECT_TRUE(huge.picture().is_null());
}

namespace {

// Collects the regions a widget is asked to paint.
struct PaintLog : QObject {
    explicit PaintLog(QWidget* watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // Regions are in the watched widget's own coordinates and are united over all its paint
        // events.
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        // False passes the event on, so the widget still paints itself.
        return false;
    }
    QRegion painted;
};

}  // namespace

// A frame step repaints the picture's own pixels, not its whole box: its
// parent and a popup's see-through backdrop above it are drawn again only
// there, and the backdrop still covers everything evenly.
TEST(AsyncImage, AFrameStepRepaintsOnlyThePicture) {
    // With the clock held, no frame can step while the picture loads and the popup opens.
    game_clock::ScopedManual manual;
    Fixture fx;
    const QString zip = kit_test::write_frames_zip(fx.dir.path(), "anim.zip", {"0.png", "1.png"},
                                                   {Qt::blue, Qt::yellow}, QSize(10, 10));
    kit_test::Window window(QSize(400, 300));
    auto* seat = new QWidget(&window.widget);
    seat->setGeometry(20, 20, 300, 120);
    auto* image = new AsyncImage({.source = zip, .fit_mode = FitMode::Contain, .anim_delay = 0.5}, seat);
    image->setGeometry(0, 0, 300, 120);  // the picture: 120 x 120 in the middle
    seat->show();
    ASSERT_TRUE(kit_test::wait_until([&] { return image->picture().frame_count() == 2; }));
    auto* popup = new Popup({.overlay_color = {0, 0, 0, 0.5}, .size_hint_x = 0.2, .size_hint_y = 0.2});
    popup->open(&window.widget);
    // Lets the first full paints pass before the logs are attached, so that they hold the frame
    // step alone.
    kit_test::next_frame();

    PaintLog image_log(image), seat_log(seat), popup_log(popup);
    // At most 20 steps of 0.05 s, one second in all or twice the frame delay, ending as soon as
    // the second frame is up.
    for (int i = 0; i < 20 && image->picture().frame_index() == 0; ++i) widget_kit::advance_clock(0.05);
    kit_test::next_frame();
    ASSERT_EQ(image->picture().frame_index(), 1);
    // The 10 x 10 frame grows to 120 x 120, with its left edge at (300 - 120) / 2 = 90. One more
    // pixel is allowed on each side.
    const QRect picture(90 - 1, -1, 120 + 2, 120 + 2);
    // An empty log would pass the subtractions below without showing anything.
    EXPECT_FALSE(image_log.painted.isEmpty());
    EXPECT_EQ(image_log.painted - picture, QRegion()) << "the picture's box beside it is left alone";
    EXPECT_EQ(seat_log.painted - picture, QRegion());
    // The popup's coordinates are the window's, so the area moves by the seat's position, (20,
    // 20).
    EXPECT_EQ(popup_log.painted - picture.translated(20, 20), QRegion());

    const QImage shot = kit_test::grab(&window.widget);
    // The picture's centre in window coordinates. Yellow under a half-opaque black backdrop drops
    // from 255 to about 128; drawn twice without a fresh ground, it would be darker.
    const QColor dimmed_yellow = shot.pixelColor(20 + 150, 20 + 60);
    EXPECT_TRUE(kit_test::near(dimmed_yellow, QColor(128, 128, 0), 3));
    // Column 5 lies left of the seat, so it shows just the window under the backdrop, and each row
    // must match the top one.
    for (int y : {0, 63, 64, 65, 127, 128, 299})
        EXPECT_EQ(shot.pixelColor(5, y), shot.pixelColor(5, 0)) << "backdrop row " << y;
}
