/*
 * Keeps an access and refresh token pair in memory and in the platform's store, renews the access
 * token over HTTP, and encrypts local JSON with a separate device key. Changes to the pair go
 * through set_pair, which raises a generation number; a renewal compares generations to learn
 * whether the pair it started from still stands. Locks nest in the order renew_mutex_,
 * store_mutex_, pair_mutex_. The HTTP exchange holds only the first, so reading or saving tokens
 * does not wait for the network. Platforms other than Android and iOS use files in the home
 * directory.
 */
#include "services/token_vault/secure_token_manager.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "services/token_vault/fernet.h"
#include "services/token_vault/jwt_claims.h"
#include "services/http_fetch/http_fetch.h"
#include "tessaro_storage/json_text.h"
#include "services/token_vault/vault_crypto.h"
#include "services/token_vault/vault_files.h"

namespace token_vault {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr double RENEWAL_MARGIN = 60;
constexpr std::size_t LOGGED_BODY_BYTES = 512;
constexpr const char* REDACTED = "***";

// Key files are made by one thread of the process at a time.
std::mutex& key_file_mutex() {
    // Shared by the whole process and not a class member, because two managers can be given the
    // same home directory and so the same key files.
    static std::mutex m;
    return m;
}
// Device keys in the Android and iOS stores likewise.
std::mutex& device_key_mutex() {
    static std::mutex m;
    return m;
}

// The first non-empty answer wins: the option, then HOME, then the user database. The strings
// getpwuid_r finds lie in buf, so pw_dir is copied into the returned path before buf is released.
fs::path home_directory(const std::string& given) {
    if (!given.empty()) return given;
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    return "~";
}

std::int64_t system_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A member of the stored pair: empty when missing or null; other values are damage.
std::string token_member(const ordered_json& obj, const char* name) {
    const auto it = obj.find(name);
    if (it == obj.end() || it->is_null()) return {};
    // load_desktop catches this, so one damaged member gives an empty pair and not half of one.
    if (!it->is_string()) throw std::runtime_error(std::string("stored \"") + name + "\" is not text");
    return it->get<std::string>();
}

// Walks objects and arrays recursively. A listed name has its whole value replaced, whatever its
// type, so there is no descent into it: {"user":{"access":"abc"},"n":1} becomes
// {"user":{"access":"***"},"n":1}. Names must match exactly, including case. changed is only ever
// set, never reset, so the caller starts it at false.
void redact_members(ordered_json& v, bool& changed) {
    static const char* const NAMES[] = {"access_token", "refresh_token", "access", "refresh", "password"};
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (std::find(std::begin(NAMES), std::end(NAMES), it.key()) != std::end(NAMES)) {
                it.value() = REDACTED;
                changed = true;
            } else {
                redact_members(it.value(), changed);
            }
        }
    } else if (v.is_array()) {
        for (auto& e : v) redact_members(e, changed);
    }
}

