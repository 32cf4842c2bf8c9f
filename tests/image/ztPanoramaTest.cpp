#include "image/ztPanorama.h"
#include "image/ztImageTile.h"
#include "imageTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

struct Direction {
    double x, y, z;
};

// The direction that column x, row y of a W x H equirectangular panorama looks along.
Direction PanoramaDirection(double x, double y, int w, int h) {
    const double lon = x * 2 * kPi / w;
    const double lat = (y / h - 0.5) * kPi;
    return {-std::cos(lat) * std::sin(lon), std::sin(lat), -std::cos(lat) * std::cos(lon)};
}

// A panorama whose colour is its direction: 128 + 127 x (x, y, z) in red, green and blue.
template <typename P>
std::unique_ptr<CztImageT<P>> DirectionPanorama(int w, int h) {
    auto image = std::make_unique<CztImageT<P>>(w, h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const Direction d = PanoramaDirection(c, r, w, h);
            P& p = image->GetRow(r)[c];
            using Channel = typename CztPixelTraits<P>::Channel;
            const auto code = [](double v) {
                const double t = 128.0 + 127.0 * v;
                return static_cast<Channel>(std::is_floating_point_v<Channel> ? t : std::lround(t));
            };
            p.red = code(d.x);
            p.green = code(d.y);
            p.blue = code(d.z);
        }
    }
    return image;
}

template <typename P>
Direction DecodedDirection(const P& p) {
    return {(p.red - 128.0) / 127.0, (p.green - 128.0) / 127.0, (p.blue - 128.0) / 127.0};
}

double AngleBetween(const Direction& a, const Direction& b) {
    const double dot = a.x * b.x + a.y * b.y + a.z * b.z;
    const double la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    const double lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    return std::acos(std::clamp(dot / (la * lb), -1.0, 1.0));
}

// Where face pixel (i, j) of an n x n face of each index looks: M (i - c, j - c, c).
Direction FaceDirection(int face, double i, double j, int n) {
    const double c = (n - 1) * 0.5;
    const double u = i - c, v = j - c;
    switch (face) {
    case 0:
        return {u, v, c};
    case 1:
        return {c, v, -u};
    case 2:
        return {-u, v, -c};
    case 3:
        return {-c, v, u};
    case 4:
        return {u, -c, v};
    default:
        return {u, c, -v};
    }
}

TEST(ZtPanorama, CubeFacesLookWhereTheirOrientationsSay) {
    const int w = 512, h = 256, n = w / 4;
    const auto panorama = DirectionPanorama<CztRGBA32>(w, h);
    CztImageT<CztRGBA32>* face = nullptr;
    for (int index = 0; index < 6; ++index) {
        CubeFaceFromEquirectangular(*panorama, &face, index, n, kZtInterpolationBilinear);
        ASSERT_NE(face, nullptr);
        ASSERT_EQ(face->GetWidth(), n);
        ASSERT_EQ(face->GetHeight(), n);
        double worst = 0.0;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                worst = std::max(
                    worst, AngleBetween(DecodedDirection(face->GetRow(j)[i]), FaceDirection(index, i, j, n)));
            }
        }
        // Within the one-pixel seam at longitude 0 and the last row at the poles.
        EXPECT_LT(worst, 2 * kPi / w) << "face " << index;
    }
    delete face;
}

TEST(ZtPanorama, AnyOrientation) {
    // A face turned 30 degrees about the vertical, and one tilted as well: pixel (i, j) looks along
    // M (i - c, j - c, c).
    const int w = 512, h = 256, n = 96;
    const auto panorama = DirectionPanorama<CztRGBA32>(w, h);
    const double s = std::sin(kPi / 6), k = std::cos(kPi / 6);
    const CztMatrix33 turned{{k, 0, s, 0, 1, 0, -s, 0, k}};
    CztMatrix33 tilted;
    turned.Multiply(tilted, CztMatrix33{{1, 0, 0, 0, k, -s, 0, s, k}});
    for (const CztMatrix33& m : {turned, tilted}) {
        CztImageT<CztRGBA32>* raw = nullptr;
        SampleCubeFace(n, *panorama, &raw, m, kZtInterpolationBicubic);
        const std::unique_ptr<CztImageT<CztRGBA32>> face(raw);
        const double c = (n - 1) * 0.5;
        double worst = 0.0;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const double v[3] = {i - c, j - c, c};
                const Direction want{m.m[0] * v[0] + m.m[1] * v[1] + m.m[2] * v[2],
                                     m.m[3] * v[0] + m.m[4] * v[1] + m.m[5] * v[2],
                                     m.m[6] * v[0] + m.m[7] * v[1] + m.m[8] * v[2]};
                worst = std::max(worst, AngleBetween(DecodedDirection(face->GetRow(j)[i]), want));
            }
        }
        EXPECT_LT(worst, 2 * kPi / w);
    }
}

