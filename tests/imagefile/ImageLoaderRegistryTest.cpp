/*
 * Tests how a file is matched to a loader by its content, and what the registry answers about
 * sizes, windows and files it cannot read. Hand-made headers of a few bytes are enough for the
 * probing tests; the others write real pictures with the savers and load them back. A registry
 * remembers the size record of a file it has read, so tests that reuse a file name make a new
 * registry for each case. Images from loadImageByProbing() and LoadWindow() belong to the caller
 * and go straight into a unique_ptr.
 */
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/loaders/BMPLoader.h"
#include "imagefile/loaders/CINLoader.h"
#include "imagefile/loaders/HDRLoader.h"
#include "imagefile/loaders/JPGLoader.h"
#include "imagefile/loaders/PICTLoader.h"
#include "imagefile/loaders/PNGLoader.h"
#include "imagefile/loaders/PNMLoader.h"
#include "imagefile/loaders/PSDLoader.h"
#include "imagefile/loaders/SGILoader.h"
#include "imagefile/loaders/TDILoader.h"
#include "imagefile/loaders/TGALoader.h"
#include "imagefile/loaders/TIFFLoader.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "imagefile/savers/ztTIFFSaver.h"
#include "tests/imagefile/imagefileTestSupport.h"

#include <optional>
#include <typeindex>

namespace {

// Takes ints because values above 127 would not go into a char list without a cast. Zero bytes are
// kept, unlike in a string made from a plain literal.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values) {
        s += static_cast<char>(v);
    }
    return s;
}

// A Softimage PIC header with the given fields value and packets (chained, bits, type, mask).
std::string PicFile(int fields, std::initializer_list<std::initializer_list<int>> packets) {
    std::string s = Bytes({0x53, 0x80, 0xF6, 0x34});
    // The fixed header is 104 bytes. The fields value sits at 100 and 101, high byte first, and
    // the four-byte packets follow from 104.
    s.resize(104, '\0');
    s[100] = static_cast<char>(fields >> 8);
    s[101] = static_cast<char>(fields);
    for (const auto& packet : packets) {
        s += Bytes(packet);
    }
    // Zeros stand where the picture data would be, so a header is not refused for ending the file.
    return s + std::string(64, '\0');
}

// Makes the 54 bytes of file header and info header. The third byte can be chosen because a TGA
// file has its image type at that place, so a BMP can look like one.
std::string BmpFile(int bits, int compression, char thirdByte) {
    std::string s(54, '\0');
    s[0] = 'B';
    s[1] = 'M';
    s[2] = thirdByte; // the low byte of the file size
    s[26] = 1;        // planes
    s[28] = static_cast<char>(bits);
    s[30] = static_cast<char>(compression);
    return s + std::string(16, '\0');
}

struct ProbeCase {
    const char* name;
    std::string bytes;
    // A type_index, since a std::type_info cannot be copied into the table.
    std::optional<std::type_index> loader; // none: no loader accepts
};

} // namespace

