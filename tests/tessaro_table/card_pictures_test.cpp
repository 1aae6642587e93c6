// The card picture cache: faces decoded at the size drawn, one copy per face
// and size, and what it keeps bounded whatever the sizes asked for.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <vector>

#include "tessaro/scene/card_pictures.h"

using tessaro::CardFace;
using tessaro::PictureCache;

namespace {

// A w × h picture, red on its left half and blue on its right.
QString two_colour_png(const QTemporaryDir& dir, int w, int h) {
    const QString path = dir.filePath(QString("%1x%2.png").arg(w).arg(h));
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
    EXPECT_TRUE(image.save(path));
    return path;
}

}  // namespace

TEST(PictureCache, FacesAreDecodedAtTheSizeDrawnOncePerFaceAndSize) {
    QTemporaryDir dir;
    const CardFace face(two_colour_png(dir, 320, 435));
    const struct {
        QSize box;
        bool fill;
        QSize drawn;
    } cases[] = {
        {{65, 100}, true, {65, 100}},     // a hand card: the box filled
        {{100, 100}, false, {73, 100}},   // a trick card: fitted, the aspect ratio kept
        {{200, 100}, false, {73, 100}},   // the same size from another box: the same copy
        {{260, 400}, true, {260, 400}},   // larger than any cut-down copy: from the file itself
        {{640, 870}, true, {640, 870}},   // larger than stored
    };
    PictureCache cache;
    EXPECT_EQ(cache.stored_size(face), QSize(320, 435));
    int decodes = 0;
    for (const auto& c : cases) {
        const QPixmap drawn = cache.drawn(face, c.box, c.fill);
        SCOPED_TRACE(testing::Message() << c.box.width() << "x" << c.box.height());
        ASSERT_EQ(drawn.size(), c.drawn);
        const QImage pixels = drawn.toImage();
        EXPECT_EQ(QColor(pixels.pixel(2, c.drawn.height() / 2)), QColor(Qt::red));
        EXPECT_EQ(QColor(pixels.pixel(c.drawn.width() - 3, c.drawn.height() / 2)), QColor(Qt::blue));
        // Asked again, by another card: the copy is shared, not decoded again.
        const int after = cache.decoded_count();
        EXPECT_EQ(cache.drawn(face, c.box, c.fill).cacheKey(), drawn.cacheKey());
        EXPECT_EQ(cache.decoded_count(), after);
        decodes = after;
    }
    EXPECT_EQ(decodes, 4);
    EXPECT_EQ(cache.drawn_count(), 4);
    EXPECT_EQ(cache.drawn_bytes(), qint64(65 * 100 + 73 * 100 + 260 * 400 + 640 * 870) * 4);

    // A face in memory is scaled from it; a missing file or an empty box draws nothing.
    QPixmap green(40, 60);
    green.fill(Qt::green);
    EXPECT_EQ(cache.drawn(CardFace(green), {20, 30}, true).size(), QSize(20, 30));
    EXPECT_TRUE(cache.drawn(CardFace(dir.filePath("missing.png")), {65, 100}, true).isNull());
    EXPECT_TRUE(cache.drawn(face, {0, 100}, true).isNull());
    EXPECT_TRUE(cache.drawn(CardFace(), {65, 100}, true).isNull());
}

TEST(PictureCache, ForgottenCopiesStayWithTheirCardsAndPastTheBudgetOnlyShownCopiesStay) {
    QTemporaryDir dir;
    const CardFace face(two_colour_png(dir, 320, 435));
    PictureCache cache;
    const QPixmap held = cache.drawn(face, {65, 100}, true);
    cache.forget_drawn();
    EXPECT_EQ(cache.drawn_count(), 0);
    EXPECT_EQ(cache.drawn_bytes(), 0);
    EXPECT_EQ(held.size(), QSize(65, 100)) << "a card showing it keeps its copy";
    EXPECT_NE(cache.drawn(face, {65, 100}, true).cacheKey(), held.cacheKey()) << "decoded anew";

    // Three copies on display (held, as cards hold them), then every height
    // from 50 to 450 px of a card in flight, twice over, let go at once.
    std::vector<QPixmap> shown;
    for (int h : {100, 120, 140}) shown.push_back(cache.drawn(face, {h * 65 / 100, h}, true));
    for (int round = 0; round < 2; ++round) {
        for (int h = 50; h <= 450; ++h) {
            const QSize size(h * 65 / 100, h);
            EXPECT_EQ(cache.drawn(face, size, true).size(), size);
            EXPECT_LE(cache.drawn_bytes(), PictureCache::kDrawnBudgetBytes) << h;
        }
    }
    // The copies on display stayed shared: asked again, nothing is decoded.
    const int decoded = cache.decoded_count();
    for (const QPixmap& p : shown) EXPECT_EQ(cache.drawn(face, p.size(), true).cacheKey(), p.cacheKey());
    EXPECT_EQ(cache.decoded_count(), decoded);
    EXPECT_GT(cache.drawn_bytes(), 0);
    cache.clear();
    EXPECT_EQ(cache.drawn_bytes(), 0);
    EXPECT_EQ(cache.drawn_count(), 0);
}
