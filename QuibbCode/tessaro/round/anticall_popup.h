#pragma once
// The anti-call prompt: a small popup that lets the human skip anti-calling
// early. It closes itself after 10 s. In single-player the skip sets the
// seat's skip mark; online it sends an anti-call without a suit.
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

#include "widget_kit/popup.h"
#include "tessaro/table/human_input.h"

namespace tessaro {

class GameScreen;
class RoundStore;

// The prompt one opener (the round driver, the online table) opened last. A
// new prompt takes its place; a replaced prompt is deleted once it closed.
// GUI thread.
class AntiCallPopupSlot {
public:
    AntiCallPopupSlot() = default;
    AntiCallPopupSlot(const AntiCallPopupSlot&) = delete;
    AntiCallPopupSlot& operator=(const AntiCallPopupSlot&) = delete;

    // The prompt opened last (none before the first).
    QPointer<widget_kit::Popup>& popup() { return *last_; }
    // Keeps `p` as the last prompt; the one before goes when it is closed.
    void take(widget_kit::Popup* p);

private:
    std::shared_ptr<QPointer<widget_kit::Popup>> last_ = std::make_shared<QPointer<widget_kit::Popup>>();
};

// GUI thread. Opens over the window of `table`, in its language and at its
// size. Opens nothing without a table, when the seat is gone or has
// anti-called, when it is no longer the human seat of `live`, or, for a
// worker's round (`round` not 0), when that round's prompt for the seat is no
// longer open (see round_state.h); its skip then counts only while that
// prompt is open. `send_skip` is the online skip (is_multi true).
// The prompt is kept in `slot`.
void open_anticall_popup(AntiCallPopupSlot& slot, RoundStore& live, GameScreen* table, bool is_multi,
                         std::weak_ptr<HumanInput> seat, std::uint64_t round, std::function<void()> send_skip = {});

}  // namespace tessaro
