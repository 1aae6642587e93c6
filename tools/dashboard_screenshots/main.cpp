// dashboard_screenshots [out_dir]: the dashboard on each of its tabs, the
// deletion dialog, the feedback form, the change-password popup with an
// error, the avatar picker over the dashboard and the set-password result,
// over the single-player table, in English and Chinese; the change-password
// popup signed out and the line after a password change at 800x600 and
// 1600x1200.
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>

#include <cstdio>
#include <chrono>
#include <filesystem>
#include <thread>

#include "asset_finder/asset_finder.h"
#include "shot_support/shot_support.h"
#include "tessaro/dashboard/dashboard.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/round/live_table_round.h"
#include "tessaro/table/shown_table.h"
#include "widget_kit/async_image.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/popup.h"
#include "widget_kit/tabbed_panel.h"

using namespace tessaro;
using namespace tessaro::dashboard;

namespace {

// One round handles Qt's events, then the kit's due callbacks, then sleeps 5 ms. The default 40
// rounds thus give at least 200 ms, and work that a callback schedules can still run in a later
// round.
void settle(QApplication& app, int rounds = 40) {
    for (int i = 0; i < rounds; ++i) {
        app.processEvents();
        widget_kit::run_due_callbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Saves what the window shows once it has come to rest; the file's ending picks the image format.
// A failed save only returns false, so the caller can go on with the remaining pictures.
bool shoot(QApplication& app, QWidget& window, const QString& file) {
    settle(app);
    shot_support::settle();
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// Gives the dashboard this tool's window and game screen. Both pointers are borrowed, so the two
// must outlive it. Choosing an avatar leaves the table's own picture as it is.
class ToolTable final : public DashboardTable {
public:
    ToolTable(QWidget* window, GameScreen* root) : window_(window), root_(root) {}
    QWidget* window() const override { return window_; }
    QWidget* root() const override { return root_; }
    QLabel* message_label() const override { return root_->message_label.data(); }
    void show_seat0_avatar(const QString&) override {}

private:
    QWidget* window_;
    GameScreen* root_;
};

// Searches the whole widget tree, so a popup nested in another one is dismissed as well.
void close_all(QWidget& window) {
    for (auto* p : window.findChildren<widget_kit::Popup*>()) p->dismiss();
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the QApplication, which picks its platform when it is constructed. A
    // platform set by the caller is kept; otherwise "offscreen" draws without a display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    shot_support::hold_still();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("dashboard_screenshots");
    QDir().mkpath(out);
    const QString package = QStringLiteral(TESSARO_PACKAGE_DIR);
    // Both folders serve the prefix "tessaro:" and are searched in the order added, so a file in
    // the package folder wins over one of the same name in avatars.
    QDir::addSearchPath("tessaro", package);  // the kit's pictures
    QDir::addSearchPath("tessaro", package + "/avatars");  // bare avatar names
    // The result is -1 when a font cannot be loaded. The run then goes on with Qt's default font,
    // or with an empty bold family in the look below.
    const int regular = QFontDatabase::addApplicationFont(package + "/fonts/NotoSansSC-Regular.ttf");
    const int bold = QFontDatabase::addApplicationFont(package + "/fonts/NotoSansSC-Bold.ttf");
    if (regular >= 0) QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(regular).value(0)));
    asset_finder::Finder finder(asset_finder::Platform::current(), std::filesystem::path(TESSARO_PACKAGE_DIR));
    SessionStartup startup;
    startup.assets = &finder;
    init_session(startup);
    TableEnvironment env;
    // Holds the finder by reference; the finder is declared before the table context and so is
    // destroyed after it.
    env.must_find = [&finder](std::string_view rel) { return finder.must_find(rel); };
    RoundStore live;
    env.round = live_table_round(live);
    TableViewHooks table_hooks;
    TableContext tables;
    ShownTable shown{tables, table_hooks};
    tables.init(env);
    // The dashboard gets these records through deps.player_records below, which asks the session
    // for them. 31 wins and 17 losses make 48 rounds.
    session().write([](SharedState& st) {
        st.language = "ENG";
        st.player_records["current_level"] = 12;
        st.player_records["current_exp"] = 1340;
        st.player_records["current_title_level"] = 4;
        st.player_records["total_winning_rounds"] = 31;
        st.player_records["total_losing_rounds"] = 17;
        st.player_records["best_winning_score"] = 240;
        st.player_records["worst_losing_score"] = -75;
    });
    session().set_gui_language("ENG", true);

    QWidget window;
    // Takes the table state only after tables.init() has run above.
    WarningPopup warnings{tables.state(), &table_hooks};
    window.resize(1280, 800);
    table_hooks.app_window = &window;
    auto* screen = new SinglePlayerScreen(tables, {}, QSize(1280, 800), QString(), &window);
    shown.set(screen->root);
    window.show();
    settle(app);

    Session& s = session();
    DashboardDeps deps;
    deps.table = std::make_shared<ToolTable>(&window, screen->root);
    // Asked at each call rather than stored, so the loop below can switch the language without
    // building new deps.
    deps.language = [&s] { return s.language(); };
    // Signed in throughout: the pictures of a signed-out user differ only in a text that is put
    // into the label by hand.
    deps.is_logged_in = [] { return true; };
    // Built anew at each call from the session's current colours and spacing. The bold family is
    // empty if that font did not load.
    deps.look = [&s, bold] {
        const ThemeColours colours = s.colours();
        PopupLook look;
        look.font_size = 18;
        look.spacing = s.layout().SPACING_SIZE;
        look.button_color = colours.button_color;
        look.bn_text_color = colours.bn_text_color;
        look.window_text_color = colours.window_text_color;
        look.background_color = colours.background_color;
        look.bold_family = bold >= 0 ? QFontDatabase::applicationFontFamilies(bold).value(0) : QString();
        return look;
    };
    deps.first_avatar = [] { return std::string("avatar_12.png"); };
    deps.player_records = [&s] { return s.player_records(); };
    deps.player_level_titles = [&s] { return s.texts()->player_level_titles; };
    deps.avatar_folder = [&s] { return QString::fromStdString(s.must_find(s.paths().avatar_path.string())); };

    // Gathers the results with &=, which always evaluates its right side: after one failed picture
    // the next is still taken, and the exit code is 1.
    bool ok = true;
    for (const char* lang : {"ENG", "CHN"}) {
        // "ENG" becomes "eng", so the first picture is dashboard_tab0_eng.png.
        const QString tag = QString::fromLatin1(lang).toLower();
        s.write([lang](SharedState& st) { st.language = lang; });
        s.set_gui_language(lang, true);
        const bool chinese = std::string(lang) == "CHN";
        const Json profile = {{"email", "ann@example.com"}, {"user_id", 7}, {"nickname", chinese ? "小明" : "Ann"}};
        // Each dialog below gets a new dashboard under it, since close_all() has dismissed the one
        // before.
        auto open = [&] { return build_dashboard(lang, deps, profile); };

        StatePtr state = open();
        // The tabs of this dashboard: the window may still hold the one of
        // the other language, closed but not yet deleted.
        auto* tabs = state->dashboard_popup
                         ? state->dashboard_popup->findChild<widget_kit::CustomTabbedPanel*>("custom_tabs")
                         : nullptr;
        // Nothing useful could follow without the tabs, so this ends the run at once, unlike a
        // picture that cannot be written.
        if (!tabs) {
            std::fprintf(stderr, "the dashboard has no tabs\n");
            return 1;
        }
        for (int i = 0; i < 3; ++i) {
            tabs->select_tab(i);
            ok &= shoot(app, window, out + QString("/dashboard_tab%1_%2.png").arg(i).arg(tag));
        }
        // Opens over the dashboard the tab loop used, which still stands on its last tab, index 2.
        upload_avatar(state, nullptr);
        ok &= shoot(app, window, out + QString("/avatar_picker_%1.png").arg(tag));
        close_all(window);

        state = open();
        delete_account(state, nullptr);
        ok &= shoot(app, window, out + QString("/delete_dialog_%1.png").arg(tag));
        close_all(window);

        state = open();
        send_feedback(state, nullptr, lang, chinese ? QStringLiteral("小明") : QStringLiteral("Ann"));
        ok &= shoot(app, window, out + QString("/feedback_%1.png").arg(tag));
        close_all(window);

        state = open();
        change_password(state, nullptr, lang, "pass");
        // The error text is set by hand. If no label has this name, the picture is still taken,
        // without the text.
        if (auto* error = window.findChild<QLabel*>("error_label"))
            error->setText(chinese ? QStringLiteral("新密码和确认密码不匹配。")
                                   : QStringLiteral("New password and confirmation do not match."));
        ok &= shoot(app, window, out + QString("/change_password_error_%1.png").arg(tag));
        close_all(window);

        // The dashboard was closed just before, so this popup stands over the bare table.
        warnings.open(chinese ? QStringLiteral("设置密码") : QStringLiteral("Set Password"),
                      chinese ? QStringLiteral("设置密码的链接已经发送到您的邮件。请设置并用新密码重新登录。")
                              : QStringLiteral("A link to set your password has been sent to your email. \n"
                                               "Please set and log in with your new password."));
        ok &= shoot(app, window, out + QString("/set_password_result_%1.png").arg(tag));
        close_all(window);
        settle(app);

        // The texts that ask to sign in again, at the smallest and a large window.
        for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
            // For the first size this gives "eng_800x600", and so
            // change_password_logged_out_eng_800x600.png.
            const QString sized = QString("%1_%2x%3").arg(tag).arg(size.width()).arg(size.height());
            window.resize(size);
            // The screen is given the window's new size by hand. The two have to match, or the
            // table would be cut off or leave part of the window uncovered.
            screen->setGeometry(QRect(QPoint(0, 0), size));
            settle(app);
            state = open();
            change_password(state, nullptr, lang, "pass");
            // The open popup's label: a closed one may wait for its deletion.
            for (auto* error : window.findChildren<QLabel*>("error_label"))
                if (error->isVisible()) error->setText(chinese ? QStringLiteral("您已登出，重新登录后才能用此功能。")
                                       : QStringLiteral("You have been logged out. \nPlease log in again to use this feature."));
            ok &= shoot(app, window, out + QString("/change_password_logged_out_%1.png").arg(sized));
            close_all(window);
            // This label belongs to the table and not to a popup, so it is photographed after
            // close_all().
            screen->root->message_label->setText(chinese ? QStringLiteral("密码修改成功，请重新登录。")
                                                         : QStringLiteral("Password changed successfully. Please log in again."));
            ok &= shoot(app, window, out + QString("/password_changed_line_%1.png").arg(sized));
            // Emptied again, or the line would stand behind the popups of the pictures that
            // follow.
            screen->root->message_label->setText(QString());
        }
        // Back to the first size, at which the next language's tabs and dialogs are taken.
        window.resize(1280, 800);
        screen->setGeometry(0, 0, 1280, 800);
        settle(app);
    }
    return ok ? 0 : 1;
}
