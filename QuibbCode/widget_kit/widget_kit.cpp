#include "widget_kit.h"

namespace widget_kit {
}  // namespace widget_kit
