/*
 * Supplies card pictures scaled to the size they are drawn at and keeps the copies under a byte
 * budget. drawn() looks up, scales and stores in one call; job_for(), decode() and adopt() split
 * the same work, so that the decoding, which yields a QImage, stands apart from the cache's state.
 * Both paths share one key, made of the face and the final size, and both store through keep().
 */
#include "tessaro/scene/card_pictures.h"

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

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
    // Rank text followed by suit index: rank 10 with index 2 gives "102.png".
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

// Counts four bytes per pixel, so a copy of 100 by 150 weighs 60,000.
qint64 copy_bytes(const QPixmap& p) { return qint64(p.width()) * p.height() * 4; }

// A face without a file is known by its pixmap's cache key, so two different pictures in memory do
// not share an entry.
QString face_key(const CardFace& face) {
    return face.file().isEmpty() ? QString("memory:%1").arg(face.picture().cacheKey()) : face.file();
}

}  // namespace

QSize PictureCache::stored_size(const CardFace& face) {
    if (face.file().isEmpty()) return face.picture().size();
    auto it = stored_.find(face.file());
    // A size that cannot be read is remembered as well; place_of() then yields nothing for that
    // file until clear().
    if (it == stored_.end()) it = stored_.insert(face.file(), QImageReader(face.file()).size());
    return *it;
}

std::optional<PictureCache::Place> PictureCache::place_of(const CardFace& face, QSize box, bool fill) {
    if (face.is_null() || box.isEmpty()) return std::nullopt;
    const QSize stored = stored_size(face);
    if (stored.isEmpty()) return std::nullopt;
    // A stored 200 by 300 fitted into 120 by 150 becomes 100 by 150. The key uses this result and
    // not the box, so boxes that lead to the same size share a copy. A very thin result is raised
    // to at least one pixel each way.
    const QSize size = fill ? box : stored.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return Place{QString("%1:%2x%3").arg(face_key(face)).arg(size.width()).arg(size.height()), size};
}

QImage PictureCache::decode(const QString& file, QSize size) {
    // The reader scales while it decodes: the stored size is never kept.
    QImageReader reader(file);
    reader.setScaledSize(size);
    QImage image = reader.read();
    if (!image.isNull() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Callers must have found the key missing, as its bytes are added without taking off those of an
// entry it would replace. Room is made before the insertion, so the new copy cannot be the one
// dropped.
QPixmap PictureCache::keep(const QString& key, QPixmap copy) {
    const qint64 bytes = copy_bytes(copy);
    if (drawn_bytes_ + bytes > kDrawnBudgetBytes) make_room(bytes);
    drawn_bytes_ += bytes;
    return drawn_.insert(key, Kept{std::move(copy), ++uses_})->copy;
}

QPixmap PictureCache::drawn(const CardFace& face, QSize box, bool fill) {
    const auto place = place_of(face, box, fill);
    if (!place) return {};
    auto it = drawn_.find(place->key);
    if (it != drawn_.end()) {
        // Renews the entry's place in the order in which make_room() drops copies.
        it->used = ++uses_;
        return it->copy;
    }
    if (face.file().isEmpty())
        return keep(place->key, face.picture().scaled(place->size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    ++decoded_;
    return keep(place->key, QPixmap::fromImage(decode(face.file(), place->size)));
}

// No job for a picture in memory, which drawn() scales directly, nor for a copy already kept.
std::optional<PictureJob> PictureCache::job_for(const CardFace& face, QSize box, bool fill) {
    if (face.file().isEmpty()) return std::nullopt;
    const auto place = place_of(face, box, fill);
    if (!place || drawn_.contains(place->key)) return std::nullopt;
    return PictureJob{place->key, face.file(), place->size};
}

QImage PictureCache::decode(const PictureJob& job) { return decode(job.file, job.size); }

void PictureCache::adopt(const PictureJob& job, QImage image) {
    // drawn() may have stored the same key while the job was being decoded; the first copy stays
    // and its bytes are counted once.
    if (image.isNull() || drawn_.contains(job.key)) return;
    ++decoded_;
    keep(job.key, QPixmap::fromImage(std::move(image)));
}

// Drops the least recently used copies first and stops once the new one fits. Copies still shared
// with a card are passed over, since dropping them would free no pixels, so the total can exceed
// the budget while many are shown.
void PictureCache::make_room(qint64 bytes) {
    // Held by the cache alone: no card shows it.
    std::vector<std::pair<quint64, QString>> unshown;
    for (auto it = drawn_.cbegin(); it != drawn_.cend(); ++it)
        if (it->copy.isDetached()) unshown.emplace_back(it->used, it.key());
    std::sort(unshown.begin(), unshown.end());
    for (const auto& [used, key] : unshown) {
        if (drawn_bytes_ + bytes <= kDrawnBudgetBytes) break;
        drawn_bytes_ -= copy_bytes(drawn_.value(key).copy);
        drawn_.remove(key);
    }
}

// Cards on display keep their pictures, because each item holds its own shared copy.
void PictureCache::forget_drawn() {
    drawn_.clear();
    drawn_bytes_ = 0;
}

QList<QSize> PictureCache::drawn_sizes() const {
    QList<QSize> out;
    for (const Kept& k : drawn_) out.push_back(k.copy.size());
    return out;
}

void PictureCache::clear() {
    forget_drawn();
    stored_.clear();
    located_.clear();
}

// `locate` runs once per path until clear(). The result refers into located_, so it must not be
// held beyond that.
const QString& PictureCache::located(const std::string& relpath,
                                     const std::function<std::string(std::string_view)>& locate) {
    const QString key = QString::fromStdString(relpath);
    if (const auto it = located_.constFind(key); it != located_.constEnd()) return *it;
    return *located_.insert(key, QString::fromStdString(locate(relpath)));
}

}  // namespace tessaro
