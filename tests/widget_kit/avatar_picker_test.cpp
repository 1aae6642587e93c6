/*
 * Tests a dialog that browses a folder, previews the selected picture and signals the path once it
 * is confirmed. Each fixture test gets a PictureFolder on disk, and open() shows a window, puts
 * the picker in it and waits for the folder listing, which arrives asynchronously like the decoded
 * preview. Input goes in as mouse events on the list or by calling the picker's handlers directly.
 * Tests about the caption's timing hold the game clock still and move it by hand.
 */
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "game_clock/game_clock.h"
#include "kit_test_support.h"
#include "widget_kit/avatar_picker.h"
#include "widget_kit/avatar_picker_chooser.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/still_pictures.h"

using widget_kit::is_image;
using widget_kit::AvatarPicker;
using widget_kit::AvatarPickerOptions;

namespace {

// A folder of picture files and other entries for the picker to browse.
class PictureFolder {
public:
    // Several tests depend on these exact names, sizes and colours: the 512x512 and 64x32
    // captions, the red preview pixel and the rows expected in the list.
    PictureFolder() {
        picture("red.png", QSize(512, 512), Qt::red);
        picture("wide.jpg", QSize(64, 32), Qt::blue);
        picture("UPPER.PNG", QSize(8, 8), Qt::green);
        bytes("two.tar.gif", 20);  // only the last extension counts
        bytes("notes.txt", 10);
        // A name that is only an extension has no base name and must not pass as a picture.
        bytes(".png", 10);
        bytes("broken.png", 100);  // the right name, but no picture inside
        QDir(path()).mkdir("folder.png");
        QDir(path()).mkdir("inner");
        picture("inner/deep.png", QSize(4, 4), Qt::yellow);
    }

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    // The file format follows the extension in name. A failed ASSERT leaves only this helper, so
    // the caller goes on with the failure recorded.
    void picture(const QString& name, QSize size, QColor colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(file(name)));
    }
    // Writes count times the letter x, which is no picture format, and replaces a file of that
    // name; 0 gives an empty file.
    void bytes(const QString& name, qint64 count) {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(count, 'x'));
    }

private:
    QTemporaryDir dir_;
};

class AvatarPickerTest : public ::testing::Test {
protected:
    // Fills in the start folder only when the test gave none. The spy is attached before the
    // picker opens so it misses no signal, and on return the listing is in, so rows can be looked
    // up.
    void open(AvatarPickerOptions options = {}) {
        if (!options.start_path) options.start_path = folder.path();
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        window->show();
        picker = new AvatarPicker(options);
        chosen = std::make_unique<QSignalSpy>(picker, &AvatarPicker::on_choose);
        picker->open(window.get());
        kit_test::next_frame();
        wait_for_listing();
    }

    void wait_for_listing() {
        ASSERT_TRUE(kit_test::wait_until([&] { return !picker->fc()->listing(); }));
    }
    void wait_for_preview() {
        ASSERT_TRUE(kit_test::wait_until([&] { return !picker->preview_img()->decoding(); }));
    }

    // Goes past the list widget, so the name may be one it does not show or a file that does not
    // exist.
    void select(const QString& name) { picker->on_selection_change({folder.file(name)}); }
    // On the manual clock: the preview decoded and the caption's 0.1 s wait
    // for its dimension line over.
    void past_dimension_wait() {
        // The decode runs in real time and needs the event loop, while the wait runs on the game
        // clock; each has to be passed in its own way.
        wait_for_preview();
        widget_kit::advance_clock(0.1);
        kit_test::next_frame();
    }

    // Clicks (or double-clicks) the entry of the file list named `name`.
    void click_entry(const QString& name, bool twice = false) {
        auto* fc = picker->fc();
        const int row = fc->row_of(name);
        // row_of gives -1 for a name not in the list; stopping here keeps that row from reaching
        // fc->item.
        ASSERT_GE(row, 0) << name.toStdString();
        const QPoint at = fc->visualItemRect(fc->item(row)).center();
        QTest::mouseClick(fc->viewport(), Qt::LeftButton, {}, at);
        if (twice) QTest::mouseDClick(fc->viewport(), Qt::LeftButton, {}, at);
    }

    // selected_path is left out because selecting a non-picture keeps its path while the checks
    // here still hold.
    void expect_nothing_chosen() {
        EXPECT_FALSE(picker->preview_visible());
        EXPECT_EQ(picker->preview_source(), "");
        EXPECT_DOUBLE_EQ(picker->preview_img()->opacity(), 0.25);
        EXPECT_FALSE(picker->btn_use()->isEnabled());
        EXPECT_EQ(picker->info_text(), picker->info_text_default());
        EXPECT_EQ(picker->info_label()->text(), picker->info_text_default());
    }

