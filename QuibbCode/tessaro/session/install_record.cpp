/*
 * Gives each installation a lasting random id and keeps the version and platform stored beside it
 * current. A start reads the stored record, checks its shape and either updates it in place or
 * sets it aside and builds a new one. The shape check comes first because the later steps read the
 * values as strings without testing them again.
 */
#include "tessaro/session/install_record.h"

#include <time.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "tessaro_storage/data_dir.h"
#include "tessaro_storage/json_files.h"
#include "tessaro/session/settings.h"

namespace tessaro {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

std::string new_install_id() {
    std::random_device rd;
    std::array<unsigned char, 16> b{};
    for (auto& byte : b) byte = static_cast<unsigned char>(rd() & 0xff);
    // Keeps the low four bits and forces the high ones to 4, so 0xab becomes 0x4b.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    // Forces the top two bits to 10, so 0xff becomes 0xbf and this group starts with 8, 9, a or b.
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    // 32 hex digits, 4 hyphens and the closing null make 37.
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string utc_date_today() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    // Fills the caller's own struct, unlike gmtime, whose result is shared between calls.
    gmtime_r(&now, &tm);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
    return out;
}

// A missing key is no fault; only a present key of another kind is. The text returned becomes the
// reason handed to keep_damaged_file.
std::optional<std::string> install_meta_fault(const ordered_json& record) {
    if (!record.is_object()) return "not a JSON object";
    for (const char* key : {"install_id", "first_seen", "app_version", "platform"}) {
        const auto it = record.find(key);
        if (it != record.end() && !it->is_string()) return std::string("\"") + key + "\" is not a text";
    }
    return std::nullopt;
}

InstallRecord load_or_create_install_meta(const std::string& app_version, const std::string& platform) {
    const fs::path path = tessaro_storage::meta_data_path();
    InstallRecord out;
    std::error_code ec;
    // With `ec` passed, a failed check does not throw but reads as "no file", which leads to a new
    // record.
    if (fs::exists(path, ec)) {
        const tessaro_storage::JsonFile stored =
            tessaro_storage::read_json_file(path, tessaro_storage::INSTALL_META_READ_LIMIT);
        // A value that was read still has to pass the shape check; otherwise the reader's own
        // fault counts. The dereference below relies on the reader giving a fault whenever it
        // gives no value.
        const std::optional<std::string> fault = stored.value ? install_meta_fault(*stored.value) : stored.fault;
        if (!fault) {
            out.install_meta = *stored.value;
            bool changed = false;
            for (const auto& [key, value] : {std::pair{"app_version", &app_version}, std::pair{"platform", &platform}}) {
                const auto it = out.install_meta.find(key);
                if (it == out.install_meta.end() || *it != *value) {
                    out.install_meta[key] = *value;
                    changed = true;
                }
            }
            if (changed) tessaro_storage::save_install_meta(out.install_meta);
            // A stored record without an id is not given one, so INSTALL_ID stays empty. The
            // conversion cannot fail, as the check above admitted only a string here.
            if (const auto it = out.install_meta.find("install_id"); it != out.install_meta.end())
                out.INSTALL_ID = it->get<std::string>();
            return out;
        }
        // Has to come before the save below, while the damaged content is still there to keep.
        keep_damaged_file(path, *fault);
    }
    out.install_meta = ordered_json::object();
    out.install_meta["install_id"] = new_install_id();
    out.install_meta["first_seen"] = utc_date_today();
    out.install_meta["app_version"] = app_version;
    out.install_meta["platform"] = platform;
    tessaro_storage::save_install_meta(out.install_meta);
    out.INSTALL_ID = out.install_meta["install_id"].get<std::string>();
    return out;
}

}  // namespace tessaro