TEST(ZtPanorama, FaceCentresOfTheEquirectangularForm) {
    // Colour codes the panorama position: red the column, green the row.
    const int w = 400, h = 200;
    CztImageT<CztRGBA32> panorama(w, h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            panorama.GetRow(r)[c] = {0, static_cast<float>(r), static_cast<float>(c), 1};
        }
    }
    const int n = w / 4 + 1; // odd, so that one pixel lies at the centre
    const auto centre = [&](int index) {
        std::unique_ptr<CztImageT<CztRGBA32>> face;
        CztImageT<CztRGBA32>* raw = nullptr;
        CubeFaceFromEquirectangular(panorama, &raw, index, n, kZtInterpolationBilinear);
        face.reset(raw);
        return face->GetRow(n / 2)[n / 2];
    };
    EXPECT_NEAR(centre(0).red, w / 2, 1e-3); // front
    EXPECT_NEAR(centre(0).green, h / 2, 1e-3);
    EXPECT_NEAR(centre(1).red, 3 * w / 4, 1e-3); // right
    EXPECT_NEAR(centre(3).red, w / 4, 1e-3);     // left
    EXPECT_NEAR(centre(4).green, FLT_MIN, 1e-3); // up: the top row
    EXPECT_EQ(centre(5).green, h - 1);           // down: the bottom row
}

TEST(ZtPanorama, JoiningFacesInvertsCuttingThem) {
    const int w = 512, h = 256;
    const auto panorama = DirectionPanorama<CztColor>(w, h);
    CztImageT<CztColor>* faces[6] = {};
    for (int index = 0; index < 6; ++index) {
        CubeFaceFromEquirectangular(*panorama, &faces[index], index, w / 4, kZtInterpolationBilinear);
    }
    const std::unique_ptr<CztImageT<CztColor>> joined(
        EquirectangularFromCubeFaces(h, faces, kZtInterpolationBilinear));
    ASSERT_EQ(joined->GetWidth(), w);
    ASSERT_EQ(joined->GetHeight(), h);
    // Two bilinear passes over a smooth picture, each rounding to 8 bits: off by a few levels at
    // most, about one on average. A face turned or mirrored the wrong way is off by a hundred.
    int worst = 0;
    long total = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const CztColor& a = joined->GetRow(y)[x];
            const CztColor& b = panorama->GetRow(y)[x];
            for (int d : {a.red - b.red, a.green - b.green, a.blue - b.blue}) {
                worst = std::max(worst, std::abs(d));
                total += std::abs(d);
            }
        }
    }
    EXPECT_LE(worst, 3);
    EXPECT_LT(static_cast<double>(total) / (3 * w * h), 1.2);
    for (CztImageT<CztColor>* face : faces) {
        delete face;
    }
}

TEST(ZtPanorama, JoinedPixelsComeFromTheFaceTheyLookAt) {
    const int n = 64;
    std::unique_ptr<CztImageT<CztRGBA>> owned[6];
    const CztImageT<CztRGBA>* faces[6];
    for (int f = 0; f < 6; ++f) {
        owned[f] = std::make_unique<CztImageT<CztRGBA>>(16, 16);
        for (int r = 0; r < 16; ++r) {
            std::fill_n(owned[f]->GetRow(r), 16, CztRGBA{static_cast<std::uint8_t>(10 * f + 1), 0, 0, 255});
        }
        faces[f] = owned[f].get();
    }
    const std::unique_ptr<CztImageT<CztRGBA>> joined(
        EquirectangularFromCubeFaces(n, faces, kZtInterpolationBicubic));
    EXPECT_EQ(joined->GetRow(n / 2)[0].blue, 21); // longitude 0 on the horizon: the back face
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < 2 * n; ++x) {
            const Direction d = PanoramaDirection(x, y, 2 * n, n);
            const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
            const double top = std::max({ax, ay, az});
            const double second = ax + ay + az - top - std::min({ax, ay, az});
            if (top - second < 1e-3) {
                continue; // on an edge of the cube
            }
            int face = 0;
            if (ay == top) {
                face = d.y < 0 ? 4 : 5;
            } else if (az == top) {
                face = d.z > 0 ? 0 : 2;
            } else {
                face = d.x > 0 ? 1 : 3;
            }
            ASSERT_EQ(joined->GetRow(y)[x].blue, 10 * face + 1) << x << ", " << y;
        }
    }
}

