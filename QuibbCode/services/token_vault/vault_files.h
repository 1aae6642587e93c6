#pragma once
// File services of the vault. Every file it makes is readable and writable by
// its owner only (0600), set before any byte is written. Failures throw
// std::system_error whose text names the operation and the path, never the
// content. A symbolic link at the path itself is never followed: reading or
// writing through one fails (ELOOP), creating over one finds it existing, and
// replacing or removing acts on the link.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace token_vault::vault_files {

// Read limits: a key file holds 44 characters, the token file one Fernet
// token of two tokens, the other records a small encrypted JSON object.
inline constexpr std::size_t KEY_FILE_LIMIT = 4u << 10;
inline constexpr std::size_t TOKEN_FILE_LIMIT = 256u << 10;
inline constexpr std::size_t RECORD_FILE_LIMIT = 4u << 20;

// Whether something exists at the path (a dangling link does not). Never throws.
bool exists(const std::filesystem::path& path) noexcept;

// The whole content of a regular file of at most `limit` bytes. Anything
// else fails without blocking or reading it: a FIFO, a device, a folder
// (EINVAL "not a regular file"), a larger file (EFBIG).
std::string read_all(const std::filesystem::path& path, std::size_t limit);

// Temporary files are named ".<file name>.tmp.<pid>.XXXXXX" (a replacement)
// and ".<file name>.new.<pid>.XXXXXX" (a creation), beside the file.

// Makes the file appear whole or not at all: a 0600 temporary file beside it
// is written and synced, then linked into place. False, touching nothing,
// when something exists at the path already (another process may have won:
// its file is whole). The temporary file is always removed.
bool create_exclusive(const std::filesystem::path& path, std::string_view bytes);

// Replaces the file as a whole: the stale temporary files of the path are
// removed, then a 0600 temporary file beside it is written, synced and renamed
// over it, and the folder is synced. After a kill at any point the file holds
// its old content or the new one, and at most the one temporary file of the
// killed process is left. On failure the temporary file is removed and the
// old file keeps its content. With `refuse_link`, a link at the path fails
// (ELOOP) and stays.
void replace_whole(const std::filesystem::path& path, std::string_view bytes, bool refuse_link = false);

// Removes the temporary files of the path left by processes that no longer
// run (or older than a day, or named without a process), never those of a
// process still running. Never throws.
void remove_stale_temporaries(const std::filesystem::path& path) noexcept;

// Removes the file when it exists; a missing file is no failure.
void remove_if_exists(const std::filesystem::path& path);

}  // namespace token_vault::vault_files
