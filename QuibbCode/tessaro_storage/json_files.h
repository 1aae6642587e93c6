#pragma once
// Records stored as JSON files in the data directory, replaced atomically.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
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

// Read limits of the records: a larger file is damaged and is not read.
inline constexpr std::size_t PARAMS_READ_LIMIT = 256 * 1024;
inline constexpr std::size_t INSTALL_META_READ_LIMIT = 256 * 1024;
inline constexpr std::size_t GAME_STATE_READ_LIMIT = 4 * 1024 * 1024;
// Any other JSON file read through load_json.
inline constexpr std::size_t JSON_READ_LIMIT = 4 * 1024 * 1024;

enum class FileFault { None, Missing, NotRegular, TooLarge, Unreadable };

// A few words for a log line: "missing", "not a regular file", "larger than
// N bytes", "unreadable"; empty for None.
std::string file_fault_text(FileFault fault, std::size_t max_bytes);

struct FileBytes {
    std::string bytes;  // the whole content when fault is None
    FileFault fault = FileFault::None;
};

// The whole content of a regular file of at most max_bytes, opened without
// following a link at the last component and without blocking. A link, a
// FIFO, a device or a folder is NotRegular and is never read; a larger file
// is TooLarge and is not read. Never throws std::filesystem errors.
FileBytes read_regular_file_within(const std::filesystem::path& path, std::size_t max_bytes);

// The content of read_regular_file_within(path, max_bytes), nullopt on any fault.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes = JSON_READ_LIMIT);

// data must be an object (std::invalid_argument otherwise); the text is
// complete before any file is touched.
void save_json(const nlohmann::ordered_json& data, const std::filesystem::path& path);

// The parsed value of any kind, or fallback for a missing, unreadable,
// oversized or damaged file. Never throws.
std::optional<nlohmann::ordered_json> load_json(const std::filesystem::path& path,
                                                std::optional<nlohmann::ordered_json> fallback = std::nullopt,
                                                std::size_t max_bytes = JSON_READ_LIMIT);

// The parsed value, or nullopt with `fault` saying what was wrong (the words
// of file_fault_text, or "not UTF-8 JSON"); `missing` tells a file that is not
// there from a damaged one. Never throws.
struct JsonFile {
    std::optional<nlohmann::ordered_json> value;
    std::string fault;
    bool missing = false;
};
JsonFile read_json_file(const std::filesystem::path& path, std::size_t max_bytes);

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
