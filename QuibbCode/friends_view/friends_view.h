#pragma once

namespace friends_view {
}  // namespace friends_view
