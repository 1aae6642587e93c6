#pragma once
// The dashboard's tests: a window with a table widget and its message line,
// the session on the staged assets, a REST client on the loopback fake
// service (whose site routes answer the probe and the set-password request),
// the dispatcher on the manual clock, and the dashboard's dependencies on
// all of them with the session's own sign-out.
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/api_link/secure_api_client.h"
#include "signin_fixture.h"
#include "tessaro/dashboard/dashboard.h"
#include "tessaro/signin/login_state.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/scripted_token_source.h"

namespace dashboard_test {

using Json = nlohmann::ordered_json;
using tessaro_test::ScriptedReply;

// The table as both the dashboard and the sign-in see it: one message line.
class TestTable final : public tessaro::dashboard::DashboardTable, public tessaro::SignInTable {
public:
    // The table does not own its window (handlers in the window hold the table).
    explicit TestTable(QWidget* window);
    QWidget* window() const override { return window_; }
    QWidget* root() const override { return root_; }
    QLabel* message_label() const override { return message_; }
    void show_seat0_avatar(const QString& path) override { seat0.push_back(path); }

    bool shown() const override { return true; }
    void set_login_text(const std::string& text) override { login_text = text; }
    void set_enabled(tessaro::TableButton, bool) override {}
    bool enabled(tessaro::TableButton) const override { return false; }
    void set_message(const std::string& text) override {
        if (message_) message_->setText(QString::fromStdString(text));
    }
    void refresh_local_seat() override {}
    void enable_warning_ok() override {}

    QString message() const { return message_ ? message_->text() : QString(); }
    std::vector<QString> seat0;
    std::string login_text;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> root_;
    QPointer<QLabel> message_;
};

struct Warning {
    QString title;
    QString message;
    double at;  // seconds of game time after the fixture's start
};

class DashboardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The deps on the rig; `chinese` picks the interface language.
    tessaro::dashboard::DashboardDeps deps(bool chinese = false);
    // Scripts a reachable service, a profile and the settings updates.
    void script_online(const Json& profile);
    // Signs the player in (flag and tokens).
    void sign_in();
    // Opens the dashboard through the gate and waits for it; null when none opened.
    tessaro::dashboard::StatePtr open(bool chinese = false, const Json& profile = Json::object());

    // Runs events and due callbacks (the clock standing) until `pred` holds.
    bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Every dashboard worker and the sign-in worker are done and their posts ran.
    bool settle(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Moves the manual clock forward, running what comes due.
    void advance(double seconds);
    double elapsed() const;

    // Requests as "METHOD route", the token renewals left out.
    std::vector<std::string> routes() const;
    std::vector<signin_test::Seen> seen(const std::string& route) const;
    // A button of the popup (or any widget) by object name.
    template <class T>
    T* find(const char* name) const {
        return table->window()->findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* name);

    tessaro_test::FakeGameService service;
    std::shared_ptr<tessaro_test::ScriptedTokenSource> tokens;
    std::shared_ptr<api_link::SecureAPIClient> client;
    std::unique_ptr<QWidget> window;
    std::shared_ptr<TestTable> table;
    std::vector<Warning> warnings;
    int login_popups = 0;
    double font_size = 20;
    // Where the deps' calls run, and the sign-in the sign-out ends in.
    tessaro::signin::SignInWorkers workers;
    tessaro::SignInSession sign_in_session;

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace dashboard_test
