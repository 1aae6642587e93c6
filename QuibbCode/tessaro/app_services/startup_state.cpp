/*
 * Keeps one start-up record for the process, built at first access.
 */
#include "tessaro/app_services/startup_state.h"

namespace tessaro {

StartupState& startup_state_to_write() {
    static StartupState s;
    return s;
}

const StartupState& startup_state() { return startup_state_to_write(); }

}  // namespace tessaro
