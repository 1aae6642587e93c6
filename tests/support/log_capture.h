#pragma once
// Captures whole lines written to one named logger while alive, each as
// "LEVEL | logger | message" with the level names of the log file (DEBUG,
// INFO, WARNING, ERROR, CRITICAL). Lowers the logger's level to debug and
// restores it afterwards. Thread-safe.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

namespace tessaro_test {

class LogCapture {
public:
    explicit LogCapture(const std::string& logger_name = "tessaro");
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    void clear();

private:
    class Sink;
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<Sink> sink_;
    int previous_level_;
};

}  // namespace tessaro_test
