/*
 * Recolours and retranslates the widgets of a running table. A theme change looks the name up,
 * stores its colours in the session, then walks the widget tree outwards from the shown table. A
 * language change has two halves: switch_session_language reads the translation map and switches
 * the session, and retranslate then brings the widgets into line on the GUI thread. The button
 * runs both halves in a row, while the profile's hook posts the second one. The halves share a
 * LanguageChange, because widgets are recognised by the wording they had before the switch.
 */
#include "tessaro/progress/theme_language.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QPalette>
#include <QStackedWidget>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <spdlog/fmt/fmt.h>

#include "tessaro/progress/records_widgets.h"
#include "tessaro/round/human_turn.h"
#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/session/language_texts.h"
#include "tessaro_storage/json_files.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/kit_types.h"
#include "widget_kit/line_label.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"

namespace tessaro {

namespace wk = widget_kit;

namespace {

// An explicit window wins. Its QPointer reads as null once the window is destroyed, and then the
// shown table's window is used. The result can be null, so callers test it.
QWidget* target_window(const SwitchTargets& targets) {
    QWidget* w = targets.window;
    return w ? w : targets.shown ? targets.shown->app_window() : nullptr;
}

GameScreen* shown_table(const SwitchTargets& targets) { return targets.shown ? targets.shown->get() : nullptr; }

std::string colour_text(const Colour& c) { return fmt::format("[{}, {}, {}, {}]", c[0], c[1], c[2], c[3]); }

// Kit labels take the colour through their own interface. A plain label gets it in a copy of its
// palette, so its other colour roles stay as they were. A null label is skipped, which lets
// callers pass seat labels untested.
void set_label_colour(QLabel* label, const Colour& c) {
    if (!label) return;
    if (auto* themed = dynamic_cast<wk::ThemeColors*>(label)) {
        themed->set_text_color(c);
        return;
    }
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, wk::to_qcolor(c));
    label->setPalette(pal);
}

// Collects a widget before its children, in children() order. A popup cuts off its whole branch,
// and a child that is a window of its own is passed over although it is parented here. `w` must
// not be null.
void visit_subtree(QWidget* w, std::vector<QWidget*>& out) {
    if (qobject_cast<wk::Popup*>(w)) return;
    out.push_back(w);
    for (QObject* child : w->children())
        if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow()) visit_subtree(cw, out);
}

// The translation map, read and parsed whole; throws on any failure.
nlohmann::json read_translations(const std::string& language_file) {
    // The first non-empty path is used: the caller's, then the session's, then the one the session
    // finds for the default name.
    std::string path = language_file;
    if (path.empty()) path = session().paths().language_file;
    if (path.empty()) path = session().must_find("locales/language.json");
    // Opened like the JSON records: no FIFO, device or link, and a size limit.
    const auto bytes = tessaro_storage::read_regular_file(path, LANGUAGE_FILE_READ_LIMIT);
    if (!bytes) throw std::runtime_error("Cannot read the translation file " + path);
    nlohmann::json map = nlohmann::json::parse(*bytes);  // throws on bad JSON or UTF-8
    // find() on an array or a plain value simply finds nothing, so without this test such a file
    // would let the language switch while the widgets kept their old texts.
    if (!map.is_object()) throw std::runtime_error("The translation file is not a JSON object: " + path);
    return map;
}

// The text on screen is itself the lookup key, so no widget has to remember an identifier. It also
// means a pass is not repeatable: with "A" mapped to "B" and "B" to "A", a second pass over the
// same widget would undo the first.
void translate(const QList<QPointer<QWidget>>& widgets, const nlohmann::json& map) {
    for (const QPointer<QWidget>& w : widgets) {
        // A widget destroyed since it was put in the list reads as null here.
        if (!w) continue;
        const auto it = map.find(widget_text(w).toStdString());
        if (it != map.end() && it->is_string()) set_widget_text(w, QString::fromStdString(it->get<std::string>()));
    }
}

// A seat title of `from` becomes the title of the same level in `to`;
// other texts stay.
void relabel_titles(GameScreen* table, const std::vector<std::string>& from, const std::vector<std::string>& to) {
    if (!table) return;
    for (const QPointer<QLabel>& label : table->player_title_label) {
        if (!label) continue;
        const std::string shown = label->text().toStdString();
        const auto it = std::find(from.begin(), from.end(), shown);
        // The position in the old list is the level: the second title of `from` has level 1 and
        // becomes to[1]. For a text that is not found, level equals from.size(), and the test on
        // `it` below discards it. A level beyond the end of `to` leaves the label alone.
        const auto level = std::size_t(it - from.begin());
        if (it != from.end() && level < to.size()) label->setText(QString::fromStdString(to[level]));
    }
}

}  // namespace

