/*
 * Shows the friends, requests and tables in a recycled list and keeps it up to date from the
 * friends service. A refresh goes from refresh_all to start_refresh, fetches the three lists and
 * prepares the records on a worker, then returns to the GUI thread, where apply_refresh rebuilds
 * the list. Friend actions take a similar path through run_action on a worker of their own.
 * Widgets and panel state are touched on the GUI thread only; workers hold shared pointers to the
 * service and to a stop source, so they can outlive the panel. The list reads items_ by index, so
 * its count must be set again whenever items_ changes.
 */
#include "friends_view/friends_panel.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "debounce_util/debounce_util.h"
#include "friends_view/view_style.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/panel_host.h"
#include "widget_kit/pool_exit.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/recycled_list.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/units.h"

namespace friends_view {

using friends_backend::ListFriendsResult;
using friends_backend::ListRequestsResult;
using widget_kit::BoxLayout;
using widget_kit::dp;
using widget_kit::Hints;
using widget_kit::sp;

namespace {

constexpr double kButtonInterval = 0.5;
// A row is 1.2 times as high as the top bar: a bar of 50 gives rows of 60.
constexpr double kRowHeightFactor = 1.2;

// The worker that runs the list refreshes: off the GUI thread, drained when
// the application quits.
QThreadPool* refresh_pool() {
    // Made on first use and held by a plain pointer, so no static destructor runs for it;
    // start_refresh registers it for draining at exit.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        // With two threads, the refresh of one panel need not wait for a slow one started by
        // another.
        p->setMaxThreadCount(2);
        return p;
    }();
    return pool;
}

// The worker of the friend actions: one thread, so that their replies come
// back in the order of the calls.
QThreadPool* action_pool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

// The refreshes and panels' calls under way (GUI thread only): asked to stop
// when the application quits, before the workers are drained.
std::vector<std::weak_ptr<std::stop_source>>& running_refreshes() {
    // Weak pointers, so that the list does not keep finished work alive.
    static std::vector<std::weak_ptr<std::stop_source>> list;
    return list;
}

// An error map's "message" when it is a non-empty text.
std::optional<QString> failure_message(const Json& err) {
    // A missing message becomes null here, fails the text test below and gives no value, which
    // lets the caller use its own wording.
    const Json message = member_or(err, "message", nullptr);
    if (message.is_string() && !message.get_ref<const std::string&>().empty()) return json_text(message);
    return std::nullopt;
}

// The text of a member that is present, else of the next; else `fallback`.
QString first_present(const Json& record, const char* key, const char* second, const QString& fallback) {
    // Presence decides, not content: a record with an empty nickname gives the empty text and
    // `second` is not tried. A record that is not an object gives `fallback`.
    if (record.is_object()) {
        if (const auto it = record.find(key); it != record.end()) return json_text(*it);
        if (const auto it = record.find(second); it != record.end()) return json_text(*it);
    }
    return fallback;
}

void set_share_y(QWidget* widget, double share) {
    widget_kit::update_hints(widget, [share](Hints& h) { h.size_hint_y = share; });
}

}  // namespace

// One object per refresh, plus one for all of a panel's action calls. For a refresh its address
// also serves as identity: a reply counts only while running_ still points to the same object.
struct FriendsPanel::Refresh {
    std::stop_source stop;
};

// Written by the worker and read by the GUI thread only after it was posted, so the two do not use
// it at the same time and no lock is needed.
struct FriendsPanel::Results {
    ListFriendsResult friends;
    ListRequestsResult inbox;
    ListRequestsResult outbox;
    // Made from the three lists on the worker, so that the GUI thread only
    // takes them over: the rows' records, the friends' ids and their keys.
    std::vector<ListItem> items;
    // The ids stay in the order of the fetched list, while friend_keys below holds the same
    // friends as text keys for quick lookup.
    std::vector<Json> friend_ids;
    std::unordered_set<std::string> friend_keys;
    std::optional<QString> failure;
};

