#pragma once
// The process's shared random generator (one generator behind a mutex).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rules_engine/card_model.h"

namespace rules_engine {

// Seeds the generator (tests, drivers). Unseeded, it starts from std::random_device.
void seed_random(std::uint64_t seed);
// Uniform in [0, n); throws std::invalid_argument for n == 0.
std::size_t random_index(std::size_t n);
// Uniform random permutation, in place.
void random_shuffle(std::vector<Card>& cards);

}  // namespace rules_engine
