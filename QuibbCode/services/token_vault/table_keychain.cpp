/*
 * Models the CoreFoundation objects and the Security calls in memory, with opaque pointers
 * standing for strings, data, dictionaries and constants. A caller creates objects, gathers them
 * in a dictionary and hands it to a SecItem call, which resolves the pointer with live_object,
 * records the keys, derives service and account with identity, gives way to a forced status and
 * only then touches items_. The private helpers take no lock and rely on the public call that
 * holds mutex_, which is not recursive. The name lookups need no lock because constants_ is filled
 * in the constructor and not changed afterwards.
 */
#include "services/token_vault/table_keychain.h"

#include <algorithm>
#include <cstring>

#include "services/token_vault/ios_keychain.h"
#include "tessaro_storage/utf8_text.h"

namespace token_vault {

constexpr OSStatus errSecParam = -50;

// One type serves all four kinds: entries matters only for a dictionary, bytes for the other
// three. A new object starts with one reference, which belongs to whoever created it. The entries
// are a vector, not a map, so that record_shape can report keys in insertion order.
struct TableKeychain::Object {
    enum class Kind { string, data, dict, constant } kind;
    std::string bytes;  // text, data, or the constant's name
    std::vector<std::pair<Object*, Object*>> entries;
    // Whether a dictionary holds references to its keys and values. It is fixed at creation, so
    // the references taken on insert and given back on release always match.
    bool retains = false;
    int refs = 1;
    // Set when refs reaches zero. The memory stays in objects_, so no later object can get the
    // same address and a stale pointer cannot pass for a new object.
    bool dead = false;
};

namespace {

const char* const SECURITY_NAMES[] = {
    "kSecClass",          "kSecClassGenericPassword", "kSecAttrService",
    "kSecAttrAccount",    "kSecAttrAccessible",       "kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly",
    "kSecAttrAccessibleWhenUnlocked",
    "kSecValueData",      "kSecReturnData",           "kSecMatchLimit",
    "kSecMatchLimitOne",
};

}  // namespace

TableKeychain::TableKeychain() {
    // Registers the address before ownership moves into constants_; moving the unique_ptr leaves
    // the object where it is. Constants stay out of objects_ and the ledger, so they do not
    // disturb its balance.
    auto add_constant = [this](const char* name) {
        auto o = std::make_unique<Object>();
        o->kind = Object::Kind::constant;
        o->bytes = name;
        known_.insert(o.get());
        constants_.emplace(name, std::move(o));
    };
    for (const char* name : SECURITY_NAMES) add_constant(name);
    add_constant("kCFBooleanTrue");
}

// Defined here because destroying the unique_ptr members needs the complete Object, which the
// header only declares.
TableKeychain::~TableKeychain() = default;

// Looks the address up in known_ before reading through it, so a foreign pointer is never
// dereferenced. Null, unknown and dead references all give null.
TableKeychain::Object* TableKeychain::live_object(CFTypeRef ref) const {
    if (!ref || !known_.count(ref)) return nullptr;
    auto* o = static_cast<Object*>(const_cast<void*>(ref));
    return o->dead ? nullptr : o;
}

void TableKeychain::retain(Object* o) {
    if (o->kind != Object::Kind::constant) ++o->refs;
}

// Drops one reference and, at zero, marks the object dead instead of deleting it. A string put
// into a retaining dictionary goes from 1 to 2; the creator's release makes it 1, and the
// dictionary's own end makes it 0 and counts it as freed.
void TableKeychain::release(Object* o) {
    if (o->kind == Object::Kind::constant) return;
    if (--o->refs > 0) return;
    o->dead = true;
    ++ledger_.freed;
    // A dictionary that took no references has none to give back; releasing here anyway would kill
    // objects the caller still owns.
    if (o->retains)
        for (auto& [k, v] : o->entries) release(k), release(v);
}

CFStringRef TableKeychain::CFStringCreateWithCString(CFAllocatorRef, const char* c_str, std::uint32_t encoding) {
    std::lock_guard lock(mutex_);
    // Refused input returns before anything is counted, so a failed creation leaves the ledger
    // unchanged.
    if (!c_str || encoding != kCFStringEncodingUTF8 || !tessaro_utf8::valid(c_str)) return nullptr;
    if (failing_string_ && *failing_string_ == c_str) return nullptr;
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::string;
    o->bytes = c_str;
    Object* raw = o.get();
    known_.insert(raw);
    objects_.push_back(std::move(o));
    ++ledger_.created;
    return raw;
}

CFDataRef TableKeychain::CFDataCreate(CFAllocatorRef, const void* bytes, CFIndex length) {
    std::lock_guard lock(mutex_);
    // A null pointer is accepted with length 0 and gives an empty data object, which still has to
    // be released.
    if (length < 0 || (length > 0 && !bytes)) return nullptr;
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::data;
    if (length > 0) o->bytes.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
    Object* raw = o.get();
    known_.insert(raw);
    objects_.push_back(std::move(o));
    ++ledger_.created;
    return raw;
}

CFIndex TableKeychain::CFDataGetLength(CFDataRef data) {
    std::lock_guard lock(mutex_);
    const Object* o = live_object(data);
    // Zero stands for empty data as well as for a reference that is not live data.
    return o && o->kind == Object::Kind::data ? static_cast<CFIndex>(o->bytes.size()) : 0;
}

const void* TableKeychain::CFDataGetBytePtr(CFDataRef data) {
    std::lock_guard lock(mutex_);
    const Object* o = live_object(data);
    // Points into the object's own bytes, which do not change after creation.
    return o && o->kind == Object::Kind::data ? o->bytes.data() : nullptr;
}

CFMutableDictionaryRef TableKeychain::CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const void* key_callbacks,
                                                                const void* value_callbacks) {
    std::lock_guard lock(mutex_);
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::dict;
    // Both pointers must be the ones core_foundation_symbol hands out. With null or only one of
    // them right, the dictionary stores bare pointers and retains nothing.
    o->retains = key_callbacks == key_callbacks_ && value_callbacks == value_callbacks_;
    Object* raw = o.get();
    known_.insert(raw);
    objects_.push_back(std::move(o));
    ++ledger_.created;
    return raw;
}

