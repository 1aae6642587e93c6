/*
 * Stores and loads whole JSON files. Saving goes from save_json, which builds the full text, to
 * atomic_write_bytes, which puts a finished temporary file in the target's place. Loading starts
 * in read_regular_file_within, which reports problems as a FileFault; read_json_file adds the
 * parsing, and load_json and the loaders for particular records turn any fault into the caller's
 * fallback. Those loaders and savers get their paths from the data directory, so a folder that
 * cannot be used still makes them throw.
 */
#include "tessaro_storage/json_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tessaro_storage/data_dir.h"
#include "tessaro_storage/json_text.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace tessaro_storage {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

// A temporary file left behind this long is stale even when its process id
// is in use again.
constexpr std::time_t stale_after_seconds = 24 * 60 * 60;

// The process id in "tmp.tessaro.<pid>.XXXXXX", or 0 for any other name.
pid_t temp_owner(std::string_view name) {
    constexpr std::string_view prefix = TEMP_FILE_PREFIX;
    // "tmp.tessaro.4711.a1B2c3" loses its prefix, from_chars reads 4711 and stops at the dot, and
    // 4711 is returned. "tmp.tessaro.4711" without the second dot gives 0, as does a number that
    // is zero or negative.
    if (name.substr(0, prefix.size()) != prefix) return 0;
    name.remove_prefix(prefix.size());
    long pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '.') return 0;
    return static_cast<pid_t>(pid);
}

}  // namespace

void remove_stale_temp_files(const fs::path& dir) {
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Cleaning up is best effort: a folder that cannot be opened is skipped without an error.
    if (dfd < 0) return;
    // On success the listing owns dfd and closedir closes it; only the failure path below closes
    // it by hand.
    DIR* listing = ::fdopendir(dfd);
    if (!listing) {
        ::close(dfd);
        return;
    }
    const pid_t self = ::getpid();
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t owner = temp_owner(entry->d_name);
        if (owner == 0) continue;
        struct stat st {};
        // Looked up relative to the open folder and without following links, so a link with a
        // matching name is left alone.
        if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // Signal 0 only asks whether the process exists. ESRCH alone means it is gone; EPERM means
        // it runs under another user, so its file stays. Files with this process's own id are
        // spared because another thread may still be writing one.
        const bool owner_gone = owner != self && ::kill(owner, 0) != 0 && errno == ESRCH;
        const bool too_old = now - st.st_mtime > stale_after_seconds;
        if (owner_gone || too_old) ::unlinkat(dfd, entry->d_name, 0);
    }
    ::closedir(listing);
}

void atomic_write_bytes(const fs::path& dst, std::string_view data) {
    fs::path dir = dst.parent_path();
    // A bare file name such as "params.dat" has no parent path; its folder is the current one.
    if (dir.empty()) dir = ".";
    create_private_directories(dir);
    remove_stale_temp_files(dir);

    // The temporary file has to lie in the target's folder, because rename works only within one
    // file system. mkostemp replaces the six X in place, so name then holds the real file name.
    std::string name = (dir / (TEMP_FILE_PREFIX + std::to_string(::getpid()) + ".XXXXXX")).string();
    int fd = mkostemp(name.data(), O_CLOEXEC);  // exclusive, mode 0600
    if (fd < 0) fail("cannot create a temporary file", dir, errno);

    // Removes the temporary file, then reports the failure.
    auto abandon = [&](const char* what, const fs::path& where, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(name.c_str());
        fail(what, where, err);
    };

    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // abandon ends in a throw, so n is not negative below.
        if (n < 0) abandon("cannot write the temporary file", name, errno);
        done += static_cast<std::size_t>(n);
    }
    // The content has to reach the disk before the rename; otherwise a crash could leave the
    // target's name on an incomplete file.
    if (::fsync(fd) != 0) abandon("cannot sync the temporary file", name, errno);
    const int closed = ::close(fd);
    // The descriptor is given up even if close failed. Without this, abandon would close the
    // number again, which another thread might have been given by then.
    fd = -1;
    if (closed != 0) abandon("cannot close the temporary file", name, errno);
    // Readers see either the old file or the whole new one. If dst is a link, the link itself is
    // replaced and not the file it points to.
    if (::rename(name.c_str(), dst.c_str()) != 0) abandon("cannot replace the file", dst, errno);
}

void save_json(const ordered_json& data, const fs::path& path) {
    if (!data.is_object()) throw std::invalid_argument("save_json: data must be a JSON object");
    const std::string text = json_text(data);
    atomic_write_bytes(path, text);
}

