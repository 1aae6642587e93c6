#pragma once

namespace tessaro {
}  // namespace tessaro
