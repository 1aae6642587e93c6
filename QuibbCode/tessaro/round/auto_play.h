#pragma once
// The auto-play button's handler: flips the round's automatic play, relabels
// the button and blocks the trick-history button while automatic play is on.
// GUI thread; the flag itself is read by the human seat on the round worker.
#include <functional>
#include <string>

namespace tessaro {

struct AutoPlayEnv {
    std::function<bool()> read_flag;
    std::function<void(bool)> write_flag;
    std::function<void(const std::string&)> set_button_text;  // the released button
    std::function<void(bool)> set_history_enabled;
    int num_tricks_to_show = 0;  // replays are offered only when above 0
    std::string auto_button_text;
    std::string manual_button_text;
};

// Returns the new value of the flag. `instance` is the text form of the
// released button, for the log line.
bool auto_play_toggle(const std::string& instance, const AutoPlayEnv& env);

}  // namespace tessaro
