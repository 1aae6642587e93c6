/*
 * Attaches an in-memory sink to a named logger for the lifetime of a LogCapture and detaches it on
 * destruction. The constructor remembers the logger's level before lowering it, and the destructor
 * puts it back. Lines are written and read under the sink's own mutex.
 */
#include "log_capture.h"

#include <algorithm>

#include "tessaro_storage/named_logger.h"

namespace tessaro_test {

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

protected:
    // base_sink calls this with mutex_ already held, so locking it here would deadlock.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // Indexed by spdlog's numeric level, so the order must match its enum: warn is 3 and gives
        // WARNING.
        static constexpr const char* kNames[] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL", "OFF"};
        lines_.push_back(std::string(kNames[msg.level]) + " | " + std::string(msg.logger_name.begin(), msg.logger_name.end()) +
                         " | " + std::string(msg.payload.begin(), msg.payload.end()));
    }
    void flush_() override {}

private:
    std::vector<std::string> lines_;
};

LogCapture::LogCapture(const std::string& logger_name)
    : logger_(tessaro_log::named_logger(logger_name)),
      sink_(std::make_shared<Sink>()),
      previous_level_(static_cast<int>(logger_->level())) {
    logger_->sinks().push_back(sink_);
    logger_->set_level(spdlog::level::debug);
}

LogCapture::~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(static_cast<spdlog::level::level_enum>(previous_level_));
}

std::vector<std::string> LogCapture::lines() const { return sink_->lines(); }

void LogCapture::clear() { sink_->clear(); }

}  // namespace tessaro_test
