#pragma once
// A worker thread that can be stopped and joined within a bound: the body
// gets a stop token; stop_and_join() requests the stop, waits up to the bound
// for the body to end and joins it, or leaves it running detached (logged)
// when it does not end in time. An exception of the body is logged.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "game_clock/game_clock.h"

namespace tessaro {

class BoundedWorker {
public:
    explicit BoundedWorker(std::string name) : name_(std::move(name)) {}
    ~BoundedWorker();
    BoundedWorker(const BoundedWorker&) = delete;
    BoundedWorker& operator=(const BoundedWorker&) = delete;

    // Starts the body; a worker still running is stopped and joined first.
    void start(std::function<void(std::stop_token)> body);
    // Returns whether the body ended within `bound` (real time).
    bool stop_and_join(std::chrono::milliseconds bound);
    bool running() const;

private:
    struct Done;
    std::string name_;
    std::jthread thread_;
    std::shared_ptr<Done> done_;
};

}  // namespace tessaro
