/*
 * Checks the exact rectangles that the kit's box, float and grid layouts give their children, and
 * the conversion between bottom-left and top-left coordinates. A layout case gives children their
 * hints, adds them to a layout, sizes the parent and calls setGeometry itself, so placement needs
 * no event loop. Position hints count from the bottom left, while the asserted Qt geometries count
 * from the top left. The parent sits on the stack and owns the layout and the children, so nothing
 * made with new is deleted by hand.
 */
#include <QWidget>

#include <gtest/gtest.h>

#include "widget_kit/coords.h"
#include "widget_kit/proportional_layout.h"

using namespace widget_kit;

namespace {

// Hints left unnamed by the caller keep their defaults; a size hint of nullopt takes the child out
// of proportional sizing on that axis, and its fixed width or height applies instead.
QWidget* child(QWidget* parent, Hints hints) {
    auto* w = new QWidget(parent);
    set_hints(w, hints);
    return w;
}

}  // namespace

TEST(Coords, ConvertsBetweenBottomLeftAndTopLeft) {
    // A 20x10 box whose lower-left corner is 30 above the bottom of a 100-high container.
    const QRectF bl(5, 30, 20, 10);
    // The new top is container height minus y minus box height: 100 - 30 - 10 = 60. Leaving out
    // the box height would give the top of the wrong edge.
    const QRectF tl = bottom_left_to_top_left(bl, 100);
    EXPECT_EQ(tl, QRectF(5, 60, 20, 10));
    EXPECT_EQ(top_left_to_bottom_left(tl, 100), bl);
    // A point has no height to subtract, so its y is only mirrored: 0 becomes 100 and 25 becomes
    // 75.
    EXPECT_EQ(bottom_left_to_top_left(QPointF(3, 0), 100), QPointF(3, 100));
    EXPECT_EQ(top_left_to_bottom_left(QPointF(3, 25), 100), QPointF(3, 75));
}

TEST(BoxLayout, HintedChildrenShareFreeSpaceAfterPaddingSpacingAndFixedChildren) {
    QWidget parent;
    auto* layout = new BoxLayout(BoxLayout::Orientation::Horizontal, &parent);
    layout->set_padding(QMarginsF(10, 5, 10, 5));
    layout->set_spacing(10);
    auto* a = child(&parent, {.size_hint_x = 0.25});
    auto* fixed = child(&parent, {.size_hint_x = std::nullopt, .width = 60});
    auto* b = child(&parent, {.size_hint_x = 0.5, .size_hint_y = 0.5});
    for (auto* w : {a, fixed, b}) layout->addWidget(w);
    parent.resize(500, 110);
    layout->setGeometry(parent.rect());
    // Free width: 500 - 20 padding - 20 spacing - 60 fixed = 400; hints sum to 0.75 (kept).
    EXPECT_EQ(a->geometry(), QRect(10, 5, 100, 100));
    // Each start is the previous end plus the spacing: 10 + 100 + 10 = 120, then 120 + 60 + 10 =
    // 190. As the hints sum to 0.75, the last quarter of the 400 stays empty at the right.
    EXPECT_EQ(fixed->geometry(), QRect(120, 5, 60, 100));
    // Half of the inner height, at the bottom (no position hint).
    EXPECT_EQ(b->geometry(), QRect(190, 55, 200, 50));
}

TEST(BoxLayout, HintsAboveOneAreNormalised) {
    QWidget parent;
    auto* layout = new BoxLayout(BoxLayout::Orientation::Vertical, &parent);
    // Shares of 0.06 + 0.06 + 0.85 + 0.1 = 1.07 must not push the last child out.
    const double shares[] = {0.06, 0.06, 0.85, 0.1};
    QList<QWidget*> kids;
    for (double s : shares) kids.append(child(&parent, {.size_hint_y = s}));
    for (auto* w : kids) layout->addWidget(w);
    // 1070 is picked to keep the results whole: each share is divided by the sum 1.07, so 0.06
    // becomes 0.06 / 1.07 * 1070 = 60 pixels.
    parent.resize(200, 1070);
    layout->setGeometry(parent.rect());
    EXPECT_EQ(kids[0]->geometry(), QRect(0, 0, 200, 60));   // top first
    EXPECT_EQ(kids[1]->geometry(), QRect(0, 60, 200, 60));
    EXPECT_EQ(kids[2]->geometry(), QRect(0, 120, 200, 850));
    EXPECT_EQ(kids[3]->geometry(), QRect(0, 970, 200, 100));
    // QRect::bottom() is top + height - 1, hence the 1 added to compare with the parent's height.
    EXPECT_EQ(kids[3]->geometry().bottom() + 1, 1070);
}

