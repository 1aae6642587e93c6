// The development service's REST routes, sockets, tables and commands.
#include "dev_service.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string_view>

#include "dev_state.h"
#include "rules_engine/shared_random.h"

namespace dev_service {
namespace {

// A missing key and a value that is not a string both read as an empty string. A caller that tests
// for empty therefore treats an absent field, the number 5 and "" alike.
std::string text_of(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Comparisons in this code rely on both sides having passed through here, so " Ann " and "ann" are
// equal and a string of blanks becomes empty. The casts to unsigned char are needed: the character
// functions are undefined for a negative char, which a byte of UTF-8 text can be.
std::string lower_trimmed(std::string s) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t b = 0;
    while (b < s.size() && blank(static_cast<unsigned char>(s[b]))) ++b;
    s.erase(0, b);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// This also serves as the list of known record names: the progress route stores a number only
// under a key found here. A new record has to be added here before a client can save it.
Json default_records() {
    return {{"current_level", 1},        {"current_exp", 0},         {"next_level_exp", 150},
            {"current_title_level", 0},  {"total_winning_rounds", 0}, {"total_losing_rounds", 0},
            {"best_winning_score", 0},   {"worst_losing_score", 0}};
}

HttpReply reply(int status, const Json& body) { return {status, dump(body)}; }
HttpReply error(int status, const std::string& text) { return reply(status, {{"error", text}}); }

// The query parameter `name` of a target, percent-decoded.
std::string query_value(const std::string& target, const std::string& name) {
    // For "/ws/presence/?device_id=a%2Bb+c" and the name "device_id" the result is "a+b c". Names
    // are compared as sent, without decoding, and the first match wins. A missing parameter and an
    // empty one both give an empty string.
    const auto q = target.find('?');
    if (q == std::string::npos) return {};
    std::istringstream in(target.substr(q + 1));
    std::string pair;
    while (std::getline(in, pair, '&')) {
        const auto eq = pair.find('=');
        if (pair.substr(0, eq) != name) continue;
        std::string raw = eq == std::string::npos ? std::string() : pair.substr(eq + 1), out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // An escape counts only with two hex digits behind it: "%41" gives "A" and skips both
            // digits, while "%4" or "%zz" is copied as it stands. This check also keeps std::stoi
            // from throwing on text that is no number.
            if (raw[i] == '+') out += ' ';
            else if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                     std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
                out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else out += raw[i];
        }
        return out;
    }
    return {};
}

// The bytes of the multipart part named `name` (in the body), or nullopt.
std::optional<std::string_view> multipart_part(const HttpRequest& r, const std::string& name) {
    // The result is a view into `r.body`, not a copy, so the request must outlive it. Any other
    // content type, or one without a boundary, gives nullopt.
    const std::string type = r.header("Content-Type").value_or("");
    const auto b = type.find("boundary=");
    if (type.rfind("multipart/form-data", 0) != 0 || b == std::string::npos) return std::nullopt;
    std::string boundary = type.substr(b + 9);
    // Parameters after the boundary are cut off and quotes around it are dropped: `boundary="xyz";
    // charset=utf-8` leaves `xyz`, and the delimiter searched for is `--xyz`.
    if (const auto semi = boundary.find(';'); semi != std::string::npos) boundary.resize(semi);
    if (boundary.size() >= 2 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
    if (boundary.empty()) return std::nullopt;
    const std::string delimiter = "--" + boundary;
    std::size_t at = r.body.find(delimiter);
    while (at != std::string::npos) {
        const std::size_t head = at + delimiter.size();
        // Two dashes right behind the delimiter mark the end of the last part. A body that breaks
        // off before a part's blank line or before its next delimiter ends the search too, so a
        // part is returned only when it is complete.
        if (r.body.compare(head, 2, "--") == 0) break;
        const std::size_t head_end = r.body.find("\r\n\r\n", head);
        if (head_end == std::string::npos) break;
        // The line break before a delimiter belongs to the delimiter, not to the part. Searching
        // for both together keeps two stray bytes off the end of an uploaded picture.
        const std::size_t next = r.body.find("\r\n" + delimiter, head_end + 4);
        if (next == std::string::npos) break;
        const std::string headers = r.body.substr(head, head_end - head);
        if (headers.find("name=\"" + name + "\"") != std::string::npos)
            return std::string_view(r.body).substr(head_end + 4, next - head_end - 4);
        // Steps over the line break, so that `at` stands on the dashes again, as it did after the
        // first search.
        at = next + 2;
    }
    return std::nullopt;
}

}  // namespace

// --- shared helpers -------------------------------------------------------------------

std::optional<Json> parse_body(const std::string& text, int max_depth) {
    // Blank text counts as an empty object, so a POST without fields passes. Broken text, an array
    // or a plain value at the top level, and nesting beyond `max_depth` all give nullopt, and the
    // caller cannot tell them apart.
    std::size_t b = 0;
    while (b < text.size() && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    if (b == text.size()) return Json::object();
    // The nesting is counted before the parser sees the text.
    int depth = 0;
    bool in_string = false;
    // Only brackets outside strings count, and a backslash skips the character after it so that an
    // escaped quote does not end the string. With `max_depth` 2, {"a":[1]} reaches 2 and passes;
    // {"a":[[1]]} reaches 3 and is refused at the second "[". Whether the brackets match is left
    // to the parser.
    for (std::size_t i = b; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > max_depth) return std::nullopt;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    // With exceptions switched off, the parser reports bad text as a discarded value, which the
    // next line turns into nullopt.
    Json v = Json::parse(text, nullptr, false);
    if (v.is_discarded() || !v.is_object()) return std::nullopt;
    return v;
}

// The fields land beside "type" and "event" at the top level, not in an object of their own, so a
// field with either of those names would overwrite it. `fields` is taken by value, which lets its
// values be moved out.
Json note(const std::string& event, Json fields) {
    Json j{{"type", "notify"}, {"event", event}};
    for (auto& [k, v] : fields.items()) j[k] = std::move(v);
    return j;
}

// Everything beyond ASCII is escaped, and broken UTF-8 becomes the replacement character instead
// of an exception. That matters because stored texts are cut by bytes, for example the nickname at
// 64, which can split a character in two.
std::string dump(const Json& frame) { return frame.dump(-1, ' ', true, Json::error_handler_t::replace); }

const Scripted* scripted_by_id(int id) {
    for (const auto& s : kScripted)
        if (s.id == id) return &s;
    return nullptr;
}

// `lower_name` must already be trimmed and in lower case; only the nickname's side is converted
// here.
const Scripted* scripted_by_name(const std::string& lower_name) {
    for (const auto& s : kScripted)
        if (lower_trimmed(s.nickname) == lower_name) return &s;
    return nullptr;
}

std::vector<std::string> command_help() {
    return {"Commands (one a line; EMAIL picks the signed-in player, else the one signed in last):",
            "  invite ann|bob|dee [EMAIL]   the friend opens a table and invites the player",
            "  request ann|bob|dee [EMAIL]  the friend asks to join the table the player manages",
            "  decline ann|bob|dee          the friend declines the next invitation",
            "  kick [EMAIL]                 the presence socket is closed with 4001 (signed in elsewhere)",
            "  dissolve [EMAIL]             the player's table is dissolved",
            "  tables                       the tables and their seats",
            "  help                         this list"};
}

// --- the state ---------------------------------------------------------------------

DevService::State::State(Options o) : options(std::move(o)), signer(options.signing_key) {}

// Call it with the state locked, and keep the returned pointer no longer than the lock: deleting
// an account removes the object it points to. `token_type` is "access" for requests and sockets
// and "refresh" for renewing, so one kind cannot stand in for the other.
Account* DevService::State::account_of(const std::string& token, const std::string& token_type) {
    const auto claims = signer.verify(token, token_type);
    if (!claims) return nullptr;
    const auto it = accounts.find((*claims)["user_id"].get<int>());
    // The id alone is not enough. A token is refused when its account is gone, and also when the
    // id now belongs to a different address.
    if (it == accounts.end() || it->second.email != (*claims)["email"].get<std::string>()) return nullptr;
    return &it->second;
}

// Some callers hold the state's lock and the server's log hook does not. A function set as `out`
// can therefore be called from several threads, and it must not call `command` or anything else
// that takes that lock. Lines to the console have a mutex of their own, so they do not mix.
void DevService::State::say(const std::string& line) const {
    if (options.out) {
        options.out(line);
        return;
    }
    static std::mutex out_mutex;
    std::lock_guard lock(out_mutex);
    std::cout << line << std::endl;
}

// Walks `sockets`, so the caller holds the state's lock. The frame is turned into text once and
// the same text is queued on each socket of the table.
void DevService::State::to_table(const Table& t, const Json& frame) const {
    const std::string text = dump(frame);
    for (const auto& c : sockets)
        if (c->info.channel == "table" && c->info.table_id == t.id) c->send(text);
}

// A player without a presence socket gets nothing, and the notice is not kept for later. The
// return value does not tell whether anybody was reached.
void DevService::State::to_user(int user_id, const Json& frame) const {
    const std::string text = dump(frame);
    for (const auto& c : sockets)
        if (c->info.channel == "presence" && c->info.user_id == user_id) c->send(text);
}

std::vector<std::shared_ptr<WsConnection>> DevService::State::table_sockets(const std::string& table_id, int user_id) const {
    std::vector<std::shared_ptr<WsConnection>> out;
    for (const auto& c : sockets)
        if (c->info.channel == "table" && c->info.table_id == table_id && c->info.user_id == user_id) out.push_back(c);
    return out;
}

bool DevService::State::has_table_socket(const std::string& table_id, int user_id) const {
    return !table_sockets(table_id, user_id).empty();
}

bool DevService::State::has_presence(int user_id) const {
    return std::any_of(sockets.begin(), sockets.end(),
                       [&](const auto& c) { return c->info.channel == "presence" && c->info.user_id == user_id; });
}

Json DevService::State::seat_record(const Seat& s) const {
    // Every seat is occupied: the client shows its own default record for a seat without a user.
    return {{"user_id", s.human() ? s.user_id : s.scripted ? s.scripted : s.computer},
            {"nickname", s.nickname}, {"avatar", s.avatar}, {"title_level", s.title_level}};
}

Json DevService::State::table_state(const Table& t) const {
    // The seats are an object with the keys "0" to "3", not an array, so the numbers are turned
    // into strings.
    Json seats = Json::object();
    for (int i = 0; i < 4; ++i) seats[std::to_string(i)] = seat_record(t.seats[std::size_t(i)]);
    return {{"type", "table_state"}, {"table_id", t.id}, {"seats", seats}};
}

// Only computes the new occupant; the caller puts it into the seat. The result depends on the
// pictures at the other three seats, so seats have to be filled one after the other for each
// choice to see the ones before it.
Seat DevService::State::computer_seat(const Table& t, int seat_no) const {
    const Computer& c = kComputers[seat_no % 4];
    // The first picture no other seat shows.
    const char* avatar = kComputerAvatars[0];
    // The seat's own present picture is passed over, since its occupant is about to be replaced.
    // If the manager shows the first picture of the list, the next seat filled gets the second and
    // the one after it the third. Should every picture be shown already, the first one is used
    // again.
    for (const char* a : kComputerAvatars) {
        bool shown = false;
        for (int i = 0; i < 4; ++i)
            if (i != seat_no && t.seats[std::size_t(i)].avatar == a) shown = true;
        if (!shown) {
            avatar = a;
            break;
        }
    }
    return {.computer = c.id, .nickname = c.nickname, .avatar = avatar, .title_level = 1};
}

// The seat holds copies, so a later change of the account's nickname or picture does not reach a
// seat already taken. The title level is held at 0 or above because the progress route stores any
// number a client sends.
Seat DevService::State::person_seat(const Account& a) const {
    return {.user_id = a.id,
            .nickname = a.nickname,
            .avatar = a.avatar.empty() ? "avatar_48.zip" : a.avatar,
            .title_level = std::max(0, a.records.value("current_title_level", 0))};
}

Seat DevService::State::scripted_seat(const Scripted& s) const {
    return {.scripted = s.id, .nickname = s.nickname, .avatar = s.avatar, .title_level = s.level};
}

// The manager is seated before the computer players, so that their pictures are chosen to differ
// from the manager's. The caller holds the state's lock.
Table& DevService::State::open_table(const std::string& id, int manager_seat, const Seat& manager) {
    auto table = std::make_unique<Table>();
    Table& t = *table;
    t.id = id;
    t.manager = manager_seat;
    t.seats[std::size_t(manager_seat)] = manager;
    for (int i = 0; i < 4; ++i)
        if (i != manager_seat) t.seats[std::size_t(i)] = computer_seat(t, i);
    tables[id] = std::move(table);
    // The thread keeps a reference to the table. That works because the map holds a pointer: the
    // table itself stays at its address while others are added, and close_table joins the thread
    // before it erases the entry.
    t.thread = std::thread([this, &t] { run_table(t); });
    return t;
}

// A table marked `closing` counts as gone although it stays in the map until its thread is joined.
// Routes and sockets look tables up here, so they stop reaching it as soon as the mark is set.
Table* DevService::State::find_table(const std::string& id) {
    const auto it = tables.find(id);
    return it == tables.end() || it->second->closing ? nullptr : it->second.get();
}

// Returns the first table that is not closing and has this player at a seat, or null.
// `leave_other_tables` runs before a player creates or joins a table, to keep each player at one
// table.
Table* DevService::State::table_of_user(int user_id) {
    for (auto& [id, t] : tables)
        if (!t->closing)
            for (const auto& seat : t->seats)
                if (seat.user_id == user_id) return t.get();
    return nullptr;
}

// The first pass takes only seats of plain computer players; the second also gives up a scripted
// friend's. With the manager at 0, a friend at 1 and computers at 2 and 3, the answer is 2. With
// people at 1 and 3 and a friend at 2, it is 2 in the second pass. Only with people at all three
// is it -1.
int DevService::State::free_seat(const Table& t) const {
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 4; ++i) {
            const Seat& s = t.seats[std::size_t(i)];
            if (i != t.manager && !s.human() && (pass == 1 || !s.scripted)) return i;
        }
    return -1;
}

// Replaces whoever holds the seat without asking, and does not look at `running`. The callers pick
// the seat with free_seat and check for a round first. The short update goes out before the full
// state, so clients hear who came and then see all seats.
void DevService::State::sit_down(Table& t, int seat_no, const Seat& who) {
    t.seats[std::size_t(seat_no)] = who;
    to_table(t, {{"type", "table_seat_update"}, {"action", "joined"}, {"seat_no", seat_no}, {"nickname", who.nickname},
                 {"avatar", who.avatar}, {"title_level", who.title_level}});
    to_table(t, table_state(t));
    say("Table " + t.id + ": " + who.nickname + " sits at seat " + std::to_string(seat_no));
}

// Gives the seat to a computer player and then settles who manages the table and whether it goes
// on. It does nothing for somebody who has no seat. The table is only marked here, never erased,
// so callers may be walking over `tables`.
void DevService::State::leave(Table& t, int user_id) {
    int seat_no = -1;
    for (int i = 0; i < 4; ++i)
        if (t.seats[std::size_t(i)].user_id == user_id) seat_no = i;
    if (seat_no < 0) return;
    const std::string nickname = t.seats[std::size_t(seat_no)].nickname;
    t.seats[std::size_t(seat_no)] = computer_seat(t, seat_no);
    // Wakes the table's thread, which may be waiting on this condition while the seat's occupant
    // has changed.
    t.cv.notify_all();
    say("Table " + t.id + ": " + nickname + " leaves; a computer player takes seat " + std::to_string(seat_no));
    // Counted after the seat was handed over, so the one who leaves is no longer among the people.
    // If the manager leaves seat 0 and people sit at 2 and 3, `next_manager` becomes 2 and the
    // update carries "new_host_seat_no": 2.
    int people = 0, next_manager = -1;
    for (int i = 0; i < 4; ++i)
        if (t.seats[std::size_t(i)].human()) {
            ++people;
            if (next_manager < 0) next_manager = i;
        }
    Json update{{"type", "table_seat_update"}, {"action", "left"}, {"seat_no", seat_no}, {"nickname", nickname}};
    if (seat_no == t.manager) {
        if (next_manager < 0) {
            // The manager left and nobody is left to manage the table.
            dissolve(t, nullptr);
            return;
        }
        t.manager = next_manager;
        update["new_host_seat_no"] = next_manager;
    }
    to_table(t, update);
    to_table(t, table_state(t));
    // Reached with nobody left only when the manager is not a person; a person who managed and
    // left alone was dealt with by `dissolve` above.
    if (people == 0) {
        // A scripted friend's table plays its round out, for those who
        // asked to enter after it; the table closes at the round's end.
        if (t.running) {
            say("Table " + t.id + ": nobody left; the round plays on to its end");
            return;
        }
        say("Table " + t.id + ": nobody left; the table closes");
        t.closing = true;
        t.cv.notify_all();
    }
}

// Tells the table first and marks it afterwards; the sweeper later joins the thread and erases the
// entry. The lock parameter is not used, which is why callers pass null. The caller must hold the
// lock all the same.
void DevService::State::dissolve(Table& t, std::unique_lock<std::mutex>*) {
    say("Table " + t.id + " is dissolved");
    to_table(t, {{"type", "table_dissolved"}, {"table_id", t.id}});
    t.closing = true;
    t.cv.notify_all();
}

// Enter with `lk` held; it is held again on return but was let go in between, so pointers and
// iterators into `tables` must not be kept across the call. A table's own thread must not call
// this, as it would join itself.
void DevService::State::close_table(std::unique_lock<std::mutex>& lk, const std::string& id) {
    const auto it = tables.find(id);
    if (it == tables.end()) return;
    Table* t = it->second.get();
    t->closing = true;
    t->cv.notify_all();
    if (t->thread.joinable()) {
        // The thread is moved out while the lock is held, then joined without it: the table's
        // thread needs the lock to see `closing` and finish. Erasing the entry before the join
        // would pull the table away from under it.
        std::thread thread = std::move(t->thread);
        lk.unlock();
        thread.join();
        lk.lock();
    }
    tables.erase(id);
}

// Runs with the state locked, on a worker thread. Moves are not carried out here but queued for
// the table's thread, which is woken to take them.
void DevService::State::table_command(Table& t, int user_id, const Json& body, const std::shared_ptr<WsConnection>& from) {
    const std::string type = text_of(body, "type");
    if (type == "ping") {
        from->send(R"({"type":"pong"})");
        return;
    }
    if (type == "get_table_state") {
        from->send(dump(table_state(t)));
        return;
    }
    // A ping and a request for the state were answered above even without a seat. Everything from
    // here on needs one, and a socket whose user has left the table is ignored without an answer.
    int seat = -1;
    for (int i = 0; i < 4; ++i)
        if (t.seats[std::size_t(i)].user_id == user_id) seat = i;
    if (seat < 0) return;
    if (type == "start_game") {
        if (seat != t.manager) {
            from->send(dump(note("table.not_ready")));
            return;
        }
        // A start during a round is dropped, so it cannot begin a second round once the present
        // one ends.
        if (!t.running) {
            t.start = true;
            t.cv.notify_all();
        }
        return;
    }
    if (type == "stop_game") return;
    if (type == "call_card" || type == "anti_call" || type == "play_cards" || type == "put_down_bottom") {
        if (!t.running) return;
        // The seat comes from the socket's account and not from the message, so a client cannot
        // move for another seat. At most 16 commands wait: when a 17th arrives, the oldest is
        // dropped. Commands sent outside a round are not kept.
        t.commands.push_back({seat, body});
        while (t.commands.size() > 16) t.commands.pop_front();
        t.cv.notify_all();
    }
}

// --- the service ------------------------------------------------------------------

namespace {

// The methods a route takes, as an "Allow" field ("GET" stands for HEAD
// too); empty for a path that is no route.
std::string allowed_methods(const std::string& path) {
    static const std::map<std::string, std::string> fixed = {
        {"/health/", "GET"},
        {"/version/", "GET"},
        {"/auth/password-reset/", "POST"},
        {"/api/ping/", "POST"},
        {"/api/register/", "POST"},
        {"/api/auth/resend-email-code/", "POST"},
        {"/api/auth/verify-code/", "POST"},
        {"/api/login/", "POST"},
        {"/api/token/refresh/", "POST"},
        {"/api/logout/", "POST"},
        {"/api/session/activate/", "POST"},
        {"/api/dataprofile/", "GET"},
        {"/api/profile/update/", "PATCH"},
        {"/api/profile/progress/", "PATCH"},
        {"/api/profile/gamestate/", "GET, PATCH"},
        {"/api/gameparams/", "GET"},
        {"/api/leaderboard/", "GET"},
        {"/api/leaderboard/aroundme/", "GET"},
        {"/api/me/avatar/", "POST"},
        {"/api/feedback/", "POST"},
        {"/api/auth/change_password_app/", "POST"},
        {"/api/account/cancel/", "POST"},
        {"/api/friends/", "GET"},
        {"/api/friends/requests/", "POST"},
        {"/api/friends/requests/incoming/", "GET"},
        {"/api/friends/requests/outgoing/", "GET"},
        {"/api/table/create/", "POST"},
    };
    if (const auto it = fixed.find(path); it != fixed.end()) return it->second;
    if (path.rfind("/media/avatars/", 0) == 0) return "GET";
    // The routes with a name or an id in them: "/api/<a>/<b>/<c>/" and longer.
    std::vector<std::string> parts;
    // Cuts the path at its slashes, starting behind the first. "/api/table/join/7/" gives "api",
    // "table", "join", "7". A path whose last piece has no closing slash is no route.
    for (std::size_t at = 1; at < path.size();) {
        const auto slash = path.find('/', at);
        if (slash == std::string::npos) return {};
        parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    // With four parts the verb stands third or fourth: "/api/table/join/7/" against
    // "/api/table/7/human_players/". Answers to a friend request have five, as in
    // "/api/friends/requests/5/accept/".
    if (parts.size() < 4 || parts[0] != "api" || path.back() != '/') return {};
    if (parts[1] == "friends" && parts.size() == 5 && parts[2] == "requests" &&
        (parts[4] == "accept" || parts[4] == "decline" || parts[4] == "cancel"))
        return "POST";
    if (parts[1] == "friends" && parts.size() == 4 && parts[3] == "unfriend") return "POST";
    if (parts[1] == "table" && parts.size() == 4) {
        static const std::set<std::string> verbs = {"join", "request-join", "leave", "decline", "chat", "respond-join"};
        if (verbs.count(parts[2])) return "POST";
        if (parts[3] == "human_players") return "GET";
        if (parts[3] == "mute_player") return "POST";
    }
    return {};
}

// Splits at the commas and trims each piece, so that "GET, PATCH" matches "PATCH" in spite of the
// blank. An empty list allows nothing.
bool allows(const std::string& allowed, const std::string& method) {
    std::istringstream in(allowed);
    std::string one;
    while (std::getline(in, one, ','))
        if (lower_trimmed(one) == lower_trimmed(method)) return true;
    return false;
}

std::string allow_field(const std::string& allowed) {
    // Relies on "GET" standing first in the list: "GET, PATCH" becomes "GET, HEAD, PATCH" because
    // HEAD is inserted behind the third character. A new route that takes GET among others has to
    // name it first.
    return allows(allowed, "GET") ? allowed.substr(0, 3) + ", HEAD" + allowed.substr(3) : allowed;
}

}  // namespace

// Given to the server as its `body_limit` hook, so it decides by method and path alone, before
// there is a body to look at.
std::size_t route_body_limit(const std::string& method, const std::string& path) {
    // The avatar's picture; every other route takes a small JSON object.
    if (method == "POST" && path == "/api/me/avatar/") return kBodyLimit;
    return kJsonBodyLimit;
}

namespace {

// One object serves all worker threads. `handle` locks the state and keeps it locked until the
// reply is built; the private functions count on that, as do the account and table references they
// pass around. The mutex is not recursive, so none of them may call `handle` again.
class Routes {
public:
    explicit Routes(DevService::State& s) : s_(s) {}

