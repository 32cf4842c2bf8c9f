#include "image/ztPanorama.h"

#include "image/ztFastAtan.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// The cube faces' orientations by index; the back and left faces turn on from the right one
// (M1 M1 and M2 M1).
CztMatrix33 FaceOrientation(int index) {
    CztMatrix33 m;
    const auto set = [&m](std::initializer_list<double> rows) {
        std::copy(rows.begin(), rows.end(), m.m);
    };
    switch (index) {
    case 1:
        set({0, 0, 1, 0, 1, 0, -1, 0, 0});
        break;
    case 2:
        FaceOrientation(1).Multiply(m, FaceOrientation(1));
        break;
    case 3:
        FaceOrientation(2).Multiply(m, FaceOrientation(1));
        break;
    case 4:
        set({1, 0, 0, 0, 0, -1, 0, 1, 0});
        break;
    case 5:
        set({1, 0, 0, 0, 0, 1, 0, -1, 0});
        break;
    default:
        m.SetIdentity();
        break;
    }
    return m;
}

// Makes *face an n x n image of P with every pixel 0: the one given when it has that size and
// type, else a new one in its place.
template <typename P>
CztImageT<P>& PrepareFace(CztImageT<P>** face, int n) {
    CztImageT<P>* given = *face;
    const int size = n > 0 ? n : 0;
    const bool fits = given && given->GetTypeCode() == CztPixelTraits<P>::kTypeCode &&
                      given->GetWidth() == size && given->GetHeight() == size && given->GetRowCount() == size;
    if (fits) {
        given->Clear();
        return *given;
    }
    auto made = std::make_unique<CztImageT<P>>(n, n, true);
    delete given;
    *face = made.release();
    return **face;
}

bool IsEmpty(const CztImage& image) { return image.GetWidth() <= 0 || image.GetRowCount() <= 0; }

// The bilinear samples of one face row at (xs[i], ys[i]), as ztsampler::Bilinear gives them, in one
// loop without a call per pixel.
template <typename P>
void BilinearRowPlain(const CztSampleSource<P>& s, const double* xs, const double* ys, int n, P* out) {
    for (int i = 0; i < n; ++i) {
        const ztsampler::CztBilinearTap tx = ztsampler::BilinearTap(xs[i], s.columnLimit);
        const ztsampler::CztBilinearTap ty = ztsampler::BilinearTap(ys[i], s.rowLimit);
        const P* r0 = s.Row(ty.i0);
        const P* r1 = s.Row(ty.i1);
        ztsampler::BilinearBlend(r0[tx.i0], r0[tx.i1], r1[tx.i0], r1[tx.i1], tx.fraction, ty.fraction,
                                 out[i]);
    }
}

// Four positions' taps on one axis at once, as ztsampler::BilinearTap and the 8-bit blend work them
// out: the position pinned to +-2^30 (NaN to the lower end), its floor, both taps clamped to
// 0 .. limit, and the second tap's weight trunc(fraction 256 + 0.5).
struct CztTapLanes {
    __m128i i0, i1, w;
};

[[gnu::target("avx2"), gnu::always_inline]] inline CztTapLanes TapLanes(const double* at, __m128i limit) {
    constexpr double kFar = 1073741824.0;
    // The NaN of a lane goes to the second operand of the max: the lower end.
    const __m256d x =
        _mm256_min_pd(_mm256_max_pd(_mm256_loadu_pd(at), _mm256_set1_pd(-kFar)), _mm256_set1_pd(kFar));
    const __m256d whole = _mm256_floor_pd(x);
    const __m256d weight =
        _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(x, whole), _mm256_set1_pd(256.0)), _mm256_set1_pd(0.5));
    const __m128i i = _mm256_cvttpd_epi32(whole);
    const __m128i zero = _mm_setzero_si128();
    return {_mm_min_epi32(_mm_max_epi32(i, zero), limit),
            _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(i, _mm_set1_epi32(1)), zero), limit),
            _mm256_cvttpd_epi32(weight)};
}

