/*
 * Holds two program-wide states: an atomic flag that tells whether animations are held, and a
 * count of pending loads.
 */
#include "widget_kit/still_pictures.h"

#include <atomic>

namespace widget_kit {

namespace {

std::atomic<bool> held{false};
int pending_loads = 0;  // GUI thread only

}  // namespace

void hold_animations(bool hold) { held = hold; }

bool animations_held() { return held; }

int loads_pending() { return pending_loads; }

void note_load(bool& pending, bool now_pending) {
    // Counts changes only: false to true adds one, and reporting true again adds nothing, so each
    // caller's flag counts at most once.
    if (pending == now_pending) return;
    pending = now_pending;
    pending_loads += now_pending ? 1 : -1;
}

}  // namespace widget_kit
