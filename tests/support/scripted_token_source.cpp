/*
 * Keeps one token pair, the scripted answers and the call records behind a single mutex that each
 * method takes, so a test thread can script and read while client threads call. Accessors return
 * copies made under the lock. A refresh by itself changes no token: only a hook, save_tokens(),
 * set_tokens() or clear_tokens() does.
 */
#include "scripted_token_source.h"

#include <stdexcept>

namespace tessaro_test {

ScriptedTokenSource::ScriptedTokenSource(std::string access, std::string refresh)
    : access_(std::move(access)), refresh_(std::move(refresh)) {}

std::string ScriptedTokenSource::access_token() const {
    std::lock_guard lock(mutex_);
    return access_;
}

std::string ScriptedTokenSource::refresh_token() const {
    std::lock_guard lock(mutex_);
    return refresh_;
}

bool ScriptedTokenSource::refresh_if_needed() {
    RefreshHook hook;
    {
        std::lock_guard lock(mutex_);
        ++refresh_calls_;
        // With nothing scripted, a source built with ("acc", "ref") answers true, and false once
        // clear_tokens() has emptied the pair.
        if (!hook_) return answer_ ? *answer_ : !refresh_.empty();
        hook = hook_;
    }
    // Called on a copy with the lock released: the mutex is not recursive, so a hook calling
    // set_tokens() would otherwise deadlock.
    return hook(*this);
}

void ScriptedTokenSource::save_tokens(const std::string& access, const std::string& refresh) {
    std::lock_guard lock(mutex_);
    access_ = access;
    refresh_ = refresh;
    saved_.emplace_back(access, refresh);
    // Thrown last, so saved() also lists the attempt that failed.
    if (fail_saving_) throw std::runtime_error("token store failed");
}

void ScriptedTokenSource::clear_tokens() {
    std::lock_guard lock(mutex_);
    access_.clear();
    refresh_.clear();
    ++clear_calls_;
}

void ScriptedTokenSource::set_tokens(std::string access, std::string refresh) {
    std::lock_guard lock(mutex_);
    access_ = std::move(access);
    refresh_ = std::move(refresh);
}

void ScriptedTokenSource::answer_refresh(std::optional<bool> answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

void ScriptedTokenSource::on_refresh(RefreshHook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void ScriptedTokenSource::fail_saving(bool fail) {
    std::lock_guard lock(mutex_);
    fail_saving_ = fail;
}

int ScriptedTokenSource::refresh_calls() const {
    std::lock_guard lock(mutex_);
    return refresh_calls_;
}

int ScriptedTokenSource::clear_calls() const {
    std::lock_guard lock(mutex_);
    return clear_calls_;
}

std::vector<std::pair<std::string, std::string>> ScriptedTokenSource::saved() const {
    std::lock_guard lock(mutex_);
    return saved_;
}

}  // namespace tessaro_test
