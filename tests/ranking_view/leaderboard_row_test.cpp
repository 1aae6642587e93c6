/*
 * These tests drive a leaderboard row through its setters and then read each cell twice: as the
 * text the row holds and as what its QLabel was given. Medal ranks and the status are held as
 * square-bracket markup, which reaches the label as rich text, while player and score stay plain
 * text throughout. The last test checks the markup converter by itself. The rows contain QLabels,
 * so a QApplication must exist before any test here runs.
 */
#include <QLabel>

#include <gtest/gtest.h>

#include "ranking_view/leaderboard_row.h"
#include "ranking_view/markup.h"

using namespace ranking_view;
using Col = LeaderboardRow::Column;

TEST(LeaderboardRow, ANewRowShowsZeroesAndOfflineOnItsBackground) {
    for (const bool alt : {false, true}) {
        LeaderboardRow row({.alt = alt});
        EXPECT_EQ(row.cell_text(Col::Rank), "0");
        EXPECT_FALSE(row.cell_markup(Col::Rank));
        EXPECT_EQ(row.cell_text(Col::Player), "");
        EXPECT_EQ(row.cell_text(Col::Level), "0");
        EXPECT_EQ(row.cell_text(Col::Score), "");
        // The status cell is already markup before any set_status call, unlike the rank cell,
        // whose zero is plain.
        EXPECT_EQ(row.cell_text(Col::Status), "[color=AAAAAA]Offline[/color]");
        EXPECT_TRUE(row.cell_markup(Col::Status));
        EXPECT_EQ(row.bg_color(), alt ? row.alt_bg() : row.row_bg());
        EXPECT_EQ(row.row_height(), widget_kit::dp(32));
    }
}

// A medal goes by numeric value and the text by the number's kind: 1.0 is gold like 1 but still
// reads "1.0", while 2.5 gets no colour, so ranks are not rounded or truncated to a medal.
TEST(LeaderboardRow, MedalRanksAreColouredAndKeepTheNumbersKind) {
    const struct {
        Number rank;
        const char* text;
        bool markup;
    } cases[] = {
        {1, "[color=FFD700]1[/color]", true},   {2, "[color=C0C0C0]2[/color]", true},
        {3, "[color=CD7F32]3[/color]", true},   {4, "4", false},
        {1.0, "[color=FFD700]1.0[/color]", true}, {2.5, "2.5", false},
        {57, "57", false},
    };
    LeaderboardRow row;
    for (const auto& c : cases) {
        row.set_rank(c.rank);
        EXPECT_EQ(row.cell_text(Col::Rank), c.text);
        EXPECT_EQ(row.cell_markup(Col::Rank), c.markup);
        EXPECT_EQ(row.cell_label(Col::Rank)->textFormat(), c.markup ? Qt::RichText : Qt::PlainText);
    }
    // Going from a medal to an ordinary rank on the same row must clear the colour left by the
    // earlier value, in the held text and in the label.
    row.set_rank(3);
    row.set_rank(4);
    EXPECT_EQ(row.cell_text(Col::Rank), "4");
    EXPECT_EQ(row.cell_label(Col::Rank)->text(), "4");
    row.set_rank(1);
    EXPECT_EQ(row.cell_label(Col::Rank)->text(), "<span style=\"color:#FFD700\">1</span>");
    row.set_level(12.0);
    EXPECT_EQ(row.cell_text(Col::Level), "12.0");
}

TEST(LeaderboardRow, StatusIsOnlineForTheWordInAnyCaseAndEnglishInBothLanguages) {
    for (const char* language : {"ENG", "CHN"}) {
        LeaderboardRow row({.language = language});
        for (const char* online : {"online", "Online", "ONLINE"}) {
            row.set_status(online);
            EXPECT_EQ(row.cell_text(Col::Status), "[color=00FF88]Online[/color]") << online;
        }
        // The word must match whole: "online " with its trailing space counts as offline, as do an
        // empty and an unknown status.
        for (const char* offline : {"Offline", "away", "", "online "}) {
            row.set_status(offline);
            EXPECT_EQ(row.cell_text(Col::Status), "[color=AAAAAA]Offline[/color]") << offline;
        }
    }
}

