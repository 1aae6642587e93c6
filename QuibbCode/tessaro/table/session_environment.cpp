/*
 * Builds the table's environment from a session. Sizes and fixed paths are copied once, while
 * nickname, avatars, texts and language become hooks that ask the session at each call. The hooks
 * and the stop flag refer to the session itself, so it must outlive the environment and its
 * copies.
 */
#include "tessaro/table/session_environment.h"

#include "tessaro/session/shared_constants.h"
#include "widget_kit/resource_lookup.h"

namespace tessaro {

// A web address passes through unchanged; other names are joined to the avatar folder, without
// testing that the file exists.
std::string avatar_source(const Session& s, const std::string& name) {
    if (widget_kit::is_web_address(QString::fromStdString(name))) return name;
    return (s.paths().avatar_path / name).string();
}

TableEnvironment table_environment_from(Session& s) {
    TableEnvironment env;
    const LayoutSizes& l = s.layout();
    env.metrics.font_size = l.FONT_SIZE;
    env.metrics.card_width = l.CARD_WIDTH;
    env.metrics.card_height = l.CARD_HEIGHT;
    env.metrics.overlap_step_width = l.overlap_step_width;
    env.metrics.overlap_step_height = l.overlap_step_height;
    env.card_display_scale = l.CARD_DISPLAY_SCALE;
    env.is_mobile = s.device().IS_MOBILE;
    env.chinese = s.is_chinese();
    env.must_find = [&s](std::string_view rel) { return s.must_find(std::string(rel)); };
    env.card_back = s.paths().CARD_BACK;
    env.empty_image = s.paths().EMPTY_IMAGE;

    env.nickname = [&s] { return s.params().nickname().value_or(""); };
    env.avatar_file = [&s](int seat) {
        // Seats outside 0 to 3 give an empty path. A short list or an empty entry falls back to
        // the default: with two files listed, seat 2 takes avatar_files_default[2].
        if (seat < 0 || seat > 3) return std::string();
        const auto files = s.read([](const SharedState& st) { return st.avatar_files; });
        std::string name = std::size_t(seat) < files.size() ? files[std::size_t(seat)] : std::string();
        if (name.empty()) name = std::string(avatar_files_default[std::size_t(seat)]);
        return avatar_source(s, name);
    };
    env.player_level_titles = [&s] { return s.texts()->player_level_titles; };
    env.player_host_text = [&s] { return s.texts()->player_host_text; };
    env.auto_button_text = [&s] { return s.texts()->auto_button_text; };
    env.texts = [&s] { return s.texts(); };
    env.is_chinese = [&s] { return s.is_chinese(); };

    env.shutdown_flag = &s.shutdown_flag;
    return env;
}

}  // namespace tessaro
