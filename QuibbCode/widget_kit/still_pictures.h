#pragma once
// For programs that must draw the same pixels on every run, such as the
// screenshot tools: animated pictures can be held at their first frame, and
// the kit counts its background loads (pictures, avatar previews, folder
// listings) whose results have not arrived, so that a program can wait for
// them before it takes a picture.
namespace widget_kit {

// Off unless a program turns it on. On, no animated picture steps past the
// frame it shows (its first, once its frames are set) and no frame timer
// runs. Set it before any picture is shown.
void hold_animations(bool hold);
bool animations_held();

// Background loads of the kit's widgets whose results have not arrived yet,
// counting each widget once (GUI thread).
int loads_pending();

// For the kit's widgets: sets a widget's "waiting for its load" flag and
// keeps the count of loads_pending() with it. A widget clears its flag this
// way when it goes.
void note_load(bool& pending, bool now_pending);

}  // namespace widget_kit
