#pragma once

namespace tessaro_storage {
}  // namespace tessaro_storage
