#pragma once
// Outlines of the four suit signs in a 100 by 100 box.
#include <QPainterPath>

namespace asset_gen::suit_shapes {

QPainterPath heart();
QPainterPath spade();
QPainterPath club();
QPainterPath diamond();
// The flared stem shared by spades and clubs.
QPainterPath stem();

}  // namespace asset_gen::suit_shapes
