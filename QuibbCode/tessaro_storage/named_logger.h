#pragma once
// The two named loggers of the system: "root" (the application module) and
// "tessaro" (every other module). Either may be asked for before the log file
// exists; the file handler is attached to both once it is set up.
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace tessaro_log {

inline std::shared_ptr<spdlog::logger> named_logger(const std::string& name) {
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

inline std::shared_ptr<spdlog::logger> root() { return named_logger("root"); }
inline std::shared_ptr<spdlog::logger> tessaro() { return named_logger("tessaro"); }

}  // namespace tessaro_log
