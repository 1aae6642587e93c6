// Scenes of the foundations and the buttons, labels, images, switch and spinner.
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>

#include "scene_registry.h"
#include "widget_kit/widget_kit.h"

using namespace widget_kit;

namespace {

// Returns a holder without a parent, so the caller must hand it on, to render() or to another
// layout. The layout makes the widgets children of the holder, and they are deleted with it.
QWidget* row(std::initializer_list<QWidget*> widgets, double spacing = 12) {
    auto* holder = new QWidget;
    auto* layout = new BoxLayout(BoxLayout::Orientation::Horizontal, holder);
    layout->set_spacing(spacing);
    for (QWidget* w : widgets) layout->addWidget(w);
    return holder;
}

}  // namespace

KIT_SCENE(rounded_button_img_states) {
    auto* idle = new RoundedButtonImg({.text = "Play", .font_size = 18, .pos_hint = {.center_y = 0.5}});
    auto* pressed = new RoundedButtonImg({.text = "Pressed", .font_size = 18, .pos_hint = {.center_y = 0.5}});
    auto* disabled =
        new RoundedButtonImg({.text = "Disabled", .font_size = 18, .disabled = true, .pos_hint = {.center_y = 0.5}});
    // The press is sent once the window is shown and laid out, at a point in the button's own
    // coordinates. No release follows, so the button is still held down when the window is
    // grabbed.
    return kit_shots::render(row({idle, pressed, disabled}), QSize(560, 100), [pressed](QWidget*) {
        QTest::mousePress(pressed, Qt::LeftButton, {}, QPoint(40, 20));
    });
}

KIT_SCENE(rounded_button_img_colours) {
    auto* orange = new RoundedButtonImg({.text = "Bold orange", .bold = true, .font_size = 16});
    orange->set_bg_color({0.95, 0.55, 0.1, 1});
    orange->set_text_color({0.1, 0.1, 0.1, 1});
    auto* translucent = new RoundedButtonImg({.text = "Half alpha", .font_size = 16, .corner_radius = 8});
    // Alpha 0.5 lets the window's backdrop through, so the colour in the picture is a mix of the
    // two.
    translucent->set_bg_color({0.4, 0.6, 0.8, 0.5});
    // Taken through asset(), so a missing logo fails the scene; the button would still draw its
    // text and pass the blank check.
    const QString logo_path = kit_shots::asset("images/logo_google.png");
    auto* with_icon = new RoundedButtonImg({.text = "Sign in", .image_source = logo_path, .font_size = 16});
    with_icon->set_bg_color({0.2, 0.2, 0.25, 1});
    return kit_shots::render(row({orange, translucent, with_icon}), QSize(560, 100));
}

KIT_SCENE(rounded_button_simple_and_divider) {
    auto* normal = new RoundedButtonSimple({.text = "Normal", .hints = {.size_hint_y = 0.4}});
    auto* active = new RoundedButtonSimple({.text = "Active", .hints = {.size_hint_y = 0.4}});
    active->set_active(true);
    auto* holder = new QWidget;
    auto* column = new BoxLayout(BoxLayout::Orientation::Vertical, holder);
    column->set_spacing(10);
    // The row is itself a widget, so it takes one place in the column, above the two dividers.
    column->addWidget(row({normal, active}));
    column->addWidget(new CustomDivider());
    column->addWidget(new CustomDivider({0.2, 0.8, 0.9, 1}, 6));
    return kit_shots::render(holder, QSize(360, 160));
}

KIT_SCENE(popup_over_window) {
    auto* holder = new QWidget;
    auto* button = new RoundedButtonImg({.text = "Below the popup"});
    auto* layout = new FloatLayout(holder);
    layout->addWidget(button);
    // Opened in the callback because the popup needs a window that is already shown and has its
    // final size. `w` is the holder passed to render().
    return kit_shots::render(holder, QSize(480, 320), [](QWidget* w) {
        auto* popup = new Popup({.title = "Settings", .size_hint_x = 0.6, .size_hint_y = 0.6},
                                new RoundedButtonSimple({.text = "Content"}));
        popup->open(w);
    });
}

KIT_SCENE(image_button_states) {
    const QString path = kit_shots::asset("cards/A1.png");
    auto* idle = new ImageButton({.source = path, .size = {65, 100}});
    auto* hovered = new ImageButton({.source = path, .size = {65, 100}});
    auto* disabled = new ImageButton({.source = path, .disabled = true, .size = {65, 100}});
    // Hover is announced through the broadcaster, as there is no real pointer to move offscreen.
    // The point (30, 30) lies inside the 65 x 100 button and is mapped to window coordinates,
    // which go with the window passed beside it. Only the middle button contains it, so idle stays
    // idle.
    return kit_shots::render(row({idle, hovered, disabled}), QSize(260, 130), [hovered](QWidget*) {
        QWidget* window = hovered->window();
        HoverBroadcaster::instance().broadcast(window, hovered->mapTo(window, QPointF(30, 30)));
    });
}

