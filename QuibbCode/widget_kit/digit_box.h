#pragma once
// One cell of the verification-code row: a single-line input that keeps at
// most one digit. Every way text can enter (typing, the paste shortcut, the
// context menu, middle-click, input-method commits) goes through insert_text;
// the line edit never inserts text by itself. A cell in a row reports to the
// row through its signals; a cell on its own keeps its digit to itself.
#include <QLineEdit>
#include <QSizeF>
#include <QString>

#include <optional>

#include "widget_kit/kit_types.h"

class QContextMenuEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

namespace widget_kit {

struct DigitBoxOptions {
    int index = 0;
    bool in_row = false;  // reports to a row (see the signals)
    std::optional<double> font_size = std::nullopt;  // toolkit pixels; the line edit's font otherwise
    Rgba text_color{1, 1, 1, 1};
    Rgba background_color{1, 1, 1, 1};
    Rgba cursor_color{0, 0, 0, 1};
};

class DigitBox : public QLineEdit {
    Q_OBJECT

public:
    explicit DigitBox(const DigitBoxOptions& options = {}, QWidget* parent = nullptr);

    int index() const { return index_; }
    void set_index(int index) { index_ = index; }
    bool in_row() const { return in_row_; }

    // The insertion hook: digits of `substring` only; in a row several digits
    // go to the row (digits_pasted), on its own the cell keeps the first.
    void insert_text(const QString& substring, bool from_undo = false);

    // The key-down hook: returns true when the key was consumed. Backspace
    // rules live here; everything else goes to base_key_down.
    bool keyboard_on_key_down(QKeyEvent* event);

    double font_size() const { return font_size_; }
    void set_font_size(double size);

    // The cell's size as the row computed it (fractional); the widget's
    // geometry is this rounded.
    QSizeF cell_size() const { return cell_size_; }
    void set_cell_size(const QSizeF& size) { cell_size_ = size; }

    void set_text_color(const Rgba& rgba);
    void set_background_color(const Rgba& rgba);
    void set_cursor_color(const Rgba& rgba);
    Rgba cursor_color() const { return cursor_color_; }
    // The colour the caret and the focus frame are drawn in: readable on the
    // cell's background.
    QColor shown_cursor_color() const;

    // The ASCII digits of `text` in order: every character whose Unicode
    // numeric type is Decimal or Digit, written as the ASCII digit of its value.
    static QString digits_of(const QString& text);

signals:
    // Several digits arrived at once; the row spreads them from its first cell.
    void digits_pasted(const QString& digits);
    // A digit landed in the cell at `index`; sent one frame later, so the
    // digit shows before the focus moves on.
    void focus_next_requested(int index);
    // Backspace in the empty cell at `index`.
    void focus_previous_requested(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool base_key_down(QKeyEvent* event);
    void apply_palette();

    int index_ = 0;
    bool in_row_ = false;
    double font_size_ = 0;
    QSizeF cell_size_;
    Rgba text_color_;
    Rgba background_color_;
    Rgba cursor_color_;
};

}  // namespace widget_kit
