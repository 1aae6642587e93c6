#pragma once
// The log file "tessaro.log" in the data directory, with one backup
// "tessaro.log.1", shared by the "root" and "tessaro" loggers.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

namespace tessaro_storage {

inline constexpr std::size_t LOG_ROTATION_BYTES = 1'000'000;

// Opens (creating it 0600) the log file for appending, without following a
// link at the last component; a FIFO, a device or a folder is refused without
// blocking. truncate empties it. Returns the descriptor; throws
// std::filesystem::filesystem_error.
int open_log_file(const std::filesystem::path& path, bool truncate);

// Empties an existing log file through open_log_file and writes first_line
// at its start; does nothing when there is no such file. Throws as above.
void start_log_afresh(const std::filesystem::path& path, std::string_view first_line);

// Appends one whole line per record under the sink's lock. Before a line
// that would bring a non-empty file to max_bytes or more, the file becomes
// "<path>.1" (replacing an older backup) and a new file is started. The size
// is taken from the file itself, so a truncation by another writer is seen.
// A line that cannot be written (a full disk, a file-size limit) is dropped
// and never thrown to the logger: during the start-up the first failure is
// kept for end_start_up(); afterwards the first one is told on standard
// error in one line, and the later ones silently.
class RotatingLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit RotatingLogSink(std::filesystem::path path, std::size_t max_bytes = LOG_ROTATION_BYTES);
    ~RotatingLogSink() override;

    const std::filesystem::path& path() const { return path_; }

    // Throws the first write failure kept so far, if any (start-up goes on otherwise).
    void check_start_up();
    // Ends the start-up: throws the failure kept, if any; from then on a
    // failure is told on standard error.
    void end_start_up();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void open();
    void rotate();
    void write_failed(const std::filesystem::filesystem_error& e);

    std::filesystem::path path_;
    std::size_t max_bytes_;
    int fd_ = -1;
    bool start_up_ = true;                                   // under the sink's lock
    std::optional<std::filesystem::filesystem_error> kept_;  // the start-up's first failure
    bool told_ = false;                                      // a failure after it was told
};

// "%Y-%m-%d %H:%M:%S | LEVEL | logger | file.ext:line | message", local time,
// level names DEBUG, INFO, WARNING, ERROR, CRITICAL.
std::unique_ptr<spdlog::formatter> make_log_formatter();

// Attaches the rotating sink on log_file_path() to the "root" and "tessaro"
// loggers (level INFO), forwards Qt's messages into it and writes
// "Tessaro: logging initialized -> <path>". A second call changes nothing.
// Throws when the data directory or the file cannot be created or opened.
void setup_file_logging();

// The start-up's checks of the attached sink (nothing without one): whether a
// log line failed so far, and the end of the start-up (RotatingLogSink).
void check_log_start_up();
void end_log_start_up();

}  // namespace tessaro_storage
