/*
 * Runs the PNG, JPEG and TIFF savers against real files in a temporary folder and judges them by
 * return value, by the target's content and by the folder's listing. Failures are forced by a file
 * size cap, by unusable paths, and by null or zero-sized images. TIFF is also driven strip by
 * strip, where Begin comes first, WriteRows adds rows and End decides whether the target is
 * replaced. The last test passes preference values into saver options and checks that a clone
 * carries them.
 */
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "imagefile/savers/ztTIFFSaver.h"
#include "tests/imagefile/imagefileTestSupport.h"

namespace {

std::vector<std::unique_ptr<CztImageSaver>> EverySaver() {
    std::vector<std::unique_ptr<CztImageSaver>> savers;
    savers.push_back(std::make_unique<CztPNGSaver>());
    savers.push_back(std::make_unique<CztJPGSaver>());
    savers.push_back(std::make_unique<CztTIFFSaver>());
    return savers;
}

// Whatever is neither PNG nor JPEG is called "tiff", so a saver added to EverySaver needs its own
// branch here or its failures are traced under the wrong name.
const char* NameOf(const CztImageSaver& saver) {
    if (dynamic_cast<const CztPNGSaver*>(&saver)) {
        return "png";
    }
    return dynamic_cast<const CztJPGSaver*>(&saver) ? "jpeg" : "tiff";
}

} // namespace

// A save that fails once the file is being written (here: the disk fills up) reports false and
// leaves the file that was there before, and no temporary file behind.
TEST(ImageSavers, FailedWriteLeavesTheOldFile) {
    const auto image = PatternImage<CztColor>(300, 200); // noise: compresses to far more than the cap
    // One saver object does both the failing and the succeeding save, so this also shows that a
    // failed save leaves it usable.
    for (const auto& saver : EverySaver()) {
        SCOPED_TRACE(NameOf(*saver));
        ZtTestFolder folder;
        const CztString target = folder / "picture";
        ASSERT_TRUE(ZtTestWrite(target, "the old picture"));
        {
            // The cap ends with this block, which lets the later save of the same image succeed.
            ZtTestFileSizeCap cap(4096);
            EXPECT_FALSE(saver->Save(image.get(), target));
        }
        EXPECT_EQ(ZtTestRead(target), "the old picture");
        // Comparing the whole listing catches a leftover temporary file whatever its name.
        EXPECT_EQ(ZtTestEntries(folder.Path()), std::set<std::string>{"picture"});

        // Without the cap the same save replaces the file.
        ASSERT_TRUE(saver->Save(image.get(), target));
        ImageLoaderRegistry registry;
        const std::unique_ptr<CztImage> loaded(registry.loadImageByProbing(target));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetWidth(), 300);
        EXPECT_EQ(ZtTestEntries(folder.Path()), std::set<std::string>{"picture"});
    }
}

TEST(ImageSavers, UnwritablePlacesAndEmptyImagesFail) {
    ZtTestFolder folder;
    const auto image = PatternImage<Gray8>(4, 4);
    const CztImageT<Gray8> empty(0, 0);
    for (const auto& saver : EverySaver()) {
        SCOPED_TRACE(NameOf(*saver));
        EXPECT_FALSE(saver->Save(image.get(), folder / "no/such/folder/a.img"));
        EXPECT_FALSE(saver->Save(image.get(), CztString()));
        EXPECT_FALSE(saver->Save(image.get(), folder.Path()));
        EXPECT_FALSE(saver->Save(nullptr, folder / "a.img"));
        // The folder must still be empty here, so these checks come before the TIFF below that
        // does get written.
        EXPECT_EQ(ZtTestEntries(folder.Path()), std::set<std::string>{});
    }
    // PNG and JPEG cannot hold a picture of no pixels; a TIFF file of no rows is written.
    EXPECT_FALSE(CztPNGSaver().Save(&empty, folder / "a.png"));
    EXPECT_FALSE(CztJPGSaver().Save(&empty, folder / "a.jpg"));
    EXPECT_TRUE(CztTIFFSaver().Save(&empty, folder / "a.tif"));
    EXPECT_EQ(ZtTestEntries(folder.Path()), std::set<std::string>{"a.tif"});
}

