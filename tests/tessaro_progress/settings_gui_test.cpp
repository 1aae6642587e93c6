// The settings popup and its avatar and music choosers on a real table.
#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QListWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "asset_finder/asset_finder.h"
#include "tessaro/progress/settings_popup.h"
#include "tessaro/progress/theme_language.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/session/shared_constants.h"
#include "tessaro/app_services/sound_bank.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/table/session_environment.h"
#include "tessaro_storage/data_dir.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/image_button.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/text_fit.h"

using namespace tessaro;
namespace fs = std::filesystem;
namespace wk = widget_kit;

namespace {

// A folder where "params.dat" goes: the save's rename onto it fails, for root
// too. The file that was there is put back afterwards.
struct SettingsFileInTheWay {
    // Moves an existing settings file aside, then puts a folder with one entry in its place. The
    // failed-save test counts that entry to show that nothing was added to the folder.
    SettingsFileInTheWay() : path(tessaro_storage::params_path()) {
        if (fs::exists(path)) fs::rename(path, kept());
        fs::create_directories(path / "in the way");
    }
    // The folder has to go first, since a file cannot be renamed onto a directory. The removal and
    // the rename report through an error code instead of throwing from a destructor.
    ~SettingsFileInTheWay() {
        std::error_code ec;
        fs::remove_all(path, ec);
        if (fs::exists(kept())) fs::rename(kept(), path, ec);
    }
    // Appends to the file name without a separator, so the kept file sits in the same folder and
    // the move is a plain rename.
    fs::path kept() const { return fs::path(path) += ".kept"; }
    const fs::path path;
};

// The popup holding the latest warning's OK button.
wk::Popup* latest_warning(const WarningPopup& warnings) {
    // Climbs from the button through its parents to the first popup. With no button the loop does
    // not run and the result is null.
    for (QObject* o = warnings.ok_button(); o; o = o->parent())
        if (auto* p = qobject_cast<wk::Popup*>(o)) return p;
    return nullptr;
}

// The session, table context and hooks that the tests in this program share. Building it sets
// HOME, starts the session and then initialises the tables, in that order.
struct SettingsSession {
    SettingsSession() {
        // The settings file goes to a home of the test's own.
        static test_support::TempDir home("tessaro-progress-home");
        // Done before init_session, so whatever the start-up derives from HOME already points at
        // the test's folder. That folder is static and lasts until the process ends.
        setenv("HOME", home.path().c_str(), 1);
        finder = std::make_unique<asset_finder::Finder>(asset_finder::Platform::current(),
                                                        std::filesystem::path(TESSARO_PACKAGE_DIR));
        SessionStartup s;
        // A plain pointer: the finder stays owned by this object, which lives as long as the
        // process.
        s.assets = finder.get();
        s.platform = "linux";
        // Reports every environment variable as unset, so the start-up does not depend on the
        // machine running the test.
        s.getenv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        init_session(s);
        TableEnvironment env;
        env.must_find = [this](std::string_view rel) { return finder->must_find(rel); };
        tables.init(env);
    }
    // Members are built in this order. `shown` comes last because it is constructed from `tables`
    // and `hooks`.
    std::unique_ptr<asset_finder::Finder> finder;
    TableViewHooks hooks;
    TableContext tables;
    ShownTable shown{tables, hooks};
};

// Built at the first call and then reused, so the session starts once per process. What a test
// changes in it carries over to the next unless it is put back.
SettingsSession& settings_session() {
    static SettingsSession staged_once;
    return staged_once;
}

// Each test gets a new window with a single-player screen on the shared session, and opens the
// popup through open(). The popup's handlers are mostly called directly as functions. Their
// effects are read from the session, the screen's labels, the recorded profile updates and the
// warnings.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        session().NO_AUDIO_DRIVER = false;
        session().IS_LOGGED_IN = false;
        session().write([](SharedState& st) {
            st.language = "ENG";
            st.params.set_nickname("Ada");
            st.params.set_music_on(false);
            st.params.set_sound_effect_on(true);
            // The avatar list is held twice, in the shared state and in the saved parameters. Both
            // are reset, because the tests check both.
            st.avatar_files = avatar_files_default_list();
            st.params.set_avatar_files(st.avatar_files);
        });
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        screen = new SinglePlayerScreen(staged->tables, {}, QSize(1000, 700), {}, window.get());
        // Makes this screen the one the popup acts on, through `targets`; the name labels and
        // avatar pictures checked later belong to it.
        staged->shown.set(screen->root);
        staged->hooks.app_window = window.get();
        targets.shown = &staged->shown;
        // Assigns the whole struct, so members not named here, such as the device type, have their
        // defaults. The privacy callback counts its call and then returns false.
        services = {.update_profile_settings =
                        [this](const std::string& l, const std::string& a, const std::string& n) {
                            // Joined into one string, so a single comparison covers the order as
                            // well: "en|avatar_47.zip|Ada" is language, avatar, nickname.
                            profile_updates.push_back(l + "|" + a + "|" + n);
                        },
                    .show_privacy_options = [this] { return ++privacy_calls, false; },
                    .music_start_pause = [] {},
                    .warnings = &warnings};
        window->show();
    }
    // Takes things down from the inside out. The shared session outlives the window, so its
    // pointers to the screen and the window are cleared before the window is destroyed; otherwise
    // the next test would start with dangling ones.
    void TearDown() override {
        if (popup) popup->dismiss();
        // Objects released with deleteLater go away only when this event is delivered. No event
        // loop runs here, so it is sent by hand while the window still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        staged->shown.set(nullptr);
        staged->hooks.app_window = nullptr;
        window.reset();
    }
    SettingsPopup* open() { return popup = open_settings_popup(services, targets); }

    // Initialised before `warnings`, whose initialiser below reads it. Keep this order.
    SettingsSession* staged = &settings_session();
    std::unique_ptr<QWidget> window;
    SinglePlayerScreen* screen = nullptr;
    // Turns null once the popup is deleted. That is why tests that expect it closed write `popup
    // && popup->is_open()`: gone and closed both count.
    QPointer<SettingsPopup> popup;
    std::vector<std::string> profile_updates;
    int privacy_calls = 0;
    // Opens over the staged table's window.
    WarningPopup warnings{staged->tables.state(), &staged->hooks};
    SettingsServices services;
    SwitchTargets targets;
};

