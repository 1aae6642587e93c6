#pragma once
// The process's own memory figures for the benches, from /proc/self.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// Prints the resident kB of process `pid` ("self" for this one) by mapping
// name (library, font, heap, anonymous), split into anonymous and
// file-backed pages, from its smaps: the totals, then the `top` largest.
// False when the process's smaps cannot be read.
inline bool print_mapping_split(const std::string& pid, std::size_t top) {
    struct Split {
        long anon = 0, file = 0;
    };
    std::map<std::string, Split> by_name;
    std::ifstream in("/proc/" + pid + "/smaps");
    if (!in) return false;
    std::string line;
    Split* current = nullptr;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first.empty()) continue;
        if (first.back() == ':') {
            long kb = 0;
            fields >> kb;
            if (!current) continue;
            if (first == "Rss:") {
                current->file += kb;  // less its anonymous part, below
            } else if (first == "Anonymous:") {
                current->file -= kb;
                current->anon += kb;
            }
            continue;
        }
        // A mapping's header: range, perms, offset, device, inode[, path].
        std::string perms, offset, device, inode, path;
        fields >> perms >> offset >> device >> inode;
        std::getline(fields, path);
        path.erase(0, path.find_first_not_of(' '));
        std::string name = path.empty() ? "[anonymous]" : std::filesystem::path(path).filename().string();
        if (name.empty()) name = path;
        current = &by_name[name];
    }
    std::vector<std::pair<std::string, Split>> rows(by_name.begin(), by_name.end());
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.second.anon + a.second.file > b.second.anon + b.second.file; });
    long anon = 0, file = 0;
    for (const auto& [n, split] : rows) {
        anon += split.anon;
        file += split.file;
    }
    std::printf("resident by mapping (kB): anonymous %ld, file-backed %ld, %zu mappings\n", anon, file, rows.size());
    std::printf("  %-40s %8s %8s\n", "mapping", "anon", "file");
    for (std::size_t i = 0; i < rows.size() && i < top; ++i)
        std::printf("  %-40s %8ld %8ld\n", rows[i].first.c_str(), rows[i].second.anon, rows[i].second.file);
    return true;
}

}  // namespace bench_memory