    PictureFolder folder;
    std::unique_ptr<QWidget> window;
    AvatarPicker* picker = nullptr;
    std::unique_ptr<QSignalSpy> chosen;
};

TEST(AvatarPickerImageTest, IsImageTestsLastExtensionAndRegularFile) {
    PictureFolder folder;
    // Links are judged by their target: one to a picture file counts, one to a folder does not.
    ASSERT_TRUE(QFile::link(folder.file("red.png"), folder.file("link.png")));
    ASSERT_TRUE(QFile::link(folder.file("folder.png"), folder.file("dirlink.png")));
    struct Case {
        QString path;
        bool expected;
    };
    const Case cases[] = {
        {"", false},
        {folder.file("red.png"), true},
        {folder.file("UPPER.PNG"), true},
        {folder.file("two.tar.gif"), true},
        {folder.file("broken.png"), true},  // the test does not decode
        {folder.file("link.png"), true},
        {folder.file("folder.png"), false},
        {folder.file("dirlink.png"), false},
        {folder.file(".png"), false},
        {folder.file("notes.txt"), false},
        {folder.file("missing.png"), false},
        {folder.file("red.png.bak"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_image(c.path), c.expected) << c.path.toStdString();
    // List equality includes the order, so any change to the extensions has to be repeated here.
    EXPECT_EQ(widget_kit::IMAGE_EXTS,
              (QStringList{".png", ".jpg", ".jpeg", ".webp", ".bmp", ".gif", ".tif", ".tiff"}));
}

TEST_F(AvatarPickerTest, StartsWithNothingChosenAndEnglishTexts) {
    open();
    expect_nothing_chosen();
    EXPECT_EQ(picker->title(), "Choose an avatar image");
    EXPECT_EQ(picker->info_text_default(), "Select an image file to preview.");
    EXPECT_EQ(picker->btn_cancel()->text(), "Cancel");
    EXPECT_EQ(picker->btn_use()->text(), "Select");
    EXPECT_EQ(picker->language(), "ENG");
    EXPECT_EQ(picker->selected_path(), "");
    EXPECT_FALSE(picker->auto_dismiss());
}

TEST_F(AvatarPickerTest, LanguageSelectsTextsButNotTheDefaultTitle) {
    open({.language = "CHN"});
    EXPECT_EQ(picker->btn_cancel()->text(), QString::fromUtf8("取消"));
    EXPECT_EQ(picker->btn_use()->text(), QString::fromUtf8("选用"));
    EXPECT_EQ(picker->info_text(), QString::fromUtf8("请选择一个图片文件以预览。"));
    EXPECT_EQ(picker->title(), "Choose an avatar image");
    // open() overwrites picker and window, so the first picker is deleted while the pointer still
    // names it.
    delete picker;

    // Language codes are case-sensitive: "chn" is not "CHN" and gets the English texts.
    open({.title = "Pick one", .language = "chn"});
    EXPECT_EQ(picker->btn_cancel()->text(), "Cancel");
    EXPECT_EQ(picker->info_text(), "Select an image file to preview.");
    EXPECT_EQ(picker->title(), "Pick one");
}

TEST_F(AvatarPickerTest, FileListShowsFoldersAndMatchingFilesOnly) {
    open();
    auto* fc = picker->fc();
    EXPECT_EQ(QDir(fc->path()), QDir(folder.path()));
    for (const char* listed : {"..", "inner", "folder.png", "red.png", "wide.jpg", "UPPER.PNG",
                               "two.tar.gif", "broken.png"})
        EXPECT_GE(fc->row_of(listed), 0) << listed;
    EXPECT_EQ(fc->row_of("notes.txt"), -1);
    EXPECT_EQ(fc->row_of(".png"), -1);  // hidden

    // A click opens a folder and clears the selection.
    click_entry("red.png");
    EXPECT_TRUE(picker->preview_visible());
    click_entry("inner");
    // The path changes at once, but the rows come later, so row_of is asked only after the wait.
    EXPECT_EQ(QDir(fc->path()), QDir(folder.file("inner")));
    wait_for_listing();
    EXPECT_GE(fc->row_of("deep.png"), 0);
    expect_nothing_chosen();
    click_entry("..");
    EXPECT_EQ(QDir(fc->path()), QDir(folder.path()));
}

TEST_F(AvatarPickerTest, MissingStartFolderKeepsTheListDefault) {
    // open() passes this path on as given, and the list then shows the process's current folder.
    open({.start_path = folder.file("no-such-folder")});
    EXPECT_EQ(QDir(picker->fc()->path()), QDir(QDir::currentPath()));
}

TEST_F(AvatarPickerTest, SelectingAPicturePreviewsItAndAddsDimensionsLater) {
    // With the clock held, the dimension line cannot arrive before the shorter caption has been
    // checked.
    game_clock::ScopedManual manual;
    open();
    click_entry("red.png");
    EXPECT_EQ(picker->selected_path(), folder.file("red.png"));
    EXPECT_TRUE(picker->preview_visible());
    EXPECT_EQ(picker->preview_source(), folder.file("red.png"));
    EXPECT_DOUBLE_EQ(picker->preview_img()->opacity(), 1.0);
    EXPECT_TRUE(picker->btn_use()->isEnabled());
    // The encoded size depends on the PNG writer, so the expected number is taken from the file
    // itself.
    const QString size = QString::number(qRound(QFileInfo(folder.file("red.png")).size() / 1024.0));
    const QString caption = "<b>red.png</b><br>" + size + " KB";
    EXPECT_EQ(picker->info_text(), caption);
    EXPECT_EQ(picker->info_label()->text(), caption);

    // The preview shows the picture, scaled to fit.
    wait_for_preview();
    const QImage shot = picker->preview_img()->grab().toImage();
    EXPECT_TRUE(kit_test::near(shot.pixelColor(shot.width() / 2, shot.height() / 2), Qt::red, 3));

    past_dimension_wait();
    EXPECT_EQ(picker->info_text(), caption + "<br>512x512 px");
    EXPECT_EQ(picker->info_label()->text(), caption + "<br>512x512 px");
}

// The folder listing and the preview each count as a pending load until
// they arrive or the picker goes.
TEST_F(AvatarPickerTest, TheListingAndThePreviewArePendingLoads) {
    // The count is not tied to one picker, so the test compares with the value found at the start.
    const int before = widget_kit::loads_pending();
    open();  // waits for the listing
    EXPECT_EQ(widget_kit::loads_pending(), before);
    select("red.png");
    EXPECT_EQ(widget_kit::loads_pending(), before + 1);
    wait_for_preview();
    EXPECT_EQ(widget_kit::loads_pending(), before);

    picker->fc()->set_path(folder.file("inner"));
    select("wide.jpg");
    EXPECT_EQ(widget_kit::loads_pending(), before + 2);
    // Deleting the picker with a listing and a decode both under way has to give back both counts.
    delete picker;
    picker = nullptr;
    EXPECT_EQ(widget_kit::loads_pending(), before);
}

TEST_F(AvatarPickerTest, SizeCaptionRoundsHalvesToEven) {
    game_clock::ScopedManual manual;
    struct Case {
        qint64 bytes;
        const char* shown;
    };
    // Exact halves separate the rounding rules: 2560 / 1024 is 2.5 and shows 2, where rounding up
    // would show 3, while 1.5 and 3.5 go to 2 and 4. A full megabyte is still shown in KB.
    const Case cases[] = {{0, "0 KB"}, {1536, "2 KB"}, {2560, "2 KB"}, {3584, "4 KB"},
                          {1024 * 1024, "1024 KB"}, {1024 * 41, "41 KB"}};
    open();
    for (const Case& c : cases) {
        const QString name = QString("size%1.png").arg(c.bytes);
        folder.bytes(name, c.bytes);
        select(name);
        // Compared straight after the selection, before the decode's outcome adds a line.
        EXPECT_EQ(picker->info_text(), "<b>" + name + "</b><br>" + c.shown);
    }
    // Not a picture inside: the caption says so, no dimension line ever, and
    // Select stays disabled.
    past_dimension_wait();
    EXPECT_FALSE(picker->btn_use()->isEnabled());
    EXPECT_FALSE(picker->info_text().contains("px"));
    EXPECT_TRUE(picker->info_text().endsWith("<br>This picture cannot be read.")) << picker->info_text().toStdString();
}

TEST_F(AvatarPickerTest, FileNameIsShownAsWritten) {
    open();
    // The caption is rich text, so the name's markup must come out escaped. The tags have no
    // closing form because a slash cannot be part of a file name.
    const QString name = "<i>me<i> & <b>you.png";
    folder.picture(name, QSize(4, 4), Qt::red);
    select(name);
    EXPECT_TRUE(picker->info_text().startsWith("<b>&lt;i&gt;me&lt;i&gt; &amp; &lt;b&gt;you.png</b><br>"))
        << picker->info_text().toStdString();
}

TEST_F(AvatarPickerTest, DimensionLineBelongsToTheLatestSelectionOnly) {
    game_clock::ScopedManual manual;
    open();
    select("red.png");
    select("wide.jpg");  // within 0.1 s of the first
    past_dimension_wait();
    EXPECT_TRUE(picker->info_text().endsWith("KB<br>64x32 px")) << picker->info_text().toStdString();
    EXPECT_EQ(picker->info_text().count("px"), 1);

    // The same file reported again: the caption is rebuilt with one dimension line.
    select("wide.jpg");
    past_dimension_wait();
    EXPECT_EQ(picker->info_text().count("px"), 1);

    // A picture and then something else at once: the default caption stays clean.
    select("red.png");
    select("notes.txt");
    past_dimension_wait();
    expect_nothing_chosen();
}

TEST_F(AvatarPickerTest, NonPictureSelectionsReturnToNothingChosen) {
    open();
    for (const char* other : {"folder.png", "notes.txt", "missing.png"}) {
        select("red.png");
        ASSERT_TRUE(picker->preview_visible());
        select(other);
        EXPECT_EQ(picker->selected_path(), folder.file(other));
        expect_nothing_chosen();
    }
    select("red.png");
    picker->on_selection_change({});
    EXPECT_EQ(picker->selected_path(), "");
    expect_nothing_chosen();
}

TEST_F(AvatarPickerTest, SelectChoosesAndThePickerStaysOpen) {
    open();
    QTest::mouseClick(picker->btn_use(), Qt::LeftButton);
    EXPECT_EQ(chosen->count(), 0) << "Select is disabled before a picture is chosen";

    click_entry("red.png");
    QTest::mouseClick(picker->btn_use(), Qt::LeftButton);
    QTest::mouseClick(picker->btn_use(), Qt::LeftButton);
    ASSERT_EQ(chosen->count(), 2) << "the picker itself does not suppress repeats";
    EXPECT_EQ(chosen->at(0).at(0).toString(), folder.file("red.png"));
    EXPECT_TRUE(picker->is_open());

    // The file vanished before the release: nothing happens.
    QFile::remove(folder.file("red.png"));
    // The button still works from the earlier selection, so the file has to be tested again when
    // the click arrives.
    QTest::mouseClick(picker->btn_use(), Qt::LeftButton);
    EXPECT_EQ(chosen->count(), 2);
}

TEST_F(AvatarPickerTest, DoubleClickOnAPictureChoosesIt) {
    open();
    click_entry("wide.jpg", true);
    // The plain click that comes first only selects, so the double click accounts for the one
    // signal.
    ASSERT_EQ(chosen->count(), 1);
    EXPECT_EQ(chosen->at(0).at(0).toString(), folder.file("wide.jpg"));
    EXPECT_TRUE(picker->is_open());

    // The handler is called directly because notes.txt has no row to click; neither it nor an
    // empty list may choose anything.
    picker->on_submit_double_click({folder.file("notes.txt")});
    picker->on_submit_double_click({});
    EXPECT_EQ(chosen->count(), 1);
}

TEST_F(AvatarPickerTest, CancelClosesWithoutChoosing) {
    open();
    QSignalSpy dismissed(picker, &AvatarPicker::dismissed);
    click_entry("red.png");
    QTest::mouseClick(picker->btn_cancel(), Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(picker->is_open());
    EXPECT_EQ(chosen->count(), 0);
}

TEST_F(AvatarPickerTest, TouchOutsideAndEscapeLeaveItOpen) {
    // In the 900 by 600 window these give 900 * 0.6 = 540 and 600 * 0.8 = 480; the tolerance of 1
    // leaves room for rounding.
    open({.size_hint_x = 0.6, .size_hint_y = 0.8});
    const QRect panel = picker->panel_rect();
    EXPECT_NEAR(panel.width(), 540, 1);
    EXPECT_NEAR(panel.height(), 480, 1);
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_TRUE(picker->is_open());
}

TEST_F(AvatarPickerTest, OpeningFocusesTheFileListNextFrame) {
    // Sets up by hand because focus needs an active window, which open() does not ask for; chosen
    // stays null in this test.
    window = std::make_unique<QWidget>();
    window->resize(900, 600);
    ASSERT_TRUE(kit_test::show_active(*window));
    picker = new AvatarPicker({.start_path = folder.path()});
    picker->open(window.get());
    kit_test::next_frame();
    widget_kit::run_due_callbacks();
    EXPECT_EQ(window->focusWidget(), picker->fc());
}

}  // namespace
