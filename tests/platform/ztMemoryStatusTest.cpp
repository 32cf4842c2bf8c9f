/*
 * Checks that the physical memory size reads as non-zero and that cgroup limit text parses to a
 * byte count, with 0 for no usable limit.
 */
#include "platform/ztMemoryStatus.h"

#include <gtest/gtest.h>

namespace {

TEST(ZtMemoryStatus, ReadsSomeMemory) { EXPECT_GT(ZtPhysicalMemoryBytes(), 0u); }

TEST(ZtMemoryStatus, CgroupLimitTexts) {
    struct Case {
        const char* text;
        std::uint64_t limit;
    };
    // 9223372036854771712 is 2^63 - 4096, so "no limit" arrives from v1 as a huge number, not a
    // word.
    const Case cases[] = {
        {"536870912", 536870912u},  // a v2 or v1 limit
        {"max", 0},                 // v2: none
        {"9223372036854771712", 0}, // v1: none
        {"", 0},
        {"garbage", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZtParseCgroupMemoryLimit(c.text), c.limit) << (c.text ? c.text : "null");
    }
}

} // namespace
