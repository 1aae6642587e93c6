#pragma once
// The records widgets a table screen builds once on its table root and never
// shows there: the records popup borrows them, the language switch retitles
// them. The screen hands them to its root, which keeps them.
#include <QPointer>

#include "widget_kit/async_image.h"
#include "widget_kit/labeled_progress_bar.h"
#include "widget_kit/rounded_label.h"

namespace tessaro {

class GameScreen;

struct RecordsWidgets {
    QPointer<widget_kit::AsyncImage> level_star, title_belt, level_up_img, title_up_img;
    QPointer<widget_kit::LabeledProgressBar> exp_progress_bar;
    QPointer<widget_kit::RoundedLabel> level_value_label, title_value_label, win_value_label, lose_value_label,
        best_value_label, worst_value_label;
};

// GUI thread. A later registration for the same root replaces the earlier one.
void register_records_widgets(GameScreen* root, const RecordsWidgets& widgets);
// The widgets `root` keeps; all null when it has none (or for no root).
RecordsWidgets records_widgets(const GameScreen* root);

// The level-up and title-up pictures are built without their frames, which
// are decoded only for a level-up; the file is kept under this property.
inline constexpr const char* kDeferredSource = "deferred_source";
// Starts loading such a picture's frames (nothing when it has them already).
void load_deferred_picture(widget_kit::AsyncImage* img);
// Lets its frames go, until the next load.
void release_deferred_picture(widget_kit::AsyncImage* img);

}  // namespace tessaro