namespace {

// Stops `stop` when the application quits (GUI thread).
void track_until_exit(const std::shared_ptr<std::stop_source>& stop) {
    auto& under_way = running_refreshes();
    // Entries of finished work are removed at each call, so the list does not grow with the number
    // of refreshes.
    std::erase_if(under_way, [](const std::weak_ptr<std::stop_source>& w) { return w.expired(); });
    // run_action passes the same source for each call of a panel. Shared pointers compare by
    // address, so the source is entered once although a new pointer object is made every time.
    if (std::none_of(under_way.begin(), under_way.end(), [&](const auto& w) { return w.lock() == stop; }))
        under_way.push_back(stop);
    // The callback walks the list as it is at exit, so sources added after the registration are
    // stopped too.
    widget_kit::on_application_exit(&under_way, [] {
        for (const std::weak_ptr<std::stop_source>& w : running_refreshes())
            if (auto s = w.lock()) s->request_stop();
    });
}

}  // namespace

// Runs `call` on the action worker and `done` on the GUI thread with its result. `done` also runs
// after a throw, with a default-made result, but not once the calls were stopped or the panel is
// gone or removed.
void FriendsPanel::run_action(ActionCall call, ActionDone done) {
    // The pointer leads to the stop member but shares ownership of the whole Refresh, so the
    // tracked entry expires together with it.
    track_until_exit(std::shared_ptr<std::stop_source>(calls_, &calls_->stop));
    widget_kit::drain_pool_at_exit(action_pool());
    // The worker only carries this guard along; it is tested in the posted function, on the thread
    // that deletes the panel. The service is held by a shared pointer because the call may outlast
    // the panel.
    QPointer<FriendsPanel> guard(this);
    std::shared_ptr<friends_backend::FriendsApi> service = service_;
    std::shared_ptr<Refresh> calls = calls_;
    action_pool()->start([calls, guard, service, call = std::move(call), done = std::move(done)]() {
        const std::stop_token stop = calls->stop.get_token();
        auto result = std::make_shared<friends_backend::ActionResult>();
        try {
            // Calls wait in line on a single thread, so a stop can come before this one starts; it
            // then never reaches the service.
            if (!stop.stop_requested()) *result = call(*service, stop);
        } catch (const std::exception& e) {
            tessaro_log::tessaro()->error("Friends service call failed: {}", e.what());
            *result = {};
        } catch (...) {
            tessaro_log::tessaro()->error("Friends service call failed");
            *result = {};
        }
        // A stop during the call drops its result, so `done` is not run for it.
        if (stop.stop_requested()) return;
        widget_kit::post([guard, result, done] {
            // Two cases are tested: the panel may have been deleted, or it may still exist but
            // already be marked as removed.
            if (guard && !guard->removed_) done(*guard, *result);
        });
    });
}

