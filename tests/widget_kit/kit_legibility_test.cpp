// Readable texts and carets, a marked focus cell, and the picker's work kept
// off the GUI thread.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "kit_test_support.h"
#include "widget_kit/avatar_picker.h"
#include "widget_kit/avatar_picker_chooser.h"
#include "widget_kit/digit_box.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/legibility.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/tabbed_panel.h"
#include "widget_kit/verification_code_input.h"

using namespace widget_kit;

TEST(Legibility, ContrastAndTheReadableChoice) {
    // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance, so black and white
    // give 1.05 / 0.05 = 21, and equal colours give 1.
    EXPECT_NEAR(contrast_ratio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio(Qt::red, Qt::red), 1.0, 1e-9);
    // The first argument is the ground, the second the preferred colour. The preference is kept
    // where it can be read, as in the last two checks, and otherwise gives way to black here.
    EXPECT_EQ(readable_on(Qt::white, Qt::white), QColor(Qt::black));
    EXPECT_EQ(readable_on(QColor::fromRgbF(0.9f, 0.9f, 0.9f), Qt::white), QColor(Qt::black));
    EXPECT_EQ(readable_on(QColor::fromRgbF(0.15f, 0.18f, 0.25f), Qt::white), QColor(Qt::white));
    EXPECT_EQ(readable_on(Qt::white, Qt::darkBlue), QColor(Qt::darkBlue));
}

TEST(TabbedPanel, LoadingTextIsReadableOnTheContentBackground) {
    kit_test::Window window(QSize(600, 400));
    auto* panel = new CustomTabbedPanel({.tab_names = {"A", "B"}}, &window.widget);
    panel->setGeometry(0, 0, 600, 400);
    window.widget.show();
    kit_test::next_frame();
    // No single choice of black or white passes on all three grounds: white text fails on white
    // and on yellow, black text on the dark blue.
    for (const Rgba& ground : {Rgba{1, 1, 1, 1}, Rgba{0.1, 0.1, 0.2, 1}, Rgba{0.9, 0.9, 0.1, 1}}) {
        panel->set_content_background_color(ground);
        // Leaving the tab and coming back makes the panel show its placeholder anew, after the
        // ground has changed.
        panel->select_tab(1);
        panel->select_tab(0);
        auto* label = qobject_cast<QLabel*>(panel->shown_content());
        ASSERT_TRUE(label);
        ASSERT_EQ(label->text(), "Loading...");
        EXPECT_GE(contrast_ratio(label->palette().color(QPalette::WindowText), to_qcolor(ground)), 4.5);
    }
}

TEST(TabbedPanel, AWidgetForATabThatDoesNotExistIsDeleted) {
    kit_test::Window window;
    auto* panel = new CustomTabbedPanel({.tab_names = {"A", "B"}}, &window.widget);
    // With two tabs the valid indexes are 0 and 1, so 2 is the first one past the end.
    for (int index : {-1, 2, 99}) {
        QPointer<QWidget> page = new QLabel("page");
        panel->set_tab_content(index, page);
        // No event loop runs here, and a deleteLater is carried out only when its DeferredDelete
        // event is delivered, so the event is sent by hand. The QPointer turns null once the label
        // is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(page.isNull()) << index;
    }
}

TEST(DigitBox, CaretAndFocusFrameStandOutOnTheCell) {
    // The sign-in's cells: black digits on light grey, with the white caret of the defaults.
    kit_test::Window window(QSize(600, 200));
    // A white caret on this grey has a contrast of only about 1.25, so the cell has to pick
    // another colour for it.
    auto* row = new VerificationCodeInput(
        {.text_color = {0, 0, 0, 1}, .background_color = {0.9, 0.9, 0.9, 1}}, &window.widget);
    row->setGeometry(0, 0, 600, 120);
    ASSERT_TRUE(kit_test::show_active(window.widget));
    DigitBox* cell = row->boxes().at(2);
    const QColor ground = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
    EXPECT_GE(contrast_ratio(cell->shown_cursor_color(), ground), 4.5);

    // Taken before the focus arrives, so the two shots differ by the focus mark and the edge check
    // has something to compare with.
    const QImage unfocused = kit_test::grab(cell);
    cell->setFocus(Qt::OtherFocusReason);
    kit_test::next_frame();
    ASSERT_TRUE(cell->hasFocus());
    const QImage focused = kit_test::grab(cell);
    // The frame: the cell's edge changes from the ground to the mark.
    const QPoint edge(focused.width() / 2, 1);
    // The wide tolerance of 40 allows for a frame pixel blended with its surroundings. The
    // opposite check on the unfocused shot shows that the match comes from the focus.
    EXPECT_TRUE(kit_test::near(focused.pixelColor(edge), cell->shown_cursor_color(), 40))
        << focused.pixelColor(edge).name().toStdString();
    EXPECT_FALSE(kit_test::near(unfocused.pixelColor(edge), cell->shown_cursor_color(), 40));

    // The defaults (white on dark blue) keep the caret colour they were given.
    DigitBox dark({.text_color = {1, 1, 1, 1}, .background_color = {0.15, 0.18, 0.25, 1}, .cursor_color = {1, 1, 1, 1}});
    // White on this dark ground is readable already, so the caret colour must not be replaced.
    EXPECT_EQ(dark.shown_cursor_color(), QColor(Qt::white));
}

