/*
 * Answers the start-up's questions about the outside world: which certificates to use, whether the
 * service is up, which version it publishes and which language to begin with. The HTTP checks
 * share check_get, which sets the limits and takes its CA bundle from the environment that
 * ensure_ca_bundle filled earlier. Failures end as a plain value (false, nullopt or a default
 * language) rather than as an exception. The language sources can be replaced through function
 * members, with the system's own as fallback.
 */
#include "tessaro/app_services/service_checks.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "tessaro_storage/platform_name.h"
#include "services/http_fetch/http_fetch.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro_storage/json_text.h"
#include "tessaro_storage/named_logger.h"
#include "tessaro_storage/utf8_text.h"

namespace tessaro {

namespace {

constexpr std::size_t MAX_CHECK_BODY = 64u << 10;

// Keeps an unset variable (nullopt) apart from one set to an empty text, a difference the callers
// rely on.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// A token without a stop source gives an empty function, meaning no cancel check. Otherwise the
// lambda holds its own copy of the token, which shares the stop state with the source.
std::function<bool()> cancel_on(std::stop_token stop) {
    if (!stop.stop_possible()) return {};
    return [stop] { return stop.stop_requested(); };
}

// Text of nothing but white space ends with both positions equal and gives an empty string.
std::string trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

std::vector<std::string> first_three_parts(const std::string& version) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (parts.size() < 3) {
        const std::size_t dot = version.find('.', start);
        parts.push_back(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Takes a copy to lower the case in, so "zh_CN" and "ZH-Hans" both match. The unsigned char
// parameter matters, since tolower is undefined for negative values.
bool starts_with_zh(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.rfind("zh", 0) == 0;
}

// One GET of a check: redirects followed (at most 5, http and https only),
// the limit on connecting and on each wait, twice the limit in all (less
// what was `spent` before it).
http_fetch::Response check_get(const std::string& url, std::chrono::milliseconds limit,
                               std::function<bool()> cancelled,
                               std::chrono::milliseconds spent = std::chrono::milliseconds(0)) {
    http_fetch::Request r;
    r.url = url;
    r.connect_timeout = limit;
    r.stall_timeout = limit;
    // With a limit of 3000 ms and 1000 ms spent, 5000 ms remain. The floor of 1 ms keeps the value
    // positive when the earlier step used up the whole allowance.
    r.total_timeout = std::max(2 * limit - spent, std::chrono::milliseconds(1));
    r.ca_bundle = announced_ca_bundle();
    r.follow_redirects = true;
    r.protocols = "http,https";
    r.max_body_bytes = MAX_CHECK_BODY;
    r.cancelled = std::move(cancelled);
    return http_fetch::perform(r);
}

}  // namespace

std::string system_ca_bundle() {
    static const char* const places[] = {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                                         "/etc/ssl/cert.pem", "/etc/ssl/ca-bundle.pem"};
    // The error_code overload reports an unreadable path as no match instead of throwing, so the
    // search goes on to the next place.
    std::error_code ec;
    for (const char* p : places)
        if (std::filesystem::is_regular_file(p, ec)) return p;
    return {};
}

void ensure_ca_bundle() {
    try {
        const std::string bundle = system_ca_bundle();
        if (bundle.empty()) throw std::runtime_error("no CA certificate bundle found");
        // A variable that is set but empty counts as set here and stays; announced_ca_bundle skips
        // such a value and looks further.
        for (const char* name : {"SSL_CERT_FILE", "REQUESTS_CA_BUNDLE"})
            if (!env_text(name)) setenv(name, bundle.c_str(), 0);
    } catch (const std::exception& e) {
        tessaro_log::tessaro()->warn("ensure_ca_bundle failed: {}", e.what());
    }
}

std::string announced_ca_bundle() {
    for (const char* name : {"REQUESTS_CA_BUNDLE", "SSL_CERT_FILE"})
        if (auto v = env_text(name); v && !v->empty()) return *v;
    return system_ca_bundle();
}

bool is_connected(const std::string& site_base_url, std::chrono::milliseconds timeout, std::stop_token stop) {
    return is_connected(site_base_url, timeout, cancel_on(stop));
}

bool is_connected(const std::string& site_base_url, std::chrono::milliseconds timeout,
                  std::function<bool()> cancelled) {
    try {
        const std::string url = site_base_url + "/health/";
        // A service whose host takes no connection is answered without the
        // HTTP module: a start without a service does not load it.
        const auto start = std::chrono::steady_clock::now();
        // Once the transfer module is loaded the connection probe is skipped. The cancel function
        // is copied here, because the request below still needs it.
        if (!http_fetch::transfer_loaded() && !http_fetch::accepts_connection(url, timeout, cancelled)) return false;
        // The probe's time is taken off the request's total, so both together keep to about twice
        // the timeout.
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const http_fetch::Response reply = check_get(url, timeout, std::move(cancelled), spent);
        if (!reply.ok() || reply.status != 200) return false;
        const auto body = tessaro_storage::parse_json_text(reply.body);
        // The order of the tests matters: the reply must have parsed, be an object and hold the
        // key before the key is read. A "status" that is not a text simply compares unequal.
        return body && body->is_object() && body->contains("status") && (*body)["status"] == "ok";
    } catch (...) {
        return false;
    }
}

std::optional<std::string> fetch_server_version(const std::string& url, std::stop_token stop,
                                                std::chrono::milliseconds timeout) {
    try {
        const http_fetch::Response reply = check_get(url, timeout, cancel_on(stop));
        // A bad status, invalid UTF-8 and an exception all reach the same warning below. A blank
        // body still counts as a reply and gives an empty string.
        if (reply.ok() && reply.status >= 200 && reply.status <= 299 && tessaro_utf8::valid(reply.body)) return trim(reply.body);
    } catch (...) {
    }
    tessaro_log::tessaro()->warn("Version check failed.");
    return std::nullopt;
}

void version_message(const std::string& server_version, const std::string& app_version, bool chinese,
                     ServiceConnections& out) {
    auto log = tessaro_log::tessaro();
    if (first_three_parts(server_version) == first_three_parts(app_version)) {
        log->info("App is up to date.");
        return;
    }
    std::string text = chinese ? "当前版本" + app_version + "，有新版本 " + server_version + " 可用，请访问网站下载。"
                               : "Current version " + app_version + ". A new version " + server_version +
                                     " is available, download at the website.";
    // Logged first, because the next line moves the text away.
    log->info("{}", text);
    out.set_app_version_msg(std::move(text));
}

// Goes through the sources in order. On Android and iOS a setting that could be read settles the
// answer, even when it is not Chinese; only an exception there leads on to the locale and the
// environment. From then on a source can only answer "CHN", and "ENG" remains when none does.
std::string detect_default_language(const LanguageSources& sources) {
    const std::string platform = sources.platform.empty() ? tessaro_platform::identifier() : sources.platform;
    // 1. The device setting of a phone or tablet.
    try {
        if (platform == "android") {
            // Thrown on purpose: the catch below turns a missing source into a move to the next
            // step.
            if (!sources.android_locale_language) throw std::runtime_error("no locale source");
            const std::string code = sources.android_locale_language();
            return !code.empty() && starts_with_zh(code) ? "CHN" : "ENG";
        }
        if (platform == "ios") {
            if (!sources.ios_apple_languages) throw std::runtime_error("no user defaults");
            const auto languages = sources.ios_apple_languages();
            // An absent list is an answer, not a failure, so the locale is not asked. In a list,
            // only the first entry, the preferred language, counts.
            if (!languages) return "ENG";
            return !languages->empty() && starts_with_zh(languages->front()) ? "CHN" : "ENG";
        }
    } catch (...) {
    }
    // 2. The system's default locale.
    try {
        const std::string name =
            sources.system_locale ? sources.system_locale() : QLocale::system().name().toStdString();
        if (!name.empty() && starts_with_zh(name)) return "CHN";
    } catch (...) {
    }
    // 3. LC_ALL, then LANG, each on its own.
    try {
        // A variable in another language does not stop the loop: LC_ALL "en_US" with LANG "zh_CN"
        // gives "CHN".
        for (const char* name : {"LC_ALL", "LANG"}) {
            const std::optional<std::string> v = sources.getenv ? sources.getenv(name) : env_text(name);
            if (v && !v->empty() && starts_with_zh(*v)) return "CHN";
        }
    } catch (...) {
    }
    return "ENG";
}

void android_deep_link_hook(const DeepLinkSeam& seam, const std::string& url) {
    // Calling an empty std::function would throw bad_function_call, so an unset hook is skipped.
    if (const auto& f = seam.on_deep_link_url) f("android", url);
}

void ios_pending_link_hook(const DeepLinkSeam& seam, double /*dt*/) {
    if (const auto& f = seam.ios_consume_pending_deeplink) f("ios");
}

}  // namespace tessaro
