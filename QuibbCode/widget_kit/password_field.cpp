/*
 * Puts a masked line edit and an eye button side by side in a proportional row. The constructor
 * builds and wires everything once. After that a debounced press of the button reaches
 * toggle_visibility(), which flips one flag and derives both the echo mode and the icon from it. A
 * small proxy style supplies the mask character, because a line edit asks its style for it.
 */
#include "widget_kit/password_field.h"

#include <QLineEdit>
#include <QPalette>
#include <QProxyStyle>

#include "debounce_util/debounce_util.h"
#include "widget_kit/image_button.h"
#include "widget_kit/kit_types.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/units.h"

namespace widget_kit {

namespace {

const double kFieldFontSize = sp(16);

// Draws `mask` for every hidden character of a password input.
class MaskStyle : public QProxyStyle {
public:
    explicit MaskStyle(QChar mask) : mask_(mask) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return mask_.unicode();
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    QChar mask_;
};

}  // namespace

PasswordField::PasswordField(const PasswordFieldOptions& options, QWidget* parent)
    : QWidget(parent),
      revealed_(options.revealed),
      mask_char_(options.mask_char),
      icon_open_(QStringLiteral("images/eye_open.png")),
      icon_closed_(QStringLiteral("images/eye_closed.png")),
      font_size_(options.font_size.value_or(kFieldFontSize)) {
    update_hints(this, [&](Hints& hints) {
        hints.size_hint_x = options.size_hint_x;
        hints.size_hint_y = options.size_hint_y;
    });
    auto* row = new BoxLayout(BoxLayout::Orientation::Horizontal, this);
    row->set_spacing(dp(3));

    password_input_ = new QLineEdit;
    password_input_->setPlaceholderText(QStringLiteral("password"));
    QPalette pal = password_input_->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::PlaceholderText, to_qcolor({0.5, 0.5, 0.5, 1.0}));
    password_input_->setPalette(pal);
    // Only the first QChar of the option is used: "ab" masks with 'a'. An empty string falls back
    // to '*', since front() needs at least one character.
    auto* mask_style = new MaskStyle(mask_char_.isEmpty() ? QLatin1Char('*') : mask_char_.front());
    // setStyle() does not take ownership, so the style is made a child of the input and is deleted
    // with it.
    mask_style->setParent(password_input_);
    password_input_->setStyle(mask_style);
    password_input_->setEchoMode(QLineEdit::Password);
    password_input_->setFont(font_with_px(font_size_, false, password_input_->font()));

    toggle_btn_ = new ImageButton({.source = icon_closed_,
                                   .fit_mode = FitMode::Contain,
                                   .size_hint_x = 0.2,
                                   .size_hint_y = 1.0});
    toggle_btn_->set_hover_enabled(false);
    debounce_util::bind_debounced_once(toggle_btn_, &ImageButton::pressed,
                                       [this] { toggle_visibility(); }, 0.15, this);

    // With the button's 0.2 the hints add up to 1: a row 303 px wide with 3 px of spacing gives
    // 240 px to the input and 60 px to the button.
    Hints input_hints;
    input_hints.size_hint_x = 0.8;
    row->add_widget(password_input_, input_hints);
    // addWidget() leaves the hints the button already has alone; add_widget() would overwrite
    // them.
    row->addWidget(toggle_btn_);
}

void PasswordField::toggle_visibility() {
    revealed_ = !revealed_;
    password_input_->setEchoMode(revealed_ ? QLineEdit::Normal : QLineEdit::Password);
    toggle_btn_->set_source(revealed_ ? icon_open_ : icon_closed_);
}

QString PasswordField::text() const { return password_input_->text(); }

}  // namespace widget_kit