    HttpReply handle(const HttpRequest& r) {
        // HEAD is answered as GET, without the body.
        const std::string m = r.method == "HEAD" ? std::string("GET") : r.method;
        const std::string& path = r.path;
        // Only a known path with the wrong method is answered 405, and that before any sign-in is
        // checked. An empty list means the path is unknown; it goes on and ends as 404, or as 401
        // for an unsigned call under "/api/".
        if (const std::string allowed = allowed_methods(path); !allowed.empty() && !allows(allowed, m)) {
            HttpReply refused = reply(405, {{"detail", "Method \"" + r.method + "\" not allowed."}});
            refused.headers.emplace_back("Allow", allow_field(allowed));
            return refused;
        }
        // A body is a JSON object (but the avatar's upload), read before the state is locked.
        const bool upload = m == "POST" && path == "/api/me/avatar/";
        const std::optional<Json> parsed = upload ? Json::object() : parse_body(r.body);
        // Held for the whole request, so requests run one at a time from here on and see no
        // half-made change of another.
        std::lock_guard lock(s_.m);
        // The site.
        if (m == "GET" && path == "/health/") return reply(200, {{"status", "ok"}});
        if (m == "GET" && path == "/version/") return {200, s_.options.version, "text/plain"};
        if (m == "GET" && path.rfind("/media/avatars/", 0) == 0) return avatar_file(path.substr(15));
        if (path.rfind("/account/apple/start/", 0) == 0)
            return error(404, "Apple sign-in is not available from the development service; sign in with e-mail and password.");

        // Checked only now, so the site's own pages above answer whatever body came with them.
        if (!parsed) return error(400, "The body is not a JSON object (or nests deeper than 32 levels).");
        const Json& body = *parsed;

        if (m == "POST" && path == "/auth/password-reset/")
            return reply(200, {{"ok", true}, {"message", "A reset link was sent."}});
        if (path.rfind("/api/", 0) != 0) return error(404, "Not found");
        // Keeps the slash: "/api/login/" becomes "/login/", and the fixed positions used further
        // down count from there.
        const std::string route = path.substr(4);

        // Without an account.
        if (m == "POST" && route == "/ping/") return reply(200, {{"ok", true}});
        if (m == "POST" && route == "/register/") return do_register(body);
        if (m == "POST" && route == "/auth/resend-email-code/") {
            Account* a = find_email(text_of(body, "email"));
            if (!a) return error(404, "No account with this email.");
            a->code = new_code(*a);
            return reply(200, {{"message", "A verification code was sent to " + a->email + "."}});
        }
        if (m == "POST" && route == "/auth/verify-code/") {
            Account* a = find_email(text_of(body, "email"));
            const auto it = body.find("code");
            // The code may come as text or as a number: "123456" and 123456 both match. A code
            // with a leading zero has to come as text, since JSON knows no such number.
            const std::string code = it == body.end() ? std::string() : it->is_string() ? it->get<std::string>() : it->dump();
            // An empty stored code is refused before the comparison, so an account with no code
            // pending cannot be verified by sending none. The code is cleared on success and thus
            // works once.
            if (!a || a->code.empty() || code != a->code) return error(400, "Invalid verification code.");
            a->code.clear();
            a->verified = true;
            return reply(200, tokens(*a, "Email verified."));
        }
        if (m == "POST" && route == "/login/") {
            Account* a = find_email(text_of(body, "email"));
            if (!a || !a->verified || a->password != text_of(body, "password"))
                return reply(400, {{"message", "Invalid email or password."}});
            return reply(200, tokens(*a, "Login successful."));
        }
        // Only a new access token is issued, good for 30 minutes; the refresh token stays as it is
        // and runs out at its own time. After that the player has to sign in again.
        if (m == "POST" && route == "/token/refresh/") {
            const Account* a = s_.account_of(text_of(body, "refresh"), "refresh");
            if (!a) return reply(401, {{"detail", "Token is invalid or expired"}, {"code", "token_not_valid"}});
            return reply(200, {{"access", s_.signer.issue("access", std::chrono::system_clock::now() + std::chrono::minutes(30),
                                                          "a" + std::to_string(++serial_), a->id, a->email)}});
        }
        // Sign-in providers: a clear refusal the client shows.
        if (route.rfind("/auth/gclientid/", 0) == 0 || route == "/auth/google/callback/")
            return error(route.rfind("/auth/gclientid/", 0) == 0 ? 404 : 400,
                         "Google sign-in is not available from the development service; sign in with e-mail and password.");
        if (route.rfind("/auth/aclientid/", 0) == 0 || route == "/auth/apple/mobile/")
            return error(route.rfind("/auth/aclientid/", 0) == 0 ? 404 : 400,
                         "Apple sign-in is not available from the development service; sign in with e-mail and password.");

        // Every route below needs an account. An unknown path under "/api/" is therefore answered
        // 401 without a token and 404 with one.
        Account* me = caller(r);
        if (!me) return reply(401, {{"detail", "Authentication credentials were not provided."}});
        return signed_in(r, m, route, body, *me);
    }

private:
    // For "5-2.png" the id is 5, as std::atoi stops at the dash. The number behind the dash is not
    // compared, so an older address of the same account shows its present picture.
    HttpReply avatar_file(const std::string& name) {
        const auto dash = name.find('-');
        const int id = std::atoi(name.c_str());
        const auto it = s_.accounts.find(id);
        if (dash == std::string::npos || it == s_.accounts.end() || it->second.avatar_png.empty())
            return error(404, "Not found");
        return {200, it->second.avatar_png, "image/png"};
    }

