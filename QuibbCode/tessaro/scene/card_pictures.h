#pragma once
// Picture names of cards and suit icons, and the in-memory picture cache the
// table draws from (GUI thread), so a redraw decodes no file twice. The
// tables of one program share one cache, handed to them in their environment.
#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>
#include <string>

#include "rules_engine/card_model.h"

namespace tessaro {

// "BJ.png", "RJ.png", or rank + suit digit + ".png" ("102.png" for 10♥; a
// suit without a digit gives 5).
std::string card_picture_name(rules_engine::Card card);
// Icon file in the card folder for a called or trump suit; none gives "empty.png".
std::string suit_icon_name(std::optional<rules_engine::Suit> suit);

class PictureCache {
public:
    // The decoded picture of a full path (a null pixmap when it cannot be read).
    const QPixmap& get(const QString& path);
    // `picture` scaled once to `size` (filled, or fitted with its aspect
    // ratio kept), so painting a card is a plain copy.
    const QPixmap& scaled(const QPixmap& picture, QSize size, bool fill);
    int decoded_count() const { return decoded_; }
    // Bytes of the scaled copies now kept; never above kScaledBudgetBytes.
    qint64 scaled_bytes() const { return scaled_bytes_; }
    static constexpr qint64 kScaledBudgetBytes = qint64(8) << 20;
    // A picture taller than this is decoded at this height.
    static constexpr int kMaxPictureHeight = 240;
    void clear();

private:
    QHash<QString, QPixmap> cache_;
    QHash<QString, QPixmap> scaled_;
    int decoded_ = 0;
    qint64 scaled_bytes_ = 0;
};

}  // namespace tessaro