// The kit types are asked before Qt's plain classes, so a kit widget that is also a label or
// button goes through its own accessor. Any other widget gives an empty text.
QString widget_text(const QWidget* w) {
    if (auto* l = qobject_cast<const wk::RoundedLabel*>(w)) return l->full_text();
    if (auto* b = qobject_cast<const wk::RoundedButtonImg*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    return {};
}

// Keeps the same order of types as widget_text, so a text is written back through the same class
// it was read from. Other widgets are ignored.
void set_widget_text(QWidget* w, const QString& text) {
    if (auto* l = qobject_cast<wk::RoundedLabel*>(w)) return l->set_text(text);
    if (auto* b = qobject_cast<wk::RoundedButtonImg*>(w)) return b->set_text(text);
    if (auto* l = qobject_cast<QLabel*>(w)) return l->setText(text);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->setText(text);
}

std::vector<QWidget*> theme_visit_order(QWidget* table) {
    std::vector<QWidget*> out;
    if (!table) return out;
    visit_subtree(table, out);
    // Climbs from the table to its window and gathers the later siblings at each step. The
    // ancestors themselves are not added. For a table in a stack whose window also holds an
    // overlay after the stack, the list is the table's subtree, then the overlay's.
    for (QWidget* node = table; node && !node->isWindow(); node = node->parentWidget()) {
        QWidget* parent = node->parentWidget();
        if (!parent) break;
        const bool stack = qobject_cast<QStackedWidget*>(parent) != nullptr;
        bool after = false;
        // Qt moves a raised child to the end of children(), so "after the node" means stacked
        // above it among the parent's widgets.
        for (QObject* child : parent->children()) {
            if (child == node) {
                after = true;
                continue;
            }
            auto* cw = qobject_cast<QWidget*>(child);
            if (!after || !cw || cw->isWindow()) continue;
            // Pages are recognised by their index in the stack. A widget merely parented to the
            // stack has index -1 and is still visited.
            if (stack && static_cast<QStackedWidget*>(parent)->indexOf(cw) >= 0) continue;  // another screen
            visit_subtree(cw, out);
        }
    }
    return out;
}

void on_theme_selected(const SwitchTargets& targets, QWidget* /*instance*/, const std::string& theme_name) {
    GameScreen* root = shown_table(targets);
    const Theme* theme = nullptr;
    for (const Theme& t : THEMES)
        if (t.name == theme_name) theme = &t;
    // Built before the test for an unknown name, so that a failed choice is logged too, with
    // "None" as its entry.
    const std::string entry =
        theme ? fmt::format("{{'window_bg': {}, 'window_text_color': {}, 'button_bg': {}, 'bn_text_color': {}}}",
                            colour_text(theme->window_bg), colour_text(theme->window_text_color),
                            colour_text(theme->button_bg), colour_text(theme->bn_text_color))
              : std::string("None");
    tessaro_log::root()->info("Theme selected: {}, theme={}", theme_name, entry);
    if (!theme) return;

    const ThemeColours c = colours_of(*theme);
    // Name and colours go in with one write, so they change together.
    session().write([&](SharedState& st) {
        st.background_theme = theme_name;
        st.colours = c;
    });
    if (QWidget* window = target_window(targets)) {
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, wk::to_qcolor(c.background_color));
        window->setPalette(pal);
        // A widget that is not a top-level window does not fill its background from the palette
        // unless this is set.
        window->setAutoFillBackground(true);
    }
    // With no table on display, the session and the window have changed and there is nothing left
    // to recolour.
    if (!root) return;
    for (QWidget* w : theme_visit_order(root)) {
        if (auto* themed = dynamic_cast<wk::ThemeColors*>(w)) {
            themed->set_text_color(c.bn_text_color);
            themed->set_bg_color(c.button_color);
        }
    }
    // These labels stand on the window's background, so they take the window's text colour. This
    // has to follow the walk above, which gives every themed widget it visits the button text
    // colour and would overwrite them.
    set_label_colour(root->score_label_2, c.window_text_color);
    set_label_colour(root->message_label, c.window_text_color);
    for (std::size_t seat = 0; seat < 4; ++seat) {
        set_label_colour(root->player_name_label[seat], c.window_text_color);
        set_label_colour(root->player_title_label[seat], c.window_text_color);
        set_label_colour(root->player_host_label[seat], c.window_text_color);
    }
}