TEST_F(Settings, OpensWithTheSettingsAndTheDeviceSizes) {
    open();
    EXPECT_EQ(popup->title(), "Game Settings");
    EXPECT_EQ(popup->name_input->text(), "Ada");
    EXPECT_EQ(popup->theme_spinner->values(), (QStringList{"Morning", "Noon", "Afternoon", "Evening", "Night"}));
    EXPECT_FALSE(popup->music_toggle_switch->active());
    EXPECT_TRUE(popup->sound_effect_toggle_switch->active());
    EXPECT_FALSE(popup->button_privacy->isEnabled());  // desktop
    // The resting text of the English spinner ends in a space; the Chinese one has none.
    EXPECT_EQ(popup->avatar_spinner->text(), "Player ");
    EXPECT_EQ(popup->options().size_hint_x, 0.3);
    EXPECT_EQ(popup->options().size_hint_y, 0.7);
    popup->dismiss();
    // The device settings are read when the popup opens, so they are changed between two openings.
    // A phone gets 0.4 by 1.0 of the space instead of 0.3 by 0.7.
    services.device_type = "phone";
    services.is_mobile = true;
    session().write([](SharedState& st) { st.language = "CHN"; });
    open();
    EXPECT_EQ(popup->title(), "游戏设置");
    EXPECT_EQ(popup->avatar_spinner->text(), "玩家");
    EXPECT_EQ(popup->player_name_list.at(0), "你自己");
    EXPECT_EQ(popup->options().size_hint_x, 0.4);
    EXPECT_EQ(popup->options().size_hint_y, 1.0);
    EXPECT_TRUE(popup->button_privacy->isEnabled());
    // Calls the privacy callback once and closes the popup, even though the callback here returns
    // false.
    privacy_settings(popup);
    EXPECT_EQ(privacy_calls, 1);
    EXPECT_FALSE(popup && popup->is_open());
}

