// The background shot-image loader with its real workers and the global cache (run under
// ThreadSanitizer as well).
#include "scenegraph/sgImageLoader.h"

#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPNGSaver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& done, double seconds = 60.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int ThreadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// A 24-megapixel JPEG, a small JPEG and PNG and a file that is no image, made once.
class CsgImageLoaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "sgLoaderXXXXXX").string();
        s_folder = mkdtemp(pattern.data());
        {
            CztImageT<CztColor> large(6000, 4000);
            for (int y = 0; y < 4000; ++y) {
                CztColor* row = large.GetRow(y);
                for (int x = 0; x < 6000; ++x) {
                    row[x] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 128};
                }
            }
            CztJPGSaver saver;
            ASSERT_TRUE(saver.Save(&large, Path("large.jpg")));
        }
        CztImageT<CztColor> small(64, 48, true);
        CztJPGSaver jpg;
        ASSERT_TRUE(jpg.Save(&small, Path("small.jpg")));
        // The PNG reader tells no size from the header: such a photo must load all the same.
        CztPNGSaver png;
        ASSERT_TRUE(png.Save(&small, Path("small.png")));
        std::ofstream(s_folder / "broken.jpg") << "not an image at all";
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(s_folder, ignored);
    }
    void TearDown() override { CsgImageLoader::Instance().Shutdown(); }

    static CztString Path(const char* name) { return CztString((s_folder / name).string()); }

    static fs::path s_folder;
};

fs::path CsgImageLoaderTest::s_folder;

TEST_F(CsgImageLoaderTest, ImageIsPinnedUntilReleasedAndRequestableAgainOnceDropped) {
    CsgImageLoader& loader = CsgImageLoader::Instance();
    CztCacheManager& cache = CztCacheManager::Instance();
    ASSERT_TRUE(loader.RequestImage(1, Path("large.jpg")));
    EXPECT_FALSE(loader.RequestImage(1, Path("large.jpg"))); // under way
    ASSERT_TRUE(WaitFor([&] { return loader.IsImageReady(1); }));
    EXPECT_FALSE(loader.RequestImage(1, Path("large.jpg"))); // ready
    CztImage* image = loader.GetLoadedImage(1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 6000);
    EXPECT_EQ(image->GetHeight(), 4000);
    EXPECT_TRUE(cache.IsObjectLocked(image));

    // Pinned: even a purge of the cache keeps it.
    cache.Purge();
    EXPECT_TRUE(loader.IsImageReady(1));
    loader.ReleaseImage(1);
    EXPECT_FALSE(cache.IsObjectLocked(image));
    loader.ReleaseImage(1); // once only
    EXPECT_TRUE(loader.IsImageReady(1));

    cache.Purge();
    EXPECT_FALSE(loader.IsImageReady(1));
    EXPECT_EQ(loader.GetLoadedImage(1), nullptr);
    // The first task may still be winding up after handing its image over; until it has ended the
    // request is refused, so that the task is never dropped while its thread still holds it.
    ASSERT_TRUE(WaitFor([&] { return loader.RequestImage(1, Path("small.jpg")); }));
    ASSERT_TRUE(WaitFor([&] { return loader.IsImageReady(1); }));
    EXPECT_EQ(loader.GetLoadedImage(1)->GetWidth(), 64);
}

TEST_F(CsgImageLoaderTest, AnUnreadableFileEndsFailedAndDoesNotBlockTheNextShot) {
    CsgImageLoader& loader = CsgImageLoader::Instance();
    ASSERT_TRUE(loader.RequestImage(2, Path("broken.jpg")));
    ASSERT_TRUE(loader.RequestImage(7, Path("small.png")));
    ASSERT_TRUE(WaitFor([&] { return !loader.HasPendingLoads(); }));
    EXPECT_TRUE(loader.HasFailed(2));
    EXPECT_FALSE(loader.HasFailed(7));
    ASSERT_TRUE(loader.IsImageReady(7));
    EXPECT_EQ(loader.GetLoadedImage(7)->GetWidth(), 64);
    loader.ReleaseImage(7);
    EXPECT_FALSE(loader.IsImageReady(2));
    EXPECT_EQ(loader.GetLoadedImage(2), nullptr);
    // Remembered: not tried again from the same file, but from another one.
    EXPECT_FALSE(loader.RequestImage(2, Path("broken.jpg")));
    EXPECT_FALSE(loader.HasPendingLoads());

    ASSERT_TRUE(loader.RequestImage(3, Path("small.jpg")));
    ASSERT_TRUE(WaitFor([&] { return loader.IsImageReady(3); }));
    ASSERT_TRUE(loader.RequestImage(2, Path("small.jpg")));
    ASSERT_TRUE(WaitFor([&] { return loader.IsImageReady(2); }));
    EXPECT_FALSE(loader.HasFailed(2));
}

TEST_F(CsgImageLoaderTest, CancelAllLoadsWaitsAndUnpins) {
    CsgImageLoader& loader = CsgImageLoader::Instance();
    CztCacheManager& cache = CztCacheManager::Instance();
    for (std::uint32_t key = 10; key < 16; ++key) {
        ASSERT_TRUE(loader.RequestImage(key, Path(key == 12 ? "large.jpg" : "small.jpg")));
    }
    loader.CancelAllLoads();
    EXPECT_FALSE(loader.HasPendingLoads());
    for (std::uint32_t key = 10; key < 16; ++key) {
        if (CztImage* image = loader.GetLoadedImage(key)) {
            EXPECT_FALSE(cache.IsObjectLocked(image));
        }
        EXPECT_FALSE(loader.HasFailed(key)); // cancelled, not failed
    }
    // A cancelled key can be asked for again.
    loader.ReleaseImage(11);
    cache.Purge();
    ASSERT_TRUE(loader.RequestImage(11, Path("small.jpg")));
    ASSERT_TRUE(WaitFor([&] { return loader.IsImageReady(11); }));
}

TEST_F(CsgImageLoaderTest, ShutdownLeavesNoWorkerAndTheThumbnailMapIsPlain) {
    CsgImageLoader& loader = CsgImageLoader::Instance();
    // One load first, so that threads the run time starts once are counted in the baseline.
    ASSERT_TRUE(loader.RequestImage(4, Path("small.jpg")));
    ASSERT_TRUE(WaitFor([&] { return loader.IsImageReady(4); }));
    loader.Shutdown();
    const int before = ThreadCount();
    loader.SetThumbnailTexture(5, 77);
    EXPECT_TRUE(loader.HasThumbnailTexture(5));
    EXPECT_EQ(loader.GetThumbnailTexture(5), 77u);
    EXPECT_EQ(loader.GetThumbnailTexture(6), 0u);
    ASSERT_TRUE(loader.RequestImage(4, Path("large.jpg")));
    loader.Shutdown();
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_FALSE(loader.HasPendingLoads());
    EXPECT_FALSE(loader.IsImageReady(4));
    EXPECT_FALSE(loader.HasThumbnailTexture(5));
    // Usable again afterwards.
    ASSERT_TRUE(loader.RequestImage(4, Path("small.jpg")));
    ASSERT_TRUE(WaitFor([&] { return loader.IsImageReady(4); }));
}

} // namespace
