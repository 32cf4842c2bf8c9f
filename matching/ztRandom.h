#pragma once

// The random generator that the estimators reseed: a linear congruential generator with the
// constants of the Windows C runtime's rand (s = s·214013 + 2531011, r = (s >> 16) & 0x7FFF), whose
// state, like that runtime's, is kept per thread. glibc's rand is process-wide, so a worker thread
// reseeding it would disturb every other estimation; this one lets each thread repeat its sequence.

inline constexpr int ZT_RAND_MAX = 32767;

// Restarts the calling thread's sequence; the state of a new thread starts at 1.
void ZtSeedRandom(unsigned int seed);
// The next value of the calling thread's sequence, 0 … ZT_RAND_MAX.
int ZtRandom();