void replace_all(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    // The search resumes behind the inserted text. Resuming at the match itself would loop for
    // ever if the replacement contained the searched text, as "***" contains "*".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// The reply body as a log line may show it: token members and the tokens
// held replaced by "***", at most 512 bytes, never a cut character.
std::string loggable_body(const std::string& body, const std::vector<std::string>& secrets) {
    std::string text = body;
    // Nesting is checked before parsing because redact_members recurses once per level. A body
    // that is too deep or not JSON skips this step and is still covered by the plain text
    // replacement below.
    if (auto parsed = json_nested_deeper_than(body) ? std::nullopt : tessaro_storage::parse_json_text(body)) {
        bool changed = false;
        redact_members(*parsed, changed);
        // Written anew only if a member was replaced; otherwise the log shows the body's own
        // spacing and spelling.
        if (changed) text = parsed->dump(-1, ' ', true);
    }
    // Catches the held tokens where the name list cannot: under other member names, inside longer
    // strings, or in a body that is not JSON.
    for (const auto& s : secrets) replace_all(text, s, REDACTED);
    // The cut has to come after the replacements, since a token cut in half would no longer match
    // and its first part would be logged.
    if (text.size() > LOGGED_BODY_BYTES) {
        // Moves back while the first byte to be dropped is a UTF-8 continuation byte. If a
        // two-byte character fills bytes 511 and 512, text[512] is a continuation, cut becomes 511
        // and the whole character goes.
        std::size_t cut = LOGGED_BODY_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

}  // namespace

// Members are initialised in the order of their declaration, so module_ must stay declared before
// logger_, which is taken from it.
SecureTokenManager::SecureTokenManager(std::string api_base_url, VaultOptions options)
    : module_(options.module ? std::move(options.module)
              : options.platform.empty() ? VaultModule::process()
                                         : VaultModule::set_up({.platform = options.platform})),
      logger_(module_->logger()),
      api_base_url_(std::move(api_base_url)),
      renewal_limit_(options.renewal_limit),
      wall_clock_(options.wall_clock ? std::move(options.wall_clock) : std::function<std::int64_t()>(&system_seconds)),
      ca_bundle_(std::move(options.ca_bundle)) {
    const fs::path home = home_directory(options.home);
    key_path_ = home / ".secure_tokens.key";
    token_file_ = home / ".secure_tokens.dat";
    device_encryption_key_path_ = home / ".tessaro_device_encryption.key";
    // What a process killed while writing them left behind.
    for (const fs::path* file : {&key_path_, &token_file_, &device_encryption_key_path_})
        vault_files::remove_stale_temporaries(*file);
    // Comes last because loading uses the module, the logger and the paths set above.
    load_tokens();
}

// ---- token pair ----

SecureTokenManager::Snapshot SecureTokenManager::snapshot() const {
    // All four values are copied under one lock, so the generation is certain to belong to exactly
    // this pair.
    std::lock_guard lock(pair_mutex_);
    return {access_, refresh_, generation_, renewals_};
}

std::string SecureTokenManager::access_token() const {
    std::lock_guard lock(pair_mutex_);
    return access_;
}

std::string SecureTokenManager::refresh_token() const {
    std::lock_guard lock(pair_mutex_);
    return refresh_;
}

TokenPair SecureTokenManager::tokens() const {
    std::lock_guard lock(pair_mutex_);
    return {access_, refresh_};
}

// Changes memory only, and each caller holds store_mutex_ across this and its work on the store.
// The generation rises even when the same tokens are set again, so a running renewal notices every
// save, load and clear.
void SecureTokenManager::set_pair(std::string access, std::string refresh) {
    std::lock_guard lock(pair_mutex_);
    access_ = std::move(access);
    refresh_ = std::move(refresh);
    ++generation_;
}

void SecureTokenManager::save_tokens(const std::string& access, const std::string& refresh) {
    // Held over both steps, so that two threads saving at once cannot leave one pair in memory and
    // the other in the store.
    std::lock_guard store(store_mutex_);
    set_pair(access, refresh);
    persist(access, refresh);
}

void SecureTokenManager::load_tokens() {
    std::lock_guard store(store_mutex_);
    TokenPair pair = load_stored();
    set_pair(std::move(pair.access), std::move(pair.refresh));
}

void SecureTokenManager::clear_tokens() {
    std::lock_guard store(store_mutex_);
    // Memory is emptied first, so the tokens are out of use in this process even if removing the
    // stored pair throws.
    set_pair({}, {});
    remove_stored();
}

void SecureTokenManager::persist(const std::string& access, const std::string& refresh) {
    // The choice of store here must match the one in remove_stored and load_stored; otherwise a
    // pair would be saved where it is not looked for or removed.
    const std::string& p = platform();
    if (p == "android") {
        module_->android_storage()->save_token_android(access, refresh);
    } else if (p == "ios") {
        module_->ios_kc()->set("access", access);
        module_->ios_kc()->set("refresh", refresh);
    } else {
        save_desktop(access, refresh);
    }
}

void SecureTokenManager::remove_stored() {
    const std::string& p = platform();
    if (p == "android") {
        module_->android_storage()->clear_token_android();
    } else if (p == "ios") {
        module_->ios_kc()->remove("access");
        module_->ios_kc()->remove("refresh");
    } else {
        vault_files::remove_if_exists(token_file_);
    }
}

TokenPair SecureTokenManager::load_stored() {
    const std::string& p = platform();
    if (p == "android") return load_android();
    if (p == "ios") return load_ios();
    return load_desktop();
}

// A pair counts only with a non-empty text as "access"; a refresh token stored alone is ignored. A
// missing or non-text "refresh" still yields the access token, with an empty refresh token beside
// it.
TokenPair SecureTokenManager::load_android() {
    const auto stored = module_->android_storage()->load_token_android();
    if (stored && stored->is_object()) {
        const auto access = stored->find("access");
        if (access != stored->end() && access->is_string() && !access->get_ref<const std::string&>().empty()) {
            const auto refresh = stored->find("refresh");
            return {access->get<std::string>(),
                    refresh != stored->end() && refresh->is_string() ? refresh->get<std::string>() : std::string()};
        }
    }
    logger_->info("No saved token found in Android storage.");
    return {};
}

TokenPair SecureTokenManager::load_ios() {
    try {
        TokenPair pair;
        // A missing item reads as empty, so unlike on Android a refresh token can come back
        // without an access token.
        pair.access = module_->ios_kc()->get("access").value_or("");
        pair.refresh = module_->ios_kc()->get("refresh").value_or("");
        return pair;
    } catch (const std::exception& e) {
        // An unreadable item must not stop the program from starting.
        logger_->error("Failed to load iOS tokens: {}", e.what());
        return {};
    }
}

// The mutex keeps threads of this process apart, and the exclusive creation settles a race with
// another process. The loser wipes its own key and reads the winner's, so both encrypt under the
// same key.
std::string SecureTokenManager::get_or_create_key() {
    std::lock_guard lock(key_file_mutex());
    if (vault_files::exists(key_path_)) return vault_files::read_all(key_path_, vault_files::KEY_FILE_LIMIT);
    std::string key = Fernet::generate_key();
    if (vault_files::create_exclusive(key_path_, key)) return key;
    wipe(key);
    return vault_files::read_all(key_path_, vault_files::KEY_FILE_LIMIT);  // another process made it meanwhile
}

void SecureTokenManager::save_desktop(const std::string& access, const std::string& refresh) {
    std::string key = get_or_create_key();
    const Fernet fernet(key);
    wipe(key);
    ordered_json pair = ordered_json::object();
    pair["access"] = access;
    pair["refresh"] = refresh;
    std::string plain = tessaro_storage::json_text(pair);
    const std::string token = fernet.encrypt(plain);
    // Key text and plaintext are both wiped before the file write, which may throw.
    wipe(plain);
    // Replaced whole: a kill at any point leaves the old pair or the new one.
    vault_files::replace_whole(token_file_, token, true);
}

TokenPair SecureTokenManager::load_desktop() {
    // No token file is the ordinary signed-out state. Returning here, before the key is asked for,
    // means that a start without tokens creates no key file.
    if (!vault_files::exists(token_file_)) return {};
    try {
        std::string key = get_or_create_key();
        const Fernet fernet(key);
        wipe(key);
        std::string plain = fernet.decrypt(vault_files::read_all(token_file_, vault_files::TOKEN_FILE_LIMIT));
        auto parsed = tessaro_storage::parse_json_text(plain);
        wipe(plain);
        if (!parsed) throw std::runtime_error("token file plaintext is not UTF-8 JSON text");
        if (!parsed->is_object()) throw std::runtime_error("token file plaintext is not a JSON object");
        return {token_member(*parsed, "access"), token_member(*parsed, "refresh")};
    } catch (const std::exception& e) {
        // Any failure above, from an unreadable key to a wrong type, ends here as "no tokens". The
        // token file is left as it is until the next save or clear.
        logger_->error("Failed to load desktop tokens: {}", e.what());
        return {};
    }
}

// ---- expiry and renewal ----

ordered_json SecureTokenManager::decode_jwt(const std::string& token) { return token_vault::decode_jwt(token); }

std::int64_t SecureTokenManager::now() const { return wall_clock_(); }

// Can be negative. With "exp" 1700000100 and a clock at 1700000050 the result is 50; a token that
// cannot be decoded has no claims, so exp stays 0 and the result is far below zero, which makes it
// due for renewal.
double SecureTokenManager::remaining_of(const std::string& access) const {
    if (access.empty()) return 0;
    const ordered_json claims = decode_jwt(access);
    double exp = 0;
    if (const auto it = claims.find("exp"); it != claims.end() && it->is_number()) exp = it->get<double>();
    return exp - static_cast<double>(now());
}

bool SecureTokenManager::needs_renewal(const std::string& access) const {
    // Exactly 60 seconds left is not yet due; 59 is.
    return remaining_of(access) < RENEWAL_MARGIN;
}

double SecureTokenManager::get_remaining_time() const { return remaining_of(access_token()); }

bool SecureTokenManager::is_expired() const { return get_remaining_time() <= 0; }

bool SecureTokenManager::refresh_if_needed() {
    try {
        // Clearing the pair after a failed renewal can itself throw, for instance when the token
        // file cannot be removed. Here that becomes false, while refresh_access_token lets it
        // through.
        return renew(false);
    } catch (const std::exception& e) {
        logger_->error("Exception during token refresh: {}", e.what());
    } catch (...) {
        logger_->error("Exception during token refresh: {}", "unknown failure");
    }
    return false;
}

bool SecureTokenManager::refresh_access_token() { return renew(true); }

// Takes one snapshot before waiting for renew_mutex_ and one after, and compares them to see what
// happened in between. Say two threads both see renewals at 4: the first runs the exchange and the
// count becomes 5; the second then gets the lock, finds 5 instead of 4 and returns without sending
// a request. An unforced call can leave before taking the lock, when there is no refresh token or
// the access token still has time.
bool SecureTokenManager::renew(bool forced) {
    Snapshot seen = snapshot();
    if (!forced) {
        if (seen.refresh.empty()) return false;
        if (!needs_renewal(seen.access)) return true;
    }
    std::lock_guard single(renew_mutex_);
    Snapshot from = snapshot();
    // A renewal that ended since this thread looked is its renewal too: its
    // outcome counts, even for a new token that by its "exp" is due again.
    if (from.renewals != seen.renewals) return !from.refresh.empty();
    for (;;) {
        if (from.generation != seen.generation) {
            // The pair was stored or cleared meanwhile: judge what was left.
            if (from.refresh.empty()) return false;
            if (!needs_renewal(from.access)) return true;
        }
        Outcome outcome = exchange(from);
        // commit returns false only when the pair changed during the exchange. The outcome is then
        // dropped: if the exchange began at generation 7 and save_tokens made it 8, the next round
        // judges the pair of generation 8.
        if (commit(from, outcome)) return outcome.result == Exchange::renewed;
        // The dropped attempt becomes the new point of comparison. The generations then differ, so
        // the new pair is checked for a refresh token and remaining time before another request is
        // sent.
        seen = from;
        from = snapshot();
    }
}

// Only reports what happened and leaves the pair alone; commit applies the result. A transport
// error, a reply that is not a JSON object or an exception gives failed, the default of Outcome.
// Another status than 200, or no usable "access" text, gives refused. commit treats the two alike.
SecureTokenManager::Outcome SecureTokenManager::exchange(const Snapshot& from) {
    try {
        ordered_json body = ordered_json::object();
        body["refresh"] = from.refresh;
        http_fetch::Request request{
            .method = "POST",
            .url = api_base_url_ + "/token/refresh/",
            .headers = {"Content-Type: application/json"},
            .body = tessaro_storage::json_text(body),
            .connect_timeout = renewal_limit_,
            .stall_timeout = renewal_limit_,
            .total_timeout = renewal_limit_,
            .ca_bundle = ca_bundle_,
        };
        const http_fetch::Response reply = http_fetch::perform(request);
        // The body holds the refresh token, so it is wiped before the reply is looked at and any
        // of the returns below is taken.
        wipe(request.body);
        if (!reply.ok()) {
            logger_->error("Exception during token refresh: {}",
                           reply.error.empty() ? http_fetch::failure_name(reply.failure) : reply.error);
            return {};
        }
        if (reply.status != 200) {
            // Both held tokens are passed along, since an error reply may repeat what was sent to
            // it.
            logger_->error("Token refresh failed: {} {}", reply.status,
                           loggable_body(reply.body, {from.access, from.refresh}));
            return {Exchange::refused, {}};
        }
        const auto parsed =
            json_nested_deeper_than(reply.body) ? std::nullopt : tessaro_storage::parse_json_text(reply.body);
        if (!parsed || !parsed->is_object()) {
            logger_->error("Exception during token refresh: {}", "the reply is not a JSON object");
            return {};
        }
        const auto access = parsed->find("access");
        if (access == parsed->end() || !access->is_string() || access->get_ref<const std::string&>().empty())
            return {Exchange::refused, {}};
        return {Exchange::renewed, access->get<std::string>()};
    } catch (const std::exception& e) {
        logger_->error("Exception during token refresh: {}", e.what());
        return {};
    }
}

// True means the outcome was settled, by storing or by clearing; false means nothing was touched.
// The generation check and the change share one hold of store_mutex_, which save, load and clear
// need too, so none of them can slip in between.
bool SecureTokenManager::commit(const Snapshot& from, Outcome& outcome) {
    std::lock_guard store(store_mutex_);
    if (snapshot().generation != from.generation) return false;
    // Counts the renewal on every way out below this point, exceptions included. Without the
    // count, a thread waiting in renew would not learn that a renewal had ended and would send its
    // own. count is declared after the store lock and so is destroyed first, while that lock is
    // still held.
    struct Count {
        SecureTokenManager& self;
        ~Count() {
            std::lock_guard lock(self.pair_mutex_);
            ++self.renewals_;
        }
    } count{*this};  // also when clearing the pair throws
    if (outcome.result == Exchange::renewed) {
        try {
            // The exchange yields only an access token, so the refresh token is carried over from
            // the snapshot.
            set_pair(outcome.access, from.refresh);
            persist(outcome.access, from.refresh);
            return true;
        } catch (const std::exception& e) {
            logger_->error("Exception during token refresh: {}", e.what());
            // The new token is in memory but could not be stored. Marking the outcome failed makes
            // renew return false, and control falls through to the clearing below, so memory does
            // not keep a pair the store lacks.
            outcome.result = Exchange::failed;
        }
    }
    set_pair({}, {});
    remove_stored();
    return true;
}

// ---- device key and encrypted local JSON ----

std::string SecureTokenManager::generate_device_encryption_key_text() { return Fernet::generate_key(); }

std::string SecureTokenManager::get_device_encryption_key() {
    const std::string& p = platform();
    if (p == "android") return get_or_create_device_key_android();
    if (p == "ios") return get_or_create_device_key_ios();
    return get_or_create_device_key_desktop();
}

std::string SecureTokenManager::get_or_create_device_key_android() {
    // Look-up and creation form one step. Without the lock two threads could each make a key, and
    // the second one stored would leave data encrypted under the first unreadable.
    std::lock_guard lock(device_key_mutex());
    AndroidTokenStorage& store = *module_->android_storage();
    if (auto stored = store.get_secret_android(device_encryption_key_name_); stored && !stored->empty()) return *stored;
    std::string key = generate_device_encryption_key_text();
    // An unsaved key is never handed out, because whatever was encrypted with it could not be read
    // after a restart.
    if (!store.set_secret_android(device_encryption_key_name_, key)) {
        wipe(key);
        throw std::runtime_error("Failed to save Android device encryption key");
    }
    return key;
}

std::string SecureTokenManager::get_or_create_device_key_ios() {
    std::lock_guard lock(device_key_mutex());
    const IOSKeychain& kc = *module_->ios_kc();
    // An empty stored value counts as missing and leads to a new key, as on Android.
    if (auto stored = kc.get(device_encryption_key_name_); stored && !stored->empty()) return *stored;
    std::string key = generate_device_encryption_key_text();
    if (!kc.set(device_encryption_key_name_, key)) {
        wipe(key);
        throw std::runtime_error("Failed to save iOS device encryption key");
    }
    return key;
}

std::string SecureTokenManager::get_or_create_device_key_desktop() {
    try {
        std::lock_guard lock(key_file_mutex());
        const fs::path& path = device_encryption_key_path_;
        if (!vault_files::exists(path)) {
            std::string key = generate_device_encryption_key_text();
            if (vault_files::create_exclusive(path, key)) return key;
            wipe(key);  // made meanwhile by another process: use that one
        }
        std::string content = vault_files::read_all(path, vault_files::KEY_FILE_LIMIT);
        const auto first = content.find_first_not_of(" \t\n\r\v\f");
        const auto last = content.find_last_not_of(" \t\n\r\v\f");
        // Strips surrounding white space, such as a final line break: for 44 key characters and
        // "\n", first is 0 and last is 43, giving a length of 44. A file of nothing but white
        // space gives an empty key, which the check below rejects.
        std::string key = first == std::string::npos ? std::string() : content.substr(first, last - first + 1);
        wipe(content);
        if (!is_fernet_key(key)) {
            wipe(key);
            // A malformed key file is reported and not replaced, since a new key would not open
            // files already encrypted.
            throw std::invalid_argument("Fernet key must be 32 url-safe base64-encoded bytes.");
        }
        return key;
    } catch (const std::exception& e) {
        logger_->error("Failed to get/create desktop device encryption key: {}", e.what());
        throw;
    }
}

// The next get_device_encryption_key makes a different key, so local JSON encrypted before the
// reset can no longer be decrypted.
bool SecureTokenManager::reset_device_encryption_key() {
    const std::string& p = platform();
    if (p == "android") return module_->android_storage()->delete_secret_android(device_encryption_key_name_);
    if (p == "ios") return module_->ios_kc()->remove(device_encryption_key_name_);
    try {
        // Keeps the removal from falling between the existence check and the read in
        // get_or_create_device_key_desktop.
        std::lock_guard lock(key_file_mutex());
        vault_files::remove_if_exists(device_encryption_key_path_);
        return true;
    } catch (const std::exception& e) {
        logger_->error("Failed to reset desktop device encryption key: {}", e.what());
        return false;
    }
}

std::string SecureTokenManager::encrypt_local_json(const ordered_json& data) {
    // Checked before the key is fetched, so a rejected argument does not cause a device key to be
    // created.
    if (!data.is_object()) throw std::invalid_argument("encrypt_local_json: data must be a JSON object");
    std::string key = get_device_encryption_key();
    const Fernet fernet(key);
    wipe(key);
    std::string plain = data.dump(-1, ' ', true);
    std::string token = fernet.encrypt(plain);
    wipe(plain);
    return token;
}

ordered_json SecureTokenManager::decrypt_local_json(const std::string& encrypted) {
    std::string key = get_device_encryption_key();
    const Fernet fernet(key);
    wipe(key);
    std::string plain = fernet.decrypt(encrypted);
    auto parsed = tessaro_storage::parse_json_text(plain);
    // Wiped before the two checks, either of which may throw.
    wipe(plain);
    if (!parsed) throw std::runtime_error("Decrypted local JSON payload is not UTF-8 JSON text");
    if (!parsed->is_object()) throw std::runtime_error("Decrypted local JSON payload is not a dict");
    // *parsed is not a plain local variable, so without the move the whole document would be
    // copied.
    return std::move(*parsed);
}

bool SecureTokenManager::save_encrypted_local_json(const ordered_json& data, const fs::path& file_path) {
    // Repeats the check of encrypt_local_json outside the try block; inside it the exception would
    // be logged and turned into false instead of reaching the caller.
    if (!data.is_object()) throw std::invalid_argument("save_encrypted_local_json: data must be a JSON object");
    try {
        // Encryption comes before any change on disk, so a failure here leaves an existing file
        // and its directory untouched.
        const std::string token = encrypt_local_json(data);
        if (file_path.has_parent_path()) fs::create_directories(file_path.parent_path());
        vault_files::replace_whole(file_path, token);
        return true;
    } catch (const std::exception& e) {
        logger_->error("save_encrypted_local_json failed: {}: {}", file_path.string(), e.what());
        return false;
    }
}

ordered_json SecureTokenManager::load_encrypted_local_json(const fs::path& file_path,
                                                           std::optional<ordered_json> default_value) {
    vault_files::remove_stale_temporaries(file_path);  // the records are read at start-up
    // A missing file returns before the device key is needed, so a first start creates no key
    // here.
    if (!vault_files::exists(file_path)) return default_value ? std::move(*default_value) : ordered_json::object();
    try {
        return decrypt_local_json(vault_files::read_all(file_path, vault_files::RECORD_FILE_LIMIT));
    } catch (const std::exception& e) {
        // A wrong key, damaged data and a payload that is not an object all end here with the
        // default. The file stays in place, and a later save to the same path replaces it.
        logger_->error("load_encrypted_local_json failed: {}: {}", file_path.string(), e.what());
        return default_value ? std::move(*default_value) : ordered_json::object();
    }
}

}  // namespace token_vault
