#pragma once
// The platform identifier every module compares with: "android", "ios",
// "linux", "macosx" or "win". Fixed at compile time; stored in install
// metadata and sent to the service, so the texts never change.
namespace tessaro_platform {

constexpr const char* identifier() {
#if defined(__ANDROID__)
    return "android";
#elif defined(__APPLE__) && defined(TARGET_OS_IPHONE) && TARGET_OS_IPHONE
    return "ios";
#elif defined(__APPLE__)
    return "macosx";
#elif defined(_WIN32)
    return "win";
#else
    return "linux";
#endif
}

}  // namespace tessaro_platform
