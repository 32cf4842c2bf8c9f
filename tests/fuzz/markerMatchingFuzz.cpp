// Fuzzes the patch scoring, the epipolar search, and the suggestions' candidate search, ranking and
// confirmation on small images with arbitrary candidates, window sizes, tile scales, camera records
// (not-a-number, infinities, huge values), covariances and marker tables. The first byte picks the target,
// the rest is read as little-endian values of the input, repeated when it runs out.
#include "matching/ztMarkerMatcher.h"
#include "matching/ztPatchCorrelation.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// Turns the input bytes into the stream of values from which the pictures, cameras and tables are
// built. Each draw moves one shared position on, so adding, removing or reordering a draw changes
// what all later values of a saved input mean.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    // Wraps round at the end of the input. An empty input gives zeros, as the size test comes
    // before the modulo, which would otherwise divide by zero.
    std::uint8_t Byte() { return m_size == 0 ? 0 : m_data[m_next++ % m_size]; }
    // Uses two bytes and maps them into low..high, both ends included. For Int(-5, 5) the span is
    // 11, so the value 300 leaves 3 and gives -2. Needs low <= high.
    int Int(int low, int high) {
        std::uint16_t v = static_cast<std::uint16_t>(Byte() | (Byte() << 8));
        return low + static_cast<int>(v % static_cast<unsigned>(high - low + 1));
    }
    // Takes the eight bytes as the bit pattern of a double, unfiltered, which is how not-a-number,
    // infinities and huge values arise.
    double Double() {
        std::uint8_t bytes[8];
        for (std::uint8_t& b : bytes) {
            b = Byte();
        }
        double v;
        std::memcpy(&v, bytes, 8);
        return v;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_next = 0;
};

// Writes one byte per channel, row by row through GetRowBytes, so nothing is assumed about how
// rows follow each other in memory.
template <typename Image>
void Fill(Image& image, Input& in) {
    for (int y = 0; y < image.GetHeight(); ++y) {
        std::uint8_t* row = image.GetRowBytes(y);
        for (int x = 0; x < image.GetWidth() * image.GetChannelCount(); ++x) {
            row[x] = in.Byte();
        }
    }
}

// One of the four pixel sources of a small image; tiles view a parent kept alive beside them.
struct Source {
    // Declared before image so that it is destroyed after it: a tile never outlives the picture it
    // views.
    std::unique_ptr<CztImage> parent;
    std::unique_ptr<CztImage> image;
};

Source MakeSource(Input& in) {
    Source s;
    const int w = in.Int(1, 40);
    const int h = in.Int(1, 40);
    // Even kinds are gray and odd ones colour; 2 and 3 also put a tile over the picture. For 0 and
    // 1 image stays null and the parent itself is used.
    const int kind = in.Int(0, 3);
    if (kind % 2 == 0) {
        auto gray = std::make_unique<CztGrayImage>(w, h);
        Fill(*gray, in);
        if (kind == 2) {
            s.image = std::make_unique<CztGrayTile>(*gray, in.Int(-5, 5), in.Int(-5, 5), w, h, in.Int(0, 60),
                                                    in.Int(0, 60), in.Double(), in.Double(), false);
        }
        // Moving the pointer leaves the picture at its address, so a tile made above still refers
        // to it.
        s.parent = std::move(gray);
    } else {
        auto colour = std::make_unique<CztColorImage>(w, h);
        Fill(*colour, in);
        if (kind == 3) {
            s.image =
                std::make_unique<CztColorTile>(*colour, in.Int(-5, 5), in.Int(-5, 5), w, h, in.Int(0, 60),
                                               in.Int(0, 60), in.Double(), in.Double(), false);
        }
        s.parent = std::move(colour);
    }
    return s;
}

// The reference points into s, which must outlive its use.
const CztImage& ImageOf(const Source& s) { return s.image ? *s.image : *s.parent; }

