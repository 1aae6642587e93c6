#pragma once
// The table socket's commands sent by the multiplayer suit buttons; nothing
// comes back from either (the service answers with table notifications).
#include "rules_engine/card_model.h"

namespace tessaro {

class TableCommands {
public:
    virtual ~TableCommands() = default;
    virtual void call_card(rules_engine::Suit suit, int seat_no) = 0;
    virtual void anti_call(rules_engine::Suit anti_called_trump) = 0;
};

}  // namespace tessaro