FriendsPanel::FriendsPanel(std::shared_ptr<friends_backend::FriendsApi> service, std::string language,
                           QString my_nickname, FriendsPanelOptions options, QWidget* parent)
    : QWidget(parent),
      ListPanelTheme({.look = options.look,
                      .info_bar_ratio = options.info_bar_ratio,
                      .list_ratio = options.list_ratio,
                      .bottom_bar_ratio = options.bottom_bar_ratio}),
      MarkColours(options.marks),
      service_(std::move(service)),
      language_(std::move(language)),
      my_nickname_(std::move(my_nickname)),
      top_bar_ratio_(options.top_bar_ratio),
      site_base_url_(options.site_base_url),
      rows_font_name_(options.look.font_name),
      bg_color_instr_(options.look.bg_color),
      list_bg_color_instr_(options.look.list_bg_color) {
    // Checked before any widget or timer is made, so a panel without a service never exists and
    // later code can use service_ without a test.
    if (!service_) throw std::invalid_argument("FriendsPanel needs a friends service");
    // Shared by every action call of this panel. A stop source cannot be reset, so after
    // stop_calls all later calls through run_action are skipped.
    calls_ = std::make_shared<Refresh>();
    const bool chn = language_ == "CHN";
    const QFont font = font_of(font_name_);

    layout_ = new BoxLayout(BoxLayout::Orientation::Vertical, this);
    layout_->set_spacing(dp(5));
    layout_->set_padding(dp(5));
    widget_kit::set_hints(this, Hints{.size_hint_x = 1.0, .size_hint_y = 1.0});

    auto make_button = [](const QString& text, double share_x, QWidget* bar) {
        return new widget_kit::RoundedButtonImg({.text = text, .size_hint_x = share_x, .size_hint_y = 1.0}, bar);
    };

    top_bar_ = new QWidget(this);
    auto* top = new BoxLayout(BoxLayout::Orientation::Horizontal, top_bar_);
    top->set_spacing(dp(5));
    email_input_ = new QLineEdit(top_bar_);
    email_input_->setPlaceholderText(chn ? QStringLiteral("电子邮件") : QStringLiteral("Email"));
    email_input_->setFont(font);
    top->add_widget(email_input_, Hints{.size_hint_x = 0.4, .size_hint_y = 1.0});
    btn_send_ = make_button(chn ? QStringLiteral("添加好友") : QStringLiteral("Add Friend"), 0.2, top_bar_);
    btn_refer_ = make_button(chn ? QStringLiteral("介绍游戏") : QStringLiteral("Refer Game"), 0.2, top_bar_);
    btn_refresh_ = make_button(chn ? QStringLiteral("刷新列表") : QStringLiteral("Refresh List"), 0.2, top_bar_);
    for (auto* button : {btn_send_, btn_refer_, btn_refresh_}) top->add_widget(button, widget_kit::hints_of(button));
    debounce_util::bind_debounced_once(btn_send_, &QAbstractButton::clicked, [this] { on_send(); },
                                       kButtonInterval, this);
    debounce_util::bind_debounced_once(btn_refer_, &QAbstractButton::clicked,
                                       [this] { refer_friends(language_, my_nickname_); }, kButtonInterval, this);
    debounce_util::bind_debounced_once(btn_refresh_, &QAbstractButton::clicked, [this] { refresh_all(); },
                                       kButtonInterval, this);
    layout_->add_widget(top_bar_, Hints{.size_hint_x = 1.0, .size_hint_y = top_bar_ratio_});
    // Row heights follow the height of this bar, so eventFilter must hear of its resizes.
    top_bar_->installEventFilter(this);

    info_label_ = new QLabel(this);
    info_label_->setTextFormat(Qt::PlainText);
    info_label_->setAlignment(Qt::AlignCenter);
    info_label_->setFont(font);
    layout_->add_widget(info_label_, Hints{.size_hint_x = 1.0, .size_hint_y = info_bar_ratio_});

    list_container_ = new widget_kit::ColorBackdrop(list_bg_color_instr_, this);
    auto* list_layout = new BoxLayout(BoxLayout::Orientation::Vertical, list_container_);
    list_layout->set_padding(0);
    list_ = widget_kit::make_panel_list(int(dp(FriendRow::kHeightDp)), list_container_);
    enum Kind { kFriendKind, kTableKind };
    // The item's type decides the row's class. bind_row casts the widget without a check and
    // relies on this choice: items at variant index 1 are bound to a TableRow.
    list_->set_source({.kind_of = [this](int index) { return items_[std::size_t(index)].index() == 1 ? kTableKind : kFriendKind; },
                       .make =
                           [this](int kind, QWidget* viewport) -> QWidget* {
                               QWidget* row = nullptr;
                               if (kind == kTableKind) row = new TableRow({.language = language_, .font_name = font_name_}, viewport);
                               else row = new FriendRow({.language = language_, .font_name = font_name_}, viewport);
                               // A new row is styled at once because bind_row sets only its data,
                               // not the theme or the height.
                               style_row(row);
                               return row;
                           },
                       .bind = [this](QWidget* widget, int index) { bind_row(widget, index); },
                       .own_widget =
                           [this](int index) -> QWidget* {
                               // Gives null for a plain record, and also for an added widget that
                               // has been destroyed meanwhile, since the QPointer clears itself.
                               const auto* own = std::get_if<QPointer<QWidget>>(&items_[std::size_t(index)]);
                               return own ? own->data() : nullptr;
                           }});
    list_layout->add_widget(list_, Hints{.size_hint_x = 1.0, .size_hint_y = 1.0});
    layout_->add_widget(list_container_, Hints{.size_hint_x = 1.0, .size_hint_y = list_ratio_});
    list_container_->installEventFilter(this);

    bottom_bar_ = new QWidget(this);
    auto* bottom = new BoxLayout(BoxLayout::Orientation::Horizontal, bottom_bar_);
    bottom->set_spacing(dp(5));
    btn_create_table_ = make_button(chn ? QStringLiteral("创建牌桌") : QStringLiteral("Create Table"), 0.35, bottom_bar_);
    btn_select_table_ = make_button(chn ? QStringLiteral("选择牌桌") : QStringLiteral("Select Table"), 0.35, bottom_bar_);
    btn_close_ = make_button(chn ? QStringLiteral("关闭") : QStringLiteral("Close"), 0.3, bottom_bar_);
    for (auto* button : {btn_create_table_, btn_select_table_, btn_close_})
        bottom->add_widget(button, widget_kit::hints_of(button));
    debounce_util::bind_debounced_once(btn_create_table_, &QAbstractButton::clicked, [this] { create_table(); },
                                       kButtonInterval, this);
    debounce_util::bind_debounced_once(btn_select_table_, &QAbstractButton::clicked, [this] { select_table(); },
                                       kButtonInterval, this);
    // Connected directly, unlike the other buttons, so closing is not held back by the debounce
    // interval.
    connect(btn_close_, &QAbstractButton::clicked, this, [this] { widget_kit::run_guarded([this] { close_panel(); }); });
    layout_->add_widget(bottom_bar_, Hints{.size_hint_x = 0.5, .size_hint_y = bottom_bar_ratio_,
                                           .pos_hint = {.center_x = 0.5, .center_y = 0.5}});

    // The first load waits until the constructor has returned, so that the panel is complete when
    // the refresh starts.
    widget_kit::schedule_once(0.1, [this] { refresh_all(); }, this);
    update_bg_rect();
    // Comes last because it uses the labels, the buttons, the bars and the list made above.
    apply_theme();
}