namespace {

// A switch of the interface language: its target, the translation map and
// the texts before it.
struct LanguageChange {
    std::string to;
    // Parsed once in the first half and carried along, so the GUI half reads no file.
    nlohmann::json translations;
    // Shared ownership keeps the old texts alive after the session has moved on to the new ones.
    std::shared_ptr<const Texts> before;
};

// The session's side of a switch to `to`: the translation map and the
// language file read first, then the language and the settings, saved;
// whatever fails throws and leaves the language in force. Any thread.
LanguageChange switch_session_language(const std::string& language_file, const std::string& to, bool tell_service) {
    Session& s = session();
    // The texts must be taken before apply_language. Afterwards the session would hand out the new
    // ones, and relabel_titles would not recognise the old titles on the labels.
    LanguageChange change{to, read_translations(language_file), s.texts()};
    s.apply_language(to, tell_service);
    return change;
}

// The tables' side: the table on display, the multiplayer table and the
// window in the language the session switched to. GUI thread.
void retranslate(const SwitchTargets& targets, const LanguageChange& change) {
    Session& s = session();
    const bool to_chinese = change.to == "CHN";
    const nlohmann::json& translations = change.translations;
    GameScreen* root = shown_table(targets);
    if (root) translate(root->translatable_widgets, translations);
    // The map goes both ways: the table on display is translated once.
    if (GameScreen* multi = targets.multi_player_root; multi && multi == root) {
        tessaro_log::root()->info("Translate Multiplayer screen UI");
    } else if (multi) {
        tessaro_log::root()->info("Translate Multiplayer screen UI");
        translate(multi->translatable_widgets, translations);
    } else {
        tessaro_log::root()->info("No multiplayre screen found");
    }

    const auto& before = change.before;
    const auto texts = s.texts();
    // Every seat's title, on both tables, in the new language.
    relabel_titles(root, before->player_level_titles, texts->player_level_titles);
    if (GameScreen* multi = targets.multi_player_root; multi && multi != root)
        relabel_titles(multi, before->player_level_titles, texts->player_level_titles);
    if (QWidget* window = target_window(targets)) window->setWindowTitle(QString::fromStdString(texts->window_title));
    // Everything above also works without a shown table; everything below writes to its labels.
    if (!root) return;
    // The line is emptied, but a turn waiting for the human's play or burial
    // keeps its prompt, in the new language.
    QString line;
    if (targets.live_round && root->message_label) {
        const auto seat = targets.live_round->human_input();
        // In a single-player round an auto-played turn gets no prompt. The online table shows the
        // prompt whatever this flag says.
        const bool auto_play = targets.live_round->with([](const LiveRound& r) { return r.is_auto_play; });
        // root is not null here, so a missing multiplayer table can never compare equal and counts
        // as offline.
        const bool online = root == targets.multi_player_root.data();
        if (seat && seat->awaiting_bottom())
            line = QString::fromStdString(burial_line(*texts, to_chinese, seat->selected_count()));
        else if (seat && seat->awaiting_play() && (online || !auto_play))
            line = QString::fromStdString(online ? online_play_prompt(to_chinese) : texts->play_message_0);
    }
    widget_kit::write_line(root->message_label, line);

    // A missing level counts as 0, and the level is clamped to the list: with three titles, 5
    // gives index 2 and -1 gives index 0. The test for an empty list matters because size() - 1
    // would wrap around there.
    const std::int64_t title_level = s.player_records().value("current_title_level", std::int64_t{0});
    const auto& titles = texts->player_level_titles;
    QString title;
    if (!titles.empty())
        title = QString::fromStdString(
            titles[std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(title_level, 0)),
                                         titles.size() - 1)]);
    if (root->player_title_label[0]) root->player_title_label[0]->setText(title);
    if (auto label = records_widgets(root).title_value_label) label->set_text(title);

    // A seat named by the default nickname reads it in the new language, on both tables.
    auto relabel_nicknames = [&texts](GameScreen* table) {
        // A seat without a stored nickname is passed over, so its label keeps its text here.
        for (std::size_t seat = 0; seat < 4; ++seat)
            if (!table->player_nickname[seat].empty() && table->player_name_label[seat])
                table->player_name_label[seat]->setText(
                    QString::fromStdString(shown_nickname(table->player_nickname[seat], *texts)));
    };
    relabel_nicknames(root);
    if (GameScreen* multi = targets.multi_player_root; multi && multi != root) relabel_nicknames(multi);

    // The placeholder names are the single-player table's; the online table's seats keep their players' names.
    const bool online_shown = root == targets.multi_player_root.data();
    // Runs after the nicknames and replaces them on seats 1 to 3 of the single-player table: seat
    // 2 reads player_name_text followed by "2". Seat 0 is left out and keeps its name.
    for (std::size_t seat = 1; seat < 4 && !online_shown; ++seat)
        if (root->player_name_label[seat])
            root->player_name_label[seat]->setText(QString::fromStdString(texts->player_name_text) +
                                                   QString::number(seat));

    if (!targets.live_round) return;
    // Works on one copy of the round, so the host and partner labels below agree with each other
    // even if the round moves on meanwhile.
    const LiveRound table = targets.live_round->snapshot();
    // Turns a player number outside 0 to 3 into a null label, which the callers test, instead of
    // indexing past the array.
    auto host_label = [&](int player) -> QLabel* {
        return player >= 0 && player < 4 ? root->player_host_label[static_cast<std::size_t>(player)].data() : nullptr;
    };
    if (table.host_player)
        if (QLabel* l = host_label(*table.host_player)) l->setText(QString::fromStdString(texts->player_host_text));
    const bool revealed = table.is_partner_revealed;
    const std::size_t defenders = table.defense_team.size();
    if (revealed && table.host_player) {
        // With several defenders the partner's own label gets the partner text. With one or none,
        // the host's label, given the host text just above, is overwritten with the second partner
        // text, so this block has to come after that one.
        if (defenders > 1) {
            // The single-player round keeps the partner in the host's partner
            // list; the online table names it in host_partner.
            std::optional<int> partner = table.host_partner;
            if (*table.host_player >= 0 && *table.host_player < 4) {
                const auto& partners = table.saved_partners[static_cast<std::size_t>(*table.host_player)];
                if (!partners.empty()) partner = partners.front();
            }
            if (partner)
                if (QLabel* l = host_label(*partner)) l->setText(QString::fromStdString(texts->player_partner_text_1));
        } else if (QLabel* l = host_label(*table.host_player)) {
            l->setText(QString::fromStdString(texts->player_partner_text_2));
        }
    }
}

}  // namespace

