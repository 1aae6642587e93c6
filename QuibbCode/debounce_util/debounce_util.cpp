#include "debounce_util.h"

namespace debounce_util {
}  // namespace debounce_util
