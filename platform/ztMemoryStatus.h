#pragma once

#include <cstdint>

// Bytes of memory this process may use: the machine's physical memory, or the memory limit of its
// control group when one is set and smaller. 0 when nothing can be read.
std::uint64_t ZtPhysicalMemoryBytes();

// The limit of a cgroup v2 "memory.max" or v1 "memory.limit_in_bytes" text; 0 for "max", for an
// unreadable text, and for the v1 "unlimited" value (a page-rounded 2^63 - 1).
std::uint64_t ZtParseCgroupMemoryLimit(const char* text);
