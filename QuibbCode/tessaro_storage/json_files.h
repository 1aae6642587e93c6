#pragma once
// Records stored as JSON files in the data directory, replaced atomically.
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessaro_storage {

// Temporary files of atomic_write_bytes are "tmp.tessaro.<pid>.XXXXXX".
inline constexpr const char* TEMP_FILE_PREFIX = "tmp.tessaro.";

// Replaces dst as a whole: a temporary file beside it is written, synced and
// renamed over dst. Missing folders are created 0700, and stale temporary
// files in dst's folder are removed first. On failure the temporary file is
// removed and the error (std::filesystem::filesystem_error) is thrown; dst
// keeps its old content.
void atomic_write_bytes(const std::filesystem::path& dst, std::string_view data);

// Removes the temporary files in dir whose process no longer runs, or that
// are older than a day. Other files, links and folders are left alone.
void remove_stale_temp_files(const std::filesystem::path& dir);

// The whole content of a regular file, opened without following a link at
// the last component and without blocking; nullopt for a link, a FIFO, a
// device, a folder, a missing or unreadable file.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

// data must be an object (std::invalid_argument otherwise); the text is
// complete before any file is touched.
void save_json(const nlohmann::ordered_json& data, const std::filesystem::path& path);

// The parsed value of any kind, or fallback for a missing, unreadable or
// damaged file. Never throws.
std::optional<nlohmann::ordered_json> load_json(const std::filesystem::path& path,
                                                std::optional<nlohmann::ordered_json> fallback = std::nullopt);

// The settings record; it must hold "music_file" (std::invalid_argument
// otherwise, before anything is written).
void save_params(nlohmann::ordered_json& params);
// The stored settings when they are an object with a "music_file" text,
// otherwise fallback.
std::optional<nlohmann::ordered_json> load_params(std::optional<nlohmann::ordered_json> fallback = std::nullopt);

void save_install_meta(const nlohmann::ordered_json& meta);
void save_game_state(const nlohmann::ordered_json& state);
// The stored object, or fallback when the file is missing, damaged or holds
// something other than an object.
std::optional<nlohmann::ordered_json> load_install_meta(std::optional<nlohmann::ordered_json> fallback = std::nullopt);
std::optional<nlohmann::ordered_json> load_game_state(std::optional<nlohmann::ordered_json> fallback = std::nullopt);

}  // namespace tessaro_storage
