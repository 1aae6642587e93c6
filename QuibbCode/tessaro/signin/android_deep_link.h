#pragma once
// The Android deep-link receiver: listens to the host activity's new
// intents, looks once at the launch intent when bound, filters each data URL
// by the scheme and host allow-lists and hands every accepted URL to its
// callback on a later turn of the GUI thread.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "tessaro/signin/platform_layers.h"

namespace tessaro::signin {

class AndroidDeepLinkIntent : public std::enable_shared_from_this<AndroidDeepLinkIntent> {
public:
    struct Options {
        std::function<void(const std::string& url)> on_url;
        std::set<std::string> allowed_schemes{};  // empty: any scheme
        std::set<std::string> allowed_hosts{};    // empty: any authority
        bool debug = false;                       // debug lines, URLs without their query
        std::shared_ptr<AndroidActivity> activity{};
        std::string platform{};                   // PLAT_FORM
    };
    static std::shared_ptr<AndroidDeepLinkIntent> create(Options options);

    // GUI thread, at start-up. Does nothing off Android or when bound already;
    // throws what the bridge throws (then it stays unbound).
    void bind();
    bool bound() const { return bound_; }

    // The listener (any thread).
    void on_new_intent(const IntentRef& intent);
    std::optional<std::string> extract_url_from_intent(const IntentRef& intent);
    bool passes_allowlist(const std::string& url) const;
    void dispatch(const std::string& url);

private:
    explicit AndroidDeepLinkIntent(Options options) : options_(std::move(options)) {}
    void debug_line(const std::string& text) const;

    const Options options_;
    std::atomic<bool> bound_{false};
};

}  // namespace tessaro::signin