TEST(LeaderboardRow, TheOwnRowTakesItsBackgroundAlsoWhenAlternate) {
    for (const bool alt : {false, true}) {
        LeaderboardRow row({.alt = alt});
        row.set_is_me(true);
        EXPECT_EQ(row.bg_color(), row.me_bg());
        row.set_is_me(false);
        EXPECT_EQ(row.bg_color(), alt ? row.alt_bg() : row.row_bg());
    }
    // A background change shows at the next data change only.
    LeaderboardRow row;
    row.set_row_bg({0.5, 0, 0, 1});
    EXPECT_EQ(row.bg_color(), (Rgba{0.12, 0.12, 0.14, 1}));
    // set_score serves as the data change here; until it runs, bg_color still gives the former
    // colour.
    row.set_score("10");
    EXPECT_EQ(row.bg_color(), (Rgba{0.5, 0, 0, 1}));
}

TEST(LeaderboardRow, PlayerAndScoreShowExactlyAsHeld) {
    LeaderboardRow row;
    const QString long_name(10000, QLatin1Char('W'));
    // Names that look like HTML, entities or the row's own colour tags must come through
    // unchanged, and 10000 letters must not make the row taller.
    for (const QString& name : {QString("<b>x</b>"), QString("[b]x[/b]"), QString("&amp;"),
                                QString("[color=FF0000]red[/color]"), QString("Ann (Me)"), long_name}) {
        row.set_player(name);
        row.set_score(name);
        for (const Col c : {Col::Player, Col::Score}) {
            EXPECT_EQ(row.cell_text(c), name);
            EXPECT_FALSE(row.cell_markup(c));
            // The format has to be set explicitly, since QLabel's default AutoText would draw
            // "<b>x</b>" as a bold x.
            EXPECT_EQ(row.cell_label(c)->textFormat(), Qt::PlainText);
            EXPECT_EQ(row.cell_label(c)->text(), name);
        }
        EXPECT_EQ(row.row_height(), widget_kit::dp(32));
    }
}

TEST(LeaderboardRow, StylesSetFontsAndColoursOfEveryCellAndKeepWhatIsHeld) {
    LeaderboardRow row;
    row.set_styles(20.0, Rgba{1, 0, 0, 1}, Rgba{0.2, 0.2, 0.2, 1});
    // nullopt means "leave as it is": the font goes from 20 to 24 while both colours from the
    // first call stay.
    row.set_styles(24.0, std::nullopt, std::nullopt);
    EXPECT_EQ(row.font_sp(), 24.0);
    EXPECT_EQ(row.text_color(), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(row.row_bg_color(), (Rgba{0.2, 0.2, 0.2, 1}));
    EXPECT_EQ(row.bg_color(), row.row_bg()) << "the theme's row colour is kept, not drawn";
    // The expected size comes from the same helper and is compared in points, so the check holds
    // whatever the screen's pixel density.
    const QFont reference = widget_kit::font_with_px(24.0);
    for (int c = 0; c < LeaderboardRow::kColumns; ++c) {
        QLabel* label = row.cell_label(Col(c));
        EXPECT_DOUBLE_EQ(label->font().pointSizeF(), reference.pointSizeF());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    }
}

// Escaping and tag conversion must not disturb each other: the typed "<i>" is escaped while the
// "<b>" made from "[b]" survives. An unknown tag such as "[size=9]" stays as literal text.
TEST(Markup, ColourTagsBecomeSpansAndEverythingElseIsEscaped) {
    const std::pair<QString, QString> cases[] = {
        {"[color=FFD700]1[/color]", "<span style=\"color:#FFD700\">1</span>"},
        {"[color=00FF88]Online[/color]", "<span style=\"color:#00FF88\">Online</span>"},
        {"[b]x[/b] & <i>", "<b>x</b> &amp; &lt;i&gt;"},
        {"[size=9]x", "[size=9]x"},
        {"a\nb", "a<br>b"},
    };
    for (const auto& [markup, rich] : cases) EXPECT_EQ(markup_to_rich_text(markup), rich) << markup.toStdString();
}