TEST_F(Settings, SwitchesFlipOnlyTheirPictureUntilApply) {
    open();
    on_music_toggle(popup);
    on_sound_effect_toggle(popup);
    EXPECT_TRUE(popup->music_toggle_switch->active());
    EXPECT_FALSE(popup->sound_effect_toggle_switch->active());
    // The switch already shows off, but the session's own flag must not follow until the settings
    // are applied.
    EXPECT_TRUE(session().sound_effect_on.load());
    popup->name_input->setText("Grace");
    // Applying carries the switches and the name into the saved parameters, the session's flags
    // and the name label on the table.
    apply_settings(popup);
    const Params p = session().params();
    EXPECT_EQ(p.music_on(), true);
    EXPECT_EQ(p.sound_effect_on(), false);
    EXPECT_EQ(p.nickname(), "Grace");
    EXPECT_EQ(p.language(), "ENG");
    EXPECT_TRUE(session().music_on.load());
    EXPECT_EQ(screen->root->player_name_label[0]->text(), "Grace");
    EXPECT_TRUE(profile_updates.empty());  // signed out
}

TEST_F(Settings, EmptyNicknameIsRestoredOnApplyAndKeptByDefaults) {
    session().IS_LOGGED_IN = true;
    open();
    // The two buttons treat an empty name differently: Apply falls back to the stored "Ada", while
    // the defaults store the empty name and show it on the table.
    popup->name_input->clear();
    apply_settings(popup);
    EXPECT_EQ(session().params().nickname(), "Ada");
    EXPECT_EQ(screen->root->player_name_label[0]->text(), "Ada");
    ASSERT_EQ(profile_updates.size(), 1u);
    // The profile gets the language as "en", not the session's "ENG", together with the player's
    // avatar file and the restored name.
    EXPECT_EQ(profile_updates[0], "en|avatar_47.zip|Ada");
    open();
    popup->name_input->clear();
    // Gives seat 1 an avatar other than its default, so the check of the whole list below proves a
    // reset.
    select_avatar(screen->root, (session().paths().avatar_path / "avatar_5.png").string(), 1);
    default_settings(popup);
    const Params p = session().params();
    EXPECT_EQ(p.nickname(), "");
    EXPECT_EQ(p.sound_effect_on(), false);
    EXPECT_EQ(p.music_on(), false);
    EXPECT_EQ(p.background_theme(), "Afternoon");
    EXPECT_EQ(p.avatar_files(), avatar_files_default_list());
    EXPECT_EQ(screen->root->player_name_label[0]->text(), "");
}

TEST_F(Settings, WithoutAnAudioDeviceTheSoundControlsAreOffAndSavedOff) {
    session().NO_AUDIO_DRIVER = true;
    // Both sounds are on in the parameters at this point. The popup must show them off all the
    // same, and Apply saves what the switches show, not the earlier choice.
    session().write([](SharedState& st) { st.params.set_music_on(true); });
    open();
    EXPECT_FALSE(popup->music_toggle_switch->active());
    EXPECT_FALSE(popup->music_toggle_switch->isEnabled());
    EXPECT_FALSE(popup->sound_effect_toggle_switch->active());
    EXPECT_FALSE(popup->sound_effect_toggle_switch->isEnabled());
    EXPECT_FALSE(popup->music_button->isEnabled());
    apply_settings(popup);
    EXPECT_EQ(session().params().music_on(), false);
    EXPECT_EQ(session().params().sound_effect_on(), false);
}

// Every deal loops the deal sound; turning the effects off and on again
// after it plays the sound once, not looped until the next deal ends.
TEST_F(Settings, EffectsOffAndOnAfterADealPlayTheDealSoundOnce) {
    SoundBank bank;
    bank.set_sound(SoundId::sound_deal_cards, bank.load_sound(staged->finder->must_find("sound/deal.ogg")));
    // Refers to the sound held by the bank, so its state follows what the popup does through
    // services.sounds.
    const SoundHandle deal = bank.sound(SoundId::sound_deal_cards);
    ASSERT_TRUE(deal) << "the dummy audio device did not open";
    services.sounds = &bank;
    session().sound_effect_on = true;
    ASSERT_TRUE(bank.loop_effect(SoundId::sound_deal_cards));  // a deal
    EXPECT_TRUE(deal->is_playing());
    // Stops the playback after it was started as a loop. The check at the end shows that the
    // looping does not carry over into the next play.
    deal->stop();  // the deal ends
    open();
    on_sound_effect_toggle(popup);
    apply_settings(popup);
    EXPECT_FALSE(session().sound_effect_on.load());
    EXPECT_FALSE(deal->is_playing());
    open();
    on_sound_effect_toggle(popup);
    apply_settings(popup);
    EXPECT_TRUE(session().sound_effect_on.load());
    // Switching the effects back on plays the deal sound as a cue. It has to be heard, yet with
    // the loop flag off.
    EXPECT_TRUE(deal->is_playing());
    EXPECT_FALSE(deal->loop());
    bank.stop_sounds();
}

