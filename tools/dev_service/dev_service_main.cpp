// The development game service: everything a signed-in session of the client
// asks, on one loopback port (REST, the presence and the table socket), with
// its state in memory for the run. A created or joined table seats three
// scripted players who play the round file's round with the client at seat 2.
// A burial or play the round waits for is made by the service, as the round
// file has it, once the player's turn time is up (60 s, --turn-seconds).
//
//   dev_service [--port N] [--round FILE] [--account EMAIL:PASSWORD] [--turn-seconds S]
//
// Every request is one line on standard output ("METHOD target status");
// the verification codes of registrations and code sign-ins are printed there
// too ("Verification code for EMAIL: CODE").
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/fake_game_service.h"

namespace {

using Json = nlohmann::ordered_json;
using tessaro_test::FakeGameService;
using tessaro_test::RecordedRequest;
using tessaro_test::ScriptedReply;
using tessaro_test::SocketChannel;

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

std::mutex out_mutex;
void say(const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::cout << line << std::endl;
}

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
};

struct FriendRequest {
    int id = 0;
    int from = 0;
    int to = 0;
};

// The three scripted players: seats 0, 1 and 3 of the round file.
struct Scripted {
    int id;
    const char* nickname;
    const char* avatar;
    int level;
};
constexpr Scripted kScripted[] = {
    {10, "Ann", "avatar_47.zip", 3}, {11, "Bob", "avatar_22.zip", 2}, {13, "Dee", "avatar_26.zip", 4}};
constexpr int kClientSeat = 2;
constexpr const char* kOpenTable = "A1";  // Ann's table, listed with free seats

