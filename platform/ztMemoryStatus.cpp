/*
 * Works out a byte budget for the process: the machine's own memory first, then each control-group
 * file, which lowers the figure or supplies it when the machine's is unknown. Zero stands for
 * "unknown" at every step, so a failed read leaves the other sources in charge.
 */
#include "platform/ztMemoryStatus.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::uint64_t MachineMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
    }
    return 0;
}

std::uint64_t CgroupLimitFrom(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return 0;
    }
    return ZtParseCgroupMemoryLimit(line.c_str());
}

} // namespace

std::uint64_t ZtParseCgroupMemoryLimit(const char* text) {
    if (!text) {
        return 0;
    }
    const char* end = text + std::strlen(text);
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text, end, value);
    // from_chars stops at the first non-digit, so trailing text is ignored; digits too large for
    // 64 bits land here too.
    if (ec != std::errc() || ptr == text) {
        return 0; // "max", or nothing readable
    }
    // cgroup v1 reports "no limit" as the largest page-aligned signed 64-bit value.
    if (value >= (std::uint64_t{1} << 62)) {
        // With 4096-byte pages that value is 9223372036854771712, above the 2^62 cut, as it is for
        // 65536-byte pages.
        return 0;
    }
    return value;
}

std::uint64_t ZtPhysicalMemoryBytes() {
    std::uint64_t total = MachineMemory();
    // Containers see the host's memory in sysconf; their real ceiling is the cgroup's.
    for (const char* path : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        const std::uint64_t limit = CgroupLimitFrom(path);
        if (limit > 0 && (total == 0 || limit < total)) {
            total = limit;
        }
    }
    return total;
}
