#pragma once
// The fake game service's shared port (internal to fake_game_service.cpp):
// one acceptor on 127.0.0.1 that hands every connection either to the socket
// side (an upgrade on a "/ws/" path) or, byte for byte, to the REST server
// listening on a port of its own.
#include <memory>

#include "fake_game_service.h"

namespace tessaro_test {

class FakeGameService::Sockets {
public:
    // `rest_port`: where the REST server listens. `peek`: look at each
    // request head (false: every connection goes to the REST side). `port`:
    // the public loopback port, 0 for one the system picks.
    Sockets(int rest_port, bool peek, std::chrono::milliseconds deadline, int port = 0);
    ~Sockets();
    Sockets(const Sockets&) = delete;
    Sockets& operator=(const Sockets&) = delete;

    int port() const;
    // Closes every connection and joins the threads.
    void stop();

    void send(SocketChannel channel, std::string text);
    void close(SocketChannel channel, int code, std::string reason);
    void refuse(SocketChannel channel, std::optional<int> status);
    void play(nlohmann::ordered_json steps);
    void release(const std::string& gate);
    RoundPlay round_play() const;
    bool wait_round(std::chrono::milliseconds limit);
    std::vector<ReceivedFrame> frames(std::optional<SocketChannel> channel) const;
    std::vector<SocketConnect> connects() const;
    std::size_t open_count(SocketChannel channel) const;
    bool wait_frames(const std::function<bool(const std::vector<ReceivedFrame>&)>& pred) const;
    bool wait_open(SocketChannel channel, std::size_t count) const;
    std::vector<SocketClose> closes() const;
    bool wait_closes(std::size_t count) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaro_test