TEST(ZtPanorama, JoiningSkipsMissingFaces) {
    CztImageT<CztColor> front(8, 8);
    front.Fill({9, 9, 9});
    const CztImageT<CztColor> empty(0, 0);
    const CztImageT<CztColor>* faces[6] = {&front, nullptr, &empty, nullptr, nullptr, nullptr};
    const std::unique_ptr<CztImageT<CztColor>> joined(
        EquirectangularFromCubeFaces(32, faces, kZtInterpolationBilinear));
    EXPECT_EQ(joined->GetRow(16)[32], (CztColor{9, 9, 9})); // front
    EXPECT_EQ(joined->GetRow(16)[0], (CztColor{0, 0, 0}));  // back: empty
    EXPECT_EQ(joined->GetRow(16)[48], (CztColor{0, 0, 0})); // right: null
}

// A cylindrical panorama whose colour is its position: red the column, green the row.
std::unique_ptr<CztImageT<CztRGBA32>> PositionPanorama(int w, int h) {
    auto image = std::make_unique<CztImageT<CztRGBA32>>(w, h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            image->GetRow(r)[c] = {0, static_cast<float>(r), static_cast<float>(c), 1};
        }
    }
    return image;
}

TEST(ZtPanorama, CylindricalSideFaces) {
    const int w = 2000, h = 400;
    const auto panorama = PositionPanorama(w, h);
    CztImageT<CztRGBA32>* face = nullptr;
    CubeFaceFromCylindrical(*panorama, &face, 0, kZtInterpolationBilinear);
    std::unique_ptr<CztImageT<CztRGBA32>> owner(face);
    ASSERT_EQ(face->GetWidth(), 636); // r = 318.3099, h = 318
    ASSERT_EQ(face->GetHeight(), 636);
    const int mid = 318;
    EXPECT_NEAR(face->GetRow(mid)[0].red, 0.16, 0.01);
    EXPECT_NEAR(face->GetRow(mid)[635].red, 499.34, 0.01);
    EXPECT_NEAR(face->GetRow(mid)[mid].green, 200, 1e-9); // the horizon
    // Far above and below the horizon the cylinder holds nothing.
    EXPECT_EQ(face->GetRow(0)[mid], (CztRGBA32{0, 0, 0, 0}));
    EXPECT_EQ(face->GetRow(635)[mid], (CztRGBA32{0, 0, 0, 0}));
    EXPECT_NEAR(face->GetRow(mid - 200)[mid].green, 0, 1e-9);

    CubeFaceFromCylindrical(*panorama, &face, 1, kZtInterpolationBilinear);
    EXPECT_EQ(face, owner.get()); // the given face of the right size is reused
    EXPECT_NEAR(face->GetRow(mid)[0].red, 500.16, 0.01);
    EXPECT_NEAR(face->GetRow(mid)[635].red, 999.34, 0.01);
}

TEST(ZtPanorama, CylindricalUpAndDownFacesMirrorEachOther) {
    const int w = 2000, h = 1200;
    const auto panorama = PositionPanorama(w, h);
    CztImageT<CztRGBA32>* upRaw = nullptr;
    CztImageT<CztRGBA32>* downRaw = nullptr;
    CubeFaceFromCylindrical(*panorama, &upRaw, 4, kZtInterpolationBilinear);
    CubeFaceFromCylindrical(*panorama, &downRaw, 5, kZtInterpolationBilinear);
    const std::unique_ptr<CztImageT<CztRGBA32>> up(upRaw), down(downRaw);
    const int size = up->GetWidth();
    ASSERT_EQ(size, 636);
    // The centre disc stays 0.
    for (int j : {317, 318}) {
        for (int i : {317, 318}) {
            EXPECT_EQ(up->GetRow(j)[i], (CztRGBA32{0, 0, 0, 0}));
            EXPECT_EQ(down->GetRow(j)[i], (CztRGBA32{0, 0, 0, 0}));
        }
    }
    int filled = 0;
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            const CztRGBA32& a = up->GetRow(j)[i];
            const CztRGBA32& b = down->GetRow(size - 1 - j)[i];
            ASSERT_EQ(a.alpha == 0, b.alpha == 0) << i << ", " << j;
            if (a.alpha == 0) {
                continue;
            }
            ++filled;
            ASSERT_EQ(a.red, b.red);
            ASSERT_LT(a.green, h / 2);
            if (a.green >= 1.0f) {                       // not clamped to the last row below
                ASSERT_NEAR(a.green + b.green, h, 1e-3); // mirrored around the horizon
            }
        }
    }
    EXPECT_GT(filled, size * size / 2);
    // The diagonal of quadrant 1 lies at the longitude q.
    EXPECT_NEAR(up->GetRow(318 + 200)[318 + 200].red, 500, 0.01);
}

