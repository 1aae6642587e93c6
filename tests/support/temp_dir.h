#pragma once
// Temporary folders and whole-file reads and writes for tests.
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// A fresh folder below the system's temporary folder (links resolved),
// removed with everything in it by the destructor.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "tessaro-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Creates the folder `rel` (with its parents) and returns its path.
    std::filesystem::path dir(const std::filesystem::path& rel) const;
    // Creates the file `rel` holding `bytes` (with its folders) and returns its path.
    std::filesystem::path file(const std::filesystem::path& rel, std::string_view bytes = "x") const;

private:
    std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);
// Replaces the file's bytes.
void write_file(const std::filesystem::path& p, std::string_view bytes);

}  // namespace test_support