TEST_F(Settings, AChosenMusicFileThatIsGoneKeepsTheOldMusicAndSavesTheRest) {
    const std::string old_music = session().read([](const SharedState& st) { return st.music_file; });
    open();
    popup->name_input->setText("Lin");
    // Only the file name is compared with the music in use. The folder does not exist, but with
    // the same name the file is not needed.
    popup->selected_music = "/nowhere/else/bg_music.ogg";  // same name: nothing to do
    apply_settings(popup);
    EXPECT_EQ(session().read([](const SharedState& st) { return st.music_file; }), old_music);
    open();
    EXPECT_FALSE(popup->selected_music);  // reset at every opening
    popup->name_input->setText("Mei");
    popup->selected_music = "/nowhere/else/other.ogg";
    // A changed OK button shows that a new warning was opened. The guarded pointer turns null if
    // the old button is deleted, so a new button at the same address cannot pass for the old one.
    const QPointer<wk::RoundedButtonImg> before = warnings.ok_button();
    apply_settings(popup);
    EXPECT_EQ(session().read([](const SharedState& st) { return st.music_file; }), old_music);
    // The missing music file does not stop the rest: the name typed in the same popup is saved.
    EXPECT_EQ(session().params().nickname(), "Mei");
    EXPECT_NE(warnings.ok_button(), before);  // the warning says why
}

TEST_F(Settings, AvatarChooserShowsTheStillsAndSetsTheSeat) {
    open();
    select_avatar_popup(popup, "Player ");  // the resting text opens nothing
    EXPECT_FALSE(popup->avatar_popup);
    // Choosing a seat in the spinner opens the chooser. The number is the index in the avatar
    // list, so "Player 2" changes entry 2.
    popup->avatar_spinner->set_text("Player 2");
    ASSERT_TRUE(popup->avatar_popup);
    const auto buttons = popup->avatar_popup->findChildren<wk::ImageButton*>();
    // One button per still picture. The animated archives in the folder get none of their own, as
    // the check of the name endings shows.
    EXPECT_EQ(buttons.size(), 61);
    for (auto* b : buttons) EXPECT_TRUE(b->objectName().endsWith(".png")) << b->objectName().toStdString();
    wk::ImageButton* five = popup->avatar_popup->findChild<wk::ImageButton*>("avatar_5.png");
    ASSERT_TRUE(five);
    emit five->pressed();
    // The choice takes effect at once, without Apply, in both the shared state and the saved
    // parameters.
    EXPECT_EQ(session().read([](const SharedState& st) { return st.avatar_files[2]; }), "avatar_5.png");
    EXPECT_EQ((*session().params().avatar_files())[2], "avatar_5.png");
    EXPECT_TRUE(screen->root->player_img[2]->source().endsWith("avatar_5.png"));
    // A still with its animated archive beside it stores the archive.
    select_avatar(screen->root, (session().paths().avatar_path / "avatar_22.png").string(), 2);
    EXPECT_EQ(session().read([](const SharedState& st) { return st.avatar_files[2]; }), "avatar_22.zip");
    // The table shows the still although the archive is what is stored.
    EXPECT_TRUE(screen->root->player_img[2]->source().endsWith("avatar_22.png"));
    auto* confirm = popup->avatar_popup->findChild<wk::RoundedButtonImg*>("button_confirm");
    ASSERT_TRUE(confirm);
    // Confirming puts the spinner back to its resting text.
    confirm->click();
    EXPECT_EQ(popup->avatar_spinner->text(), "Player ");
    // Close keeps the avatars in memory.
    popup->button_close->click();
    EXPECT_EQ(session().read([](const SharedState& st) { return st.avatar_files[2]; }), "avatar_22.zip");
}