void change_gui_language(const SwitchTargets& targets, QWidget* /*instance*/) {
    // If the session's half throws, retranslate does not run and the widgets keep the old
    // language, matching the session. The `true` has the service told of a choice made here; the
    // profile's hook passes false.
    const std::string from = session().language();
    const std::string to = from == "ENG" ? "CHN" : "ENG";
    tessaro_log::root()->info("Changing GUI language from {} to {}", from, to);
    retranslate(targets, switch_session_language(targets.language_file, to, true));
}

std::function<void(const std::string&)> language_switch_hook(const SwitchTargets& targets) {
    // The file path is copied because it is needed on the calling thread. The rest of the targets
    // is reached through the pointer, and not before the posted half runs on the GUI thread.
    const SwitchTargets* t = &targets;
    return [t, file = targets.language_file](const std::string& to) {
        const std::string from = session().language();
        if (from == to) return;
        tessaro_log::root()->info("Changing GUI language from {} to {} (the profile's)", from, to);
        try {
            // The shared pointer lets the posted callback outlive this call and be copied without
            // copying the parsed map. Nothing is posted unless the session's half succeeded.
            auto change = std::make_shared<const LanguageChange>(switch_session_language(file, to, false));
            widget_kit::post([t, change] { retranslate(*t, *change); });
        } catch (const std::exception& e) {
            tessaro_log::root()->warn("The profile's language {} could not be applied; {} stays: {}", to,
                                      session().language(), e.what());
        }
    };
}

void on_language_button(const SwitchTargets& targets, WarningPopup& warnings, QWidget* instance) {
    try {
        change_gui_language(targets, instance);
    } catch (const std::exception& e) {
        // The detail (a path, the system's error) goes to the log; the popup
        // says what happened in the language in force.
        tessaro_log::root()->error("Language switch failed: {}", e.what());
        // Asked after the failure: the old language is still in force, so this is the language the
        // player is reading.
        const bool chinese = session().is_chinese();
        // Tells a settings save that failed from the other causes, such as an unreadable
        // translation map, since each has its own sentence.
        const bool not_saved = dynamic_cast<const LanguageNotSaved*>(&e) != nullptr;
        const char* message = not_saved ? (chinese ? "语言设置无法保存。" : "The language setting could not be saved.")
                                        : (chinese ? "无法切换语言。" : "The language could not be switched.");
        warnings.open(chinese ? "语言切换失败" : "Language switch failed", QString::fromUtf8(message));
    }
}

}  // namespace tessaro
