/*
 * Builds a row of cells and keeps their geometry, focus and text in step. The cells drive the row
 * through signals: a paste refills the whole row, and a request to move focus names the cell it
 * comes from. Layout gives the cells their size first and places them afterwards, because placing
 * reads the size back from each cell. The code is not stored anywhere else; it is read from the
 * cells' texts on demand.
 */
#include "widget_kit/verification_code_input.h"

#include <algorithm>
#include <cmath>

#include "widget_kit/coords.h"
#include "widget_kit/digit_box.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/units.h"

namespace widget_kit {

namespace {

// These run before main(). density() returns a function-local static, so its value is ready
// whatever order the files are initialised in.
const double kCodeFontSize = dp(28);
const double kDefaultBoxSpacing = dp(10);
const double kMinAvailableWidth = dp(40);

}  // namespace

// The length is raised to at least 1, so the row has a cell even for zero or negative input. The
// division in update_layout() and boxes_.back() rely on that.
VerificationCodeInput::VerificationCodeInput(const VerificationCodeInputOptions& options,
                                             QWidget* parent)
    : QWidget(parent),
      code_length_(std::max(1, options.code_length)),
      font_size_(options.font_size.value_or(kCodeFontSize)),
      box_spacing_(options.box_spacing.value_or(kDefaultBoxSpacing)),
      spacing_(box_spacing_),
      text_color_(options.text_color),
      background_color_(options.background_color),
      cursor_color_(options.cursor_color) {
    boxes_.reserve(std::size_t(code_length_));
    for (int i = 0; i < code_length_; ++i) {
        auto* box = new DigitBox(DigitBoxOptions{.index = i,
                                                 .in_row = true,
                                                 .font_size = font_size_,
                                                 .text_color = text_color_,
                                                 .background_color = background_color_,
                                                 .cursor_color = cursor_color_},
                                 this);
        connect(box, &DigitBox::digits_pasted, this, &VerificationCodeInput::set_code_from_string);
        connect(box, &DigitBox::focus_next_requested, this, &VerificationCodeInput::focus_next);
        connect(box, &DigitBox::focus_previous_requested, this, &VerificationCodeInput::focus_previous);
        boxes_.push_back(box);
    }
    // The first layout runs at the next frame, when the row has its real size.
    schedule_once(0, [this] { update_layout(); }, this);
}

void VerificationCodeInput::set_font_size(double size) {
    if (size == font_size_) return;
    font_size_ = size;
    update_font_sizes();
}

void VerificationCodeInput::set_box_spacing(double spacing) {
    if (spacing == box_spacing_) return;
    box_spacing_ = spacing;
    update_spacing();
}

void VerificationCodeInput::update_layout() {
    const double n = double(code_length_);
    const double total_spacing = (n - 1) * box_spacing_;
    // The floor is shared by the whole row, not given to each cell. It keeps the widths positive
    // when the gaps alone use up the row; the cells may then run past the right edge.
    const double available = std::max(double(width()) - total_spacing, kMinAvailableWidth);
    // Six cells with gaps of 10 in a row 320 wide and 60 high: 320 - 50 leaves 270, so each is 45
    // wide, and 60 high because 67.5 is cut to the row. The font becomes 0.7 * 45 = 31.5.
    const double cell_width = available / n;
    const double cell_height = std::min(cell_width * 1.5, double(height()));
    for (DigitBox* box : boxes_) {
        box->set_cell_size(QSizeF(cell_width, cell_height));
        const QSizeF size = box->cell_size();
        box->set_font_size(0.7 * std::min(size.height(), size.width()));
    }
    place_cells();
}

void VerificationCodeInput::place_cells() {
    // Left to right from the left edge, `spacing` apart, resting on the
    // bottom edge when lower than the row.
    double x = 0;
    for (DigitBox* box : boxes_) {
        const QSizeF size = box->cell_size();
        const QRectF box_rect =
            bottom_left_to_top_left(QRectF(x, 0, size.width(), size.height()), height());
        // The edges are rounded, not the widths, so rounding errors don't add up along the row.
        // Cells 45.5 wide with gaps of 10 span 0 to 46 and 56 to 101: the widths differ by a
        // pixel, the gap stays 10.
        const int left = int(std::lround(box_rect.left()));
        const int right = int(std::lround(box_rect.right()));
        const int top = int(std::lround(box_rect.top()));
        const int bottom = int(std::lround(box_rect.bottom()));
        box->setGeometry(left, top, right - left, bottom - top);
        x += size.width() + spacing_;
    }
}

void VerificationCodeInput::update_font_sizes() {
    for (DigitBox* box : boxes_) box->set_font_size(0.8 * box->cell_size().height());
}

void VerificationCodeInput::update_spacing() {
    // Copied first, because place_cells() spaces the cells by spacing_, not by box_spacing_.
    spacing_ = box_spacing_;
    place_cells();
}

void VerificationCodeInput::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update_layout();
}

void VerificationCodeInput::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    update_layout();
}

void VerificationCodeInput::focus_first() {
    if (!boxes_.empty()) boxes_.front()->setFocus(Qt::OtherFocusReason);
}

void VerificationCodeInput::focus_next(int index) {
    const int next = index + 1;
    if (next >= 0 && next < int(boxes_.size())) {
        boxes_[std::size_t(next)]->setFocus(Qt::OtherFocusReason);
    } else if (index >= 0 && index < int(boxes_.size())) {
        // The last cell has no successor, so it gives up the focus instead. Other indexes outside
        // the row are ignored, except -1, which leads to the first cell.
        boxes_[std::size_t(index)]->clearFocus();
    }
}

void VerificationCodeInput::focus_previous(int index) {
    const int previous = index - 1;
    if (previous >= 0 && previous < int(boxes_.size())) {
        DigitBox* box = boxes_[std::size_t(previous)];
        box->setFocus(Qt::OtherFocusReason);
        // Emptying the cell that gains the focus lets one step back also delete its digit. From
        // the first cell nothing happens.
        box->setText(QString());
    }
}

QString VerificationCodeInput::get_code() const {
    QString code;
    // Empty cells add nothing, so 1, blank, 3 reads as 13. The position of a gap is lost, but the
    // length still shows that a digit is missing.
    for (const DigitBox* box : boxes_) code += box->text().trimmed();
    return code;
}

bool VerificationCodeInput::is_complete() const { return get_code().size() == code_length_; }

void VerificationCodeInput::clear_code() {
    for (DigitBox* box : boxes_) box->setText(QString());
    focus_first();
}

void VerificationCodeInput::set_code_from_string(const QString& value) {
    // Surplus digits are dropped: with six cells, 12345678 fills them with 123456.
    const QString digits = DigitBox::digits_of(value).left(code_length_);
    for (std::size_t i = 0; i < boxes_.size(); ++i)
        boxes_[i]->setText(qsizetype(i) < digits.size() ? QString(digits[qsizetype(i)]) : QString());
    // A short code leaves the focus on the first empty cell: four digits put it on index 4, the
    // fifth cell. Input without digits empties the row and focuses the first cell. The test also
    // keeps the index inside the row.
    if (digits.size() < code_length_)
        boxes_[std::size_t(digits.size())]->setFocus(Qt::OtherFocusReason);
    else
        boxes_.back()->clearFocus();
}

}  // namespace widget_kit
