// Scenes of the tabbed panel, check box, avatar picker, password field and
// verification-code input.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include "scene_registry.h"
#include "widget_kit/avatar_picker.h"
#include "widget_kit/avatar_picker_chooser.h"
#include "widget_kit/digit_box.h"
#include "widget_kit/password_field.h"
#include "widget_kit/scalable_check_box.h"
#include "widget_kit/tabbed_panel.h"
#include "widget_kit/verification_code_input.h"

using namespace widget_kit;

namespace {

// Builds the tabbed panel, check boxes, avatar picker, password field and code input in fixed
// states and registers a picture of each state with the screenshot tool. The helpers either return
// an unparented widget for a KIT_SCENE body to render, or call kit_shots::render themselves when
// they need its hook or an asset check; render takes ownership in both cases. Registration at
// static initialization stores only a name and a function, so no widget is built until the tool
// runs that scene.
QWidget* tabbed_panel(int selected, bool with_page) {
    auto* panel = new CustomTabbedPanel({.tab_names = {"Game Stats", "Account", "Friends"}});
    panel->set_content_background_color({0.3, 0.6, 0.9, 0.4});
    if (with_page) {
        auto* page = new QLabel("Rounds played: 12");
        page->setAlignment(Qt::AlignCenter);
        // The page is stored under the index selected below, so it is the one on show; without it
        // the selected tab has no content set.
        panel->set_tab_content(selected, page);
    }
    panel->select_tab(selected);
    return panel;
}

// A row of check boxes: off, on, disabled off, disabled on.
QWidget* check_boxes() {
    auto* row = new QWidget;
    const int side = 48;
    for (int i = 0; i < 4; ++i) {
        auto* box = new ScalableCheckBox({.active = i % 2 == 1}, row);
        // Boxes stand 68 pixels apart, at x = 10, 78, 146 and 214; the last ends at 262, inside
        // the 300 pixel scene.
        box->setGeometry(10 + i * (side + 20), 10, side, side);
        box->setEnabled(i < 2);
    }
    auto* wide = new ScalableCheckBox({.active = true}, row);
    // A second row at y = 78 shows an active box in a 96 by 48 rectangle, to picture one that is
    // not square.
    wide->setGeometry(10, 10 + side + 20, 2 * side, side);
    return row;
}

// The chooser opened on the shipped avatars.
QImage avatar_picker(bool choose) {
    const QString folder = QFileInfo(kit_shots::asset("avatars/avatar_5.png")).absolutePath();
    auto* host = new QWidget;
    AvatarPicker* picker = nullptr;
    // The picker opens inside the hook because render runs it after the host is shown and settled,
    // just before the grab.
    return kit_shots::render(host, QSize(900, 600), [&](QWidget* w) {
        picker = new AvatarPicker({.start_path = folder, .size_hint_x = 0.9, .size_hint_y = 0.9});
        picker->open(w);
        kit_shots::settle();
        if (choose) {
            // The choice goes straight to the selection handler as a one-path list, with no click
            // on the chooser.
            picker->on_selection_change({QDir(folder).filePath("avatar_5.png")});
            kit_shots::settle(150);
        }
    });
}

// The eye pictures come from the shipped package (on the search path).
QImage password_field(bool revealed) {
    // The returned paths are not needed; the calls make a missing picture fail the run.
    kit_shots::asset("images/eye_open.png");
    kit_shots::asset("images/eye_closed.png");
    auto* field = new PasswordField({.font_size = 20});
    field->password_input()->setText("hunter2");
    if (revealed) field->toggle_visibility();
    return kit_shots::render(field, QSize(360, 70));
}

QWidget* code_input(const QString& code) {
    auto* row = new VerificationCodeInput({.text_color = {0, 0, 0, 1}, .background_color = {0.9, 0.9, 0.9, 1}});
    row->set_code_from_string(code);
    return row;
}

}  // namespace

KIT_SCENE(tabbed_panel_loading) { return kit_shots::render(tabbed_panel(0, false), QSize(600, 360)); }
KIT_SCENE(tabbed_panel_page) { return kit_shots::render(tabbed_panel(0, true), QSize(600, 360)); }
KIT_SCENE(tabbed_panel_third_tab) { return kit_shots::render(tabbed_panel(2, true), QSize(600, 360)); }

KIT_SCENE(check_box_states) { return kit_shots::render(check_boxes(), QSize(300, 160)); }

KIT_SCENE(avatar_picker_nothing_chosen) { return avatar_picker(false); }
KIT_SCENE(avatar_picker_image_chosen) { return avatar_picker(true); }

KIT_SCENE(password_field_masked) { return password_field(false); }
KIT_SCENE(password_field_revealed) { return password_field(true); }

KIT_SCENE(code_input_empty) { return kit_shots::render(code_input(""), QSize(620, 120)); }
KIT_SCENE(code_input_partial) { return kit_shots::render(code_input("123"), QSize(620, 120)); }
KIT_SCENE(code_input_complete) { return kit_shots::render(code_input("482913"), QSize(620, 120)); }
