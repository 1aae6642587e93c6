#include "friends_backend/friends_backend.h"

namespace friends_backend {
}  // namespace friends_backend
