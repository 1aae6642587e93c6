#pragma once
// LeaderBoardPanel: the leaderboard overlay. An info line over three tabs (all
// time, monthly, weekly) on the kit's tabbed panel; each tab is built at its
// first selection (a column header, a scrolling list and a Close button), kept,
// and its list filled 0.1 s later from `lst_players`, a mapping from "all",
// "monthly" and "weekly" to lists of entries ({"rank", "player", "level",
// "score", "status", "user_id"}). The player's own entry (its "user_id" equal
// to `my_user_id` by kind and value) is marked " (Me)" and shown online.
//
// The panel keeps the entries in their compact form (Standings), made from
// `lst_players` or handed over as they were read from the service's reply;
// row widgets exist for the rows on screen alone
// (widget_kit::RecycledList) and are bound to other entries as the list
// scrolls, so a list of any length opens and scrolls at the cost of a screen.
//
// The owner sets the theme values it wants after construction; they reach the
// widgets at the next apply_theme(), which every fill runs. Closing writes to
// the message line of the widget it was added to (PanelHost) and removes the
// panel from it. GUI thread only.
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ranking_view/leaderboard_row.h"
#include "ranking_view/standings.h"
#include "widget_kit/kit_types.h"
#include "widget_kit/list_panel.h"

class QLabel;

namespace widget_kit {
class CustomTabbedPanel;
class RecycledList;
class RoundedButtonImg;
}  // namespace widget_kit

namespace ranking_view {

using nlohmann::ordered_json;

using widget_kit::ColorBackdrop;

class LeaderBoardPanel : public QWidget, public widget_kit::ListPanelTheme {
    Q_OBJECT
public:
    static constexpr int kTabs = 3;

    explicit LeaderBoardPanel(ordered_json lst_players = ordered_json::object(), int num_to_show = 10,
                              std::string language = "ENG", std::optional<ordered_json> my_user_id = std::nullopt,
                              QWidget* parent = nullptr);
    // The same for entries already in their compact form.
    LeaderBoardPanel(Standings standings, int num_to_show, std::string language,
                     std::optional<ordered_json> my_user_id, QWidget* parent = nullptr);

    // Theme values (widget_kit::ListPanelTheme); apply_theme() hands them on,
    // the background repaints at once.
    void set_bg_color(const Rgba& c);

    const Standings& standings() const { return standings_; }
    int num_to_show() const { return num_to_show_; }
    const std::string& language() const { return language_; }
    const std::optional<ordered_json>& my_user_id() const { return my_user_id_; }
    static const std::array<const char*, kTabs>& category();
    // Rows listed by the last fill of each tab; none before its first fill.
    std::optional<int> num_shown(int tab) const;

    // What row `index` of a tab's list shows (its widget, when on screen,
    // shows the same); rows are counted by row_count.
    struct RowValues {
        Number rank{0};
        QString player;
        Number level{0};
        QString score;
        QString status;
        bool is_me = false;
        bool alt = false;
    };
    int row_count(int tab) const;
    RowValues row_values(int tab, int index) const;

    // The most recently built tab and its widgets.
    int tab_index() const { return tab_index_; }
    QWidget* tab_box() const { return built(tab_index_).tab_box; }
    QWidget* list_container() const { return built(tab_index_).list_container; }
    QWidget* header() const { return built(tab_index_).header; }
    // The list: row widgets for the rows on screen only.
    widget_kit::RecycledList* grid() const { return built(tab_index_).grid; }
    widget_kit::RoundedButtonImg* btn_close() const { return built(tab_index_).btn_close; }
    // Any tab's widgets (null when it was never built).
    widget_kit::RecycledList* grid_of(int tab) const;
    QWidget* header_of(int tab) const;
    // The row widgets on screen, top to bottom.
    std::vector<LeaderboardRow*> rows_of(int tab) const;

    QLabel* info_label() const { return info_label_; }
    widget_kit::CustomTabbedPanel* custom_tabs() const { return custom_tabs_; }

    // Builds the content of one tab, schedules its fill and returns it.
    QWidget* tab_contents(int tab_index = 0);
    void apply_theme();
    // Fills the list of the most recently built tab.
    void refresh_all();
    void set_info(const QString& text);
    void close_panel();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TabWidgets {
        QWidget* tab_box = nullptr;
        ColorBackdrop* list_container = nullptr;
        QWidget* header = nullptr;
        widget_kit::RecycledList* grid = nullptr;
        widget_kit::RoundedButtonImg* btn_close = nullptr;
        // The tab's entries; the first `count` are listed.
        const std::vector<StandingsEntry>* list = nullptr;
        int count = 0;
    };

    const TabWidgets& built(int tab) const;
    void fill(int tab);
    void on_lb_tab_switch(int index);
    void on_lb_tab_clicked(int index);
    void style_tab(TabWidgets& tab);
    void style_row(LeaderboardRow& row) const;
    void set_rows_height(double height);
    QString count_text(int count) const;
    bool chinese() const { return language_ == "CHN"; }

    Standings standings_;
    int num_to_show_;
    std::string language_;
    std::optional<ordered_json> my_user_id_;
    std::array<std::optional<int>, kTabs> num_shown_{};
    int tab_index_ = 0;
    std::array<TabWidgets, kTabs> tabs_{};

    QLabel* info_label_ = nullptr;
    widget_kit::CustomTabbedPanel* custom_tabs_ = nullptr;
    // The rows' height once a theme linked it to the info line's.
    std::optional<double> rows_height_;
};

}  // namespace ranking_view
