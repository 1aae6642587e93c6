// mapping_split PID [TOP]: the resident memory of another process by mapping
// (library, font, heap, anonymous), anonymous and file-backed. Run by
// startup_timing.sh on the game with its table shown.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/proc_memory.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mapping_split PID [TOP]\n");
        return 2;
    }
    const std::size_t top = argc > 2 ? std::size_t(std::max(1, std::atoi(argv[2]))) : 25;
    if (!bench_memory::print_mapping_split(argv[1], top)) {
        std::fprintf(stderr, "mapping_split: cannot read /proc/%s/smaps\n", argv[1]);
        return 1;
    }
    return 0;
}
