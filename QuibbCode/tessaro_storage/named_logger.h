#pragma once
// The two named loggers of the system: "root" (the application module) and
// "tessaro" (every other module). Either may be asked for before the log file
// exists; the file handler is attached to both once it is set up.
//
// A Logger is a handle on one spdlog logger whose level calls (info, warn, ...)
// record the file and line of their caller: the format string is taken through
// LocatedFormat, whose constructor captures the call site. Code that wants the
// plain spdlog logger converts the handle or calls get() and includes
// <spdlog/logger.h> itself: this header declares the logger only, and the
// lines are formatted and handed to it out of line.
#include <memory>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/core.h>

namespace spdlog {
class logger;
namespace sinks {
class sink;
}
}  // namespace spdlog

namespace tessaro_log {

// A log level, numbered as spdlog numbers its levels (trace 0 .. off 6); it
// converts to and from spdlog::level::level_enum.
class Level {
public:
    explicit constexpr Level(int value) : value_(value) {}
    template <typename E>
        requires std::is_enum_v<E>
    constexpr Level(E level) : value_(static_cast<int>(level)) {}  // NOLINT: implicit by design
    template <typename E>
        requires std::is_enum_v<E>
    constexpr operator E() const {  // NOLINT
        return static_cast<E>(value_);
    }
    explicit constexpr operator int() const { return value_; }

private:
    int value_;
};

namespace level {
inline constexpr Level trace{0};
inline constexpr Level debug{1};
inline constexpr Level info{2};
inline constexpr Level warn{3};
inline constexpr Level err{4};
inline constexpr Level critical{5};
inline constexpr Level off{6};
}  // namespace level

// Where a line was written; spdlog::source_loc has the same members.
struct SourcePlace {
    const char* filename = nullptr;
    int line = 0;
    const char* funcname = nullptr;
};

// A compile-time checked format string together with the place it was written.
template <typename... Args>
struct LocatedFormat {
    fmt::format_string<Args...> text;
    SourcePlace where;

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
        write_line(f, level::trace, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void debug(located_format_t<Args...> f, Args&&... args) const {
        write_line(f, level::debug, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void info(located_format_t<Args...> f, Args&&... args) const {
        write_line(f, level::info, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void warn(located_format_t<Args...> f, Args&&... args) const {
        write_line(f, level::warn, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void error(located_format_t<Args...> f, Args&&... args) const {
        write_line(f, level::err, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void critical(located_format_t<Args...> f, Args&&... args) const {
        write_line(f, level::critical, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void log(Level lvl, located_format_t<Args...> f, Args&&... args) const {
        write_line(f, lvl, std::forward<Args>(args)...);
    }
    // The form of the SPDLOG_LOGGER_* macros and of forwarded messages that
    // carry their own origin (a SourcePlace or a spdlog::source_loc).
    template <typename Place, typename... Args>
        requires requires(const Place& p) {
            p.filename;
            p.line;
            p.funcname;
        }
    void log(const Place& where, Level lvl, fmt::format_string<Args...> f, Args&&... args) const {
        write(SourcePlace{where.filename, where.line, where.funcname}, lvl, f, fmt::make_format_args(args...));
    }

    std::vector<std::shared_ptr<spdlog::sinks::sink>>& sinks() const;
    void set_level(Level lvl) const;
    Level level() const;
    bool should_log(Level lvl) const;
    void flush() const;
    const std::string& name() const;

    friend bool operator==(const Logger& a, const Logger& b) { return a.logger_ == b.logger_; }

private:
    template <typename... Args>
    void write_line(const located_format_t<Args...>& f, Level lvl, Args&&... args) const {
        write(f.where, lvl, f.text, fmt::make_format_args(args...));
    }
    // Formats and hands the line to the logger when its level lets it through.
    void write(const SourcePlace& where, Level lvl, fmt::string_view format, fmt::format_args args) const;

    std::shared_ptr<spdlog::logger> logger_;
};

// The logger of that name, created (at level info) and registered on first use.
Logger named_logger(const std::string& name);

inline Logger root() { return named_logger("root"); }
inline Logger tessaro() { return named_logger("tessaro"); }

}  // namespace tessaro_log
