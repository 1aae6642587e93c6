#pragma once
// The process-wide bridge to the advertising and consent components of the
// phone and tablet hosts. Without such a host (every other platform) there is
// no advertising SDK: initialize reports success at once and interstitial
// preloads go nowhere.
#include <functional>
#include <string>
#include <vector>

namespace ad_relay {

struct InitializeOptions {
    bool use_ump = true;            // ask for consent first
    bool debug_eea = false;         // consent as inside the EEA (testing)
    std::string test_device_hash{};  // the consent SDK's test device
    std::function<void(bool)> on_ready{};  // once, with the outcome
};

class TessaroAdMobBridge {
public:
    // Returns at once; on_ready follows when the consent request is complete
    // (at once where there is no consent component).
    static void initialize(InitializeOptions options = {});
    // Queued until the consent state allows advertising.
    static void preloadInterstitial(const std::string& ad_unit_id);

    static bool is_initialized();
    static std::vector<std::string> pending_preloads();
};

}  // namespace ad_relay
