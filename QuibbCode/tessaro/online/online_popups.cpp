/*
 * Builds the four popups of online play and carries the player's answers to the service. Each
 * builder reads its dependencies afresh, fills a PopupFrame, wires the buttons and passes the
 * popup to show, which opens it, starts its timer and records it in opened_. Button handlers hold
 * the shared dependencies and QPointers instead of the OnlinePopups object, look the session up
 * again and push a task whose REST call runs off the GUI thread. The mute popup takes one step
 * more: its player list is fetched through the queue, and the popup is built when the reply
 * arrives.
 */
#include "tessaro/online/online_popups.h"

#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>

#include <algorithm>
#include <utility>

#include "services/api_link/secure_api_client.h"
#include "tessaro/dashboard/dashboard_widgets.h"
#include "tessaro/online/serial_queue.h"
#include "tessaro/online/table_session.h"
#include "tessaro/online/wire_values.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/styled_spinner.h"

namespace tessaro::online {

namespace wk = widget_kit;
using DepsPtr = std::shared_ptr<const OnlinePopupDeps>;

namespace {

// Without a `chinese` callback the texts are English.
bool chinese_of(const DepsPtr& d) { return d->chinese && d->chinese(); }

// The byte count is passed on, so a zero byte inside a name does not cut the text short.
QString u8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString choose(bool chinese, const char* zh, const char* en) { return QString::fromUtf8(chinese ? zh : en); }

// The message line of the table on display, written when the result arrives.
// The service's error texts come here too: cut like every incoming text.
void show_on_table(const DepsPtr& d, const std::string& text) {
    if (OnlineTable* t = d->table ? d->table() : nullptr) t->set_message(display_text(text));
}

// Asked again at each use, because the session can end between the opening of a popup and the
// press of its button. Null means there is none, and the callers then send nothing.
TableSession* session_of(const DepsPtr& d) { return d->session ? d->session() : nullptr; }

using Fit = PopupFrame::Fit;

wk::RoundedButtonImg* add_button(PopupFrame& f, wk::BoxLayout* row, const QString& text, double w, const char* name) {
    return f.add_button(row, {.text = text}, w, name);
}

// A reply can arrive after the popup has closed itself and taken the button with it; the QPointer
// is null by then and nothing happens.
void set_enabled(const QPointer<wk::RoundedButtonImg>& button, bool on) {
    if (button) button->setEnabled(on);
}

// "ok" equal to false: the JSON false or the number 0.
bool equals_false(const Json& reply) {
    // A reply that is no object or lacks "ok" is not taken as a refusal, so an empty object gives
    // false here while an "ok" of 0 gives true.
    if (!reply.is_object() || !reply.contains("ok")) return false;
    const Json& ok = reply["ok"];
    // The JSON library holds false and 0 to be unequal, as their types differ, hence the separate
    // test for numbers.
    return ok == false || (ok.is_number() && ok == 0);
}

}  // namespace

// Trims first and judges afterwards, so white space at the ends neither makes a message nor counts
// toward the limit. The trimmed text is returned with each verdict.
ChatText check_chat_text(const QString& typed) {
    ChatText out;
    out.text = typed.trimmed();
    // Length is counted in code points: 100 emoji that take two UTF-16 units each have a size() of
    // 200 and still pass, while 101 plain letters are too long.
    if (out.text.isEmpty()) out.verdict = ChatText::Verdict::empty;
    else if (out.text.toUcs4().size() > kChatLimit) out.verdict = ChatText::Verdict::too_long;
    else out.verdict = ChatText::Verdict::ok;
    return out;
}

// The dependencies move into a shared constant object, so handlers and queued replies can go on
// using them after this object is gone.
OnlinePopups::OnlinePopups(OnlinePopupDeps deps) : deps_(std::make_shared<const OnlinePopupDeps>(std::move(deps))) {}

// Popups still open are deleted with this object. An entry whose popup went earlier holds null,
// and deleting null does nothing.
OnlinePopups::~OnlinePopups() {
    for (auto& o : opened_) delete o.popup.data();
}

// show appends at the end, which gives the order by age. A popup that is dismissed but not yet
// deleted is left out by the is_open test.
std::vector<wk::Popup*> OnlinePopups::open_popups(Kind kind) const {
    std::vector<wk::Popup*> out;
    for (const auto& o : opened_)
        if (o.kind == kind && o.popup && o.popup->is_open()) out.push_back(o.popup.data());
    return out;
}

// Also tidies up: entries of every kind whose popup is closed or deleted are erased before the
// count, so closed popups use up no place under kMaxOpen.
std::size_t OnlinePopups::count_open(Kind kind) {
    opened_.erase(std::remove_if(opened_.begin(), opened_.end(),
                                 [](const Opened& o) { return !o.popup || !o.popup->is_open(); }),
                  opened_.end());
    return static_cast<std::size_t>(
        std::count_if(opened_.begin(), opened_.end(), [kind](const Opened& o) { return o.kind == kind; }));
}

// Takes charge of `popup` in both outcomes: without a window it is deleted here, otherwise its
// dismissal leads to its deletion. Callers must not touch the raw pointer afterwards.
bool OnlinePopups::show(Kind kind, wk::Popup* popup, double close_after) {
    QWidget* window = deps_->window ? deps_->window() : nullptr;
    if (!window) {
        tessaro_log::root()->warn("No window for the popup {}", popup->objectName().toStdString());
        delete popup;
        return false;
    }
    // Arranged before the popup opens, so that no dismissal can come ahead of it. From then on
    // opened_ and the handlers hold QPointers, which turn null when the popup is deleted.
    dashboard::delete_when_dismissed(popup);
    popup->open(window);
    opened_.push_back({kind, popup});
    QPointer<wk::Popup> weak(popup);
    wk::schedule_once(
        close_after, [weak] { dashboard::dismiss(weak); }, popup);
    return true;
}

// --- invitation and join request ---------------------------------------------------

void OnlinePopups::on_table_invite_popup(const Json& host_id, const std::string& host_name, const Json& table_id) {
    // Checked before anything is built. With five invitations open the sixth is logged and
    // dropped, not kept for later; join requests have their own count.
    if (count_open(Kind::invite) >= kMaxOpen) {
        tessaro_log::root()->warn("Invitation to table {} dropped: {} invitations open", log_text(table_id),
                                  kMaxOpen);
        return;
    }
    const DepsPtr d = deps_;
    const bool zh = chinese_of(d);
    // Without a `look` callback the popup is built from a default PopupLook.
    const PopupLook look = d->look ? d->look() : PopupLook{};
    PopupFrame f(look);
    const QString text = u8(host_name) + choose(zh, " 邀请您一起玩！", " is inviting you to play together! ") +
                         QLatin1Char('\n') + choose(zh, "您愿意加入吗？", "Do you want to join?");
    f.add_message(text, 0.5, Fit::lines_margined, "invite_message");
    wk::BoxLayout* row = f.add_button_row(0.6, 0.5);
    auto* join = add_button(f, row, choose(zh, "加入牌桌", "Join Table"), 0.5, "join_button");
    auto* decline = add_button(f, row, choose(zh, "下次再说", "Next Time"), 0.5, "decline_button");
    auto* popup = new wk::Popup(f.options(choose(zh, "一起玩", "Play together"), 0.4, 0.3, 0.6), f.content());
    popup->setObjectName(QStringLiteral("table_invite_popup"));
    QPointer<wk::Popup> weak(popup);

    // The popup closes before the session is looked up, so it goes away even when there is no
    // table session left to enter with.
    dashboard::bind_debounced(join, 2, [d, weak, table_id](QAbstractButton*) {
        dashboard::dismiss(weak);
        if (TableSession* s = session_of(d)) s->enter_table(table_id, false, std::nullopt);
    });
    dashboard::bind_debounced(decline, 2, [d, weak, table_id, host_id](QAbstractButton*) {
        dashboard::dismiss(weak);
        TableSession* s = session_of(d);
        if (!s || !d->api) return;
        // "Player" stands in both when the callback is unset and when the settings hold no
        // nickname.
        const std::string nickname = d->nickname ? d->nickname().value_or("Player") : "Player";
        // The task gets its own copies of the client and the ids, since it may run when the popup
        // and its handlers no longer exist.
        auto api = d->api;
        // The reply is not read.
        s->queue().push("decline_game_table", [api, table_id, host_id, nickname](Task& task) {
            task.off_thread(
                [api, table_id, host_id, nickname] {
                    return api->decline_game_table(api_link::PathId(table_id), host_id, nickname);
                },
                [](Task&, const Json&) {});
        });
    });
    // Running out of time only closes the popup. The decline is pushed by its button alone, so an
    // ignored invitation sends no answer from here.
    show(Kind::invite, popup, kInviteSeconds);
}

// Built like the invitation, but the reply is read here, because a failed answer has to be
// reported to the player who gave it.
void OnlinePopups::on_join_request_popup(const Json& request_id, const std::string& requester_nickname) {
    if (count_open(Kind::join_request) >= kMaxOpen) {
        tessaro_log::root()->warn("Join request {} dropped: {} join requests open", log_text(request_id), kMaxOpen);
        return;
    }
    const DepsPtr d = deps_;
    const bool zh = chinese_of(d);
    const PopupLook look = d->look ? d->look() : PopupLook{};
    PopupFrame f(look);
    const QString text = u8(requester_nickname) +
                         choose(zh, " 请求加入您的牌桌一起玩！", " requests to join your table! ") + QLatin1Char('\n') +
                         choose(zh, "您批准吗？", "Do you approve?");
    f.add_message(text, 0.5, Fit::lines_margined, "join_request_message");
    wk::BoxLayout* row = f.add_button_row(0.5, 0.5);
    auto* accept = add_button(f, row, choose(zh, "接受", "Accept"), 0.5, "accept_button");
    auto* reject = add_button(f, row, choose(zh, "拒绝", "Reject"), 0.5, "reject_button");
    auto* popup =
        new wk::Popup(f.options(choose(zh, "请求加入牌桌", "Request to join"), 0.4, 0.3, 0.6), f.content());
    popup->setObjectName(QStringLiteral("join_request_popup"));
    QPointer<wk::Popup> weak(popup);

    // One handler serves both buttons. `decision` is the word sent to the service, and it later
    // picks the error text, so "approve" here must match the comparison in the reply callback.
    const auto answer = [d, weak, request_id](const std::string& decision) {
        dashboard::dismiss(weak);
        TableSession* s = session_of(d);
        if (!s || !d->api) return;
        auto api = d->api;
        s->queue().push("respond_join_request", [d, api, request_id, decision](Task& task) {
            task.off_thread(
                [api, request_id, decision] {
                    return api->respond_join_request(api_link::PathId(request_id), decision);
                },
                [d, decision](Task&, const Json& reply) {
                    // Without a true "ok" the answer did not get through.
                    if (reply.is_object() && reply.contains("ok") && truthy(reply["ok"])) return;
                    // The language is asked again at the reply, as it may have been switched while
                    // the call was running.
                    const bool zh_now = chinese_of(d);
                    if (decision == "approve")
                        show_on_table(d, zh_now ? "批准加入请求出错了。" : "Failed to approve join request.");
                    else
                        show_on_table(d, zh_now ? "拒绝加入请求出错了。" : "Failed to reject join request.");
                });
        });
    };
    dashboard::bind_debounced(accept, 2, [answer](QAbstractButton*) { answer("approve"); });
    dashboard::bind_debounced(reject, 2, [answer](QAbstractButton*) { answer("reject"); });
    show(Kind::join_request, popup, kPopupSeconds);
}

// --- table message -------------------------------------------------------------------

void OnlinePopups::open_chat_popup() {
    // The table id comes from the session's socket, so without a link there is nothing to address
    // and only a debug line is written.
    const DepsPtr d = deps_;
    TableSession* s = session_of(d);
    if (!s || !s->link()) {
        tessaro_log::root()->debug("No table socket: the message popup stays closed");
        return;
    }
    build_chat_popup(s->link()->table_id());
}

// `table_id` is copied into the Send handler: the message goes to the table the popup was opened
// for, whatever table the session has by then.
void OnlinePopups::build_chat_popup(const std::string& table_id) {
    const DepsPtr d = deps_;
    const bool zh = chinese_of(d);
    const PopupLook look = d->look ? d->look() : PopupLook{};
    PopupFrame f(look);

    auto* input = new QPlainTextEdit;
    input->setObjectName(QStringLiteral("msg_input"));
    input->setPlaceholderText(
        choose(zh, "请输入您要发送的消息，限制100字以内。", "Please enter your message, limited to 100 characters."));
    input->setFont(wk::font_with_px(0.85 * f.font_size()));
    QPalette pal = input->palette();
    pal.setColor(QPalette::Base, wk::to_qcolor({0.8, 0.9, 1, 1}));
    pal.setColor(QPalette::Text, wk::to_qcolor({0.8, 0.1, 0.1, 1}));
    input->setPalette(pal);
    f.box()->add_widget(input, {.size_hint_x = 1.0, .size_hint_y = 0.2});
    const QString notice =
        zh ? QStringLiteral("这个不是聊天窗口。\n请只发送重要消息给牌桌上的其他玩家！\n请使用礼貌、得体的语言。\n"
                            "否则，牌桌管理员可以屏蔽你的消息。")
           : QStringLiteral("This is not a chat window! \nPlease only send important notice to other playes in this "
                            "table. \nPlease use respectful and considerate language. \nOtherwise, the table host can "
                            "mute your messages.");
    f.add_message(notice, 0.5, Fit::lines_margined, "chat_notice");
    wk::BoxLayout* row = f.add_button_row(0.4, 0.3);
    auto* send = add_button(f, row, choose(zh, "发送", "Send"), 1.0, "button_send");
    auto* cancel = add_button(f, row, choose(zh, "取消", "Cancel"), 1.0, "button_cancel");
    auto* popup = new wk::Popup(f.options(choose(zh, "发送消息", "Send a message"), 0.6, 0.4, 0.7), f.content());
    popup->setObjectName(QStringLiteral("chat_popup"));
    QPointer<wk::Popup> weak(popup);
    // The handler and the reply callback can outlive the widgets, so they hold these three only
    // through QPointers.
    QPointer<QPlainTextEdit> weak_input(input);
    QPointer<wk::RoundedButtonImg> weak_send(send);

    dashboard::bind_debounced(send, 2, [d, weak, weak_input, weak_send, table_id](QAbstractButton*) {
        // With the input gone there is no text to read, so nothing is sent.
        if (!weak_input) return;
        const std::optional<std::string> nickname = d->nickname ? d->nickname() : std::nullopt;
        const ChatText chat = check_chat_text(weak_input->toPlainText());
        // An empty message is ignored without a word. Like a message that is too long, it leaves
        // the popup open, so the player can go on editing.
        if (chat.verdict == ChatText::Verdict::empty) return;
        if (chat.verdict == ChatText::Verdict::too_long) {
            show_on_table(d, chinese_of(d) ? "消息太长了，请限制在100字以内。"
                                           : "Message is too long, please limit to 100 characters.");
            return;
        }
        TableSession* s = session_of(d);
        if (!s || !d->api) return;
        // Switched off only after the checks above have passed, since the reply callback is what
        // switches it on again; a return after this point would leave Send dead.
        set_enabled(weak_send, false);
        auto api = d->api;
        const std::string message = chat.text.toStdString();
        // With no nickname the sender is an empty string, unlike the decline of an invitation,
        // which falls back on "Player".
        const std::string sender = nickname.value_or(std::string());
        s->queue().push("send_table_message", [d, api, weak, weak_send, table_id, sender, message](Task& task) {
            task.off_thread(
                [api, table_id, sender, message] {
                    return api->send_table_message(api_link::PathId(table_id), sender, message);
                },
                [d, weak, weak_send](Task&, const Json& reply) {
                    // Only an explicit false or 0 is reported. A reply without "ok" passes as
                    // sent, whereas the answer to a join request treats a missing "ok" as a
                    // failure.
                    if (equals_false(reply))
                        show_on_table(d, chinese_of(d) ? "消息发送失败了。" : "Failed to send message.");
                    set_enabled(weak_send, true);
                    // The popup closes after a failure too; the line on the table is then the only
                    // sign of it.
                    dashboard::dismiss(weak);
                });
        });
    });
    dashboard::bind_direct(cancel, [weak] { dashboard::dismiss(weak); });
    show(Kind::chat, popup, kPopupSeconds);
}

// --- mute ------------------------------------------------------------------------------

namespace {

// The table's players but the player: by the own seat's user id where the
// table told it, and by the own nickname.
Json others_than_me(const DepsPtr& d, const Json& players) {
    // Anything but an object goes back unchanged, and the caller's own check turns it away.
    if (!players.is_object()) return players;
    Json my_id;
    // The seats are keyed by the seat number as text, so seat 2 is looked up as "2". my_id stays
    // null if the seat, its entry or its user id is missing.
    if (TableSession* s = session_of(d); s && s->my_seat_no()) {
        const Json& seats = s->table_seats();
        const std::string own = std::to_string(*s->my_seat_no());
        if (seats.is_object() && seats.contains(own) && seats[own].is_object()) my_id = seats[own].value("user_id", Json());
    }
    const std::optional<std::string> me = d->nickname ? d->nickname() : std::nullopt;
    Json out = Json::object();
    // Either match drops an entry. With the own id 17 and the nickname Ann, the list Ann 17, Bob
    // 21 keeps only Bob; so does Anna 17, Bob 21, by the id alone. A null my_id switches the id
    // test off, so that players with a null id are not dropped by it.
    for (const auto& [name, id] : players.items())
        if (!(me && name == *me) && !(!my_id.is_null() && id == my_id)) out[name] = id;
    return out;
}

}  // namespace

// Checks the socket and the host flag first, then fetches the human players through the queue. The
// popup opens only once a usable list has come back.
void OnlinePopups::open_mute_popup() {
    const DepsPtr d = deps_;
    TableSession* s = session_of(d);
    if (!s || !s->link()) {
        tessaro_log::root()->debug("No table socket: the mute popup stays closed");
        return;
    }
    if (!s->is_table_host()) {
        show_on_table(d, chinese_of(d) ? "只有牌桌管理员才能屏蔽其他玩家的消息。" : "Only table host can mute other players.");
        return;
    }
    // Copied now, because the link may have gone by the time the queued task runs.
    const std::string table_id = s->link()->table_id();
    if (!d->api) return;
    auto api = d->api;
    // The reply callback calls build_mute_popup on this object, so it needs a way to tell whether
    // the object still exists; the other popups' callbacks get by with the shared dependencies.
    std::weak_ptr<char> alive = alive_;
    s->queue().push("open_mute_popup", [this, alive, d, api, table_id](Task& task) {
        task.off_thread([api, table_id] { return api->get_table_human_players(api_link::PathId(table_id)); },
                        [this, alive, d, table_id](Task&, const Json& reply) {
                            // Has to come first: after this object's destruction `this` must not
                            // be used, and the reply is dropped.
                            if (alive.expired()) return;
                            const bool zh = chinese_of(d);
                            const char* none = zh ? "没法获取可以屏蔽的玩家信息。"
                                                  : "Not able to locate available players to mute.";
                            if (!reply.is_object() || !reply.contains("ok") || !truthy(reply["ok"])) {
                                // The service's own error text is preferred; the general line is
                                // used when it is missing, empty or no string.
                                const Json err = reply.is_object() ? reply.value("error", Json()) : Json();
                                show_on_table(d, err.is_string() && !err.get<std::string>().empty()
                                                     ? err.get<std::string>()
                                                     : std::string(none));
                                return;
                            }
                            // A list that held only the player is empty after the filter, and so
                            // ends in the same message as a missing list.
                            const Json players = others_than_me(d, reply.value("players", Json()));
                            if (!players.is_object() || players.empty()) {
                                show_on_table(d, none);
                                return;
                            }
                            build_mute_popup(table_id, players);
                        });
    });
}

void OnlinePopups::build_mute_popup(const std::string& table_id, const Json& players) {
    const DepsPtr d = deps_;
    const bool zh = chinese_of(d);
    // An empty list must not get past this point, because names.front() below needs at least one
    // name.
    if (!players.is_object() || players.empty()) return;
    const PopupLook look = d->look ? d->look() : PopupLook{};
    PopupFrame f(look);
    // The names in the order of the reply.
    QStringList names;
    for (const auto& [name, id] : players.items()) names.push_back(u8(name));
    f.add_message(choose(zh, "请选择你要屏蔽的玩家。", "Please choose the player that you want to mute."), 0.3,
                  Fit::lines_margined, "mute_prompt");
    auto* spinner = new wk::StyledSpinner({.values = names,
                                           .text = names.front(),
                                           .dropdown_font_size = f.font_size(),
                                           .dropdown_height = 3 * f.spacing(),
                                           .dropdown_bg_color = look.button_color,
                                           .dropdown_text_color = look.bn_text_color,
                                           .font_size = f.font_size()});
    spinner->setObjectName(QStringLiteral("mute_spinner"));
    f.box()->add_widget(spinner, {.size_hint_x = 0.3, .size_hint_y = 0.3, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    wk::BoxLayout* row = f.add_button_row(0.8, 0.4);
    auto* mute = add_button(f, row, choose(zh, "禁言", "Mute"), 0.35, "button_mute");
    auto* spacer = new QLabel;
    spacer->setObjectName(QStringLiteral("button_spacer"));
    row->add_widget(spacer, {.size_hint_x = 0.3, .size_hint_y = 1.0});
    auto* cancel = add_button(f, row, choose(zh, "取消", "Cancel"), 0.35, "button_cancel");
    auto* popup = new wk::Popup(f.options(choose(zh, "屏蔽玩家消息", "Mute a player"), 0.4, 0.3, 0.7), f.content());
    popup->setObjectName(QStringLiteral("mute_popup"));
    QPointer<wk::Popup> weak(popup);
    QPointer<wk::StyledSpinner> weak_spinner(spinner);
    QPointer<wk::RoundedButtonImg> weak_mute(mute);

    // `players` is copied in, so the chosen name can be turned back into its id without another
    // request.
    dashboard::bind_debounced(mute, 2, [d, weak, weak_spinner, weak_mute, table_id, players](QAbstractButton*) {
        if (!weak_spinner) return;
        const std::string name = weak_spinner->text().toStdString();
        // The spinner holds names only, so the id is found by the name as key. A name that is not
        // in the list is sent with a null id.
        const Json muted_id = players.contains(name) ? players[name] : Json();
        TableSession* s = session_of(d);
        if (!s || !d->api) return;
        set_enabled(weak_mute, false);
        auto api = d->api;
        s->queue().push("mute_table_player", [d, api, weak, weak_mute, table_id, muted_id, name](Task& task) {
            task.off_thread(
                [api, table_id, muted_id, name] {
                    return api->mute_table_player(api_link::PathId(table_id), muted_id, name);
                },
                [d, weak, weak_mute](Task&, const Json& reply) {
                    // The reply is judged by its "error" text and not by "ok"; without such a text
                    // the popup closes silently.
                    const Json err = reply.is_object() ? reply.value("error", Json()) : Json();
                    if (err.is_string() && !err.get<std::string>().empty()) show_on_table(d, err.get<std::string>());
                    set_enabled(weak_mute, true);
                    dashboard::dismiss(weak);
                });
        });
    });
    dashboard::bind_direct(cancel, [weak] { dashboard::dismiss(weak); });
    // The timer runs from the opening and is not stopped by a press of Mute, so the popup may
    // close before the reply arrives; the QPointers in the callback allow for that.
    show(Kind::mute, popup, kPopupSeconds);
}

}  // namespace tessaro::online
