/*
 * Advances a per-thread 32-bit state by unsigned wrap-around and returns 15 of its upper bits.
 */
#include "matching/ztRandom.h"

#include <cstdint>

namespace {

thread_local std::uint32_t g_state = 1;

} // namespace

void ZtSeedRandom(unsigned int seed) { g_state = seed; }

int ZtRandom() {
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int>((g_state >> 16) & 0x7FFFu);
}
