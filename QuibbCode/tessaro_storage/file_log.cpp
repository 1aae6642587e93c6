/*
 * Writes the records of the "root" and "tessaro" loggers to one file that is rotated by size.
 * setup_file_logging builds the RotatingLogSink, gives it the line format, attaches it to both
 * loggers and sends Qt's messages the same way. Each record is formatted and written straight to
 * the descriptor in sink_it_, where a failed write becomes stored state and not an exception. The
 * start-up functions fetch the installed sink under setup_mutex and then ask it for that state
 * under the sink's own lock.
 */
#include "tessaro_storage/file_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <string>
#include <system_error>

#include <QtGlobal>
#include <QString>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include "tessaro_storage/data_dir.h"
#include "tessaro_storage/named_logger.h"

namespace fs = std::filesystem;

namespace tessaro_storage {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

}  // namespace

int open_log_file(const fs::path& path, bool truncate) {
    // O_NOFOLLOW makes the open fail on a link, O_NONBLOCK keeps a FIFO without a reader from
    // hanging it, and O_APPEND puts every write at the current end even after another writer has
    // shortened the file.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) fail("cannot open the log file", path, errno);
    struct stat st {};
    // The check is made on the open descriptor, so the file examined is the very one written
    // later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail("the log file is not a regular file", path, EINVAL);
    }
    ::fcntl(fd, F_SETFL, O_APPEND);  // blocking writes from here on
    // The mode given to open counts only for a new file; an existing one with 0644, say, is
    // narrowed here.
    if ((st.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
    if (truncate && ::ftruncate(fd, 0) != 0) {
        // Kept before close, which may overwrite errno.
        const int err = errno;
        ::close(fd);
        fail("cannot empty the log file", path, err);
    }
    return fd;
}

namespace {

void write_all(int fd, const char* data, std::size_t left, const fs::path& path) {
    while (left > 0) {
        // write may take only part of the data; the loop goes on with the rest and repeats a call
        // that a signal interrupted.
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write the log file", path, errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void start_log_afresh(const fs::path& path, std::string_view first_line) {
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link counts as present and is then
    // refused by open_log_file.
    if (!fs::exists(fs::symlink_status(path, ec))) return;
    const int fd = open_log_file(path, true);
    try {
        write_all(fd, first_line.data(), first_line.size(), path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

RotatingLogSink::RotatingLogSink(fs::path path, std::size_t max_bytes)
    : path_(std::move(path)), max_bytes_(max_bytes) {
    // Throws when the file cannot be opened, so a constructed sink starts with a valid descriptor.
    open();
}

RotatingLogSink::~RotatingLogSink() {
    if (fd_ >= 0) ::close(fd_);
}

void RotatingLogSink::open() {
    fd_ = open_log_file(path_, false);
}

void RotatingLogSink::rotate() {
    ::close(fd_);
    // Marks that no file is open: if open() below throws, the destructor closes nothing and the
    // next record tries to open again.
    fd_ = -1;
    fs::path backup = path_;
    backup += ".1";
    std::error_code ec;
    fs::remove(backup, ec);
    // Errors of both steps are ignored; if the rename fails, open() returns to the same file and
    // logging continues there.
    fs::rename(path_, backup, ec);
    open();
}

void RotatingLogSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    try {
        if (fd_ < 0) open();

        struct stat st {};
        const std::size_t size = ::fstat(fd_, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
        // With a limit of 1000000 and a file of 999950 bytes, a line of 49 bytes is still
        // appended, while one of 50 rotates first. An empty file takes a line of any length, since
        // rotating it would gain nothing.
        if (size > 0 && size + line.size() >= max_bytes_) rotate();

        write_all(fd_, line.data(), line.size(), path_);
    } catch (const fs::filesystem_error& e) {
        write_failed(e);
    }
}

void RotatingLogSink::write_failed(const fs::filesystem_error& e) {
    // Runs within sink_it_, where base_sink already holds mutex_; locking it again here would
    // deadlock.
    if (start_up_) {
        if (!kept_) kept_ = e;
        return;
    }
    if (told_) return;
    told_ = true;
    std::fprintf(stderr, "tessaro: %s; the program goes on without its log\n", e.what());
}

void RotatingLogSink::check_start_up() {
    std::lock_guard lock(mutex_);
    // Throws a copy and leaves kept_ in place, so end_start_up() still reports the same failure.
    if (kept_) throw *kept_;
}

void RotatingLogSink::end_start_up() {
    std::lock_guard lock(mutex_);
    start_up_ = false;
    // The phase is already over when this throws, and the exchange empties kept_, so a second call
    // throws nothing.
    if (kept_) throw *std::exchange(kept_, std::nullopt);
}

void RotatingLogSink::flush_() {}  // every line is written through at once

namespace {

class LevelNameFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        const std::string_view name = level_name(msg.level);
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog clones the flags whenever it clones the pattern formatter that holds them.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelNameFlag>(); }

private:
    static std::string_view level_name(spdlog::level::level_enum level) {
        switch (level) {
            case spdlog::level::trace:
            case spdlog::level::debug: return "DEBUG";
            case spdlog::level::info: return "INFO";
            case spdlog::level::warn: return "WARNING";
            case spdlog::level::err: return "ERROR";
            case spdlog::level::critical: return "CRITICAL";
            default: return "NOTSET";
        }
    }
};

// "file.ext:line" of the logging call; the base name only.
class SourceFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view file = msg.source.filename ? msg.source.filename : "";
        // "/src/ui/main.cpp" becomes "main.cpp"; a name without a slash stays whole.
        if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
        if (file.empty()) file = "unknown";
        dest.append(file.data(), file.data() + file.size());
        const std::string line = ":" + std::to_string(msg.source.line);
        dest.append(line.data(), line.data() + line.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<SourceFlag>(); }
};

void forward_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    spdlog::level::level_enum level = spdlog::level::info;
    switch (type) {
        case QtDebugMsg: level = spdlog::level::debug; break;
        case QtInfoMsg: level = spdlog::level::info; break;
        case QtWarningMsg: level = spdlog::level::warn; break;
        case QtCriticalMsg: level = spdlog::level::err; break;
        case QtFatalMsg: level = spdlog::level::critical; break;
    }
    // Qt passes no file name when it is built without message context; "qt" then takes its place.
    const spdlog::source_loc where{context.file && *context.file ? context.file : "qt", context.line,
                                   context.function ? context.function : ""};
    // The text goes in as an argument, so braces in it are not read as format placeholders.
    tessaro_log::tessaro()->log(where, level, "{}", text.toStdString());
}

std::mutex setup_mutex;
std::shared_ptr<RotatingLogSink> installed_sink;

}  // namespace

std::unique_ptr<spdlog::formatter> make_log_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // The flags must be added before set_pattern, which looks them up while it compiles the
    // pattern.
    formatter->add_flag<LevelNameFlag>('*').add_flag<SourceFlag>('&').set_pattern(
        "%Y-%m-%d %H:%M:%S | %* | %n | %& | %v");
    return formatter;
}

void setup_file_logging() {
    std::lock_guard lock(setup_mutex);
    if (installed_sink) return;

    const fs::path path = log_file_path();
    auto sink = std::make_shared<RotatingLogSink>(path);
    sink->set_formatter(make_log_formatter());

    auto root = tessaro_log::root();
    auto tessaro = tessaro_log::tessaro();
    root->set_level(spdlog::level::info);
    // spdlog does not lock a logger's sink list, so no other thread may be logging through these
    // two loggers while it changes.
    root->sinks().push_back(sink);
    tessaro->sinks().push_back(sink);
    // Set only once the file is open and the sink attached, so a call that threw earlier can be
    // repeated.
    installed_sink = sink;
    // Installed after the sinks, so the first forwarded message already reaches the file.
    qInstallMessageHandler(forward_qt_message);

    SPDLOG_LOGGER_INFO(root, "Tessaro: logging initialized -> {}", path.string());
}

void check_log_start_up() {
    std::shared_ptr<RotatingLogSink> sink;
    {
        std::lock_guard lock(setup_mutex);
        // The shared copy keeps the sink alive after setup_mutex is released, and the check, which
        // may throw, runs without that lock.
        sink = installed_sink;
    }
    if (sink) sink->check_start_up();
}

void end_log_start_up() {
    std::shared_ptr<RotatingLogSink> sink;
    {
        std::lock_guard lock(setup_mutex);
        sink = installed_sink;
    }
    if (sink) sink->end_start_up();
}

}  // namespace tessaro_storage
