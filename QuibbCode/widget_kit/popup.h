#pragma once
// The in-window popup: an overlay over the whole window with a translucent
// backdrop and a panel sized from the window (size hints as fractions of it,
// or a fixed size), following the window's size. The panel shows a title, a
// separator line and the content. It is modal: it takes every click. With
// auto_dismiss a click on the backdrop or Escape dismisses it. `dismissed` is
// emitted once per opening.
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "widget_kit/kit_types.h"
#include "widget_kit/units.h"

namespace widget_kit {

struct PopupOptions {
    QString title{};
    Rgba title_color{1, 1, 1, 1};
    double title_size = sp(14);
    std::optional<QFont> title_font{};  // family and weight; the size is title_size
    Qt::Alignment title_align = Qt::AlignLeft;
    Rgba background_color{0.18, 0.18, 0.18, 1};
    Rgba separator_color{47 / 255.0, 167 / 255.0, 212 / 255.0, 1};
    double separator_height = dp(2);
    Rgba overlay_color{0, 0, 0, 0.7};
    std::optional<double> size_hint_x = 1.0;  // fractions of the window; none: `width`
    std::optional<double> size_hint_y = 1.0;
    double width = dp(400);
    double height = dp(400);
    double padding = dp(12);
    bool auto_dismiss = true;
    // The panel's centre, as fractions of the window from its lower left.
    double center_x = 0.5;
    double center_y = 0.5;
};

class Popup : public QWidget {
    Q_OBJECT
public:
    explicit Popup(PopupOptions options = {}, QWidget* content = nullptr);

    // Shows the popup over the window that holds `anchor` (or `anchor` itself
    // when it is a window), above every earlier popup.
    void open(QWidget* anchor);
    void dismiss();
    bool is_open() const { return open_; }

    void set_content(QWidget* content);
    QWidget* content() const { return content_; }

    void set_title(const QString& title);
    QString title() const { return options_.title; }
    void set_title_color(const Rgba& color);
    void set_background_color(const Rgba& color);
    void set_auto_dismiss(bool on) { options_.auto_dismiss = on; }
    bool auto_dismiss() const { return options_.auto_dismiss; }
    void set_size_hint(std::optional<double> x, std::optional<double> y);
    void set_fixed_size(double width, double height);

    const PopupOptions& options() const { return options_; }
    // The panel's rectangle inside the overlay and the content's area in it.
    QRect panel_rect() const;
    QRect content_rect() const;

signals:
    void opened();
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    double title_height() const;
    QFont title_font() const;

    PopupOptions options_;
    QPointer<QWidget> content_;
    QPointer<QWidget> window_;
    bool open_ = false;
};

}  // namespace widget_kit