namespace {

// Measures the longest time the GUI thread did not turn while `busy` held.
qint64 longest_stall_ms(const std::function<bool()>& busy, int limit_ms = 60000) {
    // `total` bounds the whole wait, while `gap` times one turn of the loop. On a time-out the
    // function returns as usual, so callers must check afterwards that the work has really ended.
    QElapsedTimer total;
    total.start();
    QElapsedTimer gap;
    gap.start();
    qint64 longest = 0;
    while (busy() && total.elapsed() < limit_ms) {
        // Handles pending events for at most about 5 ms a turn. A single handler that runs longer
        // is not cut short, and that is the stall being measured.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        widget_kit::run_due_callbacks();
        // restart() returns the time since the previous restart and begins the next gap in the
        // same call, so no time between turns is lost.
        longest = std::max(longest, gap.restart());
    }
    return longest;
}

}  // namespace

namespace {

// What a text area of a screenshot shows: its ground (the commonest colour)
// and its ink (the colour that stands out most from the ground).
struct Shown {
    // Both colours stay invalid when the area held no pixels.
    QColor ground;
    QColor ink;
    double contrast() const { return contrast_ratio(ink, ground); }
};

// Counts the colours in the area, takes the commonest as ground and then looks for the one with
// the highest contrast to it. The area should hold nothing but the text, since a single stray
// pixel of a strong colour would pass as ink.
Shown shown_in(const QImage& shot, QRect area) {
    std::map<QRgb, int> counts;
    // Keeps the pixel reads inside the image. An area wholly outside becomes empty, the loops do
    // not run and the empty result is returned.
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[shot.pixel(x, y)];
    if (counts.empty()) return {};
    const auto commonest = std::max_element(counts.begin(), counts.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; });
    // Ink starts out equal to the ground, so an area of one colour has a contrast of 1 and fails
    // the 4.5 checks of the callers.
    Shown shown{QColor::fromRgb(commonest->first), QColor::fromRgb(commonest->first)};
    for (const auto& [rgb, count] : counts)
        if (contrast_ratio(QColor::fromRgb(rgb), shown.ground) > shown.contrast()) shown.ink = QColor::fromRgb(rgb);
    return shown;
}

// Only the corner needs mapping, as the size is the same in both coordinate systems. `window` must
// be an ancestor of `widget`, as mapTo requires.
QRect in_window(QWidget* widget, QRect rect, QWidget* window) {
    return QRect(widget->mapTo(window, rect.topLeft()), rect.size());
}

}  // namespace

