/*
 * Checks that a frame from GetFrame keeps its pixels while another thread floods the shared cache.
 * Checksums are taken from the pictures before they are saved as PNG, which is lossless, so the
 * decoded frames must match exactly.
 */
#include "database/sequences/ztImageSequence.h"
#include "foundation/ztCacheManager.h"
#include "tests/database/sequenceTestSupport.h"

#include <atomic>
#include <thread>

namespace {

std::uint64_t Checksum(const CztImage& image) {
    std::uint64_t sum = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
        const unsigned char* row = image.GetRowBytes(y);
        // Three bytes per pixel; row padding stays out of the sum.
        for (int b = 0; b < image.GetWidth() * 3; ++b) {
            sum = sum * 31 + row[b];
        }
    }
    return sum;
}

} // namespace

// Another thread filling the cache evicts whatever nobody pinned; the frame GetFrame handed out
// stays whole until the next fetch.
TEST(ImageSequenceThreads, FrameHandedOutSurvivesInsertsOfOtherThreads) {
    ZtTestFolder dir;
    std::uint64_t expected[3] = {};
    for (int i = 1; i <= 2; ++i) {
        const auto picture = ZtTestPicture(300, 200, i);
        expected[i] = Checksum(*picture);
        CztString name;
        name.Format(u"t%d.png", i);
        ASSERT_TRUE(ZtTestSavePng(*picture, dir / name));
    }
    CztCacheManager& cache = CztCacheManager::Instance();
    const int budget = cache.GetBudgetPercent();
    // With so small a budget the filler's images force evictions. The manager is shared, so the
    // old value is put back afterwards.
    cache.SetBudgetPercent(1);
    {
        CztImageSequence sequence(dir / u"t*.png", 1, 2, 25, 1, 0, 3, true);
        ASSERT_TRUE(sequence.IsOpen());
        std::atomic<bool> stop{false};
        std::thread filler([&] {
            while (!stop.load()) {
                cache.Insert(new ZtGray8Image(1024, 1024));
            }
        });
        for (int n = 0; n < 60; ++n) {
            // Alternates between frames 1 and 2, so each fetch replaces the frame handed out
            // before.
            const int frame = n % 2 + 1;
            const CztImage* image = sequence.GetFrame(frame);
            ASSERT_NE(image, nullptr);
            for (int again = 0; again < 3; ++again) {
                ASSERT_EQ(Checksum(*image), expected[frame]) << n;
            }
        }
        // Must come before the join, or the filler would never end.
        stop = true;
        filler.join();
    }
    cache.SetBudgetPercent(budget);
    cache.Trim();
}
