// friends_screenshots [out_dir]: the friends panel as the launcher opens it,
// in English and Chinese: the friends view (friends online, at a table and
// offline, incoming and outgoing requests), the tables view after Select
// Table, the not-registered notice and the Refer Friends popup; and a list of
// 10,000 friends (long and markup names, ticks) scrolled to its middle.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>

#include <cstdio>
#include <memory>

#include "friends_view/friends_panel.h"
#include "shot_support/shot_support.h"
#include "tests/support/fake_friends_service.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/panel_host.h"
#include "widget_kit/popup.h"
#include "widget_kit/recycled_list.h"
#include "widget_kit/rounded_button_img.h"

namespace {

using friends_view::Json;
using tessaro_test::FakeFriendsService;

// A stand-in for the table: its felt colour and a message line.
class Table : public QWidget, public widget_kit::PanelHost {
public:
    // The label is a child of the table, so Qt deletes it with the table and line_ only borrows
    // it. No layout manages it: it keeps its 1280 x 30 strip at whatever size the window gets.
    Table() {
        line_ = new QLabel(this);
        line_->setGeometry(0, 0, 1280, 30);
    }
    QLabel* message_label() const override { return line_; }

protected:
    // Fills the whole widget on each repaint, so whatever the panel leaves uncovered, or draws
    // translucently, shows this colour in the picture.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(18, 84, 52));
    }

private:
    QLabel* line_;
};

// Pumps Qt's events and the kit's own callback queue in turn, because `done` may depend on either.
// It gives up after 5 seconds without saying so: the caller then goes on and shoots what is there.
void settle_until(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        widget_kit::run_due_callbacks();
    }
    // These passes run after success and timeout alike, so that layouts and repaints posted by the
    // last callback are handled before the caller goes on.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

