#pragma once

namespace ad_relay {
}  // namespace ad_relay
