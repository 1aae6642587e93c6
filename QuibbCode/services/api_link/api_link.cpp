#include "api_link.h"

namespace api_link {
}  // namespace api_link
