/*
 * Reduces two synthetic photos on one thread and then on two threads at once, and compares the
 * pixels. The single-thread results are the reference, so they are made before the workers start.
 * The workers share photos and references as read-only data and each writes its own flag, which
 * the main thread reads after both joins.
 */
#include "image/ztExtractor.h"
#include "platform/ztParallelFor.h"

#include "image/ztImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::unique_ptr<CztImageT<CztColor>> Photo(int width, int height, int seed) {
    auto image = std::make_unique<CztImageT<CztColor>>(width, height);
    for (int r = 0; r < height; ++r) {
        CztColor* row = image->GetRow(r);
        for (int c = 0; c < width; ++c) {
            // The casts wrap at 256: column 40 with seed 0 gives blue 280 - 256 = 24. The seed
            // shifts blue and red and so sets the two photos apart.
            row[c] = CztColor{static_cast<std::uint8_t>(c * 7 + seed), static_cast<std::uint8_t>(r * 3),
                              static_cast<std::uint8_t>((c ^ r) + seed)};
        }
    }
    return image;
}

bool SamePixels(const CztImage& a, const CztImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) {
        return false;
    }
    // The casts are unchecked, so both images must hold CztColor pixels.
    const auto& ta = static_cast<const CztImageT<CztColor>&>(a);
    const auto& tb = static_cast<const CztImageT<CztColor>&>(b);
    for (int r = 0; r < a.GetHeight(); ++r) {
        // The length covers just the pixels, so bytes that pad a line are not compared.
        if (std::memcmp(ta.GetRow(r), tb.GetRow(r), sizeof(CztColor) * a.GetWidth()) != 0) {
            return false;
        }
    }
    return true;
}

// Two proxy threads, each with its own extractor, reduce their photos at the same time and get what
// one thread alone gets.
TEST(ExtractorThreads, TwoThreadsReduceSideBySide) {
    std::vector<std::unique_ptr<CztImageT<CztColor>>> photos;
    for (int seed = 0; seed < 2; ++seed) {
        photos.push_back(Photo(1400 + 100 * seed, 1000, seed));
    }
    std::vector<std::unique_ptr<CztImage>> alone;
    for (const auto& photo : photos) {
        bool owned = false;
        alone.emplace_back(CztExtractor().ReduceImage(photo.get(), owned));
        ASSERT_TRUE(owned);
    }

    bool same[2] = {false, false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        workers.emplace_back([&, t] {
            const CztExtractor extractor;
            bool ok = true;
            for (int run = 0; run < 3; ++run) {
                bool owned = false;
                std::unique_ptr<CztImage> reduced(extractor.ReduceImage(photos[t].get(), owned));
                ok = ok && owned && reduced && SamePixels(*reduced, *alone[t]);
            }
            same[t] = ok;
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_TRUE(same[0]);
    EXPECT_TRUE(same[1]);
}

} // namespace
