#include "friends_view/friends_view.h"

namespace friends_view {
}  // namespace friends_view
