#include "services/socket_hub/socket_hub.h"

namespace socket_hub {
}  // namespace socket_hub
