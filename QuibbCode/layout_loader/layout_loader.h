#pragma once

namespace layout_loader {
}  // namespace layout_loader