    Account& make_account(const std::string& email) {
        const int id = s_.next_account++;
        Account& a = s_.accounts[id];
        a.id = id;
        a.email = email;
        a.records = default_records();
        s_.by_email[email] = id;
        return a;
    }

    // The keys of `by_email` are trimmed and in lower case, so the address is converted the same
    // way first. The `at` relies on the two maps agreeing: whoever adds or removes an account
    // changes both.
    Account* find_email(const std::string& email) {
        const auto it = s_.by_email.find(lower_trimmed(email));
        return it == s_.by_email.end() ? nullptr : &s_.accounts.at(it->second);
    }

    Account* caller(const HttpRequest& r) {
        const auto header = r.header("Authorization");
        if (!header || header->rfind("Bearer ", 0) != 0) return nullptr;
        return s_.account_of(header->substr(7), "access");
    }

    // Draws six digits one by one, so leading zeros are kept and the result is text, not a number.
    // The printed line is where the code can be read; the caller stores it in the account.
    std::string new_code(const Account& a) {
        std::uniform_int_distribution<int> digit(0, 9);
        std::string code;
        for (int i = 0; i < 6; ++i) code += static_cast<char>('0' + digit(s_.codes));
        s_.say("Verification code for " + a.email + ": " + code);
        return code;
    }

