#pragma once
// Large buffers that are filled once from start to end (a reply's body, the
// entries read from it) asked to be backed by huge pages where the system
// allows it: filling one then maps a page every 2 MiB rather than every
// 4 KiB, and under some hypervisors each first touch of a page costs far
// more than the bytes written to it. Only advice: a system without
// transparent huge pages, or one that has none free, maps small pages as
// before.
#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace host_env {

inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// Advises huge pages for the whole 2 MiB blocks inside [data, data + bytes)
// (a span holding none is left alone). Meant for memory not touched yet:
// pages already mapped stay as they are.
inline void advise_huge_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1);
    const std::uintptr_t last = (start + bytes) & ~std::uintptr_t(kHugePageBytes - 1);
    if (data && last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace host_env
