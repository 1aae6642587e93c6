#include "ad_relay/ad_relay.h"

#include <mutex>

#include "tessaro_storage/named_logger.h"

namespace ad_relay {

namespace {

struct BridgeState {
    std::mutex mutex;
    bool initialized = false;
    bool can_request_ads = false;
    std::vector<std::string> pending;
};

BridgeState& state() {
    static BridgeState s;
    return s;
}

}  // namespace

void TessaroAdMobBridge::initialize(InitializeOptions options) {
    BridgeState& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.initialized = true;
        // No consent component and no SDK here: nothing may be requested.
        s.can_request_ads = false;
    }
    if (options.on_ready) options.on_ready(true);
}

void TessaroAdMobBridge::preloadInterstitial(const std::string& ad_unit_id) {
    BridgeState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.can_request_ads) {
        s.pending.push_back(ad_unit_id);
        return;
    }
    tessaro_log::tessaro()->debug("Interstitial preload of {} has no SDK to go to", ad_unit_id);
}

bool TessaroAdMobBridge::is_initialized() {
    std::lock_guard lock(state().mutex);
    return state().initialized;
}

std::vector<std::string> TessaroAdMobBridge::pending_preloads() {
    std::lock_guard lock(state().mutex);
    return state().pending;
}

}  // namespace ad_relay
