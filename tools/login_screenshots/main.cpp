// login_screenshots [out_dir]: the sign-in popup, the logout confirmation and
// the verification popup (activation and code sign-in) over a table-coloured
// window, in English and Chinese, plus the sign-in popup with an error line;
// with /usr/bin/chromium, also the loopback callback's success and
// state-mismatch pages as the browser shows them, served by the real server.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLineEdit>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "shot_support/shot_support.h"
#include "services/api_link/secure_api_client.h"
#include "services/api_link/token_source.h"
#include "game_clock/game_clock.h"
#include "tessaro/session/themes.h"
#include "tessaro/signin/loopback_server.h"
#include "tessaro/signin/login_popup.h"
#include "tessaro/signin/verification_popup.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_label.h"

namespace {

using namespace tessaro::signin;

class NoTokens final : public api_link::TokenSource {
public:
    std::string access_token() const override { return {}; }
    std::string refresh_token() const override { return {}; }
    bool refresh_if_needed() override { return false; }
    void save_tokens(const std::string&, const std::string&) override {}
    void clear_tokens() override {}
};

// The window is borrowed: the unique_ptr in main owns it and has to outlive the popup's use of
// this object. Messages are dropped.
class Table final : public SignInTable {
public:
    explicit Table(QWidget* window) : window_(window) {}
    QWidget* window() const override { return window_; }
    void show_message(const QString&) override {}

private:
    QWidget* window_;
};

// Runs for the full time even when nothing is pending, pumping both Qt events and the kit's own
// callback queue, so that delayed work falling due in that time is done before a grab.
void settle(int ms = 200) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        widget_kit::run_due_callbacks();
    }
}

