#pragma once
// TourOverlay: the coach-mark layer of the tutorial tour. While a step is
// shown it covers its parent (the window): a translucent black layer over
// everything, a yellow frame round the target, a yellow arrow from the dark
// text panel to the target's centre, the step text and the Skip and Next
// (Done on the last step) buttons. Every press outside the two buttons is
// swallowed. Hidden, it takes no input and draws nothing. GUI thread only.
//
// Rectangles are in window coordinates (origin bottom-left, y up, see
// tour_layout.h); the overlay converts them when it places and paints.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessaro/app_services/table_state.h"
#include "tessaro/tour/tour_layout.h"
#include "widget_kit/rounded_button_img.h"

namespace tessaro {

class TourController;

// The widget's rectangle in the coordinates of its window.
TourRect widget_window_rect(const QWidget* widget);

// The padding group_window_rect uses by default: 6 dp.
double default_group_pad();

// The rectangle round every widget of `widgets` that is not null, widened by
// `pad` px on each side (default_group_pad() when none); none when no widget
// is left.
std::optional<TourRect> group_window_rect(const std::vector<const QWidget*>& widgets,
                                          std::optional<double> pad = std::nullopt);

class TourOverlay : public QWidget {
    Q_OBJECT
public:
    // Hidden at once. `language` ("ENG" or "CHN") chooses the button texts;
    // the text takes the font size of `metrics`, which must outlive it.
    explicit TourOverlay(const TableState& metrics, QWidget* parent = nullptr, const std::string& language = "ENG");

    // Covers the parent and frames `rect` with `text` in the panel, placed
    // on the `location` side ("top"; anything else is "bottom") when it fits.
    // The forward button reads Done when `is_last`, else Next.
    void show_step(const TourRect& rect, const QString& text, bool is_last = false,
                   const std::string& location = "bottom");
    // Takes the overlay off the screen; the callbacks, the language, the last
    // text and rectangle stay. (QWidget::hide() through a base pointer ends
    // in the same state.)
    void hide();
    // Run by the Next/Done and the Skip button; empty: the button does nothing.
    void set_callbacks(std::function<void()> on_next, std::function<void()> on_skip);
    // Relabels both buttons (the forward one as Next, also on a last step).
    void set_language(const std::string& language);
    std::string language() const { return language_; }
    // The button text for "next", "done" or "skip" in the overlay's language.
    std::string tr_key(const std::string& key) const { return tour_button_text(language_, key); }

    // The tour that runs on the overlay (or ran last), a child of it; null
    // before the first. A new tour takes the overlay over from it.
    TourController* tour() const;
    void set_tour(TourController* tour);

    bool is_showing() const { return visible_; }
    bool intercept_touches() const { return intercept_touches_; }
    void set_intercept_touches(bool on);
    TourRect target_rect() const { return target_rect_; }
    QString text() const { return text_; }
    PanelLocation panel_location() const { return panel_location_; }
    // Margin to the overlay's edges in px (12); read at the next redraw.
    double pad() const { return pad_; }
    void set_pad(double px) { pad_ = px; }

    // The geometry of the step on display (valid while showing).
    const PanelLayout& panel_layout() const { return layout_; }
    const TourArrow& arrow() const { return arrow_; }
    // The overlay's rectangle in window coordinates.
    TourRect overlay_rect() const;
    // How many times the step was laid out and drawn (each property change
    // redraws once).
    int redraw_count() const { return redraw_count_; }

    QWidget* panel() const { return panel_; }
    QWidget* msg() const { return msg_; }
    widget_kit::RoundedButtonImg* btn_skip() const { return btn_skip_; }
    widget_kit::RoundedButtonImg* btn_next() const { return btn_next_; }

    // Panel colours and line widths.
    static constexpr widget_kit::Rgba bg_color{0.12, 0.12, 0.12, 0.92};
    static constexpr widget_kit::Rgba border_color{1, 1, 1, 0.25};
    static constexpr widget_kit::Rgba dim_color{0, 0, 0, 0.35};
    static constexpr widget_kit::Rgba mark_color{1, 1, 0, 0.95};

    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void redraw();
    void layout_panel();
    double font_size() const;
    // A window rectangle in this widget's Qt coordinates.
    QRectF to_local(const TourRect& r) const;
    void handle_next();
    void handle_skip();

    const TableState& metrics_;
    std::string language_;
    TourRect target_rect_{};
    QString text_;
    bool visible_ = false;
    bool intercept_touches_ = true;
    PanelLocation panel_location_ = PanelLocation::Bottom;
    double pad_ = 12;
    PanelLayout layout_{};
    TourArrow arrow_{};
    int redraw_count_ = 0;
    bool hiding_ = false;

    QWidget* panel_ = nullptr;
    QWidget* msg_ = nullptr;
    widget_kit::RoundedButtonImg* btn_skip_ = nullptr;
    widget_kit::RoundedButtonImg* btn_next_ = nullptr;
    QWidget* foreground_ = nullptr;
    std::function<void()> on_next_, on_skip_;
    QPointer<TourController> tour_;
};

}  // namespace tessaro
