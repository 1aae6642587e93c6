#pragma once
#include <filesystem>

namespace storage_test {

// A fresh folder below the system's temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The HOME of this test process: a temporary folder set before any test runs,
// so the process's data directory is <home>/.tessaro.
const std::filesystem::path& test_home();

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view bytes);

}  // namespace storage_test
