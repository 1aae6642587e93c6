// Scenes of the tabbed panel, check box, avatar picker, password field and
// verification-code input.
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>

#include "scene_registry.h"
#include "tests/support/temp_resource_folder.h"
#include "widget_kit/avatar_picker.h"
#include "widget_kit/avatar_picker_chooser.h"
#include "widget_kit/digit_box.h"
#include "widget_kit/password_field.h"
#include "widget_kit/scalable_check_box.h"
#include "widget_kit/tabbed_panel.h"
#include "widget_kit/verification_code_input.h"

using namespace widget_kit;

namespace {

QWidget* tabbed_panel(int selected, bool with_page) {
    auto* panel = new CustomTabbedPanel({.tab_names = {"Game Stats", "Account", "Friends"}});
    panel->set_content_background_color({0.3, 0.6, 0.9, 0.4});
    if (with_page) {
        auto* page = new QLabel("Rounds played: 12");
        page->setAlignment(Qt::AlignCenter);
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
        box->setGeometry(10 + i * (side + 20), 10, side, side);
        box->setEnabled(i < 2);
    }
    auto* wide = new ScalableCheckBox({.active = true}, row);
    wide->setGeometry(10, 10 + side + 20, 2 * side, side);
    return row;
}

void save_picture(const QString& path, QSize size, QColor a, QColor b) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), a);
    painter.setBrush(b);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(image.rect().adjusted(size.width() / 6, size.height() / 6, -size.width() / 6,
                                              -size.height() / 6));
    painter.end();
    image.save(path);
}

QImage avatar_picker(bool choose) {
    QTemporaryDir dir;
    save_picture(dir.filePath("sunrise.png"), QSize(512, 512), QColor(250, 180, 60), QColor(200, 60, 40));
    save_picture(dir.filePath("night sky.jpg"), QSize(320, 200), QColor(20, 30, 80), QColor(230, 230, 250));
    QDir(dir.path()).mkdir("more");
    auto* host = new QWidget;
    AvatarPicker* picker = nullptr;
    return kit_shots::render(host, QSize(900, 600), [&](QWidget* w) {
        picker = new AvatarPicker({.start_path = dir.path(), .size_hint_x = 0.9, .size_hint_y = 0.9});
        picker->open(w);
        kit_shots::settle();
        if (choose) {
            picker->on_selection_change({dir.filePath("sunrise.png")});
            kit_shots::settle(150);
        }
    });
}

// Stand-in eye pictures on the resource search path, for as long as it lives.
class EyePictures {
public:
    EyePictures() {
        folder_.save_image("images/eye_closed.png", draw(false));
        folder_.save_image("images/eye_open.png", draw(true));
    }

private:
    static QImage draw(bool open) {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 4));
        if (open) {
            painter.drawEllipse(QRectF(6, 18, 52, 28));
            painter.setBrush(Qt::white);
            painter.drawEllipse(QPointF(32, 32), 7, 7);
        } else {
            painter.drawArc(QRectF(6, 10, 52, 36), 200 * 16, 140 * 16);
        }
        painter.end();
        return image;
    }
    kit_fixture::TempResourceFolder folder_;
};

QImage password_field(bool revealed) {
    EyePictures eyes;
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
