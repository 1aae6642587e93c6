#pragma once
// A row of one-digit cells for the e-mail verification code. Focus moves from
// cell to cell as digits are typed and deleted; a pasted code is spread over
// the row from its first cell.
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "widget_kit/kit_types.h"

namespace widget_kit {

class DigitBox;

struct VerificationCodeInputOptions {
    int code_length = 6;
    std::optional<double> font_size = std::nullopt;    // default 28 dp
    std::optional<double> box_spacing = std::nullopt;  // default 10 dp
    Rgba text_color{1, 1, 1, 1};
    Rgba background_color{0.15, 0.18, 0.25, 1};
    Rgba cursor_color{1, 1, 1, 1};
};

class VerificationCodeInput : public QWidget {
    Q_OBJECT

public:
    explicit VerificationCodeInput(const VerificationCodeInputOptions& options = {},
                                   QWidget* parent = nullptr);

    int code_length() const { return code_length_; }
    const std::vector<DigitBox*>& boxes() const { return boxes_; }

    double font_size() const { return font_size_; }
    void set_font_size(double size);
    double box_spacing() const { return box_spacing_; }
    void set_box_spacing(double spacing);
    // The gap the row leaves between neighbouring cells.
    double spacing() const { return spacing_; }

    // Colours given to the cells when they are made; later changes do not
    // reach existing cells.
    Rgba text_color() const { return text_color_; }
    void set_text_color(const Rgba& rgba) { text_color_ = rgba; }
    Rgba background_color() const { return background_color_; }
    void set_background_color(const Rgba& rgba) { background_color_ = rgba; }
    Rgba cursor_color() const { return cursor_color_; }
    void set_cursor_color(const Rgba& rgba) { cursor_color_ = rgba; }

    void update_layout();
    void update_font_sizes();
    void update_spacing();

    void focus_first();
    void focus_next(int index);
    void focus_previous(int index);

    QString get_code() const;
    bool is_complete() const;
    void clear_code();
    void set_code_from_string(const QString& value);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void place_cells();

    int code_length_;
    double font_size_;
    double box_spacing_;
    double spacing_;
    Rgba text_color_;
    Rgba background_color_;
    Rgba cursor_color_;
    std::vector<DigitBox*> boxes_;
};

}  // namespace widget_kit
