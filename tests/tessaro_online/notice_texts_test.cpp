// The message line after each notification, in both languages.
#include "online_fixture.h"
#include "tests/support/log_capture.h"

namespace online_test {
namespace {

// Sets the type as well as the event, because Rig::table delivers a message as it stands; only
// Rig::presence fills in the type itself.
Json notify(const std::string& event, Json fields = Json::object()) {
    Json j{{"type", "notify"}, {"event", event}};
    for (const auto& [k, v] : fields.items()) j[k] = v;
    return j;
}

struct TextCase {
    // Chooses the way in: true goes through Rig::presence as news for this user, false through
    // Rig::table as a table event.
    bool presence;
    Json message;
    std::string english;
    std::string chinese;
};

// Each case runs once per language on a fresh rig with the client at seat 2. So card.called with
// host_player 2 reads "You called card", while card.assigned with host_player 3 names Bob.
TEST(OnlineTexts, MessageLineAfterEachNotification) {
    // Some rows leave fields out on purpose: no sender gives " says: x", no reason gives the
    // general end of round, and no host_wins counts as lost. Rows with the same text twice, and
    // the English suit names in Chinese lines, come from the fixture's single set of texts. Markup
    // in a chat message is expected unchanged.
    const std::vector<TextCase> cases = {
        {false, notify("game.crashed"), "An error occurred on the table. Please restart.", "牌桌发生错误，请重新开始。"},
        {false, notify("table.chat_message", {{"sender_name", "Ann"}, {"message", "<b>hi</b>"}}), "Ann says: <b>hi</b>",
         "Ann 说: <b>hi</b>"},
        {false, notify("table.chat_message", {{"message", "x"}}), " says: x", " 说: x"},
        {false, notify("table.mute_message", {{"muted_name", "Bob"}}), "Player Bob has been muted.", "玩家 Bob 已被禁言。"},
        {false, notify("table.started"), "A new round has started!", "新一局开始了！"},
        {false, notify("table.not_ready"), "Table is not ready yet ...", "牌桌还没有准备好..."},
        {false, notify("round.ended", {{"reason", "no_call"}}), "No player called card, round ended.",
         "这一轮没有玩家亮牌，牌局结束。"},
        {false, notify("round.ended", {{"reason", "baguo"}}), "Baguo!", "Baguo!"},
        {false, notify("round.ended", {{"reason", "invalid_play"}}), "The current round has ended due to an invalid play.",
         "有无效出牌,此轮牌局结束。"},
        {false, notify("round.ended"), "The current round has ended!", "这一轮牌局结束了！"},
        {false, notify("deal.started"), "Dealing cards...", "正在发牌..."},
        {false, notify("card.called", {{"called_suit", "♥"}, {"host_player", 2}, {"nickname", "Me"}}),
         "You called card Hearts, is the host of this round.", "你亮了 Hearts，是本轮的庄家。"},
        {false, notify("card.assigned", {{"called_suit", "♥"}, {"host_player", 2}, {"nickname", "Me"}}),
         "You are assigned to call Hearts, is the host of this round.", "你被分配亮牌 Hearts，是本轮的庄家。"},
        {false, notify("card.assigned", {{"called_suit", "♥"}, {"host_player", 3}, {"nickname", "Bob"}}),
         "Bob called card, is the host of this round.", "Bob 亮牌了，是本轮的庄家。"},
        {false, notify("anti_call.called", {{"player", 3}, {"anti_called_trump", "RJ"}, {"nickname", "Bob"}}),
         "Bob anti-called trump suit: Red Joker.", "Bob 反主了 Red Joker。"},
        {false, notify("anti_call.waiting"), "Waiting for anti-calls", "Waiting for anti-calls"},
        {false, notify("anti_call.none"), "No player anti-called.", "没有玩家反主。"},
        {false, notify("called_card.reveal", {{"called_suit", "♥"}, {"trump_suit", "♥"}, {"host_player", 3}}),
         "The called card is Hearts .", "The called card is Hearts ."},
        {false, notify("partner.revealed", {{"player", 0}}), "The partner is known", "The partner is known"},
        {false, notify("round.winner", {{"host_wins", true}}), "Host side won", "Host side won"},
        {false, notify("round.winner"), "Host side lost", "Host side lost"},
        {false, {{"type", "table_seat_update"}, {"action", "joined"}, {"seat_no", 0}, {"nickname", "Cy"}},
         "Cy joined the table.", "Cy 加入了牌桌。"},
        {false, {{"type", "table_seat_update"}, {"action", "left"}, {"seat_no", 0}, {"nickname", "Cy"}},
         "Cy left the table.", "Cy 离开了牌桌。"},
        {false,
         {{"type", "table_seat_update"}, {"action", "left"}, {"seat_no", 0}, {"nickname", "Cy"}, {"new_host_seat_no", 2}},
         "Cy left the table. You become the table manager.", "Cy 离开了牌桌。 你成为了牌桌管理员。"},
        {true, notify("invite.declined", {{"user_nickname", "Ann"}}), "Ann chooses not to join this time.",
         "Ann 选择这次不加入牌桌。"},
        {true, notify("table.join_request_result", {{"decision", "reject"}, {"host_nickname", "Bob"}}),
         "Bob rejected your join request.", "Bob 拒绝了您的加入请求。"},
        {true,
         notify("table.join_request_result",
                {{"decision", "approve"}, {"host_nickname", "Bob"}, {"table_id", "t9"}, {"status", "waiting"}}),
         "Waiting for current game to finish...", "等待当前牌局结束..."},
        {true, notify("bottom.timeout", {{"hand", wire({"A♠"})}}),
         "You timed out. System automatically put 8 cards to bottom.", "你超时了。系统自动为你下了底牌。"},
        {true, notify("anti_call.calling", {{"anti_suits", {"♥"}}}),
         "Do you want to anti-call? You can think for 30 seconds.", "你想反主吗？你可以考虑 30 秒钟。"},
        {true,
         notify("anti_call.called",
                {{"hand", wire({"A♠"})}, {"anti_called_trump", "♥"}, {"anti_suits", {"♥"}}}),
         "You anti-called Hearts.", "你 反主了 Hearts。"},
    };
    for (const auto& c : cases) {
        for (const bool chinese : {false, true}) {
            // The full message and the language identify the row when a comparison fails.
            SCOPED_TRACE(c.message.dump() + (chinese ? " CHN" : " ENG"));
            Rig rig(chinese);
            // Must come before the message: it puts the multiplayer table on display, whose
            // recorded line is compared below.
            rig.seat_as_guest(2);
            if (c.presence) rig.presence(c.message);
            else rig.table(c.message);
            // The recorder keeps only the latest text, so this is the line left standing once the
            // queue has settled.
            EXPECT_EQ(rig.screens.multi.message, chinese ? c.chinese : c.english);
        }
    }
}

// Follows one client from the table back to single player and into a new join, so each notice
// depends on the state left by the one before.
TEST(OnlineTexts, DissolutionAndJoinNoticesOutsideTheTable) {
    for (const bool chinese : {false, true}) {
        Rig rig(chinese);
        rig.seat_as_guest(2);
        rig.table({{"type", "table_dissolved"}});
        // The multiplayer table keeps its last line after the switch, because screen_switch writes
        // only to the table it brings up.
        EXPECT_EQ(rig.screens.multi.message, chinese ? "牌桌已解散。" : "Table has been dissolved.");
        // English in both languages, since the recording screen writes this line itself.
        EXPECT_EQ(rig.screens.single.message, "Returned to single player mode.");
        EXPECT_EQ(rig.screens.shown, &rig.screens.single);

        // On the single-player table the waiting notice also disables New.
        rig.presence(notify("table.join_request_result",
                            {{"decision", "approve"}, {"host_nickname", "Bob"}, {"table_id", "t9"}, {"status", "no"}}));
        EXPECT_EQ(rig.screens.single.message, chinese ? "等待当前牌局结束..." : "Waiting for current game to finish...");
        // at() throws when the button was never set, so this also checks that the notice touched
        // it at all.
        EXPECT_FALSE(rig.screens.single.enabled.at("new_button"));
        // A decision that is neither approve nor reject must leave the waiting line as it was.
        rig.presence(notify("table.join_request_result", {{"decision", "maybe"}, {"host_nickname", "Bob"}}));
        EXPECT_EQ(rig.screens.single.message, chinese ? "等待当前牌局结束..." : "Waiting for current game to finish...");
        // No reply is scripted for joining t9, so the attempt started by this notice fails and the
        // joining line stays.
        rig.presence(notify("table.join_request_ready", {{"table_id", "t9"}}));
        EXPECT_EQ(rig.screens.single.message, chinese ? "加入牌桌 。。。" : "Joining table ...");
        // The join was refused by the fake (404): the popup, no table.
        EXPECT_FALSE(rig.session->at_table());
        // The count covers the whole pass: neither the approval nor the unknown decision may have
        // sent a join of its own.
        EXPECT_EQ(rig.service.requests_to("/table/join/t9/").size(), 1u);
    }
}

TEST(OnlineTexts, LongTextsFromTheServiceAreCutBeforeTheTableShowsThem) {
    // 900 KiB of chat, a long nickname, a long service error: each text shown
    // is cut to 200 characters (whole characters) and marked; log lines keep a prefix.
    const std::string chat(900 * 1024, 'x');
    std::string name;
    // 3,000 characters of three bytes each, 9,000 bytes in all.
    for (int i = 0; i < 3000; ++i) name += "名";
    // The first 200 characters are the first 600 bytes, followed by the ellipsis. A cut at 200
    // bytes would end inside a character, as 200 is not a multiple of three.
    const std::string cut_name = std::string(name, 0, 200 * 3) + "…";
    Rig rig;
    rig.seat_as_guest(2);
    rig.table(notify("table.chat_message", {{"sender_name", "Ann"}, {"message", chat}}));
    // The limit applies to the chat text alone; the sender and "says" come on top of the 200
    // characters.
    EXPECT_EQ(rig.screens.multi.message, "Ann says: " + std::string(200, 'x') + "…");
    rig.table({{"type", "table_seat_update"}, {"action", "joined"}, {"seat_no", 3}, {"nickname", name}});
    // Names are stored by position relative to the client: seat 3 seen from seat 2 is position 1.
    EXPECT_EQ(rig.screens.multi.names[1], cut_name);
    EXPECT_EQ(rig.screens.multi.message, cut_name + " joined the table.");
    // Starts from the default seats so that the state names every seat, and changes only seat 0.
    Json seats = TableSession::table_seats_default();
    seats["0"] = {{"user_id", 5}, {"nickname", name}, {"avatar", nullptr}, {"title_level", 2}};
    rig.table({{"type", "table_state"}, {"seats", seats}});
    // Seat 0 seen from seat 2 is position 2, counting on past seat 3.
    EXPECT_EQ(rig.screens.multi.names[2], cut_name);
    // The same limit is checked for a text that arrives by the presence way.
    rig.presence(notify("invite.declined", {{"user_nickname", chat}}));
    EXPECT_EQ(rig.screens.multi.message, std::string(200, 'x') + "… chooses not to join this time.");

    // Capturing starts only here, so the lines counted below belong to leaving the table and to
    // the failed join.
    tessaro_test::LogCapture log("root");
    rig.session->leave_table();
    rig.settle();
    // No reply is scripted for this table id, so the join fails and the id ends up in the warning.
    rig.session->enter_table(Json(std::string(1000, 'x')));
    rig.settle();
    // Fatal, because the next check reads the first line and needs it to exist.
    ASSERT_EQ(log.lines().size(), 1u);
    // The log keeps 120 characters of the id, fewer than the 200 kept for texts on the table.
    EXPECT_EQ(log.lines()[0], "WARNING | root | Failed to join table " + std::string(120, 'x') + "….");
}

// With no table on display, invitations and join requests must still reach the user, while notices
// meant for the message line have nowhere to go.
TEST(OnlineTexts, PopupsNeedNoTableScreen) {
    Rig rig;
    rig.screens.shown = nullptr;
    // Without a host_name the popup falls back to "Host", as the first expected entry shows.
    rig.presence(notify("table.invite", {{"table_id", "t3"}, {"host_id", 7}}));
    rig.presence(notify("table.invite", {{"table_id", "t4"}, {"host_id", 8}, {"host_name", "Ann"}}));
    // An empty request_id gives no popup. The next request has an id but no nickname, so it
    // appears as "Requester".
    rig.presence(notify("table.join_request", {{"request_id", ""}, {"requester_nickname", "Bob"}}));
    rig.presence(notify("table.join_request", {{"request_id", 5}}));
    rig.presence(notify("invite.declined", {{"user_nickname", "Ann"}}));  // no table: nothing
    // Three entries from five notices. Ids are recorded as JSON, so the text id keeps its quotes
    // and the number has none.
    EXPECT_EQ(rig.popups, (std::vector<std::string>{R"(invite 7 Host "t3")", R"(invite 8 Ann "t4")",
                                                    "join_request 5 Requester"}));
}

}  // namespace
}  // namespace online_test
