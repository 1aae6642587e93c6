#include "asset_finder.h"

namespace asset_finder {
}  // namespace asset_finder