std::string file_fault_text(FileFault fault, std::size_t max_bytes) {
    switch (fault) {
        case FileFault::None: return {};
        case FileFault::Missing: return "missing";
        case FileFault::NotRegular: return "not a regular file";
        case FileFault::TooLarge: return "larger than " + std::to_string(max_bytes) + " bytes";
        case FileFault::Unreadable: return "unreadable";
    }
    // Reached only for a value outside the enumerators.
    return "unreadable";
}

FileBytes read_regular_file_within(const fs::path& path, std::size_t max_bytes) {
    FileBytes out;
    // No link followed at the last step; a FIFO or a device neither blocks
    // the open nor is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // ELOOP is how O_NOFOLLOW reports a link at the last component.
        out.fault = errno == ENOENT || errno == ENOTDIR ? FileFault::Missing
                    : errno == ELOOP                     ? FileFault::NotRegular
                                                         : FileFault::Unreadable;
        return out;
    }
    const auto fail = [&](FileFault fault) {
        ::close(fd);
        // Whatever was read so far is dropped and its memory released, so a fault comes without
        // partial content.
        out.bytes.clear();
        out.bytes.shrink_to_fit();
        out.fault = fault;
        return out;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(FileFault::Unreadable);
    if (!S_ISREG(st.st_mode)) return fail(FileFault::NotRegular);
    // Checked before the reserve, so an oversized file costs no memory.
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) return fail(FileFault::TooLarge);
    out.bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(FileFault::Unreadable);
        if (n == 0) break;
        // A file that grows while it is read is held to the same limit.
        if (static_cast<std::size_t>(n) > max_bytes - out.bytes.size()) return fail(FileFault::TooLarge);
        // The held size stays at or below max_bytes, so the subtraction above cannot wrap. With a
        // limit of 100 and 90 bytes held, 10 more are taken and 11 are refused.
        out.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::optional<std::string> read_regular_file(const fs::path& path, std::size_t max_bytes) {
    FileBytes read = read_regular_file_within(path, max_bytes);
    if (read.fault != FileFault::None) return std::nullopt;
    return std::move(read.bytes);
}

JsonFile read_json_file(const fs::path& path, std::size_t max_bytes) {
    JsonFile out;
    try {
        const FileBytes read = read_regular_file_within(path, max_bytes);
        if (read.fault != FileFault::None) {
            out.missing = read.fault == FileFault::Missing;
            out.fault = file_fault_text(read.fault, max_bytes);
            return out;
        }
        out.value = parse_json_text(read.bytes);
    } catch (...) {
        // An exception, such as one for lack of memory, ends as an empty value and is reported
        // below like damaged text.
        out.value.reset();
    }
    if (!out.value) out.fault = "not UTF-8 JSON";
    return out;
}

std::optional<ordered_json> load_json(const fs::path& path, std::optional<ordered_json> fallback,
                                      std::size_t max_bytes) {
    JsonFile read = read_json_file(path, max_bytes);
    // A file whose text is null yields a JSON null, which is a value and does not lead to the
    // fallback.
    if (read.value) return std::move(read.value);
    return fallback;
}

void save_params(ordered_json& params) {
    if (!params.is_object() || !params.contains("music_file"))
        throw std::invalid_argument("save_params: the settings record has no music_file");
    // music_file is held as its text in the record already; nothing to convert.
    save_json(params, params_path());
}

std::optional<ordered_json> load_params(std::optional<ordered_json> fallback) {
    // Asked for without a fallback, so that the checks below see only what the file held; the
    // caller's fallback then serves both a failed read and an unsuitable record.
    auto loaded = load_json(params_path(), std::nullopt, PARAMS_READ_LIMIT);
    if (loaded && loaded->is_object()) {
        auto it = loaded->find("music_file");
        if (it != loaded->end() && it->is_string()) return loaded;
    }
    return fallback;
}

void save_install_meta(const ordered_json& meta) { save_json(meta, meta_data_path()); }
void save_game_state(const ordered_json& state) { save_json(state, game_state_path()); }

namespace {

std::optional<ordered_json> load_object(const fs::path& path, std::optional<ordered_json> fallback,
                                       std::size_t max_bytes) {
    auto loaded = load_json(path, std::nullopt, max_bytes);
    // An array or a bare number parses well but is no record, so it is treated like a damaged
    // file.
    if (loaded && loaded->is_object()) return loaded;
    return fallback;
}

}  // namespace

std::optional<ordered_json> load_install_meta(std::optional<ordered_json> fallback) {
    return load_object(meta_data_path(), std::move(fallback), INSTALL_META_READ_LIMIT);
}

std::optional<ordered_json> load_game_state(std::optional<ordered_json> fallback) {
    return load_object(game_state_path(), std::move(fallback), GAME_STATE_READ_LIMIT);
}

}  // namespace tessaro_storage