// The blends of two of the four pixels of a group, one in each half of the registers (select picks
// their weights): each channel's sum of the fixed-point blend, shifted down to its byte, in the
// 32-bit lanes 0-2 of the half.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i BlendPair(__m256i upper, __m256i lower, __m256i wx,
                                                                     __m256i wy, __m256i select) {
    // The two pixels of a load as words a0 b0 a1 b1 a2 b2 0 0, from the low 8 bytes of each half.
    const __m256i pairs = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1, //
                                           0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
    const __m256i weights = _mm256_permutevar8x32_epi32(wx, select);
    const __m256i rowWeight = _mm256_permutevar8x32_epi32(wy, select);
    const __m256i t = _mm256_madd_epi16(_mm256_shuffle_epi8(upper, pairs), weights);
    const __m256i b = _mm256_madd_epi16(_mm256_shuffle_epi8(lower, pairs), weights);
    // t 256 + (b - t) wy = t (256 - wy) + b wy
    return _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(t, 8), _mm256_mullo_epi32(_mm256_sub_epi32(b, t), rowWeight)), 16);
}

// 8-bit RGB, four pixels at a time: the taps worked out side by side, each pixel's two columns read
// with one 8-byte load per row, the blends of two pixels in one register. A group with a column tap
// at the border (the same column twice, or the last one, past which a load would read) goes pixel
// by pixel.
[[gnu::target("avx2")]] void BilinearRowLanes(const CztSampleSource<CztColor>& s, const double* xs,
                                              const double* ys, int n, CztColor* out) {
    const __m128i columnLimit = _mm_set1_epi32(s.columnLimit);
    const __m128i rowLimit = _mm_set1_epi32(s.rowLimit);
    const __m256i lowPair = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m256i highPair = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    // Byte 2 of the channel sums (the sum >> 16) of pixels 0 to 3, packed to 12 bytes.
    const __m128i packed = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const CztTapLanes tx = TapLanes(xs + i, columnLimit);
        const CztTapLanes ty = TapLanes(ys + i, rowLimit);
        // Every right tap is the left one's neighbour and not the last column.
        const __m128i inside = _mm_and_si128(_mm_cmpeq_epi32(tx.i1, _mm_add_epi32(tx.i0, _mm_set1_epi32(1))),
                                             _mm_cmpgt_epi32(columnLimit, tx.i1));
        if (_mm_movemask_ps(_mm_castsi128_ps(inside)) != 0xF) {
            for (int k = i; k < i + 4; ++k) {
                ztsampler::Bilinear(s, out[k], xs[k], ys[k]);
            }
            continue;
        }
        // Gathers are slow where the microcode guards them: the loads go one by one.
        alignas(16) std::int32_t column[4], top[4], bottom[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(column),
                        _mm_add_epi32(tx.i0, _mm_add_epi32(tx.i0, tx.i0)));
        _mm_store_si128(reinterpret_cast<__m128i*>(top), ty.i0);
        _mm_store_si128(reinterpret_cast<__m128i*>(bottom), ty.i1);
        const auto load = [&](const std::int32_t* rowIndex, int k) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.rows[rowIndex[k]] + column[k]));
        };
        const __m256i upper01 =
            _mm256_inserti128_si256(_mm256_castsi128_si256(load(top, 0)), load(top, 1), 1);
        const __m256i upper23 =
            _mm256_inserti128_si256(_mm256_castsi128_si256(load(top, 2)), load(top, 3), 1);
        const __m256i lower01 =
            _mm256_inserti128_si256(_mm256_castsi128_si256(load(bottom, 0)), load(bottom, 1), 1);
        const __m256i lower23 =
            _mm256_inserti128_si256(_mm256_castsi128_si256(load(bottom, 2)), load(bottom, 3), 1);
        const __m128i wx = _mm_or_si128(_mm_slli_epi32(tx.w, 16), _mm_sub_epi32(_mm_set1_epi32(256), tx.w));
        const __m256i wx2 = _mm256_castsi128_si256(wx);
        const __m256i wy2 = _mm256_castsi128_si256(ty.w);
        // Pixels 0 and 1 in the halves of one register, 2 and 3 in the other: after the packs the
        // low half holds pixels 0 and 2 as bytes 0-2 and 4-6, the high half pixels 1 and 3.
        const __m256i first = BlendPair(upper01, lower01, wx2, wy2, lowPair);
        const __m256i second = BlendPair(upper23, lower23, wx2, wy2, highPair);
        const __m256i words = _mm256_packus_epi32(first, second);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m128i both =
            _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        const __m128i result = _mm_shuffle_epi8(both, packed);
        std::memcpy(out + i, &result, 12);
    }
    for (; i < n; ++i) {
        ztsampler::Bilinear(s, out[i], xs[i], ys[i]);
    }
}

