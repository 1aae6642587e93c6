#pragma once
// A row of tab buttons over a content area. The panel keeps one slot per tab
// for a page that its user builds: selecting a tab with an empty slot shows a
// "Loading..." placeholder and emits on_tab_switch, and the user hands the
// page back with set_tab_content; a filled slot is shown from the slot and
// emits on_tab_clicked.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "widget_kit/kit_types.h"

class QLabel;

namespace widget_kit {

class BoxLayout;
class RoundedButtonSimple;

// The content area: paints its background colour under whatever it shows.
class TabContentArea : public QWidget {
    Q_OBJECT
public:
    explicit TabContentArea(QWidget* parent = nullptr);
    Rgba background_color() const { return bg_color_; }
    void set_background_color(const Rgba& rgba);
    // The background rectangle, in the area's own coordinates.
    QRectF bg_rect() const { return bg_rect_; }
    void update_content_bg();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    Rgba bg_color_{1, 1, 1, 1};
    QRectF bg_rect_;
};

struct CustomTabbedPanelOptions {
    QStringList tab_names = {};
    double font_size = 18;
    std::optional<double> tab_height = std::nullopt;  // default 30 dp
};

class CustomTabbedPanel : public QWidget {
    Q_OBJECT

public:
    using SwitchCallback = std::function<void(CustomTabbedPanel*, int, const QString&)>;

    explicit CustomTabbedPanel(const CustomTabbedPanelOptions& options = {}, QWidget* parent = nullptr);

    QStringList tab_names() const { return tab_names_; }
    // Reaches the buttons and slots at the next build_tabs().
    void set_tab_names(const QStringList& names) { tab_names_ = names; }
    double font_size() const { return font_size_; }
    void set_font_size(double size) { font_size_ = size; }
    int selected_tab_index() const { return selected_tab_index_; }
    // Selects nothing: select_tab is the way to select.
    void set_selected_tab_index(int index) { selected_tab_index_ = index; }
    bool cache_contents() const { return cache_contents_; }
    void set_cache_contents(bool on) { cache_contents_ = on; }
    const SwitchCallback& on_switch() const { return on_switch_; }
    void set_on_switch(SwitchCallback callback) { on_switch_ = std::move(callback); }
    double tab_height() const { return tab_height_; }

    // One slot per tab: its page, or null.
    std::vector<QWidget*> tab_contents() const;
    const std::vector<RoundedButtonSimple*>& tab_buttons() const { return tab_buttons_; }
    QWidget* tab_header_bar() const { return tab_header_bar_; }
    TabContentArea* content_area() const { return content_area_; }
    // What the content area shows: the page, the placeholder, or null.
    QWidget* shown_content() const { return shown_; }

    void build_tabs();
    void select_tab(int index, bool dispatch = true);
    // Stores `widget` (the panel takes it over) in the slot of tab `index`.
    void set_tab_content(int index, QWidget* widget);
    void set_content_background_color(const Rgba& rgba);

    static constexpr Rgba kSelectedColor{1.0, 0.5, 0.0, 1.0};
    static constexpr Rgba kUnselectedColor{0.2, 0.6, 1.0, 1.0};

signals:
    void on_tab_switch(int index, const QString& name);
    void on_tab_clicked(int index, const QString& name);

private:
    void show_content(QWidget* widget);
    void show_placeholder(int index);
    // The "Loading..." text in a colour readable on the content background.
    void style_placeholder(QLabel* label) const;
    QColor placeholder_background() const;
    void set_button_active(RoundedButtonSimple* btn, bool active);
    void clear_content_area();
    void release_later(QWidget* page);
    bool holds(const QWidget* page) const;

    QStringList tab_names_;
    double font_size_;
    int selected_tab_index_ = 0;
    bool cache_contents_ = true;
    SwitchCallback on_switch_;
    double tab_height_;
    std::vector<QPointer<QWidget>> tab_contents_;
    std::vector<RoundedButtonSimple*> tab_buttons_;
    QWidget* tab_header_bar_ = nullptr;
    BoxLayout* header_layout_ = nullptr;
    TabContentArea* content_area_ = nullptr;
    BoxLayout* content_layout_ = nullptr;
    QPointer<QWidget> shown_;
    QPointer<QLabel> placeholder_;

};

}  // namespace widget_kit
