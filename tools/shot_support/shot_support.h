#pragma once
// The screenshot programs draw the same pixels on every run: animated
// pictures stay on their first frame, text cursors do not blink, and a
// picture is taken only once the kit's background loads (pictures, avatar
// previews, folder listings) have arrived and no animation runs.
#include <QString>

class QWidget;

namespace shot_support {

// Once the application object exists, before any widget is shown.
void hold_still();

// Lets events and due kit callbacks run until nothing loads or animates, for
// at most `timeout_ms`, then a few passes more for the paints that follow.
// Reports on stderr and returns false when something was still under way.
bool settle(int timeout_ms = 20000);

// Holds every animation running under `root` at its start, where a player
// sees it first (a card flight shown under way).
void freeze_animations(QWidget& root);

// settle(), then `window`'s pixels written to `file` (its name printed);
// false, with a message, when it cannot be written.
bool save(QWidget& window, const QString& file);

}  // namespace shot_support