template <typename P>
void BilinearRow(const CztSampleSource<P>& s, const double* xs, const double* ys, int n, P* out) {
    if constexpr (std::is_same_v<P, CztColor>) {
        static const bool lanes = __builtin_cpu_supports("avx2");
        if (lanes) {
            BilinearRowLanes(s, xs, ys, n, out);
            return;
        }
    }
    BilinearRowPlain(s, xs, ys, n, out);
}

} // namespace

template <CztCubeFacePixel P>
void SampleBilinearRow(const CztImageT<P>& source, const double* xs, const double* ys, int n, P* out) {
    if (!IsEmpty(source) && n > 0) {
        BilinearRow(source.GetSampleSource(), xs, ys, n, out);
    }
}

template <CztCubeFacePixel P>
void SampleCubeFace(int n, const CztImageT<P>& source, CztImageT<P>** face, const CztMatrix33& m,
                    ZtInterpolationKind kind) {
    if (!face) {
        return;
    }
    CztImageT<P>& target = PrepareFace(face, n);
    if (IsEmpty(source) || target.GetWidth() == 0) {
        return;
    }
    const CztSampleSource<P> samples = source.GetSampleSource();
    const double width = source.GetWidth();
    const double height = source.GetHeight();
    const double c = (n - 1) * 0.5;
    const double* a = m.m;
    // Pixel (i, j) looks along d = M (i - c, j - c, c); its longitude is atan2(-dx, -dz) and its
    // latitude asin(dy / |d|), taken as atan2(dy, |(dx, dz)|). Both are worked out a row at a
    // time on the vector unit, then the row is sampled.
    const double columnsPerRadian = width * 0.5 / kPi;
    const double halfTurns = 1.0 / kPi;
    const auto size = static_cast<std::size_t>(n);
    std::vector<double> lonY(size), lonX(size), latY(size), latX(size), lon(size), lat(size), xs(size),
        ys(size);
    // A face whose orientation keeps the vertical axis (the side faces) has one longitude per
    // column.
    const bool upright = a[1] == 0.0 && a[3] == 0.0 && a[5] == 0.0 && a[7] == 0.0;
    // With entries of 0 and +-1 only (the cube's own faces), mirrored columns have mirrored
    // directions to the bit.
    const bool axisAligned =
        std::all_of(a, a + 9, [](double e) { return e == 0.0 || e == 1.0 || e == -1.0; });
    const auto direction = [&](int i, int j, std::size_t k) {
        const double vx = i - c, vy = j - c, vz = c;
        const double dx = a[0] * vx + a[1] * vy + a[2] * vz;
        const double dy = a[3] * vx + a[4] * vy + a[5] * vz;
        const double dz = a[6] * vx + a[7] * vy + a[8] * vz;
        lonY[k] = -dx;
        lonX[k] = -dz;
        latY[k] = dy;
        latX[k] = std::sqrt(dx * dx + dz * dz);
    };
    if (upright) {
        for (int i = 0; i < n; ++i) {
            direction(i, 0, static_cast<std::size_t>(i));
        }
        ZtAtan2Array(lonY.data(), lonX.data(), lon.data(), n);
    }
    ztsampler::WithKind<P>(kind, [&](auto sample) {
        for (int j = 0; j < n; ++j) {
            if (upright) {
                // Columns i and n - 1 - i of an axis-aligned face lie at the same latitude: the
                // left half serves both.
                const int half = axisAligned ? (n + 1) / 2 : n;
                std::fill(latY.begin(), latY.begin() + half, a[4] * (j - c));
                ZtAtan2Array(latY.data(), latX.data(), lat.data(), half);
                if (axisAligned) {
                    std::reverse_copy(lat.begin(), lat.begin() + n / 2, lat.begin() + half);
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    direction(i, j, static_cast<std::size_t>(i));
                }
                ZtAtan2Array(lonY.data(), lonX.data(), lon.data(), n);
                ZtAtan2Array(latY.data(), latX.data(), lat.data(), n);
            }
            P* row = target.GetRow(j);
            for (int i = 0; i < n; ++i) {
                const auto k = static_cast<std::size_t>(i);
                const double x = lon[k] * columnsPerRadian;
                xs[k] = x < 0.0 ? x + width : x;
                ys[k] = (lat[k] * halfTurns + 0.5) * height;
            }
            if (kind == kZtInterpolationBilinear) {
                SampleBilinearRow(source, xs.data(), ys.data(), n, row);
            } else {
                for (int i = 0; i < n; ++i) {
                    sample(samples, row[i], xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(i)]);
                }
            }
        }
    });
}

