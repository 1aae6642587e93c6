#pragma once
// The round records popup: the round's result, the level with its
// experience bar, the title with its belt and the four round counters. The
// value widgets are the table's own records widgets, borrowed while the popup
// is open and given back (to where they were) when it is dismissed. It closes
// itself after 5 s of game time. GUI thread only.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tessaro/table/shown_table.h"
#include "widget_kit/popup.h"

namespace widget_kit {
class AsyncImage;
}

namespace tessaro {

class RecordsPopup : public widget_kit::Popup {
    Q_OBJECT
public:
    using widget_kit::Popup::Popup;
    QPointer<QWidget> level_bar, title_bar, records_box;
    // The borrowed widgets with the parents they had before.
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> borrowed;
};

// The records popup built last, none before the first; the round end adds
// its level-up and title-up pictures to it. The application keeps one
// (RecordsProgress::popup); the popup's 5 s close goes with it.
struct RecordsPopupSlot {
    // The table on display, whose records widgets the popup shows; null:
    // no popup opens.
    const ShownTable* shown = nullptr;
    QPointer<widget_kit::Popup> popup;
    QObject timers;  // the context of the close
};

// Builds the popup for a won or lost round ("CHN" Chinese, anything else
// English) on the records widgets of the table on display, makes it
// slot.popup, opens it and arms its 5 s close. A popup still open is
// dismissed first. Without a table on display it does nothing.
void open_records_popup(RecordsPopupSlot& slot, bool is_in_winning_team = false, const std::string& language = "ENG");

// Writes the current records into the records widgets of slot.shown's
// table and places the level-up and title-up pictures for the flags given.
void update_records_popup(const RecordsPopupSlot& slot, bool is_level_up, bool is_title_level_up);

// Shows a promotion picture (level_up_img, title_up_img) over the open
// records popup's content, or takes it off again. A picture put there is
// borrowed: the popup's dismissal gives it back to where it was, so it never
// goes with the popup. Taking off a picture that is not in the content of the
// slot's popup does nothing.
void show_on_records_popup(const RecordsPopupSlot& slot, widget_kit::AsyncImage* img, bool shown);

// The dismiss handler: gives the borrowed widgets back.
void clear_popup_content(QWidget* instance, RecordsPopup* popup, QWidget* content);

// The belt picture of a title level, "title_belt_1.png" for level 0; a level
// past the last belt (13) shows the last one.
std::string title_belt_file(std::int64_t title_level);

}  // namespace tessaro
