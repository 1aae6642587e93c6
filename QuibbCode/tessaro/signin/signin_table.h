#pragma once
// The table as the sign-in session changes it: the login button's text, four
// buttons' enabled state, the message line, the local seat's name and avatar,
// and the latest warning popup's OK button. GUI thread only; on a table
// without one of the widgets the call does nothing.
//
// game_screen_table() is the table on display; tests give a recording fake.
#include <memory>
#include <string>

namespace tessaro {

class ShownTable;
class WarningPopup;

enum class TableButton { dashboard, save, load, history };

class SignInTable {
public:
    virtual ~SignInTable() = default;
    // A table screen is on display.
    virtual bool shown() const = 0;
    virtual void set_login_text(const std::string& text) = 0;
    virtual void set_enabled(TableButton button, bool enabled) = 0;
    // False also when the table lacks the button.
    virtual bool enabled(TableButton button) const = 0;
    virtual void set_message(const std::string& text) = 0;
    // The message line's text; empty when the table has none.
    virtual std::string message_text() const { return {}; }
    // Seat 0 shows the settings' nickname and avatar again, and the title
    // of the records in force.
    virtual void refresh_local_seat() = 0;
    // Enables the OK button of the latest warning popup, when there is one.
    virtual void enable_warning_ok() = 0;
};

// The table `shown` has on display (whichever it is when a call comes),
// with the OK button of `warnings`' latest popup; it holds no other state, so
// each call makes its own. Both must outlive it.
std::shared_ptr<SignInTable> game_screen_table(WarningPopup& warnings, const ShownTable& shown);

}  // namespace tessaro
