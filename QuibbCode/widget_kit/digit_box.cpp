#include "widget_kit/digit_box.h"


#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QProxyStyle>

#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/legibility.h"

namespace widget_kit {

namespace {

// Hides the line edit's own text cursor; the cell draws its cursor in its
// own colour.
class HiddenCursorStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

DigitBox::DigitBox(const DigitBoxOptions& options, QWidget* parent)
    : QLineEdit(parent),
      index_(options.index),
      in_row_(options.in_row),
      text_color_(options.text_color),
      background_color_(options.background_color),
      cursor_color_(options.cursor_color) {
    // Cell settings: one line, Tab not written, centred both ways, no padding.
    setAlignment(Qt::AlignCenter);
    setFrame(false);
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setAcceptDrops(false);
    // Focus comes from the row or a click, never from the window picking a
    // first widget.
    setFocusPolicy(Qt::ClickFocus);
    auto* style = new HiddenCursorStyle;
    style->setParent(this);
    setStyle(style);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    font_size_ = options.font_size.value_or(font().pixelSize() > 0 ? font().pixelSize()
                                                                   : QFontInfo(font()).pixelSize());
    set_font_size(font_size_);
    apply_palette();
}

QString DigitBox::digits_of(const QString& text) {
    QString digits;
    for (char32_t ch : text.toUcs4()) {
        const int value = QChar::digitValue(ch);
        if (value >= 0 && value <= 9) digits.append(QChar(u'0' + value));
    }
    return digits;
}

void DigitBox::insert_text(const QString& substring, bool /*from_undo*/) {
    const QString digits = digits_of(substring);
    if (digits.isEmpty()) return;
    if (digits.size() > 1 && in_row_) {
        emit digits_pasted(digits);
        return;
    }
    setText(digits.left(1));
    if (in_row_) {
        // The focus moves one frame later, so the digit lands first; the
        // index is read when the move runs.
        schedule_once(0, [this] { emit focus_next_requested(index_); }, this);
    }
}

bool DigitBox::keyboard_on_key_down(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace) {
        if (!text().isEmpty()) {
            setText(QString());
            return true;
        }
        if (in_row_) {
            emit focus_previous_requested(index_);
            return true;
        }
    }
    return base_key_down(event);
}

bool DigitBox::base_key_down(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        insert_text(QGuiApplication::clipboard()->text());
        return true;
    }
    // Undo could bring back text past insert_text; the cell has nothing to undo.
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) return true;
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.front().isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        insert_text(typed);
        return true;
    }
    QLineEdit::keyPressEvent(event);
    return event->isAccepted();
}

void DigitBox::keyPressEvent(QKeyEvent* event) {
    if (keyboard_on_key_down(event))
        event->accept();
}

void DigitBox::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    // Let the line edit show the composition, but never commit text itself.
    QInputMethodEvent preedit_only(event->preeditString(), event->attributes());
    QLineEdit::inputMethodEvent(&preedit_only);
    if (!commit.isEmpty()) insert_text(commit);
    event->accept();
}

namespace {

// The standard menu's action for a standard key: found by its name where the
// toolkit names it, else by the shortcut it shows after the tab.
QAction* standard_action(QMenu* menu, const char* name, QKeySequence::StandardKey key) {
    const QString shortcut = QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String(name)) return action;
        if (!shortcut.endsWith(QLatin1Char('\t')) && action->text().endsWith(shortcut)) return action;
    }
    return nullptr;
}

}  // namespace

void DigitBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (QAction* undo = standard_action(menu, "edit-undo", QKeySequence::Undo)) undo->setVisible(false);
    if (QAction* redo = standard_action(menu, "edit-redo", QKeySequence::Redo)) redo->setVisible(false);
    if (QAction* paste = standard_action(menu, "edit-paste", QKeySequence::Paste)) {
        paste->setObjectName(QStringLiteral("edit-paste"));
        paste->disconnect();
        connect(paste, &QAction::triggered, this,
                [this] { insert_text(QGuiApplication::clipboard()->text()); });
    }
    menu->popup(event->globalPos());
    event->accept();
}

void DigitBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection()) insert_text(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

QColor DigitBox::shown_cursor_color() const {
    // The caret's own colour when it stands out on the cell, else the digits'
    // colour when that does, else black or white.
    const QColor ground = to_qcolor(background_color_);
    const QColor caret = to_qcolor(cursor_color_);
    if (contrast_ratio(ground, caret) >= kReadableContrast) return caret;
    return readable_on(ground, to_qcolor(text_color_));
}

void DigitBox::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    const QColor mark = shown_cursor_color();
    // The cell with the focus is framed, so it shows even between blinks.
    painter.setPen(QPen(mark, 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0));
    if (hasSelectedText()) return;
    const QRect caret = cursorRect();
    painter.fillRect(QRectF(caret.center().x() - 1.0, caret.top(), 2.0, caret.height()), mark);
}

void DigitBox::set_font_size(double size) {
    font_size_ = size;
    QFont f = font();
    f.setPixelSize(std::max(1, qRound(size)));
    setFont(f);
}

void DigitBox::set_text_color(const Rgba& rgba) {
    text_color_ = rgba;
    apply_palette();
}

void DigitBox::set_background_color(const Rgba& rgba) {
    background_color_ = rgba;
    apply_palette();
}

void DigitBox::set_cursor_color(const Rgba& rgba) {
    cursor_color_ = rgba;
    update();
}

void DigitBox::apply_palette() {
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Text, to_qcolor(text_color_));
        pal.setColor(group, QPalette::Base, to_qcolor(background_color_));
        pal.setColor(group, QPalette::Window, to_qcolor(background_color_));
    }
    setPalette(pal);
    setAutoFillBackground(true);
    update();
}

}  // namespace widget_kit
