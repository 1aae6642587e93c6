/*
 * Builds the card widgets of a table, places them on layers that cover one host widget, and
 * reports clicks, selection changes and ended flights as signals. The layers come from one helper
 * that makes each on first request. A hand card is built the same way whether it comes alone or
 * with a whole hand, while rows and flights make items that are not interactive. Callers give
 * lower-left corners with y up, and the layer's place() takes them as they are; the flight's end
 * point is converted here, because the animation moves the widget's own position.
 */
#include "tessaro/scene/card_scene.h"

#include <QPropertyAnimation>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "debounce_util/debounce_util.h"
#include "game_clock/game_clock.h"
#include "widget_kit/coords.h"

namespace tessaro {

CardScene::CardScene(QWidget* host, std::shared_ptr<PictureCache> pictures)
    : QObject(host), host_(host), pictures_(std::move(pictures)) {}

// A slot reads null before first use and again after its layer is destroyed, so the next request
// makes a new one. With the host gone and the slot empty the result is null.
CardLayer* CardScene::layer(QPointer<CardLayer>& slot, bool interactive, const char* name) {
    if (!slot && host_) slot = new CardLayer(host_, interactive, name);
    return slot;
}

CardLayer* CardScene::bottom_layer() { return layer(bottom_layer_, false, "bottom_layer"); }

CardLayer* CardScene::trick_layer(int seat) {
    // at() throws std::out_of_range for a seat outside 0..3; a negative seat becomes a huge index
    // and throws as well.
    auto& slot = trick_layers_.at(std::size_t(seat));
    const std::string name = "trick_layer_" + std::to_string(seat);
    return layer(slot, false, name.c_str());
}

CardLayer* CardScene::hand_layer() { return layer(hand_layer_, true, "hand_layer"); }
CardLayer* CardScene::flight_layer() { return layer(flight_layer_, false, "flight_layer"); }

void CardScene::raise_layers() {
    // raise() lifts a widget above all its siblings, so the last entry ends on top and the list
    // order is the drawing order. Layers not made yet are skipped.
    for (QWidget* l : {static_cast<QWidget*>(bottom_layer_.data()), static_cast<QWidget*>(trick_layers_[0].data()),
                       static_cast<QWidget*>(trick_layers_[1].data()), static_cast<QWidget*>(trick_layers_[2].data()),
                       static_cast<QWidget*>(trick_layers_[3].data()), static_cast<QWidget*>(hand_layer_.data()),
                       static_cast<QWidget*>(flight_layer_.data())})
        if (l) l->raise();
}

void CardScene::fit_layers() {
    if (!host_) return;
    for (QWidget* l : host_->findChildren<CardLayer*>(Qt::FindDirectChildrenOnly)) l->setGeometry(host_->rect());
}

CardItem* CardScene::add_hand_card(const CardFace& face, rules_engine::Card card, int hand_index, double x,
                                   double y, double w, double h) {
    CardLayer* layer = hand_layer();
    auto* item = new CardItem(*pictures_, face, card, true, layer);
    item->hand_index = hand_index;
    layer->place(item, x, y, w, h);
    // The item sits on a layer of the host and may outlive this scene, so the click handler checks
    // for the scene before it emits.
    const QPointer<CardScene> self(this);
    debounce_util::bind_debounced_once(
        item, &QAbstractButton::clicked,
        [self, item] {
            if (self) emit self->card_clicked(item);
        },
        0.15);
    item->show();
    return item;
}

QList<CardItem*> CardScene::add_row(CardLayer* layer, const std::vector<CardFace>& faces,
                                    const std::vector<std::optional<rules_engine::Card>>& cards, const CardRow& row) {
    QList<CardItem*> added;
    if (!layer) return added;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        // Faces set the count: with three faces and one card, the second and third items carry no
        // card. Surplus cards are ignored.
        auto* item = new CardItem(*pictures_, faces[i], i < cards.size() ? cards[i] : std::nullopt, false, layer);
        const QPointF at = row.at(i);
        layer->place(item, at.x(), at.y(), row.size.width(), row.size.height());
        item->show();
        added.push_back(item);
    }
    return added;
}

QList<CardItem*> CardScene::add_hand(const std::vector<CardFace>& faces, const std::vector<rules_engine::Card>& hand,
                                     const CardRow& row, const std::vector<std::size_t>& raised, double lift) {
    QList<CardItem*> added;
    // Stops at the shorter of the two lists. `raised` holds positions in the hand; a position past
    // the end matches nothing, and a repeated one lifts the card only once.
    for (std::size_t i = 0; i < faces.size() && i < hand.size(); ++i) {
        const bool up = std::find(raised.begin(), raised.end(), i) != raised.end();
        const QPointF at = row.at(i);
        added.push_back(add_hand_card(faces[i], hand[i], int(i), at.x(), at.y() + (up ? lift : 0.0),
                                      row.size.width(), row.size.height()));
    }
    return added;
}

void CardScene::set_raised(CardItem* item, double base_y, double lift, bool raised) {
    if (!item) return;
    // The height is computed from base_y rather than from the item's present place, so repeated
    // calls do not add up: base 20 and lift 15 give 35 every time.
    hand_layer()->place(item, item->x(), base_y + (raised ? lift : 0.0), item->width(), item->height());
    emit selection_changed(item->hand_index, raised);
}

void CardScene::fly(const CardFace& face, QPointF from, QPointF to, QSizeF size, double seconds,
                    const QEasingCurve& curve) {
    CardLayer* layer = flight_layer();
    if (!layer) return;
    auto* card = new CardItem(*pictures_, face, std::nullopt, false, layer);
    layer->place(card, from.x(), from.y(), size.width(), size.height());
    card->show();
    // place() counts y upwards, but "pos" is the top-left corner with y downwards. On a layer 600
    // high, a card 100 high bound for y = 50 ends at 600 - 50 - 100 = 450.
    const QRectF target = widget_kit::bottom_left_to_top_left(QRectF(to, size), layer->height());
    auto* anim = new QPropertyAnimation(card, "pos", card);
    anim->setDuration(int(std::chrono::duration_cast<std::chrono::milliseconds>(
                              game_clock::real_duration(game_clock::Seconds(std::max(0.0, seconds))))
                              .count()));
    anim->setEasingCurve(curve);
    // No start value is set, so the animation begins at the card's current position; the card has
    // to be placed before start().
    anim->setEndValue(QPoint(int(std::lround(target.x())), int(std::lround(target.y()))));
    const QPointer<CardScene> self(this);
    // Connected before start(), so that a flight of zero length, which can end inside that call,
    // is still noticed.
    QObject::connect(anim, &QPropertyAnimation::finished, card, [self, card] {
        // Removed from its own layer: the table on display may have changed meanwhile.
        card->hide();
        // The animation that is emitting is a child of the card, so the card must not be deleted
        // until control is back in the event loop.
        card->deleteLater();
        if (self) emit self->animation_finished();
    });
    anim->start();
}

}  // namespace tessaro