std::string text_of(const Json& body, const char* key) {
    if (!body.is_object()) return {};
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string lower_trimmed(std::string s) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t b = 0;
    while (b < s.size() && blank(static_cast<unsigned char>(s[b]))) ++b;
    s.erase(0, b);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string today_utc() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

Json default_records() {
    return {{"current_level", 1},        {"current_exp", 0},         {"next_level_exp", 150},
            {"current_title_level", 0},  {"total_winning_rounds", 0}, {"total_losing_rounds", 0},
            {"best_winning_score", 0},   {"worst_losing_score", 0}};
}

// Replaces the text "Me" of every "nickname" member.
void rename_client(Json& v, const std::string& nickname) {
    if (v.is_object()) {
        for (auto& [key, value] : v.items()) {
            if (key == "nickname" && value == "Me") value = nickname;
            else rename_client(value, nickname);
        }
    } else if (v.is_array()) {
        for (auto& e : v) rename_client(e, nickname);
    }
}

class DevService {
public:
    DevService(int port, Json round, double turn_seconds, std::chrono::milliseconds deadline)
        : round_(std::move(round)), turn_seconds_(turn_seconds), service_({.socket_deadline = deadline, .port = port}) {
        service_.set_handler([this](const RecordedRequest& r) { return handle(r); });
        service_.set_observer([](const RecordedRequest& r, int status) {
            say(r.method + " " + r.target + " " + std::to_string(status));
        });
        service_.release_round("*");  // nobody opens the round's gates by hand
    }

    std::string site() const { return service_.site_url(); }
    FakeGameService& service() { return service_; }

    void add_account(const std::string& email, const std::string& password) {
        std::lock_guard lock(mutex_);
        Account& a = make_account(lower_trimmed(email));
        a.password = password;
        a.verified = true;
        a.nickname = a.email.substr(0, a.email.find('@'));
    }

private:
    Account& make_account(const std::string& email) {
        const int id = next_id_++;
        Account& a = accounts_[id];
        a.id = id;
        a.email = email;
        a.records = default_records();
        by_email_[email] = id;
        return a;
    }

    Account* find_email(const std::string& email) {
        const auto it = by_email_.find(lower_trimmed(email));
        return it == by_email_.end() ? nullptr : &accounts_.at(it->second);
    }

    // The account a valid access token names; null for none.
    Account* caller(const RecordedRequest& r) {
        const auto header = r.header("Authorization");
        if (!header || header->rfind("Bearer ", 0) != 0) return nullptr;
        const auto claims = tessaro_test::verified_jwt_claims(header->substr(7));
        if (!claims || (*claims).value("token_type", "") != "access") return nullptr;
        const auto it = accounts_.find((*claims).value("user_id", 0));
        return it == accounts_.end() ? nullptr : &it->second;
    }

    std::string new_code(const Account& a) {
        std::uniform_int_distribution<int> digit(0, 9);
        std::string code;
        for (int i = 0; i < 6; ++i) code += static_cast<char>('0' + digit(random_));
        say("Verification code for " + a.email + ": " + code);
        return code;
    }

    Json tokens(const Account& a, const char* message) {
        return {{"access_token", service_.issue_access_token(std::chrono::minutes(30), a.id)},
                {"refresh_token", service_.issue_refresh_token(a.id)},
                {"message", message}};
    }

    Json profile(const Account& a) const {
        Json p = {{"user_id", a.id},          {"id", a.id},           {"email", a.email},
                  {"nickname", a.nickname},   {"language", a.language}, {"avatar", a.avatar},
                  {"last_login_date", a.last_login_date.empty() ? Json(nullptr) : Json(a.last_login_date)},
                  {"consecutive_login_days", a.consecutive_login_days}};
        for (const auto& [k, v] : a.records.items()) p[k] = v;
        return p;
    }

    Json friend_entry(int id, const std::string& nickname, const std::string& email, int level) const {
        return {{"id", id}, {"nickname", nickname}, {"email", email}, {"current_level", level},
                {"online", true}, {"in_table", false}};
    }

    Json user_brief(const Account& a) const { return {{"id", a.id}, {"nickname", a.nickname}, {"email", a.email}}; }

    Json game_params() const {
        const std::string base = site();
        return {{"game", {{"max_rooms", 200}, {"reconnect_grace_seconds", 90}, {"max_load_count", 3},
                          {"num_tricks_to_show", 20}, {"base_level_exp", 200}, {"exp_bonus", 200},
                          {"exp_additional_max", 1000}}},
                {"network", {{"web_base", base}, {"ws_base", "ws://127.0.0.1:" + std::to_string(service_.port()) + "/ws"}}},
                {"ui", {{"banner_text_en", "Development service"}, {"banner_text_zh", "开发服务"},
                        {"num_leaderboard_entries", 20}}},
                {"ad", {{"register_reminder_rounds", 5}}}};
    }

    Json leaderboard() const {
        Json all = Json::array();
        struct Row {
            std::string name;
            int level;
            long long score;
            int id;
        };
        std::vector<Row> rows;
        for (const auto& s : kScripted) rows.push_back({s.nickname, s.level, 300LL * s.level, s.id});
        for (const auto& [id, a] : accounts_)
            if (a.verified)
                rows.push_back({a.nickname, a.records.value("current_level", 1),
                                a.records.value("current_exp", 0LL), id});
        std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.score > y.score; });
        int rank = 1;
        for (const Row& r : rows)
            all.push_back({{"rank", rank++}, {"player", r.name}, {"level", r.level},
                           {"score", std::to_string(r.score)}, {"status", "Online"}, {"user_id", r.id}});
        return {{"results_by_category", {{"all", all}, {"monthly", all}, {"weekly", all}}}};
    }

    // Seats the client at seat 2 of `table_id` and plays the round.
    Json seat(const Account& a, const std::string& table_id) {
        Json steps = Json::array();
        Json hand = Json::array();  // the player's hand of the latest presence frame
        for (const Json& step : round_) {
            if (step.contains("await_connect") && step["await_connect"] == "presence") continue;  // already open
            Json s = step;
            if (s.contains("presence") && s["presence"].is_object() && s["presence"].contains("hand") &&
                s["presence"]["hand"].is_array())
                hand = s["presence"]["hand"];
            if (s.contains("await") && s["await"].is_object()) act_for_player_in_time(s, hand);
            if (s.contains("table") && s["table"].is_object() && s["table"].value("type", "") == "table_state")
                s["table"]["seats"][std::to_string(kClientSeat)] = {
                    {"user_id", a.id}, {"nickname", a.nickname},
                    {"avatar", a.avatar.empty() ? "avatar_48.zip" : a.avatar}, {"title_level", 1}};
            rename_client(s, a.nickname);
            steps.push_back(std::move(s));
        }
        std::string plays;
        for (const Json& step : steps)
            if (step.contains("await")) {
                const Json& w = step["await"];
                const Json cards = w.contains("cards_played") ? w["cards_played"] : w.value("bottom_cards", Json::array());
                plays += "\n  " + w.value("type", std::string()) + ":";
                for (const Json& c : cards) plays += " " + c[0].get<std::string>() + c[1].get<std::string>();
            }
        say("Table " + table_id + ": " + a.nickname + " at seat 2 with Ann, Bob and Dee; the round expects" + plays);
        service_.play_round(std::move(steps));
        return {{"ok", true}, {"table_id", table_id}, {"seat_no", kClientSeat}};
    }

    // Past the turn time the service makes the awaited burial or play itself:
    // the burial is told with "bottom.timeout" and the hand left; a play with
    // the round's own report of it, the step after the await.
    void act_for_player_in_time(Json& step, const Json& hand) const {
        const std::string type = step["await"].value("type", std::string());
        if (type != "put_down_bottom" && type != "play_cards") return;
        Json fallback = Json::array();
        if (type == "put_down_bottom") {
            Json left = hand;
            for (const Json& card : step["await"].value("bottom_cards", Json::array())) {
                const auto it = std::find(left.begin(), left.end(), card);
                if (it != left.end()) left.erase(it);
            }
            fallback.push_back({{"presence", {{"type", "notify"}, {"event", "bottom.timeout"}, {"hand", left}}}});
        }
        step["or_after"] = {{"seconds", turn_seconds_}, {"steps", fallback}};
    }

    std::optional<ScriptedReply> handle(const RecordedRequest& r) {
        const std::string path = r.target.substr(0, r.target.find('?'));
        const Json body = Json::parse(r.body.empty() ? std::string("{}") : r.body, nullptr, false);
        const std::string& m = r.method;
        std::lock_guard lock(mutex_);

        // The site.
        if (m == "GET" && path == "/health/") return ScriptedReply::json(200, {{"status", "ok"}});
        if (m == "GET" && path == "/version/") return ScriptedReply::text(200, version_);
        if (m == "POST" && path == "/auth/password-reset/")
            return ScriptedReply::json(200, {{"ok", true}, {"message", "A reset link was sent."}});
        if (path.rfind("/api/", 0) != 0) return ScriptedReply::json(404, {{"error", "Not found"}});
        const std::string route = path.substr(4);

        // Without an account.
        if (m == "POST" && route == "/ping/") return ScriptedReply::json(200, {{"ok", true}});
        if (m == "POST" && route == "/register/") {
            const std::string email = lower_trimmed(text_of(body, "email"));
            const std::string password = text_of(body, "password");
            if (email.find('@') == std::string::npos || password.empty())
                return ScriptedReply::json(400, {{"error", {{"email", {"Enter a valid email address."}}}}});
            Account* a = find_email(email);
            if (a && a->verified)
                return ScriptedReply::json(400, {{"error", {{"email", {"An account with this email already exists."}}}}});
            if (!a) a = &make_account(email);
            a->password = password;
            a->nickname = text_of(body, "nickname").empty() ? email.substr(0, email.find('@')) : text_of(body, "nickname");
            if (!text_of(body, "language").empty()) a->language = text_of(body, "language");
            a->code = new_code(*a);
            return ScriptedReply::json(201, {{"message", "Registration successful. Please enter the code sent to " + email + "."}});
        }
        if (m == "POST" && route == "/auth/resend-email-code/") {
            Account* a = find_email(text_of(body, "email"));
            if (!a) return ScriptedReply::json(404, {{"error", "No account with this email."}});
            a->code = new_code(*a);
            return ScriptedReply::json(200, {{"message", "A verification code was sent to " + a->email + "."}});
        }
        if (m == "POST" && route == "/auth/verify-code/") {
            Account* a = find_email(text_of(body, "email"));
            const std::string code = body.is_object() && body.contains("code")
                                         ? (body["code"].is_string() ? body["code"].get<std::string>() : body["code"].dump())
                                         : std::string();
            if (!a || a->code.empty() || code != a->code)
                return ScriptedReply::json(400, {{"error", "Invalid verification code."}});
            a->code.clear();
            a->verified = true;
            return ScriptedReply::json(200, tokens(*a, "Email verified."));
        }
        if (m == "POST" && route == "/login/") {
            Account* a = find_email(text_of(body, "email"));
            if (!a || !a->verified || a->password != text_of(body, "password"))
                return ScriptedReply::json(400, {{"message", "Invalid email or password."}});
            return ScriptedReply::json(200, tokens(*a, "Login successful."));
        }
        if (m == "POST" && route == "/token/refresh/") {
            const auto claims = tessaro_test::verified_jwt_claims(text_of(body, "refresh"));
            if (!claims || (*claims).value("token_type", "") != "refresh" ||
                !accounts_.count((*claims).value("user_id", 0)))
                return ScriptedReply::json(401, {{"detail", "Token is invalid or expired"}, {"code", "token_not_valid"}});
            return ScriptedReply::json(
                200, {{"access", service_.issue_access_token(std::chrono::minutes(30), (*claims).value("user_id", 0))}});
        }
        if (m == "GET" && (route == "/auth/gclientid/" || route == "/auth/aclientid/"))
            return ScriptedReply::json(404, {{"error", "No sign-in provider in development."}});

        // With an account.
        Account* me = caller(r);
        if (!me) return ScriptedReply::json(401, {{"detail", "Authentication credentials were not provided."}});
        if (m == "POST" && route == "/logout/") return ScriptedReply::empty(205);
        if (m == "POST" && route == "/session/activate/")
            return ScriptedReply::json(200, {{"ok", true}, {"session_id", "session-" + std::to_string(++sessions_)}});
        if (m == "GET" && route == "/dataprofile/") return ScriptedReply::json(200, {{"user", profile(*me)}});
        if (m == "PATCH" && route == "/profile/update/") {
            for (const char* key : {"language", "avatar", "nickname"})
                if (!text_of(body, key).empty()) {
                    if (std::string(key) == "language") me->language = text_of(body, key);
                    if (std::string(key) == "avatar") me->avatar = text_of(body, key);
                    if (std::string(key) == "nickname") me->nickname = text_of(body, key);
                }
            if (!text_of(body, "last_login_date").empty()) me->last_login_date = text_of(body, "last_login_date");
            if (body.contains("consecutive_login_days") && body["consecutive_login_days"].is_number_integer())
                me->consecutive_login_days = body["consecutive_login_days"].get<int>();
            return ScriptedReply::json(200, {{"profile", profile(*me)}});
        }
        if (m == "PATCH" && route == "/profile/progress/") {
            for (const auto& [k, v] : body.items())
                if (k != "bonus_exp" && v.is_number()) me->records[k] = v;
            return ScriptedReply::json(200, {{"profile", profile(*me)}});
        }
        if (route == "/profile/gamestate/") {
            if (m == "GET") return ScriptedReply::json(200, {{"user", me->game_state}});
            if (m == "PATCH") {
                for (const auto& [k, v] : body.items()) me->game_state[k] = v;
                return ScriptedReply::json(200, {{"profile", me->game_state}});
            }
        }
        if (m == "GET" && route == "/gameparams/") return ScriptedReply::json(200, {{"payload", game_params()}});
        if (m == "GET" && (route == "/leaderboard/" || route == "/leaderboard/aroundme/"))
            return ScriptedReply::json(200, leaderboard());
        if (m == "POST" && route == "/me/avatar/") return ScriptedReply::json(200, {{"ok", true}});
        if (m == "POST" && route == "/feedback/")
            return ScriptedReply::json(200, {{"ok", true}, {"message", "Thank you for your feedback."}});
        if (m == "POST" && route == "/auth/change_password_app/") {
            if (text_of(body, "current_password") != me->password ||
                text_of(body, "new_password") != text_of(body, "confirm_password") || text_of(body, "new_password").empty())
                return ScriptedReply::json(200, {{"ok", false}, {"error", "The passwords do not match."}});
            me->password = text_of(body, "new_password");
            return ScriptedReply::json(200, {{"ok", true}});
        }
        if (m == "POST" && route == "/account/cancel/") {
            say("Account " + me->email + " deleted");
            by_email_.erase(me->email);
            accounts_.erase(me->id);
            return ScriptedReply::json(200, {{"ok", true}});
        }

        // Friends.
        if (m == "GET" && route == "/friends/") {
            Json friends = Json::array();
            for (const auto& s : kScripted)
                friends.push_back(friend_entry(s.id, s.nickname, std::string(s.nickname) + "@players.test", s.level));
            for (const int id : friends_[me->id])
                if (const auto it = accounts_.find(id); it != accounts_.end())
                    friends.push_back(friend_entry(id, it->second.nickname, it->second.email,
                                                   it->second.records.value("current_level", 1)));
            Json tables = {{kOpenTable, {{"table_status", "waiting"}, {"host_id", 10}, {"host_nickname", "Ann"},
                                         {"host_email", "Ann@players.test"}, {"host_title_level", 3}}}};
            return ScriptedReply::json(200, {{"friends", friends}, {"tables", tables}});
        }
        if (m == "GET" && (route == "/friends/requests/incoming/" || route == "/friends/requests/outgoing/")) {
            const bool incoming = route == "/friends/requests/incoming/";
            Json list = Json::array();
            for (const FriendRequest& q : requests_) {
                if ((incoming ? q.to : q.from) != me->id) continue;
                const auto other = accounts_.find(incoming ? q.from : q.to);
                if (other == accounts_.end()) continue;
                list.push_back({{"id", q.id}, {incoming ? "from_user" : "to_user", user_brief(other->second)}});
            }
            return ScriptedReply::json(200, {{"requests", list}});
        }
        if (m == "POST" && route == "/friends/requests/") {
            Account* to = find_email(text_of(body, "email"));
            if (!to || to->id == me->id || !to->verified)
                return ScriptedReply::json(200, {{"message", "No player with this email; an invitation can be sent."},
                                                 {"exists", false}});
            requests_.push_back({++request_serial_, me->id, to->id});
            return ScriptedReply::json(201, {{"message", "Friend request sent."}, {"exists", true}});
        }
        if (m == "POST" && route.rfind("/friends/requests/", 0) == 0) {
            const std::string rest = route.substr(std::string("/friends/requests/").size());
            const int id = std::atoi(rest.c_str());
            const auto it = std::find_if(requests_.begin(), requests_.end(), [id](const FriendRequest& q) { return q.id == id; });
            if (it == requests_.end()) return ScriptedReply::json(404, {{"error", "No such request."}});
            const std::string action = rest.substr(rest.find('/') + 1);
            if (action == "accept/" && it->to == me->id) {
                friends_[it->from].insert(it->to);
                friends_[it->to].insert(it->from);
            }
            requests_.erase(it);
            return ScriptedReply::json(200, {{"message", "Friend request " + action.substr(0, action.size() - 1) + "ed."}});
        }
        if (m == "POST" && route.rfind("/friends/", 0) == 0 && route.size() > 19 &&
            route.compare(route.size() - 10, 10, "/unfriend/") == 0) {
            const int id = std::atoi(route.c_str() + 9);
            friends_[me->id].erase(id);
            friends_[id].erase(me->id);
            return ScriptedReply::json(200, {{"message", "Friend removed."}});
        }

        // Tables.
        if (m == "POST" && route == "/table/create/") return ScriptedReply::json(200, seat(*me, std::to_string(++tables_)));
        if (route.rfind("/table/", 0) == 0) {
            const std::string rest = route.substr(7);
            const auto slash = rest.find('/');
            const std::string head = rest.substr(0, slash);
            const std::string id = slash == std::string::npos ? std::string() : rest.substr(slash + 1, rest.find('/', slash + 1) - slash - 1);
            if (m == "POST" && head == "join") return ScriptedReply::json(200, seat(*me, id));
            if (m == "POST" && head == "request-join")
                return ScriptedReply::json(200, {{"ok", true}, {"source", "invite"}, {"status", "approved"}});
            if (m == "POST" && head == "leave") {
                service_.play_round(Json::array());  // the scripted players leave too
                return ScriptedReply::json(200, {{"ok", true}});
            }
            if (m == "POST" && (head == "decline" || head == "respond-join" || head == "chat"))
                return ScriptedReply::json(200, {{"ok", true}});
            const std::string tail = slash == std::string::npos ? std::string() : rest.substr(slash);
            if (m == "GET" && tail == "/human_players/")
                return ScriptedReply::json(200, {{"ok", true}, {"players", Json::array({{{"user_id", me->id}, {"nickname", me->nickname}}})}});
            if (m == "POST" && tail == "/mute_player/") return ScriptedReply::json(200, {{"ok", true}, {"muted", true}});
        }
        return ScriptedReply::json(404, {{"error", "Not found"}});
    }

