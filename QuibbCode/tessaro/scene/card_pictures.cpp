#include "tessaro/scene/card_pictures.h"

#include <string_view>

namespace tessaro {

using rules_engine::Rank;
using rules_engine::Suit;

int suit_index(Suit suit) {
    switch (suit) {
        case Suit::Spade: return 1;
        case Suit::Heart: return 2;
        case Suit::Club: return 3;
        case Suit::Diamond: return 4;
        default: return 5;
    }
}

namespace {
std::string_view rank_text(Rank r) {
    static constexpr std::string_view names[] = {"2", "3", "4", "5", "6", "7",  "8", "9",
                                                 "10", "J", "Q", "K", "A", "BJ", "RJ"};
    return names[static_cast<int>(r)];
}
}  // namespace

std::string card_picture_name(rules_engine::Card card) {
    if (card.rank == Rank::BJ || card.rank == Rank::RJ) return std::string(rank_text(card.rank)) + ".png";
    return std::string(rank_text(card.rank)) + std::to_string(suit_index(card.suit)) + ".png";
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

PictureCache& PictureCache::instance() {
    static PictureCache cache;
    return cache;
}

const QPixmap& PictureCache::get(const QString& path) {
    auto it = cache_.find(path);
    if (it == cache_.end()) {
        ++decoded_;
        it = cache_.insert(path, QPixmap(path));
    }
    return *it;
}

const QPixmap& PictureCache::scaled(const QPixmap& picture, QSize size, bool fill) {
    const QString key = QString("%1:%2x%3:%4").arg(picture.cacheKey()).arg(size.width()).arg(size.height()).arg(fill);
    auto it = scaled_.find(key);
    if (it == scaled_.end()) {
        if (scaled_.size() > 2000) scaled_.clear();  // sizes of earlier window sizes
        it = scaled_.insert(key, picture.scaled(size, fill ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation));
    }
    return *it;
}

void PictureCache::clear() {
    cache_.clear();
    scaled_.clear();
}

}  // namespace tessaro
