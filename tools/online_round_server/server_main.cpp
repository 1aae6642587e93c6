// The fake game service as a program: answers the table calls (create and
// join give seat 2 of table "1"), then plays the round file to the client
// that connects (with every gate of the round open), and prints what the client sent. Ends when the round is
// over, or after the given number of seconds (default 600).
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/support/fake_game_service.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    const std::string file = argc > 1 && argv[1][0] ? std::string(argv[1]) : std::string(TESSARO_SOURCE_DIR) + "/tests/tessaro_online/data/online_round.json";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 600;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    tessaro_test::FakeGameService service({.socket_deadline = std::chrono::milliseconds(seconds * 1000)});
    const nlohmann::ordered_json seat = {{"ok", true}, {"table_id", "1"}, {"seat_no", 2}};
    service.script("POST", "/table/create/", tessaro_test::ScriptedReply::json(200, seat));
    service.script("POST", "/table/join/1/", tessaro_test::ScriptedReply::json(200, seat));
    service.script("POST", "/table/leave/1/", tessaro_test::ScriptedReply::json(200, {{"ok", true}}));
    service.release_round("*");  // nobody watches the client to open the round's gates
    try {
        service.play_round_file(file);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    std::cout << "base_url " << service.base_url() << std::endl;
    for (int waited = 0; waited < seconds * 10 && !g_stop; ++waited) {
        if (service.wait_round(100ms)) break;
    }
    const auto play = service.round_play();
    std::cout << (play.done ? "round done" : "round not done: " + play.what) << ", " << play.steps << " steps\n";
    for (const auto& f : service.frames(tessaro_test::SocketChannel::table)) std::cout << "sent " << f.text << "\n";
    return play.done ? 0 : 1;
}
