/*
 * Carries out the logger handle's calls on spdlog. The header's level calls end in write, which
 * formats the line once and passes it on, while named_logger finds or creates the logger in
 * spdlog's registry, so handles of one name share level and sinks.
 */
#include "tessaro_storage/named_logger.h"

#include <spdlog/spdlog.h>

namespace tessaro_log {

// Level converts by a plain number cast, so a renumbered spdlog enum must stop the build here.
static_assert(static_cast<int>(spdlog::level::trace) == 0 && static_cast<int>(spdlog::level::debug) == 1 &&
              static_cast<int>(spdlog::level::info) == 2 && static_cast<int>(spdlog::level::warn) == 3 &&
              static_cast<int>(spdlog::level::err) == 4 && static_cast<int>(spdlog::level::critical) == 5 &&
              static_cast<int>(spdlog::level::off) == 6);

namespace {
spdlog::level::level_enum to_spdlog(Level lvl) { return lvl; }
}  // namespace

// Returns the logger's own vector, so changes reach every handle on it; logger_ must not be null.
std::vector<spdlog::sink_ptr>& Logger::sinks() const { return logger_->sinks(); }
void Logger::set_level(Level lvl) const { logger_->set_level(to_spdlog(lvl)); }
Level Logger::level() const { return logger_->level(); }
bool Logger::should_log(Level lvl) const { return logger_->should_log(to_spdlog(lvl)); }
void Logger::flush() const { logger_->flush(); }
const std::string& Logger::name() const { return logger_->name(); }

void Logger::write(const SourcePlace& where, Level lvl, fmt::string_view format, fmt::format_args args) const {
    const auto level = to_spdlog(lvl);
    // With backtrace on, a debug line at level info is still formatted, because spdlog stores it
    // for a later dump.
    if (!logger_->should_log(level) && !logger_->should_backtrace()) return;
    spdlog::memory_buf_t text;
    fmt::vformat_to(fmt::appender(text), format, args);
    // Passed as finished text, so braces from an argument are not read as placeholders.
    logger_->log(spdlog::source_loc{where.filename, where.line, where.funcname}, level,
                 spdlog::string_view_t(text.data(), text.size()));
}

Logger named_logger(const std::string& name) {
    if (auto existing = spdlog::get(name)) return existing;
    // Starts without sinks: lines logged before one is attached are lost.
    auto created = std::make_shared<spdlog::logger>(name);
    created->set_level(spdlog::level::info);
    try {
        spdlog::register_logger(created);
    } catch (const spdlog::spdlog_ex&) {
        return spdlog::get(name);  // another module registered it first
    }
    return created;
}

}  // namespace tessaro_log