TEST(AvatarPicker, FileListAndCaptionAreReadableOnTheirGrounds) {
    QTemporaryDir dir;
    kit_test::write_png(dir.path(), "first.png", QSize(8, 8), Qt::red);
    kit_test::write_png(dir.path(), "second.png", QSize(8, 8), Qt::blue);
    // The popup's default ground, and grounds where the usual white would not do.
    for (const Rgba& ground : {PopupOptions{}.background_color, Rgba{1, 1, 1, 1}, Rgba{0.5, 0.5, 0.5, 1},
                               Rgba{0.9, 0.9, 0.1, 1}}) {
        // Names the ground in failure messages, since the same checks run for four grounds. On the
        // mid grey, white reaches only about 4.0, just short of the 4.5 asked for.
        const std::string what = to_qcolor(ground).name().toStdString();
        kit_test::Window window(QSize(900, 600));
        PopupOptions popup;
        popup.background_color = ground;
        auto* picker = new AvatarPicker({.start_path = dir.path(), .popup = popup});
        picker->open(&window.widget);
        AvatarListFileChooser* list = picker->fc();
        // The folder is listed in the background, so the rows can be looked up only once this has
        // finished.
        ASSERT_TRUE(kit_test::wait_until([&] { return !list->listing(); })) << what;
        const int plain = list->row_of("first.png");
        const int chosen = list->row_of("second.png");
        ASSERT_GE(plain, 0);
        ASSERT_GE(chosen, 0);
        list->setCurrentRow(chosen);
        // The preview must be finished before the screenshot, or the caption might still change.
        ASSERT_TRUE(kit_test::wait_until([&] { return picker->preview_visible() && !picker->preview_img()->decoding(); }))
            << what;
        // The caption's dimension line, 0.1 s after the selection.
        ASSERT_TRUE(kit_test::wait_until([&] { return picker->info_text().contains("8x8 px"); }))
            << picker->info_text().toStdString();

        // The colours the list is given, in every state of the window.
        const QPalette& colours = list->palette();
        // The three groups are checked because Qt switches between them as the window gains or
        // loses focus or the list is disabled.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            EXPECT_GE(contrast_ratio(colours.color(group, QPalette::Text), colours.color(group, QPalette::Base)), 4.5) << what;
            EXPECT_GE(contrast_ratio(colours.color(group, QPalette::Text), colours.color(group, QPalette::AlternateBase)), 4.5)
                << what;
            EXPECT_GE(contrast_ratio(colours.color(group, QPalette::HighlightedText), colours.color(group, QPalette::Highlight)),
                      4.5)
                << what;
        }

        // And what is drawn: a plain name, the chosen name, the caption.
        const QImage shot = kit_test::grab(&window.widget);
        // visualItemRect gives viewport coordinates, which is why the rectangle is mapped from the
        // viewport and not from the list itself.
        const QRect plain_row = list->visualItemRect(list->item(plain));
        const Shown name = shown_in(shot, in_window(list->viewport(), plain_row, &window.widget));
        EXPECT_TRUE(kit_test::near(name.ground, colours.color(QPalette::Base), 3)) << what << " " << name.ground.name().toStdString();
        EXPECT_GE(name.contrast(), 4.5) << what;
        const Shown chosen_name = shown_in(shot, in_window(list->viewport(), list->visualItemRect(list->item(chosen)), &window.widget));
        EXPECT_GE(chosen_name.contrast(), 4.5) << what;
        // Readable text alone is not enough: the chosen row needs a ground of its own to be told
        // from the others.
        EXPECT_FALSE(kit_test::near(chosen_name.ground, name.ground, 3)) << what << ": the chosen name is marked";

        QLabel* caption = picker->info_label();
        const Shown text = shown_in(shot, in_window(caption, caption->rect(), &window.widget));
        EXPECT_TRUE(kit_test::near(text.ground, to_qcolor(ground), 3)) << what << " " << text.ground.name().toStdString();
        EXPECT_GE(contrast_ratio(caption->palette().color(QPalette::WindowText), to_qcolor(ground)), 4.5) << what;
        // The line before checks the colour the palette asks for, this one the pixels that were
        // really drawn.
        EXPECT_GE(text.contrast(), 4.5) << what;
        picker->dismiss();
    }
}

