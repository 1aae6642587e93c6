/*
 * Runs seeding, index draws and shuffles on one process-wide 64-bit Mersenne Twister under its
 * mutex, so a replay needs the same seed and the same order of calls.
 */
#include "rules_engine/shared_random.h"

#include <algorithm>
#include <mutex>
#include <random>

namespace rules_engine {

namespace {

struct SharedGenerator {
    std::mutex mutex;
    std::mt19937_64 engine{std::random_device{}()};
};

SharedGenerator& shared_generator() {
    static SharedGenerator instance;
    return instance;
}

}  // namespace

void seed_random(std::uint64_t seed) {
    auto& g = shared_generator();
    std::lock_guard lock(g.mutex);
    g.engine.seed(seed);
}

std::size_t random_index(std::size_t n) {
    // Zero is refused first because n - 1 below would wrap to the largest size_t.
    if (n == 0) throw std::invalid_argument("random_index needs a non-empty range");
    auto& g = shared_generator();
    std::lock_guard lock(g.mutex);
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(g.engine);
}

void random_shuffle(std::vector<Card>& cards) {
    auto& g = shared_generator();
    std::lock_guard lock(g.mutex);
    std::shuffle(cards.begin(), cards.end(), g.engine);
}

}  // namespace rules_engine
