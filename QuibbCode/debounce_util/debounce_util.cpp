/*
 * Gates signal firings by the time since the last accepted run, and logs handler exceptions.
 */
#include "debounce_util/debounce_util.h"

#include <spdlog/spdlog.h>

#include "tessaro_storage/named_logger.h"

namespace debounce_util {

Throttle::Throttle(double min_interval_seconds) : min_interval_(min_interval_seconds) {}

bool Throttle::try_accept(Clock::time_point now) {
    if (ran_) {
        const std::chrono::duration<double> since = now - last_run_;
        // Dropped firings leave last_run_ unchanged; with an interval of 0.5, a firing exactly 0.5
        // s later passes.
        if (since.count() < min_interval_) return false;
    }
    ran_ = true;
    last_run_ = now;
    return true;
}

void report_handler_failure(const char* what) {
    SPDLOG_LOGGER_ERROR(tessaro_log::tessaro(), "Handler failed: {}", what);
}

}  // namespace debounce_util