// One callback page of a flow expecting the state "S", in the browser.
bool callback_page_shot(const QString& file, const std::string& query, bool chinese) {
    // Handler and serving thread each hold a copy of this pointer and share one flow: the handler
    // passes it to handle_callback, and the thread polls it for an outcome. A query with state=S
    // matches the expected state, one with state=T does not.
    auto flow = std::make_shared<FlowState>(CallbackMode::code, "S");
    LoopbackServer server({}, [flow, chinese](std::string_view, std::string_view target) {
        return handle_callback(*flow, target, chinese);
    });
    // Serving needs its own thread because std::system blocks this one until the browser exits. It
    // stops at the flow's outcome or after 60 seconds.
    std::thread serving([&server, flow] {
        server.serve_until(game_clock::now() + std::chrono::seconds(60), [&flow] { return flow->has_outcome(); });
    });
    const std::string url = "http://localhost:" + std::to_string(server.port()) + "/callback?" + query;
    // The command goes through the shell, so the quotes matter: the query contains an ampersand,
    // which unquoted would end the command there and run it in the background.
    const std::string command = "/usr/bin/chromium --headless --no-sandbox --disable-gpu --no-first-run "
                                "--hide-scrollbars --user-data-dir=/tmp/login-shots-profile --window-size=800,300 "
                                "--screenshot='" + file.toStdString() + "' '" + url + "' >/dev/null 2>&1";
    const int rc = std::system(command.c_str());
    server.close();
    // The thread uses `server` by reference, so it must be joined before this function returns;
    // destroying a thread that is still joinable would also end the program.
    serving.join();
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, and the result is
    // ignored, so leftovers of the profile do not affect the shot's outcome.
    std::filesystem::remove_all("/tmp/login-shots-profile", ignored);
    return rc == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, which picks the platform plugin. A value
    // from the environment wins; unset or empty means offscreen.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    shot_support::hold_still();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("login_screenshots");
    QDir().mkpath(out);
    const QString package = QStringLiteral(TESSARO_PACKAGE_DIR);
    QDir::addSearchPath("tessaro", package);  // the kit's pictures (the password field's eye)
    const int id = QFontDatabase::addApplicationFont(package + "/fonts/NotoSansSC-Regular.ttf");
    const int bold = QFontDatabase::addApplicationFont(package + "/fonts/NotoSansSC-Bold.ttf");
    // addApplicationFont returns -1 on failure, in which case Qt's default font stays in use.
    if (id >= 0) QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(id).value(0)));

    const tessaro::ThemeColours colours = tessaro::colours_of(tessaro::theme_or_default(tessaro::DEFAULT_THEME));
    bool ok = true;
    // grab() renders the window with its child widgets and needs no real screen. Settling comes
    // first so that the popup is laid out and painted in its final state.
    auto save = [&](QWidget& window, const QString& name) {
        settle();
        shot_support::settle();
        const QString file = out + "/" + name + ".png";
        if (!window.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ok = false;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
    };
    for (const std::string language : {"ENG", "CHN"}) {
        const QString tag = QString::fromStdString(language).toLower();
        auto make_deps = [&](QWidget* window, bool logged_in) {
            SignInDeps deps;
            deps.api = std::make_shared<api_link::SecureAPIClient>("http://127.0.0.1:9/api", std::make_shared<NoTokens>());
            deps.table = std::make_shared<Table>(window);
            deps.language = [language] { return language; };
            // `logged_in` and `language` are captured by value because the popup may ask after
            // make_deps has returned; the look below may hold references, since the colours and
            // font id live until main ends.
            deps.is_logged_in = [logged_in] { return logged_in; };
            deps.find_image = [package](const std::string& name) { return (package + "/images/").toStdString() + name; };
            deps.look = [&] {
                tessaro::PopupLook look;
                look.scale = 1.0;
                look.font_size = 18;
                look.spacing = 10;
                look.button_color = colours.button_color;
                look.bn_text_color = colours.bn_text_color;
                look.window_text_color = colours.window_text_color;
                look.background_color = colours.background_color;
                look.bold_family = bold >= 0 ? QFontDatabase::applicationFontFamilies(bold).value(0) : QString();
                return look;
            };
            return deps;
        };
        // Each block makes its own window and destroys it at the end, so no popup is left over in
        // the next shot.
        auto window = [] {
            auto w = std::make_unique<QWidget>();
            w->setAutoFillBackground(true);
            QPalette pal = w->palette();
            pal.setColor(QPalette::Window, QColor(22, 92, 58));
            w->setPalette(pal);
            w->resize(1280, 800);
            w->show();
            return w;
        };
        {
            auto w = window();
            auto ctx = open_login_popup(nullptr, make_deps(w.get(), false));
            save(*w, "login_popup_" + tag);
            ctx->email_input->setText("player@example.com");
            // Both languages get the same raw JSON with Chinese and Latin text, so the error line
            // is drawn with both scripts.
            ctx->msg_label->set_text(QString::fromUtf8("{\"email\": [\"无效的电子邮件地址\"], \"password\": [\"too short\"]}"));
            save(*w, "login_popup_error_" + tag);
        }
        {
            auto w = window();
            // The same call as for the sign-in popup; being logged in is what turns it into the
            // logout confirmation.
            open_login_popup(nullptr, make_deps(w.get(), true));
            save(*w, "logout_confirmation_" + tag);
        }
        for (const bool is_verify : {true, false}) {
            auto w = window();
            open_verify_code_popup(nullptr, "player@example.com", is_verify, make_deps(w.get(), false));
            save(*w, QString("verify_popup_%1_%2").arg(is_verify ? "activation" : "code", tag));
        }
    }
    // Without an executable browser the pages are skipped and the exit code is unaffected.
    if (::access("/usr/bin/chromium", X_OK) == 0) {
        struct Page {
            const char* name;
            const char* query;
            bool chinese;
        };
        for (const Page& page : {Page{"callback_success_eng", "code=c&state=S", false},
                                 Page{"callback_success_chn", "code=c&state=S", true},
                                 Page{"callback_mismatch_eng", "code=c&state=T", false},
                                 Page{"callback_mismatch_chn", "code=c&state=T", true}}) {
            const QString file = out + "/" + page.name + ".png";
            if (callback_page_shot(file, page.query, page.chinese)) {
                std::printf("%s\n", qPrintable(file));
            } else {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                ok = false;
            }
        }
    }
    return ok ? 0 : 1;
}
