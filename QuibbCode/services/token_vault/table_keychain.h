#pragma once
// A keychain for systems without the iOS one: the Security calls answer from
// an item table keyed by (class, service, account) with the platform's status
// numbers, and CoreFoundation objects are counted in a ledger of creations and
// releases, so a test can prove that nothing leaks and nothing is released
// twice. Released objects are kept (marked dead) until the keychain goes, so a
// second release is recognised. Safe to use from several threads.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "services/token_vault/keychain_ops.h"

namespace token_vault {

class TableKeychain : public KeychainOps {
public:
    enum class Call { copy_matching, add, update, remove };

    struct Ledger {
        long created = 0;        // objects made by CF*Create and returned by SecItemCopyMatching
        long freed = 0;          // objects whose last reference was released
        long bad_releases = 0;   // releases of a dead object, a constant or an unknown pointer
        long null_inserts = 0;   // null keys or values put into a dictionary
        long live() const { return created - freed; }
        bool balanced() const { return live() == 0 && bad_releases == 0 && null_inserts == 0; }
    };

    struct Item {
        std::string data;
        std::string accessible;  // the name of the accessibility constant
    };

    TableKeychain();
    ~TableKeychain() override;

    CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* c_str, std::uint32_t encoding) override;
    CFDataRef CFDataCreate(CFAllocatorRef alloc, const void* bytes, CFIndex length) override;
    CFIndex CFDataGetLength(CFDataRef data) override;
    const void* CFDataGetBytePtr(CFDataRef data) override;
    CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity, const void* key_callbacks,
                                                     const void* value_callbacks) override;
    void CFDictionarySetValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value) override;
    void CFRelease(CFTypeRef object) override;

    OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result) override;
    OSStatus SecItemAdd(CFDictionaryRef attributes, CFTypeRef* result) override;
    OSStatus SecItemUpdate(CFDictionaryRef query, CFDictionaryRef attributes_to_update) override;
    OSStatus SecItemDelete(CFDictionaryRef query) override;

    CFTypeRef security_variable(const char* name) override;
    CFTypeRef core_foundation_variable(const char* name) override;
    const void* core_foundation_symbol(const char* name) override;

    // Test hooks.
    // Every later call of that kind for the account answers `status` (nullopt: normal again).
    void force_status(Call call, const std::string& account, std::optional<OSStatus> status);
    // Makes CFStringCreateWithCString answer null for this text (nullopt: normal again).
    void fail_string(std::optional<std::string> text);
    void put_item(const std::string& service, const std::string& account, Item item);
    std::optional<Item> item(const std::string& service, const std::string& account) const;
    std::size_t item_count() const;
    Ledger ledger() const;
    // Keys of every dictionary handed to a Security call so far, by name, in insertion order.
    std::vector<std::vector<std::string>> query_shapes() const;

private:
    struct Object;
    Object* live_object(CFTypeRef ref) const;
    void retain(Object* o);
    void release(Object* o);
    std::optional<std::tuple<std::string, std::string>> identity(const Object* dict) const;
    const Object* lookup(const Object* dict, CFTypeRef key) const;
    std::optional<OSStatus> forced(Call call, const std::string& account) const;
    void record_shape(const Object* dict);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Object>> objects_;     // every object ever made, dead ones included
    std::unordered_set<const void*> known_;
    std::map<std::string, std::unique_ptr<Object>> constants_;
    std::map<std::tuple<std::string, std::string>, Item> items_;
    std::map<std::tuple<Call, std::string>, OSStatus> forced_;
    std::optional<std::string> failing_string_;
    Ledger ledger_;
    std::vector<std::vector<std::string>> shapes_;
    char key_callbacks_[32] = {};
    char value_callbacks_[32] = {};
};

}  // namespace token_vault
