#pragma once
// Scenes of the kit screenshot tool. A scene builds a widget in one state and
// returns its picture; the tool writes it as <scene name>.png.
//
//   KIT_SCENE(rounded_button_idle) {
//       auto* button = new RoundedButtonImg({.text = "Play"});
//       return kit_shots::render(button, QSize(200, 80));
//   }
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace kit_shots {

struct Scene {
    QString name;
    std::function<QImage()> render;
};

std::vector<Scene>& scenes();

struct Registrar {
    Registrar(const char* name, QImage (*fn)()) { scenes().push_back({QString::fromUtf8(name), fn}); }
};

// Shows `widget` (taking ownership) as a window of `size` on a dark backdrop,
// lets the event loop and the kit clock settle, runs `before_grab` and grabs.
QImage render(QWidget* widget, QSize size, const std::function<void(QWidget*)>& before_grab = {});

// Lets pending events and kit callbacks due within `ms` run.
void settle(int ms = 30);

// The absolute path of a shipped asset in the staged package folder, e.g.
// asset("cards/21.png"); a missing asset is reported and fails the run.
QString asset(const QString& relpath);

// render() checks that the scene's widget and each of its direct children
// draw something; a widget that may rightly show nothing is marked with this.
void allow_blank(QWidget* widget);

// Problems found while rendering (missing assets, widgets that drew nothing).
std::vector<QString>& problems();

}  // namespace kit_shots

#define KIT_SCENE(id)                                                   \
    static QImage kit_scene_##id();                                     \
    static const ::kit_shots::Registrar kit_scene_reg_##id(#id, &kit_scene_##id); \
    static QImage kit_scene_##id()
