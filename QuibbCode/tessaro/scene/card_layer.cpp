/*
 * Shows cards as child widgets of a layer spread over the table root. An item fetches its scaled
 * picture at its first paint and again after a change of size. place() only sets the geometry, so
 * an interactive layer needs update_mask() once its cards are placed, shown or hidden.
 */
#include "tessaro/scene/card_layer.h"

#include <QPainter>
#include <QRegion>

#include <cmath>

#include "widget_kit/coords.h"

namespace tessaro {

CardItem::CardItem(PictureCache& pictures, CardFace face, std::optional<rules_engine::Card> card_, bool stretch,
                   QWidget* parent)
    : QAbstractButton(parent), card(card_), pictures_(pictures), face_(std::move(face)), stretch_(stretch) {
    setFocusPolicy(Qt::NoFocus);
}

void CardItem::paintEvent(QPaintEvent*) {
    if (face_.is_null() || width() <= 0 || height() <= 0) return;
    // Taken once per size: a card painted again after the cache forgot its
    // size (a resize under way) draws the copy it holds.
    if (drawn_for_ != size()) {
        // This copy shares its pixels with the cache's entry, which marks the entry as in use when
        // the cache makes room.
        drawn_ = pictures_.drawn(face_, size(), stretch_);
        drawn_for_ = size();
    }
    if (drawn_.isNull()) return;
    QPainter p(this);
    p.drawPixmap((width() - drawn_.width()) / 2, (height() - drawn_.height()) / 2, drawn_);
}

CardLayer::CardLayer(QWidget* root, bool interactive, const char* name)
    : QWidget(root), interactive_(interactive) {
    setObjectName(name);
    if (!interactive_) setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(root->rect());
    update_mask();
    show();
}

// Unparenting takes the cards out of items() and the mask at once, while deleteLater() lets a
// card's own event handler finish first.
void CardLayer::clear() {
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
        child->setParent(nullptr);
    }
    update_mask();
}

// In a layer 600 high, a card 150 high at y 100 gets its top edge at 350.
void CardLayer::place(QWidget* item, double x, double y, double w, double h) {
    const QRectF r = widget_kit::bottom_left_to_top_left(QRectF(x, y, w, h), height());
    item->setGeometry(int(std::lround(r.x())), int(std::lround(r.y())), int(std::lround(r.width())),
                      int(std::lround(r.height())));
}

void CardLayer::update_mask() {
    if (!interactive_) return;
    QRegion region;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isHidden()) region += child->geometry();
    // An empty mask would mean "no mask" (the whole layer): keep one dead pixel.
    if (region.isEmpty()) region = QRegion(-2, -2, 1, 1);
    setMask(region);
}

QList<CardItem*> CardLayer::items() const {
    return findChildren<CardItem*>(Qt::FindDirectChildrenOnly);
}

}  // namespace tessaro
