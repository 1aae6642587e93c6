#pragma once

namespace debounce_util {
}  // namespace debounce_util
