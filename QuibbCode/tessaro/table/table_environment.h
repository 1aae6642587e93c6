#pragma once
// What the table view needs from the application shell, as plain values and
// hooks. The shell fills one of these from its session state and hands it to
// the table context (TableContext::init); tests build their own.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_clock/game_clock.h"
#include "tessaro/session/language_texts.h"
#include "rules_engine/card_model.h"
#include "tessaro/scene/card_pictures.h"
#include "tessaro/table/table_commands.h"
#include "tessaro/table/table_round.h"
#include "tessaro/app_services/table_metrics.h"

namespace tessaro {

struct TableEnvironment {
    // The first values of the table's metrics.
    TableMetrics metrics;
    double card_display_scale = 0.8;
    double deal_wait_time = 0.2;
    bool is_mobile = false;
    bool chinese = false;  // language == "CHN"

    // Resolves a path below the asset base ("cards/21.png") to a full path;
    // throws asset_finder::AssetNotFound ("Asset not found: ...") when absent.
    // Empty: the process-wide asset finder.
    std::function<std::string(std::string_view relpath)> must_find;
    std::string card_back;    // located "images/cardback.png"
    std::string empty_image;  // located blank image
    // The decoded card pictures, shared by every copy of this environment
    // (so by every table of the program); each new environment has its own.
    std::shared_ptr<PictureCache> pictures = std::make_shared<PictureCache>();

    // Settings and texts.
    std::function<std::string()> nickname;                  // params["nickname"]
    std::function<std::string(int seat)> avatar_file;       // path of the seat's avatar picture
    std::function<std::vector<std::string>()> player_level_titles;
    std::function<std::string()> player_host_text;
    std::function<std::string()> auto_button_text;

    // The language texts on display; empty: every text is empty.
    std::function<std::shared_ptr<const Texts>()> texts;

    // Plays a named sound effect ("call", "anti_call", "play_card") when sound is on.
    std::function<void(std::string_view name)> play_sound;

    // The single-player suit buttons report a press to the round, which takes
    // it only inside a window its worker opened: the call of seat `seat`
    // (with the deal's new pace) and the human's anti-call. Each returns
    // whether the press counts; empty: every press is refused.
    std::function<bool(int seat, rules_engine::Suit suit, double deal_wait_time)> report_call;
    std::function<bool(rules_engine::Suit name)> report_anti_call;

    // The multiplayer suit buttons send to the table socket of the table the
    // player is at (none when at no table), as the player's seat number (as
    // the service counts seats); empty: nothing is sent.
    std::function<std::shared_ptr<TableCommands>()> table_ws;
    std::function<std::optional<int>()> my_seat_no;

    // The round the table shows and its buttons act on (round/'s
    // live_table_round()); empty: no round is shown and the buttons do nothing.
    std::shared_ptr<TableRound> round;

    // Calling and replay: the interface language read at each use (empty:
    // `chinese`), and the process-wide stop flag every worker pause honours.
    std::function<bool()> is_chinese;
    const game_clock::EventFlag* shutdown_flag = nullptr;

    // The interface language in force now.
    bool chinese_now() const { return is_chinese ? is_chinese() : chinese; }
};

}  // namespace tessaro
