#pragma once
// The game's own widgets and the ground they stand on. Include this header to
// get every public name of the kit; each widget header is listed once below.

// Foundations
#include "widget_kit/coords.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/hover_behavior.h"
#include "widget_kit/image_frames.h"
#include "widget_kit/kit_types.h"
#include "widget_kit/number_text.h"
#include "widget_kit/popup.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/resource_lookup.h"
#include "widget_kit/screen_manager.h"
#include "widget_kit/units.h"
#include "widget_kit/url_opener.h"

// Widgets
#include "widget_kit/async_image.h"
#include "widget_kit/avatar_picker.h"
#include "widget_kit/colored_switch.h"
#include "widget_kit/digit_box.h"
#include "widget_kit/image_button.h"
#include "widget_kit/labeled_progress_bar.h"
#include "widget_kit/password_field.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_button_simple.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/scalable_check_box.h"
#include "widget_kit/styled_spinner.h"
#include "widget_kit/tabbed_panel.h"
#include "widget_kit/verification_code_input.h"
