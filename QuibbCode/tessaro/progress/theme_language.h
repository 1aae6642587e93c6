#pragma once
// The live colour theme and the English/Chinese switch of the table on
// display, on the switch targets their caller owns. GUI thread only.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "tessaro/table/game_screen.h"
#include "tessaro/table/shown_table.h"

namespace tessaro {

class WarningPopup;
class RoundStore;

struct SwitchTargets {
    // The table on display, whose widgets change; none: only the window
    // and the multiplayer table change.
    const ShownTable* shown{};
    // The window whose clear colour and title change; none: the shown
    // table's application window.
    QPointer<QWidget> window{};
    // The multiplayer table's root; none until that table exists.
    QPointer<GameScreen> multi_player_root{};
    // The translation map "locales/language.json"; empty: the session's.
    std::string language_file{};
    // The live round, whose host and partner labels are retranslated; none: they stay.
    RoundStore* live_round = nullptr;
};

// Applies the theme of that name to the session's colours, the window's clear
// colour, the table on display and every widget after it in the window's tree
// (the tour overlay among them); popups and the hidden screens stay as they
// are. A name that is no theme is logged and changes nothing.
void on_theme_selected(const SwitchTargets& targets, QWidget* instance, const std::string& theme_name);

// The widgets the theme visits, in order: `table` with everything below it,
// then for `table` and each ancestor the later children of its parent with
// everything below them. Hidden pages of a stack and popups are left out.
std::vector<QWidget*> theme_visit_order(QWidget* table);

// Flips the interface language (ENG to CHN, anything else to ENG) and
// retranslates the tables. The translation map is read first: a map that
// cannot be read changes nothing and throws. A failing settings save puts
// back the language in force and throws LanguageNotSaved.
void change_gui_language(const SwitchTargets& targets, QWidget* instance);
// The switch to a language that comes from the service's profile, for the
// session's switch hook (Session::switch_language): any thread; the session
// changes at once, every text together, and the tables of `targets` follow
// on the GUI thread; a language already in force does nothing, and one that
// cannot be used leaves the one in force (logged). `targets` must outlive it.
std::function<void(const std::string&)> language_switch_hook(const SwitchTargets& targets);
// The language button's handler: change_gui_language, a failure logged and
// told in `warnings` in one sentence of the language in force.
void on_language_button(const SwitchTargets& targets, WarningPopup& warnings, QWidget* instance);

// The text a translatable widget shows, and setting it (kit labels and
// buttons, plain labels and buttons).
QString widget_text(const QWidget* w);
void set_widget_text(QWidget* w, const QString& text);

}  // namespace tessaro
