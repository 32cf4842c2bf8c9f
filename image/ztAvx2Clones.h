#pragma once

// Marks a function that GCC builds twice, once with AVX2 (no FMA, so every operation rounds as
// written) and once for any x86-64, picking one when the program loads. Clang 14 cannot link such
// clones, and other targets have no AVX2: there the plain function is built. So is it under the thread
// sanitizer, which cannot run the clones' start-up resolver (the program dies before main).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define ZT_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZT_AVX2_CLONES
#endif
