/*
 * Builds the surroundings table tests run in: cards parsed from text, card pictures on disk, a
 * table environment reading them, and a table root with its anchors in place. An environment
 * starts from the asset directory; the overload taking a round store adds the callbacks that claim
 * calls on that store. TestTable joins store, context and root, and its destructor undoes this in
 * a set order. ScopedLiveRound and LogCapture likewise change shared state on construction and put
 * it back on destruction. The pump functions stand in for a running event loop, so queued
 * callbacks, events and deferred deletions happen only when a test asks.
 */
#include "table_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "asset_finder/asset_finder.h"
#include "tessaro/round/round_state.h"
#include "widget_kit/coords.h"
#include "widget_kit/gui_dispatcher.h"
#include "tessaro_storage/named_logger.h"
#include "tessaro/round/live_round.h"
#include "tessaro/round/round_state.h"
#include "tessaro/scene/card_pictures.h"
#include "tessaro/round/worker_context.h"
#include "tessaro/round/live_table_round.h"

namespace table_test {

// The last character is the suit and what precedes it the rank: "10H" splits into "10" and 'H',
// and "10" sits at index 8 of the list. The text must not be empty.
Card card(const std::string& t) {
    // Jokers come first because the split below would read "BJ" as rank "B" with suit 'J'.
    if (t == "BJ") return rules_engine::BLACK_JOKER;
    if (t == "RJ") return rules_engine::RED_JOKER;
    const std::string r = t.substr(0, t.size() - 1);
    // The index found here is cast straight to Rank, so this list must keep the order of that
    // enum.
    static const std::vector<std::string> ranks{"2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"};
    Card c{};
    for (std::size_t i = 0; i < ranks.size(); ++i)
        if (ranks[i] == r) c.rank = static_cast<Rank>(i);
    switch (t.back()) {
        case 'S': c.suit = Suit::Spade; break;
        case 'H': c.suit = Suit::Heart; break;
        case 'C': c.suit = Suit::Club; break;
        default: c.suit = Suit::Diamond; break;
    }
    return c;
}

std::vector<Card> cards(const std::string& texts) {
    std::vector<Card> out;
    std::size_t pos = 0;
    while (pos < texts.size()) {
        auto end = texts.find(' ', pos);
        if (end == std::string::npos) end = texts.size();
        // Leading or doubled spaces give end == pos and are skipped, so card() is never handed an
        // empty text.
        if (end > pos) out.push_back(card(texts.substr(pos, end - pos)));
        // For the last word end is texts.size(), so pos ends up one past it and the loop stops.
        pos = end + 1;
    }
    return out;
}

namespace {
void draw_png(const QString& path, const QString& label, QColor colour) {
    QImage img(140, 200, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 3));
    // The pen is 3 wide and centred on the outline, so an inset of 1 keeps the whole frame inside
    // the 140 by 200 image.
    p.drawRect(1, 1, 137, 197);
    p.setPen(colour);
    QFont f = p.font();
    f.setPixelSize(44);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(6, 4, 130, 60), Qt::AlignLeft | Qt::AlignTop, label);
    p.drawText(QRect(0, 60, 140, 100), Qt::AlignCenter, label);
    // The painter must let go of the image before it is saved.
    p.end();
    img.save(path);
}
}  // namespace