TEST(BoxLayout, CrossAxisPositionHintsAndMinimumFromContent) {
    QWidget parent;
    auto* layout = new BoxLayout(BoxLayout::Orientation::Vertical, &parent);
    layout->set_spacing(4);
    auto* centred = child(&parent, {.size_hint_x = 0.5, .size_hint_y = std::nullopt, .height = 30,
                                    .pos_hint = {.center_x = 0.5}});
    auto* right = child(&parent, {.size_hint_x = std::nullopt, .size_hint_y = std::nullopt, .width = 40,
                                  .height = 20, .pos_hint = {.right = 1.0}});
    layout->addWidget(centred);
    layout->addWidget(right);
    parent.resize(200, 100);
    layout->setGeometry(parent.rect());
    // Half of 200 is 100 wide, and a centre at 100 puts the left edge at 50. The column starts at
    // the top and leaves the unused height below.
    EXPECT_EQ(centred->geometry(), QRect(50, 0, 100, 30));
    // The right edge sits at 200, so x is 200 - 40 = 160; y is the first child's 30 plus 4
    // spacing.
    EXPECT_EQ(right->geometry(), QRect(160, 34, 40, 20));
    // Only fixed sizes count towards the content: the proportional width of the first child adds
    // nothing, leaving 40, and the heights give 30 + 4 + 20 = 54.
    EXPECT_EQ(layout->content_extent(), QSizeF(40, 54));
    // The content extent becomes a minimum size only on request; until then the layout lets its
    // parent shrink to nothing.
    EXPECT_EQ(layout->minimumSize(), QSize(0, 0));
    layout->set_minimum_from_content(true);
    EXPECT_EQ(layout->minimumSize(), QSize(40, 54));
}

