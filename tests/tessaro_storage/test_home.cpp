#include "test_home.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace storage_test {

TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "tessaro-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

const fs::path& test_home() {
    static TempDir home;
    return home.path();
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

class HomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { setenv("HOME", test_home().c_str(), 1); }
};

[[maybe_unused]] auto* const home_environment = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

}  // namespace

}  // namespace storage_test