    // Both tokens draw on the same counter, so the first sign-in gets the ids "a1" and "r2". The
    // state's lock, held by `handle`, guards the counter.
    Json tokens(const Account& a, const char* message) {
        const auto now = std::chrono::system_clock::now();
        return {{"access_token", s_.signer.issue("access", now + std::chrono::minutes(30), "a" + std::to_string(++serial_), a.id, a.email)},
                {"refresh_token", s_.signer.issue("refresh", now + std::chrono::hours(24 * 7), "r" + std::to_string(++serial_), a.id, a.email)},
                {"message", message}};
    }

    HttpReply do_register(const Json& body) {
        const std::string email = lower_trimmed(text_of(body, "email"));
        const std::string password = text_of(body, "password");
        if (email.find('@') == std::string::npos || email.size() > 254 || password.empty())
            return reply(400, {{"error", {{"email", {"Enter a valid email address."}}}}});
        Account* a = find_email(email);
        // An address that was registered but never verified may be registered again: the same
        // account is kept and takes the new password, nickname and code. Only a verified one is
        // refused.
        if (a && a->verified) return reply(400, {{"error", {{"email", {"An account with this email already exists."}}}}});
        if (!a) a = &make_account(email);
        a->password = password;
        a->nickname = text_of(body, "nickname").empty() ? email.substr(0, email.find('@')) : text_of(body, "nickname");
        if (!text_of(body, "language").empty()) a->language = text_of(body, "language");
        a->code = new_code(*a);
        return reply(201, {{"message", "Registration successful. Please enter the code sent to " + email + "."}});
    }

    Json profile(const Account& a) const {
        Json p = {{"user_id", a.id},          {"id", a.id},             {"email", a.email},
                  {"nickname", a.nickname},   {"language", a.language}, {"avatar", a.avatar},
                  {"last_login_date", a.last_login_date.empty() ? Json(nullptr) : Json(a.last_login_date)},
                  {"consecutive_login_days", a.consecutive_login_days}};
        // The records are laid flat beside the other fields, not under a key of their own.
        for (const auto& [k, v] : a.records.items()) p[k] = v;
        return p;
    }

    Json game_params() const {
        // The port is asked of the server and not of the options, where it may be 0 for one the
        // system picks.
        const std::string base = "http://127.0.0.1:" + std::to_string(s_.server->port());
        return {{"game", {{"max_rooms", 200}, {"reconnect_grace_seconds", 90}, {"max_load_count", 3},
                          {"num_tricks_to_show", 20}, {"base_level_exp", 200}, {"exp_bonus", 200},
                          {"exp_additional_max", 1000}}},
                {"network", {{"web_base", base}, {"ws_base", "ws://127.0.0.1:" + std::to_string(s_.server->port()) + "/ws"}}},
                {"ui", {{"banner_text_en", "Development service"}, {"banner_text_zh", "开发服务"}, {"num_leaderboard_entries", 20}}},
                {"ad", {{"register_reminder_rounds", 5}}}};
    }

    Json leaderboard() const {
        struct Row {
            std::string name;
            int level;
            long long score;
            int id;
            bool online;
        };
        // Scripted friends score 300 for each level, so level 5 gives 1500, and count as online.
        // They are added first and the sort is stable, so they stand above a player with the same
        // score. Ranks simply count up, even between equal scores.
        std::vector<Row> rows;
        for (const auto& sc : kScripted) rows.push_back({sc.nickname, sc.level, 300LL * sc.level, sc.id, true});
        for (const auto& [id, a] : s_.accounts)
            if (a.verified)
                rows.push_back({a.nickname, a.records.value("current_level", 1), a.records.value("current_exp", 0LL), id,
                                s_.has_presence(id)});
        std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.score > y.score; });
        Json all = Json::array();
        int rank = 1;
        for (const Row& row : rows)
            all.push_back({{"rank", rank++}, {"player", row.name}, {"level", row.level}, {"score", std::to_string(row.score)},
                           {"status", row.online ? "Online" : "Offline"}, {"user_id", row.id}});
        return {{"results_by_category", {{"all", all}, {"monthly", all}, {"weekly", all}}}};
    }

