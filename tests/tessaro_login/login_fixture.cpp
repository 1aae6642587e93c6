/*
 * Wires the sign-in popups to a plain window, a fake service and recording callbacks, and drives
 * the Qt event loop by hand so that tests can click and wait on one thread. The constructor fills
 * deps with lambdas that read or append to the harness's own members, which ties deps to the
 * harness's lifetime. Waiting alternates Qt events with due GUI callbacks, since worker replies
 * and timed actions may need both. The lookups search the window's child widgets and answer null
 * or empty when nothing matches.
 */
#include "login_fixture.h"

#include <QApplication>

#include <thread>

#include "game_clock/game_clock.h"
#include "tessaro/signin/login_actions_workers.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"

namespace login_fixture {

Harness::Harness()
    : window(std::make_unique<QWidget>()), tokens(std::make_shared<tessaro_test::ScriptedTokenSource>()) {
    window->resize(1280, 720);
    window->show();
    // The table stores a raw pointer, so the window must exist before it.
    table = std::make_shared<RecordingTable>(window.get());
    deps.api = std::make_shared<api_link::SecureAPIClient>(service.api_url(), tokens);
    deps.workers = &workers;
    deps.table = table;
    // Read at call time, so a test may set `language` after construction.
    deps.language = [this] { return language; };
    deps.install_id = "install-1";
    deps.platform = "linux";
    deps.site_base_url = service.site_url();
    deps.on_login_success = [this](const nlohmann::ordered_json& reply) { completions.push_back(reply); };
    deps.open_urls = [this](const std::string& url) { opened_urls.push_back(url); };
}

Harness::~Harness() {
    // Workers stop before the last drain; otherwise one still running could queue a callback after
    // it, when the captured members are about to go.
    workers.stop_all(std::chrono::seconds(5));
    widget_kit::run_due_callbacks();
    QApplication::processEvents();
}

bool Harness::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Checked after done(), so a condition that already holds succeeds even with a zero limit.
        if (std::chrono::steady_clock::now() >= end) return false;
        QApplication::processEvents();
        widget_kit::run_due_callbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void Harness::next_frame() {
    QApplication::processEvents();
    widget_kit::run_due_callbacks();
    QApplication::processEvents();
}

void Harness::settle() {
    // Done once no worker runs and nothing comes due soon (a popup's 120 s
    // close may wait).
    pump_until([this] {
        if (workers.running() != 0) return false;
        const auto due = widget_kit::GuiDispatcher::instance().next_due();
        // A callback due in 300 ms keeps the pump going; one due in 120 s does not.
        return !due || *due > game_clock::now() + std::chrono::milliseconds(500);
    });
    QApplication::processEvents();
    widget_kit::run_due_callbacks();
}

std::vector<widget_kit::Popup*> Harness::open_popups() const {
    std::vector<widget_kit::Popup*> open;
    for (auto* popup : window->findChildren<widget_kit::Popup*>())
        if (popup->is_open()) open.push_back(popup);
    return open;
}

widget_kit::Popup* Harness::popup_titled(const QString& title) const {
    for (auto* popup : open_popups())
        if (popup->title() == title) return popup;
    return nullptr;
}

widget_kit::RoundedButtonImg* Harness::button(widget_kit::Popup* popup, const QString& text) const {
    // Accepting null lets a failed popup_titled() feed straight into this lookup.
    if (!popup) return nullptr;
    for (auto* b : popup->findChildren<widget_kit::RoundedButtonImg*>())
        if (b->text() == text) return b;
    return nullptr;
}

QString Harness::message_line(widget_kit::Popup* popup) const {
    if (!popup) return {};
    const auto labels = popup->findChildren<widget_kit::RoundedLabel*>();
    return labels.isEmpty() ? QString() : labels.front()->full_text();
}

}  // namespace login_fixture
