#pragma once
// The platform identifier under its earlier name; it lives in host_env.
#include "host_env/host_env.h"

namespace tessaro_platform {

constexpr const char* identifier() { return host_env::platform_identifier(); }

}  // namespace tessaro_platform
