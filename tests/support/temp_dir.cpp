/*
 * Makes uniquely named folders with mkdtemp and fills them, creating missing parents on the way;
 * whole files are read and written in binary mode, so bytes pass through unchanged.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace test_support {

TempDir::TempDir(std::string_view prefix) {
    // mkdtemp overwrites the six X in place, so the pattern has to be a writable string.
    std::string templ = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(templ);
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure instead of throwing, which would end the
    // process inside a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path TempDir::dir(const fs::path& rel) const {
    fs::create_directories(path_ / rel);
    return path_ / rel;
}

fs::path TempDir::file(const fs::path& rel, std::string_view bytes) const {
    fs::create_directories((path_ / rel).parent_path());
    write_file(path_ / rel, bytes);
    return path_ / rel;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_support
