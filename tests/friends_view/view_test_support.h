#pragma once
// Helpers of the friends panel's tests: a controller that records what the
// rows hand it, and waiting on the event loop and the kit's dispatcher.
#include <functional>
#include <string>
#include <vector>

#include <QLabel>
#include <QString>
#include <QWidget>

#include "friends_view/row_controller.h"
#include "widget_kit/panel_host.h"

namespace friends_view_test {

using friends_view::Json;

struct RecordingController : friends_view::RowController {
    struct Call {
        std::string op;
        Json a;
        Json b;
    };
    std::vector<Call> calls;

    void accept(const Json& id) override { calls.push_back({"accept", id, nullptr}); }
    void decline(const Json& id) override { calls.push_back({"decline", id, nullptr}); }
    void cancel(const Json& id) override { calls.push_back({"cancel", id, nullptr}); }
    void unfriend(const Json& id) override { calls.push_back({"unfriend", id, nullptr}); }
    void together(bool value, const Json& id, const QString& nickname) override {
        calls.push_back({"together", Json::array({value, id}), nickname.toStdString()});
    }
    void on_send(const std::optional<Json>& id, const std::optional<QString>& email) override {
        calls.push_back({"on_send", id.value_or(nullptr), email ? Json(email->toStdString()) : Json()});
    }
    void join_table(const std::optional<Json>& id) override { calls.push_back({"join_table", id.value_or(nullptr), nullptr}); }
};

// A table widget stand-in: records what its callbacks receive. Each callback
// may be left out (the host then offers none) or made to throw.
struct RecordingHost : QWidget, widget_kit::PanelHost {
    explicit RecordingHost(QWidget* parent = nullptr);

    bool offers_create = true;
    bool offers_join = true;
    bool throws = false;
    std::vector<Json> created;               // the list as handed over
    std::vector<const Json*> created_from;   // where it lived
    std::vector<Json> joined;
    std::function<void(Json&)> on_create{};  // runs inside the create callback
    QLabel* line;

    CreateTable create_table_callback() const override;
    JoinTable join_table_callback() const override;
    QLabel* message_label() const override { return line; }
};

// Runs the event loop and the due kit callbacks until `done` holds; `ms` of
// real time only bounds a hang. Returns done().
bool wait_until(const std::function<bool()>& done, int ms = 60000);
// Runs the event loop and the due kit callbacks for a few passes.
void settle(int passes = 5);

// A shown top-level window to put widgets under test in.
struct Window {
    explicit Window(QSize size = QSize(1000, 600));
    QWidget widget;
};

}  // namespace friends_view_test
