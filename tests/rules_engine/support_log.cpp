/*
 * Adds a sink to the library's shared logger for as long as the object lives, so a test can read
 * back what was logged.
 */
#include "support_log.h"

#include <algorithm>

#include "rules_engine/rules_engine.h"

namespace rules_test {

// The sink writes into stream_, so stream_ must be declared before sink_.
LogCapture::LogCapture()
    : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)),
      previous_level_(static_cast<int>(rules_engine::logger()->level())) {
    sink_->set_pattern("%L | %n | %v");
    sink_->set_level(spdlog::level::trace);
    rules_engine::logger()->sinks().push_back(sink_);
    rules_engine::logger()->set_level(spdlog::level::debug);
}

LogCapture::~LogCapture() {
    // The logger shares ownership of the sink; left in the list, it would write to a destroyed
    // stream.
    auto& sinks = rules_engine::logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    rules_engine::logger()->set_level(static_cast<spdlog::level::level_enum>(previous_level_));
}

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> out;
    std::istringstream in(stream_.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace rules_test