TEST(ZtPanorama, AGivenFaceOfAnotherSizeIsReplaced) {
    const auto panorama = DirectionPanorama<CztRGBA>(256, 128);
    // Too small to hold the face: it would be written out of bounds if it were filled.
    auto* small = new CztImageT<CztRGBA>(8, 8);
    CztImageT<CztRGBA>* face = small;
    CubeFaceFromEquirectangular(*panorama, &face, 0, 64, kZtInterpolationBilinear);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetWidth(), 64);
    EXPECT_EQ(face->GetHeight(), 64);
    EXPECT_EQ(face->GetRowCount(), 64);
    // Cylindrical faces of another size likewise.
    CubeFaceFromCylindrical(*panorama, &face, 2, kZtInterpolationNearest);
    EXPECT_EQ(face->GetWidth(), 2 * 40); // r = 256 / 2 pi = 40.7
    delete face;
}

TEST(ZtPanorama, AGivenFaceIsClearedFirst) {
    const auto panorama = PositionPanorama(400, 300);
    CztImageT<CztRGBA32> given(2 * 63, 2 * 63); // r = 63.66
    for (int r = 0; r < given.GetHeight(); ++r) {
        std::fill_n(given.GetRow(r), given.GetWidth(), CztRGBA32{5, 5, 5, 5});
    }
    CztImageT<CztRGBA32>* face = &given;
    CubeFaceFromCylindrical(*panorama, &face, 4, kZtInterpolationBilinear);
    EXPECT_EQ(face, &given);
    EXPECT_EQ(given.GetRow(63)[63], (CztRGBA32{0, 0, 0, 0}));
}

TEST(ZtPanorama, EmptyPanoramaGivesABlackFace) {
    const CztImageT<CztColor16> empty(0, 0);
    CztImageT<CztColor16>* face = nullptr;
    CubeFaceFromEquirectangular(empty, &face, 3, 10, kZtInterpolationLanczos3);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(PixelsOf(*face), std::vector<std::vector<CztColor16>>(10, std::vector<CztColor16>(10)));
    CubeFaceFromCylindrical(empty, &face, 0, kZtInterpolationBilinear);
    EXPECT_EQ(face->GetWidth(), 0);
    delete face;
}

// Positions for the row sampler of a w x h source: groups of four mix the interior with every kind
// of border case (first and last column and row, outside, far away, NaN, weights that round at
// half a step), so that each group takes both the side-by-side path and the one pixel by pixel.
std::vector<std::pair<double, double>> RowPositions(int w, int h) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double lastColumn = w - 1, lastRow = h - 1;
    const std::vector<std::pair<double, double>> border = {
        {0, 0},
        {lastColumn, lastRow},
        {lastColumn - 0.5, 1.25},          // right tap on the last column
        {lastColumn - 1.0 + 1e-9, 2.5},    // the last pair whose right neighbour exists
        {lastColumn - 1.5, lastRow - 0.5}, // last row's pair
        {lastColumn + 0.25, 3.5},
        {-0.25, -0.75},
        {-3.0, lastRow + 4.0},
        {1e12, -1e12},
        {-inf, inf},
        {nan, 2.0},
        {3.0, nan},
        {1073741824.0, -1073741825.0},
        {2.0 + 0.5 / 256, 1.0 + 1.5 / 256}, // weights exactly at half a step
        {5.0 + 255.5 / 256, 4.0 + 255.5 / 256},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> across(-1.0, w), down(-1.0, h);
    std::uniform_real_distribution<double> inner(0.0, w - 2.0), innerRow(0.0, h - 1.0);
    std::vector<std::pair<double, double>> positions;
    for (const auto& b : border) {
        positions.push_back(b);
        for (int k = 0; k < 3; ++k) {
            positions.emplace_back(inner(rng), innerRow(rng));
        }
    }
    // Whole groups inside, then anywhere, and a length that leaves a tail.
    for (int k = 0; k < 400; ++k) {
        positions.emplace_back(inner(rng), innerRow(rng));
    }
    for (int k = 0; k < 203; ++k) {
        positions.emplace_back(across(rng), down(rng));
    }
    return positions;
}

