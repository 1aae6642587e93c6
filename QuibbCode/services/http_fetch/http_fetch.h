#pragma once
// The one libcurl wrapper: a synchronous transfer on the caller's thread.
// libcurl lives in the module libhttp_fetch_curl.so beside this library,
// loaded by the first transfer (or global_init), not with the program.
// Every limit holds against a name server that never answers: the lookup's
// thread is left behind rather than waited for.
// TLS always verifies the peer and the host name, against `ca_bundle` when set.
// No Qt inside; safe to call from any thread: the first transfer loads the
// module and sets libcurl up once, whichever thread it runs on (`global_init()`
// does it ahead of any transfer).
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace http_fetch {

// One part of a multipart/form-data body.
struct FormPart {
    std::string name{};
    std::string data{};
    std::string file_name{};     // empty: a plain field
    std::string content_type{};  // empty: libcurl's default
};

struct Request {
    std::string method = "GET";
    std::string url{};
    std::vector<std::string> headers{};  // "Name: value"
    std::string body{};                // sent when not empty (or when method is POST/PUT/PATCH)
    std::vector<FormPart> form{};      // multipart body; replaces `body` when not empty
    std::chrono::milliseconds connect_timeout{10000};
    // Ends a connected transfer that moves no byte either way for this long
    // (the bytes of a body count when they are sent; a peer that takes the
    // body and never answers ends this long after the last of them).
    std::chrono::milliseconds stall_timeout{10000};
    // Ends any transfer that takes longer in total (0: no total limit).
    std::chrono::milliseconds total_timeout{0};
    std::string ca_bundle{};            // empty: the system's default store
    bool follow_redirects = false;      // a 3xx is a plain reply unless set
    std::string protocols = "http,https";
    std::size_t max_body_bytes = 8u << 20;
    // Polled before and during the transfer, at least every 40 ms; returning
    // true aborts it (Failure::cancelled). Called on the caller's thread.
    std::function<bool()> cancelled{};
};

enum class Failure {
    none,        // a reply arrived (any status)
    timeout,     // connect, stall or total limit reached
    connection,  // refused, unreachable, name not resolved, TLS failure
    too_large,   // the body passed max_body_bytes
    cancelled,
    other,
};

struct Response {
    long status = 0;  // HTTP status; 0 when no reply arrived
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-case
    Failure failure = Failure::none;
    std::string error;  // libcurl's text for a failure
    // The connection was established (for https: with its TLS handshake).
    // A timeout without it happened while connecting.
    bool connected = false;

    bool ok() const { return failure == Failure::none; }
    // The first header of that (lower-case) name, or empty.
    std::string header(const std::string& name) const;
};

void global_init();
Response perform(const Request& request);
// Whether a transfer (or global_init) has loaded the transfer module.
bool transfer_loaded();

// Whether the host of an http or https `url` takes a TCP connection on its
// port within `limit`, found without the transfer module, so that a check of
// a service that cannot be reached need not load it. True when a proxy is
// configured (transfers go there) and for an address this cannot read;
// false once `cancelled` returns true (polled at least every 40 ms). The
// name lookup runs on a thread of its own, left behind when the limit passes.
bool accepts_connection(const std::string& url, std::chrono::milliseconds limit,
                        const std::function<bool()>& cancelled = {});

// The libcurl-free name of a failure, for log lines.
const char* failure_name(Failure failure);

}  // namespace http_fetch