public:
    std::string version_ = "1.1";

private:
    Json round_;
    double turn_seconds_;
    FakeGameService service_;
    std::mutex mutex_;
    std::map<int, Account> accounts_;
    std::map<std::string, int> by_email_;
    std::map<int, std::set<int>> friends_;
    std::vector<FriendRequest> requests_;
    int next_id_ = 100;
    int sessions_ = 0;
    int tables_ = 0;
    int request_serial_ = 0;
    std::mt19937 random_{std::random_device{}()};
};

int usage() {
    std::cerr << "usage: dev_service [--port N] [--round FILE] [--account EMAIL:PASSWORD] [--turn-seconds S]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    int port = 8000;
    double turn_seconds = 60;  // as long as the table's prompt tells the player
    std::string round_file = std::string(TESSARO_SOURCE_DIR) + "/tests/tessaro_online/data/online_round.json";
    std::vector<std::pair<std::string, std::string>> accounts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--port") {
            port = std::atoi(value.c_str());
            if (port <= 0 || port > 65535) return usage();
        } else if (arg == "--turn-seconds") {
            char* end = nullptr;
            turn_seconds = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || !(turn_seconds >= 0 && turn_seconds <= 3600)) return usage();
        } else if (arg == "--round") {
            round_file = value;
        } else if (arg == "--account") {
            const auto colon = value.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) return usage();
            accounts.emplace_back(value.substr(0, colon), value.substr(colon + 1));
        } else {
            return usage();
        }
    }
    Json round;
    {
        std::ifstream in(round_file, std::ios::binary);
        if (in) round = Json::parse(in, nullptr, false);
        if (!round.is_array()) {
            std::cerr << "dev_service: " << round_file << " is not a round file (a JSON array of steps)\n";
            return 2;
        }
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    try {
        // A round's waits for the player last as long as a person may take.
        DevService dev(port, std::move(round), turn_seconds, std::chrono::hours(1));
        {
            std::ifstream v(std::string(TESSARO_SOURCE_DIR) + "/QuibbCode/data/VERSION");
            std::string version;
            if (v && std::getline(v, version) && !version.empty()) dev.version_ = version;
        }
        for (const auto& [email, password] : accounts) dev.add_account(email, password);
        say("Development game service on " + dev.site() + " (Ctrl+C ends it)");
        std::size_t connects_seen = 0;
        std::size_t timed_out_seen = 0;
        bool playing = false;
        while (!g_stop) {
            const auto connects = dev.service().socket_connects();
            for (; connects_seen < connects.size(); ++connects_seen) {
                const auto& c = connects[connects_seen];
                say("WS " + c.target + " " + (c.refused ? std::to_string(*c.refused) : std::string("101")));
            }
            const tessaro_test::RoundPlay play = dev.service().round_play();
            if (play.timed_out < timed_out_seen) timed_out_seen = 0;  // a new round
            for (; timed_out_seen < play.timed_out; ++timed_out_seen)
                say("The player's turn time is up: the service buries or plays for them");
            if (playing && !play.running && !(play.done && play.steps == 0))
                say(play.done ? "Round played to its end (" + std::to_string(play.steps) + " steps)"
                              : "Round stopped after " + std::to_string(play.steps) + " steps: " + play.what);
            playing = play.running;
            std::this_thread::sleep_for(100ms);
        }
        say("Stopping");
    } catch (const std::exception& e) {
        std::cerr << "dev_service: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
