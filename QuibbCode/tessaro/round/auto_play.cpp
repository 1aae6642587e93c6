/*
 * Flips the automatic-play flag through the callbacks of AutoPlayEnv, then brings the button label
 * and the history button in line with the new value.
 */
#include "tessaro/round/auto_play.h"

#include "tessaro_storage/named_logger.h"

namespace tessaro {

namespace {
const char* truth(bool value) { return value ? "True" : "False"; }
}  // namespace

bool auto_play_toggle(const std::string& instance, const AutoPlayEnv& env) {
    const auto log = tessaro_log::root();
    // read_flag and write_flag must be set, as they are called untested; the two button callbacks
    // may be empty.
    const bool current = env.read_flag();
    log->info("AUTO PLAY HANDLER CALLED, instance={}, is_auto_play={}", instance, truth(current));
    log->info("Toggling auto play from {} to {}", truth(current), truth(!current));
    const bool now_on = !current;
    env.write_flag(now_on);
    if (env.set_button_text) env.set_button_text(now_on ? env.manual_button_text : env.auto_button_text);
    // Switched off: the history button comes back only where replays are offered.
    if (env.set_history_enabled) env.set_history_enabled(!now_on && env.num_tricks_to_show > 0);
    return now_on;
}

}  // namespace tessaro
