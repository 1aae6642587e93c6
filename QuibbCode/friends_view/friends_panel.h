#pragma once
// FriendsPanel: the friends overlay. Top to bottom: a bar with the address
// field and Add Friend, Refer Game and Refresh List; the information line; the
// scrolled one-column list `grid` of friend, request or table rows; a bar half
// the panel wide with Create Table, Select Table and Close. The panel draws
// its background and the list's own; apply_theme re-applies colours, font
// sizes, bar shares and row styles, and every row is 1.2 x the top bar high,
// kept so by one resize handler of the top bar.
//
// The list holds its rows as data (friend, request and table records) and
// makes row widgets for the rows on screen only (widget_kit::RecycledList):
// scrolling and refreshing bind those widgets to other records, so a list of
// any length costs about a screenful of widgets. A row's ticked box and its
// buttons' waiting state live with the record, not with the widget.
//
// The list refresh runs the service's three list calls in order in one task
// on a worker, never on the GUI thread, and applies the rows on the GUI
// thread through the kit's dispatcher. Refresh List is disabled while a
// refresh runs; a refresh asked for meanwhile runs once after it. Destroying
// the panel stops the running refresh (its results are dropped) and cancels
// the first refresh, scheduled 0.1 s after construction.
//
// The friend actions (accept, decline, cancel, unfriend, the friend request
// by address) run their service call the same way, on a worker with the
// panel's stop token, the acting row's buttons disabled until the reply; the
// replies reach the panel through the dispatcher in the order of the calls.
// The parent is found as a widget_kit::PanelHost; its table callbacks run on
// the GUI thread (a host hands its own service calls to a worker). Closing,
// creating or joining a table removes the panel from its parent and deletes
// it; its calls are stopped and their replies dropped.
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <unordered_map>
#include <variant>

#include "friends_backend/friends_backend.h"
#include "friends_view/friend_row.h"
#include "friends_view/row_controller.h"
#include "friends_view/row_values.h"
#include "friends_view/table_row.h"
#include "widget_kit/kit_types.h"
#include "widget_kit/list_panel.h"

namespace widget_kit {
class BoxLayout;
class PanelHost;
class RecycledList;
class RoundedButtonImg;
}  // namespace widget_kit