FriendsPanel::~FriendsPanel() { stop_calls(); }

// Only asks for a stop and does not wait. A worker in the middle of a call goes on with its own
// references and drops its result afterwards.
void FriendsPanel::stop_calls() {
    if (running_) running_->stop.request_stop();
    if (calls_) calls_->stop.request_stop();
}

widget_kit::PanelHost* FriendsPanel::host() const { return widget_kit::PanelHost::of(parentWidget()); }

// --- theme ---------------------------------------------------------------------

void FriendsPanel::set_bg_color(const Rgba& c) {
    bg_color_ = c;
    update_bg_color();
}

void FriendsPanel::update_bg_color() {
    bg_color_instr_ = bg_color_;
    update();
}

// pos() is relative to the parent, so this rectangle is in the parent's coordinates; paintEvent
// uses rect() instead, which starts at 0, 0.
void FriendsPanel::update_bg_rect() { bg_rect_ = QRect(pos(), size()); }

void FriendsPanel::update_list_bg() { list_bg_rect_ = QRect(list_container_->pos(), list_container_->size()); }

// Brings the widgets in line with the theme members. The font sizes last applied are remembered,
// so a repeated call with the same size sets no font on the label, the input or the buttons.
void FriendsPanel::apply_theme() {
    update_bg_color();
    set_text_rgba(info_label_, text_color_);
    const QFont font = info_label_->font();
    if (info_font_size_ != font_sp_) {
        info_font_size_ = font_sp_;
        info_label_->setFont(sized(font, sp(font_sp_)));
    }
    // The input takes 0.9 and the buttons 1.2 of the theme's size: 20 gives 18 and 24.
    if (email_font_size_ != font_sp_ * 0.9) {
        email_font_size_ = font_sp_ * 0.9;
        email_input_->setFont(sized(email_input_->font(), sp(email_font_size_)));
    }
    if (button_font_size_ != font_sp_ * 1.2) {
        button_font_size_ = font_sp_ * 1.2;
        for (auto* button : {btn_send_, btn_refer_, btn_refresh_, btn_create_table_, btn_select_table_, btn_close_})
            button->set_font_size(sp(button_font_size_));
    }
    set_share_y(top_bar_, top_bar_ratio_);
    set_share_y(info_label_, info_bar_ratio_);
    set_share_y(list_container_, list_ratio_);
    layout_->invalidate();
    list_bg_color_instr_ = list_bg_color_;
    list_container_->set_color(list_bg_color_instr_);
    update_list_bg();

    // Recycled rows come from the list, but widgets added with add_row are known only through
    // items_, so both have to be visited.
    for (QWidget* row : list_->made()) style_row(row);
    for (const ListItem& item : items_)
        if (const auto* own = std::get_if<QPointer<QWidget>>(&item); own && *own) style_row(*own);
    size_rows();
}

