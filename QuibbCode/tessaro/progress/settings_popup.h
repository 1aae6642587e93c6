#pragma once
// The settings popup with its avatar and music choosers. Built anew at every
// opening over the services and switch targets its opener owns; the handlers
// work on the popup they are given. GUI thread only.
#include <QLineEdit>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

#include "widget_kit/colored_switch.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/styled_spinner.h"

namespace tessaro {

class GameScreen;
class SoundBank;
struct SwitchTargets;
class WarningPopup;

// What the popup needs from outside; each empty member does without.
struct SettingsServices {
    // update_profile_settings(language, avatar, nickname) of the REST client,
    // called when signed in; its result is not used.
    std::function<void(const std::string&, const std::string&, const std::string&)> update_profile_settings{};
    // showPrivacyOptionsForm() of the advertising bridge; its result is ignored.
    std::function<bool()> show_privacy_options{};
    // The pause after starting a track; empty: 0.5 s of game time.
    std::function<void()> music_start_pause{};
    // The device's form; none: the session's DEVICE_TYPE and IS_MOBILE.
    std::optional<std::string> device_type{};
    std::optional<bool> is_mobile{};
    // The music and the deal sound the switches change; null: no sound changes.
    SoundBank* sounds = nullptr;
    // Where a failed save says why; null: it is only logged.
    WarningPopup* warnings = nullptr;
};

class SettingsPopup : public widget_kit::Popup {
    Q_OBJECT
public:
    using widget_kit::Popup::Popup;
    QPointer<QLineEdit> name_input;
    QPointer<widget_kit::StyledSpinner> theme_spinner, avatar_spinner;
    QPointer<widget_kit::ColoredSwitch> music_toggle_switch, sound_effect_toggle_switch;
    QPointer<widget_kit::RoundedButtonImg> music_button, default_button, button_privacy, apply_button, button_close;
    QString avatar_spinner_text, music_button_text;
    QStringList player_name_list;
    // The choosers while open.
    QPointer<widget_kit::Popup> avatar_popup, music_popup;
    // The music file picked in the music chooser.
    std::optional<std::string> selected_music;
    // What it was opened with; they outlive the popup.
    const SettingsServices* services = nullptr;
    const SwitchTargets* targets = nullptr;
};

// Builds and opens the popup over the application window (targets.shown's),
// sized like the table; returns it.
// `services` and `targets` must outlive the popup.
SettingsPopup* open_settings_popup(const SettingsServices& services, const SwitchTargets& targets,
                                   QWidget* instance = nullptr);

void on_music_toggle(SettingsPopup* popup);
void on_sound_effect_toggle(SettingsPopup* popup);
// Saves the settings. A chosen music file that can no longer be found keeps
// the old music (the rest is saved, a warning says why); a failed save shows
// a warning and leaves the popup open.
void apply_settings(SettingsPopup* popup);
void default_settings(SettingsPopup* popup);
void privacy_settings(SettingsPopup* popup);

// The avatar chooser for the seat named `player_name` (nothing for a name
// outside player_name_list); the grid holds one button per still image of
// the avatars folder, in listing order.
void select_avatar_popup(SettingsPopup* popup, const QString& player_name);
// Makes `path` (or its animated archive beside it) the seat's avatar, and
// shows it on `table` (null: on none).
void select_avatar(GameScreen* table, const std::string& path, int player_id);
void on_avatar_close(SettingsPopup* popup);
// The music chooser over the music folder ("*.ogg", "*.wav", "*.mp3").
void choose_music(SettingsPopup* popup);
void select_file(SettingsPopup* popup, const QStringList& selection);

}  // namespace tessaro