template <CztCubeFacePixel P>
void CubeFaceFromEquirectangular(const CztImageT<P>& source, CztImageT<P>** face, int index, int n,
                                 ZtInterpolationKind kind) {
    if (index < 0 || index > 5) {
        // No such face: nothing to sample, but the caller still gets a cleared face.
        if (face) {
            PrepareFace(face, n);
        }
        return;
    }
    SampleCubeFace(n, source, face, FaceOrientation(index), kind);
}

template <CztCubeFacePixel P>
void CubeFaceFromCylindrical(const CztImageT<P>& source, CztImageT<P>** face, int index,
                             ZtInterpolationKind kind) {
    if (!face) {
        return;
    }
    const int width = source.GetWidth();
    const int height = source.GetHeight();
    // 2 pi and its quarter and eighth rounded as the stored cube faces were made with.
    const double r = width / 6.28318530718;
    const int h = static_cast<int>(r);
    const int q = width / 4;
    const int eighth = q / 2;
    CztImageT<P>& target = PrepareFace(face, 2 * h);
    if (IsEmpty(source) || h == 0 || index < 0 || index > 5) {
        return;
    }
    const CztSampleSource<P> samples = source.GetSampleSource();
    const int horizon = height / 2;
    const auto wrap = [width](double x) {
        if (x < 0.0) {
            return 0.0;
        }
        return x >= width ? x - width : x;
    };
    ztsampler::WithKind<P>(kind, [&](auto sample) {
        if (index < 4) {
            for (int s = -h; s < h; ++s) {
                const double theta = std::atan(s / r);
                const double x = wrap(theta * r + q * 0.5 + index * q);
                const double slope = std::cos(theta);
                for (int t = -h; t < h; ++t) {
                    const double y = t * slope + horizon;
                    if (y >= 0.0 && y < height) {
                        sample(samples, target.GetRow(t + h)[s + h], x, y);
                    }
                }
            }
            return;
        }
        const bool up = index == 4;
        for (int k = 0; k < 4; ++k) {
            for (int s = 0; s < h; ++s) {
                for (int t = 0; t < h; ++t) {
                    double theta = 0.0, g = 0.0, u = 0.0;
                    if (s == 0 && t == 0) {
                        u = 10000.0;
                        g = r * 1.570796326795;
                    } else {
                        theta = s == 0 ? 1.570796326795 : std::atan(static_cast<double>(t) / s);
                        g = theta * r;
                        u = r * r / std::sqrt(static_cast<double>(s) * s + static_cast<double>(t) * t) - 1.0;
                    }
                    double x = g - eighth + k * q;
                    if (k == 0 && theta <= 0.7853981633975 && (s != 0 || t != 0)) {
                        x += width;
                    }
                    x = wrap(x);
                    const double yUp = horizon - u;
                    const double yDown = horizon + u;
                    if (!(yUp >= 0.0 && yUp < height && yDown >= 0.0 && yDown < height)) {
                        continue;
                    }
                    int row = 0, column = 0;
                    switch (k) {
                    case 0:
                        row = up ? h + t : h - 1 - t;
                        column = h - 1 - s;
                        break;
                    case 1:
                        row = up ? h + s : h - 1 - s;
                        column = h + t;
                        break;
                    case 2:
                        row = up ? h - 1 - t : h + t;
                        column = h + s;
                        break;
                    default:
                        row = up ? h - 1 - s : h + s;
                        column = h - 1 - t;
                        break;
                    }
                    sample(samples, target.GetRow(row)[column], x, up ? yUp : yDown);
                }
            }
        }
    });
}

