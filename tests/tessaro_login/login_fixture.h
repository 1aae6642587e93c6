#pragma once
// The sign-in popups over a plain window, talking to the fake game service:
// the table is a recording stand-in, the completion and the browser record.
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/api_link/secure_api_client.h"
#include "tessaro/signin/login_actions_workers.h"
#include "tessaro/signin/login_popup.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/scripted_token_source.h"

namespace widget_kit {
class Popup;
class RoundedButtonImg;
}  // namespace widget_kit

namespace login_fixture {

class RecordingTable final : public tessaro::signin::SignInTable {
public:
    explicit RecordingTable(QWidget* window) : window_(window) {}
    QWidget* window() const override { return window_; }
    void show_message(const QString& text) override { messages.push_back(text); }
    std::vector<QString> messages;

private:
    QWidget* window_;
};

struct Harness {
    Harness();
    ~Harness();

    std::unique_ptr<QWidget> window;
    tessaro_test::FakeGameService service;
    std::shared_ptr<tessaro_test::ScriptedTokenSource> tokens;
    std::shared_ptr<RecordingTable> table;
    tessaro::signin::SignInDeps deps;
    std::string language = "ENG";
    std::vector<nlohmann::ordered_json> completions;
    std::vector<std::string> opened_urls;
    // Where deps' calls run; stopped first at the end.
    tessaro::signin::SignInWorkers workers;

    // Runs events and due callbacks until `done` holds or `limit` passed.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // One pass of the event loop and of the due callbacks.
    void next_frame();
    // Pumps until no sign-in worker runs and nothing is due.
    void settle();

    std::vector<widget_kit::Popup*> open_popups() const;
    widget_kit::Popup* popup_titled(const QString& title) const;
    widget_kit::RoundedButtonImg* button(widget_kit::Popup* popup, const QString& text) const;
    QString message_line(widget_kit::Popup* popup) const;
    std::size_t posts(const std::string& route) const { return service.requests_to(route).size(); }
};

}  // namespace login_fixture
