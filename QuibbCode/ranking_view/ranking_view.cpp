#include "ranking_view/ranking_view.h"

namespace ranking_view {
}  // namespace ranking_view