template <typename P>
requires(std::is_same_v<P, CztColor> || std::is_same_v<P, CztRGBA>) CztImageT<P>
*EquirectangularFromCubeFaces(int n, const CztImageT<P>* const faces[6], ZtInterpolationKind kind) {
    auto result = std::make_unique<CztImageT<P>>(2 * n, n, true);
    if (result->GetWidth() == 0) {
        return result.release();
    }
    const int columns = 2 * n;
    std::vector<float> minusSin(static_cast<std::size_t>(columns));
    std::vector<float> minusCos(static_cast<std::size_t>(columns));
    for (int x = 0; x < columns; ++x) {
        const double a = x * 2.0 * kPi / columns;
        minusSin[static_cast<std::size_t>(x)] = static_cast<float>(-std::sin(a));
        minusCos[static_cast<std::size_t>(x)] = static_cast<float>(-std::cos(a));
    }
    CztSampleSource<P> sources[6];
    for (int f = 0; f < 6; ++f) {
        if (faces[f] && !IsEmpty(*faces[f])) {
            sources[f] = faces[f]->GetSampleSource();
        }
    }
    constexpr double kQuarter = 0.7853981633974483;
    constexpr double kThreeQuarters = 2.356194490192345;
    ztsampler::WithKind<P>(kind, [&](auto sample) {
        for (int y = 0; y < n; ++y) {
            const double sl = std::sin(y * kPi / n - kPi / 2);
            const double cl = std::sqrt(1.0 - sl * sl);
            P* row = result->GetRow(y);
            for (int x = 0; x < columns; ++x) {
                const double o = minusSin[static_cast<std::size_t>(x)] * cl;
                const double m = sl;
                const double l = minusCos[static_cast<std::size_t>(x)] * cl;
                int f = 0;
                double fx = 0.0, fy = 0.0; // position on the face, in units of w
                if (m > 0.5 && std::fabs(o / m) <= 1.0 && std::fabs(l / m) <= 1.0) {
                    f = 5;
                    fx = o / m + 1.0;
                    fy = 1.0 - l / m;
                } else if (m < -0.5 && std::fabs(o / m) <= 1.0 && std::fabs(l / m) <= 1.0) {
                    f = 4;
                    fx = 1.0 - o / m;
                    fy = 1.0 - l / m;
                } else {
                    const double g = std::atan2(-o, -l);
                    if (g < -kThreeQuarters || g > kThreeQuarters) {
                        f = 0;
                        fx = o / l + 1.0;
                        fy = m / l + 1.0;
                    } else if (g < -kQuarter) {
                        f = 1;
                        fx = 1.0 - l / o;
                        fy = m / o + 1.0;
                    } else if (g < kQuarter) {
                        f = 2;
                        fx = o / l + 1.0;
                        fy = 1.0 - m / l;
                    } else {
                        f = 3;
                        fx = 1.0 - l / o;
                        fy = 1.0 - m / o;
                    }
                }
                if (!sources[f].rows) {
                    continue;
                }
                const double w = (faces[f]->GetWidth() - 1) * 0.5;
                sample(sources[f], row[x], w * fx, w * fy);
            }
        }
    });
    return result.release();
}

#define ZT_INSTANTIATE(P)                                                                                    \
    template void CubeFaceFromCylindrical(const CztImageT<P>&, CztImageT<P>**, int, ZtInterpolationKind);    \
    template void CubeFaceFromEquirectangular(const CztImageT<P>&, CztImageT<P>**, int, int,                 \
                                              ZtInterpolationKind);                                          \
    template void SampleCubeFace(int, const CztImageT<P>&, CztImageT<P>**, const CztMatrix33&,               \
                                 ZtInterpolationKind);                                                       \
    template void SampleBilinearRow(const CztImageT<P>&, const double*, const double*, int, P*);
ZT_COLOUR_PIXEL_TYPES(ZT_INSTANTIATE)
#undef ZT_INSTANTIATE

#define ZT_INSTANTIATE(P)                                                                                    \
    template CztImageT<P>* EquirectangularFromCubeFaces(int, const CztImageT<P>* const[6],                   \
                                                        ZtInterpolationKind);
ZT_COLOUR8_PIXEL_TYPES(ZT_INSTANTIATE)
#undef ZT_INSTANTIATE
