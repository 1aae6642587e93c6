#pragma once
// Our own small layers over the phone and tablet pieces that the start-up,
// the round end and the settings use: the device queries of the device
// class, and the advertising and consent bridge (its start, the interstitial
// and the privacy options). Each has the Linux implementation this build
// runs, recording what it is asked; the platform bindings come with the
// phone builds. The application root fills its hooks from them on "android"
// and "ios" only.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tessaro/session/device_layout.h"
#include "tessaro/session/session.h"

namespace tessaro {

// The advertising and consent bridge, the calls the application makes.
// Every call may come from any thread.
class AdsLayer {
public:
    virtual ~AdsLayer() = default;
    // The consent request and the SDK start (returns at once).
    virtual void start(const AdStartRequest& request) = 0;
    virtual void preload_interstitial(const std::string& ad_unit_id) = 0;
    virtual bool is_interstitial_ready() = 0;
    virtual void show_interstitial() = 0;
    // Discards a loaded interstitial that waits to be shown.
    virtual void clear_interstitial() = 0;
    // Opens the consent component's privacy options; whether it was opened.
    virtual bool show_privacy_options() = 0;
};

// Linux: every call recorded in order ("start debug_eea=true hash=<h|none>",
// "preload <id>", "ready", "show", "clear", "privacy"); the interstitial is
// ready when the caller says so, and the privacy options never open.
class LocalAdsLayer final : public AdsLayer {
public:
    void start(const AdStartRequest& request) override;
    void preload_interstitial(const std::string& ad_unit_id) override;
    bool is_interstitial_ready() override;
    void show_interstitial() override;
    void clear_interstitial() override;
    bool show_privacy_options() override;

    void set_interstitial_ready(bool ready);
    std::vector<std::string> calls() const;

private:
    void record(std::string call);
    mutable std::mutex mutex_;
    bool ready_ = false;
    std::vector<std::string> calls_;
};

// The layers of a phone or tablet start; empty members take the Linux ones.
struct PhoneLayers {
    DeviceQueries device{};
    std::shared_ptr<AdsLayer> ads{};
};

// Linux: a phone on both systems (the smallest screen width 360 dp, the
// phone idiom 0).
DeviceQueries local_device_queries();

// The platform names of phones and tablets.
inline bool is_phone_platform(const std::string& platform) { return platform == "android" || platform == "ios"; }

// The interstitial unit of the start-up's preload: the "int_id_test" entry of
// the platform's record ("android", else "ios") in the "ad" section of
// `game_params`; empty when the record holds no text there.
std::string interstitial_unit_id(const ordered_json& game_params, bool is_android);

}  // namespace tessaro