TEST_F(Settings, TheTableReadsEachSeatsAvatarAsAPathInTheAvatarFolder) {
    // Covers three cases with one list: a named file, an empty name, and, as the list has only
    // three entries, a seat 3 beyond its end. The last two fall back to that seat's default.
    session().write([](SharedState& st) { st.avatar_files = {"avatar_5.png", "", "avatar_22.zip"}; });
    const TableEnvironment env = table_environment_from(session());
    const auto dir = session().paths().avatar_path;
    EXPECT_EQ(env.avatar_file(0), (dir / "avatar_5.png").string());
    EXPECT_EQ(env.avatar_file(1), (dir / std::string(avatar_files_default[1])).string());  // empty name
    EXPECT_EQ(env.avatar_file(2), (dir / "avatar_22.zip").string());
    EXPECT_EQ(env.avatar_file(3), (dir / std::string(avatar_files_default[3])).string());  // short list
    // Seats run from 0 to 3. An index outside that range gives an empty path, not a default
    // picture.
    EXPECT_EQ(env.avatar_file(4), "");
    EXPECT_EQ(env.avatar_file(-1), "");
}

TEST_F(Settings, MusicChooserListsTheMusicAndRemembersTheChoice) {
    open();
    choose_music(popup);
    ASSERT_TRUE(popup->music_popup);
    EXPECT_EQ(popup->music_popup->title(), "Music");
    auto* list = popup->music_popup->findChild<QListWidget*>("filechooser");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "bg_music.ogg");
    // An empty selection is ignored and the chooser stays open.
    select_file(popup, {});
    EXPECT_TRUE(popup->music_popup->is_open());
    // Activating an entry stores the full path in the popup and closes the chooser. The music
    // itself changes only when the settings are applied.
    emit list->itemActivated(list->item(0));
    ASSERT_TRUE(popup->selected_music);
    EXPECT_TRUE(std::filesystem::path(*popup->selected_music).is_absolute());
    EXPECT_EQ(std::filesystem::path(*popup->selected_music).filename(), "bg_music.ogg");
    EXPECT_FALSE(popup->music_popup && popup->music_popup->is_open());
}

TEST_F(Settings, AFailedSaveWarnsAndKeepsThePopupOpenWithNothingElseChanged) {
    session().IS_LOGGED_IN = true;
    tessaro_test::LogCapture log("root");
    // The label and the window colour are taken before either button is pressed. Both presses must
    // leave them as they were, so the save has to come before the other effects.
    const QString label_before = screen->root->player_name_label[0]->text();
    const QColor window_bg_before = window->palette().color(QPalette::Window);
    // Held by pointer so that the test can clear the way before its end and show that saving works
    // again.
    auto blocked = std::make_unique<SettingsFileInTheWay>();
    // Pairs a button's caption, used in failure messages, with the function behind it, so that
    // both go through the same checks.
    struct Case {
        const char* button;
        void (*press)(SettingsPopup*);
    };
    for (const Case c : {Case{"Apply", apply_settings}, Case{"Default Settings", default_settings}}) {
        SCOPED_TRACE(c.button);
        open();
        popup->name_input->setText("Grace");
        const QPointer<wk::RoundedButtonImg> before = warnings.ok_button();
        // Emptied before each press, so the last line checked below belongs to this press and not
        // to the one before.
        log.clear();
        c.press(popup);
        ASSERT_NE(warnings.ok_button(), before);
        wk::Popup* warning = latest_warning(warnings);
        ASSERT_TRUE(warning);
        EXPECT_TRUE(warning->is_open());
        EXPECT_EQ(warning->title(), "Settings not saved");
        const auto labels = warning->findChildren<wk::RoundedLabel*>();
        ASSERT_EQ(labels.size(), 1);
        // Reads the full text, because the text drawn may have been shortened to fit the label.
        EXPECT_TRUE(labels[0]->full_text().contains("params.dat")) << labels[0]->full_text().toStdString();
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back().rfind("ERROR | root | Saving the settings failed: ", 0), 0u) << log.lines().back();
        EXPECT_TRUE(popup && popup->is_open());
        EXPECT_EQ(screen->root->player_name_label[0]->text(), label_before);
        EXPECT_EQ(window->palette().color(QPalette::Window), window_bg_before);
        EXPECT_TRUE(profile_updates.empty());
        // Nothing was written and no temporary file is left beside the folder.
        EXPECT_TRUE(fs::is_directory(blocked->path));
        // One entry is the one the blocker made itself; a second would mean that the save had
        // written into the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(blocked->path), fs::directory_iterator()), 1);
        for (const auto& entry : fs::directory_iterator(blocked->path.parent_path()))
            EXPECT_EQ(entry.path().filename().string().rfind("tmp.", 0), std::string::npos) << entry.path();
        // Closes the warning and the settings popup, which stayed open after the failure, so the
        // next case starts from a new one.
        warning->dismiss();
        popup->dismiss();
    }
    // Once the file can be written, the same popup saves and closes.
    blocked.reset();
    open();
    popup->name_input->setText("Grace");
    apply_settings(popup);
    EXPECT_FALSE(popup && popup->is_open());
    EXPECT_EQ(screen->root->player_name_label[0]->text(), "Grace");
    // Exactly one update in the whole test: the two failed saves sent none, the successful one
    // sent its own.
    EXPECT_EQ(profile_updates.size(), 1u);
    EXPECT_TRUE(test_support::read_file(tessaro_storage::params_path()).find("\"Grace\"") != std::string::npos);
}