// Sets colours and fonts by the row's actual class. A widget of another class takes no styles but
// still gets the row height.
void FriendsPanel::style_row(QWidget* row) const {
    if (auto* friend_row = dynamic_cast<FriendRow*>(row)) {
        friend_row->set_styles({.font_sp = font_sp_,
                                .text_color = text_color_,
                                .row_bg_color = row_bg_color_,
                                .dot_online_color = marks_.dot_online_color,
                                .dot_offline_color = marks_.dot_offline_color,
                                .table_online_color = marks_.table_online_color,
                                .table_offline_color = marks_.table_offline_color});
    } else if (auto* table_row = dynamic_cast<TableRow*>(row)) {
        table_row->set_styles({.font_sp = font_sp_, .text_color = text_color_, .row_bg_color = row_bg_color_});
    }
    const double height = kRowHeightFactor * top_bar_->height();
    const Hints hints = widget_kit::hints_of(row);
    // Hints are written only when they differ, which spares needless updates. The vertical share
    // is cleared so that the fixed height alone counts.
    if (hints.height != height || hints.size_hint_y)
        widget_kit::update_hints(row, [height](Hints& h) {
            h.size_hint_y = std::nullopt;
            h.height = height;
        });
}

// Gives rows the new height without styling them again, which is enough when only the top bar was
// resized.
void FriendsPanel::size_rows() {
    const double height = kRowHeightFactor * top_bar_->height();
    auto size = [height](QWidget* row) {
        const Hints hints = widget_kit::hints_of(row);
        if (hints.height == height && !hints.size_hint_y) return;
        widget_kit::update_hints(row, [height](Hints& h) {
            h.size_hint_y = std::nullopt;
            h.height = height;
        });
    };
    for (QWidget* row : list_->made()) size(row);
    for (const ListItem& item : items_)
        if (const auto* own = std::get_if<QPointer<QWidget>>(&item); own && *own) size(*own);
    // The list takes whole pixels: a bar of 43 gives 51.6 and so 52. The lower limit of 1 covers a
    // bar that has no height yet.
    list_->set_row_height(std::max(1, int(std::lround(height))));
}

bool FriendsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == top_bar_ && event->type() == QEvent::Resize) size_rows();
    if (watched == list_container_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        update_list_bg();
    // The events are only observed; passing them on to the base class lets the bar and the
    // container handle them as usual.
    return QWidget::eventFilter(watched, event);
}

void FriendsPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), widget_kit::to_qcolor(bg_color_instr_));
}

void FriendsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update_bg_rect();
}

void FriendsPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    update_bg_rect();
}

// --- the list --------------------------------------------------------------------

void FriendsPanel::set_info(const QString& text) { info_label_->setText(text); }

QWidget* FriendsPanel::grid() const { return list_->viewport(); }

// Returns the widgets on display, which can be fewer than the items, since records out of view
// need no widget.
std::vector<QWidget*> FriendsPanel::rows() const {
    std::vector<QWidget*> out;
    for (const auto& shown : list_->shown()) out.push_back(shown.widget);
    return out;
}

// Replaces the whole content. `fill` runs with items_ empty and may just append or assign records,
// because the count is set and the theme applied afterwards.
void FriendsPanel::rebuild_grid(const std::function<void()>& fill) {
    clear_grid();
    // Rows take the font name in force when they are made.
    if (rows_font_name_ != font_name_) {
        // Made rows keep the font name they were built with, so after a change they are dropped
        // and built anew instead of being reused.
        list_->discard_made();
        rows_font_name_ = font_name_;
    }
    fill();
    list_->set_count(int(items_.size()));
    apply_theme();
}

void FriendsPanel::clear_grid() {
    std::vector<ListItem> gone;
    // The items are moved out first and the list is set to zero rows before any widget is deleted,
    // so the list has no index left that leads to a deleted widget.
    gone.swap(items_);
    list_->set_count(0);
    for (ListItem& item : gone) {
        auto* own = std::get_if<QPointer<QWidget>>(&item);
        if (!own || !*own) continue;
        QWidget* w = *own;
        auto* row = dynamic_cast<ListRow*>(w);
        // A row whose click handler is still running must not be deleted under it, as the handler
        // returns into the row. It is hidden now and deleted later by the event loop. A widget
        // that is not a ListRow cannot be asked, so it takes the same path.
        if (row && !row->in_handler()) {
            delete w;
        } else {
            w->hide();
            w->deleteLater();
        }
    }
}

// Hands the widget over to the list: the viewport becomes its parent and clear_grid deletes it.
// Null is ignored. The count is set at once, unlike with add_item.
void FriendsPanel::add_row(QWidget* row) {
    if (!row) return;
    row->hide();
    if (row->parentWidget() != list_->viewport()) row->setParent(list_->viewport());
    items_.emplace_back(QPointer<QWidget>(row));
    list_->set_count(int(items_.size()));
}

