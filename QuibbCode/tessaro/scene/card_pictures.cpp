#include "tessaro/scene/card_pictures.h"

#include <QImageReader>

#include <string_view>

#include "tessaro/session/shared_constants.h"

namespace tessaro {

using rules_engine::Rank;
using rules_engine::Suit;

namespace {
std::string_view rank_text(Rank r) {
    static constexpr std::string_view names[] = {"2", "3", "4", "5", "6", "7",  "8", "9",
                                                 "10", "J", "Q", "K", "A", "BJ", "RJ"};
    return names[static_cast<int>(r)];
}
}  // namespace

std::string card_picture_name(rules_engine::Card card) {
    if (card.rank == Rank::BJ || card.rank == Rank::RJ) return std::string(rank_text(card.rank)) + ".png";
    return std::string(rank_text(card.rank)) + std::to_string(suit_index_of(card.suit).value_or(5)) + ".png";
}

std::string suit_icon_name(std::optional<Suit> suit) {
    if (!suit) return "empty.png";
    switch (*suit) {
        case Suit::Spade: return "spade.png";
        case Suit::Heart: return "heart.png";
        case Suit::Club: return "club.png";
        case Suit::Diamond: return "diamond.png";
        case Suit::BJ: return "BJ2.png";
        case Suit::RJ: return "RJ2.png";
    }
    return "empty.png";
}

namespace {

// Cards are drawn below kMaxPictureHeight up to large windows: a full deck
// decoded at that height stays a few MB.
QPixmap decode_bounded(const QString& path) {
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.height() > PictureCache::kMaxPictureHeight)
        reader.setScaledSize(size.scaled(size.width(), PictureCache::kMaxPictureHeight, Qt::KeepAspectRatio));
    return QPixmap::fromImage(reader.read());
}

}  // namespace

const QPixmap& PictureCache::get(const QString& path) {
    auto it = cache_.find(path);
    if (it == cache_.end()) {
        ++decoded_;
        it = cache_.insert(path, decode_bounded(path));
    }
    return *it;
}

const QPixmap& PictureCache::scaled(const QPixmap& picture, QSize size, bool fill) {
    const QString key = QString("%1:%2x%3:%4").arg(picture.cacheKey()).arg(size.width()).arg(size.height()).arg(fill);
    auto it = scaled_.find(key);
    if (it == scaled_.end()) {
        QPixmap copy = picture.scaled(size, fill ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const qint64 bytes = qint64(copy.width()) * copy.height() * 4;
        // Copies for earlier window sizes and cards in flight go once the budget is reached.
        if (scaled_bytes_ + bytes > kScaledBudgetBytes) {
            scaled_.clear();
            scaled_bytes_ = 0;
        }
        scaled_bytes_ += bytes;
        it = scaled_.insert(key, std::move(copy));
    }
    return *it;
}

void PictureCache::clear() {
    cache_.clear();
    scaled_.clear();
    scaled_bytes_ = 0;
}

}  // namespace tessaro