// Settles on one directory at the first call and returns that same one afterwards; changing the
// environment variable later has no effect.
const QString& asset_dir() {
    // The screenshot program points this at the staged package to show the real pictures.
    static const QString real = qEnvironmentVariable("TESSARO_TABLE_ASSETS");
    // Returning here comes before the statics below are reached, so no temporary directory is
    // created when real pictures are used.
    if (!real.isEmpty()) return real;
    // Static, so the directory lasts until the program exits and is then removed with its
    // contents.
    static QTemporaryDir dir;
    // The initialiser of a static runs once, which is what keeps later calls from drawing the
    // pictures again.
    static bool made = [] {
        QDir(dir.path()).mkpath("cards");
        QDir(dir.path()).mkpath("images");
        const char* suits = "SHCD";
        const char* marks[] = {"\u2660", "\u2665", "\u2663", "\u2666"};
        for (int s = 0; s < 4; ++s)
            for (int r = 0; r < 13; ++r) {
                // Both loop counters are cast to the enums, so rn and marks must follow the enum
                // order. For s = 1 and r = 8 the picture reads "10" with a heart, in red because s
                // is odd.
                Card c{static_cast<Rank>(r), static_cast<Suit>(s)};
                static const char* rn[] = {"2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"};
                (void)suits;
                draw_png(dir.path() + "/cards/" + QString::fromStdString(tessaro::card_picture_name(c)),
                         QString(rn[r]) + QString::fromUtf8(marks[s]), s % 2 ? Qt::red : Qt::black);
            }
        draw_png(dir.path() + "/cards/BJ.png", "BJ", Qt::black);
        draw_png(dir.path() + "/cards/RJ.png", "RJ", Qt::red);
        // The label is the first two letters of the file name: "sp" for spade.png, "BJ" for
        // BJ2.png.
        for (const char* icon : {"spade.png", "heart.png", "club.png", "diamond.png", "BJ2.png", "RJ2.png", "empty.png"})
            draw_png(dir.path() + "/cards/" + icon, QString(icon).left(2), Qt::darkGreen);
        QImage back(140, 200, QImage::Format_ARGB32);
        back.fill(QColor(30, 60, 160));
        back.save(dir.path() + "/images/cardback.png");
        draw_png(dir.path() + "/images/empty.png", "", Qt::white);
        return true;
    }();
    (void)made;
    // The function returns a reference, so the path needs a static of its own instead of the
    // temporary that dir.path() yields.
    static const QString path = dir.path();
    return path;
}

tessaro::TableEnvironment test_environment() {
    tessaro::TableEnvironment env;
    env.metrics.font_size = 15;
    env.metrics.card_width = 70;
    env.metrics.card_height = 100;
    env.metrics.overlap_step_width = 25;
    env.metrics.overlap_step_height = 25;
    const QString base = asset_dir();
    // Holds its own copy of base, so the lookup works after this function returns. A missing file
    // raises AssetNotFound with the relative name rather than giving back an unusable path.
    env.must_find = [base](std::string_view rel) -> std::string {
        // A string_view need not end in a null character, hence the explicit length.
        const QString path = base + "/" + QString::fromUtf8(rel.data(), qsizetype(rel.size()));
        if (!QFileInfo::exists(path)) throw asset_finder::AssetNotFound("Asset not found: " + std::string(rel));
        return path.toStdString();
    };
    env.card_back = (base + "/images/cardback.png").toStdString();
    env.empty_image = (base + "/images/empty.png").toStdString();
    env.nickname = [] { return std::string("Robin"); };
    env.avatar_file = [](int seat) { return "avatars/avatar_" + std::to_string(seat) + ".png"; };
    env.player_level_titles = [] { return std::vector<std::string>{"Novice", "Apprentice", "Adept", "Expert"}; };
    env.player_host_text = [] { return std::string("Host"); };
    env.auto_button_text = [] { return std::string("Auto"); };
    return env;
}

tessaro::TableEnvironment test_environment(tessaro::RoundStore& live) {
    tessaro::TableEnvironment env = test_environment();
    // The callbacks keep this bare pointer, so the store must outlive every use of the
    // environment.
    tessaro::RoundStore* round = &live;
    env.report_call = [round](int seat, Suit suit, double deal_wait_time) {
        return tessaro::claim_call(*round, seat, suit, deal_wait_time);
    };
    env.report_anti_call = [round](Suit name) { return tessaro::claim_anti_call(*round, name); };
    env.round = tessaro::live_table_round(live);
    return env;
}

// Owns both store and context. The references bind to what the owning pointers hold, so each
// pointer has to stay declared before its reference in the struct.
TestTable::TestTable(int w, int h)
    : own_live(std::make_unique<tessaro::RoundStore>()),
      live(*own_live),
      own_context(std::make_unique<tessaro::TableContext>()),
      context(*own_context) {
    build(w, h);
}

