#pragma once

namespace widget_kit {
}  // namespace widget_kit
