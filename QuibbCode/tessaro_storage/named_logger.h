#pragma once
// The two named loggers of the system: "root" (the application module) and
// "tessaro" (every other module). Either may be asked for before the log file
// exists; the file handler is attached to both once it is set up.
//
// A Logger is a handle on one spdlog logger whose level calls (info, warn, ...)
// record the file and line of their caller: the format string is taken through
// LocatedFormat, whose constructor captures the call site. Code that wants the
// plain spdlog logger converts the handle or calls get().
#include <memory>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include <spdlog/spdlog.h>

namespace tessaro_log {

// A compile-time checked format string together with the place it was written.
template <typename... Args>
struct LocatedFormat {
    fmt::format_string<Args...> text;
    spdlog::source_loc where;

    template <typename S>
        requires std::is_convertible_v<const S&, fmt::string_view>
    consteval LocatedFormat(const S& s, std::source_location loc = std::source_location::current())
        : text(s), where{loc.file_name(), static_cast<int>(loc.line()), loc.function_name()} {}
};

template <typename... Args>
using located_format_t = LocatedFormat<std::type_identity_t<Args>...>;

class Logger {
public:
    Logger() = default;
    Logger(std::nullptr_t) {}  // NOLINT
    Logger(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}  // NOLINT: implicit by design

    // logger->info(...) reads as with a spdlog pointer.
    const Logger* operator->() const { return this; }
    explicit operator bool() const { return static_cast<bool>(logger_); }
    operator std::shared_ptr<spdlog::logger>() const { return logger_; }  // NOLINT
    const std::shared_ptr<spdlog::logger>& get() const { return logger_; }
    spdlog::logger& operator*() const { return *logger_; }

    template <typename... Args>
    void trace(located_format_t<Args...> f, Args&&... args) const {
        write_line(f, spdlog::level::trace, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void debug(located_format_t<Args...> f, Args&&... args) const {
        write_line(f, spdlog::level::debug, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void info(located_format_t<Args...> f, Args&&... args) const {
        write_line(f, spdlog::level::info, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void warn(located_format_t<Args...> f, Args&&... args) const {
        write_line(f, spdlog::level::warn, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void error(located_format_t<Args...> f, Args&&... args) const {
        write_line(f, spdlog::level::err, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void critical(located_format_t<Args...> f, Args&&... args) const {
        write_line(f, spdlog::level::critical, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void log(spdlog::level::level_enum level, located_format_t<Args...> f, Args&&... args) const {
        write_line(f, level, std::forward<Args>(args)...);
    }
    // The form of the SPDLOG_LOGGER_* macros and of forwarded messages that carry their own origin.
    template <typename... Args>
    void log(spdlog::source_loc where, spdlog::level::level_enum level, fmt::format_string<Args...> f,
             Args&&... args) const {
        logger_->log(where, level, f, std::forward<Args>(args)...);
    }

    std::vector<spdlog::sink_ptr>& sinks() const { return logger_->sinks(); }
    void set_level(spdlog::level::level_enum level) const { logger_->set_level(level); }
    spdlog::level::level_enum level() const { return logger_->level(); }
    bool should_log(spdlog::level::level_enum level) const { return logger_->should_log(level); }
    void flush() const { logger_->flush(); }
    const std::string& name() const { return logger_->name(); }

    friend bool operator==(const Logger& a, const Logger& b) { return a.logger_ == b.logger_; }

private:
    template <typename... Args>
    void write_line(const located_format_t<Args...>& f, spdlog::level::level_enum level, Args&&... args) const {
        logger_->log(f.where, level, f.text, std::forward<Args>(args)...);
    }

    std::shared_ptr<spdlog::logger> logger_;
};

inline Logger named_logger(const std::string& name) {
    if (auto existing = spdlog::get(name)) return existing;
    auto created = std::make_shared<spdlog::logger>(name);
    created->set_level(spdlog::level::info);
    try {
        spdlog::register_logger(created);
    } catch (const spdlog::spdlog_ex&) {
        return spdlog::get(name);  // another module registered it first
    }
    return created;
}

inline Logger root() { return named_logger("root"); }
inline Logger tessaro() { return named_logger("tessaro"); }

}  // namespace tessaro_log
