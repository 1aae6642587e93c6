// The table's refresh after a window resize on the real screens, and the
// seats' lines of text at both window sizes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaro/round/live_round.h"
#include "screen_fixture.h"
#include "tessaro/screens/multi_player_screen.h"
#include "tessaro/screens/screen_build.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/window_scaling.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/text_fit.h"

namespace {

using namespace screens_test;
using tessaro::GameScreen;
using tessaro::screen_build::SeatLabel;

// The table fields of a window of this size, restored at the end.
class SizedTable {
public:
    explicit SizedTable(QSize size) : saved_(staged_tables().state().snapshot()) { apply(size); }
    void apply(QSize size) {
        scale = tessaro::scale_for_window(size.width(), size.height(), {800, 600}, tessaro::session().layout());
        tessaro::publish_table_scale(staged_tables().state(), scale);
    }
    ~SizedTable() {
        staged_shown().set(nullptr);
        staged_tables().state().with([&](tessaro::TableMetrics& f) { f = saved_; });
    }
    SizedTable(const SizedTable&) = delete;
    SizedTable& operator=(const SizedTable&) = delete;

    tessaro::TableMetrics scale;

private:
    tessaro::TableMetrics saved_;
};

std::unique_ptr<tessaro::TableScreen> build_screen(bool multi, QSize size) {
    staged();
    tessaro::session().IS_LOGGED_IN = true;
    if (multi) return std::make_unique<tessaro::MultiPlayerScreen>(staged_tables(), tessaro::MultiPlayerHandlers{}, size, "notice");
    return std::make_unique<tessaro::SinglePlayerScreen>(staged_tables(), tessaro::SinglePlayerHandlers{}, size);
}

// Built at 800x600, resized to 1600x1200 and refreshed: every text button of
// the table, the table's own button among them, takes the new font size, and
// the card back the new card size times the display scale (what the screens
// give it at construction), placed again for that size.
TEST(ScreenRefresh, ButtonFontsAndCardBackFollowTheResize) {
    staged();  // first: it sets up the table view's fields
    const double cds = staged_tables().environment().card_display_scale;
    for (const bool multi : {false, true}) {
        SizedTable table(QSize(800, 600));
        auto screen = build_screen(multi, {800, 600});
        show_at(*screen, {800, 600});
        const QSize deck_before = screen->deck_img->size();
        EXPECT_EQ(deck_before, QSize(int(std::lround(table.scale.card_width * cds)),
                                     int(std::lround(table.scale.card_height * cds))));
        table.apply(QSize(1600, 1200));
        staged_shown().set(screen->root);
        show_at(*screen, {1600, 1200});
        screen->root->update_ui(multi);
        const int px = int(std::lround(table.scale.font_size));
        ASSERT_GT(px, 0);
        int buttons = 0;
        for (const auto& w : screen->root->translatable_widgets) {
            if (auto* b = qobject_cast<widget_kit::RoundedButtonImg*>(w.data())) {
                EXPECT_EQ(b->font_size(), px) << b->objectName().toStdString();
                ++buttons;
            }
        }
        EXPECT_GE(buttons, 5) << multi;
        QWidget* own = multi ? static_cast<QWidget*>(screen->root->chat_button.data())
                             : static_cast<QWidget*>(screen->root->auto_play_button.data());
        auto* own_button = qobject_cast<widget_kit::RoundedButtonImg*>(own);
        ASSERT_TRUE(own_button) << multi;
        EXPECT_EQ(own_button->font_size(), px);
        EXPECT_EQ(screen->deck_img->size(), QSize(int(std::lround(table.scale.card_width * cds)),
                                                  int(std::lround(table.scale.card_height * cds))));
        EXPECT_GT(screen->deck_img->width(), deck_before.width());
        // Placed again for its new size: its right edge on the centre line,
        // its bottom edge half the display scale of its height above the middle.
        const QRect deck(screen->deck_img->mapTo(screen->root, QPoint(0, 0)), screen->deck_img->size());
        EXPECT_NEAR(deck.x() + deck.width(), 800, 2) << multi;
        EXPECT_NEAR(deck.y() + deck.height(), 600 - deck.height() * cds / 2, 2) << multi;
        delete_records(*screen);
    }
}

// Every caption of the table (buttons and caption labels) looks at first show
// as it does after a resize away and back: the same size wanted, the same
// size drawn, the same floor, in both languages and on both tables.
TEST(ScreenRefresh, CaptionsAtFirstShowAreTheCaptionsAfterAResize) {
    staged();
    struct Look {
        double wanted, shown;
        std::optional<double> floor;
        bool operator==(const Look&) const = default;
    };
    const auto looks = [](const tessaro::TableScreen& screen) {
        std::vector<std::pair<std::string, Look>> out;
        for (const auto& w : screen.root->translatable_widgets) {
            if (auto* b = qobject_cast<widget_kit::RoundedButtonImg*>(w.data()))
                out.push_back({b->objectName().toStdString(), {b->font_size(), b->shown_font_size(), b->min_font_size()}});
            else if (auto* l = qobject_cast<widget_kit::RoundedLabel*>(w.data()))
                out.push_back({l->objectName().toStdString(), {l->font_size(), l->shown_font_size(), std::nullopt}});
        }
        return out;
    };
    for (const char* language : {"ENG", "CHN"}) {
        tessaro::session().write([&](tessaro::SharedState& st) { st.language = language; });
        tessaro::session().set_gui_language(language, true);
        for (const bool multi : {false, true}) {
            SizedTable table(QSize(800, 600));
            auto screen = build_screen(multi, {800, 600});
            show_at(*screen, {800, 600});
            settle();
            const auto first = looks(*screen);
            ASSERT_GE(first.size(), 8u);
            for (const QSize size : {QSize(1600, 900), QSize(800, 600)}) {
                table.apply(size);
                show_at(*screen, size);
                screen->root->update_ui(multi);
                settle();
            }
            const auto back = looks(*screen);
            ASSERT_EQ(back.size(), first.size());
            for (std::size_t i = 0; i < first.size(); ++i) {
                const auto& [name, look] = first[i];
                EXPECT_EQ(look.wanted, back[i].second.wanted) << language << " " << name;
                EXPECT_EQ(look.shown, back[i].second.shown) << language << " " << name;
                EXPECT_EQ(look.floor, back[i].second.floor) << language << " " << name;
            }
            delete_records(*screen);
        }
    }
    tessaro::session().write([](tessaro::SharedState& st) { st.language = "ENG"; });
    tessaro::session().set_gui_language("ENG", true);
}

// The longest titles and a long name stay on one line inside their labels, in
// every seat and at both sizes, whole where they fit at the smallest font the
// labels allow; a name far too long ends in an ellipsis.
TEST(ScreenRefresh, SeatLinesStayOnOneLineInsideTheirLabels) {
    staged();
    const QString texts[] = {"Card Immortal", "Skilled Player", "Grandmaster", QStringLiteral("宗师")};
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        SizedTable table(size);
        auto screen = build_screen(false, size);
        show_at(*screen, size);
        for (std::size_t seat = 0; seat < 4; ++seat) {
            for (const QString& text : texts) {
                auto* label = dynamic_cast<SeatLabel*>(screen->seat_title[seat].data());
                ASSERT_TRUE(label) << seat;
                label->setText(text);
                EXPECT_FALSE(label->wordWrap());
                const QFont shown = label->shown_font();
                const QRect box = label->contentsRect();
                const QFontMetricsF metrics(shown);
                EXPECT_EQ(label->shown_text(), text) << seat << " at " << size.width();
                EXPECT_LE(metrics.horizontalAdvance(label->shown_text()), box.width() + 0.5)
                    << text.toStdString() << " seat " << seat << " at " << size.width();
                EXPECT_GE(shown.pixelSize(), std::floor(label->font().pixelSize() * SeatLabel::kMinFit));
                EXPECT_LE(shown.pixelSize(), label->font().pixelSize());
            }
        }
        auto* name = dynamic_cast<SeatLabel*>(screen->seat_nickname[1].data());
        ASSERT_TRUE(name);
        name->setText(QString(60, QChar('W')));
        EXPECT_TRUE(name->shown_text().endsWith(QChar(0x2026))) << name->shown_text().toStdString();
        EXPECT_LE(QFontMetricsF(name->shown_font()).horizontalAdvance(name->shown_text()),
                  name->contentsRect().width() + 0.5);
        // A short text keeps the label's own font.
        name->setText("Kim");
        EXPECT_EQ(name->shown_font().pixelSize(), name->font().pixelSize());
        delete_records(*screen);
    }
}

