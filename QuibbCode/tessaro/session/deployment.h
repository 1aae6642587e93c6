#pragma once
// Values of the deployment: the game service's addresses, the advertising
// unit identifiers, the demonstration videos and the consent test device.
// Each can be set at build time with a compile definition of the same name.
#include <string_view>

#ifndef TESSARO_WEB_BASE
#define TESSARO_WEB_BASE "https://tessaro.example"
#endif
#ifndef TESSARO_WS_BASE
#define TESSARO_WS_BASE "wss://tessaro.example/ws"
#endif
// The advertising SDK's published sample interstitial units.
#ifndef TESSARO_AD_ANDROID_TEST
#define TESSARO_AD_ANDROID_TEST "ca-app-pub-3940256099942544/1033173712"
#endif
#ifndef TESSARO_AD_IOS_TEST
#define TESSARO_AD_IOS_TEST "ca-app-pub-3940256099942544/4411468910"
#endif
#ifndef TESSARO_AD_ANDROID_REAL
#define TESSARO_AD_ANDROID_REAL ""
#endif
#ifndef TESSARO_AD_IOS_REAL
#define TESSARO_AD_IOS_REAL ""
#endif
#ifndef TESSARO_IOS_TEST_DEVICE_HASH
#define TESSARO_IOS_TEST_DEVICE_HASH "00000000-0000-0000-0000-000000000000"
#endif
#ifndef TESSARO_VIDEO_BASE
#define TESSARO_VIDEO_BASE TESSARO_WEB_BASE "/videos"
#endif

namespace tessaro::deployment {

inline constexpr std::string_view web_base = TESSARO_WEB_BASE;
inline constexpr std::string_view ws_base = TESSARO_WS_BASE;
inline constexpr std::string_view ad_android_test = TESSARO_AD_ANDROID_TEST;
inline constexpr std::string_view ad_android_real = TESSARO_AD_ANDROID_REAL;
inline constexpr std::string_view ad_ios_test = TESSARO_AD_IOS_TEST;
inline constexpr std::string_view ad_ios_real = TESSARO_AD_IOS_REAL;
inline constexpr std::string_view ios_test_device_hash = TESSARO_IOS_TEST_DEVICE_HASH;
inline constexpr std::string_view video_base = TESSARO_VIDEO_BASE;

}  // namespace tessaro::deployment
