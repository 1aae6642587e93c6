// ranking_screenshots [out_dir]: the leaderboard panel over a table-coloured
// window, each of its three tabs, in English and Chinese, with medal ranks,
// the player's own row and names that must show as typed; and a ranking of
// 100,000 entries scrolled to the player's own row.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLabel>

#include <cstdio>
#include <string>

#include "ranking_view/leaderboard_panel.h"
#include "shot_support/shot_support.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/panel_host.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/recycled_list.h"
#include "widget_kit/tabbed_panel.h"

namespace {

using nlohmann::ordered_json;

// Stands in for the game table behind the panel: a plain widget that is also a PanelHost. It has
// no content of its own beyond the background colour and a layout.
class Table : public QWidget, public widget_kit::PanelHost {
public:
    Table() {
        // Constructing a layout with a widget as its parent installs it there, so main reaches it
        // again through table.layout().
        new widget_kit::FloatLayout(this);
        // Without this flag a child widget does not fill its background from the palette; the
        // Window colour set below is the one it uses.
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(22, 92, 58));
        setPalette(pal);
        resize(1280, 800);
    }
};

// Runs for a span of real time rather than a number of passes. Each turn handles Qt events for up
// to 10 ms and then the widget kit's own due callbacks, which processEvents alone is not relied on
// to run.
void settle(int ms = 150) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        widget_kit::run_due_callbacks();
    }
}

// The score is a JSON value, not a fixed type, so that the lists below can pass it as a string or
// as a number. The list of name and value pairs becomes a JSON object.
ordered_json entry(int rank, const std::string& player, int level, ordered_json score, const char* status, int id) {
    return {{"rank", rank}, {"player", player}, {"level", level}, {"score", score}, {"status", status}, {"user_id", id}};
}

ordered_json rankings() {
    const char* names[] = {"Meilin", "Jonas", "Akira", "Sofia", "王小明", "Priya", "Lukas", "Chen Jie",
                           "Olga", "Mateo", "[b]Bracket[/b]", "<i>Tag</i>"};
    ordered_json all = ordered_json::array();
    // Scores are strings here, falling from 98000 to 63350 in steps of 3150. The player, id 42, is
    // the fifth name, and the status is written both with a small and with a capital first letter.
    for (int i = 0; i < 12; ++i)
        all.push_back(entry(i + 1, names[i], 30 - i, std::to_string(98000 - 3150 * i), i % 3 == 0 ? "online" : "Offline",
                            i == 4 ? 42 : 100 + i));
    ordered_json monthly = ordered_json::array();  // the part around the player
    // Ranks 57 to 65, with scores as numbers. The player is at i = 3, which gives rank 60, level 9
    // and a score of 3995.
    for (int i = 0; i < 9; ++i)
        monthly.push_back(entry(57 + i, i == 3 ? "王小明" : "player" + std::to_string(57 + i), 12 - i % 4, 4100 - 35 * i,
                                i % 2 ? "Online" : "Offline", i == 3 ? 42 : 300 + i));
    ordered_json weekly = ordered_json::array();
    weekly.push_back(entry(1, "Akira", 28, "2450", "Online", 102));
    weekly.push_back(entry(2, "王小明", 26, "2210", "Offline", 42));
    // A name too long for one line, and below it one that is an HTML entity, to be shown as its
    // five characters.
    weekly.push_back(entry(3, "A very long player name that needs a second line", 9, "1990", "Offline", 120));
    weekly.push_back(entry(4, "&amp;", 7, "1500", "Offline", 121));
    // One key for each tab, in the order in which main selects and names the tabs.
    return {{"all", all}, {"monthly", monthly}, {"weekly", weekly}};
}

