#pragma once
// The friends panel: the overlay and its rows.
#include "friends_view/friend_row.h"
#include "friends_view/friends_panel.h"
#include "friends_view/row_controller.h"
#include "friends_view/row_values.h"
#include "friends_view/table_row.h"
