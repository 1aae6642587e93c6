/*
 * Builds the game settings popup and carries out what its controls ask for. Switches and the music
 * choice only change the popup; apply_settings compares them with the live session flags, acts on
 * the differences and saves the parameters. Themes and avatars go their own way: their handlers
 * run at selection, without waiting for the apply button. Avatar and music choosers are second
 * popups whose results come back through select_avatar and select_file. Delayed handlers hold the
 * settings popup in a QPointer, since it deletes itself after dismissal.
 */
#include "tessaro/progress/settings_popup.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "debounce_util/debounce_util.h"
#include "game_clock/game_clock.h"
#include "tessaro/progress/theme_language.h"
#include "tessaro/session/session.h"
#include "tessaro/session/shared_constants.h"
#include "tessaro/app_services/popup_look.h"
#include "tessaro/app_services/sound_bank.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/app_services/table_state.h"
#include "tessaro/table/game_screen.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/image_button.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/units.h"

namespace tessaro {

namespace wk = widget_kit;
namespace fs = std::filesystem;

namespace {

QString to_qs(const std::string& s) { return QString::fromStdString(s); }

// The table on display the popup was opened for; null: none.
const ShownTable* shown_of(const SettingsPopup* p) { return p && p->targets ? p->targets->shown : nullptr; }

// A frame in the session's theme at the scale of `shown` (none: the default table's).
PopupFrame frame_over(const ShownTable* shown) {
    const TableMetrics table = shown ? shown->tables().state().snapshot() : TableMetrics{};
    return PopupFrame(themed_look(session(), table, {}));
}

QString tr2(bool chn, const char* en, const char* zh) { return chn ? QString::fromUtf8(zh) : QString::fromUtf8(en); }

// The themes' names in the chooser: the theme names, in Chinese their own.
constexpr std::pair<std::string_view, const char*> kChineseThemeNames[] = {
    {"Morning", "早晨"}, {"Noon", "中午"}, {"Afternoon", "下午"}, {"Evening", "傍晚"}, {"Night", "夜晚"}};

// A theme missing from the table is shown under its own name in both languages.
// theme_of_display_name undoes this: "Noon" becomes "中午" and comes back as "Noon".
QString theme_display_name(const std::string& theme, bool chn) {
    if (chn)
        for (const auto& [name, shown] : kChineseThemeNames)
            if (name == theme) return QString::fromUtf8(shown);
    return QString::fromStdString(theme);
}

// The flag must be the one the names were built with; with chn false, "中午" would be returned
// unchanged and match no theme name.
std::string theme_of_display_name(const QString& shown, bool chn) {
    if (chn)
        for (const auto& [name, chinese] : kChineseThemeNames)
            if (shown == QString::fromUtf8(chinese)) return std::string(name);
    return shown.toStdString();
}

// The cast is unchecked, so the widget must already carry a HintLayout. The bars from box and
// grid3 do, as both give the new widget its layout on construction.
wk::HintLayout* hl(QWidget* w) { return static_cast<wk::HintLayout*>(w->layout()); }

// The widget is returned without a parent; the caller hands it on by adding it to a layout.
QWidget* box(bool horizontal, double spacing, double padding) {
    auto* w = new QWidget;
    auto* l = new wk::BoxLayout(horizontal ? wk::BoxLayout::Orientation::Horizontal : wk::BoxLayout::Orientation::Vertical, w);
    l->set_spacing(spacing);
    l->set_padding(padding);
    return w;
}

// One row of three columns, used for caption, blank gap and control. The callers give them widths
// of 0.55, 0.1 and 0.35, which fill the row.
QWidget* grid3(double spacing) {
    auto* w = new QWidget;
    auto* l = new wk::GridLayout(w);
    l->set_cols(3);
    l->set_rows(1);
    l->set_spacing(spacing);
    l->set_padding(0);
    return w;
}

wk::RoundedLabel* caption(const PopupFrame& frame, const QString& text) {
    const PopupLook& look = frame.look();
    auto* l = new wk::RoundedLabel({.text = text, .color = look.bn_text_color, .font_size = look.font_size});
    l->set_bg_color(look.button_color);
    return l;
}

// A button filling its place in a bar.
wk::RoundedButtonImg* button(const PopupFrame& frame, const QString& text, const char* name) {
    return frame.button({.text = text, .size_hint_x = 1.0, .size_hint_y = 1.0}, name);
}

wk::StyledSpinner* spinner(const PopupFrame& frame, const QString& text, const QStringList& values) {
    const PopupLook& look = frame.look();
    return new wk::StyledSpinner({.values = values,
                                  .text = text,
                                  .dropdown_font_size = look.font_size,
                                  .dropdown_height = 3 * frame.spacing(),
                                  .dropdown_bg_color = look.button_color,
                                  .dropdown_text_color = look.bn_text_color,
                                  .font_size = look.font_size});
}

// The window of the table comes first; otherwise the application's active window is used, which is
// null while none of its windows has the focus.
QWidget* popup_window(const ShownTable* shown) {
    if (QWidget* w = shown ? shown->popup_window() : nullptr) return w;
    return QApplication::activeWindow();
}

// Index 0 is the user's own seat. The root keeps the nickname as typed, while the label gets the
// text shown_nickname makes of it; the name is stored even if the label is gone.
void set_nickname_label(const ShownTable* shown, const std::string& nickname) {
    GameScreen* root = shown ? shown->get() : nullptr;
    if (!root) return;
    root->player_nickname[0] = nickname;
    if (root->player_name_label[0])
        root->player_name_label[0]->setText(to_qs(shown_nickname(nickname, *session().texts())));
}

// The bank's sound, or null without a bank.
SoundHandle bank_sound(const SettingsPopup* p, SoundId id) {
    SoundBank* bank = p->services ? p->services->sounds : nullptr;
    return bank ? bank->sound(id) : nullptr;
}

// The warning over the popup's services, when they have one.
void warn(const SettingsPopup* p, const QString& title, const QString& message) {
    if (p->services && p->services->warnings) p->services->warnings->open(title, message);
}

// The handle must not be null; callers check it. Looping is set before playback starts. The
// service's own start pause is preferred, and without one the game clock is paused for 0.5 s.
void start_music(const SettingsServices* services, const SoundHandle& music) {
    music->set_loop(true);
    music->play();
    if (services && services->music_start_pause) services->music_start_pause();
    else game_clock::pause(game_clock::Seconds(0.5));
}

}  // namespace

// Rows are filled from the session and saved parameters, then the popup is opened and returned.
// The pointer is valid only until the dismissal's deferred deletion, so keep it in a QPointer.
SettingsPopup* open_settings_popup(const SettingsServices& services, const SwitchTargets& targets,
                                   QWidget* /*instance*/) {
    Session& s = session();
    PopupFrame frame = frame_over(targets.shown);
    const double S = frame.spacing();
    const bool chn = s.is_chinese();
    const Params params = s.params();
    // Values set in the services take precedence over those of the session's device, here and for
    // is_mobile.
    const std::string device_type = services.device_type.value_or(s.device().DEVICE_TYPE);
    const bool is_mobile = services.is_mobile.value_or(s.device().IS_MOBILE);

    wk::BoxLayout* content = frame.box();
    const bool phone = device_type == "phone";
    auto* popup = new SettingsPopup(frame.options(tr2(chn, "Game Settings", "游戏设置"), phone ? 0.4 : 0.3,
                                                  phone ? 1.0 : 0.7, 0.5));
    // Only the addresses are kept, so services and targets must outlive the popup; its handlers
    // read them long after this function has returned.
    popup->services = &services;
    popup->targets = &targets;
    QPointer<SettingsPopup> weak(popup);
    // Shared by five of the seven rows. The theme and bottom rows have hints of their own but the
    // same height, so together they ask for 7 x 0.14 = 0.98 of the content.
    const wk::Hints bar{.size_hint_x = 1.0, .size_hint_y = 0.14, .pos_hint = {.center_x = 0.5, .center_y = 0.5}};

    // Nickname.
    QWidget* name_bar = box(true, 0.5 * S, 0);
    hl(name_bar)->add_widget(caption(frame, tr2(chn, "Nickname", "玩家昵称")), {.size_hint_x = 0.4});
    // A nickname that was never saved gives an empty field, which apply_settings will not accept
    // as a new name.
    popup->name_input = new QLineEdit(to_qs(params.nickname().value_or("")));
    popup->name_input->setFont(wk::font_with_px(0.9 * frame.font_size()));
    popup->name_input->setObjectName("name_input");
    hl(name_bar)->add_widget(popup->name_input, {.size_hint_x = 0.6});
    content->add_widget(name_bar, bar);

    // Theme.
    const std::string theme = s.read([](const SharedState& st) { return st.background_theme; });
    // The chooser follows the order of THEMES, and its texts are display names, so the handler has
    // to translate a choice back before using it.
    QStringList theme_names;
    for (const Theme& t : THEMES) theme_names << theme_display_name(std::string(t.name), chn);
    QWidget* theme_bar = grid3(0.5 * S);
    hl(theme_bar)->add_widget(caption(frame, tr2(chn, "Color Theme", "颜色主题")), {.size_hint_x = 0.55});
    hl(theme_bar)->add_widget(new QLabel, {.size_hint_x = 0.1});
    popup->theme_spinner = spinner(frame, theme_display_name(theme, chn), theme_names);
    popup->theme_spinner->setObjectName("theme_spinner");
    hl(theme_bar)->add_widget(popup->theme_spinner, {.size_hint_x = 0.35, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    // Unlike the other handlers this one also runs when the popup has gone, passing a null
    // spinner. That is why targets, captured by reference, has to live on as well. The language
    // flag is copied, so the name is translated back in the language the list was built in.
    debounce_util::bind_debounced_once(
        popup->theme_spinner.data(), &wk::StyledSpinner::text_changed,
        [weak, &targets, chn = chn](const QString& name) {
            on_theme_selected(targets, weak ? weak->theme_spinner.data() : nullptr, theme_of_display_name(name, chn));
        },
        2.0);
    content->add_widget(theme_bar, {.size_hint_x = 1.0, .size_hint_y = 0.14, .pos_hint = {.center_x = 0.5, .center_y = 0.8}});

    // Music and sound switches.
    const bool no_audio = s.NO_AUDIO_DRIVER.load();
    // The live flags are set from the saved parameters, off when nothing was saved. The switches
    // start from them, and apply_settings later compares the two to find a change.
    s.music_on = params.music_on().value_or(false);
    s.sound_effect_on = params.sound_effect_on().value_or(false);
    // Builds one caption and switch row and stores the switch through out, so that the handlers
    // can reach it from the popup.
    auto switch_bar = [&](const QString& text, bool on, QPointer<wk::ColoredSwitch>& out, const char* name,
                          void (*handler)(SettingsPopup*)) {
        QWidget* b = grid3(0.5 * S);
        hl(b)->add_widget(caption(frame, text), {.size_hint_x = 0.55});
        hl(b)->add_widget(new QLabel, {.size_hint_x = 0.1});
        // Without an audio driver the switch is greyed out and shows off, even when the saved
        // setting is on.
        out = new wk::ColoredSwitch({.active = on && !no_audio, .disabled = no_audio});
        out->setObjectName(name);
        hl(b)->add_widget(out, {.size_hint_x = 0.35, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
        // The popup may be deleted between the click and the delayed call; the QPointer is then
        // null and the handler is skipped.
        debounce_util::bind_debounced_once(out.data(), &QAbstractButton::clicked, [weak, handler] {
            if (weak) handler(weak);
        }, 1.0);
        content->add_widget(b, bar);
    };
    switch_bar(tr2(chn, "Game Music", "背景音乐"), s.music_on.load(), popup->music_toggle_switch,
               "music_toggle_switch", on_music_toggle);
    switch_bar(tr2(chn, "Sound Effects", "游戏音效"), s.sound_effect_on.load(), popup->sound_effect_toggle_switch,
               "sound_effect_toggle_switch", on_sound_effect_toggle);

    // Avatar seat and music file.
    popup->avatar_spinner_text = tr2(chn, "Player ", "玩家");
    // The position in this list is the seat number select_avatar_popup works with: "Yourself" is 0
    // and "Player 2" is 2. Both languages must keep this order.
    popup->player_name_list = chn ? QStringList{"你自己", "玩家 1", "玩家 2", "玩家 3"}
                                    : QStringList{"Yourself", "Player 1", "Player 2", "Player 3"};
    popup->music_button_text = tr2(chn, "Music", "选择音乐");
    QWidget* button_bar = box(true, 0.5 * S, 0);
    hl(button_bar)->add_widget(caption(frame, tr2(chn, "Avatar", "选择头像")), {.size_hint_x = 0.3});
    // The spinner opens with a prompt that is not one of its values, so the prompt can never be
    // taken for a seat.
    popup->avatar_spinner = spinner(frame, popup->avatar_spinner_text, popup->player_name_list);
    popup->avatar_spinner->setObjectName("avatar_spinner");
    hl(button_bar)->add_widget(popup->avatar_spinner, {.size_hint_x = 0.3, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    debounce_util::bind_debounced_once(popup->avatar_spinner.data(), &wk::StyledSpinner::text_changed,
                                       [weak](const QString& text) {
                                           if (weak) select_avatar_popup(weak, text);
                                       },
                                       1.0);
    popup->music_button = button(frame, popup->music_button_text, "music_button");
    // A track cannot be chosen without an audio driver, matching the disabled switches above.
    popup->music_button->setEnabled(!no_audio);
    hl(button_bar)->add_widget(popup->music_button, {.size_hint_x = 0.3});
    debounce_util::bind_debounced_once(popup->music_button.data(), &QAbstractButton::clicked, [weak] {
        if (weak) choose_music(weak);
    }, 1.0);

    QWidget* apply_bar = box(true, 0.5 * S, 0);
    popup->default_button = button(frame, tr2(chn, "Default Settings", "默认设置"), "default_button");
    popup->button_privacy = button(frame, tr2(chn, "Privacy Settings", "隐私设置"), "button_privacy");
    // The privacy options are offered on mobile devices only; elsewhere the button stays visible
    // but disabled.
    popup->button_privacy->setEnabled(is_mobile);
    hl(apply_bar)->add_widget(popup->default_button, {.size_hint_x = 0.5});
    hl(apply_bar)->add_widget(popup->button_privacy, {.size_hint_x = 0.5});

    QWidget* bottom_bar = box(true, 0.5 * S, 0);
    popup->apply_button = button(frame, tr2(chn, "Apply Settings", "保存设置"), "apply_button");
    popup->button_close = button(frame, tr2(chn, "Close", "关闭"), "button_close");
    hl(bottom_bar)->add_widget(popup->apply_button, {.size_hint_x = 0.7});
    hl(bottom_bar)->add_widget(popup->button_close, {.size_hint_x = 0.3});
    // These three share one debounced binding. The init capture copies the handler pointer out of
    // the structured binding, as the lambda outlives the loop.
    for (auto [b, handler] : {std::pair{popup->default_button.data(), &default_settings},
                              std::pair{popup->button_privacy.data(), &privacy_settings},
                              std::pair{popup->apply_button.data(), &apply_settings}})
        debounce_util::bind_debounced_once(b, &QAbstractButton::clicked, [weak, handler = handler] {
            if (weak) handler(weak);
        }, 1.0);
    // Closing needs no debounce. It dismisses without applying, so switch positions, a typed
    // nickname and a chosen track are dropped.
    QObject::connect(popup->button_close, &QAbstractButton::clicked, popup, [weak] {
        if (weak) weak->dismiss();
    });

    content->add_widget(button_bar, bar);
    content->add_widget(apply_bar, bar);
    content->add_widget(bottom_bar, {.size_hint_x = 0.9, .size_hint_y = 0.14, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});

    popup->set_content(frame.content());
    // deleteLater waits for the event loop, because the popup is still emitting its own signal
    // here; deleting it at once would destroy the sender in the middle of the call.
    QObject::connect(popup, &wk::Popup::dismissed, popup, [popup] { popup->deleteLater(); });
    popup->open(popup_window(targets.shown));
    return popup;
}

// Touches the switch alone; the music itself and the live flag follow in apply_settings.
void on_music_toggle(SettingsPopup* p) {
    if (p && p->music_toggle_switch) p->music_toggle_switch->set_active(!p->music_toggle_switch->active());
}

void on_sound_effect_toggle(SettingsPopup* p) {
    if (p && p->sound_effect_toggle_switch)
        p->sound_effect_toggle_switch->set_active(!p->sound_effect_toggle_switch->active());
}

// Order matters: the track is looked up first, then sound, nickname, music and flags are brought
// up to date, and the parameters are saved last. Profile, nickname label and dismissal follow only
// after a successful save.
void apply_settings(SettingsPopup* p) {
    if (!p) return;
    Session& s = session();
    const bool chn = s.is_chinese();
    const Params before = s.params();
    // An emptied field falls back to the nickname saved before, and the field shows it again.
    if (p->name_input->text().isEmpty()) p->name_input->setText(to_qs(before.nickname().value_or("")));

    // The chosen track is found before anything changes.
    std::optional<std::string> new_music;
    std::optional<std::string> music_fault;
    const std::string current_music = s.read([](const SharedState& st) { return st.music_file; });
    // Only file names are compared, so the current track picked again under another folder
    // spelling counts as no change and does not restart the music.
    if (const auto& chosen = p->selected_music;
        chosen && fs::path(*chosen).filename() != fs::path(current_music).filename()) {
        try {
            new_music = s.must_find(*chosen);
        } catch (const std::exception& e) {
            // A missing track does not stop the other settings. The message is kept and shown
            // after they have been saved.
            music_fault = e.what();
        }
    }

    const bool sound_now = p->sound_effect_toggle_switch->active();
    // Acts on a change only, so applying twice does not play the deal sound again. Without a bank
    // the flag still changes, silently.
    if (s.sound_effect_on.load() != sound_now) {
        s.sound_effect_on = sound_now;
        if (SoundHandle deal = bank_sound(p, SoundId::sound_deal_cards)) sound_now ? deal->play() : deal->stop();
    }
    const std::string nickname = p->name_input->text().toStdString();
    // Language and theme are copied from the live state into the parameters, so the saved file
    // agrees with what is in use.
    s.write([&](SharedState& st) {
        st.params.set_language(st.language);
        st.params.set_background_theme(st.background_theme);
        st.params.set_nickname(nickname);
    });

    if (new_music) {
        s.write([&](SharedState& st) {
            // The session keeps the path as it was chosen, while the path found by must_find is
            // used only for loading.
            st.music_file = *p->selected_music;
            st.params.set_music_file(st.music_file);
        });
        // The old track has to be stopped before the bank's entry is replaced; afterwards
        // bank_sound would return the new one and the old could not be reached.
        if (SoundHandle old = bank_sound(p, SoundId::bg_music)) old->stop();
        SoundBank* bank = p->services ? p->services->sounds : nullptr;
        SoundHandle music = bank ? bank->load_sound(*new_music, Sound::Kind::Music) : nullptr;
        // A null handle is stored too, so a track that did not load leaves the entry empty and the
        // steps below start nothing.
        if (bank) bank->set_sound(SoundId::bg_music, music);
        // Tests the flag from before this apply. If music was off and is now switched on, nothing
        // starts here; the next block finds the new track in the bank and starts it once.
        if (s.music_on.load() && music) start_music(p->services, music);
    }
    const bool music_now = p->music_toggle_switch->active();
    // If a new track was just started but the switch was turned off, this stops it again.
    if (s.music_on.load() != music_now) {
        s.music_on = music_now;
        SoundHandle music = bank_sound(p, SoundId::bg_music);
        if (music_now && music) start_music(p->services, music);
        else if (music) music->stop();
    }
    // Written only now, when both live flags have their final values.
    s.write([&](SharedState& st) {
        st.params.set_music_on(s.music_on.load());
        st.params.set_sound_effect_on(s.sound_effect_on.load());
    });

    try {
        s.save_params();
    } catch (const std::exception& e) {
        tessaro_log::root()->error("Saving the settings failed: {}", e.what());
        warn(p, tr2(chn, "Settings not saved", "设置未保存"), to_qs(e.what()));
        // Leaving here skips the profile update, the table's nickname and any music warning, and
        // the user can try again from the same popup.
        return;  // the popup stays open
    }
    const Params saved = s.params();
    if (s.IS_LOGGED_IN.load() && p->services && p->services->update_profile_settings) {
        const auto avatars = saved.avatar_files();
        // Seat 0 is the user's, so its avatar goes to the profile; with no saved list, or an empty
        // one, the first default picture is sent.
        const std::string avatar = avatars && !avatars->empty() ? (*avatars)[0] : std::string(avatar_files_default[0]);
        p->services->update_profile_settings(s.preferred_language(), avatar, saved.nickname().value_or(""));
    }
    set_nickname_label(shown_of(p), saved.nickname().value_or(""));
    if (music_fault) {
        tessaro_log::root()->error("The chosen music cannot be used: {}", *music_fault);
        warn(p, tr2(chn, "Music not changed", "音乐未更换"), to_qs(*music_fault));
    }
    p->dismiss();
}

// Resets theme, avatars, music file and both switches, but keeps the language and the nickname now
// in the field. Anything chosen in the music popup is ignored.
void default_settings(SettingsPopup* p) {
    if (!p) return;
    Session& s = session();
    const std::string music = (s.paths().bgmusic_path / ("bg_music" + std::string(SOUND_FILE_EXT))).string();
    const std::string nickname = p->name_input->text().toStdString();
    s.music_on = false;
    s.sound_effect_on = false;
    // Live state and parameters are changed under one write, so a reader going through the session
    // does not see half of the defaults.
    s.write([&](SharedState& st) {
        st.background_theme = std::string(DEFAULT_THEME);
        st.avatar_files = avatar_files_default_list();
        st.music_file = music;
        st.params.set_language(st.language);
        st.params.set_background_theme(std::string(DEFAULT_THEME));
        st.params.set_nickname(nickname);
        st.params.set_avatar_files(st.avatar_files);
        st.params.set_music_file(music);
        st.params.set_music_on(false);
        st.params.set_sound_effect_on(false);
    });
    try {
        s.save_params();
    } catch (const std::exception& e) {
        tessaro_log::root()->error("Saving the settings failed: {}", e.what());
        warn(p, tr2(s.is_chinese(), "Settings not saved", "设置未保存"), to_qs(e.what()));
        return;
    }
    // Music, window colour and nickname label are touched only after the save has succeeded.
    if (SoundHandle m = bank_sound(p, SoundId::bg_music)) m->stop();
    const Colour bg = theme_or_default(DEFAULT_THEME).window_bg;
    s.write([&](SharedState& st) { st.colours.background_color = bg; });
    // Only the Window role is replaced in a copy of the palette, which leaves the window's other
    // colours as they were.
    if (QWidget* w = popup_window(shown_of(p))) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, wk::to_qcolor(bg));
        w->setPalette(pal);
    }
    set_nickname_label(shown_of(p), nickname);
    p->dismiss();
}

// Dismisses the popup even when the services offer no privacy options.
void privacy_settings(SettingsPopup* p) {
    if (!p) return;
    if (p->services && p->services->show_privacy_options) p->services->show_privacy_options();
    p->dismiss();
}

// Opens a grid of avatar pictures for the seat named. Pressing a picture applies it through
// select_avatar; the confirm button merely closes the grid.
void select_avatar_popup(SettingsPopup* p, const QString& player_name) {
    if (!p) return;
    // The match is exact, so the bare prompt gives -1 and returns. This matters because
    // on_avatar_close puts that prompt back into the spinner whose changes lead here.
    const int player_id = static_cast<int>(p->player_name_list.indexOf(player_name));
    if (player_id < 0) return;
    Session& s = session();
    PopupFrame frame = frame_over(shown_of(p));
    const double S = frame.spacing();
    const bool chn = s.is_chinese();
    const fs::path folder = s.must_find(s.paths().avatar_path.string());

    wk::BoxLayout* content = frame.box();
    auto* grid_widget = new QWidget;
    auto* grid = new wk::GridLayout(grid_widget);
    grid->set_cols(11);
    grid->set_spacing(0.5 * S);
    grid->set_padding(S);
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        std::string lower = name;
        // The character is taken as unsigned, since tolower is undefined for negative values,
        // which bytes of non-ASCII file names can be.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        // The length test comes first, as the subtraction would wrap for a name shorter than the
        // extension. For "avatar_1.png", 12 - 4 = 8, and the compare starts at the dot.
        auto ends = [&](const char* ext) {
            const std::string e(ext);
            return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
        };
        // Case does not matter, so "Avatar_1.PNG" is listed. Zip files are left out; select_avatar
        // finds them through the still picture of the same name.
        if (lower.rfind("avatar_", 0) != 0 || !(ends(".png") || ends(".jpg") || ends(".jpeg") || ends(".gif"))) continue;
        const std::string path = (s.paths().avatar_path / name).string();
        auto* img_btn = new wk::ImageButton({.source = to_qs(path), .size_hint_x = 0.1, .size_hint_y = 0.14});
        img_btn->setObjectName(to_qs(name));
        // The table, path and seat are captured by value, so a delayed press does not depend on
        // the settings popup still being there.
        debounce_util::bind_debounced_once(img_btn, &QAbstractButton::pressed,
                                           [shown = shown_of(p), path, player_id] {
                                               select_avatar(shown ? shown->get() : nullptr, path, player_id);
                                           }, 1.0);
        grid->add_widget(img_btn, {.size_hint_x = 0.1, .size_hint_y = 0.14});
    }
    content->add_widget(grid_widget, {.size_hint_x = 1.0, .size_hint_y = 0.88});
    auto* avatar_popup = new wk::Popup(frame.options(tr2(chn, "Select Avatar", "选择头像"), 0.9, 0.9, 0.5));
    auto* confirm = button(frame, tr2(chn, "Confirm", "确定"), "button_confirm");
    QPointer<wk::Popup> weak_avatar(avatar_popup);
    QObject::connect(confirm, &QAbstractButton::clicked, avatar_popup, [weak_avatar] {
        if (weak_avatar) weak_avatar->dismiss();
    });
    content->add_widget(confirm, {.size_hint_x = 0.2, .size_hint_y = 0.1, .pos_hint = {.center_x = 0.5}});
    avatar_popup->set_content(frame.content());
    QPointer<SettingsPopup> weak(p);
    // Every way of closing the grid resets the seat spinner, provided the settings popup still
    // exists.
    debounce_util::bind_debounced_once(avatar_popup, &wk::Popup::dismissed, [weak] {
        if (weak) on_avatar_close(weak);
    }, 1.0);
    QObject::connect(avatar_popup, &wk::Popup::dismissed, avatar_popup, [avatar_popup] { avatar_popup->deleteLater(); });
    p->avatar_popup = avatar_popup;
    avatar_popup->open(popup_window(shown_of(p)));
}

// Records the picture for a seat from 0 to 3 and shows it at the table, if there is one. The
// choice goes into the session's parameters, and this function does not save them to disk.
void select_avatar(GameScreen* table, const std::string& path, int player_id) {
    if (player_id < 0 || player_id > 3) return;
    const fs::path p(path);
    std::string avatar_filename = p.filename().string();
    // A zip beside the picture is preferred: for "avatar_1.png" the name stored is "avatar_1.zip"
    // if that file exists. filename() returns a copy, so p keeps its extension.
    const fs::path animated = p.parent_path() / p.filename().replace_extension(".zip");
    std::error_code ec;
    // With the error code a failed check does not throw; it counts as no zip, and the picked
    // file's name is kept.
    if (fs::exists(animated, ec)) avatar_filename = animated.filename().string();
    session().write([&](SharedState& st) {
        // A shorter list is padded with empty names, so that the index below is valid for each of
        // the four seats.
        if (st.avatar_files.size() < 4) st.avatar_files.resize(4);
        st.avatar_files[static_cast<std::size_t>(player_id)] = avatar_filename;
        st.params.set_avatar_files(st.avatar_files);
    });
    GameScreen* root = table;
    if (root && root->player_img[static_cast<std::size_t>(player_id)]) {
        auto& img = root->player_img[static_cast<std::size_t>(player_id)];
        img->set_source(to_qs(path));
        img->reload();
    }
}

// Putting the prompt back makes the same seat selectable again, since choosing it is then a change
// of text.
void on_avatar_close(SettingsPopup* p) {
    if (p && p->avatar_spinner) p->avatar_spinner->set_text(p->avatar_spinner_text);
}

// Lists the tracks of the music folder in a popup of its own. Activating one leads to select_file,
// which only notes it; nothing is played or loaded yet.
void choose_music(SettingsPopup* p) {
    if (!p) return;
    Session& s = session();
    const QString folder = to_qs(s.must_find(s.paths().bgmusic_path.string()));
    auto* list = new QListWidget;
    list->setObjectName("filechooser");
    // QDir's name filters ignore case by default, so "SONG.MP3" is found as well. Subfolders are
    // not searched.
    const QStringList files =
        QDir(folder).entryList({"*.ogg", "*.wav", "*.mp3"}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        auto* item = new QListWidgetItem(f, list);
        // The list shows the bare file name, while the full path travels with the item for
        // select_file.
        item->setData(Qt::UserRole, QDir(folder).filePath(f));
    }
    auto* popup = new wk::Popup({.title = p->music_button_text, .size_hint_x = 0.9, .size_hint_y = 0.9});
    popup->set_content(list);
    QPointer<SettingsPopup> weak(p);
    debounce_util::bind_debounced_once(list, &QListWidget::itemActivated, [weak](QListWidgetItem* item) {
        if (weak && item) select_file(weak, {item->data(Qt::UserRole).toString()});
    }, 1.0);
    QObject::connect(popup, &wk::Popup::dismissed, popup, [popup] { popup->deleteLater(); });
    // Kept so that select_file can close the list; the QPointer check in the binding covers the
    // settings popup, not this one.
    p->music_popup = popup;
    popup->open(popup_window(shown_of(p)));
}

// Only the first entry counts, and an empty selection leaves the earlier choice in place. The
// track takes effect when apply_settings reads selected_music.
void select_file(SettingsPopup* p, const QStringList& selection) {
    if (selection.isEmpty()) return;
    if (!p) return;
    p->selected_music = selection.first().toStdString();
    if (p->music_popup) p->music_popup->dismiss();
}

}  // namespace tessaro
