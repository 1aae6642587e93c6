#include "ad_relay/ad_relay.h"

namespace ad_relay {
}  // namespace ad_relay