KIT_SCENE(rounded_labels) {
    auto* plain = new RoundedLabel({.text = "Plain", .size = {120, 50}});
    plain->set_bg_color({0.2, 0.5, 0.3, 1});
    auto* rounded = new RoundedLabel({.text = "Rounded", .size = {140, 50}, .corner_radius = {14}});
    rounded->set_bg_color({0.8, 0.3, 0.2, 1});
    // The caption is cut to 130, not to the label's full width of 150, which leaves 20 for the
    // space at the sides.
    auto* shortened = new RoundedLabel(
        {.text = "A long caption shortened from the right", .font_size = 14, .size = {150, 50}, .text_width = 130});
    shortened->set_bg_color({0.3, 0.3, 0.6, 1});
    // The caption is rich text: the link and its colour come from the markup itself, not from a
    // setter as with the other labels.
    auto* link = new HyperlinkLabel(
        {.text = "<a href=\"https://example.org/\" style=\"color:#4da3ff\">example.org</a>", .font_size = 16});
    return kit_shots::render(row({plain, rounded, shortened, link}), QSize(640, 90));
}

KIT_SCENE(labeled_progress_bars) {
    auto* holder = new QWidget;
    auto* column = new BoxLayout(BoxLayout::Orientation::Vertical, holder);
    column->set_spacing(10);
    // `empty` runs on the defaults alone. `part` and `real` hold the same amount, 45 of 150 or 30
    // percent, once written as an integer and once as a floating-point number, so the two bars can
    // be compared. `full` relies on the default maximum.
    auto* empty = new LabeledProgressBar();
    auto* part = new LabeledProgressBar({.value = 45, .max = 150});
    auto* real = new LabeledProgressBar({.value = 45.0, .max = 150});
    auto* full = new LabeledProgressBar({.value = 100});
    for (QWidget* w : {static_cast<QWidget*>(empty), static_cast<QWidget*>(part), static_cast<QWidget*>(real),
                       static_cast<QWidget*>(full)})
        column->addWidget(w);
    return kit_shots::render(holder, QSize(320, 170));
}

KIT_SCENE(colored_switches) {
    // Both size hints are switched off with nullopt, so the layout keeps the fixed 60 x 30 instead
    // of stretching the switch to a share of the row.
    auto* off = new ColoredSwitch({.hints = {.size_hint_x = std::nullopt, .size_hint_y = std::nullopt,
                                             .width = 60, .height = 30, .pos_hint = {.center_y = 0.5}}});
    auto* on = new ColoredSwitch({.active = true, .hints = {.size_hint_x = std::nullopt, .size_hint_y = std::nullopt,
                                                            .width = 60, .height = 30, .pos_hint = {.center_y = 0.5}}});
    auto* disabled = new ColoredSwitch({.active = true, .disabled = true,
                                        .hints = {.size_hint_x = std::nullopt, .size_hint_y = std::nullopt,
                                                  .width = 60, .height = 30, .pos_hint = {.center_y = 0.5}}});
    // Three switches of 60 and two gaps of 20 take 220 of the 240 pixels that render() leaves
    // inside its margins.
    return kit_shots::render(row({off, on, disabled}, 20), QSize(260, 70));
}

KIT_SCENE(styled_spinner_closed) {
    // `text` selects the value shown at the start, here one from the list. The dropdown is never
    // opened, so only the closed face is in the picture.
    auto* spinner = new StyledSpinner({.values = {"1", "3", "5"}, .text = "3"});
    return kit_shots::render(spinner, QSize(160, 60));
}

KIT_SCENE(styled_spinner_open) {
    auto* holder = new QWidget;
    // The spinner sits near the top of the holder to leave room for its list: four entries of 32
    // take 128 of the 220 pixels of height inside the margins.
    auto* spinner = new StyledSpinner({.values = {"Classic", "Ocean", "Forest", "Sunset"}, .text = "Ocean",
                                       .dropdown_font_size = 16, .dropdown_height = 32,
                                       .dropdown_bg_color = {0.25, 0.35, 0.6, 1},
                                       .hints = {.size_hint_x = 0.5, .size_hint_y = std::nullopt, .height = 36,
                                                 .pos_hint = {.center_x = 0.5, .top = 0.95}}});
    auto* layout = new FloatLayout(holder);
    layout->addWidget(spinner);
    // The dropdown is opened only after the first settling, when the spinner has its final place
    // to open from.
    return kit_shots::render(holder, QSize(300, 240), [spinner](QWidget*) { spinner->open_dropdown(); });
}

KIT_SCENE(robust_image_fallback) {
    // An animated avatar, a broken source showing its fallback, and a broken
    // source without one, which rightly shows nothing.
    const QString missing = QDir::temp().filePath("kit_scene_no_such_avatar.png");
    auto* loaded = new RobustImage({.source = kit_shots::asset("avatars/avatar_47.zip"), .fit_mode = FitMode::Contain});
    // The missing path is built by hand and not with asset(), which would record it as a problem
    // and fail a scene that needs it to be missing.
    auto* failed = new RobustImage(
        {.source = missing, .fallback_source = kit_shots::asset("avatars/avatar_48.zip"), .fit_mode = FitMode::Contain});
    auto* blank = new RobustImage({.source = missing});
    // Exempts this image from the check in render(). Without it, the blank that this scene wants
    // would count as a failure.
    kit_shots::allow_blank(blank);
    return kit_shots::render(row({loaded, failed, blank}), QSize(320, 110), [=](QWidget*) {
        // The loads run on worker threads, which a loaded machine may hold up for seconds.
        QElapsedTimer waited;
        waited.start();
        // Waits for all three loads, bounded at 20 seconds. in_fallback() is tested beside
        // loading() so that the shot is not taken between the failure of the source and the switch
        // to the fallback.
        while ((loaded->loading() || failed->loading() || !failed->in_fallback() || blank->loading()) &&
               waited.elapsed() < 20000)
            kit_shots::settle(10);
        // Gives the loaded pictures time to be painted before render() grabs the window.
        kit_shots::settle(200);
    });
}
