#pragma once

namespace ranking_view {
}  // namespace ranking_view
