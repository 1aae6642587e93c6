#pragma once
// The base of the list's rows: knows whether one of its handlers is running,
// so that the list deletes a row at once unless it is inside its own handler.
#include <QWidget>

namespace friends_view {

class ListRow : public QWidget {
public:
    using QWidget::QWidget;

    bool in_handler() const { return in_handler_ > 0; }

    // Enables or disables the row's action buttons together.
    virtual void set_actions_enabled(bool enabled) { setEnabled(enabled); }

protected:
    // Marks the row as inside one of its handlers for its lifetime.
    class HandlerScope {
    public:
        explicit HandlerScope(ListRow* row) : row_(row) { ++row_->in_handler_; }
        ~HandlerScope() { --row_->in_handler_; }
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

    private:
        ListRow* row_;
    };

private:
    int in_handler_ = 0;
};

}  // namespace friends_view
