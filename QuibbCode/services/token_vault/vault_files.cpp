#include "services/token_vault/vault_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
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
    if (::close(fd.release()) != 0 && errno != EINTR) fail(errno, "close", path);
}

// Makes a new name in the folder durable; a failure here loses nothing already written.
void sync_folder(const fs::path& dir) {
    Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
}

}  // namespace

bool exists(const fs::path& path) noexcept {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string read_all(const fs::path& path, std::size_t limit) {
    // Non-blocking: opening a FIFO must not wait for a writer.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) fail(errno, "open", path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(errno, "stat", path);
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
        if (out.size() + static_cast<std::size_t>(n) > limit) fail(EFBIG, "read", path);  // it grew meanwhile
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

bool create_exclusive(const fs::path& path, std::string_view bytes) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string temp = (dir / ("." + path.filename().string() + ".new.XXXXXX")).string();
    Fd fd(::mkstemp(temp.data()));  // 0600
    if (fd.get() < 0) fail(errno, "create", fs::path(temp));
    bool linked = false;
    try {
        write_fully(fd.get(), bytes, temp);
        if (::fsync(fd.get()) != 0) fail(errno, "sync", temp);
        close_checked(fd, temp);
        if (::link(temp.c_str(), path.c_str()) != 0) {
            if (errno != EEXIST) fail(errno, "create", path);
        } else {
            linked = true;
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    ::unlink(temp.c_str());
    if (linked) sync_folder(dir);
    return linked;
}

void write_in_place(const fs::path& path, std::string_view bytes, bool sync) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) fail(errno, "open", path);
    if (::fchmod(fd.get(), 0600) != 0) fail(errno, "chmod", path);
    write_fully(fd.get(), bytes, path);
    if (sync && ::fsync(fd.get()) != 0) fail(errno, "sync", path);
    close_checked(fd, path);
}

void replace_whole(const fs::path& path, std::string_view bytes) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string temp = (dir / ("." + path.filename().string() + ".tmp.XXXXXX")).string();
    Fd fd(::mkstemp(temp.data()));  // 0600
    if (fd.get() < 0) fail(errno, "create", fs::path(temp));
    try {
        write_fully(fd.get(), bytes, temp);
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
