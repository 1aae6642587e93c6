// The tables' message line: every message shown on it (the round's, the
// table's, the dashboard's, the sign-in's, the panels' and the online
// table's) fits the line's box at the smallest and a large window, in both
// languages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <tuple>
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
#include "tessaro/dashboard/dashboard_deps.h"
#include "tessaro/dashboard/dashboard_widgets.h"
#include "tessaro/screens/multi_player_screen.h"
#include "tessaro/online/table_session.h"
#include "tessaro/round/human_turn.h"
#include "widget_kit/line_label.h"

namespace {

using tessaro::GameScreen;
using tessaro::screen_build::MessageLabel;
using namespace screens_test;
using rules_engine::Suit;

// Every message of the language files that goes to the message line, and the
// round's and the table's own, with their longest inserts.
std::vector<std::string> table_messages(bool chinese) {
    // These texts follow the session's language, not the `chinese` argument, so the caller must
    // have set the session to the same language first.
    const auto t = tessaro::session().texts();
    // Messages that are completed at run time are joined here as they are shown, for instance with
    // a countdown of "10" or a suit name. The last three come from functions that take the
    // language as an argument.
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
    // Each pair holds the English text and its Chinese counterpart. The wording is copied here, so
    // a message changed where it is shown must be changed here too for its length to be tested.
    // Suit names come from the session's texts in both columns, but only the column of the current
    // language is used.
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
    // The message is not returned but stored in `notices`, from where the next line reads it. The
    // version numbers have two digits in most places to make the text long.
    tessaro::version_message("10.20.30", "1.1", chinese, notices);
    out.push_back(notices.app_version_msg());
    return out;
}

// How a text reaches the line: as its writer puts it there.
enum class Writer { line, dashboard };

// The default writer lets a plain string become a message with `{m}`; only texts that arrive
// through the dashboard need to name their writer.
struct Message {
    std::string text;
    Writer writer = Writer::line;
};

// A nickname as long as a player may choose one, in the inserts.
const std::string kLongName = "Alexandrina_Quist";

// The texts the dashboard, the sign-in, the friends and ranking panels, the
// web pages and the table entry write on the single-player table's line.
std::vector<Message> panel_messages(bool chinese) {
    // The third field tells through which path the text reaches the line. Rows with the same
    // English text in both columns stand for replies that are shown untranslated, so they are also
    // measured in the Chinese pass.
    const std::vector<std::tuple<std::string, std::string, Writer>> pairs = {
        {"Password changed successfully. Please log in again.", "密码修改成功，请重新登录。", Writer::dashboard},
        {"Account deleted...", "账号已删除...", Writer::dashboard},
        {"Failed to delete account. Please try again later.", "删除账号失败。请稍后再试。", Writer::dashboard},
        {"Please log in first to access the dashboard.", "请先登录以访问用户面板。", Writer::dashboard},
        {"Unable to read user data.", "无法读取用户数据。", Writer::dashboard},
        {"Loading dashboard...", "正在加载用户面板...", Writer::dashboard},
        {"Subject and message cannot be empty.", "主题和内容不能为空。", Writer::dashboard},
        {"Please log in first to use the friends panel.", "请先登录以使用好友面板。", Writer::dashboard},
        {"Failed to load data.", "无法加载数据。", Writer::dashboard},
        {"Data is empty.", "数据为空。", Writer::dashboard},
        // The service's replies to an upload and a feedback.
        {"Avatar uploaded successfully.", "Avatar uploaded successfully.", Writer::dashboard},
        {"Thank you for your feedback.", "Thank you for your feedback.", Writer::dashboard},
        {"Friends panel closed.", "好友面板已关闭。", Writer::line},
        {"Panel closed.", "面板已关闭。", Writer::line},
        {"Signing in with Google, please wait...", "正在使用谷歌登录，请稍候...", Writer::line},
        {"Failed to get Google login info", "无法获取Google登录信息", Writer::line},
        {"Signing in with Apple, please wait...", "正在使用Apple登录，请稍候...", Writer::line},
        {"Failed to get Apple login info", "无法获取Apple登录信息", Writer::line},
        {"Login successful.", "登录成功。", Writer::line},
        {"Login failed.", "登录失败。", Writer::line},
        {"Apple login failed.", "Apple login failed.", Writer::line},
        {"Logged out.", "已登出游戏。", Writer::line},
        {"Opening link ...", "正在打开链接。。。", Writer::line},
        {"Could not open browser automatically.", "无法自动打开浏览器。", Writer::line},
        {"Failed to open browser.", "打开浏览器失败。", Writer::line},
        {"Now you can continue.", "您现在可以继续了。", Writer::line},
        {"Failed to submit the request. Try again later.", "请求提交失败，稍后再试。", Writer::line},
        {"Request submitted successfully, waiting for table host to repond ...", "请求提交成功，等待牌桌管理员回复 ...",
         Writer::line},
        {"You are already on the invitation list for the table.", "你已经在牌桌邀请名单上。", Writer::line},
        {"Waiting for current game to finish...", "等待当前牌局结束...", Writer::line},
        {"Waiting for friends to join ...", "等待好友加入 。。。", Writer::line},
        {"Returned to single player mode.", "回到单人模式。", Writer::line},
    };
    std::vector<Message> out;
    for (const auto& [eng, chn, writer] : pairs) out.push_back({chinese ? chn : eng, writer});
    return out;
}

// The texts the online table writes on its line, with their longest inserts.
std::vector<std::string> online_messages(bool chinese) {
    // As in table_messages, the session must already be in the language that `chinese` names,
    // because suit names and several whole messages come from it.
    const auto t = tessaro::session().texts();
    const std::string n = kLongName;
    // Chat lines are the longest case. 100 letters "w" form one wide word with no space to break
    // at, and 100 Chinese characters fill the same limit of 100 that the "too long" message names.
    // Those are appended as strings because each takes several bytes in UTF-8.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {n + " chooses not to join this time.", n + " 选择这次不加入牌桌。"},
        {n + " rejected your join request.", n + " 拒绝了您的加入请求。"},
        {n + " accepted your join request.", n + " 接受了您的加入请求。"},
        {"Waiting for current game to finish...", "等待当前牌局结束..."},
        {"Joining table ...", "加入牌桌 。。。"},
        {"You timed out. System automatically put 8 cards to bottom.", "你超时了。系统自动为你下了底牌。"},
        {"Do you want to anti-call? You can think for 30 seconds.", "你想反主吗？你可以考虑 30 秒钟。"},
        {"You anti-called " + t->suit_name(Suit::BJ) + ".", "你 反主了 " + t->suit_name(Suit::BJ) + "。"},
        {"An error occurred on the table. Please restart.", "牌桌发生错误，请重新开始。"},
        {n + " says: " + std::string(100, 'w'), n + " 说: " + [] {
             std::string s;
             for (int i = 0; i < 100; ++i) s += "好";
             return s;
         }()},
        {n + " says: Shall we play one more round after this one? The attackers are close to the limit, keep "
             "it up!",
         n + " 说: 这一局打完以后我们再来一局吧？闲家已经快到上限了，大家一定要守住分数，先出主牌，把大牌留到最后再出！"},
        {"Player " + n + " has been muted.", "玩家 " + n + " 已被禁言。"},
        {"A new round has started!", "新一局开始了！"},
        {"Table is not ready yet ...", "牌桌还没有准备好..."},
        {"Dealing cards...", "正在发牌..."},
        {n + " anti-called trump suit: " + t->suit_name(Suit::BJ), n + " 反主了 " + t->suit_name(Suit::BJ) + "。"},
        {"No player anti-called.", "没有玩家反主。"},
        {n + " joined the table.", n + " 加入了牌桌。"},
        {n + " joined the table. You become the table manager.", n + " 加入了牌桌。 你成为了牌桌管理员。"},
        {"Table has been dissolved.", "牌桌已解散。"},
        {"Failed to approve join request.", "批准加入请求出错了。"},
        {"Failed to reject join request.", "拒绝加入请求出错了。"},
        {"Message is too long, please limit to 100 characters.", "消息太长了，请限制在100字以内。"},
        {"Failed to send message.", "消息发送失败了。"},
        {"Only table host can mute other players.", "只有牌桌管理员才能屏蔽其他玩家的消息。"},
    };
    std::vector<std::string> out;
    for (const auto& [eng, chn] : pairs) out.push_back(chinese ? chn : eng);
    // These lines are taken from the program's own functions and texts, so a change of their
    // wording is tested without an edit here. The suit joker name and the count of 12 make the
    // inserts long.
    for (const std::string& m :
         {tessaro::online_play_prompt(chinese), tessaro::online::link_lost_text(chinese), tessaro::burial_line(*t, chinese, 12),
          t->wait_anti_call_message, t->reveal_called_card_message + t->suit_name(Suit::BJ) + " .",
          t->partner_revealed_message, t->protect_host_message_s, t->protect_host_message_f, t->play_message_5,
          t->flush_message_1})
        out.push_back(m);
    return out;
}

