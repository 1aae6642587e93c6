#pragma once
// StyledSpinner: a dropdown selector. The face is a flat fill showing the
// chosen text in the selected colours; a click on it opens the list of option
// buttons below it (above when there is no room). The option buttons are flat
// buttons of a set height, font size and colours, each bound through
// bind_debounced_once; a press on the face within touch_min_interval seconds
// (game-clock time) of the last accepted one is swallowed and logged.
#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "widget_kit/kit_types.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/units.h"

class QScrollArea;
class QVBoxLayout;

namespace widget_kit {

struct StyledSpinnerOptions {
    QStringList values{};
    QString text{};
    double dropdown_font_size = 20;
    double dropdown_height = 20;
    Rgba dropdown_bg_color{0.2, 0.2, 0.2, 1};
    Rgba dropdown_text_color{1, 1, 1, 1};
    Rgba selected_bg_color{0.3, 0.8, 0.3, 1};
    Rgba selected_text_color{1, 1, 1, 1};
    double font_size = sp(15);  // the face's text
    Hints hints{};
};

// A flat option button of the list.
class SpinnerOption : public QAbstractButton {
    Q_OBJECT
public:
    SpinnerOption(const QString& text, double height, double font_size, const Rgba& bg, const Rgba& fg,
                  QWidget* parent = nullptr);
    Rgba bg_color() const { return bg_; }
    Rgba text_color() const { return fg_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Rgba bg_, fg_;
    double height_;
};

class StyledSpinner : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr double kOptionInterval = 0.15;

    explicit StyledSpinner(StyledSpinnerOptions options = {}, QWidget* parent = nullptr);
    ~StyledSpinner() override;

    QString text() const { return text_; }
    void set_text(const QString& text);
    QStringList values() const { return values_; }
    void set_values(const QStringList& values);  // rebuilds the option buttons

    bool is_open() const;
    void open_dropdown();
    void close_dropdown();
    QList<SpinnerOption*> option_buttons() const;
    QWidget* dropdown() const;

    // Taken at the next rebuild of the list.
    void set_dropdown_font_size(double px) { dropdown_font_size_ = px; }
    void set_dropdown_height(double px) { dropdown_height_ = px; }
    void set_dropdown_bg_color(const Rgba& c) { dropdown_bg_color_ = c; }
    void set_dropdown_text_color(const Rgba& c) { dropdown_text_color_ = c; }
    // Taken at the next choice.
    void set_selected_bg_color(const Rgba& c) { selected_bg_color_ = c; }
    void set_selected_text_color(const Rgba& c) { selected_text_color_ = c; }

    // The face's current colours; a caller may change them by hand.
    Rgba face_bg_color() const { return face_bg_; }
    Rgba face_text_color() const { return face_fg_; }
    void set_face_colors(const Rgba& bg, const Rgba& fg);

    double touch_min_interval() const { return touch_min_interval_; }
    void set_touch_min_interval(double seconds) { touch_min_interval_ = seconds; }
    // The clock time of the last accepted touch; 0 before the first.
    double last_touch_ts() const { return last_touch_ts_.value_or(0.0); }

    // The touch filter's clock in seconds: the game clock, unless a test
    // replaces it (an empty function restores the game clock).
    static void set_touch_clock(std::function<double()> clock);
    static double touch_clock();

signals:
    void text_changed(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void update_dropdown();
    void on_select(SpinnerOption* option);

    QString text_;
    QStringList values_;
    double dropdown_font_size_;
    double dropdown_height_;
    Rgba dropdown_bg_color_, dropdown_text_color_;
    Rgba selected_bg_color_, selected_text_color_;
    Rgba face_bg_, face_fg_;
    double font_size_;
    std::optional<double> last_touch_ts_;
    double touch_min_interval_ = 0.15;

    class Dropdown;
    QPointer<Dropdown> dropdown_;
};

}  // namespace widget_kit