// Only appends the record. The list does not learn of it until set_count is called, as
// rebuild_grid does after its fill.
void FriendsPanel::add_item(FriendRowData record) { items_.emplace_back(std::move(record)); }
void FriendsPanel::add_item(TableRowData record) { items_.emplace_back(std::move(record)); }

// The prefix keeps the kinds of id apart, so friend 7, request 7 and table 7 have three different
// keys. A widget added with add_row has no id and gives the empty key.
std::string FriendsPanel::busy_key(const ListItem& item) {
    if (const auto* f = std::get_if<FriendRowData>(&item)) {
        if (f->kind == QLatin1String("friend")) return "u:" + together_key(f->user_id);
        return "r:" + together_key(f->request_id);
    }
    if (const auto* t = std::get_if<TableRowData>(&item)) return "t:" + together_key(t->table_id);
    return {};
}

void FriendsPanel::bind_row(QWidget* widget, int index) {
    const ListItem& item = items_[std::size_t(index)];
    // Looked up at every bind, so a row that scrolls out and back while its action is under way is
    // still disabled.
    const bool busy = busy_.count(busy_key(item)) > 0;
    if (const auto* f = std::get_if<FriendRowData>(&item)) {
        auto* row = static_cast<FriendRow*>(widget);
        row->bind_data(*f);
        // The widget may have shown another friend before, so the tick is set both ways. Request
        // rows are left out, since setting it would build a play-together slot they do not show.
        if (f->kind == QLatin1String("friend")) row->set_together_ticked(together_list_.contains(together_key(f->user_id)));
        row->set_actions_enabled(!busy);
    } else if (const auto* t = std::get_if<TableRowData>(&item)) {
        auto* row = static_cast<TableRow*>(widget);
        row->bind_data(*t);
        row->set_actions_enabled(!busy);
    }
}

// At most one refresh of a panel runs at a time. Calls made meanwhile are merged into a single
// further one: three calls during a refresh lead to one more, not three.
void FriendsPanel::refresh_all() {
    if (removed_) return;
    if (refreshing_) {
        refresh_again_ = true;
        return;
    }
    start_refresh();
}

void FriendsPanel::start_refresh() {
    refreshing_ = true;
    btn_refresh_->setEnabled(false);
    // A new job for each refresh, because a stop source that was used once stays stopped.
    auto job = std::make_shared<Refresh>();
    running_ = job;
    QPointer<FriendsPanel> guard(this);
    std::shared_ptr<friends_backend::FriendsApi> service = service_;
    track_until_exit(std::shared_ptr<std::stop_source>(job, &job->stop));
    widget_kit::drain_pool_at_exit(refresh_pool());
    RowController* controller = this;  // stored in the records, used on the GUI thread only
    refresh_pool()->start([job, guard, service, controller]() {
        auto results = std::make_shared<Results>();
        const std::stop_token stop = job->stop.get_token();
        // If one call throws, the lists after it keep their default values, and the work goes on.
        // The reply must still be posted, since apply_refresh is what enables the button again and
        // clears refreshing_.
        try {
            results->friends = service->list_friends(stop);
            results->inbox = service->list_inbox(stop);
            results->outbox = service->list_outbox(stop);
        } catch (const std::exception& e) {
            tessaro_log::tessaro()->error("Friends list refresh failed: {}", e.what());
        } catch (...) {
            tessaro_log::tessaro()->error("Friends list refresh failed");
        }
        // A stopped refresh posts nothing, so the panel keeps its state as it was.
        if (stop.stop_requested()) return;
        try {
            prepare_rows(*results, controller);
        } catch (const std::exception& e) {
            tessaro_log::tessaro()->error("Friends list refresh failed: {}", e.what());
        }
        widget_kit::post([job, guard, results] {
            // Ignores the reply when the panel has been deleted or running_ no longer points to
            // this job.
            if (guard && guard->running_ == job) guard->apply_refresh(*results);
        });
    });
}

