#pragma once
// The session over the real table screens: a single-player and a
// multiplayer table on the staged assets, each seen through a screen table,
// the screen switch of the program between them, and clicks on the
// multiplayer table's cards and buttons.
#include <QAbstractButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "online_fixture.h"
#include "rules_engine/card_model.h"
#include "tessaro/online/screen_table.h"
#include "tessaro/screens/multi_player_screen.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/table/shown_table.h"
#include "tessaro/table/table_context.h"
#include "tessaro/screens/table_entry.h"

namespace online_test {

struct ViewTables {
    // Builds the screens and makes them the rig's tables, the single-player
    // one on display, in the rig's language. `handlers` may add to the
    // multiplayer table's button handlers (Start and Leave are the rig's).
    explicit ViewTables(Rig& rig, std::function<void(tessaro::MultiPlayerHandlers&)> handlers = {});
    ~ViewTables();

    tessaro::GameScreen* multi_root() const { return multi_screen->root; }
    tessaro::GameScreen* single_root() const { return single_screen->root; }
    bool multi_shown() const { return shown.get() == multi_root(); }
    std::string message() const;   // the multiplayer table's message line
    // The cards the multiplayer table shows in the hand, left to right.
    std::vector<rules_engine::Card> hand_shown() const;
    // Clicks these cards of the shown hand, each copy once, in this order;
    // false when one is not there.
    bool click_cards(const std::vector<rules_engine::Card>& cards);
    // Clicks a button when enabled (after moving the clock past its debounce);
    // whether it was enabled.
    bool click(QAbstractButton* button);
    // The suit button of this suit or joker.
    QAbstractButton* calling_button(rules_engine::Suit s) const;

    Rig& rig;
    // What the two tables draw with, and the one on display.
    tessaro::TableViewHooks table_hooks;
    tessaro::TableContext tables;
    tessaro::ShownTable shown{tables, table_hooks};
    std::unique_ptr<tessaro::SinglePlayerScreen> single_screen;
    std::unique_ptr<tessaro::MultiPlayerScreen> multi_screen;
    // The records popup of both tables.
    tessaro::RecordsPopupSlot records_popup;
    std::unique_ptr<tessaro::ScreenOnlineTable> single;
    std::unique_ptr<tessaro::ScreenOnlineTable> multi;
    std::vector<std::string> sounds;  // every sound played or stopped ("stop deal_cards")
    // The program's screen switch between the two screens.
    tessaro::TableEntry entry{shown, tables};
};

}  // namespace online_test