// Each file goes to the first loader of the probing order whose probe accepts it.
TEST(ImageLoaderRegistry, ProbingOrderDecidesWhoReadsAFile) {
    // The 26-byte footer of newer TGA files: 8 zero bytes, 17 characters and a closing null, added
    // by hand because the literal's own null is not copied.
    const std::string footer = std::string(8, '\0') + "TRUEVISION-XFILE." + std::string(1, '\0');
    // Several cases turn on the third byte, where TGA has its type. P2 with a newline has 10 there
    // and goes to the TGA loader, while P3 with a space has 32 and goes to none. The same
    // run-length BMP is refused with 0 there and read as TGA with 2. The PIC chain is cut at 110:
    // the first packet ends at 108 and announces another, of which two bytes are left.
    const std::vector<ProbeCase> cases = {
        {"sgi", Bytes({0x01, 0xDA, 0, 1}), typeid(SGILoader)},
        {"pic rgb + alpha", PicFile(3, {{1, 8, 0, 0xE0}, {0, 8, 2, 0x10}}), typeid(PICTLoader)},
        {"pic 16-bit packet", PicFile(0, {{0, 16, 0, 0xE0}}), std::nullopt},
        {"pic single field", PicFile(1, {{0, 8, 0, 0xE0}}), std::nullopt},
        {"pic gray", PicFile(0, {{0, 8, 0, 0x80}}), std::nullopt},
        {"pic chain cut short", PicFile(0, {{1, 8, 0, 0xE0}}).substr(0, 110), std::nullopt},
        {"iff", "FOR4" + std::string(8, '\0'), typeid(TDILoader)},
        {"pgm", "P5\n2 2\n255\n", typeid(PNMLoader)},
        {"ppm", "P6 2 2 255 ", typeid(PNMLoader)},
        {"ascii pgm: third byte 10 looks like a TGA type", "P2\n2 2\n", typeid(TGALoader)},
        {"ascii ppm", "P3 2 2 ", std::nullopt},
        {"bmp", BmpFile(24, 0, 0), typeid(BMPLoader)},
        {"bmp 16-bit", BmpFile(16, 0, 0), std::nullopt},
        {"run-length bmp", BmpFile(8, 1, 0), std::nullopt},
        {"run-length bmp whose size byte is 2", BmpFile(8, 1, 2), typeid(TGALoader)},
        {"cineon", Bytes({0x80, 0x2A, 0x5F, 0xD7}), typeid(CINLoader)},
        {"psd", "8BPS" + std::string(8, '\0'), typeid(PSDLoader)},
        {"tiff little-endian", Bytes({'I', 'I', 42, 0}), typeid(TIFFLoader)},
        {"tiff big-endian, third byte 2", Bytes({'M', 'M', 2, 42}), typeid(TIFFLoader)},
        {"jpeg", Bytes({0xFF, 0xD8, 0xFF, 0xE0}), typeid(JPGLoader)},
        {"png", Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10}), typeid(PNGLoader)},
        {"tga type 2", Bytes({0, 0, 2, 0, 0}), typeid(TGALoader)},
        {"tga type 11", Bytes({0, 0, 11, 0, 0}), typeid(TGALoader)},
        {"tga type 4", Bytes({0, 0, 4, 0, 0}), std::nullopt},
        {"tga footer", Bytes({0, 0, 0, 0}) + footer, typeid(TGALoader)},
        {"radiance", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", typeid(HDRLoader)},
        {"radiance-looking, third byte 2", "#?" + Bytes({2}) + "\n", typeid(TGALoader)},
        {"text", "hello world", std::nullopt},
        {"empty", "", std::nullopt},
    };
    ZtTestFolder folder;
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CztString path = folder / "probe.bin";
        ASSERT_TRUE(ZtTestWrite(path, c.bytes));
        // A new registry each time, because the cases share one path and nothing may be remembered
        // from the file before.
        ImageLoaderRegistry registry;
        CpztLoader* loader = registry.FindLoader(path);
        if (c.loader) {
            ASSERT_NE(loader, nullptr);
            // typeid on the object gives the loader's actual class. The null check above has to
            // come first, as typeid throws on a null pointer.
            EXPECT_EQ(std::type_index(typeid(*loader)), *c.loader);
        } else {
            EXPECT_EQ(loader, nullptr);
        }
    }
}

// A file a loader recognises but cannot read gives no image and one line that says so.
TEST(ImageLoaderRegistry, DamagedFilesSayWhy) {
    // These headers pass a probe, but no usable picture data follows, so the failure comes after a
    // loader was chosen. The second value is the name that loader gives itself in its message.
    const std::pair<std::string, const char*> cases[] = {
        {Bytes({0x01, 0xDA, 0, 1}), "SGI"},
        {PicFile(3, {{1, 8, 0, 0xE0}, {0, 8, 2, 0x10}}), "Softimage PIC"},
        {"FOR4" + std::string(8, '\0'), "IFF"},
        {"P5\n2 2\n255\n", "PNM"},
        {BmpFile(24, 0, 0), "BMP"},
        {Bytes({0x80, 0x2A, 0x5F, 0xD7}), "Cineon"},
        {Bytes({0, 0, 2, 0, 0}), "TGA"},
    };
    ZtTestFolder folder;
    for (const auto& [bytes, module] : cases) {
        SCOPED_TRACE(module);
        const CztString path = folder / "picture";
        ASSERT_TRUE(ZtTestWrite(path, bytes));
        std::unique_ptr<CztImage> image;
        // Compared as a whole, so a second line or an additional message from a library fails the
        // test too.
        EXPECT_EQ(StderrOf([&] { image = LoadFile(path); }),
                  "kilvo.imagefile: " + std::string(module) + ": the file could not be read.\n");
        EXPECT_EQ(image, nullptr);
    }
}

// Only the content decides: names that claim another format change nothing.
TEST(ImageLoaderRegistry, ContentDecidesNotTheName) {
    ZtTestFolder folder;
    const auto rgba = PatternImage<CztRGBA>(13, 7);
    const auto gray16 = PatternImage<Gray16>(9, 4);
    CztPNGSaver png;
    CztTIFFSaver tiff;
    // The names are crossed: PNG data as .jpg, TIFF data as .png and, below, JPEG data as .tif.
    ASSERT_TRUE(png.Save(rgba.get(), folder / "photo.jpg"));
    ASSERT_TRUE(tiff.Save(gray16.get(), folder / "scan.png"));
    const auto smooth = SmoothImage<CztColor>(16, 16);
    CztJPGSaver jpg;
    ASSERT_TRUE(jpg.Save(smooth.get(), folder / "picture.tif"));

    ImageLoaderRegistry registry;
    const std::unique_ptr<CztImage> fromPng(registry.loadImageByProbing(folder / "photo.jpg"));
    EXPECT_TRUE(SamePixels(fromPng.get(), rgba.get()));
    const std::unique_ptr<CztImage> fromTiff(registry.loadImageByProbing(folder / "scan.png"));
    EXPECT_TRUE(SamePixels(fromTiff.get(), gray16.get()));
    const std::unique_ptr<CztImage> fromJpeg(registry.loadImageByProbing(folder / "picture.tif"));
    ASSERT_NE(fromJpeg, nullptr);
    // JPEG loses detail, so the pixel type is checked instead of the pixels.
    EXPECT_EQ(fromJpeg->GetTypeCode(), kZtColor8);
    EXPECT_FALSE(registry.HasMaskChannel());
}