// Ends the running refresh before the list is rebuilt, so a refresh started at the end of this
// function finds a clean state.
void FriendsPanel::apply_refresh(Results& results) {
    running_.reset();
    refreshing_ = false;
    btn_refresh_->setEnabled(true);
    int rows_built = 0;
    std::optional<QString> failure;
    rebuild_grid([&] { fill_from(results, rows_built, failure); });
    // A held text takes precedence over both the failure and the count. If another refresh is due
    // it is kept for that one as well, and released after the last.
    if (held_info_) {
        set_info(*held_info_);
        if (!refresh_again_) held_info_.reset();
    } else if (failure) set_info(*failure);
    else if (language_ == "CHN") set_info(QStringLiteral("已加载 %1 行记录").arg(rows_built));
    else set_info(QStringLiteral("Loaded %1 records").arg(rows_built));

    if (refresh_again_) {
        // Cleared before the start, so that only calls made during the new refresh ask for yet
        // another.
        refresh_again_ = false;
        start_refresh();
    }
}

// Runs on the worker and touches no panel member; the controller pointer is only copied into the
// records. Rows come out as friends, then requests received, then requests sent.
void FriendsPanel::prepare_rows(Results& results, RowController* controller) {
    auto fail = [&results](const Json& err, const char* fallback) {
        // Only the first failure is kept, in the order friends, inbox, outbox. The error's own
        // message is preferred to the fallback.
        if (!results.failure) results.failure = failure_message(err).value_or(QString::fromUtf8(fallback));
    };
    std::vector<ListItem>& items = results.items;
    items.reserve(results.friends.friends.size() + results.inbox.requests.size() + results.outbox.requests.size());
    if (results.friends.ok) {
        for (const Json& f : results.friends.friends) {
            // The id is needed three times: as key, in the row's record and in friend_ids. It is
            // therefore copied first and moved only at the last use.
            Json id = member_or(f, "id", nullptr);
            results.friend_keys.insert(together_key(id));
            items.emplace_back(FriendRowData{.controller = controller,
                                             .kind = QStringLiteral("friend"),
                                             .user_id = id,
                                             .nickname = first_present(f, "nickname", "email", QString()),
                                             .email = json_text(member_or(f, "email", "")),
                                             .current_level = member_or(f, "current_level", 1),
                                             .online = truthy(member_or(f, "online", false)),
                                             .in_table = truthy(member_or(f, "in_table", false))});
            results.friend_ids.push_back(std::move(id));
        }
        // The rows hold what they show; the records are not needed further.
        results.friends.friends = {};
    } else {
        fail(results.friends.err, "Failed to load friends");
    }

    // One failed list adds no rows but does not stop the others, so the panel can show the friends
    // and a failure text together.
    auto add_requests = [&](ListRequestsResult& list, const char* kind, const char* user_key, const char* fallback) {
        if (!list.ok) {
            fail(list.err, fallback);
            return;
        }
        for (const Json& r : list.requests) {
            // A request without its user becomes an empty object, which gives the nickname
            // "Unknown", the id 0 and the level 1.
            const Json user = member_or(r, user_key, Json::object());
            items.emplace_back(FriendRowData{.controller = controller,
                                             .kind = QString::fromLatin1(kind),
                                             .user_id = member_or(user, "id", 0),
                                             .request_id = member_or(r, "id", 0),
                                             .nickname = first_present(user, "nickname", "email", QStringLiteral("Unknown")),
                                             .email = json_text(member_or(user, "email", "")),
                                             .current_level = member_or(user, "current_level", 1)});
        }
        list.requests = {};
    };
    // The other person is the sender in a received request and the recipient in a sent one, hence
    // the different member names.
    add_requests(results.inbox, "inbox", "from_user", "Failed to load inbox");
    add_requests(results.outbox, "outbox", "to_user", "Failed to load outbox");
}

// Moves the worker's results into the panel, on the GUI thread, as the fill step of rebuild_grid.
// The results are used up by this.
void FriendsPanel::fill_from(Results& results, int& rows_built, std::optional<QString>& failure) {
    failure = results.failure;
    // When the friends could not be loaded, the earlier ids, tables and play-together ticks stay,
    // so a failed fetch does not wipe the user's choices.
    if (results.friends.ok) {
        friend_list_ = std::move(results.friend_ids);
        table_available_list_ = std::move(results.friends.tables);
        // Drops the ticks of people who are no longer friends: with A and B ticked and A and C
        // fetched, only A stays.
        Json kept = Json::object();
        for (auto& [key, nickname] : together_list_.items())
            if (results.friend_keys.count(key)) kept[key] = nickname;
        together_list_ = std::move(kept);
    }
    // The count has to be taken before the move below empties the vector.
    rows_built = int(results.items.size());
    items_ = std::move(results.items);
}

}  // namespace friends_view