TEST_F(Settings, ThemeSpinnerAppliesAThemeOnlyOnARealChange) {
    // A colour that matches no theme. If it survives a choice, the theme was not applied again.
    const wk::Rgba marked{0.1, 0.2, 0.3, 1};
    session().write([&](SharedState& st) {
        st.background_theme = "Afternoon";
        st.colours = colours_of(theme_or_default("Afternoon"));
    });
    tessaro_test::LogCapture log("root");
    // Counts the log lines written so far, so the expected number grows over the test: 0 before
    // Night is chosen, then 1 to the end.
    auto themes_applied = [&] {
        int n = 0;
        for (const auto& line : log.lines()) n += line.find("Theme selected: ") != std::string::npos;
        return n;
    };
    // Clicks the option with this text and returns at once, without touching the option buttons
    // again after the click. It returns false if no option has that name.
    auto pick = [&](const QString& name) {
        for (wk::SpinnerOption* o : popup->theme_spinner->option_buttons())
            if (o->text() == name) return o->click(), true;
        return false;
    };
    // A colour no theme has shows whether a theme was applied again.
    auto mark = [&] { session().write([&](SharedState& st) { st.colours.button_color = marked; }); };

    open();
    ASSERT_EQ(popup->theme_spinner->text(), "Afternoon");
    mark();
    // Choosing the theme already in force leaves no log line and keeps the marked colour.
    ASSERT_TRUE(pick("Afternoon"));
    EXPECT_EQ(themes_applied(), 0);
    EXPECT_EQ(session().colours().button_color, marked);

    ASSERT_TRUE(pick("Night"));
    EXPECT_EQ(themes_applied(), 1);
    EXPECT_EQ(session().read([](const SharedState& st) { return st.background_theme; }), "Night");
    EXPECT_EQ(session().colours().button_color, theme_or_default("Night").button_bg);
    mark();
    // Setting the same text from code must do as little as choosing the entry by hand.
    popup->theme_spinner->set_text("Night");
    EXPECT_EQ(themes_applied(), 1);
    popup->dismiss();

    // The next popup starts on the new theme; choosing it does nothing either.
    open();
    EXPECT_EQ(popup->theme_spinner->text(), "Night");
    ASSERT_TRUE(pick("Night"));
    EXPECT_EQ(themes_applied(), 1);
    EXPECT_EQ(session().colours().button_color, marked);
    popup->dismiss();
    // SetUp does not reset the theme, so the shared session is put back here for the tests that
    // follow.
    session().write([](SharedState& st) {
        st.background_theme = "Afternoon";
        st.colours = colours_of(theme_or_default("Afternoon"));
    });
}

