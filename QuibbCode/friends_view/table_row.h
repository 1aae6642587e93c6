#pragma once
// TableRow: one table with free seats: the host, the host's title, whether
// the game has started, and the buttons Join Table and Add Friend, which go
// to the controller without debouncing (nothing happens without one). The
// texts are written by bind_data alone; names are plain text, clipped in
// their cells.
#include <array>
#include <string>

#include <QLabel>
#include <QString>
#include <QWidget>

#include "friends_view/list_row.h"
#include "friends_view/row_controller.h"
#include "friends_view/row_values.h"
#include "friends_view/view_style.h"
#include "widget_kit/kit_types.h"

namespace widget_kit {
class RoundedButtonImg;
}

namespace friends_view {

using widget_kit::Rgba;

struct TableRowData {
    RowController* controller = nullptr;
    Json table_id = nullptr;
    QString table_status{};
    Json host_id = 0;
    QString host_nickname{};
    QString host_email{};
    Json host_title_level = 1;
};

class TableRow : public ListRow {
public:
    static const std::array<const char*, 13> player_level_titles_en;
    static const std::array<const char*, 13> player_level_titles_ch;

    // The title of a level: 1 is the first; below 1 the first, above 13 the
    // last; a value that is no number counts as 1.
    static QString title_for(const Json& level, bool chinese);

    explicit TableRow(RowOptions options = {}, QWidget* parent = nullptr);

    void bind_data(const TableRowData& data);
    void set_styles(const RowStyles& styles = {});
    void apply_styles();

    const Json& table_id() const { return table_id_; }
    void set_table_id(Json id) { table_id_ = std::move(id); }
    const QString& table_status() const { return table_status_; }
    void set_table_status(const QString& status) { table_status_ = status; }
    const Json& host_id() const { return host_id_; }
    void set_host_id(Json id) { host_id_ = std::move(id); }
    const QString& host_nickname() const { return host_nickname_; }
    void set_host_nickname(const QString& nickname) { host_nickname_ = nickname; }
    const QString& host_email() const { return host_email_; }
    void set_host_email(const QString& email) { host_email_ = email; }
    const Json& host_title_level() const { return host_title_level_; }
    void set_host_title_level(Json level) { host_title_level_ = std::move(level); }

    double label_font_size() const { return label_font_size_; }
    double button_font_size() const { return action_font_size_; }

    CellLabel* name_label() const { return name_label_; }
    CellLabel* title_label() const { return title_label_; }
    CellLabel* status_label() const { return status_label_; }
    widget_kit::RoundedButtonImg* btn_join_table() const { return btn_join_table_; }
    widget_kit::RoundedButtonImg* btn_add_friend() const { return btn_add_friend_; }

private:
    Json table_id_ = "";
    QString table_status_;
    Json host_id_ = 1;
    QString host_nickname_;
    QString host_email_;
    Json host_title_level_ = 1;
    CellLabel* name_label_;
    CellLabel* title_label_;
    CellLabel* status_label_;
    widget_kit::RoundedButtonImg* btn_join_table_;
    widget_kit::RoundedButtonImg* btn_add_friend_;
};

}  // namespace friends_view