// Saves the window as it stands. The condition passed here is true at once, so only the 20 closing
// passes of settle_until() run; waiting for a reply is the caller's job. A failed write gives
// false and a line on stderr, while a written path goes to stdout.
bool shoot(QWidget& window, const QString& file) {
    settle_until([] { return true; });
    shot_support::settle();
    // grab() renders the widget and its children into a pixmap, which needs no real screen. save()
    // takes the format from the file's suffix, here .png.
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// Builds a fresh fake with its replies set. Each window gets its own, so the 10,000 friends set
// for one language are not seen by the next.
std::shared_ptr<FakeFriendsService> scripted_service() {
    auto service = std::make_shared<FakeFriendsService>();
    // The entries differ in the keys they carry: 1 is online, 2 is also at a table, 3 and 4 have
    // no "online" key, and 5 has neither nickname nor level. Nickname 3 holds tags, an entity and
    // bracket markup, nickname 4 is long. Table t-83 has no status and host id 0.
    service->set_friends(FakeFriendsService::friends_ok(
        {Json::parse(R"({"id": 1, "nickname": "Amy", "email": "amy@example.org", "current_level": 12, "online": true})"),
         Json::parse(R"({"id": 2, "nickname": "张伟", "email": "wei@example.org", "current_level": 7, "online": true, "in_table": true})"),
         Json::parse(R"({"id": 3, "nickname": "<b>Bo</b>&amp;[b]x[/b]", "email": "bo@example.org", "current_level": 3})"),
         Json::parse(R"({"id": 4, "nickname": "Cyrano de Bergerac the Very Long Named Player", "email": "cy@example.org", "current_level": 25})"),
         Json::parse(R"({"id": 5, "email": "dee@example.org"})")},
        Json::parse(R"({
            "t-81": {"table_status": "waiting", "host_id": 9, "host_nickname": "Eve", "host_email": "eve@example.org", "host_title_level": 4},
            "t-82": {"table_status": "started", "host_id": 2, "host_nickname": "张伟", "host_email": "wei@example.org", "host_title_level": 13},
            "t-83": {"host_id": 0}
        })")));
    // Request 22 names its sender by id alone, so its row has to be drawn without nickname,
    // address or level.
    service->set_inbox(FakeFriendsService::requests_ok(
        {Json::parse(R"({"id": 21, "from_user": {"id": 6, "nickname": "Fay", "email": "fay@example.org", "current_level": 2}})"),
         Json::parse(R"({"id": 22, "from_user": {"id": 7}})")}));
    service->set_outbox(FakeFriendsService::requests_ok(
        {Json::parse(R"({"id": 31, "to_user": {"id": 8, "nickname": "Gus", "email": "gus@example.org", "current_level": 40}})")}));
    return service;
}

// Closes every open popup of the window.
void dismiss_popups(QWidget& window) {
    // findChildren() searches every depth and returns a list made before the first dismiss(), so
    // popups leaving the tree do not disturb the loop.
    for (auto* popup : window.findChildren<widget_kit::Popup*>()) popup->dismiss();
}

}  // namespace

// A shot that cannot be written does not stop the run; it only turns the exit status to 1 at the
// end.
int main(int argc, char** argv) {
    // Has to come before QApplication is constructed, which is when Qt picks its platform plugin.
    // A platform the caller has set is kept.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    shot_support::hold_still();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("friends_screenshots");
    // Creates missing parent directories too and accepts an existing one. If it fails, the first
    // sign is a shot that cannot be saved.
    QDir().mkpath(out);
    const QString package = QStringLiteral(TESSARO_PACKAGE_DIR);
    QDir::addSearchPath(QStringLiteral("tessaro"), package);
    const int id = QFontDatabase::addApplicationFont(package + "/fonts/NotoSansSC-Regular.ttf");
    QFontDatabase::addApplicationFont(package + "/fonts/NotoSansSC-Bold.ttf");
    // addApplicationFont() returns -1 for a file it cannot load. The default font then stays, and
    // front() is never called on an empty list.
    if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
        QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(id).front()));

    bool ok = true;
    for (const char* language : {"ENG", "CHN"}) {
        const QString tag = QString::fromLatin1(language).toLower();
        // The window lives on the stack and owns the panel as its child, so both go at the end of
        // each pass and the panel must not be deleted by hand.
        Table window;
        window.resize(1280, 800);
        window.show();
        auto service = scripted_service();
        // As the launcher sets it up: centred, 0.96 x 0.9 of the table, a darker
        // background, the table's font size and the shares 0.06 / 0.06 / 0.85.
        auto* panel = new friends_view::FriendsPanel(service, language, QStringLiteral("Me"),
                                                     {.look = {.bg_color = {0.06, 0.07, 0.09, 1}, .font_sp = 16},
                                                      .top_bar_ratio = 0.06,
                                                      .info_bar_ratio = 0.06,
                                                      .list_ratio = 0.85,
                                                      .site_base_url = QStringLiteral("https://tessaro.example")},
                                                     &window);
        // The shares are cut to whole pixels: 25, 40, 1228 and 720 here. An offset of 0.02 beside
        // a width of 0.96 leaves the same margin on both sides.
        panel->setGeometry(int(1280 * 0.02), int(800 * 0.05), int(1280 * 0.96), int(800 * 0.9));
        panel->set_together_list(Json::parse(R"({"1": "Amy"})"));
        panel->apply_theme();
        panel->show();
        // Three calls: friends, incoming and outgoing requests. The count is needed beside
        // refreshing(), which may still be false before the panel has begun to ask.
        settle_until([&] { return service->call_count() >= 3 && !panel->refreshing(); });
        // With &= the call on the right runs even when ok is already false, so one failure does
        // not skip later shots.
        ok &= shoot(window, out + QString("/friends_%1.png").arg(tag));
        panel->select_table();
        ok &= shoot(window, out + QString("/tables_%1.png").arg(tag));

        // An address nobody registered: the notice over the panel.
        service->set_send_result({true, Json::object({{"exists", false}})});
        panel->email_input()->setText(QStringLiteral("  newcomer@example.org "));
        // Taken before on_send(), so that earlier calls cannot satisfy the wait. The enabled
        // button alone would not do either, as it may be enabled before the sending starts.
        const std::size_t before = service->call_count();
        panel->on_send();
        settle_until([&] { return service->call_count() > before && panel->btn_send()->isEnabled(); });
        ok &= shoot(window, out + QString("/invite_notice_%1.png").arg(tag));
        // Without this the notice would still cover the window in the next shot.
        dismiss_popups(window);

        panel->refer_friends(language, QStringLiteral("Me"));
        ok &= shoot(window, out + QString("/refer_friends_%1.png").arg(tag));
        dismiss_popups(window);

        // A list of service size, scrolled to its middle: every row drawn by a
        // widget bound to it on the way there.
        std::vector<Json> many;
        // The name goes by i % 3: markup, too long, Chinese. Friend 5001 (remainder 0) gets
        // markup, level 5001 % 40 = 1, and is neither online nor at a table. The two flags are
        // independent: friend 5 is at a table but not online.
        for (int i = 0; i < 10000; ++i) {
            const std::string name = i % 3 == 0   ? "<b>Player " + std::to_string(i) + "</b>&amp;[b]x[/b]"
                                     : i % 3 == 1 ? "Player " + std::to_string(i) + " with a nickname far too long to fit"
                                                  : "玩家" + std::to_string(i);
            many.push_back(Json::object({{"id", i},
                                         {"nickname", name},
                                         {"email", "p" + std::to_string(i) + "@example.org"},
                                         {"current_level", i % 40},
                                         {"online", i % 2 == 0},
                                         {"in_table", i % 5 == 0}}));
        }
        service->set_friends(FakeFriendsService::friends_ok(std::move(many)));
        service->set_inbox(FakeFriendsService::requests_ok({}));
        service->set_outbox(FakeFriendsService::requests_ok({}));
        panel->set_together_list(Json::parse(R"({"5001": "Player 5001", "5003": "Player 5003"})"));
        // The count runs on from the earlier steps, so the wait below asks for three calls more
        // than this, not for three in all.
        const std::size_t calls = service->call_count();
        panel->refresh_all();
        settle_until([&] { return service->call_count() >= calls + 3 && !panel->refreshing(); });
        widget_kit::RecycledList* list = panel->scroll();
        // Rows share one pitch, so row 4997 starts at 4997 times height plus spacing: with a pitch
        // of 64 that would be 319,808. A scroll bar clamps its value to its range, so the new list
        // must be loaded first.
        list->verticalScrollBar()->setValue(4997 * (list->row_height() + list->spacing()));
        ok &= shoot(window, out + QString("/friends_many_%1.png").arg(tag));
    }
    // The list on the smallest and a large window, at the table's font size there.
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        for (const char* language : {"ENG", "CHN"}) {
            // Gives tags such as eng_800x600, so these files do not overwrite friends_eng.png from
            // the loop above.
            const QString tag = QString("%1_%2x%3").arg(QString::fromLatin1(language).toLower()).arg(size.width()).arg(size.height());
            Table window;
            window.resize(size);
            window.show();
            auto service = scripted_service();
            // The font follows the window height, with 16 at 800 as the base: 12 at height 600 and
            // 24 at 1200.
            auto* panel = new friends_view::FriendsPanel(service, language, QStringLiteral("Me"),
                                                         {.look = {.bg_color = {0.06, 0.07, 0.09, 1},
                                                                   .font_sp = 16.0 * size.height() / 800},
                                                          .top_bar_ratio = 0.06,
                                                          .info_bar_ratio = 0.06,
                                                          .list_ratio = 0.85,
                                                          .site_base_url = QStringLiteral("https://tessaro.example")},
                                                         &window);
            // The same shares as above: an 800 x 600 window puts the panel at 16, 30 with a size
            // of 768 x 540.
            panel->setGeometry(int(size.width() * 0.02), int(size.height() * 0.05), int(size.width() * 0.96),
                               int(size.height() * 0.9));
            panel->apply_theme();
            panel->show();
            settle_until([&] { return service->call_count() >= 3 && !panel->refreshing(); });
            ok &= shoot(window, out + QString("/friends_%1.png").arg(tag));
        }
    }
    return ok ? 0 : 1;
}