// The chooser lists the themes by name, in Chinese by their Chinese names,
// and every entry picked applies its theme.
TEST_F(Settings, ThemeNamesAreShownInEachLanguageAndEachApplies) {
    // The names stand in the order of THEMES, so one index finds both a theme and its shown name
    // in either language.
    const std::map<std::string, QStringList> shown_names = {
        {"ENG", {"Morning", "Noon", "Afternoon", "Evening", "Night"}},
        {"CHN", {"早晨", "中午", "下午", "傍晚", "夜晚"}}};
    for (const char* language : {"CHN", "ENG"}) {
        const QStringList& keys = shown_names.at(language);
        session().write([&](SharedState& st) {
            st.language = language;
            st.background_theme = "Afternoon";
            st.colours = colours_of(theme_or_default("Afternoon"));
        });
        // One popup per pick: the chooser takes one change per 2 s.
        for (std::size_t i = 0; i < std::size(THEMES); ++i) {
            const Theme& t = THEMES[i];
            // Each later pick starts from the one before: Morning is picked over Afternoon, Noon
            // over Morning, Evening over Noon, Night over Evening. No pick is a repeat.
            if (t.name == "Afternoon") continue;  // the theme in force: picking it changes nothing
            open();
            // The stored name is the theme's own name in both languages, so it is looked up in
            // THEMES to find the text the spinner should show.
            const std::string in_force = session().read([](const SharedState& st) { return st.background_theme; });
            for (std::size_t k = 0; k < std::size(THEMES); ++k) {
                if (THEMES[k].name == in_force) {
                    EXPECT_EQ(popup->theme_spinner->text(), keys[int(k)]) << language << ": the theme in force";
                }
            }
            EXPECT_EQ(popup->theme_spinner->values(), keys) << language;
            const QString name = keys[int(i)];
            bool picked = false;
            for (wk::SpinnerOption* o : popup->theme_spinner->option_buttons())
                if (o->text() == name) picked = (o->click(), true);
            ASSERT_TRUE(picked) << language << " " << name.toStdString();
            // Picking a Chinese name still has to store the theme's own name, not the text shown.
            EXPECT_EQ(session().read([](const SharedState& st) { return st.background_theme; }), t.name) << language;
            EXPECT_EQ(session().colours().button_color, t.button_bg) << language << " " << name.toStdString();
            popup->dismiss();
        }
    }
    session().write([](SharedState& st) {
        st.language = "ENG";
        st.background_theme = "Afternoon";
        st.colours = colours_of(theme_or_default("Afternoon"));
    });
}

}  // namespace

namespace {

// Whether the text a kit label or button draws lies inside its box, with half
// a pixel of rounding.
bool text_inside(const QRectF& box, const QRectF& text) {
    return box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(text);
}

// Lists the offending texts instead of returning a bool, so a failed comparison prints them. A
// label also counts when its text was shortened, because a shortened text would fit its box.
// Hidden and empty widgets are skipped.
std::vector<std::string> texts_outside_their_box(QWidget* top) {
    std::vector<std::string> out;
    for (auto* l : top->findChildren<wk::RoundedLabel*>()) {
        if (l->text().isEmpty() || !l->isVisible()) continue;
        const QRectF box(l->contentsRect());
        if (!text_inside(box, wk::text_bounds(l->text(), l->font(), box, int(l->alignment()))) ||
            l->text() != l->full_text())
            out.push_back("label \"" + l->full_text().toStdString() + "\"");
    }
    // Buttons report their own body and text rectangles, so nothing is measured here as it is for
    // labels.
    for (auto* b : top->findChildren<wk::RoundedButtonImg*>()) {
        if (b->text().isEmpty() || !b->isVisible()) continue;
        if (!text_inside(b->body_rect(), b->text_rect())) out.push_back("button \"" + b->text().toStdString() + "\"");
    }
    return out;
}

}  // namespace

TEST_F(Settings, EveryCaptionAndButtonTextFitsItsBoxAtBothSizesAndLanguages) {
    // The scale belongs to the shared table state. It is kept here and published again at the end,
    // so later tests do not inherit the large one.
    const TableMetrics before = staged->tables.state().snapshot();
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        for (const char* language : {"ENG", "CHN"}) {
            session().write([&](SharedState& st) { st.language = language; });
            window->resize(size);
            // Published before the popup opens, so it is laid out at the size under test.
            publish_table_scale(staged->tables.state(), scale_for_window(size.width(), size.height(),
                                                 session().window_sizes().INITIAL_WINDOW_SIZE, session().layout()));
            open();
            // Handles pending events and due callbacks three times, so that work queued during one
            // pass can be done in the next before anything is measured.
            for (int i = 0; i < 3; ++i) {
                QApplication::processEvents();
                wk::run_due_callbacks();
            }
            const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height()) + " " +
                                      language;
            // Without this check an empty popup would pass, since the search for misplaced texts
            // would find nothing.
            ASSERT_GT(popup->findChildren<wk::RoundedLabel*>().size(), 4u) << where;
            EXPECT_EQ(texts_outside_their_box(popup), std::vector<std::string>{}) << where;
            popup->dismiss();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    publish_table_scale(staged->tables.state(), before);
}