CztCamParam Camera(Input& in) {
    CztCamParam c;
    c.calibrated = true;
    c.type = in.Int(0, 1) ? 113 : 17;
    c.focal = in.Double();
    c.cx = in.Double();
    c.cy = in.Double();
    c.disto[0] = in.Double();
    c.width = 40;
    c.height = 40;
    c.position = {in.Double(), in.Double(), in.Double()};
    // About one entry in four is replaced by an arbitrary double and the rest keep their default,
    // so the matrix need not be a rotation.
    for (double& m : c.rotation.m) {
        m = in.Int(0, 3) == 0 ? in.Double() : m;
    }
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    // 0 scores patches, 2 searches candidates in a shot, 3 ranks and confirms them, and 1 passes
    // every branch to the epipolar search at the end. Results are not checked; a run fails only by
    // crashing, hanging or tripping a sanitizer.
    const int target = in.Int(0, 3);
    Source reference = MakeSource(in);
    Source other = MakeSource(in);
    if (target == 0) {
        CztPatchPositions candidates;
        const int n = in.Int(0, 64);
        for (int k = 0; k < n; ++k) {
            // Pictures are at most 40 pixels a side, so positions from -3 to 60 can fall outside
            // on either side, and may repeat.
            candidates.push_back({in.Int(-3, 60), in.Int(-3, 60)});
        }
        CztPatchCandidateList list;
        // Zero and -1 are drawn on purpose, to cover empty and negative window sizes.
        const int w = in.Int(-1, 20);
        const int h = in.Int(-1, 20);
        const int head = in.Int(-1, 12);
        if (in.Int(0, 1)) {
            ScorePatchCandidatesByType(candidates, ImageOf(reference), in.Int(-2, 30), in.Int(-2, 30),
                                       ImageOf(other), w, h, list, head);
        } else {
            ScorePatchCandidatesFallingByType(candidates, ImageOf(reference), in.Int(-2, 30), in.Int(-2, 30),
                                              ImageOf(other), w, h, list, head);
        }
        return 0;
    }
    const CztCamParam source = Camera(in);
    const CztCamParam targetCamera = Camera(in);
    CztMarkerTable markers;
    const int count = in.Int(0, 8);
    for (int k = 0; k < count; ++k) {
        // The outer keys 1 and 2 are the shot numbers passed to the matcher below. A pair drawn
        // again overwrites the earlier position.
        markers[in.Int(1, 2)][in.Int(1, 6)] = {in.Double(), in.Double()};
    }
    if (target == 3) {
        // The suggestions' core on two prepared views: search, confirmation back in the source,
        // triangulation.
        CztPointTable points;
        for (int k = 1; k <= 6; ++k) {
            // Each point is present about half the time, so a marker may have no point and a point
            // no marker.
            if (in.Int(0, 1)) {
                points[k] = {in.Double(), in.Double(), in.Double()};
            }
        }
        std::map<std::int32_t, CztShotView> views;
        // The sources keep ownership of the pictures and, being declared earlier, outlive the
        // views.
        views[1] = {reference.image ? reference.image.get() : reference.parent.get(), source};
        views[2] = {other.image ? other.image.get() : other.parent.get(), targetCamera};
        CztObservationMap observations;
        CztVect3<double> point;
        CztMarkerMatcher().RankAndConfirmCandidates(1, {in.Double(), in.Double()}, views, observations,
                                                    markers, points, point);
        return 0;
    }
    if (target == 2) {
        CztPointTable points;
        for (int k = 1; k <= 6; ++k) {
            if (in.Int(0, 1)) {
                points[k] = {in.Double(), in.Double(), in.Double()};
            }
        }
        CztPatchCandidateList list;
        CztMarkerMatcher().SearchCandidatesInShot(1, 2, markers, ImageOf(reference), ImageOf(other), source,
                                                  targetCamera, {in.Double(), in.Double()}, list, 10, points);
        return 0;
    }
    // Four independent values, so the matrix need not be symmetric or positive.
    const double covariance[4] = {in.Double(), in.Double(), in.Double(), in.Double()};
    double found[2] = {0, 0};
    CztMarkerMatcher().SearchAlongEpipolar(in.Double(), in.Double(), 1, 2, ImageOf(reference), ImageOf(other),
                                           source, targetCamera, markers, CztPointTable{}, covariance,
                                           {in.Double(), in.Double(), in.Double()}, found);
    return 0;
}
