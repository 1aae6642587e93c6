// The panel's actions towards the service, its host and the mail client: the
// request actions, the friend request by address, the play-together choice,
// the invitation popups, table creation, the tables view and closing.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <algorithm>
#include <exception>

#include "debounce_util/debounce_util.h"
#include "friends_view/email_composer.h"
#include "friends_view/friends_panel.h"
#include "friends_view/view_style.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/panel_host.h"
#include "widget_kit/popup.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/units.h"
#include "widget_kit/line_label.h"

namespace friends_view {

using friends_backend::ActionResult;
using friends_backend::FriendsApi;
using widget_kit::BoxLayout;
using widget_kit::dp;
using widget_kit::Hints;
using widget_kit::sp;

namespace {

// Both texts must be UTF-8 bytes, since fromUtf8 decodes whichever one is chosen.
QString pick(bool chinese, const char* english, const char* chinese_text) {
    return chinese ? QString::fromUtf8(chinese_text) : QString::fromUtf8(english);
}

// The service's "message" as shown; absent: empty.
QString message_of(const ActionResult& result) { return json_text(member_or(result.res, "message", "")); }

}  // namespace

// --- request and friend actions --------------------------------------------------

FriendsPanel::Acting FriendsPanel::row_in_handler() const {
    // Only rows on screen have widgets, so searching the shown ones is enough to find a running
    // handler. The empty result at the end means that no row is being clicked, for instance when
    // code calls an action directly.
    for (const auto& shown : list_->shown()) {
        auto* row = dynamic_cast<ListRow*>(shown.widget);
        if (!row || !row->in_handler()) continue;
        // shown.index points into items_, so the two must be in step whenever this runs.
        const ListItem& item = items_[std::size_t(shown.index)];
        // A widget added as a row is its own identity and is returned by pointer. A record is
        // returned by key, because the widget showing it now may show another record by the time
        // the reply comes.
        if (std::holds_alternative<QPointer<QWidget>>(item)) return {{}, row};
        return {busy_key(item), nullptr};
    }
    return {};
}

// Finds the row whose buttons must wait. by_user_id says what `id` is: true for a friend's user
// id, false for a request id. The result may be empty, and set_busy then does nothing.
FriendsPanel::Acting FriendsPanel::acting_row(const Json& id, bool by_user_id) const {
    // The clicked row wins over a search by id. Either field being set counts as found, since a
    // record fills only the key and an added widget only the pointer.
    if (Acting in_handler = row_in_handler(); !in_handler.key.empty() || in_handler.own) return in_handler;
    // Called without a click: the row of that request, or of that friend.
    for (const ListItem& item : items_) {
        if (const auto* f = std::get_if<FriendRowData>(&item)) {
            const bool request = f->kind == QLatin1String("inbox") || f->kind == QLatin1String("outbox");
            // The kind is checked along with the id because user ids and request ids are separate
            // numbers. With id 7, unfriend matches the friend row whose user_id is 7 and passes
            // over an inbox row whose request_id is 7.
            if (by_user_id ? f->kind == QLatin1String("friend") && same_id(f->user_id, id)
                           : request && same_id(f->request_id, id))
                return {busy_key(item), nullptr};
        } else if (const auto* own = std::get_if<QPointer<QWidget>>(&item)) {
            // The pointer is null once the widget is deleted, and the cast is also null for rows
            // that are no FriendRow; both are skipped.
            auto* row = dynamic_cast<FriendRow*>(own->data());
            if (!row) continue;
            const bool request = row->kind() == QLatin1String("inbox") || row->kind() == QLatin1String("outbox");
            if (by_user_id ? row->kind() == QLatin1String("friend") && same_id(row->user_id(), id)
                           : request && same_id(row->request_id(), id))
                return {{}, row};
        }
    }
    return {};
}

// Calls come in pairs, true before the service call and false in its reply, with the same Acting
// value. Added widgets are switched directly; records go through the counts in busy_.
void FriendsPanel::set_busy(const Acting& acting, bool busy) {
    if (acting.own) acting.own->set_actions_enabled(!busy);
    if (acting.key.empty()) return;
    if (busy) {
        // Calls are counted so that the first of two replies does not free the row early. Two
        // calls on one record take the count to 2, the first reply leaves 1 and the row still
        // waits, and the second reaches 0 and drops the entry.
        ++busy_[acting.key];
    } else if (const auto it = busy_.find(acting.key); it != busy_.end() && --it->second <= 0) {
        // Erasing at zero keeps in busy_ only the records that still wait. Releasing a key that
        // has no entry leaves the map as it is.
        busy_.erase(it);
    }
    // The map alone changes nothing on screen; the widgets made for the visible rows have to be
    // bound again to take up the new state.
    list_->rebind();
}

// Common path of accept, decline, cancel and unfriend: find the row, mark it busy, run the call on
// the worker, then release the row, show the message and refresh.
void FriendsPanel::request_action(const Json& id, bool by_user_id, ActionCall call) {
    // The row is looked up now and copied into the reply's lambda, because by the time of the
    // reply the click handler has ended and row_in_handler could no longer find it.
    const Acting row = acting_row(id, by_user_id);
    set_busy(row, true);
    // The lambda takes the panel as a parameter and does not capture `this`, so it touches the
    // panel only when run_action finds it still there.
    run_action(std::move(call), [row](FriendsPanel& panel, const ActionResult& result) {
        panel.set_busy(row, false);
        const QString message = message_of(result);
        // A reply without a message gives an empty text, which clears the line.
        panel.set_info(message);
        // A refusal stays readable: the refresh's summary does not replace it.
        if (!result.ok && !message.isEmpty()) panel.held_info_ = message;
        // The list is fetched again after a refusal too, so the rows follow the service's state
        // and not the outcome expected by the click.
        panel.refresh_all();
    });
}

void FriendsPanel::accept(const Json& request_id) {
    // The id is captured by copy because the call runs later on a worker, when the caller's
    // reference may no longer be valid.
    request_action(request_id, false, [request_id](FriendsApi& s, std::stop_token stop) {
        return s.accept_request(request_id, stop);
    });
}

void FriendsPanel::decline(const Json& request_id) {
    request_action(request_id, false, [request_id](FriendsApi& s, std::stop_token stop) {
        return s.decline_request(request_id, stop);
    });
}

void FriendsPanel::cancel(const Json& request_id) {
    request_action(request_id, false, [request_id](FriendsApi& s, std::stop_token stop) {
        return s.cancel_request(request_id, stop);
    });
}

void FriendsPanel::unfriend(const Json& user_id) {
    // Here `true` makes the row search compare user ids of friend rows; the three request actions
    // above pass false.
    request_action(user_id, true, [user_id](FriendsApi& s, std::stop_token stop) {
        return s.unfriend(user_id, stop);
    });
}

// --- play together ----------------------------------------------------------------

void FriendsPanel::together(bool value, const Json& user_id, const QString& nickname) {
    const bool chn = language_ == "CHN";
    // Adding and removing must build the key the same way, or an unticked friend would stay in the
    // list that create_table hands to the host.
    const std::string key = together_key(user_id);
    if (value) {
        together_list_[key] = nickname.toStdString();  // an id already there keeps its place
        set_info(chn ? QStringLiteral("邀请 %1 一起玩。").arg(nickname)
                     : QStringLiteral("Inviting %1 to play together.").arg(nickname));
    } else {
        // Removing an id that is not in the list changes nothing.
        together_list_.erase(key);
        set_info(chn ? QStringLiteral("取消邀请 %1 一起玩。").arg(nickname)
                     : QStringLiteral("Cancelled invitation for %1.").arg(nickname));
    }
}

// --- friend request by address ----------------------------------------------------

void FriendsPanel::on_send(const std::optional<Json>& user_id, const std::optional<QString>& email) {
    // There are two ways in. Without user_id the address comes from the address field and Add
    // Friend waits for the reply; with user_id the request comes from a row, `email` supplies the
    // address and the row waits instead.
    const bool chn = language_ == "CHN";
    QString address;
    // Stays null when a row sends the request, so the reply then leaves the Add Friend button
    // alone.
    QPointer<QWidget> disabled;
    if (!user_id) {
        // Spaces around the address are dropped first, so a field holding only spaces counts as
        // empty and no call is made.
        address = email_input_->text().trimmed();
        if (address.isEmpty()) {
            set_info(pick(chn, "Please enter your friend's email.", "请输入好友的电子邮件。"));
            return;
        }
        disabled = btn_send_;
        btn_send_->setEnabled(false);
    } else {
        // Answered from friend_list_ without asking the service, so it is as current as the last
        // list set there.
        const bool friend_already = std::any_of(friend_list_.begin(), friend_list_.end(),
                                                [&](const Json& id) { return same_id(id, *user_id); });
        if (friend_already) {
            set_info(pick(chn, "You are already friends.", "你们已经是好友了。"));
            return;
        }
        if (!email || email->trimmed().isEmpty()) {
            set_info(pick(chn, "Failed to get email.", "无法获取电子邮件。"));
            return;
        }
        address = *email;
    }
    Acting row;
    if (user_id) {
        // Uses row_in_handler and not acting_row: without a click no row is marked, as there is no
        // request id to search by yet.
        row = row_in_handler();
        set_busy(row, true);
    }
    // The worker gets its own std::string, while the reply keeps the QString for its messages.
    const std::string sent = address.toStdString();
    run_action([sent](FriendsApi& s, std::stop_token stop) { return s.send_friend_request(sent, stop); },
               [row, disabled, address, chn](FriendsPanel& panel, const ActionResult& result) {
                   // Releasing comes before any branch, so the row and the button are usable again
                   // whatever the answer was.
                   panel.set_busy(row, false);
                   if (disabled) disabled->setEnabled(true);
                   if (!result.ok) {
                       const QString message = message_of(result);
                       // The fixed text covers a refusal without a message, which is also what a
                       // call that threw looks like here.
                       panel.set_info(message.isEmpty() ? QStringLiteral("Failed to send request") : message);
                       return;
                   }
                   // A call that succeeded can still mean that nobody has this address. "exists"
                   // true reports the request and refreshes the list; false or absent reports an
                   // unknown user and offers the invitation popup, without a refresh.
                   if (truthy(member_or(result.res, "exists", false))) {
                       panel.set_info(chn ? QStringLiteral("已发送请求给 ") + address
                                          : QStringLiteral("Request sent to ") + address);
                       panel.refresh_all();
                   } else {
                       panel.set_info(chn ? QStringLiteral("没有找到用户 ") + address
                                          : QStringLiteral("User %1 not found").arg(address));
                       panel.open_invite_popup(address, panel.language_);
                   }
               });
}

// --- invitation popups ------------------------------------------------------------

QString FriendsPanel::invitation_text(bool chinese, const QString& site_base_url, const QString& nickname) {
    // The Chinese text adds "/?lang=zh-hans" to the base address, so a base ending in "/" would
    // give a double slash. The English text uses the base as it is.
    if (chinese)
        return QStringLiteral("您好！我正在玩青岚扑克牌游戏，想邀请您一起玩。\n去这个网站下载游戏: ") + site_base_url +
               QStringLiteral("/?lang=zh-hans") + QStringLiteral("。\n注册后可以加我为好友。期待您的加入!\n--- 您的朋友： ") +
               nickname;
    return QStringLiteral("Hello! I'm playing the Tessaro poker card game and would like to invite you to join me. "
                          "\nDownload the game at: ") +
           site_base_url +
           QStringLiteral(". \nAfter registering, you can add me as a friend. Looking forward to your joining!\n"
                          "--- Your friend: ") +
           nickname;
}

namespace {

// The notice's message and OK button share its height 0.15 : 0.1, and the
// Refer Friends buttons their bar 0.4 : 0.4, as parts of the whole (the kit's
// box leaves hints below 1 partly unused).
constexpr double kNoticeShares[] = {0.6, 0.4};

// w and h are the popup's size hints, so 0.4 and 0.5 are shares and not pixels. Both popups of
// this file are built here and so get the same clean-up after closing.
widget_kit::Popup* make_popup(const QString& title, double font_px, const QFont& font, double w, double h,
                              QWidget* content) {
    auto* popup = new widget_kit::Popup({.title = title,
                                         .title_size = font_px,
                                         .title_font = font,
                                         .title_align = Qt::AlignHCenter,
                                         .size_hint_x = w,
                                         .size_hint_y = h},
                                        content);
    // The popup emits this signal itself, so it is deleted later from the event loop; deleting it
    // at once would destroy it while its own code is still running.
    QObject::connect(popup, &widget_kit::Popup::dismissed, popup, [popup] { popup->deleteLater(); });
    return popup;
}

}  // namespace

void FriendsPanel::open_invite_popup(const QString& email, const std::string& language) {
    const bool chn = language == "CHN";
    const QFont font = font_of(font_name_);
    auto* box = new QWidget;
    auto* layout = new BoxLayout(BoxLayout::Orientation::Vertical, box);
    // The two shares come from 0.15 / 0.25 = 0.6 and 0.1 / 0.25 = 0.4. They add up to 1, so no
    // height is left unused.
    layout->set_spacing(dp(6));
    auto* message = new widget_kit::RoundedLabel(
        {.text = chn ? QStringLiteral("用户 ") + email + QStringLiteral(" 还没有注册。\n请先邀请他加入游戏。")
                     : QStringLiteral("User ") + email + QStringLiteral(" has not registered yet.\nPlease send invitation first."),
         .font_size = sp(font_sp_),
         .size_hint_x = 1.0,
         .size_hint_y = kNoticeShares[0]},
        box);
    message->setObjectName(QStringLiteral("invite_message"));
    message->setFont(sized(font, sp(font_sp_)));
    message->set_font_size(sp(font_sp_));
    layout->add_widget(message, widget_kit::hints_of(message));
    auto* ok = new widget_kit::RoundedButtonImg({.text = pick(chn, "OK", "确定"),
                                                 .font_size = sp(font_sp_),
                                                 .size_hint_x = 0.4,
                                                 .size_hint_y = kNoticeShares[1],
                                                 .pos_hint = {.center_x = 0.5, .center_y = 0.5}},
                                                box);
    ok->setObjectName(QStringLiteral("invite_ok"));
    layout->add_widget(ok, widget_kit::hints_of(ok));
    widget_kit::Popup* popup = make_popup(pick(chn, "Invite Friend", "邀请好友"), sp(font_sp_), font, 0.4, 0.4, box);
    popup->setObjectName(QStringLiteral("invite_popup"));
    // OK only dismisses; the connection made in make_popup then deletes the popup.
    connect(ok, &QAbstractButton::clicked, popup, [popup] { popup->dismiss(); });
    popup->open(this);
}

void FriendsPanel::refer_friends(const std::string& language, const QString& my_nickname) {
    const bool chn = language == "CHN";
    // An address already typed into the panel is carried over as the recipient and can still be
    // changed in the popup.
    const QString address = email_input_->text().trimmed();
    const QString subject_text = chn ? QStringLiteral("来自") + my_nickname + QStringLiteral("的邀请")
                                     : QStringLiteral("Invitation from ") + my_nickname;
    const QString refer_text = pick(chn, "Please enter your friend's email", "请输入好友的电子邮件");
    const QString message_text = invitation_text(chn, site_base_url_, my_nickname);
    const QFont font = font_of(font_name_);
    // The two fields use a smaller font than the title and buttons: with font_sp_ at 20 they get
    // sp(16).
    const QFont input_font = sized(font, sp(0.8 * font_sp_));

    auto* box = new QWidget;
    auto* layout = new BoxLayout(BoxLayout::Orientation::Vertical, box);
    layout->set_spacing(dp(10));
    auto* refer_input = new QLineEdit(box);
    refer_input->setObjectName(QStringLiteral("refer_input"));
    refer_input->setFont(input_font);
    refer_input->setPlaceholderText(refer_text);
    if (!address.isEmpty()) refer_input->setText(address);
    // The heights of the three parts, 0.15 + 0.7 + 0.15, add up to 1; changing one means adjusting
    // another.
    layout->add_widget(refer_input, Hints{.size_hint_x = 1.0, .size_hint_y = 0.15});
    auto* message_input = new QPlainTextEdit(box);
    message_input->setObjectName(QStringLiteral("message_input"));
    message_input->setFont(input_font);
    message_input->setPlainText(message_text);
    layout->add_widget(message_input, Hints{.size_hint_x = 1.0, .size_hint_y = 0.7});
    auto* button_bar = new QWidget(box);
    button_bar->setObjectName(QStringLiteral("button_bar"));
    auto* bar = new BoxLayout(BoxLayout::Orientation::Horizontal, button_bar);
    // The two buttons take 0.5 of the bar each, which fills its width only without spacing.
    bar->set_spacing(0);
    layout->add_widget(button_bar, Hints{.size_hint_x = 0.6, .size_hint_y = 0.15,
                                         .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    auto make_button = [&](const QString& text, const char* name) {
        auto* b = new widget_kit::RoundedButtonImg({.text = text,
                                                    .font_size = sp(font_sp_),
                                                    .size_hint_x = 0.5,
                                                    .size_hint_y = 1.0,
                                                    .pos_hint = {.center_x = 0.5, .center_y = 0.5}},
                                                   button_bar);
        b->setObjectName(QString::fromLatin1(name));
        bar->add_widget(b, widget_kit::hints_of(b));
        return b;
    };
    auto* button_yes = make_button(pick(chn, "Confirm", "确定"), "button_yes");
    auto* button_no = make_button(pick(chn, "Cancel", "取消"), "button_no");

    widget_kit::Popup* refer_popup = make_popup(pick(chn, "Refer Friends", "推荐好友"), sp(font_sp_), font, 0.4, 0.5, box);
    refer_popup->setObjectName(QStringLiteral("refer_popup"));
    connect(button_no, &QAbstractButton::clicked, refer_popup, [refer_popup] { refer_popup->dismiss(); });
    // The Confirm handler runs long after this function has returned, so it holds guarded pointers
    // that turn null if the popup and its fields are deleted first.
    QPointer<QLineEdit> recipient_field(refer_input);
    QPointer<QPlainTextEdit> body_field(message_input);
    QPointer<widget_kit::Popup> popup_ref(refer_popup);
    debounce_util::bind_debounced_once(
        button_yes, &QAbstractButton::clicked,
        [recipient_field, body_field, popup_ref, subject_text] {
            if (!popup_ref || !recipient_field || !body_field) return;
            // Recipient and body are read at the click, so the user's edits count. The subject was
            // fixed when the popup opened and cannot be edited.
            const QString recipient = recipient_field->text().trimmed();
            const QString body = body_field->toPlainText().trimmed();
            // An exception must not leave a handler called by Qt. A failure is logged, and the
            // popup closes just as after a success.
            try {
                send_email(recipient, subject_text, body);
            } catch (const std::exception& e) {
                tessaro_log::tessaro()->error("E-mail composer failed: {}", e.what());
            }
            // Checked again because the popup may have gone while send_email was running.
            if (popup_ref) popup_ref->dismiss();
        },
        0.3, refer_popup);
    refer_popup->open(this);
}

// --- closing, tables --------------------------------------------------------------

QLabel* FriendsPanel::parent_message_line() const {
    // The host is found through the parent, so this is null once the panel has been taken off it.
    widget_kit::PanelHost* h = host();
    return h ? h->message_label() : nullptr;
}

void FriendsPanel::remove_from_parent() {
    // Makes a second call harmless: after the first one there is no parent, even though the object
    // lives on until the event loop deletes it.
    if (!parentWidget()) return;
    // Set before anything else so that a reply arriving from now on is dropped by run_action.
    removed_ = true;
    stop_calls();
    // Hidden before it loses its parent, since a widget without a parent is a window of its own.
    hide();
    setParent(nullptr);
    // Deletion waits for the event loop because this is often reached from a click on one of the
    // panel's own buttons or rows, whose handler still has to return.
    deleteLater();
}

void FriendsPanel::close_panel() {
    if (!parentWidget()) return;
    // The message has to be written before the removal, while the host and its line can still be
    // reached.
    widget_kit::write_line(parent_message_line(), language_ == "ENG" ? QStringLiteral("Friends panel closed.")
                                                                     : QStringLiteral("好友面板已关闭。"));
    remove_from_parent();
}

void FriendsPanel::create_table() {
    // An empty choice is the one case that keeps the panel open with a message, so the user can
    // tick a friend and try again.
    if (together_list_.empty()) {
        set_info(pick(language_ == "CHN", "Please select at least one friend to play together.",
                      "请至少选择一个好友一起玩。"));
        return;
    }
    if (!parentWidget()) return;
    const QString failure = language_ == "ENG" ? QStringLiteral("Failed to create table. Please try again later.")
                                               : QStringLiteral("创建牌桌失败。请稍后再试。");
    widget_kit::PanelHost* h = host();
    // The callback is held in a local, so it outlives the panel if the host deletes the panel
    // during the call.
    widget_kit::PanelHost::CreateTable callback = h ? h->create_table_callback() : widget_kit::PanelHost::CreateTable{};
    // The host may delete this panel inside the callback. No member may be used after the call
    // until `self` has been checked.
    QPointer<FriendsPanel> self(this);
    // A missing host and a host without a callback both leave the function empty and count as a
    // failure.
    bool failed = !callback;
    if (callback) {
        try {
            callback(together_list_);
        } catch (const std::exception& e) {
            tessaro_log::tessaro()->error("Table creation failed: {}", e.what());
            failed = true;
        } catch (...) {
            tessaro_log::tessaro()->error("Table creation failed");
            failed = true;
        }
    }
    // If the callback only removed the panel, its deletion is still pending and `self` is set;
    // remove_from_parent then finds no parent and does nothing.
    if (!self) return;
    // The failure goes to the host's line because the panel, with its own information line, closes
    // in either case.
    if (failed)
        widget_kit::write_line(parent_message_line(), failure);
    remove_from_parent();
}

void FriendsPanel::join_table(const std::optional<Json>& table_id) {
    // An absent id and a JSON null both mean that no table was chosen: nothing is called, no
    // message appears and the panel stays.
    if (!table_id || table_id->is_null()) return;
    if (!parentWidget()) return;
    const QString failure = language_ == "ENG" ? QStringLiteral("Failed to join table. Please try again later.")
                                               : QStringLiteral("加入牌桌失败。请稍后再试。");
    widget_kit::PanelHost* h = host();
    widget_kit::PanelHost::JoinTable callback = h ? h->join_table_callback() : widget_kit::PanelHost::JoinTable{};
    // Same guard as in create_table: joining may delete the panel before the callback returns.
    QPointer<FriendsPanel> self(this);
    bool failed = !callback;
    if (callback) {
        try {
            callback(*table_id);
        } catch (const std::exception& e) {
            tessaro_log::tessaro()->error("Joining a table failed: {}", e.what());
            failed = true;
        } catch (...) {
            tessaro_log::tessaro()->error("Joining a table failed");
            failed = true;
        }
    }
    if (!self) return;
    if (failed)
        widget_kit::write_line(parent_message_line(), failure);
    // Reached after success and failure alike, so a failed join also closes the panel.
    remove_from_parent();
}

// Shows the tables from table_available_list_ as it was last set; no service call is made here.
void FriendsPanel::select_table() {
    const bool chn = language_ == "CHN";
    rebuild_grid([&] {
        // Written first as the heading; the branch below overwrites it when there is nothing to
        // list.
        set_info(pick(chn, "Tables with Available Seats", "可选择加入的牌桌"));
        if (!table_available_list_.is_object() || table_available_list_.empty()) {
            set_info(pick(chn, "No available tables to join yet.", "暂时没有可以加入的牌桌。"));
            return;
        }
        // Object keys are strings, so a table stored under "12" gets the JSON string "12" as
        // table_id, not the number 12, and join_table passes it on in that form.
        for (const auto& [id, info] : table_available_list_.items()) {
            // An entry that is no object has no fields to read and is left out, without stopping
            // the others.
            if (!info.is_object()) continue;
            // Absent fields take defaults: an entry holding only host_id 5 becomes a row with
            // status "waiting", host id 5, empty nickname and email, and title level 1. Setting
            // the controller to this panel brings the row's actions back to its overrides, such as
            // join_table.
            add_item(TableRowData{.controller = this,
                                  .table_id = Json(id),
                                  .table_status = json_text(member_or(info, "table_status", "waiting")),
                                  .host_id = member_or(info, "host_id", 0),
                                  .host_nickname = json_text(member_or(info, "host_nickname", "")),
                                  .host_email = json_text(member_or(info, "host_email", "")),
                                  .host_title_level = member_or(info, "host_title_level", 1)});
        }
    });
}

}  // namespace friends_view
