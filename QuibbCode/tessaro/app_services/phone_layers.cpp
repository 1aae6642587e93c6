/*
 * Stands in for the advertising bridge and the device queries, and looks up an ad unit in the game
 * parameters. The ads layer appends a line per call to a list under one mutex, which also guards
 * the ready flag, so calls from several threads keep a single order.
 */
#include "tessaro/app_services/phone_layers.h"

#include <utility>

namespace tessaro {

void LocalAdsLayer::start(const AdStartRequest& request) {
    record(std::string("start debug_eea=") + (request.debug_eea ? "true" : "false") +
           " hash=" + request.test_device_hash.value_or("none"));
}

void LocalAdsLayer::preload_interstitial(const std::string& ad_unit_id) { record("preload " + ad_unit_id); }

bool LocalAdsLayer::is_interstitial_ready() {
    // record() takes the same non-recursive mutex, so it must finish before the lock below; the
    // other order would deadlock.
    record("ready");
    std::lock_guard lock(mutex_);
    return ready_;
}

void LocalAdsLayer::show_interstitial() { record("show"); }

void LocalAdsLayer::clear_interstitial() {
    record("clear");
    std::lock_guard lock(mutex_);
    ready_ = false;
}

bool LocalAdsLayer::show_privacy_options() {
    record("privacy");
    return false;
}

void LocalAdsLayer::set_interstitial_ready(bool ready) {
    std::lock_guard lock(mutex_);
    ready_ = ready;
}

std::vector<std::string> LocalAdsLayer::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void LocalAdsLayer::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

DeviceQueries local_device_queries() {
    DeviceQueries q;
    q.android_smallest_screen_width_dp = [] { return 360; };
    q.ios_user_interface_idiom = []() -> std::optional<long> { return 0; };
    return q;
}

// Each level is checked for presence and type before the next is read, so a missing "ad" section,
// a platform record that is no object or a numeric id all give the empty string.
std::string interstitial_unit_id(const ordered_json& game_params, bool is_android) {
    const auto ad = game_params.find("ad");
    if (ad == game_params.end() || !ad->is_object()) return {};
    const auto platform = ad->find(is_android ? "android" : "ios");
    if (platform == ad->end() || !platform->is_object()) return {};
    const auto id = platform->find("int_id_test");
    if (id == platform->end() || !id->is_string()) return {};
    return id->get<std::string>();
}

}  // namespace tessaro
