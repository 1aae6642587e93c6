// The one place where the sign-in session names the table view's widgets.
#include <QAbstractButton>
#include <QLabel>
#include <QString>

#include "tessaro/app_services/warning_popup.h"
#include "tessaro/signin/signin_table.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/rounded_button_img.h"

namespace tessaro {

namespace {

const char* object_name(TableButton button) {
    switch (button) {
    case TableButton::dashboard: return "dashboard_button";
    case TableButton::save: return "save_button";
    case TableButton::load: return "load_button";
    case TableButton::history: return "history_button";
    }
    return "";
}

QAbstractButton* named_button(const char* name) {
    GameScreen* root = GameScreen::game_app();
    if (!root) return nullptr;
    return root->findChild<QAbstractButton*>(QString::fromLatin1(name));
}

class GameScreenTable final : public SignInTable {
public:
    explicit GameScreenTable(WarningPopup& warnings) : warnings_(warnings) {}
    bool shown() const override { return GameScreen::game_app() != nullptr; }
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
        return b && b->isEnabled();
    }
    void set_message(const std::string& text) override {
        GameScreen* root = GameScreen::game_app();
        if (root && root->message_label) root->message_label->setText(QString::fromStdString(text));
    }
    void refresh_local_seat() override {
        if (GameScreen* root = GameScreen::game_app()) root->update_player_local_display(0);
    }
    void enable_warning_ok() override { warnings_.enable_ok(); }

private:
    WarningPopup& warnings_;
};

}  // namespace

std::shared_ptr<SignInTable> game_screen_table(WarningPopup& warnings) {
    return std::make_shared<GameScreenTable>(warnings);
}

}  // namespace tessaro
