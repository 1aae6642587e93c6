#pragma once
// File services of the vault. Every file it makes is readable and writable by
// its owner only (0600), set before any byte is written. Failures throw
// std::system_error whose text names the operation and the path, never the
// content. A symbolic link at the path itself is never followed: reading or
// writing through one fails (ELOOP), creating over one finds it existing, and
// replacing or removing acts on the link.
#include <filesystem>
#include <string>
#include <string_view>

namespace token_vault::vault_files {

// Whether something exists at the path (a dangling link does not). Never throws.
bool exists(const std::filesystem::path& path) noexcept;

std::string read_all(const std::filesystem::path& path);

// Creates the file (O_CREAT|O_EXCL, 0600), writes the bytes, syncs and closes
// it. False, touching nothing, when the file exists already. A failed write
// removes the file it created.
bool create_exclusive(const std::filesystem::path& path, std::string_view bytes);

// Creates or truncates the file, makes it 0600 (also when it existed), writes
// the bytes and closes it; syncs first when asked.
void write_in_place(const std::filesystem::path& path, std::string_view bytes, bool sync);

// Replaces the file as a whole: a 0600 temporary file beside it is written,
// synced and renamed over it. On failure the temporary file is removed and the
// old file keeps its content.
void replace_whole(const std::filesystem::path& path, std::string_view bytes);

// Removes the file when it exists; a missing file is no failure.
void remove_if_exists(const std::filesystem::path& path);

}  // namespace token_vault::vault_files