namespace friends_view {

// The theme values in force when the widgets are built: the list panels'
// look, the marks' colours, and the shares of the panel's height that the
// top bar, the information line, the list and the bottom bar take.
struct FriendsPanelOptions {
    widget_kit::ListLook look{};
    MarkColourValues marks{};
    double top_bar_ratio = 0.1;
    double info_bar_ratio = 0.08;
    double list_ratio = 0.7;
    double bottom_bar_ratio = 0.1;
    // The game's web site, without a trailing "/": the download page of the
    // invitation text.
    QString site_base_url{};
};

class FriendsPanel : public QWidget,
                     public RowController,
                     public widget_kit::ListPanelTheme,
                     public MarkColours {
public:
    // `service` must not be null (std::invalid_argument).
    FriendsPanel(std::shared_ptr<friends_backend::FriendsApi> service, std::string language = "ENG",
                 QString my_nickname = {}, FriendsPanelOptions options = {}, QWidget* parent = nullptr);
    ~FriendsPanel() override;

    void apply_theme();
    void refresh_all();
    bool refreshing() const { return refreshing_; }

    // The information line; empty text clears it.
    void set_info(const QString& text = {});

    // The row widgets on screen, top to bottom.
    std::vector<QWidget*> rows() const;
    // The list's rows, on screen or not: friend and request records, table
    // records, and widgets added as rows.
    using ListItem = std::variant<FriendRowData, TableRowData, QPointer<QWidget>>;
    int row_count() const { return int(items_.size()); }
    const ListItem& item(int index) const { return items_.at(std::size_t(index)); }
    // Empties the list; a widget added as a row is deleted (later when it
    // runs one of its handlers).
    void clear_grid();
    // A widget as one row more (styled and sized by the next apply_theme).
    void add_row(QWidget* row);
    // Empties the list, runs `fill` (which adds records or rows) and shows
    // the result with the theme applied.
    void rebuild_grid(const std::function<void()>& fill);
    // A record as one row more, shown once rebuild_grid's fill returns.
    void add_item(FriendRowData record);
    void add_item(TableRowData record);

    // The parent as a host of overlay panels, or null.
    widget_kit::PanelHost* host() const;

    // The panel's actions (the rows' controller and the frame's buttons).
    void accept(const Json& request_id) override;
    void decline(const Json& request_id) override;
    void cancel(const Json& request_id) override;
    void unfriend(const Json& user_id) override;
    void together(bool value, const Json& user_id, const QString& nickname) override;
    void on_send(const std::optional<Json>& user_id = std::nullopt,
                 const std::optional<QString>& email = std::nullopt) override;
    void join_table(const std::optional<Json>& table_id = std::nullopt) override;
    void open_invite_popup(const QString& email, const std::string& language = "ENG");
    void refer_friends(const std::string& language = "ENG", const QString& my_nickname = {});
    void close_panel();
    void create_table();
    void select_table();
    // Takes the panel off its parent and deletes it later, its calls stopped,
    // without a message: how Create Table and Join Table end, and how a table
    // entered by another way (an invitation) ends the panel. Nothing without
    // a parent.
    void remove_from_parent();
    // Whether the panel was taken off its parent (closed, a table created or
    // joined, or removed).
    bool removed() const { return removed_; }
    // The invitation text of the Refer Friends popup.
    static QString invitation_text(bool chinese, const QString& site_base_url, const QString& nickname);

    // Background handlers: keep the drawings on the panel's and the list's boxes.
    void update_bg_rect();
    void update_bg_color();
    void update_list_bg();

    // Members.
    const std::shared_ptr<friends_backend::FriendsApi>& service() const { return service_; }
    const std::string& language() const { return language_; }
    const QString& my_nickname() const { return my_nickname_; }
    Json& together_list() { return together_list_; }
    const Json& together_list() const { return together_list_; }
    void set_together_list(Json list) { together_list_ = std::move(list); }
    const std::vector<Json>& friend_list() const { return friend_list_; }
    void set_friend_list(std::vector<Json> list) { friend_list_ = std::move(list); }
    const Json& table_available_list() const { return table_available_list_; }
    void set_table_available_list(Json list) { table_available_list_ = std::move(list); }

    // Theme properties (widget_kit::ListPanelTheme too). bg_color shows at
    // once; the others at the next apply_theme.
    void set_bg_color(const Rgba& c);
    // The font name reaches rows built later; the address field and the
    // information line keep theirs. The bottom bar's ratio is read at
    // construction only.
    double top_bar_ratio() const { return top_bar_ratio_; }
    void set_top_bar_ratio(double r) { top_bar_ratio_ = r; }
    const QString& site_base_url() const { return site_base_url_; }
    void set_site_base_url(const QString& url) { site_base_url_ = url; }

    // What is drawn and the sizes in force.
    const Rgba& bg_color_instr() const { return bg_color_instr_; }
    QRect bg_rect() const { return bg_rect_; }
    const Rgba& list_bg_color_instr() const { return list_bg_color_instr_; }
    QRect list_bg_rect() const { return list_bg_rect_; }
    double info_font_size() const { return info_font_size_; }
    double email_font_size() const { return email_font_size_; }
    double button_font_size() const { return button_font_size_; }

    // Children.
    QWidget* top_bar() const { return top_bar_; }
    QLineEdit* email_input() const { return email_input_; }
    widget_kit::RoundedButtonImg* btn_send() const { return btn_send_; }
    widget_kit::RoundedButtonImg* btn_refer() const { return btn_refer_; }
    widget_kit::RoundedButtonImg* btn_refresh() const { return btn_refresh_; }
    QLabel* info_label() const { return info_label_; }
    QWidget* list_container() const { return list_container_; }
    // The list; rows are children of its viewport, grid().
    widget_kit::RecycledList* scroll() const { return list_; }
    QWidget* grid() const;
    QWidget* bottom_bar() const { return bottom_bar_; }
    widget_kit::RoundedButtonImg* btn_create_table() const { return btn_create_table_; }
    widget_kit::RoundedButtonImg* btn_select_table() const { return btn_select_table_; }
    widget_kit::RoundedButtonImg* btn_close() const { return btn_close_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Refresh;
    struct Results;
    void start_refresh();
    void apply_refresh(Results& results);
    // On the refresh's worker: the rows' records from the service's lists.
    static void prepare_rows(Results& results, RowController* controller);
    void fill_from(Results& results, int& rows_built, std::optional<QString>& failure);
    void size_rows();
    void style_row(QWidget* row) const;
    // Shows item `index` in a made row widget.
    void bind_row(QWidget* widget, int index);
    // The key of a record whose buttons wait for a reply; empty for widgets.
    static std::string busy_key(const ListItem& item);

    using ActionCall = std::function<friends_backend::ActionResult(friends_backend::FriendsApi&, std::stop_token)>;
    using ActionDone = std::function<void(FriendsPanel&, const friends_backend::ActionResult&)>;
    // Runs `call` on the actions' worker; `done` runs on the GUI thread unless
    // the panel is gone or removed meanwhile. A call that throws answers
    // ok false with no message.
    void run_action(ActionCall call, ActionDone done);
    void request_action(const Json& id, bool by_user_id, ActionCall call);
    // The row an action acts on: the one running its handler, else the
    // record of that request or friend. Marking it busy disables its buttons
    // until the reply, on whichever widget shows it.
    struct Acting {
        std::string key;
        QPointer<ListRow> own;
    };
    Acting acting_row(const Json& id, bool by_user_id) const;
    Acting row_in_handler() const;
    void set_busy(const Acting& acting, bool busy);
    QLabel* parent_message_line() const;
    // Stops the running refresh and the friend actions' calls.
    void stop_calls();

    std::shared_ptr<friends_backend::FriendsApi> service_;
    std::string language_;
    QString my_nickname_;
    Json together_list_ = Json::object();
    std::vector<Json> friend_list_;
    Json table_available_list_ = Json::object();

    double top_bar_ratio_;
    QString site_base_url_;
    QString rows_font_name_;  // of the row widgets made

    Rgba bg_color_instr_;
    QRect bg_rect_;
    Rgba list_bg_color_instr_;
    QRect list_bg_rect_;
    double info_font_size_ = 0;
    double email_font_size_ = 0;
    double button_font_size_ = 0;

    std::shared_ptr<Refresh> running_;
    bool refreshing_ = false;
    bool refresh_again_ = false;
    std::shared_ptr<Refresh> calls_;          // the friend actions' stop
    std::optional<QString> held_info_{};     // a refusal kept on the info line past the next refresh
    bool removed_ = false;

    widget_kit::BoxLayout* layout_;
    QWidget* top_bar_;
    QLineEdit* email_input_;
    widget_kit::RoundedButtonImg* btn_send_;
    widget_kit::RoundedButtonImg* btn_refer_;
    widget_kit::RoundedButtonImg* btn_refresh_;
    QLabel* info_label_;
    widget_kit::ColorBackdrop* list_container_;
    widget_kit::RecycledList* list_;
    std::vector<ListItem> items_;
    // Keys of records waiting for a reply, with their counts.
    std::unordered_map<std::string, int> busy_;
    QWidget* bottom_bar_;
    widget_kit::RoundedButtonImg* btn_create_table_;
    widget_kit::RoundedButtonImg* btn_select_table_;
    widget_kit::RoundedButtonImg* btn_close_;
};

}  // namespace friends_view
