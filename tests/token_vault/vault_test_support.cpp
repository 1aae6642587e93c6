/*
 * Gives the vault tests a throwaway HOME, file and hex helpers, log capture, a Python child
 * process, a loopback HTTP service and thread gates. An environment registered before main sets
 * HOME and adds a capturing sink to the logger; after the last test it searches the captured lines
 * for the strings passed to note_secret, so a test must register a secret for that check to cover
 * it. The service and the gate share state with other threads under a mutex and wake waiters
 * through condition variables.
 */
#include "vault_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "tessaro_storage/named_logger.h"
#include "services/token_vault/vault_crypto.h"

extern char** environ;

namespace vault_test {

// mkdtemp overwrites the X characters in place, which is why it gets templ's own buffer and path_
// is set only afterwards.
TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "tessaro-vault-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

// A test may have taken away the owner's rights on the folder, which would block the removal, so
// they are added back first. The error_code overloads keep a failure from throwing out of a
// destructor.
TempDir::~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

const fs::path& test_home() {
    static TempDir home;
    return home.path();
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Returns 0 when stat fails, the same value as for a file with no permission bits.
unsigned file_mode(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// ---- log capture ----

namespace {

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogLine> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    std::vector<LogLine> all() {
        std::lock_guard lock(mutex_);
        return all_;
    }

protected:
    // base_sink already holds mutex_ when it calls this, so locking here would deadlock. The
    // message only views the logger's buffers, so both parts are copied into strings.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const auto name = spdlog::level::to_string_view(msg.level);
        LogLine line{std::string(name.data(), name.size()), std::string(msg.payload.data(), msg.payload.size())};
        lines_.push_back(line);
        all_.push_back(std::move(line));
    }
    void flush_() override {}

private:
    std::vector<LogLine> lines_;
    std::vector<LogLine> all_;  // never cleared: the final check reads them
};

std::shared_ptr<CaptureSink>& sink() {
    static auto s = std::make_shared<CaptureSink>();
    return s;
}

std::mutex secrets_mutex;
std::set<std::string>& secrets() {
    static std::set<std::string> s;
    return s;
}

class VaultEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("HOME", test_home().c_str(), 1);
        auto logger = tessaro_log::tessaro();
        logger->sinks().push_back(sink());
        // Trace lets messages of every level through the logger, so the final check sees debug
        // output as well.
        logger->set_level(spdlog::level::trace);
    }
    void TearDown() override {
        const auto lines = sink()->all();
        std::lock_guard lock(secrets_mutex);
        for (const auto& secret : secrets()) {
            const std::string forms[] = {
                secret,
                token_vault::base64_encode(secret, token_vault::Base64Alphabet::standard),
                token_vault::base64url_encode(secret, false),
            };
            for (const auto& line : lines)
                for (const auto& form : forms)
                    if (line.text.find(form) != std::string::npos)
                        ADD_FAILURE() << "a log line holds a secret (or its Base64): " << line.text;
        }
    }
};

// The initialiser runs before main, which is what registers the environment; GoogleTest owns and
// deletes the object.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new VaultEnvironment);

}  // namespace

std::vector<LogLine> log_lines() { return sink()->lines(); }
void clear_log() { sink()->clear(); }

std::vector<LogLine> lines_starting(std::string_view prefix) {
    std::vector<LogLine> out;
    // log_lines returns a copy, so moving its entries out leaves the sink's own lines intact.
    for (auto& line : log_lines())
        if (line.text.rfind(prefix, 0) == 0) out.push_back(std::move(line));
    return out;
}

std::string log_dump() {
    std::string out;
    for (const auto& line : log_lines()) out += "  [" + line.level + "] " + line.text + "\n";
    return out;
}

void note_secret(const std::string& secret) {
    if (secret.size() < 8) return;  // too short to tell apart from ordinary text
    std::lock_guard lock(secrets_mutex);
    secrets().insert(secret);
}

// ---- the independent peer ----

PythonResult run_python(const std::string& script, const std::string& input) {
    // Files instead of pipes carry all three streams, so neither process can block on a full pipe.
    // The folder lives until the return, after the outputs have been read.
    TempDir dir;
    const fs::path script_path = dir.path() / "peer.py";
    const fs::path in = dir.path() / "in", out = dir.path() / "out", err = dir.path() / "err";
    write_file(script_path, script);
    write_file(in, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string prog = "/usr/bin/python3", arg = script_path.string();
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    PythonResult result;
    // exit_code stays at -1 when the spawn fails, and becomes -1 when a signal ends the child.
    if (posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps bytes from 0x80 up from turning into negative indexes: 0xAF gives
    // digits[10] and digits[15], "af".
    for (const unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

std::string unhex(std::string_view text) {
    std::string out;
    // Each pair of digits makes one byte: "4a6f" gives 0x4a and 0x6f, "Jo". An odd last digit is
    // ignored.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    return out;
}

// ---- JWTs ----

std::string make_jwt(const std::string& payload_json) {
    return token_vault::base64url_encode(R"({"alg":"HS256","typ":"JWT"})", false) + "." +
           token_vault::base64url_encode(payload_json, false) + ".c2lnbmF0dXJlLW5vdC1jaGVja2Vk";
}

// Registers the token as a secret, which make_jwt alone does not.
std::string jwt_with_exp(std::int64_t exp) {
    const std::string token = make_jwt(R"({"user_id":7,"exp":)" + std::to_string(exp) + "}");
    note_secret(token);
    return token;
}

// ---- the renewal service ----

RenewalService::RenewalService(std::string prefix) : prefix_(std::move(prefix)) {
    server_.Post(prefix_ + "/token/refresh/", [this](const httplib::Request& req, httplib::Response& res) {
        ++count_;
        std::function<void()> hook;
        Reply reply;
        {
            std::lock_guard lock(mutex_);
            Seen seen{req.path, req.body, {}};
            for (const auto& [k, v] : req.headers) seen.headers.emplace_back(k, v);
            seen_.push_back(std::move(seen));
            // Hook and reply are copied so both can be used without the lock: a hook may then call
            // reply_with or seen without deadlock, but a reply it sets applies from the next
            // request on.
            hook = hook_;
            reply = reply_;
        }
        if (hook) hook();
        if (reply.delay.count() > 0) {
            std::unique_lock lock(mutex_);
            stop_cv_.wait_for(lock, reply.delay, [this] { return stopping_; });
        }
        res.status = reply.status;
        res.set_content(reply.body, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stopping_ ends a delayed reply early; without it the join would sit out the whole delay.
RenewalService::~RenewalService() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_cv_.notify_all();
    server_.stop();
    thread_.join();
}

std::string RenewalService::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + prefix_; }

void RenewalService::reply_with(Reply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

void RenewalService::on_request(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<RenewalService::Seen> RenewalService::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

// Port 0 lets the kernel choose a free port, getsockname reads it back, and the socket closes
// without ever listening.
int unused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    cv_.notify_all();
}

// Marks the gate as reached before waiting, which wakes wait_reached on the same condition
// variable. If the gate was opened earlier this returns true at once, as open_ is never reset.
bool Gate::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    reached_ = true;
    cv_.notify_all();
    return cv_.wait_for(lock, limit, [this] { return open_; });
}

bool Gate::wait_reached(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return reached_.load(); });
}

}  // namespace vault_test
