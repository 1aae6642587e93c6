#pragma once
// The card layer under the table: card pictures as small widgets, drawn in
// full-size overlay layers on the table root so that no container clips them.
#include <QAbstractButton>
#include <QPixmap>
#include <QWidget>

#include <optional>

#include "rules_engine/card_model.h"
#include "tessaro/scene/card_pictures.h"

namespace tessaro {

// One card picture, drawn from the copy `pictures` (which must outlive it)
// holds of its face at its size. `stretch` fills the box (hand cards);
// otherwise the picture is fitted inside with its aspect ratio kept.
class CardItem : public QAbstractButton {
    Q_OBJECT
public:
    CardItem(PictureCache& pictures, CardFace face, std::optional<rules_engine::Card> card, bool stretch,
             QWidget* parent);

    std::optional<rules_engine::Card> card;
    int hand_index = -1;  // position in the displayed hand (hand cards only)
    const CardFace& face() const { return face_; }
    // The copy it draws now (null before its first paint at this size).
    const QPixmap& drawn() const { return drawn_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PictureCache& pictures_;
    CardFace face_;
    bool stretch_;
    QPixmap drawn_;
    QSize drawn_for_;  // the item's size drawn_ was taken for
};

// A transparent layer covering the whole table root. A passive layer lets
// every mouse event through; an interactive one takes events only where its
// cards are.
class CardLayer : public QWidget {
    Q_OBJECT
public:
    CardLayer(QWidget* root, bool interactive, const char* name);

    void clear();
    // Places `item` with its lower-left corner at window position (x, y), y up.
    void place(QWidget* item, double x, double y, double w, double h);
    // Recomputes the mouse area of an interactive layer from its cards.
    void update_mask();
    QList<CardItem*> items() const;

private:
    bool interactive_;
};

}  // namespace tessaro
