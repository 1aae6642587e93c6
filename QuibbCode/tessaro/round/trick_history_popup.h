#pragma once
// The trick-history popup of the single-player table: how many of the most
// recent finished tricks to see again. Confirm hands the request to the
// running round, or after the round replays them on a thread of its own.
// GUI thread.
#include <QPointer>

#include "tessaro/round/trick_history.h"
#include "tessaro/table/shown_table.h"
#include "widget_kit/popup.h"
#include "widget_kit/styled_spinner.h"

namespace tessaro {

struct TrickHistoryPopupEnv {
    int num_tricks_to_show = 0;  // the most tricks that may be chosen
    TrickHistoryEnv confirm;     // what Confirm does
    // The table on display: the popup opens over its window at the tables'
    // size; null: over the active window at the first size.
    const ShownTable* shown = nullptr;
};

// The popup opened last (none before the first), with its spinner.
struct TrickHistoryPopup {
    QPointer<widget_kit::Popup> popup;
    QPointer<widget_kit::StyledSpinner> spinner;  // null for an empty history
    int num_tricks = 0;
};

// Builds and opens a new popup over the window and makes it `shown`.
void show_trick_history(TrickHistoryPopup& shown, const TrickHistoryPopupEnv& env);

}  // namespace tessaro
