#pragma once

namespace asset_finder {
}  // namespace asset_finder