TEST(ImageLoaderRegistry, PathsThatNameNoImageGiveNothing) {
    ZtTestFolder folder;
    ASSERT_TRUE(ZtTestWrite(folder / "notes.txt", "just text, no picture"));
    // The second path starts with a null character, where a C function would see an empty name.
    // The fourth is a folder, which exists but is no file.
    const CztString paths[] = {CztString(), CztString(std::u16string(1, u'\0') + u"x.png"),
                               folder / "missing.png", folder.Path(), folder / "notes.txt"};
    for (const CztString& path : paths) {
        SCOPED_TRACE(path.ToUtf8());
        ImageLoaderRegistry registry;
        EXPECT_EQ(registry.loadImageByProbing(path), nullptr);
        EXPECT_EQ(registry.LoadWindow(path, 0, 0, 1, 1), nullptr);
        // -7 is no possible answer, so it shows below that a failed query left the width and the
        // size untouched.
        int width = -7, height = -7, size = -7;
        EXPECT_FALSE(registry.GetImageSize(path, &width, &height));
        EXPECT_FALSE(registry.GetImageByteSize(path, &size));
        EXPECT_EQ(width, -7);
        EXPECT_EQ(size, -7);
    }
}

TEST(ImageLoaderRegistry, NonAsciiFileNamesLoad) {
    ZtTestFolder folder;
    const CztString path = folder / CztString(u"Fotos \u00e9t\u00e9 \u6771\u4eac.png");
    const auto image = PatternImage<CztColor>(5, 3);
    CztPNGSaver saver;
    ASSERT_TRUE(saver.Save(image.get(), path));
    ImageLoaderRegistry registry;
    const std::unique_ptr<CztImage> loaded(registry.loadImageByProbing(path));
    EXPECT_TRUE(SamePixels(loaded.get(), image.get()));
}

// Names the system refuses (past 255 bytes, a path past 4096) fail to save and to load.
TEST(ImageLoaderRegistry, OverlongNamesFailCleanly) {
    ZtTestFolder folder;
    CztString deep = folder.Path();
    // Each folder name has 200 characters, within the limit for one name, so it is the length of
    // the whole path that goes wrong.
    while (deep.ToUtf8().size() <= 4200) {
        deep = deep + CztString(std::u16string(200, u'd') + u"/");
    }
    const auto image = PatternImage<CztColor>(5, 3);
    for (const char16_t* extension : {u".png", u".jpg", u".tif"}) {
        // The limit counts bytes: this name's 300 characters take 600 bytes in UTF-8, before the
        // extension.
        for (const CztString& path : {folder / CztString(std::u16string(300, u'\u00e9') + extension),
                                      deep + CztString(std::u16string(u"image") + extension)}) {
            CztPNGSaver png;
            CztJPGSaver jpg;
            CztTIFFSaver tiff;
            EXPECT_FALSE(png.Save(image.get(), path)) << path.ToUtf8().size();
            EXPECT_FALSE(jpg.Save(image.get(), path)) << path.ToUtf8().size();
            EXPECT_FALSE(tiff.Save(image.get(), path)) << path.ToUtf8().size();
            ImageLoaderRegistry registry;
            const std::unique_ptr<CztImage> loaded(registry.loadImageByProbing(path));
            EXPECT_EQ(loaded, nullptr) << path.ToUtf8().size();
        }
    }
}

