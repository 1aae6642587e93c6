#include "layout_loader.h"

namespace layout_loader {
}  // namespace layout_loader
