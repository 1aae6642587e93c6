// One theme switch and one language switch of the whole single-player table,
// offscreen, each followed by a repaint, and one resize of the window
// between 800x600 and 1600x1200 as the shell handles it. With the argument
// "cards" 1 the table shows a round under way: a 25-card hand, the 8 cards
// of the bottom and a trick of four. The CPU column is the GUI thread's.
#include <QApplication>

#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "asset_finder/asset_finder.h"
#include "rules_engine/card_model.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/round/live_round.h"
#include "tessaro/scene/card_pictures.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/table/human_input.h"
#include "tessaro/round/live_table_round.h"
#include "tessaro/progress/theme_language.h"
#include "tessaro/table/shown_table.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"

using namespace tessaro;

namespace {

// Owns everything a benchmark run needs: the round store, the table context, the window and the
// screen in it, plus the targets that the switch functions act on. Each benchmark function builds
// its own Table, while the session behind it is started once and shared. Member order matters:
// members are built from top to bottom and destroyed from bottom to top.
struct Table {
    Table() {
        // Static because the session keeps working with a pointer to it after this constructor
        // returns, and later Tables use the same session. The static bool below makes init_session
        // run once per process, however often the benchmark library calls a function again.
        static asset_finder::Finder finder(asset_finder::Platform::current(), std::filesystem::path(TESSARO_PACKAGE_DIR));
        static bool started = [] {
            SessionStartup s;
            s.assets = &finder;
            init_session(s);
            return true;
        }();
        (void)started;
        // The screen is built from tables, so the context gets its round source and file lookup
        // first. The lookup lambda can use finder without capturing it because finder is static.
        TableEnvironment env;
        env.round = tessaro::live_table_round(live);
        env.must_find = [](std::string_view rel) { return finder.must_find(rel); };
        tables.init(env);
        window.resize(1600, 1200);
        screen = new SinglePlayerScreen(tables, {}, QSize(1600, 1200), {}, &window);
        shown.set(screen->root);
        targets.shown = &shown;
        targets.window = &window;
        targets.live_round = &live;
        window.show();
        // Handles the events of the first show here, so they are not counted in the first timed
        // iteration.
        QApplication::processEvents();
    }
    // Lets go of the screen's root while the window and screen still exist; the members are
    // destroyed only after this body.
    ~Table() { shown.set(nullptr); }
    // A round under way on the table.
    void deal() {
        // Two copies of 52 cards without jokers, 104 in all, where card (d, s, r) sits at 52d +
        // 13s + r. The slices below do not overlap: 0 to 24 is the hand, 30 to 33 and 100 to 103
        // the bottom, 40 to 43 the trick.
        std::vector<rules_engine::Card> deck;
        for (int d = 0; d < 2; ++d)
            for (int s = 0; s < 4; ++s)
                for (int r = 0; r < 13; ++r)
                    deck.push_back({static_cast<rules_engine::Rank>(r), static_cast<rules_engine::Suit>(s)});
        auto seat = std::make_shared<HumanInput>(0);
        seat->set_hand({deck.begin(), deck.begin() + 25});
        // The round is changed only inside this callback. It must come before the display updates
        // below, which are there to show the new hand and bottom.
        live.with([&](LiveRound& r) {
            r.human_input = seat;
            r.bottom_cards = {deck.begin() + 100, deck.begin() + 104};
            r.bottom_cards.insert(r.bottom_cards.end(), deck.begin() + 30, deck.begin() + 34);
        });
        GameScreen* root = screen->root;
        root->update_hand_display();
        root->update_bottom_display(2);
        // Each call passes a trick holding a single play, the one of seat p, so four calls fill
        // the four places. Seat 2, for example, plays deck[42].
        for (int p = 0; p < 4; ++p) root->update_trick_display(rules_engine::Trick{{p, {deck[std::size_t(40 + p)]}}}, p);
        // Handling events can post new ones, such as layout requests, so several passes are made
        // before timing starts.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // Changes the window first, then passes the new size to the table state and hooks, then to the
    // screen. The closing repaint is synchronous, so painting is part of the measured time.
    void resize_window(QSize size) {
        window.resize(size);
        on_window_resize(tables.state(), table_hooks, size.width(), size.height());
        screen->resize(size);
        QApplication::processEvents();
        window.repaint();
    }
    RoundStore live;
    TableViewHooks table_hooks;
    TableContext tables;
    // Built from tables and table_hooks, so it has to be declared after both.
    ShownTable shown{tables, table_hooks};
    QWidget window;
    SinglePlayerScreen* screen = nullptr;
    SwitchTargets targets;
};

// Argument 0 measures the bare table, 1 the table after deal().
void BM_ThemeSwitch(benchmark::State& state) {
    Table t;
    if (state.range(0)) t.deal();
    bool night = false;
    for (auto _ : state) {
        // The flag flips before it is read: the first iteration picks Night, the second Morning,
        // so successive iterations never ask for the same theme.
        on_theme_selected(t.targets, nullptr, (night = !night) ? "Night" : "Morning");
        t.window.repaint();
    }
    state.counters["widgets"] = double(theme_visit_order(t.screen->root).size());
}
BENCHMARK(BM_ThemeSwitch)->ArgName("cards")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LanguageSwitch(benchmark::State& state) {
    Table t;
    if (state.range(0)) t.deal();
    for (auto _ : state) {
        change_gui_language(t.targets, nullptr);
        t.window.repaint();
    }
}
BENCHMARK(BM_LanguageSwitch)->ArgName("cards")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Resize(benchmark::State& state) {
    Table t;
    // Set only for this benchmark, and before the first resize, since resize_window passes these
    // hooks on.
    t.table_hooks.app_window = &t.window;
    if (state.range(0)) t.deal();
    bool large = true;
    const PictureCache& pictures = t.screen->root->scene().pictures();
    // Draws both sizes once, untimed. large goes true, false, true, so the window ends at
    // 1600x1200 and the first timed resize goes to 800x600, a real change.
    for (int i = 0; i < 2; ++i) t.resize_window((large = !large) ? QSize(1600, 1200) : QSize(800, 600));
    const int decoded = pictures.decoded_count();
    for (auto _ : state) t.resize_window((large = !large) ? QSize(1600, 1200) : QSize(800, 600));
    // Card faces decoded per resize once both sizes were drawn.
    state.counters["faces_decoded"] = double(pictures.decoded_count() - decoded) / double(state.iterations());
    // A total at the end of the run in units of 2^20 bytes, not a figure per resize.
    state.counters["cache_MB"] = double(pictures.drawn_bytes()) / (1 << 20);
}
BENCHMARK(BM_Resize)->ArgName("cards")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin when constructed. A variable that
    // is set but empty counts as unset here.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
