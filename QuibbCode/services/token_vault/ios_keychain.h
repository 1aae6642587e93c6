#pragma once
// The iOS store: one generic-password keychain item per account of a
// service, holding the UTF-8 bytes of a text. Every CoreFoundation object it
// makes is released once on every path.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessaro_storage/named_logger.h"

#include "services/token_vault/keychain_ops.h"

namespace token_vault {

inline constexpr std::uint32_t kCFStringEncodingUTF8 = 0x08000100;
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;

// "errSecSuccess", "errSecDuplicateItem", "errSecItemNotFound" or "OSStatus(<n>)".
std::string status_name(OSStatus status);

class KeychainError : public std::runtime_error {
public:
    KeychainError(std::string operation, OSStatus status);
    const std::string operation;
    const OSStatus status;
};

// The functions and constants of the two libraries, resolved once.
// std::runtime_error when a constant is missing: never half-bound.
class KeychainBindings {
public:
    explicit KeychainBindings(std::shared_ptr<KeychainOps> ops);

    KeychainOps& ops() const { return *ops_; }

    CFTypeRef sec_const(const char* name) const;
    CFTypeRef cf_const(const char* name) const;
    // New objects the caller owns; std::runtime_error when none is made.
    CFStringRef cfstr(const std::string& text) const;
    CFDataRef cfdata(const std::string& bytes) const;
    CFMutableDictionaryRef dict_create() const;
    void dict_set(CFMutableDictionaryRef d, CFTypeRef k, CFTypeRef v) const;
    void release_safe(CFTypeRef obj) const noexcept;

    CFTypeRef kSecClass, kSecClassGenericPassword, kSecAttrService, kSecAttrAccount, kSecAttrAccessible,
        kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly, kSecValueData, kSecReturnData, kSecMatchLimit,
        kSecMatchLimitOne, kCFBooleanTrue;
    const void* kCFTypeDictionaryKeyCallBacks;
    const void* kCFTypeDictionaryValueCallBacks;

private:
    std::shared_ptr<KeychainOps> ops_;
};

class IOSKeychain {
public:
    explicit IOSKeychain(std::shared_ptr<const KeychainBindings> bindings, std::string service = "Tessaro",
                         CFTypeRef accessible = nullptr, bool raise_on_error = false,
                         tessaro_log::Logger logger = nullptr);

    bool exists(const std::string& account) const;
    // The stored text; nullopt when missing or unreadable. Bytes that are not
    // UTF-8 throw std::runtime_error (not logged).
    std::optional<std::string> get(const std::string& account) const;
    // Adds the item, or updates it when it exists.
    bool set(const std::string& account, const std::string& value) const;
    // True when no such item is left (also when there was none).
    bool remove(const std::string& account) const;
    bool clear_all_known(const std::vector<std::string>& accounts) const;

    const std::string& service() const { return service_; }
    CFTypeRef accessible() const { return accessible_; }
    bool raise_on_error() const { return raise_on_error_; }

private:
    void log(const std::string& level, const std::string& message) const noexcept;
    void handle_error(const std::string& operation, OSStatus status) const;
    CFMutableDictionaryRef base_query(const std::string& account) const;
    CFMutableDictionaryRef build_attributes_for_value(const std::string& value) const;

    std::shared_ptr<const KeychainBindings> b_;
    const std::string service_;
    const CFTypeRef accessible_;
    const bool raise_on_error_;
    const tessaro_log::Logger logger_;
};

}  // namespace token_vault