TEST(AvatarPicker, ALargePhotoIsDecodedOffTheGuiThreadAndScaledOnce) {
    QTemporaryDir dir;
    QImage photo(6000, 4000, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    const QString path = dir.filePath("photo.jpg");
    ASSERT_TRUE(photo.save(path, "JPG", 80));
    // Frees the 6000 x 4000 x 4 bytes, about 96 MB, before the picker decodes its own copy.
    photo = QImage();

    kit_test::Window window(QSize(900, 600));
    window.widget.show();
    auto* picker = new AvatarPicker({.start_path = dir.path()});
    picker->open(&window.widget);
    kit_test::next_frame();
    QElapsedTimer clock;
    clock.start();
    picker->on_selection_change({path});
    const qint64 select_ms = clock.elapsed();
    // Decoding must still be under way when the call returns; a decode inside on_selection_change
    // would already be over here.
    EXPECT_TRUE(picker->preview_img()->decoding());
    const qint64 stall = longest_stall_ms([&] { return picker->preview_img()->decoding(); });
    std::printf("6000x4000 preview: selection %lld ms, longest GUI stall while decoding %lld ms\n",
                static_cast<long long>(select_ms), static_cast<long long>(stall));
    // Guards against longest_stall_ms having returned on its time limit. The times themselves are
    // printed, not checked.
    ASSERT_FALSE(picker->preview_img()->decoding());

    // Held at the preview's size, not the photo's; the caption gives the photo's.
    const QImage& shown = picker->preview_img()->shown_image();
    // The widget's size is in logical pixels, the image's in device pixels, hence the factor. The
    // extra 1 below allows for rounding.
    const QSizeF box = QSizeF(picker->preview_img()->size()) * picker->preview_img()->devicePixelRatioF();
    EXPECT_LE(shown.width(), box.width() + 1);
    EXPECT_LE(shown.height(), box.height() + 1);
    EXPECT_TRUE(kit_test::wait_until([&] { return picker->info_text().endsWith("<br>6000x4000 px"); }))
        << picker->info_text().toStdString();
    // The cache key identifies the contents of a QImage, so a picture scaled again while painting
    // would come back with a different one.
    const qint64 key = shown.cacheKey();
    picker->preview_img()->repaint();
    EXPECT_EQ(picker->preview_img()->shown_image().cacheKey(), key);
    EXPECT_TRUE(picker->btn_use()->isEnabled());
    picker->dismiss();
}

TEST(AvatarPicker, UndecodablePicturesCannotBeChosen) {
    game_clock::ScopedManual manual;
    QTemporaryDir dir;
    QFile broken(dir.filePath("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The name matches a picture file but the bytes are no PNG, so the fault shows only when
    // decoding is tried.
    broken.write(QByteArray(300, 'x'));
    broken.close();
    kit_test::Window window(QSize(900, 600));
    window.widget.show();
    auto* picker = new AvatarPicker({.start_path = dir.path(), .language = "CHN"});
    QSignalSpy chosen(picker, &AvatarPicker::on_choose);
    picker->open(&window.widget);
    for (int again = 0; again < 2; ++again) {  // the same file reported again keeps its verdict
        picker->on_selection_change({broken.fileName()});
        ASSERT_TRUE(kit_test::wait_until([&] { return !picker->preview_img()->decoding(); }));
        widget_kit::advance_clock(0.1);  // past the caption's wait for a dimension line
        EXPECT_TRUE(picker->info_text().endsWith("<br>无法读取这张图片。")) << picker->info_text().toStdString();
        // Exactly one message, also in the second round, so a repeated selection must not append
        // it again.
        EXPECT_EQ(picker->info_text().count("无法读取"), 1);
        EXPECT_FALSE(picker->btn_use()->isEnabled());
    }
    // Calls both ways of choosing directly, past the disabled button, to show that they refuse the
    // file themselves and emit nothing.
    picker->on_use_this_image();
    picker->on_submit_double_click({broken.fileName()});
    EXPECT_EQ(chosen.count(), 0);
    picker->dismiss();
}

TEST(AvatarPicker, AFolderOfManyFilesIsListedWithoutHoldingTheGuiThread) {
    QTemporaryDir dir;
    constexpr int files = 20000;
    // Opening for writing is enough to create an empty file. The numbers are padded to five
    // digits, a00000 to a19999, so that order by name equals order by number.
    for (int i = 0; i < files; ++i) QFile(dir.filePath(QStringLiteral("a%1.png").arg(i, 5, 10, QChar('0')))).open(QIODevice::WriteOnly);
    AvatarListFileChooser chooser({"*.png"});
    QElapsedTimer clock;
    clock.start();
    chooser.set_path(dir.path());
    const qint64 call_ms = clock.elapsed();
    // Still listing right after the call, so set_path only starts the work and returns.
    EXPECT_TRUE(chooser.listing());
    const qint64 stall = longest_stall_ms([&] { return chooser.listing(); });
    std::printf("%d files: set_path %lld ms, longest GUI stall while listing %lld ms\n", files,
                static_cast<long long>(call_ms), static_cast<long long>(stall));
    ASSERT_FALSE(chooser.listing());
    EXPECT_EQ(chooser.count(), files + 1);  // and "../"
    // Row 0 holds "../", so the files take rows 1 to 20000 and the last one, a19999.png, sits at
    // index `files`.
    EXPECT_EQ(chooser.item(1)->text(), "a00000.png");
    EXPECT_EQ(chooser.item(files)->text(), QStringLiteral("a%1.png").arg(files - 1, 5, 10, QChar('0')));

    // A folder opened while another is still being listed shows only its own entries.
    chooser.set_path(dir.path());
    // Follows at once, while the listing of the first folder is still pending, so two results are
    // on their way.
    chooser.set_path(QDir::tempPath() + "/..");
    // The listings run one at a time and their results come in their order:
    // the earlier folder's came before the last one's and was dropped.
    ASSERT_TRUE(kit_test::wait_until([&] { return !chooser.listing(); }));
    // -1 means that no row has this name. Had the first folder's result been kept, its first file
    // would be found here.
    EXPECT_EQ(chooser.row_of("a00000.png"), -1);
}