// Every text a kit label or button of the table draws, lying outside its box
// (half a pixel of rounding allowed), and every button text broken into lines.
std::vector<std::string> texts_outside(QWidget* top) {
    std::vector<std::string> out;
    const auto inside = [](const QRectF& box, const QRectF& text) {
        return box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(text);
    };
    for (auto* l : top->findChildren<widget_kit::RoundedLabel*>()) {
        if (l->text().isEmpty() || !l->isVisible()) continue;
        const QRectF box(l->contentsRect());
        if (!inside(box, widget_kit::text_bounds(l->text(), l->font(), box, int(l->alignment()))))
            out.push_back("label \"" + l->text().toStdString() + "\"");
    }
    for (auto* b : top->findChildren<widget_kit::RoundedButtonImg*>()) {
        if (b->text().isEmpty() || !b->isVisible()) continue;
        if (!inside(b->body_rect(), b->text_rect())) out.push_back("button \"" + b->text().toStdString() + "\"");
        // The table's buttons are one line high: a caption broken in two fills
        // the body to its edges and reads as two buttons.
        if (b->text_wrapped()) out.push_back("button \"" + b->text().toStdString() + "\" wrapped");
    }
    return out;
}

// Built at each size in each language, and built small then resized large:
// the captions and button texts of the table stay inside their boxes.
TEST(ScreenRefresh, EveryButtonAndCaptionTextFitsItsBoxAtBothSizesAndLanguages) {
    staged();
    for (const char* language : {"ENG", "CHN"}) {
        tessaro::session().write([&](tessaro::SharedState& st) { st.language = language; });
        tessaro::session().set_gui_language(language, true);
        for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
            SizedTable table(size);
            auto screen = build_screen(false, size);
            show_at(*screen, size);
            EXPECT_EQ(texts_outside(screen->root), std::vector<std::string>{}) << language << " " << size.width();
            if (size.width() == 800) {
                table.apply(QSize(1600, 1200));
                staged_shown().set(screen->root);
                show_at(*screen, {1600, 1200});
                screen->root->update_ui(false);
                show_at(*screen, {1600, 1200});
                EXPECT_EQ(texts_outside(screen->root), std::vector<std::string>{}) << language << " resized";
            }
            delete_records(*screen);
        }
    }
    tessaro::session().write([](tessaro::SharedState& st) { st.language = "ENG"; });
    tessaro::session().set_gui_language("ENG", true);
}

