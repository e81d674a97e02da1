#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

// A scan-sized block is filled once from end to end: in huge pages that takes a few dozen page
// faults instead of tens of thousands, and code walking it misses the TLB less. Only advice for
// the page-aligned inside of the block; the kernel may decline.
inline void adviseHugePages(void* data, size_t bytes)
{
    constexpr size_t Threshold = size_t(4) << 20;
    if (data == nullptr || bytes < Threshold)
        return;
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(data) + bytes) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
