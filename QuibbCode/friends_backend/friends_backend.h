#pragma once

namespace friends_backend {
}  // namespace friends_backend
