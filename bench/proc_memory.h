#pragma once
// The process's own memory figures for the benches, from /proc/self.
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench_memory {

// A line of /proc/self/status in KiB (e.g. "VmHWM:"), 0 when absent.
inline long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

// Starts the peak resident memory afresh from the present one, with the
// heap's free pages handed back first, so that new allocations show.
inline void reset_peak() {
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

}  // namespace bench_memory