// Strips that cannot be written make End fail and keep the old file.
TEST(ImageSavers, FailedStripWriteLeavesTheOldFile) {
    ZtTestFolder folder;
    const CztString target = folder / "strips.tif";
    ASSERT_TRUE(ZtTestWrite(target, "old"));
    // At 8 bytes a pixel a strip is 256 x 64 x 8 = 131072 bytes before any compression, twice the
    // cap below. Ten strips of 64 rows make up the 640 rows announced to Begin.
    const auto strip = PatternImage<CztRGBA16>(256, 64);
    CztTIFFSaver saver;
    ASSERT_TRUE(saver.Begin(kZtRGBA16, 256, 640, target));
    {
        ZtTestFileSizeCap cap(64 * 1024);
        bool allWritten = true;
        for (int i = 0; i < 10; ++i) {
            // WriteRows stands left of && so that it still runs after an earlier strip has failed;
            // the other way round, the loop would stop writing at the first failure.
            allWritten = saver.WriteRows(strip.get(), -1, nullptr) && allWritten;
        }
        EXPECT_FALSE(allWritten);
    }
    // The cap is already lifted, so false here has to come from the strips that failed earlier:
    // End must not replace the target with an incomplete picture.
    EXPECT_FALSE(saver.End());
    EXPECT_EQ(ZtTestRead(target), "old");
    EXPECT_EQ(ZtTestEntries(folder.Path()), std::set<std::string>{"strips.tif"});

    // A strip-wise write given up before End leaves nothing either.
    {
        // The single strip supplies all 64 announced rows, yet without End no file may appear. The
        // inner scope destroys the saver before the folder is listed.
        CztTIFFSaver abandoned;
        ASSERT_TRUE(abandoned.Begin(kZtRGBA16, 256, 64, folder / "abandoned.tif"));
        ASSERT_TRUE(abandoned.WriteRows(strip.get(), -1, nullptr));
    }
    EXPECT_EQ(ZtTestEntries(folder.Path()), std::set<std::string>{"strips.tif"});
}

namespace {

// Has no options and overrides only Clone and Save, so ConfigureSaver meets a type it has nothing
// to set on, and the strip calls at the end of the test reach the base class versions.
class OtherSaver : public CztImageSaver {
public:
    OtherSaver* Clone() const override { return new OtherSaver(*this); }
    bool Save(const CztImage*, const CztString&) override { return false; }
};

} // namespace

// The preference values reach the options of the saver classes that have them.
TEST(ImageSavers, PreferencesConfigureEachSaverClass) {
    CztSaverPreferences preferences;
    CztJPGSaver jpg;
    CztPNGSaver png;
    CztTIFFSaver tiff;
    OtherSaver other;
    // These start values differ from the expected 85, 6 and 0, so the checks pass only if
    // ConfigureSaver really assigns them.
    jpg.m_nQuality = 1;
    png.m_nCompressionLevel = 1;
    tiff.m_nCompression = 2;
    for (CztImageSaver* saver : std::initializer_list<CztImageSaver*>{&jpg, &png, &tiff, &other}) {
        preferences.ConfigureSaver(*saver);
    }
    EXPECT_EQ(jpg.m_nQuality, 85);
    EXPECT_FALSE(jpg.m_bOptimize);
    EXPECT_FALSE(jpg.m_bProgressive);
    EXPECT_EQ(jpg.m_nSmoothing, 0);
    EXPECT_EQ(png.m_nCompressionLevel, 6);
    EXPECT_FALSE(png.m_bInterlace);
    EXPECT_EQ(tiff.m_nCompression, 0);

    preferences.m_nJPEGQuality = 40;
    preferences.m_bJPEGOptimize = true;
    preferences.m_bJPEGProgressive = true;
    preferences.m_nJPEGSmoothing = 30;
    preferences.m_nPNGCompression = 9;
    preferences.m_bPNGInterlace = true;
    preferences.m_nTIFFCompression = 1;
    // The second round goes through the interface type, and every value checked afterwards differs
    // from the first round's, for example quality 85 becoming 40.
    CztPreferences_Itf& itf = preferences;
    for (CztImageSaver* saver : std::initializer_list<CztImageSaver*>{&jpg, &png, &tiff, &other}) {
        itf.ConfigureSaver(*saver);
    }
    EXPECT_EQ(jpg.m_nQuality, 40);
    EXPECT_TRUE(jpg.m_bOptimize);
    EXPECT_TRUE(jpg.m_bProgressive);
    EXPECT_EQ(jpg.m_nSmoothing, 30);
    EXPECT_EQ(png.m_nCompressionLevel, 9);
    EXPECT_TRUE(png.m_bInterlace);
    EXPECT_EQ(tiff.m_nCompression, 1);

    // Clones keep the options.
    const std::unique_ptr<CztImageSaver> clone(jpg.Clone());
    // The cast is unchecked and relies on Clone returning the same class as the saver it was
    // called on.
    EXPECT_EQ(static_cast<CztJPGSaver&>(*clone).m_nQuality, 40);
    EXPECT_TRUE(static_cast<CztJPGSaver&>(*clone).m_bProgressive);
    EXPECT_FALSE(other.Begin(kZtGray8, 1, 1, CztString("x")));
    EXPECT_FALSE(other.WriteRows(nullptr, -1, nullptr));
    EXPECT_FALSE(other.End());
}
