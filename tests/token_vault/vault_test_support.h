#pragma once
// Shared helpers of the vault tests: a temporary HOME for the process, files,
// a capture of every "tessaro" log line with a final check that none holds a
// secret the tests used, the independent Fernet peer (/usr/bin/python3 with
// python3-cryptography), test JWTs and a loopback renewal service.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

namespace vault_test {

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// HOME of this test process, set before any test runs.
const fs::path& test_home();

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, std::string_view bytes);
unsigned file_mode(const fs::path& p);  // permission bits

// ---- log capture ----

struct LogLine {
    std::string level;  // "info", "warning", "error", ...
    std::string text;   // the message
};

// Every line logged through "tessaro" since the process started (or the last clear).
std::vector<LogLine> log_lines();
void clear_log();
// Lines whose text starts with prefix.
std::vector<LogLine> lines_starting(std::string_view prefix);
std::string log_dump();

// Registers a token, key or plaintext used by a test: at the end of the
// process no captured line may hold it, nor its Base64 forms.
void note_secret(const std::string& secret);

// ---- the independent peer ----

struct PythonResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};
// Runs script with /usr/bin/python3, input on its standard input.
PythonResult run_python(const std::string& script, const std::string& input = {});
std::string hex(std::string_view bytes);
std::string unhex(std::string_view text);

// ---- JWTs ----

// A compact JWT (HS256 header, a fake signature) around the payload text.
std::string make_jwt(const std::string& payload_json);
std::string jwt_with_exp(std::int64_t exp);

// ---- the renewal service ----

// A loopback service answering POST <prefix>/token/refresh/ with a scripted
// reply; counts and records the requests.
class RenewalService {
public:
    struct Reply {
        int status = 200;
        std::string body = "{}";
        std::chrono::milliseconds delay{0};  // before answering; ended early by stop()
    };
    struct Seen {
        std::string path;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    explicit RenewalService(std::string prefix = "/api");
    ~RenewalService();

    std::string base_url() const;  // http://127.0.0.1:<port><prefix>
    void reply_with(Reply reply);
    // Runs before each reply is sent (on the server's thread).
    void on_request(std::function<void()> hook);
    int requests() const { return count_.load(); }
    std::vector<Seen> seen() const;

private:
    httplib::Server server_;
    std::thread thread_;
    std::string prefix_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    Reply reply_;
    std::function<void()> hook_;
    std::vector<Seen> seen_;
    std::atomic<int> count_{0};
};

// A loopback port that nothing listens on.
int unused_port();

// A gate one thread waits at until another opens it.
class Gate {
public:
    void open();
    // False when it did not open within the limit.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
    bool reached() const { return reached_.load(); }
    // Blocks until some thread is waiting at the gate.
    bool wait_reached(std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    std::atomic<bool> reached_{false};
};

}  // namespace vault_test