    // The tables a player may join: those of the scripted friends and of
    // friends, with a free seat and no round being played.
    Json joinable(const Account& me) {
        // Looking at the list is enough to open the table "A1" when it is not there, so a player
        // finds at least one table managed by a scripted friend.
        if (!s_.find_table("A1")) s_.open_table("A1", 0, s_.scripted_seat(kScripted[0]));
        Json out = Json::object();
        for (const auto& [id, t] : s_.tables) {
            if (t->closing || s_.free_seat(*t) < 0) continue;
            const Seat& manager = t->seats[std::size_t(t->manager)];
            if (manager.user_id == me.id) continue;
            if (manager.human() && !me.friends.count(manager.user_id)) continue;
            // The end iterator stands for "no account": a scripted manager has none, and the entry
            // gets an address made from the nickname instead.
            const auto a = manager.human() ? s_.accounts.find(manager.user_id) : s_.accounts.end();
            // A table with a round in play is listed too, with the status "started". Left out are
            // closing tables, tables without a free seat, the player's own, and those managed by
            // people who are no friends.
            out[id] = {{"table_status", t->running ? "started" : "waiting"},
                       {"host_id", manager.human() ? manager.user_id : manager.scripted},
                       {"host_nickname", manager.nickname},
                       {"host_email", a != s_.accounts.end() ? a->second.email : manager.nickname + std::string("@players.test")},
                       {"host_title_level", manager.title_level}};
        }
        return out;
    }

    Json friend_entry(int id, const std::string& nickname, const std::string& email, int level, bool online, bool in_table) const {
        return {{"id", id}, {"nickname", nickname}, {"email", email}, {"current_level", level}, {"online", online}, {"in_table", in_table}};
    }

    // The user record of a friend request.
    static Json user_brief(const Account& a) {
        return {{"id", a.id}, {"nickname", a.nickname}, {"email", a.email}, {"current_level", a.records.value("current_level", 1)}};
    }

    bool scripted_in_table(int id) const {
        for (const auto& [tid, t] : s_.tables)
            if (!t->closing)
                for (const auto& seat : t->seats)
                    if (seat.scripted == id) return true;
        return false;
    }

