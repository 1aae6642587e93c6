// The single-player table's message line: every message the table shows fits
// the line's box at the smallest and a large window, in both languages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

#include "screen_fixture.h"
#include "tessaro/progress/player_records.h"
#include "tessaro/round/save_load.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/app_services/service_checks.h"
#include "tessaro/table/session_environment.h"
#include "tessaro/round/live_table_round.h"

namespace {

using tessaro::GameScreen;
using tessaro::screen_build::MessageLabel;
using namespace screens_test;
using rules_engine::Suit;

// Every message of the language files that goes to the message line, and the
// round's and the table's own, with their longest inserts.
std::vector<std::string> table_messages(bool chinese) {
    const auto t = tessaro::session().texts();
    std::vector<std::string> out = {
        t->baguo_message,
        t->assign_message,
        t->play_message_0,
        t->play_message_1,
        t->play_message_2,
        t->play_message_3,
        t->play_message_4,
        t->play_message_5,
        t->play_message_6,
        t->flush_message_1,
        t->flush_message_2,
        t->flush_message_3,
        t->flush_message_S,
        t->protect_host_message_s,
        t->protect_host_message_f,
        t->no_call_message,
        t->wait_anti_call_message,
        t->ask_anti_call_message + "10",
        t->wait_assign_bottom_message,
        t->no_anti_call_message,
        t->reveal_called_card_message + t->suit_name(Suit::Diamond) + " .",
        t->reveal_called_card_message + t->suit_name(Suit::BJ) + " .",
        t->partner_revealed_message,
        t->show_trick_history_message,
        t->complete_trick_history_message,
        tessaro::exp_award_message(1000, chinese),
        tessaro::login_reminder_message(10, chinese),
        tessaro::load_limit_message(3, chinese),
    };
    const std::vector<std::pair<std::string, std::string>> fixed = {
        {"Starting a new round", "开始新的一局"},
        {"Some features are not available in offline mode.", "离线模式下无法享用一些功能。"},
        {"The rest of the cards are dealt.", "剩下的牌发完了。"},
        {"Player 2 called the card and is the host of this round.", "玩家 2 亮牌了，是本轮的庄家。"},
        {"You are assigned as the host of this round.", "你被分配为本轮的庄家。"},
        {"Player 3 is assigned as the host of this round.", "玩家 3 被分配为本轮的庄家。"},
        {"You've selected 12 cards, click the 'Assign' button to put them to the bottom.",
         "你选了 12 张牌，点击“确定”按钮将其放到底牌。"},
        {"Host plays 1-v-3.", "庄家 1-v-3"},
        {"Player 3 anti-called trump suit: BJ", "玩家 3 反主了 " + t->suit_name(Suit::BJ) + "。"},
        {"You called the suit " + t->suit_name(Suit::Diamond) + " and is the host of this round.",
         "你 亮了 " + t->suit_name(Suit::Diamond) + "，是本轮的庄家。"},
        {"You anti_called trump suit: " + t->suit_name(Suit::BJ), "你 反主了 " + t->suit_name(Suit::BJ) + "。"},
        {"Cannot assign both called cards to bottom.", "不能将两张亮主牌都放到底牌。"},
        {"No saved game state found.", "没有存档资料."},
        {"Please log in first.", "请先登入账号."},
        {"Verifying saved game state...", "验证存档资料..."},
        {"Cannot retrieve saved game state.", "无法获取存档资料."},
        {"Game state does not match the saved one.", "存档资料不匹配."},
        {"showing login reminder ...", "提醒注册登录..."},
        {"opening login window ...", "打开登录窗口..."},
        {"Now you can continue.", "您现在可以继续了。"},
        {"Opening link ...", "正在打开链接。。。"},
        {"Logged out.", "已登出游戏。"},
        {"Need Table's server connection to start a new game.", "需要牌桌的服务器链接才能开始游戏。"},
        {"Need Table ID to start a new game.", "需要牌桌号才能开始游戏。"},
        // A table chat line: the sender's text is as long as the sender made it.
        {"Robin says: Shall we play one more round after this one? The attackers are close to the limit, so keep "
         "your points and lead the trumps!",
         "Robin 说: 这一局打完以后我们再来一局吧？闲家已经快到上限了，大家一定要守住分数，先出主牌，把大牌留到最后再出！"},
    };
    for (const auto& [eng, chn] : fixed) out.push_back(chinese ? chn : eng);
    // The notices the table is built with.
    tessaro::ServiceConnections notices;
    tessaro::version_message("10.20.30", "1.1", chinese, notices);
    out.push_back(notices.app_version_msg());
    return out;
}

// The glyphs the label draws, on a clear picture of its size.
QImage ink_of(QWidget* label) {
    QImage img(label->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    label->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

bool column_has_ink(const QImage& img, int x) {
    for (int y = 0; y < img.height(); ++y)
        if (qAlpha(img.pixel(x, y)) > 0) return true;
    return false;
}

bool row_has_ink(const QImage& img, int y) {
    for (int x = 0; x < img.width(); ++x)
        if (qAlpha(img.pixel(x, y)) > 0) return true;
    return false;
}

TEST(MessageLine, EveryTableMessageFitsItsBoxAtBothSizesAndLanguages) {
    staged();
    const tessaro::TableEnvironment staged_env = staged_tables().environment();
    tessaro::RoundStore live;
    for (const char* language : {"ENG", "CHN"}) {
        const bool chinese = std::string(language) == "CHN";
        tessaro::session().write([&](tessaro::SharedState& st) { st.language = language; });
        tessaro::session().set_gui_language(language, true);
        tessaro::TableEnvironment env = tessaro::table_environment_from(tessaro::session());
        env.round = tessaro::live_table_round(live);
        staged_tables().init(env);
        const std::vector<std::string> messages = table_messages(chinese);
        struct Window {
            QSize built, shown;  // shown after a resize where they differ
        };
        for (const Window win : {Window{{800, 600}, {800, 600}}, Window{{1600, 1200}, {1600, 1200}},
                                 Window{{800, 600}, {1600, 1200}}}) {
            const QSize size = win.shown;
            const auto scale_to = [](QSize s) {
                tessaro::publish_table_scale(staged_tables().state(), 
                    tessaro::scale_for_window(s.width(), s.height(), {800, 600}, tessaro::session().layout()));
            };
            scale_to(win.built);
            tessaro::SinglePlayerScreen screen(staged_tables(), {}, win.built);
            show_at(screen, win.built);
            if (win.shown != win.built) {  // as the shell's resize handling does
                scale_to(win.shown);
                show_at(screen, win.shown);
                screen.root->update_ui(false);
            }
            const double table_font = staged_tables().state().with([](const tessaro::TableMetrics& f) { return f.font_size; });
            auto* line = dynamic_cast<MessageLabel*>(screen.message_label.data());
            ASSERT_TRUE(line);
            const QRectF box = line->contentsRect();
            ASSERT_GT(box.width(), 0);
            // The row of suit and action buttons is drawn over the line's lower edge.
            const QWidget* buttons = screen.root->findChild<QWidget*>("calling_layout");
            ASSERT_TRUE(buttons);
            const QRectF button_row = rect_in(buttons, screen.root);
            const QPointF line_at = rect_in(line, screen.root).topLeft();
            int reshaped = 0;
            for (const std::string& m : messages) {
                const QString text = QString::fromStdString(m);
                ASSERT_FALSE(text.isEmpty());
                line->setText(text);
                const QFont font = line->shown_font();
                const std::string where = std::string(language) + " " + std::to_string(win.built.width()) + "->" +
                                          std::to_string(size.width()) + ": \"" + m + "\"";
                const QRectF drawn = QFontMetricsF(font).boundingRect(QRectF(line->shown_box()), line->shown_flags(), text);
                EXPECT_TRUE(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn))
                    << where << " takes " << drawn.width() << "x" << drawn.height() << " of " << box.width() << "x"
                    << box.height();
                EXPECT_FALSE(drawn.translated(line_at).intersects(button_row)) << where << " runs under the buttons";
                EXPECT_GE(font.pixelSize(), std::floor(0.5 * table_font)) << where;
                reshaped += line->shown_flags() != int(line->alignment()) || font != line->font();
                // Nothing is drawn across an edge of the label.
                const QImage ink = ink_of(line);
                EXPECT_FALSE(column_has_ink(ink, 0)) << where << " reaches the left edge";
                EXPECT_FALSE(column_has_ink(ink, ink.width() - 1)) << where << " reaches the right edge";
                EXPECT_FALSE(row_has_ink(ink, 0)) << where << " reaches the top edge";
                EXPECT_FALSE(row_has_ink(ink, ink.height() - 1)) << where << " reaches the bottom edge";
            }
            // At the table's own font some messages are longer than the line.
            if (size.width() == 800) {
                EXPECT_GT(reshaped, 0) << language;
            }
            delete_records(screen);
        }
    }
    tessaro::session().write([](tessaro::SharedState& st) { st.language = "ENG"; });
    tessaro::session().set_gui_language("ENG", true);
    staged_tables().init(staged_env);
}

// A text that fits on one line is drawn at the label's font, as a plain label
// draws it; markup is left to the label.
TEST(MessageLine, ShortTextsAndMarkupKeepTheLabelsOwnDrawing) {
    staged();
    MessageLabel line;
    QFont f = line.font();
    f.setPixelSize(16);
    f.setBold(true);
    line.setFont(f);
    line.setAlignment(Qt::AlignCenter);
    line.resize(300, 80);
    struct Case {
        const char* text;
        bool reshaped;
    };
    const std::vector<Case> cases = {
        {"Flush succeeded!", false},
        {"", false},
        {"<b>Player</b> and a long long long long long long long long long long text", false},
        {"Player and a long long long long long long long long long long long text", true},
        {"Supercalifragilisticexpialidocious-unbroken", true},
    };
    for (const Case& c : cases) {
        line.setText(c.text);
        const bool reshaped = line.shown_font() != line.font() || line.shown_flags() != int(line.alignment());
        EXPECT_EQ(reshaped, c.reshaped) << c.text;
    }
    // A word wider than the line shrinks rather than being cut.
    line.setText(cases.back().text);
    const QRectF drawn =
        QFontMetricsF(line.shown_font()).boundingRect(QRectF(line.shown_box()), line.shown_flags(), line.text());
    EXPECT_LE(drawn.width(), line.contentsRect().width() + 0.5);
}

}  // namespace
