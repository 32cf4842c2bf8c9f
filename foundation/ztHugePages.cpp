/*
 * Hands madvise just the whole, aligned 2 MB pages inside a range of 4 MB or more.
 */
#include "foundation/ztHugePages.h"

#include <cstdint>

#include <sys/mman.h>

void ZtAdviseHugePages(const void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    constexpr std::size_t kWorthIt = std::size_t{4} << 20;
    if (data == nullptr || bytes < kWorthIt) {
        return;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    // Rounds the start up; the end is rounded down: 5 MB at address 1 MB gives 2 MB to 6 MB.
    const std::uintptr_t first = (address + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (address + bytes) & ~(kHugePage - 1);
    if (last > first) {
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}