    HttpReply signed_in(const HttpRequest& r, const std::string& m, const std::string& route, const Json& body, Account& me) {
        if (m == "POST" && route == "/logout/") return {205, ""};
        if (m == "POST" && route == "/session/activate/")
            return reply(200, {{"ok", true}, {"session_id", "session-" + std::to_string(++s_.sessions)}});
        if (m == "GET" && route == "/dataprofile/") return reply(200, {{"user", profile(me)}});
        if (m == "PATCH" && route == "/profile/update/") {
            // An empty text counts as not sent, so these fields can be changed here but not
            // cleared. The limits count bytes, not characters.
            if (!text_of(body, "language").empty()) me.language = text_of(body, "language").substr(0, 16);
            if (!text_of(body, "avatar").empty()) me.avatar = text_of(body, "avatar").substr(0, 512);
            if (!text_of(body, "nickname").empty()) me.nickname = text_of(body, "nickname").substr(0, 64);
            if (!text_of(body, "last_login_date").empty()) me.last_login_date = text_of(body, "last_login_date").substr(0, 32);
            if (body.contains("consecutive_login_days") && body["consecutive_login_days"].is_number_integer())
                me.consecutive_login_days = body["consecutive_login_days"].get<int>();
            return reply(200, {{"profile", profile(me)}});
        }
        if (m == "PATCH" && route == "/profile/progress/") {
            for (const auto& [k, v] : body.items())
                if (k != "bonus_exp" && v.is_number() && default_records().contains(k)) me.records[k] = v;
            return reply(200, {{"profile", profile(me)}});
        }
        if (route == "/profile/gamestate/") {
            if (m == "GET") return reply(200, {{"user", me.game_state}});
            if (m == "PATCH") {
                // The merge is done on a copy and measured before it is stored, so a refused
                // request leaves the saved game as it was. Each body is limited already, but keys
                // from earlier requests remain and add up. A key sent again replaces its whole
                // value; nested objects are not merged.
                Json next = me.game_state;
                for (const auto& [k, v] : body.items()) next[k] = v;
                if (next.dump().size() > kJsonBodyLimit) return error(413, "The saved game is larger than 64 KiB.");
                me.game_state = std::move(next);
                return reply(200, {{"profile", profile(me)}});
            }
        }
        if (m == "GET" && route == "/gameparams/") return reply(200, {{"payload", game_params()}});
        if (m == "GET" && (route == "/leaderboard/" || route == "/leaderboard/aroundme/")) return reply(200, leaderboard());
        if (m == "POST" && route == "/me/avatar/") {
            // Besides the part being there, its first eight bytes must be the PNG signature; the
            // rest of the picture is not examined.
            const auto png = multipart_part(r, "avatar");
            if (!png || png->size() < 8 || png->compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
                return error(400, "The upload holds no PNG picture named \"avatar\".");
            // The picture before is let go first: one picture of the account at a time.
            std::string().swap(me.avatar_png);
            me.avatar_png.assign(*png);
            // The number behind the dash grows with each upload, so the address changes although
            // the account's id does not. The first upload of account 5 may give ".../5-1.png",
            // which avatar_file reads back.
            me.avatar = "http://127.0.0.1:" + std::to_string(s_.server->port()) + "/media/avatars/" + std::to_string(me.id) +
                        "-" + std::to_string(++me.avatar_serial) + ".png";
            return reply(200, {{"ok", true}, {"message", "Avatar uploaded successfully."}, {"avatar", me.avatar}});
        }
        if (m == "POST" && route == "/feedback/") return reply(200, {{"ok", true}, {"message", "Thank you for your feedback."}});
        if (m == "POST" && route == "/auth/change_password_app/") {
            if (text_of(body, "current_password") != me.password)
                return reply(400, {{"ok", false}, {"error", {{"non_field_errors", {"The current password is not correct."}}}}});
            if (text_of(body, "new_password").empty() || text_of(body, "new_password") != text_of(body, "confirm_password"))
                return reply(400, {{"ok", false}, {"error", {{"non_field_errors", {"The new passwords do not match."}}}}});
            me.password = text_of(body, "new_password");
            s_.say("Password of " + me.email + " changed");
            return reply(200, {{"ok", true}, {"message", "Password changed successfully."}});
        }
        if (m == "POST" && route == "/account/cancel/") {
            s_.say("Account " + me.email + " deleted");
            // The seat is given up while the account still exists. A table without a manager would
            // otherwise be left behind, pointing to a player who is gone.
            if (Table* t = s_.table_of_user(me.id)) s_.leave(*t, me.id);
            // `me` refers to the entry erased below, so the id is copied first and nothing may
            // touch `me` after the erase.
            const int id = me.id;
            s_.by_email.erase(me.email);
            for (auto& [other, a] : s_.accounts) a.friends.erase(id);
            s_.accounts.erase(id);
            return reply(200, {{"ok", true}});
        }
        if (route.rfind("/friends/", 0) == 0) return friends(m, route, body, me);
        if (route.rfind("/table/", 0) == 0) return tables(m, route, body, me);
        return error(404, "Not found");
    }

    HttpReply friends(const std::string& m, const std::string& route, const Json& body, Account& me) {
        if (m == "GET" && route == "/friends/") {
            Json list = Json::array();
            for (const auto& sc : kScripted)
                list.push_back(friend_entry(sc.id, sc.nickname, std::string(sc.nickname) + "@players.test", sc.level, true,
                                            scripted_in_table(sc.id)));
            for (const int id : me.friends)
                if (const auto it = s_.accounts.find(id); it != s_.accounts.end())
                    list.push_back(friend_entry(id, it->second.nickname, it->second.email,
                                                it->second.records.value("current_level", 1), s_.has_presence(id),
                                                s_.table_of_user(id) != nullptr));
            return reply(200, {{"friends", list}, {"tables", joinable(me)}});
        }
        if (m == "GET" && (route == "/friends/requests/incoming/" || route == "/friends/requests/outgoing/")) {
            const bool incoming = route == "/friends/requests/incoming/";
            Json list = Json::array();
            for (const auto& q : s_.friend_requests) {
                // One list holds requests in both directions: the incoming ones are those where
                // the caller is `to`, the outgoing ones where the caller is `from`. The other
                // person is then the opposite end.
                if ((incoming ? q.to : q.from) != me.id) continue;
                const auto other = s_.accounts.find(incoming ? q.from : q.to);
                // A request outlives an account that is deleted, so one whose other side is gone
                // is passed over here.
                if (other == s_.accounts.end()) continue;
                list.push_back({{"id", q.id}, {incoming ? "from_user" : "to_user", user_brief(other->second)}});
            }
            return reply(200, {{"requests", list}});
        }
        if (m == "POST" && route == "/friends/requests/") {
            Account* to = find_email(text_of(body, "email"));
            // An unknown address, the caller's own and one not yet verified all get the same
            // answer, with status 200 and "exists" false.
            if (!to || to->id == me.id || !to->verified)
                return reply(200, {{"message", "No player with this email; an invitation can be sent."}, {"exists", false}});
            if (me.friends.count(to->id)) return reply(200, {{"message", "You are friends already."}, {"exists", true}});
            s_.friend_requests.push_back({++s_.friend_request_serial, me.id, to->id});
            return reply(201, {{"message", "Friend request sent."}, {"exists", true}});
        }
        if (m == "POST" && route.rfind("/friends/requests/", 0) == 0) {
            const std::string rest = route.substr(18);
            const int id = std::atoi(rest.c_str());
            auto& list = s_.friend_requests;
            const auto it = std::find_if(list.begin(), list.end(), [id](const auto& q) { return q.id == id; });
            // For "/friends/requests/7/accept/" the rest is "7/accept/": std::atoi stops at the
            // slash and gives 7, and the action keeps its closing slash, which the comparisons
            // below expect.
            const std::string action = rest.substr(rest.find('/') + 1);
            if (it == list.end()) return error(404, "No such request.");
            // Accepting and declining belong to the one who was asked, cancelling to the one who
            // asked. Any other pairing is refused and leaves the request in the list; after a
            // permitted one it is erased.
            if (action == "accept/" && it->to == me.id) {
                s_.accounts[it->from].friends.insert(it->to);
                me.friends.insert(it->from);
            } else if (!(action == "decline/" && it->to == me.id) && !(action == "cancel/" && it->from == me.id)) {
                return error(400, "Not a request you can answer so.");
            }
            list.erase(it);
            const std::string done = action == "accept/" ? "accepted" : action == "decline/" ? "declined" : "cancelled";
            return reply(200, {{"message", "Friend request " + done + "."}});
        }
        // The sizes make sure there is something between "/friends/" (9 characters) and
        // "/unfriend/" (10). The id is read from position 9, and the friendship is removed on both
        // sides, as it was entered on both.
        if (m == "POST" && route.size() > 19 && route.compare(route.size() - 10, 10, "/unfriend/") == 0) {
            const int id = std::atoi(route.c_str() + 9);
            me.friends.erase(id);
            if (const auto it = s_.accounts.find(id); it != s_.accounts.end()) it->second.friends.erase(me.id);
            return reply(200, {{"message", "Friend removed."}});
        }
        return error(404, "Not found");
    }

    // Seats `me` at `t` now (true), or false when there is no seat or a round is being played.
    bool seat_now(Table& t, Account& me) {
        // Both refusals come before anything is changed, so a false result leaves the table
        // untouched.
        if (t.running) return false;
        const int seat = s_.free_seat(t);
        if (seat < 0) return false;
        s_.sit_down(t, seat, s_.person_seat(me));
        t.ready.erase(std::remove(t.ready.begin(), t.ready.end(), me.id), t.ready.end());
        return true;
    }

    void leave_other_tables(Account& me, const std::string& except) {
        // `leave` marks tables but erases none, so the loop over the map may go on. It does
        // rewrite the seats, hence the break after the first match. An empty `except` spares no
        // table.
        for (auto& [id, t] : s_.tables)
            if (id != except && !t->closing)
                for (const auto& seat : t->seats)
                    if (seat.user_id == me.id) {
                        s_.leave(*t, me.id);
                        break;
                    }
    }

    HttpReply tables(const std::string& m, const std::string& route, const Json& body, Account& me) {
        if (m == "POST" && route == "/table/create/") {
            leave_other_tables(me, "");
            const std::string id = std::to_string(++s_.table_serial);
            Table& t = s_.open_table(id, 0, s_.person_seat(me));
            s_.say("Table " + id + ": " + me.nickname + " manages it at seat 0");
            const auto list = body.find("together_list");
            if (list != body.end() && list->is_object()) {
                for (const auto& [key, value] : list->items()) {
                    const int id_ = std::atoi(key.c_str());
                    if (const Scripted* sc = scripted_by_id(id_)) {
                        // `erase` returns 1 only if the friend had been told to decline, and takes
                        // the mark away at once. One "decline" command thus answers one
                        // invitation.
                        if (s_.declining.erase(sc->id)) {
                            s_.to_user(me.id, note("invite.declined", {{"user_nickname", sc->nickname}}));
                            s_.say("Table " + id + ": " + sc->nickname + " declines the invitation");
                            continue;
                        }
                        const int seat = s_.free_seat(t);
                        // A scripted friend sits down directly, since no client has to follow; a
                        // person is only marked as invited and told, and comes in through the join
                        // route. The seat is set without a message to the table.
                        if (seat >= 0) t.seats[std::size_t(seat)] = s_.scripted_seat(*sc);
                    } else if (s_.accounts.count(id_) && me.friends.count(id_)) {
                        t.invited.insert(id_);
                        s_.to_user(id_, note("table.invite", {{"table_id", id}, {"host_name", me.nickname}, {"host_id", me.id}}));
                        s_.say("Table " + id + ": " + me.nickname + " invites " + s_.accounts[id_].nickname);
                    }
                }
            }
            return reply(200, {{"ok", true}, {"table_id", id}, {"seat_no", 0}});
        }
        const std::string rest = route.substr(7);
        const auto slash = rest.find('/');
        if (slash == std::string::npos) return error(404, "Not found");
        const std::string head = rest.substr(0, slash);
        const std::string tail = rest.substr(slash + 1);
        // The name or id can stand first or second. "/table/join/7/" gives the head "join" and the
        // id "7"; "/table/7/human_players/" gives the head "7" and the tail "human_players/". For
        // "respond-join" the number is that of a request, not of a table, so it is dealt with
        // before the lookup.
        const std::string id = tail.substr(0, tail.find('/'));
        if (m == "POST" && head == "respond-join") return respond_join(std::atoi(id.c_str()), text_of(body, "decision"), me);
        // "/table/<id>/human_players/" and "/table/<id>/mute_player/"
        const bool per_table = tail == "human_players/" || tail == "mute_player/";
        Table* t = s_.find_table(per_table ? head : id);
        // "A1" is opened on demand here as well, so a client that still knows it from an earlier
        // list finds it.
        if (!t && (per_table ? head : id) == "A1") t = &s_.open_table("A1", 0, s_.scripted_seat(kScripted[0]));
        if (!t) return reply(404, {{"ok", false}, {"error", "No such table."}});
        const bool seated = std::any_of(t->seats.begin(), t->seats.end(), [&](const Seat& s) { return s.user_id == me.id; });
        if (m == "POST" && head == "join") {
            // Joining twice does no harm: a player who sits here gets the same seat number again,
            // even while a round is being played.
            if (seated) return reply(200, {{"ok", true}, {"table_id", t->id}, {"seat_no", seat_no_of(*t, me.id)}});
            const Seat& manager = t->seats[std::size_t(t->manager)];
            // A table managed by a scripted friend is open to everybody. At a person's table, an
            // invitation or friendship with the manager is needed; others go through
            // "request-join".
            const bool welcome = !manager.human() || t->invited.count(me.id) || me.friends.count(manager.user_id);
            if (!welcome) return reply(403, {{"ok", false}, {"error", "Ask the table manager to let you in."}});
            leave_other_tables(me, t->id);
            if (!seat_now(*t, me))
                return reply(409, {{"ok", false}, {"error", t->running ? "A round is being played; ask to join to enter after it." : "The table is full."}});
            return reply(200, {{"ok", true}, {"table_id", t->id}, {"seat_no", seat_no_of(*t, me.id)}});
        }
        if (m == "POST" && head == "request-join") {
            const Seat& manager = t->seats[std::size_t(t->manager)];
            if (seated) return reply(200, {{"ok", true}, {"source", "invite"}, {"status", "approved"}});
            // Nobody has to be asked here, so no request is stored. "approved" does not seat the
            // player: it says that a seat is free now and that the join route will let them in.
            if (!manager.human() || t->invited.count(me.id)) {
                if (!t->running && s_.free_seat(*t) >= 0) return reply(200, {{"ok", true}, {"source", "invite"}, {"status", "approved"}});
                // Asking again while waiting does not add a second entry, so the place in the
                // queue stays the same.
                if (std::find(t->waiting.begin(), t->waiting.end(), me.id) == t->waiting.end()) t->waiting.push_back(me.id);
                return reply(200, {{"ok", true}, {"source", "invite"}, {"status", "waiting"}});
            }
            const int rid = ++s_.request_serial;
            // The account is filled in and the scripted id left 0; `respond_join` tells by these
            // two which kind of guest is asking. The id goes out as text and is read back with
            // std::atoi.
            s_.join_requests[rid] = {rid, t->id, me.id, 0, me.nickname};
            s_.to_user(manager.user_id, note("table.join_request", {{"request_id", std::to_string(rid)}, {"requester_nickname", me.nickname}}));
            s_.say("Table " + t->id + ": " + me.nickname + " asks " + manager.nickname + " to join");
            return reply(200, {{"ok", true}, {"request_id", std::to_string(rid)}});
        }
        if (m == "POST" && head == "leave") {
            if (seated) s_.leave(*t, me.id);
            return reply(200, {{"ok", true}});
        }
        if (m == "POST" && head == "decline") {
            // Takes the invitation back, so joining later needs another ground, such as friendship
            // with the manager.
            t->invited.erase(me.id);
            const Seat& manager = t->seats[std::size_t(t->manager)];
            if (manager.human())
                s_.to_user(manager.user_id, note("invite.declined", {{"user_nickname", me.nickname}}));
            s_.say("Table " + t->id + ": " + me.nickname + " declines the invitation");
            return reply(200, {{"ok", true}});
        }
        // From here on only those at the table are served. The routes above have to work without a
        // seat, so they stand before this check.
        if (!seated) return reply(403, {{"ok", false}, {"error", "You do not sit at this table."}});
        if (m == "POST" && head == "chat") {
            std::string message = text_of(body, "message");
            // The limit counts bytes: 400 of them hold 100 characters of four bytes each, the
            // longest UTF-8 has.
            if (message.empty() || message.size() > 400) return reply(400, {{"ok", false}, {"error", "A message holds 1 to 100 characters."}});
            if (t->muted.count(me.id)) return reply(403, {{"ok", false}, {"error", "You have been muted at this table."}});
            s_.to_table(*t, note("table.chat_message", {{"sender_name", me.nickname}, {"message", message}}));
            s_.say("Table " + t->id + ": " + me.nickname + " says: " + message);
            return reply(200, {{"ok", true}});
        }
        if (m == "GET" && tail == "human_players/") {
            Json players = Json::object();
            for (const auto& seat : t->seats)
                if (seat.human()) players[seat.nickname] = seat.user_id;
            return reply(200, {{"ok", true}, {"players", players}});
        }
        if (m == "POST" && tail == "mute_player/") {
            if (seat_no_of(*t, me.id) != t->manager) return reply(403, {{"ok", false}, {"error", "Only table host can mute other players."}});
            const auto it = body.find("muted_id");
            // 0 stands for a missing or unusable id. It is refused explicitly in the search below,
            // because seats without a person may carry the user id 0 and would match it.
            const int muted = it != body.end() && it->is_number_integer() ? it->get<int>() : 0;
            if (!std::any_of(t->seats.begin(), t->seats.end(), [&](const Seat& s) { return s.user_id == muted && muted; }))
                return reply(400, {{"ok", false}, {"error", "No such player at this table."}});
            if (muted == me.id) return reply(400, {{"ok", false}, {"error", "You cannot mute yourself."}});
            t->muted.insert(muted);
            std::string name;
            for (const auto& seat : t->seats)
                if (seat.user_id == muted) name = seat.nickname;
            s_.to_table(*t, note("table.mute_message", {{"muted_name", name}}));
            s_.say("Table " + t->id + ": " + name + " is muted");
            return reply(200, {{"ok", true}, {"muted", true}});
        }
        return error(404, "Not found");
    }

    int seat_no_of(const Table& t, int user_id) const {
        for (int i = 0; i < 4; ++i)
            if (t.seats[std::size_t(i)].user_id == user_id) return i;
        return -1;
    }

    HttpReply respond_join(int rid, const std::string& decision, Account& me) {
        const auto it = s_.join_requests.find(rid);
        if (it == s_.join_requests.end()) return reply(404, {{"ok", false}, {"error", "No such join request."}});
        // A copy, because the entry is erased before the request is carried out.
        const JoinRequest q = it->second;
        Table* t = s_.find_table(q.table_id);
        // The right to answer goes with the manager's seat as it is now. When the manager changed
        // after the request was made, the new one answers it; when the table is closing, nobody
        // can.
        if (!t || t->seats[std::size_t(t->manager)].user_id != me.id)
            return reply(403, {{"ok", false}, {"error", "Only the table manager answers a join request."}});
        // Checked before the request is erased, so a mistyped decision leaves it open for another
        // try.
        if (decision != "approve" && decision != "reject") return reply(400, {{"ok", false}, {"error", "decision is approve or reject."}});
        s_.join_requests.erase(it);
        s_.say("Table " + t->id + ": " + me.nickname + (decision == "approve" ? " approves " : " rejects ") + q.nickname);
        if (decision == "reject") {
            if (q.account) s_.to_user(q.account, note("table.join_request_result", {{"decision", "reject"}, {"host_nickname", me.nickname}}));
            return reply(200, {{"ok", true}});
        }
        if (q.scripted) {
            const Scripted* sc = scripted_by_id(q.scripted);
            const int seat = s_.free_seat(*t);
            // A scripted friend has no client to call the join route, so it is seated here. When a
            // round is in play or no seat is free, it waits in a list of its own.
            if (!t->running && seat >= 0) s_.sit_down(*t, seat, s_.scripted_seat(*sc));
            else t->waiting_scripted.push_back(q.scripted);
            return reply(200, {{"ok", true}});
        }
        // A person is not seated yet. The entry in `invited` is what lets the join that follows
        // through, at once or after waiting.
        t->invited.insert(q.account);
        const bool now = !t->running && s_.free_seat(*t) >= 0;
        if (!now) t->waiting.push_back(q.account);
        s_.to_user(q.account, note("table.join_request_result", {{"decision", "approve"}, {"host_nickname", me.nickname},
                                                                 {"table_id", t->id}, {"status", now ? "approved" : "waiting"}}));
        return reply(200, {{"ok", true}});
    }

    DevService::State& s_;
    long long serial_ = 0;
};

}  // namespace

DevService::DevService(Options options) : state_(std::make_unique<State>(std::move(options))) {
    State& s = *state_;
    // Done before the server starts and before a table's thread can exist, so nothing has drawn a
    // number yet. Without a seed this step is skipped.
    if (s.options.seed) rules_engine::seed_random(*s.options.seed);
    // The hook holds a share of this object, so it lives as long as the server can call it. The
    // other hooks refer to the state directly, which therefore has to outlive the server.
    auto routes = std::make_shared<Routes>(s);
    ServerHooks hooks;
    hooks.log = [&s](const std::string& line) { s.say(line); };
    hooks.http = [routes](const HttpRequest& r) { return routes->handle(r); };
    hooks.body_limit = route_body_limit;
    // Answers 401 without a usable access token, 404 for an unknown path or table and 403 for a
    // player without a seat. A client has to join a table before it opens the table's socket.
    hooks.ws_check = [&s](const HttpRequest& r, SocketInfo& info) {
        const auto header = r.header("Authorization");
        if (!header || header->rfind("Bearer ", 0) != 0) return 401;
        std::lock_guard lock(s.m);
        const Account* a = s.account_of(header->substr(7), "access");
        if (!a) return 401;
        const int user = a->id;
        info.user_id = user;
        if (r.path == "/ws/presence/") {
            info.channel = "presence";
            info.device_id = query_value(r.target, "device_id").substr(0, 128);
            return 0;
        }
        const std::string prefix = "/ws/gametable/";
        // The path needs at least one character between the prefix and the closing slash.
        // "/ws/gametable/7/" has 16 characters and the prefix 14, so one character, "7", is the
        // id.
        if (r.path.rfind(prefix, 0) == 0 && r.path.size() > prefix.size() + 1 && r.path.back() == '/') {
            info.channel = "table";
            info.table_id = r.path.substr(prefix.size(), r.path.size() - prefix.size() - 1);
            Table* t = s.find_table(info.table_id);
            if (!t) return 404;
            if (!std::any_of(t->seats.begin(), t->seats.end(), [&](const Seat& seat) { return seat.user_id == user; })) return 403;
            return 0;
        }
        return 404;
    };
    hooks.ws_open = [&s](const std::shared_ptr<WsConnection>& c) {
        std::lock_guard lock(s.m);
        // An account holds one presence socket and one socket for each table:
        // a new one replaces the older. The same account signed in on another
        // device: that one is told so; the same device opens it again after
        // losing it, and the older one is closed the same way.
        std::vector<std::shared_ptr<WsConnection>> kept;
        // Presence sockets carry no table id, so theirs compare equal and channel and account
        // decide. Two sockets of one account at different tables are both kept.
        for (auto& other : s.sockets) {
            const bool same = other->info.channel == c->info.channel && other->info.user_id == c->info.user_id &&
                              other->info.table_id == c->info.table_id;
            if (!same) {
                kept.push_back(std::move(other));
                continue;
            }
            if (c->info.channel == "presence") {
                s.say("Presence of account " + std::to_string(c->info.user_id) +
                      (other->info.device_id != c->info.device_id ? " opened elsewhere" : " opened again on its device") +
                      ": closing the older one with 4001");
                other->close(4001, "Signed in elsewhere");
            } else {
                other->close(1000, "Replaced by a newer connection");
            }
        }
        // The replaced sockets are dropped from the list at once, so nothing more is sent to them.
        // When ws_closed comes for one later, it finds nothing to remove. The new socket goes to
        // the back, which `command` relies on to find the latest sign-in.
        s.sockets = std::move(kept);
        s.sockets.push_back(c);
        if (c->info.channel == "table")
            if (Table* t = s.find_table(c->info.table_id)) t->cv.notify_all();
    };
    hooks.ws_message = [&s](const std::shared_ptr<WsConnection>& c, const std::string& text) {
        // Parsed before the lock is taken, so a long message does not hold up others. Text that is
        // no object, or nests deeper than 8, is dropped without an answer and the socket stays
        // open.
        const auto body = parse_body(text, 8);
        if (!body) return;
        std::lock_guard lock(s.m);
        if (c->info.channel == "presence") {
            if (text_of(*body, "type") == "ping") c->send(R"({"type":"pong"})");
            return;
        }
        // The table is looked up again for every message, as it may have closed since the socket
        // was opened. The message is then ignored.
        if (Table* t = s.find_table(c->info.table_id)) s.table_command(*t, c->info.user_id, *body, c);
    };
    hooks.ws_closed = [&s](const std::shared_ptr<WsConnection>& c) {
        std::lock_guard lock(s.m);
        s.sockets.erase(std::remove(s.sockets.begin(), s.sockets.end(), c), s.sockets.end());
    };
    ServerOptions so;
    so.port = s.options.port;
    so.workers = s.options.workers;
    s.server = std::make_unique<Server>(so, std::move(hooks));
    // Closed tables are joined and dropped by a sweeper.
    s.sweeper = std::thread([&st = s] {
        // The thread holds the lock except while it waits here or while close_table joins a
        // thread. Nothing has to wake it for a closed table: it looks at least every half second.
        std::unique_lock lk(st.m);
        while (!st.sweeper_stop) {
            st.sweeper_cv.wait_for(lk, std::chrono::milliseconds(500));
            // The ids are collected first, because close_table erases entries and lets the lock
            // go, either of which would break a loop over the map.
            std::vector<std::string> closed;
            for (const auto& [id, t] : st.tables)
                if (t->closing) closed.push_back(id);
            for (const auto& id : closed) st.close_table(lk, id);
        }
    });
}

DevService::~DevService() { stop(); }

void DevService::stop() {
    State& s = *state_;
    {
        std::unique_lock lk(s.m);
        // A second call returns at once, so the destructor may follow an explicit `stop`.
        if (s.sweeper_stop) return;
        s.sweeper_stop = true;
    }
    s.sweeper_cv.notify_all();
    // Joined without the lock, which the sweeper needs to leave its loop. It goes first because it
    // is the only other caller of close_table; two of them at work on one table could erase it
    // while its thread still runs.
    if (s.sweeper.joinable()) s.sweeper.join();
    // Also without the lock, as the hooks running on the workers take it. Once the workers are
    // gone, no request can open another table behind the loop below.
    s.server->stop();
    std::unique_lock lk(s.m);
    std::vector<std::string> ids;
    for (const auto& [id, t] : s.tables) ids.push_back(id);
    for (const auto& id : ids) s.close_table(lk, id);
    s.sockets.clear();
}

int DevService::port() const { return state_->server->port(); }

std::string DevService::site() const { return "http://127.0.0.1:" + std::to_string(port()); }

// Such an account is verified from the start and has no code pending, so it can sign in at once.
// The address is converted like those of registered accounts, which find_email depends on.
void DevService::add_account(const std::string& email, const std::string& password) {
    State& s = *state_;
    std::lock_guard lock(s.m);
    const std::string e = lower_trimmed(email);
    const int id = s.next_account++;
    Account& a = s.accounts[id];
    a.id = id;
    a.email = e;
    a.password = password;
    a.verified = true;
    a.nickname = e.substr(0, e.find('@'));
    a.records = default_records();
    s.by_email[e] = id;
}

// True means the line was dealt with, even if only by a message about a wrong name or a missing
// player; false is left for a verb that is not known. A blank line counts as dealt with.
bool DevService::command(const std::string& line) {
    State& s = *state_;
    std::istringstream in(line);
    std::string verb, who, email;
    in >> verb >> who >> email;
    verb = lower_trimmed(verb);
    if (verb.empty()) return true;
    if (verb == "help") {
        for (const auto& l : command_help()) s.say(l);
        return true;
    }
    std::lock_guard lock(s.m);
    // The player a command is about: by address, or the one signed in last.
    const auto player = [&](const std::string& address) -> Account* {
        if (!address.empty()) {
            const auto it = s.by_email.find(lower_trimmed(address));
            return it == s.by_email.end() ? nullptr : &s.accounts.at(it->second);
        }
        // New sockets are added at the back, so the first presence socket found from the end
        // belongs to the one who signed in last.
        for (auto it = s.sockets.rbegin(); it != s.sockets.rend(); ++it)
            if ((*it)->info.channel == "presence") return &s.accounts.at((*it)->info.user_id);
        return nullptr;
    };
    if (verb == "tables") {
        if (s.tables.empty()) s.say("No tables");
        for (const auto& [id, t] : s.tables) {
            std::string seats;
            // The star marks the manager's seat, as in "0:Ann* 1:Bob". Tables that are closing
            // appear too until the sweeper has removed them.
            for (int i = 0; i < 4; ++i)
                seats += " " + std::to_string(i) + ":" + t->seats[std::size_t(i)].nickname + (i == t->manager ? "*" : "");
            s.say("Table " + id + (t->running ? " (playing)" : "") + seats);
        }
        return true;
    }
    if (verb == "kick" || verb == "dissolve") {
        // These two verbs take the address as their second word, so it stands in `who`; "invite"
        // and "request" name a friend there and have the address third.
        Account* a = player(who);
        if (!a) {
            s.say(verb + ": no such signed-in player");
            return true;
        }
        if (verb == "kick") {
            // The sockets are only asked to close. They leave the list when ws_closed is called,
            // which cannot happen during this loop because it needs the same lock.
            for (const auto& c : s.sockets)
                if (c->info.channel == "presence" && c->info.user_id == a->id) c->close(4001, "Signed in elsewhere");
            s.say("Presence of " + a->email + " closed with 4001");
        } else if (Table* t = s.table_of_user(a->id)) {
            s.dissolve(*t, nullptr);
        } else {
            s.say("dissolve: " + a->email + " sits at no table");
        }
        return true;
    }
    if (verb == "invite" || verb == "request" || verb == "decline") {
        const Scripted* sc = scripted_by_name(lower_trimmed(who));
        if (!sc) {
            s.say(verb + ": name ann, bob or dee");
            return true;
        }
        if (verb == "decline") {
            s.declining.insert(sc->id);
            s.say(std::string(sc->nickname) + " declines the next invitation");
            return true;
        }
        Account* a = player(email);
        if (!a) {
            s.say(verb + ": no such signed-in player");
            return true;
        }
        if (verb == "invite") {
            const std::string id = "A" + std::to_string(++s.scripted_table_serial);
            Table& t = s.open_table(id, 0, s.scripted_seat(*sc));
            // Entered before the notice goes out, so the player can decline or join as soon as it
            // arrives. The friend manages the table from seat 0.
            t.invited.insert(a->id);
            s.to_user(a->id, note("table.invite", {{"table_id", id}, {"host_name", sc->nickname}, {"host_id", sc->id}}));
            s.say("Table " + id + ": " + sc->nickname + " invites " + a->email);
            return true;
        }
        Table* t = s.table_of_user(a->id);
        // Sitting at a table is not enough: only its manager can answer the request that would be
        // sent.
        if (!t || t->seats[std::size_t(t->manager)].user_id != a->id) {
            s.say("request: " + a->email + " manages no table");
            return true;
        }
        const int rid = ++s.request_serial;
        // The mirror of a person's request: the account is 0 and the scripted id is set, so that
        // `respond_join` seats the friend itself instead of notifying a client.
        s.join_requests[rid] = {rid, t->id, 0, sc->id, sc->nickname};
        s.to_user(a->id, note("table.join_request", {{"request_id", std::to_string(rid)}, {"requester_nickname", sc->nickname}}));
        s.say("Table " + t->id + ": " + sc->nickname + " asks " + a->email + " to join");
        return true;
    }
    return false;
}

}  // namespace dev_service
