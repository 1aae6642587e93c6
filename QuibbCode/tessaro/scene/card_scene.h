#pragma once
// The cards over a host widget: full-size layers (the bottom, one trick area
// per seat, the hand, the flights) so that no container clips them, card
// pictures placed where the caller says, and flights between two points. It
// takes card faces and geometry (window coordinates: lower-left corners, y up)
// and announces what happened: card_clicked when a hand card is released
// (0.15 s debounce per card), selection_changed when a hand card is placed
// raised or lowered, animation_finished when a flight has ended and its card
// is gone from view. GUI thread.
#include <QEasingCurve>
#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "rules_engine/card_model.h"
#include "tessaro/scene/card_layer.h"
#include "tessaro/scene/card_pictures.h"

namespace tessaro {

// Where a row of cards goes: the first card's lower-left corner, the offset
// to the next card at `scale` (card i at first + i * step * scale), and the
// size of every card.
struct CardRow {
    QPointF first;
    QPointF step;
    double scale = 1.0;
    QSizeF size;
    QPointF at(std::size_t i) const {
        return {first.x() + double(i) * step.x() * scale, first.y() + double(i) * step.y() * scale};
    }
};

class CardScene : public QObject {
    Q_OBJECT
public:
    // The layers are made on `host` on first use and follow it through
    // fit_layers(); the cards are drawn from `pictures`.
    CardScene(QWidget* host, std::shared_ptr<PictureCache> pictures);

    // The cache the cards are drawn from.
    PictureCache& pictures() const { return *pictures_; }

    CardLayer* bottom_layer();
    CardLayer* trick_layer(int seat);  // seat 0..3
    CardLayer* hand_layer();
    CardLayer* flight_layer();
    // The hand layer if one was made (null before the first hand).
    CardLayer* hand_layer_if_made() const { return hand_layer_; }

    // Puts the layers above the host's other children, in drawing order:
    // bottom, tricks, hand, flights.
    void raise_layers();
    // Gives every layer the host's whole area (after the host resized).
    void fit_layers();

    // Adds one card to `layer` per face along `row`, each fitted in its box;
    // `cards[i]` is the card it shows (none: a back).
    QList<CardItem*> add_row(CardLayer* layer, const std::vector<CardFace>& faces,
                             const std::vector<std::optional<rules_engine::Card>>& cards, const CardRow& row);
    // Adds the hand along `row`, each face filling its box, the cards at
    // the indices `raised` `lift` higher.
    QList<CardItem*> add_hand(const std::vector<CardFace>& faces, const std::vector<rules_engine::Card>& hand,
                              const CardRow& row, const std::vector<std::size_t>& raised, double lift);
    // A hand card at (x, y), w × h, filling its box; its releases reach card_clicked.
    CardItem* add_hand_card(const CardFace& face, rules_engine::Card card, int hand_index, double x, double y,
                            double w, double h);
    // Places a hand card at base_y, `lift` higher when raised, and says so.
    void set_raised(CardItem* item, double base_y, double lift, bool raised);
    // A face flying from `from` to `to`, w × h, for `seconds` of game time
    // along `curve`; it is removed at the end.
    void fly(const CardFace& face, QPointF from, QPointF to, QSizeF size, double seconds, const QEasingCurve& curve);

signals:
    void card_clicked(tessaro::CardItem* card);
    void selection_changed(int hand_index, bool raised);
    void animation_finished();

private:
    CardLayer* layer(QPointer<CardLayer>& slot, bool interactive, const char* name);

    QPointer<QWidget> host_;
    std::shared_ptr<PictureCache> pictures_;
    QPointer<CardLayer> bottom_layer_;
    std::array<QPointer<CardLayer>, 4> trick_layers_{};
    QPointer<CardLayer> hand_layer_;
    QPointer<CardLayer> flight_layer_;
};

}  // namespace tessaro
