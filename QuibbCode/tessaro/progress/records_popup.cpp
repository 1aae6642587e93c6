/*
 * Shows the player's records after a round in a popup built partly from the table's own widgets.
 * Opening the popup moves those widgets into it and remembers each one's former parent; dismissing
 * it hands them back before the popup can be deleted. Because the widgets are the same objects in
 * both places, a later update writes to them directly and the open popup changes with them.
 * Promotion pictures are loaded by the update and then shown or hidden by a separate call. This is
 * widget work, so it belongs on the GUI thread.
 */
#include "tessaro/progress/records_popup.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <cstdint>

#include "tessaro/progress/player_records.h"
#include "tessaro/progress/records_widgets.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/popup_look.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/table_state.h"
#include "tessaro/table/game_screen.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/units.h"

namespace tessaro {

namespace wk = widget_kit;

namespace {

// The highest number a belt picture name can carry; later titles share the last belt.
constexpr std::int64_t kBelts = 13;

QString qstr(const std::string& s) { return QString::fromStdString(s); }

// The title list may be shorter than the levels reached: a level past its end shows the last
// title, a negative one the first, and an empty list gives an empty text.
QString title_name(std::int64_t title_level) {
    const auto texts = session().texts();
    const auto& titles = texts->player_level_titles;
    if (titles.empty()) return {};
    const auto i = static_cast<std::size_t>(std::max<std::int64_t>(title_level, 0));
    return qstr(titles[std::min(i, titles.size() - 1)]);
}

// Reads through from_json, so an absent key shows its default, such as level 1. As all eight keys
// are parsed each time, one malformed value makes every lookup return 0 instead of breaking the
// popup.
std::int64_t value(const nlohmann::ordered_json& records, const char* key) {
    try {
        return PlayerRecords::from_json(records).to_json()[key].get<std::int64_t>();
    } catch (const std::exception&) {
        return 0;
    }
}

// A promotion picture over the content: centred where its hints say, at its
// built size where that fits around the centre, else shrunk (keeping its
// shape) until it lies inside the content.
void place_over(QWidget* img, const QWidget* content) {
    const wk::Hints h = wk::hints_of(img);
    const QSizeF built(h.width.value_or(img->width()), h.height.value_or(img->height()));
    // An empty size would mean dividing by zero below.
    if (built.isEmpty()) return;
    const QSizeF room = content->size();
    const double cx = std::clamp(h.pos_hint.center_x.value_or(0.5), 0.0, 1.0);
    const double cy = std::clamp(h.pos_hint.center_y.value_or(0.5), 0.0, 1.0);
    // The distance from the centre to the nearer edge, doubled, is the largest extent that fits on
    // that axis. For a 200 × 100 picture in 400 × 200 with its centre at 0.4 and 0.8, the limits
    // are 1.6 and 0.8, so it shrinks to 160 × 80 at left 80, top 0. The 1.0 prevents enlarging.
    const double k = std::min({1.0, 2 * std::min(cx, 1 - cx) * room.width() / built.width(),
                               2 * std::min(cy, 1 - cy) * room.height() / built.height()});
    const QSizeF size = built * k;
    // The hints' y counts from the bottom.
    wk::place_box(img, QRectF(QPointF(cx * room.width() - size.width() / 2, (1 - cy) * room.height() - size.height() / 2),
                              size));
}

}  // namespace

// Belt files count from 1 while titles count from 0: title 0 uses title_belt_1.png, title 3 uses
// title_belt_4.png, and 12 or more uses title_belt_13.png.
std::string title_belt_file(std::int64_t title_level) {
    const std::int64_t n = std::clamp<std::int64_t>(title_level + 1, 1, kBelts);
    return "title_belt_" + std::to_string(n) + ".png";
}

// Must run before the popup is destroyed, because Qt deletes a widget's children with it and the
// table would lose its labels. Emptying the list makes a second call harmless.
void clear_popup_content(QWidget* /*instance*/, RecordsPopup* popup, QWidget* /*content*/) {
    if (!popup) return;
    for (auto& [widget, parent] : popup->borrowed) {
        if (!widget) continue;
        widget->hide();
        widget->setParent(parent);
    }
    popup->borrowed.clear();
}

// Lends a promotion picture to the open popup or gives it back. It does nothing when the slot
// holds no open RecordsPopup, so a late call after dismissal leaves the table's widgets alone.
void show_on_records_popup(const RecordsPopupSlot& slot, wk::AsyncImage* img, bool shown) {
    if (!img) return;
    auto* popup = qobject_cast<RecordsPopup*>(slot.popup.data());
    QWidget* content = popup && popup->is_open() ? popup->content() : nullptr;
    // Called only once content is known to be set, which implies that popup is not null.
    const auto borrowed = [&] {
        for (auto& [widget, parent] : popup->borrowed)
            if (widget == img) return true;
        return false;
    };
    if (!shown) {
        // A picture that is not inside this popup has nothing to give back.
        if (!content || img->parentWidget() != content) return;
        img->hide();
        for (auto it = popup->borrowed.begin(); it != popup->borrowed.end(); ++it) {
            if (it->first != img) continue;
            img->setParent(it->second);
            // The entry goes together with the loan, so dismissal does not move the picture a
            // second time. Erasing invalidates the iterator, hence the break straight after.
            popup->borrowed.erase(it);
            break;
        }
        return;
    }
    if (!content) return;  // the popup closed already: nothing to see
    if (img->parentWidget() != content) {
        // The former parent has to be noted before setParent changes it. A picture already listed
        // keeps its first entry, which names its real home.
        if (!borrowed()) popup->borrowed.emplace_back(img, img->parentWidget());
        img->setParent(content);
    }
    // Changing the parent hides a Qt widget, so it is placed first, then shown, then raised above
    // the popup's other content.
    place_over(img, content);
    img->show();
    img->raise();
}

// Builds the popup from the session's present records, so the round's update must be stored before
// this call. Without a table on display nothing happens.
void open_records_popup(RecordsPopupSlot& shown, bool is_in_winning_team, const std::string& language) {
    GameScreen* root = shown.shown ? shown.shown->get() : nullptr;
    if (!root) return;
    const RecordsWidgets w = records_widgets(root);
    // The old popup has to return its widgets first; otherwise borrow would record the old popup's
    // bars as their home and they would be lost with it.
    if (QPointer<wk::Popup>& previous = shown.popup; previous && previous->is_open()) previous->dismiss();

    const Session& s = session();
    const TableMetrics table = root->state().snapshot();
    PopupFrame frame(themed_look(s, table, {}), PopupFrame::Arrangement::free);
    const PopupLook& look = frame.look();
    const double F = look.font_size;
    const double S = frame.spacing();
    const bool chn = language == "CHN";
    // A single copy feeds all the rows, so the popup shows one consistent state even if the
    // records change meanwhile.
    const nlohmann::ordered_json records = s.player_records();

    QWidget* content = frame.content();
    auto* popup = new RecordsPopup(
        frame.options(chn ? (is_in_winning_team ? QStringLiteral("恭喜!") : QStringLiteral("很遗憾!"))
                          : (is_in_winning_team ? QStringLiteral("Congratulations!") : QStringLiteral("Oh no!")),
                      0.35, 0.7, 0.5));

    // The cast is unchecked: parent must carry a layout derived from HintLayout, as the content
    // and the grids made here do.
    auto add = [](QWidget* parent, QWidget* child, const wk::Hints& h) {
        static_cast<wk::HintLayout*>(parent->layout())->add_widget(child, h);
    };
    // Notes the present parent before add moves the child, since that entry is what dismissal
    // restores. A widget the table does not have is skipped.
    auto borrow = [&](QWidget* parent, QWidget* child, const wk::Hints& h) {
        if (!child) return;
        popup->borrowed.emplace_back(child, child->parentWidget());
        add(parent, child, h);
        child->show();
    };
    auto caption = [&](const QString& text) {
        // No padding: a narrow caption keeps its whole width for the text.
        auto* l = new wk::RoundedLabel({.text = text, .color = look.bn_text_color, .font_size = F, .padding = QMarginsF()});
        l->set_bg_color(look.button_color);
        return l;
    };
    // The labels come from the table, so text, colours and font size are set again at each opening
    // to match the popup's look.
    auto value_label = [&](wk::RoundedLabel* l, const QString& text) {
        if (!l) return;
        l->set_text(text);
        l->set_bg_color(look.button_color);
        l->set_text_color(look.window_text_color);
        l->set_font_size(F);
    };
    // A single-row grid takes 0.18 of the content's height, any other 0.5. bottom is a fraction
    // measured from the lower edge, so the records box at 0.12 reaches up to 0.62, where the title
    // bar begins.
    auto grid = [&](int cols, int rows, double spacing, double padding, double bottom) {
        auto* g = new QWidget;
        auto* layout = new wk::GridLayout(g);
        layout->set_cols(cols);
        layout->set_rows(rows);
        layout->set_spacing(spacing);
        layout->set_padding(padding);
        add(content, g, {.size_hint_x = 1.0, .size_hint_y = rows == 1 ? 0.18 : 0.5,
                         .pos_hint = {.center_x = 0.5, .y = bottom}});
        return g;
    };

    auto* result = new QLabel(chn ? (is_in_winning_team ? QStringLiteral("你赢得本局！") : QStringLiteral("你输掉了本局。"))
                                  : (is_in_winning_team ? QStringLiteral("You won this round!")
                                                        : QStringLiteral("You lost this round.")));
    result->setFont(wk::font_with_px(F));
    result->setAlignment(Qt::AlignCenter);
    QPalette pal = result->palette();
    pal.setColor(QPalette::WindowText, wk::to_qcolor(look.window_text_color));
    result->setPalette(pal);
    result->setObjectName("records_result_label");
    add(content, result, {.size_hint_x = 1.0, .size_hint_y = 0.1, .pos_hint = {.center_x = 0.5, .top = 1.0}});

    const std::int64_t level = value(records, "current_level");
    popup->level_bar = grid(4, 1, S, S, 0.75);
    add(popup->level_bar, caption(chn ? QStringLiteral("等级: ") : QStringLiteral("Level: ")), {.size_hint_x = 0.2});
    borrow(popup->level_bar, w.level_star, {.size_hint_x = 0.1});
    value_label(w.level_value_label, QString::number(level));
    borrow(popup->level_bar, w.level_value_label, {.size_hint_x = 0.2});
    if (w.exp_progress_bar) {
        const Tunables t = s.tunables();
        // The maximum is derived from the level, not read from next_level_exp: untouched records
        // still hold the default 150 there, while level 1 with a base of 200 needs 400.
        w.exp_progress_bar->set_max(static_cast<long long>(calculate_next_level_exp(level, t.BASE_LEVEL_EXP)));
        w.exp_progress_bar->set_value(static_cast<long long>(value(records, "current_exp")));
    }
    borrow(popup->level_bar, w.exp_progress_bar, {.size_hint_x = 0.5});

    popup->title_bar = grid(3, 1, S, S, 0.62);
    add(popup->title_bar, caption(chn ? QStringLiteral("称号: ") : QStringLiteral("Title: ")), {.size_hint_x = 0.2});
    borrow(popup->title_bar, w.title_belt, {.size_hint_x = 0.2});
    value_label(w.title_value_label, title_name(value(records, "current_title_level")));
    borrow(popup->title_bar, w.title_value_label, {.size_hint_x = 0.7});

    popup->records_box = grid(2, 5, 0.5 * S, 0, 0.12);
    // Each caption is paired with the table's label and the record key it shows, so one loop can
    // build the rows.
    const std::pair<QString, std::pair<wk::RoundedLabel*, const char*>> rows[] = {
        {chn ? QStringLiteral("总赢牌轮数: ") : QStringLiteral("Total Winning Rounds: "),
         {w.win_value_label, "total_winning_rounds"}},
        {chn ? QStringLiteral("总输牌轮数: ") : QStringLiteral("Total Losing Rounds: "),
         {w.lose_value_label, "total_losing_rounds"}},
        {chn ? QStringLiteral("最佳赢牌分数: ") : QStringLiteral("Best Winning Score: "),
         {w.best_value_label, "best_winning_score"}},
        {chn ? QStringLiteral("最差输牌分数: ") : QStringLiteral("Worst Losing Score: "),
         {w.worst_value_label, "worst_losing_score"}},
    };
    for (const auto& [text, target] : rows) {
        add(popup->records_box, caption(text), {.size_hint_x = 0.7});
        value_label(target.first, QString::number(value(records, target.second)));
        borrow(popup->records_box, target.first, {.size_hint_x = 0.3});
    }

    // The handler goes through the slot's guarded pointer, which turns null if the popup is
    // deleted; the slot itself must outlive the button.
    wk::RoundedButtonImg* close = frame.button({.text = chn ? QStringLiteral("关闭") : QStringLiteral("Close"),
                                                .size_hint_x = 0.5,
                                                .size_hint_y = 0.1,
                                                .pos_hint = {.center_x = 0.5, .y = 0.02},
                                                .on_release = [&shown] {
                                                    if (auto p = shown.popup) p->dismiss();
                                                }},
                                               "records_close_button");
    add(content, close, {.size_hint_x = 0.5, .size_hint_y = 0.1, .pos_hint = {.center_x = 0.5, .y = 0.02}});

    popup->set_content(content);
    QPointer<wk::Popup>& slot = shown.popup;
    // deleteLater waits for the event loop, so a popup that is still inside one of its own
    // handlers is not destroyed underneath it.
    if (slot && slot != popup) slot->deleteLater();  // dismissed already: its widgets are back
    slot = popup;
    QPointer<RecordsPopup> weak(popup);
    // Connected before the popup opens, so no dismissal can be missed. The widgets go back first,
    // then the promotion pictures loaded by update_records_popup are released.
    QObject::connect(popup, &wk::Popup::dismissed, popup, [weak, content, w] {
        if (weak) clear_popup_content(weak, weak, content);
        release_deferred_picture(w.level_up_img);
        release_deferred_picture(w.title_up_img);
    });
    // A non-null root came from shown.shown, so the pointer can be used here without another test.
    QWidget* window = shown.shown->popup_window();
    popup->open(window);
    // Closes the popup by itself after a delay. The callback asks the slot rather than holding the
    // popup, which may have been closed by hand or deleted by then.
    wk::schedule_once(
        5.0,
        [&shown] {
            if (auto p = shown.popup; p && p->is_open()) p->dismiss();
        },
        &shown.timers);
}

// Refreshes the table's widgets after the records changed, without checking whether a popup is
// open, since they exist either way. It only prepares the promotion pictures; showing them is left
// to show_on_records_popup.
void update_records_popup(const RecordsPopupSlot& slot, bool is_level_up, bool is_title_level_up) {
    GameScreen* root = slot.shown ? slot.shown->get() : nullptr;
    if (!root) return;
    const RecordsWidgets w = records_widgets(root);
    const nlohmann::ordered_json records = session().player_records();
    if (w.exp_progress_bar) {
        // Here the stored threshold is used, which compute_records_update has just brought in line
        // with the new level.
        w.exp_progress_bar->set_max(static_cast<long long>(value(records, "next_level_exp")));
        w.exp_progress_bar->set_value(static_cast<long long>(value(records, "current_exp")));
    }
    const std::pair<wk::RoundedLabel*, const char*> counters[] = {{w.win_value_label, "total_winning_rounds"},
                                                                  {w.lose_value_label, "total_losing_rounds"},
                                                                  {w.best_value_label, "best_winning_score"},
                                                                  {w.worst_value_label, "worst_losing_score"}};
    for (const auto& [label, key] : counters)
        if (label) label->set_text(QString::number(value(records, key)));
    const std::int64_t title_level = value(records, "current_title_level");
    if (is_level_up) {
        if (w.level_value_label) w.level_value_label->set_text(QString::number(value(records, "current_level")));
        if (w.level_up_img) {
            // place_over reads these hints when the picture is shown, so they must be set before
            // that call. Both pictures get their own centre, 0.4 and 0.8 here against 0.5 and 0.6
            // for the title.
            wk::update_hints(w.level_up_img, [](wk::Hints& h) { h.pos_hint = {.center_x = 0.4, .center_y = 0.8}; });
            load_deferred_picture(w.level_up_img);
        }
    }
    if (is_title_level_up) {
        const QString name = title_name(title_level);
        if (w.title_value_label) w.title_value_label->set_text(name);
        // The title also stands on the table itself, outside the borrowed widgets, and would
        // otherwise keep the old name.
        if (root->player_title_label[0]) root->player_title_label[0]->setText(name);
        if (w.title_up_img) {
            wk::update_hints(w.title_up_img, [](wk::Hints& h) { h.pos_hint = {.center_x = 0.5, .center_y = 0.6}; });
            load_deferred_picture(w.title_up_img);
        }
    }
    // The belt is set on every update, not only on a promotion. If the picture cannot be found,
    // the error is logged and the texts already written above stay.
    if (w.title_belt) {
        try {
            w.title_belt->set_source(
                qstr(session().must_find((session().paths().img_path / title_belt_file(title_level)).string())));
            w.title_belt->reload();
        } catch (const std::exception& e) {
            tessaro_log::root()->error("Title belt not shown: {}", e.what());
        }
    }
}

}  // namespace tessaro