// 100,000 entries; the player (id 42) at rank 54,321.
ordered_json large_ranking() {
    ordered_json all = ordered_json::array();
    for (int i = 0; i < 100000; ++i) {
        // Three kinds of name take turns: markup, an overlong name and a Chinese one. Recycled
        // rows thus keep changing between them while the list scrolls.
        const std::string name = i % 3 == 0   ? "[b]p" + std::to_string(i) + "[/b] <i>x</i>"
                                 : i % 3 == 1 ? "Player " + std::to_string(i) + " with a nickname far too long to fit"
                                              : "玩家" + std::to_string(i);
        // Index 54320 is rank 54,321, with a score of 145680. The other ids start at 1000, so no
        // second row can match the player's 42.
        all.push_back(entry(i + 1, i == 54320 ? "王小明" : name, 1 + i % 40, std::to_string(200000 - i),
                            i % 4 == 0 ? "Online" : "Offline", i == 54320 ? 42 : 1000 + i));
    }
    // The other two tabs are present but empty.
    return {{"all", all}, {"monthly", ordered_json::array()}, {"weekly", ordered_json::array()}};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    shot_support::hold_still();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("ranking_screenshots");
    QDir().mkpath(out);
    // The application's font, as its start-up installs it.
    const QString fonts = QStringLiteral(TESSARO_PACKAGE_DIR "/fonts/");
    const int id = QFontDatabase::addApplicationFont(fonts + "NotoSansSC-Regular.ttf");
    QFontDatabase::addApplicationFont(fonts + "NotoSansSC-Bold.ttf");
    // A font that could not be added gives the id -1, and the default font then stays. The bold
    // file is registered as well, so that bold text has a real face to use.
    if (id >= 0) QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(id).value(0)));

    bool ok = true;
    for (const char* lang : {"ENG", "CHN"}) {
        Table table;
        // The id 42 is what marks the player's own row, as in the lists above. The panel is a
        // child of the table and goes with it at the end of the pass.
        auto* panel = new ranking_view::LeaderBoardPanel(rankings(), 20, lang, ordered_json(42), &table);
        // Fractions of the table: at 1280x800 they ask for 640x680, centred.
        widget_kit::set_hints(panel, {.size_hint_x = 0.5, .size_hint_y = 0.85,
                                      .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
        panel->set_font_sp(16);
        table.layout()->addWidget(panel);
        table.show();
        const char* tags[] = {"all", "monthly", "weekly"};
        // The tab index also picks the file name, so tags has to keep the order of the tabs.
        for (int tab = 0; tab < 3; ++tab) {
            panel->custom_tabs()->select_tab(tab);
            settle();
            shot_support::settle();
            const QString file = out + QStringLiteral("/leaderboard_%1_%2.png").arg(tags[tab], QString(lang).toLower());
            if (!table.grab().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                ok = false;
            } else {
                std::printf("%s\n", qPrintable(file));
            }
        }
    }
    for (const char* lang : {"ENG", "CHN"}) {
        Table table;
        // The second argument is raised from 20 to the full number of entries, so that the
        // player's row is within it.
        auto* panel = new ranking_view::LeaderBoardPanel(large_ranking(), 100000, lang, ordered_json(42), &table);
        widget_kit::set_hints(panel, {.size_hint_x = 0.5, .size_hint_y = 0.85,
                                      .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
        panel->set_font_sp(16);
        table.layout()->addWidget(panel);
        table.show();
        // Waits until the first tab reports rows, for at most 200 rounds of 20 ms, about four
        // seconds.
        for (int i = 0; i < 200 && !panel->num_shown(0); ++i) settle(20);
        settle();
        // Two targets, five rows before and five rows after the player's index 54320, so that the
        // row ends up with neighbours on both sides instead of at an edge.
        panel->grid()->scroll_to(54315);
        panel->grid()->scroll_to(54325);
        settle();
        shot_support::settle();
        const QString file = out + QStringLiteral("/leaderboard_large_%1.png").arg(QString(lang).toLower());
        if (!table.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ok = false;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
    }
    return ok ? 0 : 1;
}