TEST(FloatLayout, PlacesByPositionHintFromTheBottomLeft) {
    QWidget parent;
    auto* layout = new FloatLayout(&parent);
    auto* centred = child(&parent, {.size_hint_x = std::nullopt, .size_hint_y = std::nullopt, .width = 160,
                                    .height = 55, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    auto* corner = child(&parent, {.size_hint_x = 0.1, .size_hint_y = 0.2, .pos_hint = {.right = 1.0, .top = 1.0}});
    auto* low = child(&parent, {.size_hint_x = 0.5, .size_hint_y = 0.1, .pos_hint = {.x = 0.25, .y = 0.295}});
    auto* by_pos = child(&parent, {.size_hint_x = std::nullopt, .size_hint_y = std::nullopt, .width = 10,
                                   .height = 10, .pos = QPointF(20, 30)});
    for (auto* w : {centred, corner, low, by_pos}) layout->addWidget(w);
    parent.resize(400, 200);
    layout->setGeometry(parent.rect());
    // The vertical centre is at 100, so the top falls at 100 - 27.5 = 72.5, which comes out as 73.
    EXPECT_EQ(centred->geometry(), QRect(120, 73, 160, 55));
    EXPECT_EQ(corner->geometry(), QRect(360, 0, 40, 40));
    // Bottom edge at 0.295 of 200 = 59 from the bottom: top at 200 - 59 - 20 = 121.
    EXPECT_EQ(low->geometry(), QRect(100, 121, 200, 20));
    // An absolute `pos` also names the lower-left corner: 200 - 30 - 10 = 160 from the top.
    EXPECT_EQ(by_pos->geometry(), QRect(20, 160, 10, 10));
}

TEST(FloatLayout, OverhangExtendsTheGeometryAroundTheBox) {
    QWidget parent;
    auto* layout = new FloatLayout(&parent);
    auto* w = child(&parent, {.size_hint_x = std::nullopt, .size_hint_y = std::nullopt, .width = 100,
                              .height = 40, .pos = QPointF(10, 10), .overhang = QMarginsF(0, 0, 5, 5)});
    layout->addWidget(w);
    parent.resize(200, 100);
    layout->setGeometry(parent.rect());
    // The box alone would be 100x40 with its top at 100 - 10 - 40 = 50. The overhang adds 5 on the
    // right and 5 below without moving that corner.
    EXPECT_EQ(w->geometry(), QRect(10, 50, 105, 45));
    // The box in the widget's own coordinates, without the overhang; it starts at 0,0 because the
    // left and top margins are zero.
    EXPECT_EQ(local_box(w), QRectF(0, 0, 100, 40));
}

// The parent would cut off an overhang that sticks out of it (a button's
// shadow shown as a square block): the box gives way so the whole widget,
// overhang included, stays inside the parent.
TEST(FloatLayout, AnOverhangAtTheParentsEdgeIsTakenFromTheBox) {
    // The position holds and the size gives way. At the right edge the box would span 100 to 200
    // and its overhang reach 205, so the widget is cut to 100 wide, of which 95 are left for the
    // box. At the bottom the height drops from 45 to 40 in the same way.
    const struct {
        const char* where;
        QPointF pos;  // from the bottom left
        QRect geometry;
    } cases[] = {
        {"inside", {50, 30}, QRect(50, 30, 105, 45)},
        {"at the right edge", {100, 30}, QRect(100, 30, 100, 45)},
        {"at the bottom edge", {50, 0}, QRect(50, 60, 105, 40)},
        {"in the lower right corner", {100, 0}, QRect(100, 60, 100, 40)},
    };
    for (const auto& c : cases) {
        QWidget parent;
        auto* layout = new FloatLayout(&parent);
        auto* w = child(&parent, {.size_hint_x = std::nullopt, .size_hint_y = std::nullopt, .width = 100,
                                  .height = 40, .pos = c.pos, .overhang = QMarginsF(0, 0, 5, 5)});
        layout->addWidget(w);
        parent.resize(200, 100);
        layout->setGeometry(parent.rect());
        EXPECT_EQ(w->geometry(), c.geometry) << c.where;
        EXPECT_TRUE(parent.rect().contains(w->geometry())) << c.where;
    }
}

TEST(GridLayout, ColumnsShareWidthByRelativeHintsAndFixedColumnsKeepTheirs) {
    QWidget parent;
    auto* grid = new GridLayout(&parent);
    grid->set_cols(4);
    grid->set_padding(10);
    grid->set_spacing(10);
    // Relative widths 0.06 : 0.2 : fixed 50 : 0.3 in one row; their sum is below 1.
    auto* a = child(&parent, {.size_hint_x = 0.06});
    auto* b = child(&parent, {.size_hint_x = 0.2});
    auto* fixed = child(&parent, {.size_hint_x = std::nullopt, .size_hint_y = std::nullopt, .width = 50,
                                  .height = 20});
    auto* d = child(&parent, {.size_hint_x = 0.3});
    for (auto* w : {a, b, fixed, d}) grid->addWidget(w);
    parent.resize(700, 100);
    grid->setGeometry(parent.rect());
    // Inner 680 - 30 spacing - 50 fixed = 600, split 0.06:0.2:0.3 over 0.56.
    // Cells start at 10, 84.3, 308.6 and 368.6 and end at 690.
    EXPECT_EQ(a->geometry(), QRect(10, 10, 64, 80));  // the hinted row fills the inner height
    // Edges are rounded rather than widths: b runs from 84.3 to 298.6, so from 84 to 299, which
    // makes 215 although its share is 214.3. Unlike in the box layout, hints that sum to less than
    // 1 are scaled up until the row is full.
    EXPECT_EQ(b->geometry(), QRect(84, 10, 215, 80));
    EXPECT_EQ(fixed->geometry(), QRect(309, 70, 50, 20));  // at the lower-left corner of its cell
    EXPECT_EQ(d->geometry(), QRect(369, 10, 321, 80));
}

TEST(GridLayout, RowsFromColumnsAndForcedRowHeight) {
    QWidget parent;
    auto* grid = new GridLayout(&parent);
    grid->set_cols(2);
    grid->set_spacing(0, 5);
    // With the second argument true the rows stay 30 high even though the parent offers 500.
    grid->set_row_default_height(30, true);
    QList<QWidget*> kids;
    for (int i = 0; i < 5; ++i) kids.append(child(&parent, {}));
    for (auto* w : kids) grid->addWidget(w);
    parent.resize(200, 500);
    grid->setGeometry(parent.rect());
    EXPECT_EQ(kids[0]->geometry(), QRect(0, 0, 100, 30));
    // Children fill row by row, so index 3 is the second column of the second row: x is 100 and y
    // is 30 + 5 = 35.
    EXPECT_EQ(kids[3]->geometry(), QRect(100, 35, 100, 30));
    EXPECT_EQ(kids[4]->geometry(), QRect(0, 70, 100, 30));
    // Five children in two columns make three rows: 3 * 30 + 2 * 5 = 100. The columns are all
    // proportional and add no width.
    EXPECT_EQ(grid->content_extent(), QSizeF(0, 100));
}

TEST(HintLayout, ChangedHintsApplyAtTheNextLayoutAndHiddenChildrenLeaveTheirSlot) {
    QWidget parent;
    auto* layout = new BoxLayout(BoxLayout::Orientation::Horizontal, &parent);
    auto* a = child(&parent, {.size_hint_x = 0.5});
    auto* b = child(&parent, {.size_hint_x = 0.5});
    layout->addWidget(a);
    layout->addWidget(b);
    parent.resize(100, 10);
    parent.show();
    layout->setGeometry(parent.rect());
    update_hints(a, [](Hints& h) { h.size_hint_x = 0.25; });
    // The rectangle is the same as before, so this passes only if changed hints force a new
    // calculation.
    layout->setGeometry(parent.rect());
    EXPECT_EQ(a->width(), 25);
    EXPECT_EQ(b->geometry().left(), 25);
    a->hide();
    layout->setGeometry(parent.rect());
    // A hidden child gives up its slot, and b moves to the left edge.
    EXPECT_EQ(b->geometry().left(), 0);
    QSizePolicy keep = a->sizePolicy();
    // Qt's retain-size flag is the exception: the hidden child keeps its 25 pixels. sizePolicy()
    // returns a copy, so it has to be set back on the widget.
    keep.setRetainSizeWhenHidden(true);
    a->setSizePolicy(keep);
    layout->setGeometry(parent.rect());
    EXPECT_EQ(b->geometry().left(), 25);
}