// The dashboard's view of a table whose line is `line`.
class LineOnly final : public tessaro::dashboard::DashboardTable {
public:
    // The label is borrowed, not owned, so it must outlive this object and any deps that hold it.
    explicit LineOnly(QLabel* line) : line_(line) {}
    QWidget* window() const override { return line_->window(); }
    // The line and its window are all that this view offers; there is no root widget, and an
    // avatar is ignored.
    QWidget* root() const override { return nullptr; }
    QLabel* message_label() const override { return line_; }
    void show_seat0_avatar(const QString&) override {}

private:
    QLabel* line_;
};

// The glyphs the label draws, on a clear picture of its size.
QImage ink_of(QWidget* label) {
    // The picture has an alpha channel and starts fully clear, so whatever has an alpha above 0
    // afterwards was drawn by the label.
    QImage img(label->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out the window background, which render() would otherwise
    // paint by default; a filled background would make each edge pixel count as ink.
    label->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// A single pixel that is not fully clear is enough, so the faint rim of a smoothed glyph counts
// too. The column must lie within 0 and width - 1.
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

// Every text of `messages` on the screen's line, written as its writer does.
void expect_all_fit(tessaro::TableScreen& screen, const std::vector<Message>& messages, const std::string& context,
                    bool expect_reshaped) {
    // The table's own font size is the measure for how far a message may shrink; it is read after
    // the caller has published the scale for the window shown.
    const double table_font = staged_tables().state().with([](const tessaro::TableMetrics& f) { return f.font_size; });
    // The assertions that follow leave only this function when they fail, and the caller goes on
    // with its next screen. That form of assertion also needs the function to return void.
    auto* line = dynamic_cast<MessageLabel*>(screen.message_label.data());
    ASSERT_TRUE(line);
    const QRectF box = line->contentsRect();
    ASSERT_GT(box.width(), 0);
    // The row of suit and action buttons is drawn over the line's lower edge.
    const QWidget* buttons = screen.root->findChild<QWidget*>("calling_layout");
    ASSERT_TRUE(buttons);
    // The button row and the line are both brought into the root's coordinates, as rectangles of
    // different widgets can be compared only there.
    const QRectF button_row = rect_in(buttons, screen.root);
    const QPointF line_at = rect_in(line, screen.root).topLeft();
    // The dashboard writes through its own show_message, so it is given a table whose message
    // label is this very line.
    tessaro::dashboard::DashboardDeps deps;
    deps.table = std::make_shared<LineOnly>(line);
    int reshaped = 0;
    for (const Message& m : messages) {
        const QString text = QString::fromStdString(m.text);
        ASSERT_FALSE(text.isEmpty());
        // The two paths may hand the label different text for the same message, since the
        // dashboard can add markup. Both must end with the plain message readable on the line.
        if (m.writer == Writer::dashboard) tessaro::dashboard::show_message(deps, text);
        else line->setText(text);
        const std::string where = context + ": \"" + m.text + "\"";
        // Shown as written: no markup of the writer's appears.
        EXPECT_EQ(widget_kit::line_text(line).toStdString(), m.text) << where;
        // Font, box and flags are asked for after the text is set, because the label chooses them
        // for each text. Measuring with the same three values gives the rectangle that the label
        // itself draws into.
        const QFont font = line->shown_font();
        const QRectF drawn = QFontMetricsF(font).boundingRect(QRectF(line->shown_box()), line->shown_flags(), text);
        // Half a pixel of slack on each side allows for fractional text metrics against a box in
        // whole pixels.
        EXPECT_TRUE(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn))
            << where << " takes " << drawn.width() << "x" << drawn.height() << " of " << box.width() << "x"
            << box.height();
        // `drawn` is relative to the label, so it is moved by the label's position before it is
        // held against the button row.
        EXPECT_FALSE(drawn.translated(line_at).intersects(button_row)) << where << " runs under the buttons";
        // A message may shrink to half the table's font but not below; with a table font of 21
        // pixels the limit is floor(10.5) = 10.
        EXPECT_GE(font.pixelSize(), std::floor(0.5 * table_font)) << where;
        // Adds 1 when the label had to change its font or its layout flags to fit this text, and 0
        // when it was drawn as an ordinary label would.
        reshaped += line->shown_flags() != int(line->alignment()) || font != line->font();
        // Nothing is drawn across an edge of the label.
        const QImage ink = ink_of(line);
        EXPECT_FALSE(column_has_ink(ink, 0)) << where << " reaches the left edge";
        EXPECT_FALSE(column_has_ink(ink, ink.width() - 1)) << where << " reaches the right edge";
        EXPECT_FALSE(row_has_ink(ink, 0)) << where << " reaches the top edge";
        EXPECT_FALSE(row_has_ink(ink, ink.height() - 1)) << where << " reaches the bottom edge";
    }
    // At the table's own font some messages are longer than the line.
    if (expect_reshaped) {
        // If no message had needed a smaller font or wrapping, the checks above would have said
        // nothing about fitting long texts.
        EXPECT_GT(reshaped, 0) << context;
    }
}

// Runs expect_all_fit for two languages, three window cases and both kinds of table, which makes
// 12 screens. The message lists are built once per language, the screen anew for each combination.
TEST(MessageLine, EveryMessageFitsItsBoxAtBothSizesAndLanguages) {
    staged();
    const tessaro::TableEnvironment staged_env = staged_tables().environment();
    // Declared outside the loops because each environment's round is built on it and the staged
    // tables keep using that environment between screens.
    tessaro::RoundStore live;
    for (const char* language : {"ENG", "CHN"}) {
        const bool chinese = std::string(language) == "CHN";
        // The language has to be switched before the lists below are collected, since they take
        // their texts from the session.
        tessaro::session().write([&](tessaro::SharedState& st) { st.language = language; });
        tessaro::session().set_gui_language(language, true);
        tessaro::TableEnvironment env = tessaro::table_environment_from(tessaro::session());
        env.round = tessaro::live_table_round(live);
        staged_tables().init(env);
        std::vector<Message> single;
        for (const std::string& m : table_messages(chinese)) single.push_back({m});
        const std::vector<Message> panels = panel_messages(chinese);
        // Panel messages appear on the single-player line only, so they join that list and are not
        // tried on the online table.
        single.insert(single.end(), panels.begin(), panels.end());
        std::vector<Message> online;
        for (const std::string& m : online_messages(chinese)) online.push_back({m});
        struct Window {
            QSize built, shown;  // shown after a resize where they differ
        };
        // The first two windows are built and shown at one size. The third is built at 800 by 600
        // and then enlarged, so that a line which kept its old box or font after a resize would be
        // found.
        for (const Window win : {Window{{800, 600}, {800, 600}}, Window{{1600, 1200}, {1600, 1200}},
                                 Window{{800, 600}, {1600, 1200}}}) {
            // Writes the scale for a window size into the state shared by the staged tables.
            // Screens take their measures from there, so this has to run before one is built or
            // laid out again.
            const auto scale_to = [](QSize s) {
                tessaro::publish_table_scale(staged_tables().state(),
                    tessaro::scale_for_window(s.width(), s.height(), {800, 600}, tessaro::session().layout()));
            };
            const std::string context = std::string(language) + " " + std::to_string(win.built.width()) + "->" +
                                        std::to_string(win.shown.width());
            for (const bool multi : {false, true}) {
                // Needed for each screen, not once per window: in the enlarged case the
                // single-player pass leaves the large scale behind, and the online screen must
                // again be built at the small one.
                scale_to(win.built);
                std::unique_ptr<tessaro::TableScreen> screen;
                if (multi) screen = std::make_unique<tessaro::MultiPlayerScreen>(staged_tables(), tessaro::MultiPlayerHandlers{}, win.built);
                else screen = std::make_unique<tessaro::SinglePlayerScreen>(staged_tables(), tessaro::SinglePlayerHandlers{}, win.built);
                show_at(*screen, win.built);
                if (win.shown != win.built) {  // as the shell's resize handling does
                    // The scale comes first, then the new window size, and update_ui last, so that
                    // the layout is worked out from values that are already up to date.
                    scale_to(win.shown);
                    show_at(*screen, win.shown);
                    screen->root->update_ui(multi);
                }
                // The online table shows its texts as plain text.
                if (multi) screen->message_label->setTextFormat(Qt::PlainText);
                // Reshaping is demanded only when the window is shown 800 wide, which is the first
                // case alone; the enlarged one ends at 1600 and is not held to it.
                expect_all_fit(*screen, multi ? online : single, context + (multi ? " online" : " single"),
                               win.shown.width() == 800);
                // Runs while the screen still exists; the unique_ptr destroys it at the end of
                // this pass.
                delete_records(*screen);
            }
        }
    }
    // Puts back the language first and then the environment saved at the start, so that later
    // tests find the staged tables as they were.
    tessaro::session().write([](tessaro::SharedState& st) { st.language = "ENG"; });
    tessaro::session().set_gui_language("ENG", true);
    staged_tables().init(staged_env);
}

// A text that fits on one line is drawn at the label's font, as a plain label
// draws it; markup is left to the label.
TEST(MessageLine, ShortTextsAndMarkupKeepTheLabelsOwnDrawing) {
    staged();
    // The label stands alone, without table or scale, so the font and size set below are all that
    // decides the outcome.
    MessageLabel line;
    QFont f = line.font();
    // A size in pixels keeps the widths independent of the screen's resolution, which a size in
    // points would not.
    f.setPixelSize(16);
    f.setBold(true);
    line.setFont(f);
    line.setAlignment(Qt::AlignCenter);
    line.resize(300, 80);
    struct Case {
        const char* text;
        bool reshaped;
    };
    // The third and fourth texts are nearly the same words, both too long for 300 pixels; only the
    // one with tags keeps the label's own drawing. The empty text must pass through unchanged, and
    // the last has no space to wrap at.
    const std::vector<Case> cases = {
        {"Flush succeeded!", false},
        {"", false},
        {"<b>Player</b> and a long long long long long long long long long long text", false},
        {"Player and a long long long long long long long long long long long text", true},
        {"Supercalifragilisticexpialidocious-unbroken", true},
    };
    for (const Case& c : cases) {
        line.setText(c.text);
        // The same test as in expect_all_fit: a different font or different flags from the label's
        // own means that the text was refitted.
        const bool reshaped = line.shown_font() != line.font() || line.shown_flags() != int(line.alignment());
        EXPECT_EQ(reshaped, c.reshaped) << c.text;
    }
    // A word wider than the line shrinks rather than being cut.
    line.setText(cases.back().text);
    // The rectangle is measured with the font the label chose, not the one set above, so it shows
    // whether the shrinking was enough.
    const QRectF drawn =
        QFontMetricsF(line.shown_font()).boundingRect(QRectF(line.shown_box()), line.shown_flags(), line.text());
    // The width alone is compared here, with the half pixel allowed for rounding.
    EXPECT_LE(drawn.width(), line.contentsRect().width() + 0.5);
}

}  // namespace
