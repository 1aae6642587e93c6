// The card picture cache: what it keeps stays bounded whatever the sizes asked for.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include "tessaro/scene/card_pictures.h"

using tessaro::PictureCache;

TEST(PictureCache, TallPicturesAreDecodedAtTheHeightCardsNeedAndScaledCopiesStayWithinTheBudget) {
    QTemporaryDir dir;
    const struct {
        QSize file;
        QSize kept;
    } pictures[] = {
        {{320, 435}, {176, 240}},  // a card face: taller than needed
        {{65, 100}, {65, 100}},    // small enough: as it is
        {{240, 240}, {240, 240}},
        {{300, 300}, {240, 240}},
    };
    PictureCache cache;
    for (const auto& p : pictures) {
        const QString path = dir.filePath(QString("%1x%2.png").arg(p.file.width()).arg(p.file.height()));
        QImage image(p.file, QImage::Format_ARGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(path));
        const QPixmap& kept = cache.get(path);
        EXPECT_EQ(kept.size(), p.kept) << path.toStdString();
    }

    // Every height from 50 to 450 px of a card in flight, twice over.
    const QPixmap& face = cache.get(dir.filePath("320x435.png"));
    for (int round = 0; round < 2; ++round) {
        for (int h = 50; h <= 450; ++h) {
            const QSize size(h * 65 / 100, h);
            EXPECT_EQ(cache.scaled(face, size, true).size(), size);
            EXPECT_LE(cache.scaled_bytes(), PictureCache::kScaledBudgetBytes) << h;
        }
    }
    EXPECT_GT(cache.scaled_bytes(), 0);
    cache.clear();
    EXPECT_EQ(cache.scaled_bytes(), 0);
}
