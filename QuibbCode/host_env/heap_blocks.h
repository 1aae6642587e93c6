#pragma once
// Large heap blocks (pictures, the window's backing store) mapped on their
// own, so that each goes back to the system when it is freed. Without a fixed
// threshold glibc raises it to the largest block freed so far: after a
// resize, pictures below it fill the heap, and the free space left between
// what is still in use is never handed back.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace host_env {

inline constexpr int kLargeBlockBytes = 128 << 10;

// For the whole process, before its pictures are made; false where the C
// library has no such setting.
inline bool map_large_blocks_apart() {
#if defined(__GLIBC__)
    return mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes) == 1;
#else
    return false;
#endif
}

}  // namespace host_env
