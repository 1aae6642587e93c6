#pragma once
// The game's own widgets and the ground they stand on. Include this header to
// get every public name of the kit; each widget header is listed once below.

// Foundations
#include "coords.h"
#include "gui_dispatcher.h"
#include "hover_behavior.h"
#include "image_frames.h"
#include "kit_types.h"
#include "number_text.h"
#include "popup.h"
#include "proportional_layout.h"
#include "resource_lookup.h"
#include "screen_manager.h"
#include "units.h"
#include "url_opener.h"

// Widgets
#include "async_image.h"
#include "colored_switch.h"
#include "image_button.h"
#include "labeled_progress_bar.h"
#include "rounded_button_img.h"
#include "rounded_button_simple.h"
#include "rounded_label.h"
#include "styled_spinner.h"
#include "digit_box.h"
#include "scalable_check_box.h"
#include "verification_code_input.h"
#include "avatar_picker.h"
#include "tabbed_panel.h"
#include "password_field.h"