TestTable::TestTable(tessaro::RoundStore& round, int w, int h)
    : live(round), own_context(std::make_unique<tessaro::TableContext>()), context(*own_context) {
    build(w, h);
}

// Own store with a borrowed context: the one combination where the context outlives the round it
// was set up with, which the destructor has to handle.
TestTable::TestTable(tessaro::TableContext& given, int w, int h)
    : own_live(std::make_unique<tessaro::RoundStore>()), live(*own_live), context(given) {
    build(w, h);
}

TestTable::TestTable(tessaro::RoundStore& round, tessaro::TableContext& given, int w, int h)
    : live(round), context(given) {
    build(w, h);
}

// Shared by the constructors. The widgets are children of the root, directly or through another
// anchor, so deleting the root deletes them too.
void TestTable::build(int w, int h) {
    root = std::make_unique<tessaro::GameScreen>(context);
    context.init(test_environment(live));
    auto* r = root.get();
    r->resize(w, h);
    // The argument only names the label at the call site; it is ignored and the labels start out
    // empty.
    auto label = [r](const char*) { return new QLabel(r); };
    r->top_bar = new QWidget(r);
    r->bottom_bar = new QWidget(r);
    r->hand_layout = new QWidget(r->bottom_bar);
    r->bottom_card_box = new QWidget(r);
    r->deck_img = new QWidget(r->bottom_card_box);
    r->message_label = label("message");
    r->score_label_2 = label("score");
    r->called_img = new widget_kit::AsyncImage({}, r);
    r->trump_img = new widget_kit::AsyncImage({}, r);
    r->play_button = new QPushButton("Play", r);
    r->assign_button = new QPushButton("Assign", r);
    r->save_button = new QPushButton("Save", r);
    r->history_button = new QPushButton("History", r);
    r->auto_play_button = new QPushButton("Manual", r);
    r->chat_button = new QPushButton("Chat", r);
    for (auto& b : r->calling_buttons) b = new QPushButton(r);
    for (int i = 0; i < 4; ++i) {
        r->player_img[std::size_t(i)] = new widget_kit::AsyncImage({}, r);
        r->player_name_label[std::size_t(i)] = label("name");
        r->player_title_label[std::size_t(i)] = label("title");
        r->player_host_label[std::size_t(i)] = label("host");
        r->player_trick_box[std::size_t(i)] = new QWidget(r);
    }
    // Comes after the assignments above, once the anchors exist.
    r->name_widgets();
    resize(w, h);
    r->show();
    shown.set(r);
    seat = std::make_shared<tessaro::HumanInput>(0);
    // The store gets the same HumanInput that the test holds in seat, so input given through
    // either reaches one object.
    live.with([&](tessaro::LiveRound& f) { f.human_input = seat; });
}