// Byte sizes are rows rounded up to 4 bytes times the height, read from headers only; formats that
// cannot tell without decoding answer false.
TEST(ImageLoaderRegistry, SizeQueriesReadHeadersOnly) {
    ZtTestFolder folder;
    CztJPGSaver jpg;
    CztTIFFSaver tiff;
    CztPNGSaver png;
    ASSERT_TRUE(jpg.Save(SmoothImage<Gray8>(5, 7).get(), folder / "gray.jpg"));
    ASSERT_TRUE(jpg.Save(SmoothImage<CztColor>(5, 7).get(), folder / "colour.jpg"));
    ASSERT_TRUE(tiff.Save(PatternImage<CztColor>(5, 2).get(), folder / "rgb.tif"));
    ASSERT_TRUE(png.Save(PatternImage<CztColor>(5, 2).get(), folder / "rgb.png"));

    struct Case {
        const char* file;
        bool known;
        // Rows of 5 pixels: gray takes 5 bytes, rounded up to 8, and colour takes 15, rounded up
        // to 16. With 7 rows that is 56 and 112, with 2 rows of colour 32.
        int byteSize;
    } cases[] = {{"gray.jpg", true, 8 * 7},
                 {"colour.jpg", true, 16 * 7},
                 {"rgb.tif", true, 32},
                 {"rgb.png", true, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ImageLoaderRegistry registry;
        int size = -1;
        EXPECT_EQ(registry.GetImageByteSize(folder / c.file, &size), c.known);
        if (c.known) {
            EXPECT_EQ(size, c.byteSize);
        }
    }

    // A JPEG cut right after its scan header still tells its size: nothing past the header is read.
    const std::string whole = *ZtTestRead(folder / "colour.jpg");
    // FF DA starts the scan header. In the compressed data after it an FF byte is followed by 00,
    // so the marker cannot be confused with pixels.
    const std::size_t sos = whole.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    // The two bytes after the marker are the length, high byte first, and count themselves but not
    // the marker. With a length of 12 the header ends 14 bytes after sos.
    const std::size_t sosLength =
        (static_cast<unsigned char>(whole[sos + 2]) << 8) | static_cast<unsigned char>(whole[sos + 3]);
    ASSERT_TRUE(ZtTestWrite(folder / "header.jpg", whole.substr(0, sos + 2 + sosLength)));
    ImageLoaderRegistry registry;
    int width = 0, height = 0;
    ASSERT_TRUE(registry.GetImageSize(folder / "header.jpg", &width, &height));
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 7);
}

// A record filled completely (TIFF) answers again for its own file, even when the file is gone,
// but never for another file.
TEST(ImageLoaderRegistry, KnownSizeAnswersOnlyForItsOwnFile) {
    ZtTestFolder folder;
    CztTIFFSaver tiff;
    CztJPGSaver jpg;
    ASSERT_TRUE(tiff.Save(PatternImage<CztColor>(5, 2).get(), folder / "first.tif"));
    ASSERT_TRUE(jpg.Save(SmoothImage<CztColor>(9, 4).get(), folder / "second.jpg"));
    ImageLoaderRegistry registry;
    int width = 0, height = 0;
    ASSERT_TRUE(registry.GetImageSize(folder / "first.tif", &width, &height));
    EXPECT_EQ(width, 5);
    ASSERT_TRUE(registry.GetImageSize(folder / "second.jpg", &width, &height));
    EXPECT_EQ(width, 9);
    EXPECT_EQ(height, 4);

    // Asked again because the JPEG query came in between: the record has to be the TIFF's when its
    // file is deleted.
    ASSERT_TRUE(registry.GetImageSize(folder / "first.tif", &width, &height));
    ASSERT_EQ(std::remove(folder.Native("first.tif").c_str()), 0);
    // Cleared, so that 5 and 2 below must come from the registry and not from the call before.
    width = height = 0;
    ASSERT_TRUE(registry.GetImageSize(folder / "first.tif", &width, &height));
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 2);
    // This file never existed, and the remembered record must not answer for it.
    EXPECT_FALSE(registry.GetImageSize(folder / "other.tif", &width, &height));
}

// Formats without a window reader of their own decode the whole picture and copy the window.
TEST(ImageLoaderRegistry, WindowOfAWholeLoad) {
    ZtTestFolder folder;
    const auto image = PatternImage<CztRGBA16>(11, 9);
    CztPNGSaver png;
    ASSERT_TRUE(png.Save(image.get(), folder / "a.png"));
    ImageLoaderRegistry registry;
    // Left, top, width and height: the whole picture, a part inside it, and the single pixel in
    // the last corner.
    const int windows[][4] = {{0, 0, 11, 9}, {3, 2, 5, 4}, {10, 8, 1, 1}};
    for (const auto& w : windows) {
        const std::unique_ptr<CztImage> window(registry.LoadWindow(folder / "a.png", w[0], w[1], w[2], w[3]));
        const std::unique_ptr<CztImage> expected(image->CopyWindow(w[0], w[1], w[2], w[3]));
        EXPECT_TRUE(SamePixels(window.get(), expected.get()));
    }
    // Columns 8 to 11 reach one past the last, which is 10. A window that does not fit is refused,
    // not clipped.
    EXPECT_EQ(registry.LoadWindow(folder / "a.png", 8, 0, 4, 2), nullptr);
    EXPECT_EQ(registry.LoadWindow(folder / "a.png", -1, 0, 2, 2), nullptr);
}
