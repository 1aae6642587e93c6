/*
 * In-memory implementations of the platform interfaces, which MobileSignIn falls back on when no
 * layer is supplied. The Android activity and the user defaults keep a list of the calls made on
 * them and can be set to fail; the URL drop passes values to its listeners through the GUI
 * dispatcher, and the Apple sign-in just throws. Shared state sits behind a mutex in each class,
 * and listeners are called from a copy of the list after the lock is released.
 */
#include "tessaro/signin/platform_layers.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "widget_kit/gui_dispatcher.h"

namespace tessaro::signin {
namespace {

ScriptedAndroidActivity::Intent& scripted(const IntentRef& intent) {
    // dynamic_cast gives null for a null intent as well as for one of another type, so both end in
    // the exception.
    auto* own = dynamic_cast<ScriptedAndroidActivity::Intent*>(intent.get());
    if (!own) throw std::invalid_argument("not an intent of this activity");
    return *own;
}

}  // namespace

// Takes the mutex itself, so it must not be called with the lock held. Methods that already hold
// it push to calls_ directly.
void ScriptedAndroidActivity::log(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

void ScriptedAndroidActivity::attach() {
    log("attach");
    // The call is recorded before the throw, so a failed attach still shows in calls().
    if (bridge_missing_) throw std::runtime_error("no Android bridge in this build");
}

IntentRef ScriptedAndroidActivity::intent() {
    std::lock_guard lock(mutex_);
    calls_.push_back("getIntent");
    return current_;
}

void ScriptedAndroidActivity::add_new_intent_listener(std::function<void(IntentRef)> listener) {
    std::lock_guard lock(mutex_);
    calls_.push_back("addNewIntentListener");
    listeners_.push_back(std::move(listener));
}

std::optional<std::string> ScriptedAndroidActivity::data_text(const IntentRef& intent) {
    log("getData");
    const Intent& own = scripted(intent);
    if (own.throws) throw std::runtime_error("intent data unreadable");
    // Empty data is reported like absent data, so callers have one case to test.
    if (!own.data || own.data->empty()) return std::nullopt;
    return own.data;
}

void ScriptedAndroidActivity::clear_data(const IntentRef& intent) {
    log("setData(null)");
    scripted(intent).data.reset();
}

void ScriptedAndroidActivity::set_intent(const IntentRef& intent) {
    log("setIntent");
    // A null intent, or one of another type, makes current_ null here instead of throwing as
    // clear_data() does.
    auto own = std::dynamic_pointer_cast<Intent>(intent);
    std::lock_guard lock(mutex_);
    current_ = std::move(own);
}

void ScriptedAndroidActivity::set_current(std::shared_ptr<Intent> intent) {
    std::lock_guard lock(mutex_);
    current_ = std::move(intent);
}

void ScriptedAndroidActivity::fire_new_intent(std::shared_ptr<Intent> intent) {
    std::vector<std::function<void(IntentRef)>> listeners;
    {
        std::lock_guard lock(mutex_);
        // Listeners may call back into this object, which would deadlock under the lock. One added
        // during the round is not called until the next. The current intent is not changed by
        // firing.
        listeners = listeners_;
    }
    for (const auto& listener : listeners) listener(intent);
}

std::vector<std::string> ScriptedAndroidActivity::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t ScriptedAndroidActivity::listeners() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

// Expects the caller to hold mutex_. The call is listed first and then throws if its name is in
// failing_.
void MemoryUserDefaults::record(const std::string& call) {
    calls_.push_back(call);
    if (std::find(failing_.begin(), failing_.end(), call) != failing_.end())
        throw std::runtime_error("user defaults " + call + " failed");
}

std::optional<DeepLinkValue> MemoryUserDefaults::string_for_key(const std::string& key) {
    std::lock_guard lock(mutex_);
    record("read");
    for (const auto& [name, value] : values_)
        if (name == key) return value;
    return std::nullopt;
}

void MemoryUserDefaults::remove_object_for_key(const std::string& key) {
    std::lock_guard lock(mutex_);
    // A failure set for "remove" throws before the erase, so the entry stays stored.
    record("remove");
    std::erase_if(values_, [&key](const auto& entry) { return entry.first == key; });
}

void MemoryUserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    record("synchronize");
}

void MemoryUserDefaults::set(const std::string& key, DeepLinkValue value) {
    std::lock_guard lock(mutex_);
    // Erasing first keeps one entry for each key. This call is not recorded.
    std::erase_if(values_, [&key](const auto& entry) { return entry.first == key; });
    values_.emplace_back(key, std::move(value));
}

bool MemoryUserDefaults::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return std::any_of(values_.begin(), values_.end(), [&key](const auto& entry) { return entry.first == key; });
}

std::vector<std::string> MemoryUserDefaults::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void LocalUrlDrop::bind(std::function<void(const DeepLinkValue&)> listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

void LocalUrlDrop::drop(DeepLinkValue value) {
    std::vector<std::function<void(const DeepLinkValue&)>> listeners;
    {
        std::lock_guard lock(mutex_);
        listeners = listeners_;
    }
    // Posting means a listener runs later from the dispatcher, not inside drop(). Each closure
    // owns its copies of listener and value, so neither depends on this object any longer.
    for (auto& listener : listeners)
        widget_kit::post([listener, value] { listener(value); });
}

std::size_t LocalUrlDrop::bindings() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

void UnavailableAppleSignIn::load() {
    throw std::runtime_error("the AuthenticationServices framework is not available on this system");
}

void UnavailableAppleSignIn::sign_in() { throw std::runtime_error("Sign in with Apple is not available on this system"); }

}  // namespace tessaro::signin
