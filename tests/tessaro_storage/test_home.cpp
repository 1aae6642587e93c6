/*
 * Keeps one temporary folder per process and points HOME at it through a global Google Test
 * environment, set up before the first test.
 */
#include "test_home.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace storage_test {

const fs::path& test_home() {
    static TempDir home;
    return home.path();
}

namespace {

class HomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { setenv("HOME", test_home().c_str(), 1); }
};

[[maybe_unused]] auto* const home_environment = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

}  // namespace

}  // namespace storage_test
