#pragma once
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace storage_test {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The HOME of this test process: a temporary folder set before any test runs,
// so the process's data directory is <home>/.tessaro.
const std::filesystem::path& test_home();

}  // namespace storage_test