// On both tables, built at either size or built at one and resized to the other, in both
// languages: the card back, the card standing for the bottom and the own
// seat's played cards leave the action buttons and the message line free.
TEST(ScreenRefresh, NoCardCoversTheActionButtonsOrTheMessageLine) {
    staged();
    const auto in_root = [](const QWidget* w, const QWidget* root) { return QRect(w->mapTo(root, QPoint(0, 0)), w->size()); };
    for (const char* language : {"ENG", "CHN"}) {
        tessaro::session().write([&](tessaro::SharedState& st) { st.language = language; });
        tessaro::session().set_gui_language(language, true);
        for (const bool multi : {false, true}) {
            for (const auto& [built, shown] : {std::pair{QSize(800, 600), QSize(800, 600)},
                                               std::pair{QSize(1600, 1200), QSize(1600, 1200)},
                                               std::pair{QSize(800, 600), QSize(1600, 1200)},
                                               std::pair{QSize(1600, 1200), QSize(800, 600)}}) {
                SCOPED_TRACE(std::string(language) + (multi ? " online " : " single ") + std::to_string(built.width()) +
                             " shown at " + std::to_string(shown.width()));
                SizedTable table(built);
                auto screen = build_screen(multi, built);
                show_at(*screen, built);
                if (built != shown) {
                    table.apply(shown);
                    staged_shown().set(screen->root);
                    show_at(*screen, shown);
                    screen->root->update_ui(multi);
                    show_at(*screen, shown);
                }
                GameScreen* root = screen->root;
                root->message_label->setText("A message of one line");
                std::vector<std::pair<std::string, QRect>> cards = {{"card back", in_root(root->deck_img, root)}};
                root->update_bottom_display(1);
                root->update_trick_display({{0, {rules_engine::Card{rules_engine::Rank::A, rules_engine::Suit::Club}}}}, 0);
                QApplication::processEvents();
                for (QWidget* c : root->bottom_layer()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    if (!c->isHidden()) cards.emplace_back("bottom", in_root(c, root));
                for (QWidget* c : root->trick_layer(0)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    if (!c->isHidden()) cards.emplace_back("own trick", in_root(c, root));
                const QWidget* lines[] = {screen->reselect_button.data(), root->assign_button.data(),
                                          root->play_button.data(), root->message_label.data()};
                for (const QWidget* button : lines) {
                    const QRect b = in_root(button, root);
                    for (const auto& [what, r] : cards) {
                        // The own played card may reach into the message box's
                        // top margin, never down to its line of text.
                        if (what == "own trick" && button == root->message_label.data()) {
                            EXPECT_LT(r.bottom(), b.center().y() - button->fontMetrics().height() / 2)
                                << "own trick over the message line";
                            continue;
                        }
                        EXPECT_FALSE(r.intersects(b)) << what << " " << r.x() << "," << r.y() << " " << r.width() << "x"
                                                      << r.height() << " over " << button->objectName().toStdString()
                                                      << " " << b.x() << "," << b.y() << " " << b.width() << "x" << b.height();
                    }
                }
                delete_records(*screen);
            }
        }
    }
    tessaro::session().write([](tessaro::SharedState& st) { st.language = "ENG"; });
    tessaro::session().set_gui_language("ENG", true);
}

}  // namespace
