#pragma once
// Test helper: captures the lines written to the "tessaro" logger while alive,
// each as "LEVEL | logger | message", at debug level.
#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace rules_test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines() const;

private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    int previous_level_;
};

}  // namespace rules_test
