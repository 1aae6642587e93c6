#pragma once
// Between the loopback server and the module that serves it with the HTTP
// library (libloopback_http.so, beside libtessaro): the library and the TLS
// set-up it runs as it loads are kept out of the program's start, and loaded
// by the first sign-in that listens.
#include <chrono>
#include <functional>
#include <stop_token>

#include "tessaro/signin/loopback_server.h"

namespace tessaro::signin {

class LoopbackEngine {
public:
    virtual ~LoopbackEngine() = default;
    virtual int port() const = 0;
    virtual void serve_until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done,
                             std::stop_token stop) = 0;
    virtual void close() = 0;
};

}  // namespace tessaro::signin

// The module's entry: a server bound and listening as LoopbackServer's
// constructor describes; throws as it does.
extern "C" tessaro::signin::LoopbackEngine* tessaro_loopback_open(const tessaro::signin::LoopbackOptions& options,
                                                                   tessaro::signin::RequestHandler handler);
