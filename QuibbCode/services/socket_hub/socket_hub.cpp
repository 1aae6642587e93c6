#include "socket_hub.h"

namespace socket_hub {
}  // namespace socket_hub
