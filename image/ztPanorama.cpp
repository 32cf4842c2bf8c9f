#include "image/ztPanorama.h"

#include "image/ztBilinearFixed.h"
#include "image/ztFastAtan.h"

#include <algorithm>
#include <cmath>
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

// 8-bit RGB with the channels side by side; a pixel whose right neighbour is the last column goes
// the plain way (the lanes read a byte past each pixel).
[[gnu::target("avx2")]] void BilinearRowLanes(const CztSampleSource<CztColor>& s, const double* xs,
                                              const double* ys, int n, CztColor* out) {
    for (int i = 0; i < n; ++i) {
        const ztsampler::CztBilinearTap tx = ztsampler::BilinearTap(xs[i], s.columnLimit);
        const ztsampler::CztBilinearTap ty = ztsampler::BilinearTap(ys[i], s.rowLimit);
        const CztColor* r0 = s.Row(ty.i0);
        const CztColor* r1 = s.Row(ty.i1);
        const std::uint32_t wx = ZtFixedWeight(tx.fraction);
        const std::uint32_t wy = ZtFixedWeight(ty.fraction);
        if (tx.i1 >= s.columnLimit) {
            ZtBlendFixed(r0[tx.i0], r0[tx.i1], r1[tx.i0], r1[tx.i1], wx, wy, out[i]);
        } else if (tx.i1 == tx.i0 + 1) {
            ZtBlendFixedAdjacent(r0 + tx.i0, r1 + tx.i0, wx, _mm_set1_epi32(static_cast<std::int32_t>(wy)),
                                 out[i]);
        } else {
            ZtBlendFixedLanes(r0[tx.i0], r0[tx.i1], r1[tx.i0], r1[tx.i1], wx,
                              _mm_set1_epi32(static_cast<std::int32_t>(wy)), out[i]);
        }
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
                BilinearRow(samples, xs.data(), ys.data(), n, row);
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
                    double x = g - (q / 2) + k * q;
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
                                 ZtInterpolationKind);
ZT_COLOUR_PIXEL_TYPES(ZT_INSTANTIATE)
#undef ZT_INSTANTIATE

#define ZT_INSTANTIATE(P)                                                                                    \
    template CztImageT<P>* EquirectangularFromCubeFaces(int, const CztImageT<P>* const[6],                   \
                                                        ZtInterpolationKind);
ZT_COLOUR8_PIXEL_TYPES(ZT_INSTANTIATE)
#undef ZT_INSTANTIATE
