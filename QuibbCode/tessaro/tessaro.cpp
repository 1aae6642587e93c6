#include "tessaro.h"

namespace tessaro {
}  // namespace tessaro
