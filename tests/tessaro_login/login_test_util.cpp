/*
 * Speaks HTTP over bare loopback sockets, so tests can send malformed or unfinished requests and
 * see the exact bytes that come back. Every helper connects through connect_to, and raw_request
 * collects the reply until the peer closes or the time runs out. RawReply then splits those bytes
 * on demand instead of storing parsed parts.
 */
#include "login_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace login_test {
namespace {

// Throws when no socket can be made, but returns -1 when the connection fails, which port_open
// reads as a closed port. The caller owns the descriptor.
int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

// Without a blank line find gives npos, and substr then returns all the bytes as the head.
std::string RawReply::head() const { return bytes.substr(0, bytes.find("\r\n\r\n")); }

std::string RawReply::body() const {
    const auto end = bytes.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : bytes.substr(end + 4);
}

bool RawReply::has_header(std::string_view name) const {
    // The leading line break anchors the name, so "Type" does not match "Content-Type", and the
    // status line is never taken for a header.
    return lower(head()).find("\r\n" + lower(name) + ":") != std::string::npos;
}

RawReply raw_request(int port, const std::string& request, std::chrono::milliseconds limit) {
    RawReply reply;
    const int fd = connect_to(port);
    if (fd < 0) return reply;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        // Recomputed each round, so the limit covers the whole exchange and a slowly dripping peer
        // cannot stretch it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means the peer closed, the normal end; on an error the bytes received so far are
        // kept too.
        if (n <= 0) break;
        reply.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // "HTTP/1.1 " is nine characters long, so the code sits at 9 to 11. Any other start leaves
    // status 0.
    if (reply.bytes.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::stoi(reply.bytes.substr(9, 3));
    return reply;
}

RawReply get(int port, const std::string& target) {
    return raw_request(port, "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

IdleClient::IdleClient(int port) : fd_(connect_to(port)) {}
IdleClient::~IdleClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool port_open(int port) {
    const int fd = connect_to(port);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace login_test
