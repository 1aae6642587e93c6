/*
 * Stores short texts in the iOS keychain, each under a service and account pair, through a table
 * of platform calls that is handed in. KeychainBindings looks up the library constants once and
 * wraps object creation so that failure becomes an exception; IOSKeychain builds query
 * dictionaries from these and turns status codes into results. Each method starts from the same
 * three-attribute query and adds what its call needs. Objects made along the way sit in a scoped
 * owner, so a throw halfway still releases them. Unexpected statuses from get, set and remove go
 * through one handler, which logs and, if so configured, throws.
 */
#include "services/token_vault/ios_keychain.h"

#include <spdlog/common.h>

#include "tessaro_storage/utf8_text.h"

namespace token_vault {
namespace {

// Releases the object it holds when it leaves scope, unless released first.
class Owned {
public:
    // Takes over one reference the caller already owns; nothing is retained here. The bindings are
    // kept by reference and must outlive this object.
    Owned(const KeychainBindings& b, CFTypeRef ref) : b_(b), ref_(ref) {}
    ~Owned() { b_.release_safe(ref_); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    CFTypeRef get() const { return ref_; }
    // Casts away the const of CFTypeRef, so it is only valid for an object made by dict_create.
    CFMutableDictionaryRef dict() const { return const_cast<void*>(ref_); }
    // Hands the reference to the caller and forgets it, so the destructor then sees null and
    // releases nothing.
    CFTypeRef give() {
        CFTypeRef r = ref_;
        ref_ = nullptr;
        return r;
    }
    // Releases early. Going through give() clears the reference first, which prevents a second
    // release at scope end.
    void release_now() { b_.release_safe(give()); }

private:
    const KeychainBindings& b_;
    CFTypeRef ref_;
};

}  // namespace

// Codes outside the three named ones keep their number: -25300 gives "errSecItemNotFound", -50
// gives "OSStatus(-50)".
std::string status_name(OSStatus status) {
    switch (status) {
        case errSecSuccess: return "errSecSuccess";
        case errSecDuplicateItem: return "errSecDuplicateItem";
        case errSecItemNotFound: return "errSecItemNotFound";
        default: return "OSStatus(" + std::to_string(status) + ")";
    }
}

// The base class is initialised before the members, so op is still intact when the message is
// built and is moved from only afterwards.
KeychainError::KeychainError(std::string op, OSStatus st)
    : std::runtime_error(op + " failed with " + status_name(st)), operation(std::move(op)), status(st) {}

KeychainBindings::KeychainBindings(std::shared_ptr<KeychainOps> ops) : ops_(std::move(ops)) {
    // Must come first, since each lookup below dereferences ops_.
    if (!ops_) throw std::invalid_argument("KeychainBindings: no keychain operations");
    kSecClass = sec_const("kSecClass");
    kSecClassGenericPassword = sec_const("kSecClassGenericPassword");
    kSecAttrService = sec_const("kSecAttrService");
    kSecAttrAccount = sec_const("kSecAttrAccount");
    kSecAttrAccessible = sec_const("kSecAttrAccessible");
    kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = sec_const("kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly");
    kSecValueData = sec_const("kSecValueData");
    kSecReturnData = sec_const("kSecReturnData");
    kSecMatchLimit = sec_const("kSecMatchLimit");
    kSecMatchLimitOne = sec_const("kSecMatchLimitOne");
    kCFBooleanTrue = cf_const("kCFBooleanTrue");
    // These two are structures, so their address is wanted, not a reference held in a variable as
    // with the constants above.
    for (const char* name : {"kCFTypeDictionaryKeyCallBacks", "kCFTypeDictionaryValueCallBacks"})
        if (!ops_->core_foundation_symbol(name)) throw std::runtime_error(std::string("missing symbol ") + name);
    kCFTypeDictionaryKeyCallBacks = ops_->core_foundation_symbol("kCFTypeDictionaryKeyCallBacks");
    kCFTypeDictionaryValueCallBacks = ops_->core_foundation_symbol("kCFTypeDictionaryValueCallBacks");
}

CFTypeRef KeychainBindings::sec_const(const char* name) const {
    CFTypeRef r = ops_->security_variable(name);
    if (!r) throw std::runtime_error(std::string("missing symbol ") + name);
    return r;
}

CFTypeRef KeychainBindings::cf_const(const char* name) const {
    CFTypeRef r = ops_->core_foundation_variable(name);
    if (!r) throw std::runtime_error(std::string("missing symbol ") + name);
    return r;
}

CFStringRef KeychainBindings::cfstr(const std::string& text) const {
    // c_str() would end at the first NUL, so "a\0b" would silently name the same item as "a".
    if (text.find('\0') != std::string::npos) throw std::invalid_argument("keychain text holds a NUL character");
    CFStringRef s = ops_->CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    if (!s) throw std::runtime_error("CFStringCreateWithCString failed");
    return s;
}

CFDataRef KeychainBindings::cfdata(const std::string& bytes) const {
    CFDataRef d = ops_->CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
    if (!d) throw std::runtime_error("CFDataCreate failed");
    return d;
}

// With the CFType callbacks the dictionary retains its keys and values, so callers may release
// their own references once an entry is set.
CFMutableDictionaryRef KeychainBindings::dict_create() const {
    CFMutableDictionaryRef d =
        ops_->CFDictionaryCreateMutable(nullptr, 0, kCFTypeDictionaryKeyCallBacks, kCFTypeDictionaryValueCallBacks);
    if (!d) throw std::runtime_error("CFDictionaryCreateMutable failed");
    return d;
}

void KeychainBindings::dict_set(CFMutableDictionaryRef d, CFTypeRef k, CFTypeRef v) const {
    ops_->CFDictionarySetValue(d, k, v);
}

// Runs from destructors, possibly during unwinding, so nothing may escape. Null is skipped because
// CFRelease does not accept it.
void KeychainBindings::release_safe(CFTypeRef obj) const noexcept {
    if (!obj) return;
    try {
        ops_->CFRelease(obj);
    } catch (...) {
    }
}

IOSKeychain::IOSKeychain(std::shared_ptr<const KeychainBindings> bindings, std::string service, CFTypeRef accessible,
                         bool raise_on_error, tessaro_log::Logger logger)
    : b_(std::move(bindings)),
      service_(std::move(service)),
      accessible_(accessible ? accessible : (b_ ? b_->kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly : nullptr)),
      raise_on_error_(raise_on_error),
      logger_(std::move(logger)) {
    if (!b_) throw std::invalid_argument("IOSKeychain: no keychain bindings");
}

void IOSKeychain::log(const std::string& level, const std::string& message) const noexcept {
    if (!logger_) return;
    try {
        const auto lvl = spdlog::level::from_str(level);
        // from_str answers off for a name it does not know, so such a message is dropped.
        if (lvl == spdlog::level::off) return;
        // The message is an argument, not the format string, so braces in an account name are
        // printed as they are.
        logger_->log(lvl, "{}", message);
    } catch (...) {
    }
}

// Logs before throwing, so the failure is recorded in both modes. When it returns, the caller must
// still report failure itself.
void IOSKeychain::handle_error(const std::string& operation, OSStatus status) const {
    log("error", "[iOS Keychain] " + operation + " failed: " + status_name(status));
    if (raise_on_error_) throw KeychainError(operation, status);
}

// Builds the class, service and account entries that identify one item. The caller owns the
// result; if a later step throws, the owners release what was already made.
CFMutableDictionaryRef IOSKeychain::base_query(const std::string& account) const {
    Owned q(*b_, b_->dict_create());
    Owned svc(*b_, b_->cfstr(service_));
    Owned acct(*b_, b_->cfstr(account));
    b_->dict_set(q.dict(), b_->kSecClass, b_->kSecClassGenericPassword);
    b_->dict_set(q.dict(), b_->kSecAttrService, svc.get());
    b_->dict_set(q.dict(), b_->kSecAttrAccount, acct.get());
    return const_cast<void*>(q.give());
}

CFMutableDictionaryRef IOSKeychain::build_attributes_for_value(const std::string& value) const {
    Owned d(*b_, b_->dict_create());
    Owned data(*b_, b_->cfdata(value));
    b_->dict_set(d.dict(), b_->kSecValueData, data.get());
    b_->dict_set(d.dict(), b_->kSecAttrAccessible, accessible_);
    return const_cast<void*>(d.give());
}

// Asks for no data, only the status. Any status but success counts as absent, and nothing is
// logged or thrown for it.
bool IOSKeychain::exists(const std::string& account) const {
    Owned q(*b_, base_query(account));
    CFTypeRef out = nullptr;
    const OSStatus status = b_->ops().SecItemCopyMatching(q.get(), &out);
    b_->release_safe(out);
    return status == errSecSuccess;
}

std::optional<std::string> IOSKeychain::get(const std::string& account) const {
    Owned q(*b_, base_query(account));
    b_->dict_set(q.dict(), b_->kSecReturnData, b_->kCFBooleanTrue);
    b_->dict_set(q.dict(), b_->kSecMatchLimit, b_->kSecMatchLimitOne);
    CFTypeRef raw = nullptr;
    const OSStatus status = b_->ops().SecItemCopyMatching(q.get(), &raw);
    // Owned before the status is looked at, so each return and throw below releases it.
    Owned out(*b_, raw);
    if (status == errSecItemNotFound) return std::nullopt;
    if (status != errSecSuccess) {
        handle_error("get(" + account + ")", status);
        return std::nullopt;
    }
    if (!out.get()) return std::nullopt;
    const CFIndex len = b_->ops().CFDataGetLength(out.get());
    const void* ptr = b_->ops().CFDataGetBytePtr(out.get());
    std::string bytes;
    // The pointer belongs to the data object, so the bytes are copied before the release below. A
    // zero-length item gives an empty string, which differs from nullopt for a missing one.
    if (ptr && len > 0) bytes.assign(static_cast<const char*>(ptr), static_cast<std::size_t>(len));
    out.release_now();
    if (!tessaro_utf8::valid(bytes)) throw std::runtime_error("keychain item of " + account + " is not valid UTF-8");
    return bytes;
}

bool IOSKeychain::set(const std::string& account, const std::string& value) const {
    Owned q(*b_, base_query(account));
    // Built before the add, though only used when the item already exists.
    Owned update(*b_, build_attributes_for_value(value));
    OSStatus status;
    {
        Owned data(*b_, b_->cfdata(value));
        b_->dict_set(q.dict(), b_->kSecValueData, data.get());
        b_->dict_set(q.dict(), b_->kSecAttrAccessible, accessible_);
        status = b_->ops().SecItemAdd(q.get(), nullptr);
    }
    if (status == errSecSuccess) return true;
    if (status == errSecDuplicateItem) {
        // q now also carries the value and accessibility, so the update needs a new query that
        // holds just the identifying entries.
        Owned fresh(*b_, base_query(account));
        status = b_->ops().SecItemUpdate(fresh.get(), update.get());
        fresh.release_now();
        if (status == errSecSuccess) return true;
    }
    // Reached by a failed add or a failed update; status holds whichever came last.
    handle_error("set(" + account + ")", status);
    return false;
}

bool IOSKeychain::remove(const std::string& account) const {
    Owned q(*b_, base_query(account));
    const OSStatus status = b_->ops().SecItemDelete(q.get());
    // A missing item counts as removed, so repeating the call is harmless.
    if (status == errSecSuccess || status == errSecItemNotFound) return true;
    handle_error("delete(" + account + ")", status);
    return false;
}

// Goes on after a failed account and reports false at the end; an empty list gives true. With
// raise_on_error set, the first failure throws out of the loop and leaves later accounts
// untouched.
bool IOSKeychain::clear_all_known(const std::vector<std::string>& accounts) const {
    bool all = true;
    for (const auto& account : accounts)
        if (!remove(account)) all = false;
    return all;
}

}  // namespace token_vault
