#pragma once
// The CoreFoundation and Security functions the iOS keychain store calls,
// with the platform's own names and argument shapes. On a device a binding to
// the two system libraries implements it; on other systems TableKeychain does
// (table_keychain.h).
#include <cstdint>

namespace token_vault {

using CFTypeRef = const void*;
using CFStringRef = const void*;
using CFDataRef = const void*;
using CFDictionaryRef = const void*;
using CFMutableDictionaryRef = void*;
using CFAllocatorRef = const void*;
using CFIndex = long;
using OSStatus = std::int32_t;

class KeychainOps {
public:
    virtual ~KeychainOps() = default;

    // CoreFoundation
    virtual CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* c_str, std::uint32_t encoding) = 0;
    virtual CFDataRef CFDataCreate(CFAllocatorRef alloc, const void* bytes, CFIndex length) = 0;
    virtual CFIndex CFDataGetLength(CFDataRef data) = 0;
    virtual const void* CFDataGetBytePtr(CFDataRef data) = 0;
    virtual CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                             const void* key_callbacks, const void* value_callbacks) = 0;
    virtual void CFDictionarySetValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value) = 0;
    virtual void CFRelease(CFTypeRef object) = 0;

    // Security
    virtual OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result) = 0;
    virtual OSStatus SecItemAdd(CFDictionaryRef attributes, CFTypeRef* result) = 0;
    virtual OSStatus SecItemUpdate(CFDictionaryRef query, CFDictionaryRef attributes_to_update) = 0;
    virtual OSStatus SecItemDelete(CFDictionaryRef query) = 0;

    // Exported data by name: the reference held by an exported variable of
    // the Security or CoreFoundation library, and the address of an exported
    // structure. Null when the library has no such symbol.
    virtual CFTypeRef security_variable(const char* name) = 0;
    virtual CFTypeRef core_foundation_variable(const char* name) = 0;
    virtual const void* core_foundation_symbol(const char* name) = 0;
};

}  // namespace token_vault
