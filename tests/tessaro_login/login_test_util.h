#pragma once
// Helpers of the sign-in tests: a raw HTTP client on 127.0.0.1 that sends
// bytes as given and reads the whole answer.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace login_test {

struct RawReply {
    std::string bytes;  // everything the server sent until it closed
    int status = 0;
    std::string head() const;
    std::string body() const;
    bool has_header(std::string_view name) const;  // any case
};

// Connects, sends `request` and reads until the server closes (or `limit`).
RawReply raw_request(int port, const std::string& request,
                     std::chrono::milliseconds limit = std::chrono::seconds(20));
RawReply get(int port, const std::string& target);

// A connected socket that sends nothing (closed by its destructor).
class IdleClient {
public:
    explicit IdleClient(int port);
    ~IdleClient();
    IdleClient(const IdleClient&) = delete;
    IdleClient& operator=(const IdleClient&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Whether something accepts connections on 127.0.0.1:port.
bool port_open(int port);

}  // namespace login_test
