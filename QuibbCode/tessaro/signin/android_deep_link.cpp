/*
 * Turns links that Android delivers to the host activity into calls of one callback on the GUI
 * thread. A link from the launch intent and one from a later intent take the same path: extraction
 * with the allow-list check, then a posted call. An intent without a usable link ends quietly at
 * the extraction, with at most a debug line. The object must be owned by a shared_ptr, because
 * bind() takes a weak reference to itself.
 */
#include "tessaro/signin/android_deep_link.h"

#include <utility>

#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro::signin {

std::shared_ptr<AndroidDeepLinkIntent> AndroidDeepLinkIntent::create(Options options) {
    return std::shared_ptr<AndroidDeepLinkIntent>(new AndroidDeepLinkIntent(std::move(options)));
}

void AndroidDeepLinkIntent::debug_line(const std::string& text) const {
    if (options_.debug) tessaro_log::root()->debug("[AndroidDeepLinkIntent] {}", text);
}

void AndroidDeepLinkIntent::bind() {
    if (options_.platform != "android") {
        debug_line("Not android; bind() no-op.");
        return;
    }
    if (bound_) {
        debug_line("Already bound; skipping.");
        return;
    }
    if (!options_.activity) throw std::runtime_error("no Android activity");
    options_.activity->attach();
    // The activity's listener holds a weak reference, so it doesn't keep this object alive; an
    // intent that arrives after the last owner let go is ignored.
    std::weak_ptr<AndroidDeepLinkIntent> weak = weak_from_this();
    options_.activity->add_new_intent_listener([weak](IntentRef intent) {
        if (auto self = weak.lock()) self->on_new_intent(intent);
    });
    // Set once attach and the registration have both returned, so a throw from either leaves
    // bind() free to be called again.
    bound_ = true;
    if (auto url = extract_url_from_intent(options_.activity->intent())) dispatch(*url);
    debug_line("Bound successfully.");
}

void AndroidDeepLinkIntent::on_new_intent(const IntentRef& intent) {
    if (auto url = extract_url_from_intent(intent)) dispatch(*url);
}

std::optional<std::string> AndroidDeepLinkIntent::extract_url_from_intent(const IntentRef& intent) {
    if (!intent || !options_.activity) return std::nullopt;
    try {
        std::optional<std::string> url = options_.activity->data_text(intent);
        if (!url || url->empty()) return std::nullopt;
        if ((!options_.allowed_schemes.empty() || !options_.allowed_hosts.empty()) && !passes_allowlist(*url)) {
            debug_line("URL rejected by allowlist: " + without_query(*url));
            return std::nullopt;
        }
        return url;
    } catch (const std::exception& e) {
        debug_line(std::string("Failed to extract URL: ") + e.what());
        return std::nullopt;
    }
}

bool AndroidDeepLinkIntent::passes_allowlist(const std::string& url) const {
    try {
        const UriParts parts = split_uri(url);
        if (!options_.allowed_schemes.empty() && !options_.allowed_schemes.contains(parts.scheme)) return false;
        if (!options_.allowed_hosts.empty()) return options_.allowed_hosts.contains(parts.authority);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void AndroidDeepLinkIntent::dispatch(const std::string& url) {
    debug_line("Dispatch URL: " + without_query(url));
    // The closure carries its own copies of the callback and the URL, so it still works if this
    // object is gone by the time it runs.
    widget_kit::post([on_url = options_.on_url, url] {
        if (on_url) on_url(url);
    });
}

}  // namespace tessaro::signin
