#pragma once
// What the rows of the friends list hand their actions to: the panel that
// built them. Rows hold a plain pointer; the panel outlives its rows.
#include <optional>

#include <QString>

#include "friends_view/row_values.h"

namespace friends_view {

class RowController {
public:
    virtual ~RowController() = default;

    virtual void accept(const Json& request_id) = 0;
    virtual void decline(const Json& request_id) = 0;
    virtual void cancel(const Json& request_id) = 0;
    virtual void unfriend(const Json& user_id) = 0;
    virtual void together(bool value, const Json& user_id, const QString& nickname) = 0;
    // The friend request by address; without arguments the address typed in the panel.
    virtual void on_send(const std::optional<Json>& user_id = std::nullopt,
                         const std::optional<QString>& email = std::nullopt) = 0;
    virtual void join_table(const std::optional<Json>& table_id = std::nullopt) = 0;
};

}  // namespace friends_view