// Anchors at fixed fractions of the window, in the manner of a table screen.
void TestTable::resize(int w, int h) {
    auto* r = root.get();
    r->resize(w, h);
    r->top_bar->setGeometry(0, 0, w, int(h * 0.06));
    r->bottom_bar->setGeometry(0, int(h * 0.8), w, int(h * 0.2));
    // Relative to bottom_bar, its parent, hence y = 0. In an 800 by 600 window the bar starts at y
    // = 480 and the hand is 480 wide from x = 160.
    r->hand_layout->setGeometry(int(w * 0.2), 0, int(w * 0.6), int(h * 0.2));
    r->bottom_card_box->setGeometry(int(w * 0.4), int(h * 0.35), int(w * 0.2), int(h * 0.2));
    // The own avatar above the level of the hand, so that a fan of 25 cards
    // at these metrics keeps the centre.
    const QRect avatars[4] = {{int(w * 0.02), int(h * 0.66), int(w * 0.08), int(w * 0.08)},
                              {int(w * 0.9), int(h * 0.42), int(w * 0.08), int(w * 0.08)},
                              {int(w * 0.62), int(h * 0.08), int(w * 0.08), int(w * 0.08)},
                              {int(w * 0.02), int(h * 0.42), int(w * 0.08), int(w * 0.08)}};
    // Index is the seat: 0 lower left, 1 right, 2 top, 3 left. Both sides come from the width, so
    // avatars stay square, 64 by 64 at a width of 800.
    for (int i = 0; i < 4; ++i) r->player_img[std::size_t(i)]->setGeometry(avatars[i]);
    r->player_trick_box[2]->setGeometry(int(w * 0.3), int(h * 0.06), int(w * 0.4), int(h * 0.16));
    r->player_trick_box[0]->setGeometry(int(w * 0.3), int(h * 0.55), int(w * 0.4), int(h * 0.16));
    r->player_trick_box[1]->setGeometry(int(w * 0.7), int(h * 0.3), int(w * 0.15), int(h * 0.3));
    r->player_trick_box[3]->setGeometry(int(w * 0.15), int(h * 0.3), int(w * 0.15), int(h * 0.3));
}

// Takes the table off display and withdraws the human seat first, while root and store still
// exist; a borrowed store would otherwise keep this table's input.
TestTable::~TestTable() {
    shown.set(nullptr);
    live.with([](tessaro::LiveRound& f) { f.human_input.reset(); });
    // A context given to this table no longer reaches the round it owned.
    if (own_live && !own_context) context.init(test_environment());
    root.reset();
    // Carries out pending deleteLater() calls now, so they do not linger into the next test.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The previous live round is read in the initialiser list, before set_live() replaces it.
ScopedLiveRound::ScopedLiveRound(tessaro::RoundStore& store)
    : live(store), round(live.gate().next_round_number()), previous(live.gate().live()) {
    live.gate().set_live(round);
    tessaro::open_call_window(live, round);
}

// Closes both windows whether or not the test already did, then restores the earlier round; after
// close_deal() the call window is therefore closed a second time.
ScopedLiveRound::~ScopedLiveRound() {
    tessaro::close_call_window(live);
    (void)tessaro::close_anti_call_window(live);
    live.gate().set_live(previous);
}

void ScopedLiveRound::close_deal() { tessaro::close_call_window(live); }

void ScopedLiveRound::open_prompt(const std::shared_ptr<tessaro::HumanInput>& seat, std::vector<Suit> offered) {
    tessaro::open_anti_call_window(live, seat, round, std::move(offered));
}

std::optional<Suit> ScopedLiveRound::close_prompt() { return tessaro::close_anti_call_window(live); }

// The ring buffer keeps the latest 64 messages; beyond that the oldest are dropped.
LogCapture::LogCapture() : sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    tessaro_log::root()->sinks().push_back(sink);
}
LogCapture::~LogCapture() {
    auto& sinks = tessaro_log::root()->sinks();
    // Compares pointers, so only this capture's sink goes and other sinks of the logger stay.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}
std::vector<std::string> LogCapture::lines() const { return sink->last_formatted(); }

// The predicate is tested first, so one that already holds returns true without running any event.
// The limit is real time, independent of a manual game clock.
bool pump_until(const std::function<bool()>& pred) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > 2000) return false;
        widget_kit::run_due_callbacks();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents() does not carry out deferred deletions here, so they are sent explicitly.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Repeats because a callback can post events and an event can queue callbacks; the fixed count
// means it never waits for a condition.
void pump() {
    for (int i = 0; i < 3; ++i) {
        widget_kit::run_due_callbacks();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The root must be an ancestor of the item, as mapTo() requires. The y axis is flipped: a card 100
// high with its top at 480 in a 600 high root gets y = 20.
QRectF window_geometry(const QWidget* item, const QWidget* root) {
    const QPoint tl = item->mapTo(root, QPoint(0, 0));
    return widget_kit::top_left_to_bottom_left(QRectF(tl, QSizeF(item->size())), root->height());
}

}  // namespace table_test
