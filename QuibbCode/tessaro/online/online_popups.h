#pragma once
// The popups of online play: the invitation to a table, a request to join
// the player's table, a short message to the table and the table manager's
// mute. Each opening builds its own popup with its own values and its own
// self-close timer (on the GUI clock, the popup as context, so a timer of a
// popup already gone does nothing). Their answers are tasks of the session's
// serial queue: the REST calls run on workers, the popup's action button is
// disabled meanwhile, and results go to the message line of the table on
// display. Names and texts from other players are shown as plain text.
// GUI thread only.
#include <QPointer>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaro/app_services/popup_look.h"
#include "tessaro/online/online_table.h"
#include "widget_kit/popup.h"

namespace api_link {
class SecureAPIClient;
}

namespace tessaro::online {

class TableSession;

struct OnlinePopupDeps {
    std::shared_ptr<api_link::SecureAPIClient> api;
    // The session: its queue, its table socket, the table manager flag, entering.
    std::function<TableSession*()> session;
    // The table on display (null while none), for the message line.
    std::function<OnlineTable*()> table;
    std::function<bool()> chinese;
    // The settings' nickname; none when missing.
    std::function<std::optional<std::string>()> nickname;
    // Sizes, fonts and theme colours, read at each opening.
    std::function<PopupLook()> look;
    // The window the popups open over.
    std::function<QWidget*()> window;
};

// A message typed into the table message popup, checked as Send checks it.
struct ChatText {
    enum class Verdict { empty, too_long, ok };
    Verdict verdict = Verdict::empty;
    QString text;  // trimmed of white space (Unicode: blanks, tabs, line breaks, U+3000 ...)
};
inline constexpr int kChatLimit = 100;  // code points
ChatText check_chat_text(const QString& typed);

class OnlinePopups {
public:
    // Invitation and join-request popups open at once, each kind.
    static constexpr std::size_t kMaxOpen = 5;
    static constexpr double kInviteSeconds = 60;
    static constexpr double kPopupSeconds = 30;

    explicit OnlinePopups(OnlinePopupDeps deps);
    ~OnlinePopups();
    OnlinePopups(const OnlinePopups&) = delete;
    OnlinePopups& operator=(const OnlinePopups&) = delete;

    // The session's invite_popup and join_request_popup callbacks.
    void on_table_invite_popup(const nlohmann::ordered_json& host_id, const std::string& host_name,
                               const nlohmann::ordered_json& table_id);
    void on_join_request_popup(const nlohmann::ordered_json& request_id, const std::string& requester_nickname);
    // The chat and mute buttons of the multiplayer table.
    void open_chat_popup();
    void open_mute_popup();

    // The two builders behind the buttons, for a table id (and the player
    // list) already known.
    void build_chat_popup(const std::string& table_id);
    void build_mute_popup(const std::string& table_id, const nlohmann::ordered_json& players);

    enum class Kind { invite, join_request, chat, mute };
    // The popups of a kind that are open, oldest first.
    std::vector<widget_kit::Popup*> open_popups(Kind kind) const;

private:
    struct Opened {
        Kind kind;
        QPointer<widget_kit::Popup> popup;
    };
    // Opens `popup` over the window with its self-close timer; false (and
    // the popup deleted) when there is no window.
    bool show(Kind kind, widget_kit::Popup* popup, double close_after);
    std::size_t count_open(Kind kind);

    // Shared with the popups' handlers and the queued answers.
    std::shared_ptr<const OnlinePopupDeps> deps_;
    std::vector<Opened> opened_;
    // Expires with this object: queued answers that come back later skip it.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace tessaro::online
