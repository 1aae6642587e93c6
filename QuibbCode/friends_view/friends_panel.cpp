#include "friends_view/friends_panel.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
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
constexpr double kRowHeightFactor = 1.2;

// The list area: draws the list's background beneath the scroll view.
class ListArea : public QWidget {
public:
    using QWidget::QWidget;
    Rgba color{0, 0, 0, 0};

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), widget_kit::to_qcolor(color));
    }
};

// The worker that runs the list refreshes: off the GUI thread, drained when
// the application quits.
QThreadPool* refresh_pool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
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
    static std::vector<std::weak_ptr<std::stop_source>> list;
    return list;
}

// An error map's "message" when it is a non-empty text.
std::optional<QString> failure_message(const Json& err) {
    const Json message = member_or(err, "message", nullptr);
    if (message.is_string() && !message.get_ref<const std::string&>().empty()) return json_text(message);
    return std::nullopt;
}

// The text of a member that is present, else of the next; else `fallback`.
QString first_present(const Json& record, const char* key, const char* second, const QString& fallback) {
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

struct FriendsPanel::Refresh {
    std::stop_source stop;
};

struct FriendsPanel::Results {
    ListFriendsResult friends;
    ListRequestsResult inbox;
    ListRequestsResult outbox;
};

namespace {

// Stops `stop` when the application quits (GUI thread).
void track_until_exit(const std::shared_ptr<std::stop_source>& stop) {
    auto& under_way = running_refreshes();
    std::erase_if(under_way, [](const std::weak_ptr<std::stop_source>& w) { return w.expired(); });
    if (std::none_of(under_way.begin(), under_way.end(), [&](const auto& w) { return w.lock() == stop; }))
        under_way.push_back(stop);
    widget_kit::on_application_exit(&under_way, [] {
        for (const std::weak_ptr<std::stop_source>& w : running_refreshes())
            if (auto s = w.lock()) s->request_stop();
    });
}

}  // namespace

void FriendsPanel::run_action(ActionCall call, ActionDone done) {
    track_until_exit(std::shared_ptr<std::stop_source>(calls_, &calls_->stop));
    widget_kit::drain_pool_at_exit(action_pool());
    QPointer<FriendsPanel> guard(this);
    std::shared_ptr<friends_backend::FriendsApi> service = service_;
    std::shared_ptr<Refresh> calls = calls_;
    action_pool()->start([calls, guard, service, call = std::move(call), done = std::move(done)]() {
        const std::stop_token stop = calls->stop.get_token();
        auto result = std::make_shared<friends_backend::ActionResult>();
        try {
            if (!stop.stop_requested()) *result = call(*service, stop);
        } catch (const std::exception& e) {
            tessaro_log::tessaro()->error("Friends service call failed: {}", e.what());
            *result = {};
        } catch (...) {
            tessaro_log::tessaro()->error("Friends service call failed");
            *result = {};
        }
        if (stop.stop_requested()) return;
        widget_kit::post([guard, result, done] {
            if (guard && !guard->removed_) done(*guard, *result);
        });
    });
}

FriendsPanel::FriendsPanel(std::shared_ptr<friends_backend::FriendsApi> service, std::string language,
                           QString my_nickname, FriendsPanelOptions options, QWidget* parent)
    : QWidget(parent),
      service_(std::move(service)),
      language_(std::move(language)),
      my_nickname_(std::move(my_nickname)),
      bg_color_(options.bg_color),
      list_bg_color_(options.list_bg_color),
      row_bg_color_(options.row_bg_color),
      text_color_(options.text_color),
      dot_online_color_(options.dot_online_color),
      dot_offline_color_(options.dot_offline_color),
      table_online_color_(options.table_online_color),
      table_offline_color_(options.table_offline_color),
      font_name_(options.font_name),
      font_sp_(options.font_sp),
      top_bar_ratio_(options.top_bar_ratio),
      info_bar_ratio_(options.info_bar_ratio),
      list_ratio_(options.list_ratio),
      bottom_bar_ratio_(options.bottom_bar_ratio),
      site_base_url_(options.site_base_url),
      bg_color_instr_(options.bg_color),
      list_bg_color_instr_(options.list_bg_color) {
    if (!service_) throw std::invalid_argument("FriendsPanel needs a friends service");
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
    top_bar_->installEventFilter(this);

    info_label_ = new QLabel(this);
    info_label_->setTextFormat(Qt::PlainText);
    info_label_->setAlignment(Qt::AlignCenter);
    info_label_->setFont(font);
    layout_->add_widget(info_label_, Hints{.size_hint_x = 1.0, .size_hint_y = info_bar_ratio_});

    auto* list_area = new ListArea(this);
    list_area->color = list_bg_color_instr_;
    list_container_ = list_area;
    auto* list_layout = new BoxLayout(BoxLayout::Orientation::Vertical, list_container_);
    list_layout->set_padding(0);
    scroll_ = new QScrollArea(list_container_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    grid_ = new QWidget;
    grid_layout_ = new widget_kit::GridLayout(grid_);
    grid_layout_->set_cols(1);
    grid_layout_->set_spacing(dp(6));
    grid_layout_->set_padding(0);
    grid_layout_->set_minimum_from_content(true);
    scroll_->setWidget(grid_);
    grid_->setAutoFillBackground(false);  // the list area's colour shows through
    list_layout->add_widget(scroll_, Hints{.size_hint_x = 1.0, .size_hint_y = 1.0});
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
    connect(btn_close_, &QAbstractButton::clicked, this, [this] { widget_kit::run_guarded([this] { close_panel(); }); });
    layout_->add_widget(bottom_bar_, Hints{.size_hint_x = 0.5, .size_hint_y = bottom_bar_ratio_,
                                           .pos_hint = {.center_x = 0.5, .center_y = 0.5}});

    widget_kit::schedule_once(0.1, [this] { refresh_all(); }, this);
    update_bg_rect();
    apply_theme();
}

FriendsPanel::~FriendsPanel() { stop_calls(); }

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

void FriendsPanel::update_bg_rect() { bg_rect_ = QRect(pos(), size()); }

void FriendsPanel::update_list_bg() { list_bg_rect_ = QRect(list_container_->pos(), list_container_->size()); }

void FriendsPanel::apply_theme() {
    update_bg_color();
    set_text_rgba(info_label_, text_color_);
    const QFont font = info_label_->font();
    if (info_font_size_ != font_sp_) {
        info_font_size_ = font_sp_;
        info_label_->setFont(sized(font, sp(font_sp_)));
    }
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
    static_cast<ListArea*>(list_container_)->color = list_bg_color_instr_;
    list_container_->update();
    update_list_bg();

    for (QWidget* row : rows()) {
        if (auto* friend_row = dynamic_cast<FriendRow*>(row)) {
            friend_row->set_styles({.font_sp = font_sp_,
                                    .text_color = text_color_,
                                    .row_bg_color = row_bg_color_,
                                    .dot_online_color = dot_online_color_,
                                    .dot_offline_color = dot_offline_color_,
                                    .table_online_color = table_online_color_,
                                    .table_offline_color = table_offline_color_});
        } else if (auto* table_row = dynamic_cast<TableRow*>(row)) {
            table_row->set_styles({.font_sp = font_sp_, .text_color = text_color_, .row_bg_color = row_bg_color_});
        }
    }
    size_rows();
}

void FriendsPanel::size_rows() {
    const double height = kRowHeightFactor * top_bar_->height();
    bool changed = false;
    for (QWidget* row : rows()) {
        const Hints hints = widget_kit::hints_of(row);
        if (hints.height == height && !hints.size_hint_y) continue;
        widget_kit::update_hints(row, [height](Hints& h) {
            h.size_hint_y = std::nullopt;
            h.height = height;
        });
        changed = true;
    }
    if (changed) grid_layout_->invalidate();
}

bool FriendsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == top_bar_ && event->type() == QEvent::Resize) size_rows();
    if (watched == list_container_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        update_list_bg();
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

std::vector<QWidget*> FriendsPanel::rows() const {
    std::vector<QWidget*> out;
    out.reserve(static_cast<std::size_t>(grid_layout_->count()));
    for (int i = 0; i < grid_layout_->count(); ++i)
        if (QWidget* w = grid_layout_->itemAt(i)->widget()) out.push_back(w);
    return out;
}

namespace {

// Hides the list while rows come and go, so that it is laid out once when it
// shows again rather than once per row.
class HiddenWhileBuilt {
public:
    explicit HiddenWhileBuilt(QWidget* widget) : widget_(widget), shown_(!widget->isHidden()) {
        if (shown_) widget_->hide();
    }
    ~HiddenWhileBuilt() {
        if (shown_) widget_->show();
    }
    HiddenWhileBuilt(const HiddenWhileBuilt&) = delete;
    HiddenWhileBuilt& operator=(const HiddenWhileBuilt&) = delete;

private:
    QWidget* widget_;
    bool shown_;
};

}  // namespace

void FriendsPanel::rebuild_grid(const std::function<void()>& fill) {
    const HiddenWhileBuilt hidden(grid_);
    clear_grid();
    fill();
    apply_theme();
}

void FriendsPanel::clear_grid() {
    const HiddenWhileBuilt hidden(grid_);
    while (QLayoutItem* item = grid_layout_->takeAt(grid_layout_->count() - 1)) {
        if (QWidget* w = item->widget()) {
            auto* row = dynamic_cast<ListRow*>(w);
            if (row && !row->in_handler()) {
                delete w;
            } else {
                w->hide();
                w->deleteLater();
            }
        }
        delete item;
    }
    grid_layout_->invalidate();
}

void FriendsPanel::add_row(QWidget* row) { grid_layout_->add_widget(row, widget_kit::hints_of(row)); }

FriendRow* FriendsPanel::new_friend_row() {
    return new FriendRow({.language = language_, .font_name = font_name_}, grid_);
}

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
    auto job = std::make_shared<Refresh>();
    running_ = job;
    QPointer<FriendsPanel> guard(this);
    std::shared_ptr<friends_backend::FriendsApi> service = service_;
    track_until_exit(std::shared_ptr<std::stop_source>(job, &job->stop));
    widget_kit::drain_pool_at_exit(refresh_pool());
    refresh_pool()->start([job, guard, service]() {
        auto results = std::make_shared<Results>();
        const std::stop_token stop = job->stop.get_token();
        try {
            results->friends = service->list_friends(stop);
            results->inbox = service->list_inbox(stop);
            results->outbox = service->list_outbox(stop);
        } catch (const std::exception& e) {
            tessaro_log::tessaro()->error("Friends list refresh failed: {}", e.what());
        } catch (...) {
            tessaro_log::tessaro()->error("Friends list refresh failed");
        }
        if (stop.stop_requested()) return;
        widget_kit::post([job, guard, results] {
            if (guard && guard->running_ == job) guard->apply_refresh(*results);
        });
    });
}

void FriendsPanel::apply_refresh(const Results& results) {
    running_.reset();
    refreshing_ = false;
    btn_refresh_->setEnabled(true);
    int rows_built = 0;
    std::optional<QString> failure;
    rebuild_grid([&] { fill_from(results, rows_built, failure); });
    if (held_info_) {
        set_info(*held_info_);
        if (!refresh_again_) held_info_.reset();
    } else if (failure) set_info(*failure);
    else if (language_ == "CHN") set_info(QStringLiteral("已加载 %1 行记录").arg(rows_built));
    else set_info(QStringLiteral("Loaded %1 records").arg(rows_built));

    if (refresh_again_) {
        refresh_again_ = false;
        start_refresh();
    }
}

void FriendsPanel::fill_from(const Results& results, int& rows_built, std::optional<QString>& failure) {
    auto fail = [&failure](const Json& err, const char* fallback) {
        if (!failure) failure = failure_message(err).value_or(QString::fromUtf8(fallback));
    };
    if (results.friends.ok) {
        std::vector<Json> ids;
        std::unordered_set<std::string> keys;
        for (const Json& f : results.friends.friends) {
            const Json id = member_or(f, "id", nullptr);
            ids.push_back(id);
            keys.insert(together_key(id));
        }
        friend_list_ = std::move(ids);
        table_available_list_ = results.friends.tables;
        for (const Json& f : results.friends.friends) {
            FriendRow* row = new_friend_row();
            const Json user_id = member_or(f, "id", nullptr);
            row->bind_data({.controller = this,
                            .kind = QStringLiteral("friend"),
                            .user_id = user_id,
                            .nickname = first_present(f, "nickname", "email", QString()),
                            .email = json_text(member_or(f, "email", "")),
                            .current_level = member_or(f, "current_level", 1),
                            .online = truthy(member_or(f, "online", false)),
                            .in_table = truthy(member_or(f, "in_table", false))});
            if (together_list_.contains(together_key(user_id))) row->set_together_ticked(true);
            add_row(row);
            ++rows_built;
        }
        Json kept = Json::object();
        for (auto& [key, nickname] : together_list_.items())
            if (keys.count(key)) kept[key] = nickname;
        together_list_ = std::move(kept);
    } else {
        fail(results.friends.err, "Failed to load friends");
    }

    auto add_requests = [&](const ListRequestsResult& list, const char* kind, const char* user_key,
                            const char* fallback) {
        if (!list.ok) {
            fail(list.err, fallback);
            return;
        }
        for (const Json& r : list.requests) {
            const Json user = member_or(r, user_key, Json::object());
            FriendRow* row = new_friend_row();
            row->bind_data({.controller = this,
                            .kind = QString::fromLatin1(kind),
                            .user_id = member_or(user, "id", 0),
                            .request_id = member_or(r, "id", 0),
                            .nickname = first_present(user, "nickname", "email", QStringLiteral("Unknown")),
                            .email = json_text(member_or(user, "email", "")),
                            .current_level = member_or(user, "current_level", 1)});
            add_row(row);
            ++rows_built;
        }
    };
    add_requests(results.inbox, "inbox", "from_user", "Failed to load inbox");
    add_requests(results.outbox, "outbox", "to_user", "Failed to load outbox");
}

}  // namespace friends_view
