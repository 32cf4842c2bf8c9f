// Registries on several threads share nothing: worker threads load and save at the same time, and
// thumbnails are made on every core.
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztHDRSaver.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "imagefile/savers/ztTIFFSaver.h"
#include "imagefile/ztThumbnailMaking.h"
#include "platform/ztParallelFor.h"
#include "tests/imagefile/imagefileTestSupport.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

TEST(ImageFileThreads, RegistriesAndSaversOnSeveralThreads) {
    ZtTestFolder folder;
    const auto image = PatternImage<CztColor>(64, 48);
    CztPNGSaver png;
    CztTIFFSaver tiff;
    tiff.m_nCompression = 1;
    CztJPGSaver jpg;
    ASSERT_TRUE(png.Save(image.get(), folder / "a.png"));
    ASSERT_TRUE(tiff.Save(image.get(), folder / "a.tif"));
    ASSERT_TRUE(jpg.Save(image.get(), folder / "a.jpg"));
    CztHDRSaver hdr;
    ASSERT_TRUE(hdr.Save(PatternImage<CztRGBA32>(64, 48).get(), folder / "a.hdr"));
    // The workers just count what went wrong; the one expectation runs in the main thread after
    // they have finished.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads already run. The
        // source image and the folder are shared by reference and must outlive the join below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                // Created inside the thread, and again on each round, so that no registry is ever
                // used by two threads.
                ImageLoaderRegistry registry;
                for (const char* name : {"a.png", "a.tif", "a.jpg", "a.hdr"}) {
                    const std::unique_ptr<CztImage> loaded(registry.loadImageByProbing(folder / name));
                    int width = 0, height = 0;
                    // The size query asks for the TIFF whichever file was just loaded, so one
                    // registry switches between formats.
                    if (!loaded || loaded->GetWidth() != 64 ||
                        !registry.GetImageSize(folder / "a.tif", &width, &height)) {
                        ++failures;
                    }
                }
                // A missing file on the way, for the error paths.
                if (registry.loadImageByProbing(folder / "missing.tif") != nullptr) {
                    ++failures;
                }
                CztTIFFSaver saver;
                // The thread's number keeps the output files apart; each thread overwrites its own
                // five times.
                const std::string name = "out" + std::to_string(t) + ".tif";
                if (!saver.Save(image.get(), folder / name.c_str())) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        // A std::thread destroyed without a join ends the program.
        thread.join();
    }
    EXPECT_EQ(failures, 0);
}

// Thumbnails made together on every core come back in order and equal to ones made alone; an
// unreadable file is tried and gives none, and a making that runs out of memory is left untried.
TEST(ImageFileThreads, ThumbnailsMadeTogetherEqualOnesMadeAlone) {
    ZtTestFolder folder;
    // Each thumbnail is half its box, rounded down: a box of 256 by 179 gives 128 by 89. A width
    // of 0 marks a photo that is never written to disk.
    struct Photo {
        const char* name;
        int width, height, boxWidth, boxHeight, thumbWidth, thumbHeight;
    };
    const Photo photos[] = {
        {"wide.jpg", 400, 200, 128, 64, 64, 32},   {"tall.jpg", 150, 300, 50, 100, 25, 50},
        {"square.jpg", 333, 333, 96, 96, 48, 48},  {"odd.jpg", 211, 97, 140, 64, 70, 32},
        {"missing.jpg", 0, 0, 64, 64, 32, 32},     {"oom.jpg", 120, 90, 64, 48, 32, 24},
        {"big.jpg", 1000, 700, 256, 179, 128, 89}, {"small.jpg", 40, 30, 64, 48, 32, 24}};
    CztJPGSaver jpg;
    for (std::size_t i = 0; i < std::size(photos); ++i) {
        if (photos[i].width > 0) {
            const auto image =
                PatternImage<CztColor>(photos[i].width, photos[i].height, static_cast<std::uint32_t>(i));
            ASSERT_TRUE(jpg.Save(image.get(), folder / photos[i].name));
        }
    }
    // Used for the joint making and for the single ones below, so both run the same code. The
    // exception stands for running out of memory inside a worker.
    const auto make = [&](int i) -> std::unique_ptr<CztImageT<CztColor>> {
        const Photo& photo = photos[static_cast<std::size_t>(i)];
        if (std::string(photo.name) == "oom.jpg") {
            throw std::bad_alloc();
        }
        return ZtThumbnailFromFile(folder / photo.name, photo.boxWidth, photo.boxHeight, photo.thumbWidth,
                                   photo.thumbHeight);
    };
    ZtSetParallelWorkers(4);
    const std::vector<ZtMadeThumbnail> made = ZtMakeThumbnails(static_cast<int>(std::size(photos)), make);
    // The worker count is set back before the first check that could leave the test.
    ZtSetParallelWorkers(0);
    ASSERT_EQ(made.size(), std::size(photos));
    for (std::size_t i = 0; i < std::size(photos); ++i) {
        const Photo& photo = photos[i];
        SCOPED_TRACE(photo.name);
        const bool oom = std::string(photo.name) == "oom.jpg";
        // A missing file still counts as tried; the one whose making threw does not.
        EXPECT_EQ(made[i].tried, !oom);
        if (oom || photo.width == 0) {
            EXPECT_EQ(made[i].image, nullptr);
            // Needed for more than speed: make() would throw here for oom.jpg.
            continue;
        }
        const std::unique_ptr<CztImageT<CztColor>> alone = make(static_cast<int>(i));
        ASSERT_NE(alone, nullptr);
        ASSERT_NE(made[i].image, nullptr);
        ASSERT_EQ(made[i].image->GetWidth(), photo.thumbWidth);
        ASSERT_EQ(made[i].image->GetHeight(), photo.thumbHeight);
        for (int y = 0; y < photo.thumbHeight; ++y) {
            ASSERT_TRUE(
                std::equal(alone->GetRow(y), alone->GetRow(y) + photo.thumbWidth, made[i].image->GetRow(y)))
                << "row " << y;
        }
    }
}
