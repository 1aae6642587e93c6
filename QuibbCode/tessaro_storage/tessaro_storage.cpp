#include "tessaro_storage.h"

namespace tessaro_storage {
}  // namespace tessaro_storage
