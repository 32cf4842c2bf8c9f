// Files of our own savers, cut short and with bytes flipped: every one loads or gives nothing (with a
// message from the decoder that took it), and none crashes or reads out of bounds (the tests run
// under AddressSanitizer).
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/loaders/JPGLoader.h"
#include "imagefile/loaders/PNGLoader.h"
#include "imagefile/loaders/TIFFLoader.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "imagefile/savers/ztTIFFSaver.h"
#include "tests/imagefile/imagefileTestSupport.h"

#include <memory>

#include <sys/stat.h>

namespace {

struct Original {
    std::string name;
    std::string bytes;
    std::size_t headerBytes; // a file cut inside these bytes cannot load
};

std::vector<Original> Originals(const ZtTestFolder& folder, const std::string& extension) {
    std::vector<Original> originals;
    const auto add = [&](const char* name, CztImageSaver&& saver, const CztImage& image,
                         std::size_t headerBytes) {
        const CztString path = folder / name;
        EXPECT_TRUE(saver.Save(&image, path));
        originals.push_back({name, *ZtTestRead(path), headerBytes});
    };
    CztPNGSaver interlaced;
    interlaced.m_bInterlace = true;
    CztJPGSaver progressive;
    progressive.m_bProgressive = true;
    CztJPGSaver optimised;
    optimised.m_bOptimize = true;
    CztTIFFSaver lzw;
    lzw.m_nCompression = 1;
    CztTIFFSaver packBits;
    packBits.m_nCompression = 2;
    add("rgb.png", CztPNGSaver(), *PatternImage<CztColor>(23, 17), 33);
    add("gray16.png", std::move(interlaced), *PatternImage<Gray16>(23, 17), 33);
    add("rgba.png", CztPNGSaver(), *PatternImage<CztRGBA>(9, 30), 33);
    add("colour.jpg", CztJPGSaver(), *SmoothImage<CztColor>(23, 17), 20);
    add("progressive.jpg", std::move(progressive), *SmoothImage<Gray8>(40, 33), 20);
    add("optimised.jpg", std::move(optimised), *PatternImage<CztColor>(17, 23), 20);
    add("rgb.tif", std::move(lzw), *PatternImage<CztColor>(23, 17), 8);
    add("rgba16.tif", CztTIFFSaver(), *PatternImage<CztRGBA16>(11, 7), 8);
    add("gray.tif", std::move(packBits), *PatternImage<Gray8>(31, 19), 8);
    add("float.tif", CztTIFFSaver(), *PatternImage<GrayF>(5, 9), 8);
    std::erase_if(originals, [&](const Original& o) { return !o.name.ends_with(extension); });
    return originals;
}

// Deterministic damage: cuts at every length of the header and spread over the file, and flips of
// single bits and whole bytes spread over the file.
std::vector<std::pair<std::string, std::string>> Variants(const std::string& bytes) {
    std::vector<std::pair<std::string, std::string>> variants;
    for (std::size_t length = 0; length < 36 && length < bytes.size(); length += length < 12 ? 1 : 3) {
        variants.emplace_back("cut at " + std::to_string(length), bytes.substr(0, length));
    }
    for (int i = 1; i < 16; ++i) {
        const std::size_t length = bytes.size() * i / 16;
        variants.emplace_back("cut at " + std::to_string(length), bytes.substr(0, length));
    }
    std::uint32_t seed = 12345;
    for (int i = 0; i < 48; ++i) {
        seed = seed * 1103515245U + 12345U;
        const std::size_t at = (seed >> 8) % bytes.size();
        std::string flipped = bytes;
        flipped[at] = static_cast<char>(flipped[at] ^ (i % 3 == 0 ? 0xFF : 1 << (i % 8)));
        variants.emplace_back("flip at " + std::to_string(at), std::move(flipped));
    }
    return variants;
}

bool IsOneOfOurs(const CpztLoader* loader) {
    return dynamic_cast<const JPGLoader*>(loader) || dynamic_cast<const PNGLoader*>(loader) ||
           dynamic_cast<const TIFFLoader*>(loader);
}

} // namespace

class CorruptFiles : public testing::TestWithParam<const char*> {};

TEST_P(CorruptFiles, LoadOrGiveNothingWithAMessage) {
    ZtTestFolder folder;
    int nothing = 0;
    int loaded = 0;
    for (const Original& original : Originals(folder, GetParam())) {
        for (const auto& [what, bytes] : Variants(original.bytes)) {
            SCOPED_TRACE(original.name + ", " + what);
            const CztString path = folder / "damaged";
            ASSERT_TRUE(ZtTestWrite(path, bytes));
            ImageLoaderRegistry registry;
            const bool ours = IsOneOfOurs(registry.FindLoader(path));
            std::unique_ptr<CztImage> image;
            const std::string message = StderrOf([&] { image.reset(registry.loadImageByProbing(path)); });
            if (!image) {
                ++nothing;
                if (ours) {
                    EXPECT_FALSE(message.empty());
                }
            } else {
                ++loaded;
                EXPECT_GT(image->GetWidth(), 0);
                EXPECT_GT(image->GetHeight(), 0);
                ImageFileInfo info;
                bool known = false;
                StderrOf([&] { known = registry.ReadImageInfo(path, info); });
                if (known) {
                    EXPECT_EQ(info.width, image->GetWidth());
                    EXPECT_EQ(info.height, image->GetHeight());
                }
            }
            if (bytes.size() < original.headerBytes) {
                EXPECT_EQ(image, nullptr);
            }
        }
        // The other entry points take the same damage.
        StderrOf([&] {
            for (const auto& [what, bytes] : Variants(original.bytes)) {
                SCOPED_TRACE(original.name + ", " + what);
                const CztString path = folder / "damaged";
                ASSERT_TRUE(ZtTestWrite(path, bytes));
                ImageLoaderRegistry registry;
                delete registry.LoadWindow(path, 1, 2, 3, 4);
                delete registry.LoadFitted(path, 5, 5);
                int width = 0, height = 0;
                registry.GetImageSize(path, &width, &height);
            }
        });
    }
    // Every damaged PNG fails its checksums; TIFF and JPEG read many of theirs.
    EXPECT_GT(nothing, 30);
    EXPECT_EQ(loaded > 0, std::string(GetParam()) != ".png");
}

INSTANTIATE_TEST_SUITE_P(Formats, CorruptFiles, testing::Values(".png", ".jpg", ".tif"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

// Only a regular file is read as an image: a device would give endless bytes and a pipe without a
// writer would hold the reader for good; each gives nothing at once.
TEST(NotAFile, GivesNothingWithoutReading) {
    ZtTestFolder folder;
    const CztString pipe = folder / u"pipe.jpg";
    ASSERT_EQ(::mkfifo(pipe.ToUtf8().c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((folder / u"folder.jpg").ToUtf8().c_str(), 0700), 0);
    for (const CztString& path :
         {CztString(u"/dev/zero"), CztString(u"/dev/urandom"), pipe, folder / u"folder.jpg"}) {
        SCOPED_TRACE(path.ToUtf8());
        ImageLoaderRegistry registry;
        int width = 0, height = 0;
        EXPECT_FALSE(registry.GetImageSize(path, &width, &height));
        EXPECT_EQ(std::unique_ptr<CztImage>(registry.loadImageByProbing(path)), nullptr);
    }
}
