#pragma once
// A one-line password entry: a masked input with an eye button at its right
// end that shows or hides the typed characters.
#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace widget_kit {

class ImageButton;

// The field's own settings. Orientation and spacing are fixed (a row, 3 dp
// apart) and cannot be given.
struct PasswordFieldOptions {
    std::optional<double> size_hint_x = std::nullopt;  // none: a fixed width (the field's own)
    std::optional<double> size_hint_y = std::nullopt;  // none: a fixed height
    std::optional<double> font_size = std::nullopt;    // default 16 sp
    bool revealed = false;
    QString mask_char = QStringLiteral("*");
};

class PasswordField : public QWidget {
    Q_OBJECT

public:
    explicit PasswordField(const PasswordFieldOptions& options = {}, QWidget* parent = nullptr);

    bool revealed() const { return revealed_; }
    // Changes the flag only; the display follows it through toggle_visibility.
    void set_revealed(bool revealed) { revealed_ = revealed; }
    QString mask_char() const { return mask_char_; }
    // Read once when the input is made; a later change shows nothing.
    void set_mask_char(const QString& mask) { mask_char_ = mask; }
    QString icon_open() const { return icon_open_; }
    QString icon_closed() const { return icon_closed_; }
    double font_size() const { return font_size_; }

    QLineEdit* password_input() const { return password_input_; }
    ImageButton* toggle_btn() const { return toggle_btn_; }

    void toggle_visibility();
    // The typed characters, in either state.
    QString text() const;

private:
    bool revealed_;
    QString mask_char_;
    QString icon_open_;
    QString icon_closed_;
    double font_size_;
    QLineEdit* password_input_ = nullptr;
    ImageButton* toggle_btn_ = nullptr;
};

}  // namespace widget_kit
