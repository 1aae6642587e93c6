#pragma once

namespace socket_hub {
}  // namespace socket_hub