template <typename P>
void ExpectRowMatchesSingleSamples(const CztImageT<P>& source,
                                   const std::vector<std::pair<double, double>>& at) {
    std::vector<double> xs, ys;
    for (const auto& [x, y] : at) {
        xs.push_back(x);
        ys.push_back(y);
    }
    // Every start offset and length of a few, so that the groups of four fall on each position.
    for (std::size_t first = 0; first < 4; ++first) {
        const auto n = static_cast<int>(at.size() - first);
        std::vector<P> row(at.size() + 1, P{});
        const P guard = PixelFromId<P>(13);
        row[at.size() - first] = guard;
        SampleBilinearRow(source, xs.data() + first, ys.data() + first, n, row.data());
        int wrong = 0;
        for (int k = 0; k < n; ++k) {
            P single{};
            const auto& [x, y] = at[first + static_cast<std::size_t>(k)];
            source.SampleBilinear(single, x, y);
            if (std::memcmp(&single, &row[static_cast<std::size_t>(k)], sizeof(P)) != 0) {
                ADD_FAILURE() << "position " << first + static_cast<std::size_t>(k) << " (" << x << ", " << y
                              << ")";
                if (++wrong == 5) {
                    return;
                }
            }
        }
        EXPECT_EQ(std::memcmp(&row[static_cast<std::size_t>(n)], &guard, sizeof(P)), 0)
            << "written past the row";
    }
}

template <typename P>
class ZtPanoramaRow : public testing::Test {};
using ColourTypes = testing::Types<CztColor, CztRGBA, CztColor16, CztRGBA16, CztRGBA32>;
TYPED_TEST_SUITE(ZtPanoramaRow, ColourTypes);

TYPED_TEST(ZtPanoramaRow, RowSamplesAreTheSingleBilinearSamples) {
    using P = TypeParam;
    // Odd widths: rows of 8-bit RGB then end off a 4-byte boundary, the last one at the end of the
    // block.
    for (const auto& [w, h] : {std::pair{37, 23}, std::pair{2, 2}, std::pair{1, 1}, std::pair{3, 1}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        auto image = std::make_unique<CztImageT<P>>(w, h);
        std::mt19937 rng(static_cast<std::uint32_t>(w));
        for (int r = 0; r < h; ++r) {
            auto* bytes = reinterpret_cast<unsigned char*>(image->GetRow(r));
            for (std::size_t b = 0; b < sizeof(P) * static_cast<std::size_t>(w); ++b) {
                bytes[b] = static_cast<unsigned char>(rng());
            }
            if constexpr (std::is_same_v<typename CztPixelTraits<P>::Channel, float>) {
                for (int c = 0; c < w; ++c) {
                    image->GetRow(r)[c] = PixelFromId<P>(r * w + c);
                }
            }
        }
        ExpectRowMatchesSingleSamples(*image, RowPositions(w, h));
    }
}

TEST(ZtPanorama, RowSamplesOfATileStayInItsRegion) {
    CztImageT<CztColor> parent(64, 40);
    std::mt19937 rng(5);
    for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < 64; ++c) {
            parent.GetRow(r)[c] = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                   static_cast<std::uint8_t>(rng())};
        }
    }
    // The region ends at column 29 and row 19: its border is clamped there, not at the parent's.
    const CztImageTile<CztColor> tile(parent, 0, 0, 30, 20, 60, 40, 0.5, 0.5, false);
    ExpectRowMatchesSingleSamples(tile, RowPositions(30, 20));
}

TEST(ZtPanorama, RowOfAnEmptySourceIsLeftAlone) {
    const CztImageT<CztColor> empty(0, 0);
    const double xs[] = {0.5, 1.5}, ys[] = {0.5, 0.5};
    CztColor row[2] = {{1, 2, 3}, {4, 5, 6}};
    SampleBilinearRow(empty, xs, ys, 2, row);
    EXPECT_EQ(row[0], (CztColor{1, 2, 3}));
    EXPECT_EQ(row[1], (CztColor{4, 5, 6}));
}

} // namespace