void TableKeychain::CFDictionarySetValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value) {
    std::lock_guard lock(mutex_);
    Object* d = live_object(dict);
    Object* k = live_object(key);
    Object* v = live_object(value);
    // The null_inserts count also covers dead or unknown references and a target that is not a
    // live dictionary; the dictionary is left as it was.
    if (!d || d->kind != Object::Kind::dict || !k || !v) {
        ++ledger_.null_inserts;
        return;
    }
    // Retain comes before the old value is released. If the dictionary holds the only reference to
    // a value and the same value is set again, its count goes 1, 2, 1; the other order would reach
    // 0 and mark it dead.
    if (d->retains) retain(k), retain(v);
    for (auto& [ek, ev] : d->entries) {
        // Strings match by text, all other keys by address.
        const bool same = ek == k || (ek->kind == Object::Kind::string && k->kind == Object::Kind::string &&
                                      ek->bytes == k->bytes);
        if (!same) continue;
        // The entry keeps its first key object, so the reference just taken on k goes back along
        // with the one on the old value.
        if (d->retains) release(k), release(ev);
        ev = v;
        return;
    }
    d->entries.emplace_back(k, v);
}

void TableKeychain::CFRelease(CFTypeRef object) {
    std::lock_guard lock(mutex_);
    Object* o = live_object(object);
    // Null ends up here too and counts as a bad release.
    if (!o || o->kind == Object::Kind::constant) {
        ++ledger_.bad_releases;
        return;
    }
    release(o);
}

// Compares addresses only, so a constant is found but a string spelling the constant's name is
// not. The dictionary must not be null.
const TableKeychain::Object* TableKeychain::lookup(const Object* dict, CFTypeRef key) const {
    for (const auto& [k, v] : dict->entries)
        if (k == key) return v;
    return nullptr;
}

// Gives the (service, account) key of items_. The class is checked but left out of the key, since
// generic passwords are the only class accepted. The SecItem calls turn nullopt into errSecParam.
std::optional<std::tuple<std::string, std::string>> TableKeychain::identity(const Object* dict) const {
    if (!dict || dict->kind != Object::Kind::dict) return std::nullopt;
    const Object* cls = lookup(dict, constants_.at("kSecClass").get());
    const Object* svc = lookup(dict, constants_.at("kSecAttrService").get());
    const Object* acct = lookup(dict, constants_.at("kSecAttrAccount").get());
    if (cls != constants_.at("kSecClassGenericPassword").get() || !svc || !acct ||
        svc->kind != Object::Kind::string || acct->kind != Object::Kind::string)
        return std::nullopt;
    return std::tuple{svc->bytes, acct->bytes};
}

// The service plays no part, so a forced status covers the account under every service.
std::optional<OSStatus> TableKeychain::forced(Call call, const std::string& account) const {
    const auto it = forced_.find({call, account});
    if (it == forced_.end()) return std::nullopt;
    return it->second;
}

// A reference that is not live adds an empty list, so each dictionary argument still leaves one
// entry.
void TableKeychain::record_shape(const Object* dict) {
    std::vector<std::string> names;
    if (dict)
        for (const auto& entry : dict->entries) names.push_back(entry.first->bytes);
    shapes_.push_back(std::move(names));
}

OSStatus TableKeychain::SecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result) {
    std::lock_guard lock(mutex_);
    const Object* q = live_object(query);
    record_shape(q);
    const auto id = identity(q);
    if (!id) return errSecParam;
    // Comes after identity, so a malformed query gets errSecParam even while a status is forced.
    if (auto f = forced(Call::copy_matching, std::get<1>(*id))) return *f;
    const auto it = items_.find(*id);
    if (it == items_.end()) return errSecItemNotFound;
    const Object* wants = lookup(q, constants_.at("kSecReturnData").get());
    // Without the request for data, or without a place to put it, the call only tests existence
    // and leaves *result untouched.
    if (wants == constants_.at("kCFBooleanTrue").get() && result) {
        // A fresh copy with one reference that the caller must release; later updates of the item
        // do not reach it.
        auto o = std::make_unique<Object>();
        o->kind = Object::Kind::data;
        o->bytes = it->second.data;
        *result = o.get();
        known_.insert(o.get());
        objects_.push_back(std::move(o));
        ++ledger_.created;
    }
    return errSecSuccess;
}

