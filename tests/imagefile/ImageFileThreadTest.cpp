// Registries on several threads share nothing: worker threads load and save at the same time.
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztHDRSaver.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "imagefile/savers/ztTIFFSaver.h"
#include "tests/imagefile/imagefileTestSupport.h"

#include <atomic>
#include <thread>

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
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                ImageLoaderRegistry registry;
                for (const char* name : {"a.png", "a.tif", "a.jpg", "a.hdr"}) {
                    const std::unique_ptr<CztImage> loaded(registry.loadImageByProbing(folder / name));
                    int width = 0, height = 0;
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
                const std::string name = "out" + std::to_string(t) + ".tif";
                if (!saver.Save(image.get(), folder / name.c_str())) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
}
