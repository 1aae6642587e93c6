#pragma once
// Whether this process has a file mapped (a library loaded), for tests of
// what is loaded when.
#include <fstream>
#include <string>
#include <string_view>

namespace test_support {

// True when a line of /proc/self/maps holds `part` ("/libcurl.so").
inline bool mapped(std::string_view part) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace test_support
