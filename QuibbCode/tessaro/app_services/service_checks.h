#pragma once
// The service checks of the start-up and of a few later actions: the CA
// bundle announced through the environment, the reachability probe, the
// published version and its notice, the first-run language, and the two
// hooks of the mobile sign-in redirects.
//
// is_connected and fetch_server_version block their caller until the reply
// or a limit, so they run on workers (the reachability probe's thread, the
// start-up checks, the round worker), never on the GUI thread. Both follow at
// most 5 redirects over http(s), read at most 64 KiB, carry no token and end
// at twice their limit at the latest (a server that trickles its reply).
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaro {

struct ServiceConnections;

// The first existing CA bundle of the system's usual places; empty when none.
std::string system_ca_bundle();
// Sets SSL_CERT_FILE and REQUESTS_CA_BUNDLE to the CA bundle, each only when
// it is not set (an empty value stays). Runs before any other thread exists.
// A failure is logged as "ensure_ca_bundle failed: %s".
void ensure_ca_bundle();
// The bundle the service requests verify against, as the REST client picks
// it: REQUESTS_CA_BUNDLE, else SSL_CERT_FILE (non-empty ones), else the system's.
std::string announced_ca_bundle();

// GET <site>/health/: true only for status 200 with a JSON object whose
// "status" is "ok". `timeout` limits the connection and each wait for data.
// Logs nothing, throws nothing; `stop` (or `cancelled`) cuts it short.
bool is_connected(const std::string& site_base_url, std::chrono::milliseconds timeout = std::chrono::seconds(3),
                  std::stop_token stop = {});
bool is_connected(const std::string& site_base_url, std::chrono::milliseconds timeout,
                  std::function<bool()> cancelled);

// The body of a 2xx reply (after redirects), strict UTF-8, white space
// trimmed at both ends; nullopt after the warning "Version check failed.".
std::optional<std::string> fetch_server_version(const std::string& url, std::stop_token stop = {},
                                                std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The first three dot-separated parts of both versions compared as texts:
// when they differ the notice becomes app_version_msg (and is logged), else
// "App is up to date." is logged.
void version_message(const std::string& server_version, const std::string& app_version, bool chinese,
                     ServiceConnections& out);

// Where the first-run language is read. Every member is optional.
struct LanguageSources {
    std::string platform{};  // empty: this build's platform
    // Android: the language code of the default locale.
    std::function<std::string()> android_locale_language{};
    // iOS: the "AppleLanguages" list of the user defaults; nullopt when absent.
    std::function<std::optional<std::vector<std::string>>()> ios_apple_languages{};
    // The system's default locale name; empty: the toolkit's.
    std::function<std::string()> system_locale{};
    // The environment; empty: the process's.
    std::function<std::optional<std::string>(const std::string&)> getenv{};
};
// "CHN" or "ENG": the device setting on Android and iOS (a failure reading it
// goes on with the rest), else the system locale, else LC_ALL, then LANG,
// each beginning with "zh" in any case giving "CHN". Never throws.
std::string detect_default_language(const LanguageSources& sources = {});

// The mobile sign-in redirects; the shell points the application's hooks at
// its sign-in flows (signin/mobile_signin.h). Empty hooks call nothing.
struct DeepLinkSeam {
    std::function<void(const std::string& platform, const std::string& incoming_url)> on_deep_link_url{};
    std::function<void(const std::string& platform)> ios_consume_pending_deeplink{};
};
// The Android deep-link receiver's callback (GUI thread).
void android_deep_link_hook(const DeepLinkSeam& seam, const std::string& url);
// The one-shot clock callback that collects a pending iOS redirect.
void ios_pending_link_hook(const DeepLinkSeam& seam, double dt);

}  // namespace tessaro
