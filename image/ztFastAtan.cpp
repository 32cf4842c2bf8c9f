#include "image/ztFastAtan.h"
#include "image/ztAvx2Clones.h"

#include <numbers>

namespace {

using Lanes = double __attribute__((vector_size(16)));
using Words = int __attribute__((vector_size(16)));
using Mask = long long __attribute__((vector_size(16)));

// All ones in the lanes whose sign bit is set (-0 included), from 32-bit compares, which the
// plain SSE2 instruction set has for vectors (the 64-bit ones it lacks).
Mask SignMask(Lanes v) {
    Words words;
    __builtin_memcpy(&words, &v, sizeof words);
    const Words negative = words < 0;
    const Words high = __builtin_shufflevector(negative, negative, 1, 1, 3, 3);
    Mask mask;
    __builtin_memcpy(&mask, &high, sizeof mask);
    return mask;
}

// a where the mask is set, else b, by bit operations.
Lanes Select(Mask mask, Lanes a, Lanes b) {
    Mask ma, mb;
    __builtin_memcpy(&ma, &a, sizeof ma);
    __builtin_memcpy(&mb, &b, sizeof mb);
    const Mask r = (ma & mask) | (mb & ~mask);
    Lanes out;
    __builtin_memcpy(&out, &r, sizeof out);
    return out;
}
constexpr int kLanes = 2;

// atan(num / den) for 0 <= num <= den, den > 0, by the rational approximation of the Cephes
// library; above 0.66 the quotient t is reduced by atan(t) = pi/4 + atan((t - 1) / (t + 1)), taken
// as (num - den) / (num + den) in one division.
[[gnu::always_inline]] inline Lanes AtanOfQuotient(Lanes num, Lanes den) {
    constexpr double kMoreBits = 6.123233995736765886130e-17; // what the double of pi/2 lacks
    const Lanes zero{0.0, 0.0};
    const auto big = num > 0.66 * den;
    const Lanes r = (big ? num - den : num) / (big ? num + den : den);
    const Lanes z = r * r;
    const Lanes p =
        (((-8.750608600031904122785e-1 * z - 1.615753718733365076637e1) * z - 7.500855792314704667340e1) * z -
         1.228866684490136173410e2) *
            z -
        6.485021904942025371773e1;
    const Lanes q =
        ((((z + 2.485846490142306297962e1) * z + 1.650270098316988542046e2) * z + 4.328810604912902668951e2) *
             z +
         4.853903996359136964868e2) *
            z +
        1.945506571482613964425e2;
    const Lanes a = r * (z * p / q) + r;
    return big ? (std::numbers::pi / 4 + (a + 0.5 * kMoreBits)) : a + zero;
}

// The quadrants go by the sign bits, so that -0 counts as negative as in the library.
[[gnu::always_inline]] inline Lanes Atan2(Lanes y, Lanes x) {
    const Lanes zero{0.0, 0.0};
    const Mask left = SignMask(x);
    const Mask below = SignMask(y);
    const Lanes ax = Select(left, -x, x);
    const Lanes ay = Select(below, -y, y);
    // The smaller over the larger, so that the quotient lies in [0, 1].
    const auto steep = ay > ax;
    const Lanes num = steep ? ax : ay;
    const Lanes den = steep ? ay : ax;
    Lanes a = AtanOfQuotient(num, den == zero ? Lanes{1.0, 1.0} : den); // 0 / 0 reads as 0
    a = steep ? std::numbers::pi / 2 - a : a;
    a = Select(left, std::numbers::pi - a, a);
    return Select(below, -a, a);
}

} // namespace

ZT_AVX2_CLONES void ZtAtan2Array(const double* y, const double* x, double* angle, int count) {
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const Lanes a = Atan2(Lanes{y[i], y[i + 1]}, Lanes{x[i], x[i + 1]});
        angle[i] = a[0];
        angle[i + 1] = a[1];
    }
    for (; i < count; ++i) {
        angle[i] = Atan2(Lanes{y[i], 0.0}, Lanes{x[i], 1.0})[0];
    }
}
