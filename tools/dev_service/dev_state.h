#pragma once
// The development service's state (internal to dev_service.cpp and
// dev_table.cpp). One mutex guards all of it; a table's round runs on a
// thread of its own that holds the mutex but while it waits.
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "dev_server.h"
#include "dev_service.h"
#include "dev_tokens.h"

namespace dev_service {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

struct Account {
    int id = 0;
    std::string email;
    std::string password;
    std::string nickname;
    std::string language = "en";
    std::string avatar;
    bool verified = false;
    std::string code;  // the verification code in force; empty: none
    Json records = Json::object();
    Json game_state = Json::object();
    std::string last_login_date;
    int consecutive_login_days = 0;
    std::set<int> friends;   // other accounts
    std::string avatar_png;  // the uploaded picture
    int avatar_serial = 0;
};

// The scripted friends every account has: computer players with names.
struct Scripted {
    int id;
    const char* nickname;
    const char* avatar;
    int level;
};
inline constexpr Scripted kScripted[] = {
    {10, "Ann", "avatar_47.zip", 3}, {11, "Bob", "avatar_22.zip", 2}, {13, "Dee", "avatar_26.zip", 4}};
const Scripted* scripted_by_id(int id);
const Scripted* scripted_by_name(const std::string& lower_name);

// The plain computer players, one per seat, with the user ids the seat
// records give them (below every account's and scripted friend's).
struct Computer {
    int id;
    const char* nickname;
};
inline constexpr Computer kComputers[] = {{1, "Cal"}, {2, "Eve"}, {3, "Fay"}, {4, "Gus"}};
// The computer players' pictures: none is a scripted friend's, so a friend
// who sits down never shares a face with a computer seat; a computer seat
// takes the first that no other seat at its table shows.
inline constexpr const char* kComputerAvatars[] = {"avatar_48.zip", "avatar_3.png", "avatar_9.png",
                                                   "avatar_16.png", "avatar_35.png"};

struct Seat {
    int user_id = 0;   // a signed-in player's account; 0: a computer player
    int scripted = 0;  // which scripted friend plays the seat (0: a plain computer player)
    int computer = 0;  // the plain computer player's id
    std::string nickname;
    std::string avatar;
    int title_level = 1;
    bool human() const { return user_id != 0; }
};

struct Command {
    int seat = 0;
    Json body;
};

struct Table {
    std::string id;
    int manager = 0;  // the seat of the table manager
    std::array<Seat, 4> seats;
    std::set<int> invited;           // accounts that may sit down
    std::set<int> muted;             // accounts whose messages are refused
    std::vector<int> waiting;        // accounts approved to enter after the round
    std::vector<int> ready;          // accounts told they may enter now
    std::vector<int> waiting_scripted;  // scripted friends sitting down after the round
    bool running = false;
    bool start = false;
    bool closing = false;
    std::deque<Command> commands;
    std::condition_variable cv;
    std::thread thread;
    Clock::time_point last_end = Clock::now();
    int rounds = 0;
};

struct JoinRequest {
    int id = 0;
    std::string table_id;
    int account = 0;   // the requester's account, or
    int scripted = 0;  // the scripted friend asking
    std::string nickname;
};

struct DevService::State {
    explicit State(Options o);

    Options options;
    std::mutex m;
    std::map<int, Account> accounts;
    std::map<std::string, int> by_email;
    std::map<std::string, std::unique_ptr<Table>> tables;
    std::vector<std::shared_ptr<WsConnection>> sockets;  // open ones
    std::map<int, JoinRequest> join_requests;
    std::set<int> declining;  // scripted friends who decline the next invitation
    int next_account = 100;
    int sessions = 0;
    int table_serial = 0;
    int scripted_table_serial = 1;  // "A1" is Ann's listed table
    int request_serial = 0;
    int friend_request_serial = 0;
    struct FriendRequest {
        int id, from, to;
    };
    std::vector<FriendRequest> friend_requests;
    std::mt19937 codes{std::random_device{}()};
    TokenSigner signer;
    // The account a token of this type was issued for, or null: a token
    // names the account by its id and its address, both of which must match.
    Account* account_of(const std::string& token, const std::string& token_type);
    std::unique_ptr<Server> server;
    std::thread sweeper;  // joins and drops the closed tables
    bool sweeper_stop = false;
    std::condition_variable sweeper_cv;

    // Output, one line at a time.
    void say(const std::string& line) const;

    // --- frames (mutex held) ---
    void to_table(const Table& t, const Json& frame) const;
    void to_user(int user_id, const Json& frame) const;
    std::vector<std::shared_ptr<WsConnection>> table_sockets(const std::string& table_id, int user_id) const;
    bool has_table_socket(const std::string& table_id, int user_id) const;
    bool has_presence(int user_id) const;

    // --- tables (mutex held) ---
    Table& open_table(const std::string& id, int manager_seat, const Seat& manager);
    Table* table_of_user(int user_id);
    Table* find_table(const std::string& id);
    Json seat_record(const Seat& s) const;
    Json table_state(const Table& t) const;
    // The computer player for `seat_no` of `t`, its picture one that no
    // other seat of `t` shows.
    Seat computer_seat(const Table& t, int seat_no) const;
    Seat person_seat(const Account& a) const;
    Seat scripted_seat(const Scripted& s) const;
    // A free (computer) seat for a newcomer, -1 when there is none;
    // plain computer seats first.
    int free_seat(const Table& t) const;
    // Seats a person or a scripted friend at `seat_no` and tells the table.
    void sit_down(Table& t, int seat_no, const Seat& who);
    // A person leaves: the seat goes to a computer player; a table without
    // people left is closed (at the end of its round, when one is on), one
    // whose manager left gets a new one or is dissolved.
    void leave(Table& t, int user_id);
    void dissolve(Table& t, std::unique_lock<std::mutex>* held);
    void close_table(std::unique_lock<std::mutex>& lk, const std::string& id);
    // A table command from a seated person's table socket.
    void table_command(Table& t, int user_id, const Json& body, const std::shared_ptr<WsConnection>& from);

    // The table's thread (dev_table.cpp).
    void run_table(Table& t);
};

// "notify" frames.
Json note(const std::string& event, Json fields = Json::object());
std::string dump(const Json& frame);

}  // namespace dev_service
