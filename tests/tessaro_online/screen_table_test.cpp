// The session over the real table screens: entering and leaving move the
// display between the tables, the named buttons and labels change, texts
// from outside show as plain text, and the suit buttons send through the
// session's table socket.
#include <QLabel>

#include <functional>
#include <memory>

#include "friends_view/friends_panel.h"
#include "tessaro/dashboard/panel_overlay.h"
#include "tessaro/progress/theme_language.h"
#include "tessaro/session/session.h"
#include "tests/support/fake_friends_service.h"
#include "view_fixture.h"
#include "widget_kit/line_label.h"

namespace online_test {
namespace {

using rules_engine::Suit;

Json screen_note(const std::string& event, Json fields = Json::object()) {
    Json j{{"type", "notify"}, {"event", event}};
    for (const auto& [k, v] : fields.items()) j[k] = v;
    return j;
}

std::string label_text(const QLabel* label) { return label ? label->text().toStdString() : "<none>"; }

std::vector<rules_engine::Card> cards(const std::vector<std::string>& names) {
    std::vector<std::array<std::string, 2>> raw;
    for (const auto& c : wire(names)) raw.push_back({c[0].get<std::string>(), c[1].get<std::string>()});
    return rules_engine::freeze_cards(raw);
}

TEST(OnlineScreenTable, EnteringAndLeavingMoveTheDisplayBetweenTheTables) {
    Rig rig;
    ViewTables view(rig);
    EXPECT_FALSE(view.multi_shown());
    rig.seat_as_guest(2);
    ASSERT_TRUE(view.multi_shown());
    EXPECT_EQ(view.message(), "Waiting for friends to join ...");
    EXPECT_FALSE(view.multi_screen->start_button->isEnabled());
    EXPECT_FALSE(view.multi_screen->mute_button->isEnabled());

    rig.table(screen_note("round.ended", {{"reason", "no_call"}}));
    rig.table({{"type", "table_seat_update"}, {"action", "left"}, {"seat_no", 0}, {"nickname", "Ann"},
               {"new_host_seat_no", 2}});
    // Lines within one frame: the last shows at its end.
    rig.advance(widget_kit::kLineFrameSeconds);
    EXPECT_EQ(view.message(), "Ann left the table. You become the table manager.");
    EXPECT_TRUE(view.multi_screen->start_button->isEnabled());
    EXPECT_TRUE(view.multi_screen->mute_button->isEnabled());

    // Start as the table manager: the table reset, the command sent.
    ASSERT_TRUE(view.click(view.multi_screen->start_button));
    rig.settle();
    EXPECT_EQ(rig.sent_types(), std::vector<std::string>{"start_game"});

    ASSERT_TRUE(view.click(view.multi_screen->leave_button));
    rig.settle();
    EXPECT_FALSE(view.multi_shown());
    EXPECT_EQ(view.shown.get(), view.single_root());
    EXPECT_EQ(label_text(view.single_root()->message_label), "Returned to single player mode.");
    EXPECT_FALSE(rig.human());
}

TEST(OnlineScreenTable, ButtonsAreFoundByNameOnTheTableThatHasThem) {
    Rig rig;
    ViewTables view(rig);
    struct Case {
        const char* name;
        bool on_multi;
        bool on_single;
    };
    const Case cases[] = {{"start_button", true, false},  {"mute_button", true, false},
                          {"leave_button", true, false},  {"chat_button", true, false},
                          {"reselect_button", true, true}, {"assign_button", true, true},
                          {"play_button", true, true},    {"new_button", false, true},
                          {"save_button", false, true},   {"history_button", false, true},
                          {"no_such_button", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(view.multi->has_button(c.name), c.on_multi) << c.name;
        EXPECT_EQ(view.single->has_button(c.name), c.on_single) << c.name;
        // Switching a button the table lacks changes nothing and does not fail.
        view.multi->set_enabled(c.name, true);
        view.single->set_enabled(c.name, false);
    }
    EXPECT_TRUE(view.multi_screen->leave_button->isEnabled());
    EXPECT_FALSE(view.single_screen->new_button->isEnabled());
    view.multi->set_enabled("leave_button", false);
    EXPECT_FALSE(view.multi_screen->leave_button->isEnabled());
}

TEST(OnlineScreenTable, TheMessageLineShowsTheLastLineOfEachFrame) {
    Rig rig;
    ViewTables view(rig);
    rig.seat_as_guest(2);
    rig.advance(widget_kit::kLineFrameSeconds);
    QLabel* line = view.multi_root()->message_label;
    const auto chat = [&](int i) {
        rig.table(screen_note("table.chat_message", {{"sender_name", "Ann"}, {"message", std::to_string(i)}}));
    };
    // A flood: the first line at once, the lines it replaces within the frame never.
    chat(1);
    EXPECT_EQ(view.message(), "Ann says: 1");
    for (int i = 2; i <= 40; ++i) {
        chat(i);
        ASSERT_EQ(view.message(), "Ann says: 1") << i;
    }
    EXPECT_EQ(widget_kit::line_text(line).toStdString(), "Ann says: 40");
    rig.advance(widget_kit::kLineFrameSeconds / 2);
    EXPECT_EQ(view.message(), "Ann says: 1");
    rig.advance(widget_kit::kLineFrameSeconds / 2);
    EXPECT_EQ(view.message(), "Ann says: 40");
    // Each frame shows the last line that came in it, in order.
    chat(41);
    chat(42);
    EXPECT_EQ(view.message(), "Ann says: 40");
    rig.advance(widget_kit::kLineFrameSeconds);
    EXPECT_EQ(view.message(), "Ann says: 42");
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    // A quiet frame ends the flood: the next line shows at once.
    rig.advance(widget_kit::kLineFrameSeconds);
    chat(43);
    EXPECT_EQ(view.message(), "Ann says: 43");
    rig.advance(1.0);
}

// The table's other writers within the frame of a waiting table message, in
// either order: the line written last shows once the frame is over, and stays.
TEST(OnlineScreenTable, TheLastLineWrittenShowsWhicheverWriterWroteIt) {
    Rig rig;
    ViewTables view(rig);
    rig.seat_as_guest(2);
    tessaro::GameScreen* table = view.multi_root();
    int n = 0;
    const auto chat = [&] {
        rig.table(screen_note("table.chat_message", {{"sender_name", "Ann"}, {"message", std::to_string(++n)}}));
        return "Ann says: " + std::to_string(n);
    };
    // The friends panel over the online table, closed by its Close.
    const auto close_panel = [&] {
        auto* panel = new friends_view::FriendsPanel(std::make_shared<tessaro_test::FakeFriendsService>(), "ENG", "Cleo");
        tessaro::dashboard::show_over_table(table, panel, 0.96, 0.9, [table] { return table->message_label.data(); });
        panel->close_panel();
        return std::string("Friends panel closed.");
    };
    tessaro::SwitchTargets targets{.shown = &view.shown, .multi_player_root = table, .live_round = &rig.live};
    // With no turn waiting the switch empties the line.
    const auto switch_language = [&] {
        tessaro::change_gui_language(targets, nullptr);
        return std::string();
    };
    // The start of a deal empties the line with the table (a writer of its own), then says so.
    const auto deal = [&] {
        rig.table(screen_note("deal.started"));
        return std::string("Dealing cards...");
    };
    // A line that a new trick empties.
    const auto trick = [&] {
        chat();
        rig.advance(1.0);
        rig.table(screen_note("trick.started"));
        return std::string();
    };
    struct Case {
        const char* what;
        std::function<std::string()> opening, first, second;
    };
    const Case cases[] = {
        {"a table message, then the friends panel closing", chat, chat, close_panel},
        {"the friends panel closing, then a table message", chat, close_panel, chat},
        {"a table message, then a language switch", chat, chat, switch_language},
        {"a language switch, then a table message", chat, switch_language, chat},
        // The other writer writes the text shown before the waiting one.
        {"the line emptied, a table message, then a language switch", trick, chat, switch_language},
        {"the line emptied, a language switch, then a table message", trick, switch_language, chat},
        // Last: the deal's steps hold the table's queue for a while.
        {"a table message, then a deal starting", chat, chat, deal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.advance(1.0);
        // A line shown: the writes below come within its frame.
        const std::string opening = c.opening();
        ASSERT_EQ(view.message(), opening);
        c.first();
        const std::string last = c.second();
        EXPECT_EQ(view.message(), opening) << "shown before the frame's end";
        EXPECT_EQ(widget_kit::line_text(table->message_label).toStdString(), last);
        rig.advance(widget_kit::kLineFrameSeconds);
        EXPECT_EQ(view.message(), last);
        rig.advance(1.0);
        EXPECT_EQ(view.message(), last);
    }
    tessaro::session().write([](tessaro::SharedState& st) { st.language = "ENG"; });
    tessaro::session().set_gui_language("ENG", true);
}

TEST(OnlineScreenTable, TextsFromOutsideShowAsPlainText) {
    Rig rig;
    ViewTables view(rig);
    rig.seat_as_guest(2);
    tessaro::GameScreen* root = view.multi_root();

    rig.table(screen_note("table.chat_message", {{"sender_name", "<b>Bob</b>"}, {"message", "<img src=x> hi"}}));
    rig.advance(widget_kit::kLineFrameSeconds);
    EXPECT_EQ(view.message(), "<b>Bob</b> says: <img src=x> hi");
    EXPECT_EQ(root->message_label->textFormat(), Qt::PlainText);

    rig.table({{"type", "table_seat_update"}, {"action", "joined"}, {"seat_no", 3}, {"nickname", "<i>Eve</i>"},
               {"avatar", "avatar_22.zip"}, {"title_level", 2}});
    EXPECT_EQ(label_text(root->player_name_label[1]), "<i>Eve</i>");
    EXPECT_EQ(root->player_name_label[1]->textFormat(), Qt::PlainText);
    // A bare file name is one of the packaged avatars; an address is shown as it is.
    const std::string packaged = (tessaro::session().paths().avatar_path / "avatar_22.zip").string();
    EXPECT_EQ(root->player_img[1]->source().toStdString(), packaged);
    rig.table({{"type", "table_seat_update"}, {"action", "joined"}, {"seat_no", 0}, {"nickname", "Ann"},
               {"avatar", "https://example.test/a.png"}, {"title_level", 1}});
    EXPECT_EQ(root->player_img[2]->source().toStdString(), "https://example.test/a.png");

    rig.table(screen_note("score.total", {{"total_attack_score", 85}}));
    EXPECT_EQ(label_text(root->score_label_2), "85");
}

TEST(OnlineScreenTable, SuitButtonsSendTheCallAndTheAntiCallOfTheSeat) {
    Rig rig;
    ViewTables view(rig);
    // Not at a table: a press sends nothing.
    view.multi_root()->calling_trump_multi(nullptr, 1);
    EXPECT_TRUE(rig.sent.empty());

    rig.seat_as_guest(2);
    rig.presence(screen_note("card.dealt", {{"hand", wire({"7♥", "A♠"})}, {"calling_card_counts", {{"♥", 1}}}}));
    ASSERT_TRUE(view.calling_button(Suit::Heart)->isEnabled());
    EXPECT_FALSE(view.calling_button(Suit::Spade)->isEnabled());
    ASSERT_TRUE(view.click(view.calling_button(Suit::Heart)));
    ASSERT_FALSE(rig.sent.empty());
    EXPECT_EQ(rig.sent.back(), Json({{"type", "call_card"}, {"suit", "♥"}, {"seat_no", 2}}));

    rig.table(screen_note("card.called", {{"called_suit", "♥"}, {"host_player", 2}, {"nickname", "Me"}}));
    rig.advance(0.5);
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(view.multi_root()->calling_buttons[i]->isEnabled()) << i;

    // Offered an anti-call with the red jokers: that button sends it, another one nothing.
    rig.presence(screen_note("anti_call.calling", {{"anti_suits", {"RJ"}}}));
    EXPECT_EQ(view.message(), "Do you want to anti-call? You can think for 30 seconds.");
    ASSERT_TRUE(view.calling_button(Suit::RJ)->isEnabled());
    const std::size_t before = rig.sent.size();
    view.multi_root()->calling_trump_multi(nullptr, 0);
    EXPECT_EQ(rig.sent.size(), before);
    ASSERT_TRUE(view.click(view.calling_button(Suit::RJ)));
    EXPECT_EQ(rig.sent.back(), Json({{"type", "anti_call"}, {"anti_called_trump", "RJ"}}));
    // The skip of the anti-call popup.
    rig.session->skip_anti_call();
    EXPECT_EQ(rig.sent.back(), Json({{"type", "anti_call"}, {"anti_called_trump", nullptr}}));
}

TEST(OnlineScreenTable, TheRealTablesSpeakTheLanguageInForce) {
    struct Case {
        bool chinese;
        const char* waiting;
        const char* chat;
        const char* back;
    };
    const Case cases[] = {
        {false, "Waiting for friends to join ...", "Bob says: hi", "Returned to single player mode."},
        {true, "等待好友加入 。。。", "Bob 说: hi", "回到单人模式。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chinese ? "CHN" : "ENG");
        Rig rig(c.chinese);
        ViewTables view(rig);
        rig.seat_as_guest(1);
        EXPECT_EQ(view.message(), c.waiting);
        rig.table(screen_note("table.chat_message", {{"sender_name", "Bob"}, {"message", "hi"}}));
        rig.advance(widget_kit::kLineFrameSeconds);
        EXPECT_EQ(view.message(), c.chat);
        rig.table({{"type", "table_dissolved"}});
        EXPECT_FALSE(view.multi_shown());
        EXPECT_EQ(label_text(view.single_root()->message_label), c.back);
        EXPECT_EQ(rig.sent_types(), std::vector<std::string>{"stop_game"});
    }
    tessaro::session().write([](tessaro::SharedState& st) { st.language = "ENG"; });
    tessaro::session().set_gui_language("ENG", true);
}

// With nothing selected the burial asks for the cards, as the language
// file says, also once a selection was dropped and after a language switch.
TEST(OnlineScreenTable, ABurialWithNothingSelectedAsksForTheCards) {
    Rig rig;
    ViewTables view(rig);
    rig.seat_as_guest(0);
    ASSERT_TRUE(view.multi_shown());
    const std::vector<std::string> hand = {"A♠", "K♠", "Q♠", "J♠", "10♠", "9♠", "8♠", "6♠", "5♠", "4♠", "7♥", "7♥"};
    rig.presence(screen_note("card.bottom", {{"hand", wire(hand)}, {"calling_card_counts", {{"♥", 2}}}}));
    auto seat = rig.human();
    ASSERT_TRUE(seat);
    ASSERT_TRUE(seat->toggle_selected(0, seat->hand_snapshot()).value_or(false));
    rig.advance(0.1);
    ASSERT_EQ(view.message(), "You've selected 1 cards, click the 'Assign' button to put them to the bottom.");
    seat->clear_selection();
    rig.advance(0.1);
    EXPECT_EQ(view.message(), "Select 8 cards to bury and press Assign.");
    tessaro::SwitchTargets targets{.shown = &view.shown, .multi_player_root = view.multi_root(), .live_round = &rig.live};
    tessaro::change_gui_language(targets, nullptr);
    rig.chinese = true;
    rig.advance(widget_kit::kLineFrameSeconds);
    EXPECT_EQ(view.message(), "请选择8张牌，然后点“确定”。");
    rig.advance(0.3);
    EXPECT_EQ(view.message(), "请选择8张牌，然后点“确定”。");
    tessaro::change_gui_language(targets, nullptr);
    rig.chinese = false;
    ASSERT_EQ(tessaro::session().language(), "ENG");
}

// A language switch mid-burial on the online table empties the line and
// writes the count prompt again in the new language, with the selection as
// it stands; nothing is written once the burial went out. The table's
// captions are translated once and its players keep their names.
TEST(OnlineScreenTable, ALanguageSwitchMidBurialWritesTheCountPromptAgain) {
    Rig rig;
    ViewTables view(rig);
    rig.seat_as_guest(0);
    ASSERT_TRUE(view.multi_shown());
    const std::vector<std::string> hand = {"A♠", "K♠", "Q♠", "J♠", "10♠", "9♠", "8♠", "6♠", "5♠", "4♠", "7♥", "7♥"};
    rig.presence(screen_note("card.bottom", {{"hand", wire(hand)}, {"calling_card_counts", {{"♥", 2}}}}));
    auto seat = rig.human();
    ASSERT_TRUE(seat);
    const auto shown = seat->hand_snapshot();
    for (std::size_t i : {0, 1, 2}) ASSERT_TRUE(seat->toggle_selected(i, shown).value_or(false));
    rig.advance(0.1);
    ASSERT_EQ(view.message(), "You've selected 3 cards, click the 'Assign' button to put them to the bottom.");

    view.multi_root()->player_name_label[1]->setText("Kim");
    tessaro::SwitchTargets targets{.shown = &view.shown, .multi_player_root = view.multi_root(), .live_round = &rig.live};
    struct Case {
        bool chinese_after;
        const char* prompt;
    };
    const Case cases[] = {
        {true, "你选了 3 张牌，点击“确定”按钮将其放到底牌。"},
        {false, "You've selected 3 cards, click the 'Assign' button to put them to the bottom."},
    };
    for (const Case& c : cases) {
        tessaro::change_gui_language(targets, nullptr);
        rig.chinese = c.chinese_after;
        rig.advance(widget_kit::kLineFrameSeconds);
        EXPECT_EQ(view.message(), c.prompt);
        // The table on display is the multiplayer one: its captions are translated once.
        EXPECT_EQ(view.multi_screen->assign_button->text().toStdString(),
                  tessaro::session().screen_texts()->assign_button_text);
        EXPECT_EQ(label_text(view.multi_root()->player_name_label[1]), "Kim");
        rig.advance(0.3);  // the burial's checks keep it
        EXPECT_EQ(view.message(), c.prompt);
    }

    for (std::size_t i : {3, 4, 5, 6, 7}) ASSERT_TRUE(seat->toggle_selected(i, shown).value_or(false));
    seat->accept_bottom(seat->selected_cards());
    seat->ready_to_assign_bottom.set();
    rig.advance(0.1);
    ASSERT_EQ(rig.sent_types(), std::vector<std::string>{"put_down_bottom"});
    tessaro::change_gui_language(targets, nullptr);
    rig.advance(widget_kit::kLineFrameSeconds);
    EXPECT_EQ(view.message(), "");
    tessaro::change_gui_language(targets, nullptr);
    ASSERT_EQ(tessaro::session().language(), "ENG");
}

// Once the burial is over, whether the player buried or the service did on
// a time-out, Assign is off and drawn dimmed, and stays so.
TEST(OnlineScreenTable, AssignIsOffOnceTheBurialIsDoneByThePlayerOrTheService) {
    const std::vector<std::string> hand = {"A♠", "K♠", "Q♠", "J♠", "10♠", "9♠", "8♠", "6♠", "5♠", "4♠", "7♥", "7♥"};
    for (const bool timed_out : {false, true}) {
        SCOPED_TRACE(timed_out ? "time-out" : "own burial");
        Rig rig;
        ViewTables view(rig);
        rig.seat_as_guest(0);
        auto* assign = view.multi_screen->assign_button.data();
        ASSERT_TRUE(assign);
        rig.presence(screen_note("card.bottom", {{"hand", wire(hand)}, {"calling_card_counts", {{"♥", 2}}}}));
        rig.advance(0.2);
        ASSERT_TRUE(rig.session->bury_pending());
        ASSERT_TRUE(assign->isEnabled());
        EXPECT_EQ(assign->body_color(), assign->bg_color_value());
        if (timed_out) {
            rig.presence(screen_note("bottom.timeout", {{"hand", wire({"7♥", "7♥", "5♠", "4♠"})}}));
        } else {
            auto seat = rig.human();
            const auto shown = seat->hand_snapshot();
            for (std::size_t i = 0; i < 8; ++i) ASSERT_TRUE(seat->toggle_selected(i, shown).value_or(false));
            ASSERT_TRUE(view.click(assign));
        }
        rig.advance(2.0);
        EXPECT_EQ(rig.sent_types(), timed_out ? std::vector<std::string>{} : std::vector<std::string>{"put_down_bottom"});
        EXPECT_FALSE(rig.session->bury_pending());
        EXPECT_EQ(rig.human()->hand_snapshot().size(), 4u);
        EXPECT_FALSE(assign->isEnabled());
        EXPECT_EQ(assign->body_color(),
                  widget_kit::scaled_rgb(assign->bg_color_value(), widget_kit::RoundedButtonImg::disabled_bg_factor));
    }
}

// When the service buries or plays for the player on a time-out, the cards
// the player had raised meanwhile are lowered with the redrawn hand.
TEST(OnlineScreenTable, ATimeOutLowersTheCardsThePlayerHadRaised) {
    // The cards of the fan that stand above its first card.
    const auto raised = [](ViewTables& view) {
        int n = 0;
        const auto items = view.multi_root()->hand_layer()->items();
        if (items.isEmpty()) return -1;
        const double base = items.front()->geometry().bottom();
        for (auto* item : items) n += item->geometry().bottom() < base - 1 || item->geometry().bottom() > base + 1;
        return n;
    };
    {
        SCOPED_TRACE("burial");
        Rig rig;
        ViewTables view(rig);
        rig.seat_as_guest(0);
        rig.presence(screen_note("card.bottom", {{"hand", wire({"A♠", "K♠", "Q♠", "J♠", "10♠", "9♠", "8♠", "6♠", "5♠", "4♠", "7♥", "7♥"})},
                                                 {"calling_card_counts", {{"♥", 2}}}}));
        rig.advance(0.2);
        ASSERT_TRUE(view.click_cards(cards({"5♠", "4♠", "A♠"})));
        ASSERT_EQ(rig.human()->selected_count(), 3u);
        ASSERT_NE(raised(view), 0);
        rig.presence(screen_note("bottom.timeout", {{"hand", wire({"7♥", "7♥", "5♠", "4♠"})}}));
        rig.advance(0.5);
        EXPECT_EQ(view.hand_shown(), cards({"7♥", "7♥", "5♠", "4♠"}));
        EXPECT_EQ(rig.human()->selected_count(), 0u);
        EXPECT_EQ(raised(view), 0);
    }
    {
        SCOPED_TRACE("play");
        Rig rig;
        ViewTables view(rig);
        rig.seat_as_guest(0);
        Json hands = Json::array({wire({"A♠", "K♠", "5♣", "4♣"}), wire({"3♦"}), wire({"3♦"}), wire({"3♦"})});
        rig.presence(screen_note("card.play", {{"saved_hands", hands}, {"trick", Json::array()}}));
        rig.advance(0.3);
        ASSERT_TRUE(view.click_cards(cards({"5♣", "4♣"})));
        ASSERT_NE(raised(view), 0);
        // The service plays the ace of spades for the player.
        rig.table(screen_note("card.played", {{"player", 0}, {"trick_leader", 0}, {"played_cards", wire({"A♠"})}}));
        rig.advance(0.5);
        EXPECT_EQ(view.hand_shown(), cards({"K♠", "5♣", "4♣"}));
        EXPECT_EQ(rig.human()->selected_count(), 0u);
        EXPECT_EQ(raised(view), 0);
    }
}

// A language switch while the single-player table is on display gives every
// seat title of both tables the title of the same level in the new language:
// the online table's seats, filled by the service, and both own seats.
TEST(OnlineScreenTable, ALanguageSwitchRelabelsTheSeatTitlesOfBothTables) {
    Rig rig;
    ViewTables view(rig);
    rig.seat_as_guest(1);
    Json seats = TableSession::table_seats_default();
    seats["0"] = {{"user_id", 5}, {"nickname", "Ann"}, {"avatar", "avatar_1.zip"}, {"title_level", 3}};
    seats["1"] = {{"user_id", 6}, {"nickname", "Me"}, {"avatar", "avatar_22.zip"}, {"title_level", 2}};
    seats["2"] = {{"user_id", 7}, {"nickname", "Bob"}, {"avatar", "avatar_2.zip"}, {"title_level", 5}};
    rig.table({{"type", "table_state"}, {"seats", seats}});
    ASSERT_TRUE(view.click(view.multi_screen->leave_button));
    rig.settle();
    ASSERT_FALSE(view.multi_shown());

    const auto own = std::size_t(tessaro::session().player_records().value("current_title_level", 0));
    const auto title = [](tessaro::GameScreen* table, int seat) {
        return label_text(table->player_title_label[std::size_t(seat)]);
    };
    tessaro::SwitchTargets targets{.shown = &view.shown, .multi_player_root = view.multi_root(), .live_round = &rig.live};
    for (const char* language : {"CHN", "ENG"}) {
        SCOPED_TRACE(language);
        tessaro::change_gui_language(targets, nullptr);
        ASSERT_EQ(tessaro::session().language(), language);
        const auto titles = tessaro::session().texts()->player_level_titles;
        EXPECT_EQ(title(view.multi_root(), 3), titles.at(3)) << "Ann";
        EXPECT_EQ(title(view.multi_root(), 1), titles.at(5)) << "Bob";
        EXPECT_EQ(title(view.multi_root(), 2), titles.at(1)) << "the empty seat";
        EXPECT_EQ(title(view.multi_root(), 0), titles.at(own));
        EXPECT_EQ(title(view.single_root(), 0), titles.at(own));
        EXPECT_EQ(label_text(view.multi_root()->player_name_label[3]), "Ann");
    }
}

}  // namespace
}  // namespace online_test
