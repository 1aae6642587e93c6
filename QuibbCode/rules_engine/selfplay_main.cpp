// selfplay [ROUNDS] [--seed N] [--level debug|info|off]
// selfplay --signature N [--seed N]
// Four computer players play ROUNDS rounds (default 1); the logger "tessaro"
// prints to standard output at the given level (default info). The same seed
// replays the same rounds. --signature plays N rounds from the seed (default 1)
// with the logger off and prints their PlaySignature as one line.
//
// Exit status: 0 done, 1 the output could not be written or a round failed,
// 2 a bad argument (the message names it).
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <string_view>

#include "rules_engine/rules_engine.h"

namespace {

constexpr const char* USAGE =
    "usage: selfplay [ROUNDS] [--seed N] [--level debug|info|off]\n"
    "       selfplay --signature N [--seed N]\n";

// More rounds than this are refused as a mistake.
constexpr int MAX_ROUNDS = 1'000'000;

template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int> parse_rounds(std::string_view text) {
    const auto n = parse_number<int>(text);
    if (!n || *n < 0 || *n > MAX_ROUNDS) return std::nullopt;
    return n;
}

int bad_argument(const std::string& message) {
    std::fprintf(stderr, "selfplay: %s\n%s", message.c_str(), USAGE);
    return 2;
}

// Log lines to standard output; remembers the first failed write.
class StdoutSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    int error = 0;  // errno of the first failed write, 0 while all went well

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        if (std::fwrite(formatted.data(), 1, formatted.size(), stdout) != formatted.size()) note();
    }
    void flush_() override {
        if (std::fflush(stdout) != 0) note();
    }

private:
    void note() {
        if (error == 0) error = errno != 0 ? errno : EIO;
    }
};

struct OutputFailed {};

// Ends the game after the round in which a write failed.
class StopOnWriteError final : public rules_engine::RoundListener {
public:
    explicit StopOnWriteError(const StdoutSink& sink) : sink_(sink) {}
    void on_round_end(std::int64_t) override {
        if (sink_.error != 0) throw OutputFailed{};
    }

private:
    const StdoutSink& sink_;
};

// The final flush of standard output; false with a message when the output is lost.
bool finish_output(int earlier_error) {
    int error = earlier_error;
    if (std::fflush(stdout) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (std::ferror(stdout) && error == 0) error = EIO;
    if (error == 0) return true;
    std::fprintf(stderr, "selfplay: cannot write the output: %s\n", std::strerror(error));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 1;
    bool rounds_given = false;
    std::optional<int> signature_rounds;
    std::optional<std::uint64_t> seed;
    spdlog::level::level_enum level = spdlog::level::info;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool takes_value = arg == "--seed" || arg == "--level" || arg == "--signature";
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return finish_output(0) ? 0 : 1;
        }
        if (takes_value && i + 1 >= argc) return bad_argument(std::string(arg) + " needs a value");
        if (arg == "--seed") {
            const std::string_view value = argv[++i];
            seed = parse_number<std::uint64_t>(value);
            if (!seed) return bad_argument("--seed must be a whole number from 0 to 2^64-1, not '" + std::string(value) + "'");
        } else if (arg == "--signature") {
            const std::string_view value = argv[++i];
            signature_rounds = parse_rounds(value);
            if (!signature_rounds) {
                return bad_argument("--signature must be a number of rounds from 0 to " +
                                    std::to_string(MAX_ROUNDS) + ", not '" + std::string(value) + "'");
            }
        } else if (arg == "--level") {
            const std::string_view name = argv[++i];
            if (name == "debug") {
                level = spdlog::level::debug;
            } else if (name == "info") {
                level = spdlog::level::info;
            } else if (name == "off") {
                level = spdlog::level::off;
            } else {
                return bad_argument("--level must be debug, info or off, not '" + std::string(name) + "'");
            }
        } else if (!rounds_given && !arg.starts_with("--")) {
            const auto parsed = parse_rounds(arg);
            if (!parsed) {
                return bad_argument("ROUNDS must be a number from 0 to " + std::to_string(MAX_ROUNDS) +
                                    ", not '" + std::string(arg) + "'");
            }
            rounds = *parsed;
            rounds_given = true;
        } else {
            return bad_argument("unexpected argument '" + std::string(arg) + "'");
        }
    }

    const auto& log = rules_engine::logger();
    if (signature_rounds) {
        log->set_level(spdlog::level::off);
        const std::uint64_t first_seed = seed.value_or(1);
        const std::uint64_t value = rules_engine::play_signature(*signature_rounds, first_seed);
        std::printf("signature of %d rounds from seed %llu: %016llx\n", *signature_rounds,
                    static_cast<unsigned long long>(first_seed),
                    static_cast<unsigned long long>(value));
        return finish_output(0) ? 0 : 1;
    }

    auto sink = std::make_shared<StdoutSink>();
    sink->set_pattern("%v");
    log->sinks().push_back(sink);
    log->set_level(level);
    if (seed) rules_engine::seed_random(*seed);

    StopOnWriteError stop(*sink);
    try {
        rules_engine::play_game(rounds, &stop);
    } catch (const OutputFailed&) {
        // reported below
    } catch (const std::exception& e) {
        log->flush();
        finish_output(sink->error);
        std::fprintf(stderr, "selfplay: %s\n", e.what());
        return 1;
    }
    log->flush();
    return finish_output(sink->error) ? 0 : 1;
}