OSStatus TableKeychain::SecItemAdd(CFDictionaryRef attributes, CFTypeRef*) {
    std::lock_guard lock(mutex_);
    const Object* a = live_object(attributes);
    record_shape(a);
    const auto id = identity(a);
    if (!id) return errSecParam;
    if (auto f = forced(Call::add, std::get<1>(*id))) return *f;
    // Checked before the value and accessibility, so adding an existing item without data answers
    // errSecDuplicateItem, not errSecParam.
    if (items_.count(*id)) return errSecDuplicateItem;
    const Object* data = lookup(a, constants_.at("kSecValueData").get());
    const Object* access = lookup(a, constants_.at("kSecAttrAccessible").get());
    if (!data || data->kind != Object::Kind::data || !access || access->kind != Object::Kind::constant)
        return errSecParam;
    items_[*id] = Item{data->bytes, access->bytes};
    return errSecSuccess;
}

OSStatus TableKeychain::SecItemUpdate(CFDictionaryRef query, CFDictionaryRef attributes_to_update) {
    std::lock_guard lock(mutex_);
    const Object* q = live_object(query);
    const Object* a = live_object(attributes_to_update);
    // One update adds two shapes, the query first and the attributes second.
    record_shape(q);
    record_shape(a);
    const auto id = identity(q);
    if (!id || !a || a->kind != Object::Kind::dict) return errSecParam;
    if (auto f = forced(Call::update, std::get<1>(*id))) return *f;
    const auto it = items_.find(*id);
    if (it == items_.end()) return errSecItemNotFound;
    const Object* data = lookup(a, constants_.at("kSecValueData").get());
    const Object* access = lookup(a, constants_.at("kSecAttrAccessible").get());
    // Each attribute is applied on its own: an update carrying only kSecValueData keeps the
    // accessibility, and an absent or wrongly typed one is passed over while the call still
    // succeeds.
    if (data && data->kind == Object::Kind::data) it->second.data = data->bytes;
    if (access && access->kind == Object::Kind::constant) it->second.accessible = access->bytes;
    return errSecSuccess;
}

OSStatus TableKeychain::SecItemDelete(CFDictionaryRef query) {
    std::lock_guard lock(mutex_);
    const Object* q = live_object(query);
    record_shape(q);
    const auto id = identity(q);
    if (!id) return errSecParam;
    if (auto f = forced(Call::remove, std::get<1>(*id))) return *f;
    return items_.erase(*id) ? errSecSuccess : errSecItemNotFound;
}

CFTypeRef TableKeychain::security_variable(const char* name) {
    const auto it = constants_.find(name);
    // The boolean shares the map with the Security names but is answered only by
    // core_foundation_variable.
    return it == constants_.end() || it->first == "kCFBooleanTrue" ? nullptr : it->second.get();
}

CFTypeRef TableKeychain::core_foundation_variable(const char* name) {
    return std::strcmp(name, "kCFBooleanTrue") == 0 ? constants_.at("kCFBooleanTrue").get() : nullptr;
}

// The two arrays serve by address alone; CFDictionaryCreateMutable compares the pointers and does
// not read the contents.
const void* TableKeychain::core_foundation_symbol(const char* name) {
    if (std::strcmp(name, "kCFTypeDictionaryKeyCallBacks") == 0) return key_callbacks_;
    if (std::strcmp(name, "kCFTypeDictionaryValueCallBacks") == 0) return value_callbacks_;
    return nullptr;
}

void TableKeychain::force_status(Call call, const std::string& account, std::optional<OSStatus> status) {
    std::lock_guard lock(mutex_);
    if (status) forced_[{call, account}] = *status;
    else forced_.erase({call, account});
}

void TableKeychain::fail_string(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    failing_string_ = std::move(text);
}

// Writes the table directly, overwriting an existing item, with no effect on the ledger, the
// shapes or forced statuses.
void TableKeychain::put_item(const std::string& service, const std::string& account, Item item) {
    std::lock_guard lock(mutex_);
    items_[{service, account}] = std::move(item);
}

std::optional<TableKeychain::Item> TableKeychain::item(const std::string& service, const std::string& account) const {
    std::lock_guard lock(mutex_);
    const auto it = items_.find({service, account});
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

std::size_t TableKeychain::item_count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

TableKeychain::Ledger TableKeychain::ledger() const {
    std::lock_guard lock(mutex_);
    return ledger_;
}

std::vector<std::vector<std::string>> TableKeychain::query_shapes() const {
    std::lock_guard lock(mutex_);
    return shapes_;
}

}  // namespace token_vault