namespace {

// Every caption's and button's text with the size it is drawn at and the width it takes.
std::string drawn_captions(const QWidget* top) {
    // Keyed by text, so the output order does not depend on the order in which the widgets are
    // found. If a label and a button share a text, the button's entry replaces the label's.
    std::map<QString, std::pair<double, double>> drawn;
    for (auto* l : top->findChildren<wk::RoundedLabel*>())
        if (!l->text().isEmpty())
            drawn[l->text()] = {l->shown_font_size(), QFontMetricsF(l->font()).horizontalAdvance(l->text())};
    for (auto* b : top->findChildren<wk::RoundedButtonImg*>())
        if (!b->text().isEmpty()) drawn[b->text()] = {b->shown_font_size(), b->text_rect().width()};
    // One string with six decimals per number: two openings can be compared directly, and a
    // mismatch shows which caption differs.
    std::string out;
    for (const auto& [text, size] : drawn)
        out += "\"" + text.toStdString() + "\" " + std::to_string(size.first) + " px, " +
               std::to_string(size.second) + " wide\n";
    return out;
}

// The game's own faces as the application font, as the start-up installs them;
// the font before is put back afterwards.
struct GameFonts {
    // The current font is kept before anything changes. If the regular face cannot be loaded, the
    // family list is empty and the application font stays as it is.
    explicit GameFonts(const asset_finder::Finder& finder) : kept(QApplication::font()) {
        const int id = QFontDatabase::addApplicationFont(
            QString::fromStdString(finder.must_find("fonts/NotoSansSC-Regular.ttf")));
        // Only registered, so that the family has a bold face. The family name itself is taken
        // from the regular file.
        QFontDatabase::addApplicationFont(QString::fromStdString(finder.must_find("fonts/NotoSansSC-Bold.ttf")));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) QApplication::setFont(QFont(families.front()));
    }
    ~GameFonts() { QApplication::setFont(kept); }
    const QFont kept;
};

}  // namespace

// A suite of its own, so that its run is the process's first open of the popup.
class SettingsFirstOpen : public Settings {};

// At 800x600 the popup's captions are drawn at the first open as at a second
// one, after a resize away and back while it is open, and at an open after
// such a resize, in the fallback font and in the game's own.
TEST_F(SettingsFirstOpen, CaptionsAtTheFirstOpenAreTheCaptionsOfLaterOpensAndAfterAResize) {
    const TableMetrics before = staged->tables.state().snapshot();
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            wk::run_due_callbacks();
        }
    };
    // Resizes the window and publishes the matching scale, since the popup takes its sizes from
    // both, then lets the layout settle. A popup that is open at the time goes through the resize
    // too.
    const auto show_at = [&](QSize size) {
        window->resize(size);
        publish_table_scale(staged->tables.state(), scale_for_window(size.width(), size.height(),
                                             session().window_sizes().INITIAL_WINDOW_SIZE, session().layout()));
        settle();
    };
    // Deletes the old popup before opening the next, so the captions come from a newly built one
    // and not from a remnant.
    const auto reopen = [&] {
        if (popup) popup->dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        open();
        settle();
        return drawn_captions(popup);
    };
    // Empty during the first pass, so that one runs in the fallback font. The second pass fills
    // it, and its destructor restores the font even if an assertion ends the test early.
    std::optional<GameFonts> fonts;
    for (const char* font : {"fallback", "game"}) {
        if (std::string(font) == "game") fonts.emplace(*staged->finder);
        show_at(QSize(800, 600));
        // The reference for the three comparisons in this pass. It must be the first opening after
        // the font was set, or a difference limited to that opening would go unseen.
        const std::string first = reopen();
        ASSERT_GE(popup->findChildren<wk::RoundedLabel*>().size() + popup->findChildren<wk::RoundedButtonImg*>().size(),
                  10u);
        EXPECT_EQ(reopen(), first) << font << " font, second open";
        // Resizes up and back with the popup still open, so its captions are scaled twice and must
        // come back to exactly the same sizes and widths.
        show_at(QSize(1600, 1200));
        show_at(QSize(800, 600));
        EXPECT_EQ(drawn_captions(popup), first) << font << " font, open through a resize away and back";
        popup->dismiss();
        // This time the popup is closed during the resize, and the window in between has another
        // shape, 16:9 instead of 4:3.
        show_at(QSize(1600, 900));
        show_at(QSize(800, 600));
        EXPECT_EQ(reopen(), first) << font << " font, opened after a resize away and back";
    }
    // Puts the earlier font back before the scale is published again.
    fonts.reset();
    publish_table_scale(staged->tables.state(), before);
}
