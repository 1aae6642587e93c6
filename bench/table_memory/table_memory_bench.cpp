// table_memory_bench [ROUNDS]: the single-player table on the staged assets,
// offscreen. Prints the resident memory (now and peak) once the table is shown,
// then after ROUNDS (default 10) rounds' worth of table drawing on the sped-up
// clock: each deals 25 cards into the hand one by one, shows and buries the
// bottom, plays 25 tricks of one card per seat (every seat's trick area) and
// clears the table; every other round the window switches between 800x600
// and 1600x1200 and the table is refreshed. Then the card pictures the cache
// keeps, and the resident memory by
// mapping (library, heap, anonymous), split into anonymous and file-backed
// pages, from /proc/self/smaps. Each memory line is followed by the heap's
// bytes in use (those in blocks mapped apart among them) and its free bytes.
#include <QApplication>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "asset_finder/asset_finder.h"
#include "bench/proc_memory.h"
#include "host_env/heap_blocks.h"
#include "game_clock/game_clock.h"
#include "rules_engine/card_model.h"
#include "rules_engine/trick_scoring.h"
#include "tessaro/round/live_table_round.h"
#include "tessaro/round/live_round.h"
#include "tessaro/scene/card_pictures.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/table/shown_table.h"
#include "tessaro/table/human_input.h"
#include "widget_kit/gui_dispatcher.h"

using namespace tessaro;
using rules_engine::Card;

namespace {

long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

void report(const char* when) {
    std::printf("%-28s RSS %6.1f MB, peak %6.1f MB\n", when, status_kb("VmRSS:") / 1024.0, status_kb("VmHWM:") / 1024.0);
    const struct mallinfo2 m = mallinfo2();
    std::printf("%-28s heap in use %6.1f MB (%.1f MB in own mappings), free in the heap %6.1f MB\n", "", (m.uordblks + m.hblkhd) / 1048576.0, m.hblkhd / 1048576.0, m.fordblks / 1048576.0);
}

void settle(QApplication& app, int passes = 5) {
    for (int i = 0; i < passes; ++i) {
        app.processEvents();
        widget_kit::run_due_callbacks();
        // What the event loop does between two frames: widgets let go are deleted.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

std::vector<Card> two_decks() {
    std::vector<Card> deck;
    for (int d = 0; d < 2; ++d) {
        for (int s = 0; s < 4; ++s)
            for (int r = 0; r < 13; ++r) deck.push_back({static_cast<rules_engine::Rank>(r), static_cast<rules_engine::Suit>(s)});
        deck.push_back({rules_engine::Rank::BJ, rules_engine::Suit::BJ});
        deck.push_back({rules_engine::Rank::RJ, rules_engine::Suit::RJ});
    }
    return deck;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    host_env::map_large_blocks_apart();  // as the program's start-up does
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    game_clock::set_speed(1000);
    asset_finder::Finder finder(asset_finder::Platform::current(), std::filesystem::path(TESSARO_PACKAGE_DIR));
    SessionStartup startup;
    startup.assets = &finder;
    init_session(startup);
    RoundStore live;
    TableEnvironment env;
    env.round = tessaro::live_table_round(live);
    env.must_find = [&finder](std::string_view rel) { return finder.must_find(rel); };
    TableViewHooks table_hooks;
    TableContext tables;
    ShownTable shown{tables, table_hooks};
    tables.init(env);
    session().set_gui_language("ENG", true);

    QWidget window;
    window.resize(800, 600);
    table_hooks.app_window = &window;
    auto* screen = new SinglePlayerScreen(tables, {}, QSize(800, 600), QString(), &window);
    shown.set(screen->root);
    window.show();
    settle(app, 20);
    report("table shown:");

    auto seat = std::make_shared<HumanInput>(0);
    live.with([&](LiveRound& f) { f.human_input = seat; });
    std::mt19937 random(7);
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 1) {
            const QSize size = window.width() == 800 ? QSize(1600, 1200) : QSize(800, 600);
            window.resize(size);
            on_window_resize(tables.state(), table_hooks, size.width(), size.height());
            screen->resize(size);
            settle(app);
            game_clock::pause(game_clock::Seconds(0.2));
            settle(app);
        }
        std::vector<Card> deck = two_decks();
        std::shuffle(deck.begin(), deck.end(), random);
        std::vector<Card> hand;
        for (int i = 0; i < 25; ++i) {
            hand.push_back(deck[std::size_t(i)]);
            seat->set_hand(hand);
            screen->root->update_hand_display();
            settle(app, 1);
        }
        const std::vector<Card> bottom(deck.begin() + 100, deck.begin() + 108);
        live.with([&](LiveRound& f) { f.bottom_cards = bottom; });
        screen->root->update_bottom_display(1);
        settle(app);
        hand.insert(hand.end(), bottom.begin(), bottom.end());
        seat->set_hand(hand);
        screen->root->update_hand_display();
        settle(app);
        hand.resize(25);
        seat->set_hand(hand);
        screen->root->update_hand_display();
        screen->root->update_bottom_display(0);
        for (int trick = 0; trick < 25; ++trick) {
            for (int p = 0; p < 4; ++p) {
                const Card c = p == 0 ? hand.back() : deck[std::size_t(25 * p + trick)];
                screen->root->update_trick_display(rules_engine::Trick{{p, {c}}}, p);
                settle(app, 1);
            }
            hand.pop_back();
            seat->set_hand(hand);
            screen->root->update_hand_display();
            screen->root->clear_trick_display();
            settle(app, 1);
        }
        screen->root->clear_host_label();
        settle(app);
    }
    report(("after " + std::to_string(rounds) + " rounds:").c_str());
    const PictureCache& pictures = screen->root->scene().pictures();
    std::printf("card pictures kept: %d, %.1f MB (%d files decoded)\n", pictures.drawn_count(),
                double(pictures.drawn_bytes()) / (1 << 20), pictures.decoded_count());
    bench_memory::print_mapping_split("self", 25);
    return 0;
}
