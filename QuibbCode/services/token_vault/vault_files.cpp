/*
 * Reads small files under a size limit and writes new content through a temporary file in the
 * target's own folder. The content is written, synced and closed before the final name refers to
 * it; a creation then enters by link, a replacement by rename. Temporary names carry the process
 * id, which the cleanup before each replacement uses to tell abandoned files from those in use.
 * System call errors travel as exceptions built by fail, except in the cleanup, the existence test
 * and the folder sync, which carry on quietly.
 */
#include "services/token_vault/vault_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace token_vault::vault_files {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(int err, const char* what, const fs::path& path) {
    throw std::system_error(err, std::generic_category(), std::string(what) + " " + path.string());
}

// Closes the descriptor when it leaves scope, unless released.
class Fd {
public:
    // Accepts a negative descriptor, so the result of open can be wrapped first and checked
    // through get() afterwards.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// A write may take only part of the bytes: if 4 of 10 go through, the next round starts at offset
// 4. An interrupted write is repeated from the same offset.
void write_fully(int fd, std::string_view bytes, const fs::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "write", path);
        }
        done += static_cast<std::size_t>(n);
    }
}

void close_checked(Fd& fd, const fs::path& path) {
    // Ownership is given up before the close, so the destructor cannot close the same number again
    // when this throws. An interrupted close is not repeated, because the number may already
    // belong to another file.
    if (::close(fd.release()) != 0 && errno != EINTR) fail(errno, "close", path);
}

// Makes a new name in the folder durable; a failure here loses nothing already written.
void sync_folder(const fs::path& dir) {
    Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
}

// A bare file name has an empty parent path, which open would reject.
fs::path folder_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// ".<file name>.<kind>." of the path's temporary files.
std::string temp_prefix(const fs::path& path, const char* kind) {
    return "." + path.filename().string() + "." + kind + ".";
}

// A temporary file's template: the prefix, this process and six random characters.
std::string temp_template(const fs::path& path, const char* kind) {
    // For "/v/token", kind "tmp" and process 812 this gives "/v/.token.tmp.812.XXXXXX". Staying in
    // the target's folder keeps both names on one file system, as link and rename require.
    return (folder_of(path) / (temp_prefix(path, kind) + std::to_string(::getpid()) + ".XXXXXX")).string();
}

// A temporary file left this long is stale even when its process id runs again.
constexpr std::time_t STALE_AFTER_SECONDS = 24 * 60 * 60;

// The process in the rest of a temporary file's name ("<pid>.XXXXXX"), or 0
// when it names none (the form of older versions, ".XXXXXX" alone).
pid_t temp_owner(std::string_view rest) {
    long pid = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // "812.aB3xYz" gives 812; ".aB3xYz" has no leading digits and "812" has no dot, so both give
    // 0.
    if (ec != std::errc() || pid <= 0 || end == rest.data() + rest.size() || *end != '.') return 0;
    return static_cast<pid_t>(pid);
}

}  // namespace

void remove_stale_temporaries(const fs::path& path) noexcept {
    const std::string replacing = temp_prefix(path, "tmp"), creating = temp_prefix(path, "new");
    const int dfd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    // On success the stream owns dfd, and closedir closes both; only the failure branch closes it
    // by hand.
    DIR* listing = ::fdopendir(dfd);
    if (listing == nullptr) {
        ::close(dfd);
        return;
    }
    const pid_t self = ::getpid();
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        std::string_view rest;
        if (name.starts_with(replacing))
            rest = name.substr(replacing.size());
        else if (name.starts_with(creating))
            rest = name.substr(creating.size());
        else
            continue;
        struct stat st {};
        // Inspects the entry itself, not a link's target, so links and folders with a matching
        // name are left alone.
        if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const pid_t owner = temp_owner(rest);
        // Signal 0 only probes for the process. Just ESRCH proves it gone; a process of another
        // user fails with EPERM and still counts as running.
        const bool owner_gone = owner == 0 || (owner != self && ::kill(owner, 0) != 0 && errno == ESRCH);
        if (owner_gone || now - st.st_mtime > STALE_AFTER_SECONDS) ::unlinkat(dfd, entry->d_name, 0);
    }
    ::closedir(listing);
}

bool exists(const fs::path& path) noexcept {
    std::error_code ec;
    // An error while looking, such as a folder without search permission, also reads as false.
    return fs::exists(path, ec);
}

std::string read_all(const fs::path& path, std::size_t limit) {
    // Non-blocking: opening a FIFO must not wait for a writer.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) fail(errno, "open", path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(errno, "stat", path);
    // Type and size are taken from the open descriptor, so they describe the very file that is
    // read even if the path is replaced meanwhile.
    if (!S_ISREG(st.st_mode)) fail(EINVAL, "not a regular file", path);
    if (static_cast<std::uint64_t>(st.st_size) > limit) fail(EFBIG, "read", path);
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "read", path);
        }
        if (n == 0) break;
        // The size seen earlier is only a snapshot, so the limit is checked again before each
        // append.
        if (out.size() + static_cast<std::size_t>(n) > limit) fail(EFBIG, "read", path);  // it grew meanwhile
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

bool create_exclusive(const fs::path& path, std::string_view bytes) {
    const fs::path dir = folder_of(path);
    std::string temp = temp_template(path, "new");
    // mkostemp replaces the X characters inside temp, so from here on temp holds the real name.
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));  // 0600
    if (fd.get() < 0) fail(errno, "create", fs::path(temp));
    bool linked = false;
    try {
        write_fully(fd.get(), bytes, temp);
        if (::fsync(fd.get()) != 0) fail(errno, "sync", temp);
        close_checked(fd, temp);
        // Unlike rename, link refuses an existing name, so of two processes creating the same file
        // exactly one succeeds; the other gets EEXIST and returns false.
        if (::link(temp.c_str(), path.c_str()) != 0) {
            if (errno != EEXIST) fail(errno, "create", path);
        } else {
            linked = true;
        }
    } catch (...) {
        ::unlink(temp.c_str());
        // The temporary name is already gone; the first error goes on to the caller, and Fd closes
        // the descriptor if it is still open.
        throw;
    }
    ::unlink(temp.c_str());
    if (linked) sync_folder(dir);
    return linked;
}

void replace_whole(const fs::path& path, std::string_view bytes, bool refuse_link) {
    const fs::path dir = folder_of(path);
    if (refuse_link) {
        struct stat st {};
        // A failed lstat, as for a file that does not exist yet, is no obstacle. Without
        // refuse_link, the rename below replaces the link itself and leaves its target alone.
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) fail(ELOOP, "open", path);
    }
    remove_stale_temporaries(path);
    std::string temp = temp_template(path, "tmp");
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));  // 0600
    if (fd.get() < 0) fail(errno, "create", fs::path(temp));
    try {
        write_fully(fd.get(), bytes, temp);
        // Must come before the rename; otherwise a crash could leave the final name on content
        // that never reached the disk.
        if (::fsync(fd.get()) != 0) fail(errno, "sync", temp);
        close_checked(fd, temp);
        if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno, "rename", path);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    sync_folder(dir);  // the rename itself
}

void remove_if_exists(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail(errno, "remove", path);
}

}  // namespace token_vault::vault_files
