#pragma once
// Picture names of cards and suit icons, and the in-memory picture cache the
// table draws from (GUI thread), so a redraw decodes no file twice.
#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>
#include <string>

#include "rules_engine/rules_engine.h"

namespace tessaro {

// Digit of a suit in picture names: ♠ 1, ♥ 2, ♣ 3, ♦ 4, anything else 5.
int suit_index(rules_engine::Suit suit);
// "BJ.png", "RJ.png", or rank + suit digit + ".png" ("102.png" for 10♥).
std::string card_picture_name(rules_engine::Card card);
// Icon file in the card folder for a called or trump suit; none gives "empty.png".
std::string suit_icon_name(std::optional<rules_engine::Suit> suit);

class PictureCache {
public:
    static PictureCache& instance();
    // The decoded picture of a full path (a null pixmap when it cannot be read).
    const QPixmap& get(const QString& path);
    // `picture` scaled once to `size` (filled, or fitted with its aspect
    // ratio kept), so painting a card is a plain copy.
    const QPixmap& scaled(const QPixmap& picture, QSize size, bool fill);
    int decoded_count() const { return decoded_; }
    void clear();

private:
    QHash<QString, QPixmap> cache_;
    QHash<QString, QPixmap> scaled_;
    int decoded_ = 0;
};

}  // namespace tessaro
