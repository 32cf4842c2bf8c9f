#pragma once

#include <cstddef>

// For a large array about to be filled: asks the system to back it with huge pages, so that the
// filling takes one page fault per 2 MB instead of one per 4 KB page. Advice only: small arrays,
// the partial huge pages at either end and a system that declines are left as they are.
void ZtAdviseHugePages(const void* data, std::size_t bytes);
