// selfplay [ROUNDS] [--seed N] [--level debug|info|off]
// selfplay --signature N [--seed N]
// Four computer players play ROUNDS rounds (default 1); the logger "tessaro"
// prints to standard output at the given level (default info). The same seed
// replays the same rounds. --signature plays N rounds from the seed (default 1)
// with the logger off and prints their PlaySignature as one line.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include <spdlog/sinks/stdout_sinks.h>

#include "rules_engine.h"

namespace {

constexpr const char* kUsage =
    "usage: selfplay [ROUNDS] [--seed N] [--level debug|info|off]\n"
    "       selfplay --signature N [--seed N]\n";

template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 1;
    std::optional<std::uint64_t> seed;
    spdlog::level::level_enum level = spdlog::level::info;
    bool rounds_given = false;
    std::optional<int> signature_rounds;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--seed" && i + 1 < argc) {
            seed = parse_number<std::uint64_t>(argv[++i]);
            if (!seed) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else if (arg == "--signature" && i + 1 < argc) {
            signature_rounds = parse_number<int>(argv[++i]);
            if (!signature_rounds) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else if (arg == "--level" && i + 1 < argc) {
            const std::string_view name = argv[++i];
            if (name == "debug") {
                level = spdlog::level::debug;
            } else if (name == "info") {
                level = spdlog::level::info;
            } else if (name == "off") {
                level = spdlog::level::off;
            } else {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else if (!rounds_given && !arg.starts_with("--")) {
            const auto parsed = parse_number<int>(arg);
            if (!parsed) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            rounds = *parsed;
            rounds_given = true;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    if (signature_rounds) {
        rules_engine::logger()->set_level(spdlog::level::off);
        const std::uint64_t value = rules_engine::play_signature(*signature_rounds, seed.value_or(1));
        std::printf("signature of %d rounds from seed %llu: %016llx\n", *signature_rounds,
                    static_cast<unsigned long long>(seed.value_or(1)),
                    static_cast<unsigned long long>(value));
        return 0;
    }

    const auto& log = rules_engine::logger();
    auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    sink->set_pattern("%v");
    log->sinks().push_back(sink);
    log->set_level(level);
    if (seed) rules_engine::seed_random(*seed);

    try {
        rules_engine::play_game(rounds);
    } catch (const std::exception& e) {
        log->flush();
        std::fprintf(stderr, "selfplay: %s\n", e.what());
        return 1;
    }
    log->flush();
    return 0;
}
