// The one place where the sign-in session names the table view's widgets.
#include <QAbstractButton>
#include <QLabel>
#include <QString>

#include <cstdint>
#include <optional>

#include "tessaro/app_services/warning_popup.h"
#include "tessaro/session/session.h"
#include "tessaro/signin/signin_table.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/table/shown_table.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/line_label.h"

namespace tessaro {

namespace {

// These strings are the Qt object names that named_button searches for, so they must match the
// names set on the screen's buttons.
const char* object_name(TableButton button) {
    switch (button) {
    case TableButton::dashboard: return "dashboard_button";
    case TableButton::save: return "save_button";
    case TableButton::load: return "load_button";
    case TableButton::history: return "history_button";
    }
    return "";
}

// Looks up the screen and its buttons afresh on each call and keeps no widget pointer, so a screen
// that is gone or replaced leaves nothing stale here. With no screen, the setters do nothing and
// the queries answer false or an empty text. The calls touch widgets and so belong on the GUI
// thread.
class GameScreenTable final : public SignInTable {
public:
    GameScreenTable(WarningPopup& warnings, const ShownTable& shown) : warnings_(warnings), shown_(shown) {}
    bool shown() const override { return shown_.get() != nullptr; }
    void set_login_text(const std::string& text) override {
        QAbstractButton* b = named_button("login_button");
        if (!b) return;
        // The kit's button paints a text of its own.
        if (auto* kit = qobject_cast<widget_kit::RoundedButtonImg*>(b)) kit->set_text(QString::fromStdString(text));
        else b->setText(QString::fromStdString(text));
    }
    void set_enabled(TableButton button, bool on) override {
        if (QAbstractButton* b = named_button(object_name(button))) b->setEnabled(on);
    }
    bool enabled(TableButton button) const override {
        const QAbstractButton* b = named_button(object_name(button));
        // A button that cannot be found counts as disabled.
        return b && b->isEnabled();
    }
    void set_message(const std::string& text) override {
        GameScreen* root = shown_.get();
        if (root) widget_kit::write_line(root->message_label, QString::fromStdString(text));
    }
    std::string message_text() const override {
        GameScreen* root = shown_.get();
        return root ? widget_kit::line_text(root->message_label).toStdString() : std::string();
    }
    void refresh_local_seat() override {
        GameScreen* root = shown_.get();
        if (!root) return;
        // The title of the records in force: the account's when signed in;
        // signed out, the guest's, as a fresh guest's table shows it.
        const std::optional<int> level = int(session().player_records().value("current_title_level", std::int64_t{0}));
        // Only the title level is passed with a value. Records without current_title_level give 0,
        // so the optional is filled either way.
        root->update_player_local_display(0, std::nullopt, std::nullopt, level);
    }
    void enable_warning_ok() override { warnings_.enable_ok(); }

private:
    // findChild searches the whole tree below the screen, not just its direct children, and yields
    // null when no button has the name.
    QAbstractButton* named_button(const char* name) const {
        GameScreen* root = shown_.get();
        if (!root) return nullptr;
        return root->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }

    // Both are references, so the popup and the shown-table holder must outlive this object.
    WarningPopup& warnings_;
    const ShownTable& shown_;
};

}  // namespace

// Sharing the returned pointer does not extend the life of the two arguments.
std::shared_ptr<SignInTable> game_screen_table(WarningPopup& warnings, const ShownTable& shown) {
    return std::make_shared<GameScreenTable>(warnings, shown);
}

}  // namespace tessaro
