// tessaro_app_run SITE [SPEED]: the whole program (start-up, application,
// stop) as the launcher runs it, with the services at SITE ("-": the built-in
// address) and the game clock SPEED times faster (default 20). Once the
// single-player table is shown it prints one JSON line of what it sees and
// closes the window; the exit status is 0 when the start-up and the run
// returned without an error. TESSARO_APP_RUN_FAIL makes the start-up
// worker's sign-in step throw: "check_user_info" (after signing in),
// "set_game_parameters" (signed in, the parameters step throws) or
// "unknown" (check_user_info throws a non-standard exception).
// TESSARO_APP_RUN_PLATFORM ("android", "ios") starts as that platform on the
// Linux layers (TESSARO_APP_RUN_DEVICE=tablet: the device queries answer a
// tablet), has the round end's interstitial and the settings' privacy
// options asked for and reports the advertising layer's calls;
// TESSARO_APP_RUN_SIGN_IN=ACCESS:REFRESH then signs in with that token pair
// while an interstitial waits, and reports once the sign-in has ended.
// TESSARO_APP_RUN_SWITCH_LANGUAGE presses the table's language button first
// and reports once the profile's language update (signed in) has ended.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "game_clock/game_clock.h"
#include "launcher/startup_entry.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/shell/app_root.h"
#include "tessaro/shell/startup_sequence.h"
#include "tessaro/shell/tessaro_app.h"
#include "tessaro/progress/settings_popup.h"
#include "tessaro/round/round_driver.h"
#include "tessaro/signin/login_state.h"
#include "tessaro/table/game_screen.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tessaro_app_run SITE [SPEED]\n");
        return 2;
    }
    const std::string site = argv[1];
    game_clock::set_speed(argc > 2 ? std::atof(argv[2]) : 20.0);
    tessaro::StartupOptions options;
    if (site != "-") options.services.site_base_url = site;
    // Another platform: its layers record what the program asks of them.
    std::shared_ptr<tessaro::LocalAdsLayer> ads;
    if (const char* platform = std::getenv("TESSARO_APP_RUN_PLATFORM")) {
        options.platform = platform;
        ads = std::make_shared<tessaro::LocalAdsLayer>();
        options.phone.ads = ads;
        const char* device = std::getenv("TESSARO_APP_RUN_DEVICE");
        if (device && std::string(device) == "tablet") {
            options.phone.device.android_smallest_screen_width_dp = [] { return 600; };
            options.phone.device.ios_user_interface_idiom = []() -> std::optional<long> { return 1; };
        }
    }
    tessaro::AppRoot& root = tessaro::app_root();
    root.startup_options = options;

    if (const char* fail = std::getenv("TESSARO_APP_RUN_FAIL")) {
        const std::string step = fail;
        tessaro::SignInLink& link = root.services.sign_in_link;
        link.check_user_info = [step](tessaro::ServiceConnections&) {
            tessaro::session().IS_LOGGED_IN = true;
            if (step == "check_user_info") throw std::runtime_error("activation refused");
            if (step == "unknown") throw 42;
        };
        link.set_game_parameters = [step](api_link::SecureAPIClient&) {
            if (step == "set_game_parameters") throw std::runtime_error("game parameters unreadable");
        };
    }

    const auto report = [ads](tessaro::RavelinApp& app) {
        tessaro::Session& s = tessaro::session();
        const tessaro::ServiceConnections& c = app.root().services;
        nlohmann::ordered_json facts;
        facts["screen"] = app.sm ? app.sm->current().toStdString() : "";
        facts["isConnected"] = c.isConnected.load();
        facts["IS_LOGGED_IN"] = s.IS_LOGGED_IN.load();
        facts["app_version_msg"] = c.app_version_msg();
        tessaro::GameScreen* table = app.root().shown_table.get();
        facts["message"] = table && table->message_label ? table->message_label->text().toStdString() : "";
        facts["new_button"] = app.single_player_screen && app.single_player_screen->new_button != nullptr;
        // Texts of the language in force, as the window and the table show them.
        facts["window_title"] = app.window() ? app.window()->windowTitle().toStdString() : "";
        const auto button_text = [&app](auto member) {
            const auto* screen = app.single_player_screen.data();
            return screen && (screen->*member) ? (screen->*member)->text().toStdString() : std::string();
        };
        facts["login_button"] = button_text(&tessaro::SinglePlayerScreen::login_button);
        facts["language_button"] = button_text(&tessaro::SinglePlayerScreen::language_button);
        facts["language"] = s.language();
        facts["platform"] = app.root().startup.PLAT_FORM;
        facts["device_type"] = s.device().DEVICE_TYPE;
        facts["is_mobile"] = s.device().IS_MOBILE;
        facts["window_icon"] = app.window() && !app.window()->windowIcon().isNull();
        facts["game_params_ad"] = s.read([](const tessaro::SharedState& st) {
            return st.game_params.contains("ad") ? st.game_params["ad"] : nlohmann::ordered_json();
        });
        if (ads) facts["ads"] = ads->calls();
        std::printf("%s\n", facts.dump().c_str());
        std::fflush(stdout);
        QTimer::singleShot(300, [] { QApplication::closeAllWindows(); });
    };
    const bool switch_language = std::getenv("TESSARO_APP_RUN_SWITCH_LANGUAGE") != nullptr;
    tessaro::app_hooks().table_shown = [report, switch_language, ads](tessaro::RavelinApp& app) {
        if (ads && app.single_player_screen && app.single_player_screen->settings_button) {
            // The round end's interstitial, through the round's hooks; then the
            // settings' privacy options, through the popup's button.
            ads->set_interstitial_ready(true);
            if (tessaro::AdsBridge* round_ads = app.root().round_driver.hooks.ads)
                if (round_ads->is_interstitial_ready()) round_ads->show_interstitial();
            app.single_player_screen->settings_button->click();
            auto* poll = new QTimer(app.window());
            QObject::connect(poll, &QTimer::timeout, [poll, report, &app, ads] {
                for (auto* popup : app.window()->findChildren<tessaro::SettingsPopup*>()) {
                    if (!popup->is_open() || !popup->button_privacy) continue;
                    poll->stop();
                    popup->button_privacy->click();
                    const char* tokens = std::getenv("TESSARO_APP_RUN_SIGN_IN");
                    const std::string pair = tokens ? tokens : "";
                    if (pair.find(':') == std::string::npos) {
                        report(app);
                        return;
                    }
                    // A sign-in while an interstitial waits; reported once it has ended.
                    ads->set_interstitial_ready(true);
                    const std::size_t before = ads->calls().size();
                    tessaro::on_login_success(app.root().sign_in,
                                              {{"access_token", pair.substr(0, pair.find(':'))},
                                               {"refresh_token", pair.substr(pair.find(':') + 1)}});
                    auto* done = new QTimer(app.window());
                    QObject::connect(done, &QTimer::timeout, [done, report, &app, ads, before, polls = 0]() mutable {
                        const auto calls = ads->calls();
                        const bool cleared = calls.size() > before && calls.back() == "clear";
                        if (!cleared && ++polls < 1500) return;  // 30 s at most
                        done->stop();
                        report(app);
                    });
                    done->start(20);
                    return;
                }
            });
            poll->start(20);
            return;
        }
        if (!switch_language || !app.single_player_screen || !app.single_player_screen->language_button) {
            report(app);
            return;
        }
        app.single_player_screen->language_button->click();
        auto* poll = new QTimer(app.window());
        QObject::connect(poll, &QTimer::timeout, [poll, report, &app] {
            if (app.root().language_update_worker.running()) return;
            poll->stop();
            report(app);
        });
        poll->start(20);
    };

    if (const char* error = tessaro_start(argc, argv)) {
        std::fprintf(stderr, "start-up failed: %s\n", error);
        return 1;
    }
    if (const char* error = tessaro_run_app()) {
        std::fprintf(stderr, "run failed: %s\n", error);
        return 1;
    }
    return 0;
}
