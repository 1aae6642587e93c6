/*
 * Points the new-game handler at the shared round driver and leaves the other handlers as they
 * were.
 */
#include "tessaro/round/round_handlers.h"

#include "tessaro/round/round_driver.h"

namespace tessaro {

void fill_round_handlers(SinglePlayerHandlers& handlers, const RoundWiring& wiring) {
    (void)wiring;
    handlers.start_new_game = [](QAbstractButton*) { RoundDriver::instance().start_new_game(); };
}

}  // namespace tessaro
