/*
 * Checks the TGA, PNM and PIC savers from the inside out. The packets of the TGA row encoder come
 * first, then the exact bytes of small saved files, then round trips through our loaders and
 * ImageMagick, and last what a failed save leaves behind. LegacySavers() builds the set of savers
 * that the later tests loop over, and dynamic_cast tells them apart where the formats differ. Each
 * test that writes files does so in its own temporary folder.
 */
#include "imagefile/savers/ztPICTSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "imagefile/savers/ztPNMSaver.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "imagefile/savers/ztTGASaver.h"
#include "tests/imagefile/legacyFormats.h"

#include <ctime>

namespace {

// A file that cannot be read gives an empty vector, so tests assert the size before they index
// into the bytes.
Bytes FileBytes(const CztString& path) {
    const std::string s = ZtTestRead(path).value_or("");
    return Bytes(s.begin(), s.end());
}

// The encoder counts in pixels, so the width is the byte count divided by pixelBytes: six bytes at
// 3 bytes per pixel make a row of two.
Bytes Encoded(const Bytes& row, int pixelBytes) {
    Bytes out;
    CztTGASaver::EncodeRow(row.data(), static_cast<int>(row.size()) / pixelBytes, pixelBytes, out);
    return out;
}

// The TGA saver appears twice, once with its default option and once with run-length packets
// switched on, so each loop covers both encodings.
std::vector<std::unique_ptr<CztImageSaver>> LegacySavers() {
    std::vector<std::unique_ptr<CztImageSaver>> savers;
    savers.push_back(std::make_unique<CztTGASaver>());
    auto rle = std::make_unique<CztTGASaver>();
    rle->m_bCompression = true;
    savers.push_back(std::move(rle));
    savers.push_back(std::make_unique<CztPNMSaver>());
    savers.push_back(std::make_unique<CztPICTSaver>());
    return savers;
}

} // namespace

TEST(TgaSaver, RunLengthPackets) {
    // The header byte holds the pixel count less one, with the top bit set for a run: 0x81 is a
    // run of two pixels, 0x01 announces two raw ones.
    EXPECT_EQ(Encoded({1, 2, 3, 1, 2, 3}, 3), (Bytes{0x81, 1, 2, 3}));
    EXPECT_EQ(Encoded({1, 2, 3, 4, 5, 6}, 3), (Bytes{0x01, 1, 2, 3, 4, 5, 6}));
    // A packet holds at most 128 pixels, so 300 split into 128, 128 and 44. The last header is
    // 0x80 + 43 = 0xAB.
    EXPECT_EQ(Encoded(Bytes(300, 9), 1), (Bytes{0xFF, 9, 0xFF, 9, 0xAB, 9}));
    EXPECT_EQ(Encoded(Bytes(129, 9), 1), (Bytes{0xFF, 9, 0x00, 9})); // a run of 128 and one left over
    Bytes distinct(130);
    for (int i = 0; i < 130; ++i) {
        distinct[i] = static_cast<unsigned char>(i);
    }
    const Bytes packed = Encoded(distinct, 1);
    // The first raw packet takes a header and 128 pixels, bytes 0 to 128. The second has its
    // header at 129 and the two remaining pixels after it, which makes 129 + 3 = 132 bytes.
    ASSERT_EQ(packed.size(), 132u);
    EXPECT_EQ(packed[0], 127);
    EXPECT_EQ(packed[129], 1);
    EXPECT_EQ(packed[130], 128);
    // A single pixel after a run opens a raw packet of its own; runs of more than 32767 stay whole.
    EXPECT_EQ(Encoded({5, 5, 5, 6, 7}, 1), (Bytes{0x82, 5, 0x01, 6, 7}));
    // 40000 pixels are 312 full runs and one of 64, thus 313 packets of two bytes each.
    EXPECT_EQ(Encoded(Bytes(40000, 1), 1).size(), 2u * (40000 / 128 + 1));
}

TEST(TgaSaver, FileLayout) {
    // The stamp in the file is compared with gmtime_r below, so local time has to equal UTC. tzset
    // makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    ZtTestFolder folder;
    CztImageT<CztColor> image(2, 1);
    image.GetRow(0)[0] = CztColor{1, 2, 3};
    image.GetRow(0)[1] = CztColor{1, 2, 3};
    CztTGASaver saver;
    saver.m_bCompression = true;
    // The clock may tick during the save, so the times before and after it bracket the stamp.
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(saver.Save(&image, folder / "a.tga"));
    const std::time_t after = std::time(nullptr);
    const Bytes b = FileBytes(folder / "a.tga");
    // Header, one run packet (a header byte and three colour bytes), extension area and footer.
    ASSERT_EQ(b.size(), 18u + 4 + 495 + 26);
    EXPECT_EQ(b[2], 10);
    EXPECT_EQ(b[16], 24);
    EXPECT_EQ(b[17], 0);
    EXPECT_EQ(Bytes(b.begin() + 18, b.begin() + 22), (Bytes{0x81, 1, 2, 3}));
    const unsigned char* extension = b.data() + 22;
    // Two-byte fields are little-endian. The length field counts itself as part of the 495 bytes.
    EXPECT_EQ(extension[0] | (extension[1] << 8), 495);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(extension + 426)), "Varnholt");
    // The footer is found from the end of the file. It starts with the offset of the extension
    // area and has its signature at byte 8.
    const unsigned char* footer = b.data() + b.size() - 26;
    EXPECT_EQ(footer[0] | (footer[1] << 8), 18 + 4); // the extension area follows the pixels
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(footer + 8), 18),
              std::string("TRUEVISION-XFILE.\0", 18));
    // The date and time of the extension area: month, day, year, hour, minute, second.
    int stamp[6];
    for (int i = 0; i < 6; ++i) {
        stamp[i] = extension[367 + 2 * i] | (extension[368 + 2 * i] << 8);
    }
    bool matches = false;
    // One matching second between the two readings is enough.
    for (std::time_t t = before; t <= after; ++t) {
        std::tm utc{};
        gmtime_r(&t, &utc);
        matches = matches ||
                  (stamp[0] == utc.tm_mon + 1 && stamp[1] == utc.tm_mday && stamp[2] == utc.tm_year + 1900 &&
                   stamp[3] == utc.tm_hour && stamp[4] == utc.tm_min && stamp[5] == utc.tm_sec);
    }
    EXPECT_TRUE(matches) << stamp[0] << "/" << stamp[1] << "/" << stamp[2] << " " << stamp[3] << ":"
                         << stamp[4];

    // Uncompressed RGBA: rows bottom-up, descriptor 8, attributes type 3; footer at 18 + pixels.
    const auto rgba = PatternImage<CztRGBA>(3, 2);
    CztTGASaver plain;
    ASSERT_TRUE(plain.Save(rgba.get(), folder / "b.tga"));
    const Bytes c = FileBytes(folder / "b.tga");
    EXPECT_EQ(c[2], 2);
    EXPECT_EQ(c[17], 8);
    // The file starts with row 1, the lower of the two rows.
    EXPECT_EQ(Bytes(c.begin() + 18, c.begin() + 22), Bytes(rgba->GetRowBytes(1), rgba->GetRowBytes(1) + 4));
    // The pixels take 3 * 2 * 4 = 24 bytes, and offset 494 is the last byte of the extension area.
    EXPECT_EQ(c[18 + 24 + 494], 3);
    EXPECT_EQ(c[c.size() - 26], 18 + 24);
}

TEST(PnmSaver, FileLayout) {
    ZtTestFolder folder;
    const auto gray16 = PatternImage<Gray16>(3, 2);
    ASSERT_TRUE(CztPNMSaver().Save(gray16.get(), folder / "g.pgm"));
    const Bytes g = FileBytes(folder / "g.pgm");
    const std::string head = "P5\n3 2\n255\n";
    // Six samples of one byte each follow the text header: 16-bit gray is cut down to its high
    // byte.
    ASSERT_EQ(g.size(), head.size() + 6);
    EXPECT_EQ(std::string(g.begin(), g.begin() + static_cast<long>(head.size())), head);
    EXPECT_EQ(g[head.size()], PixelAt<Gray16>(*gray16, 0, 0).value >> 8);

    CztImageT<CztRGBA> rgba(1, 1);
    // The members are in the order blue, green, red, alpha. The file wants red first and has no
    // alpha, hence 3, 2, 1 below.
    rgba.GetRow(0)[0] = CztRGBA{1, 2, 3, 4};
    ASSERT_TRUE(CztPNMSaver().Save(&rgba, folder / "c.ppm"));
    EXPECT_EQ(FileBytes(folder / "c.ppm"),
              (Bytes{'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 3, 2, 1}));
}

TEST(PicSaver, FileLayout) {
    ZtTestFolder folder;
    const auto rgba16 = PatternImage<CztRGBA16>(2, 1);
    ASSERT_TRUE(CztPICTSaver().Save(rgba16.get(), folder / "a.pic"));
    const Bytes b = FileBytes(folder / "a.pic");
    // A header of 104 bytes, two channel descriptions of four bytes each, and two pixels of four
    // 8-bit samples.
    ASSERT_EQ(b.size(), 104u + 8 + 8);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0x53, 0x80, 0xF6, 0x34}));
    EXPECT_EQ(Bytes(b.begin() + 88, b.begin() + 92), (Bytes{'P', 'I', 'C', 'T'}));
    EXPECT_EQ(Bytes(b.begin() + 104, b.begin() + 112), (Bytes{1, 8, 0, 0xE0, 0, 8, 0, 0x10}));
    const CztRGBA16 p = PixelAt<CztRGBA16>(*rgba16, 0, 1);
    // Within a row the colours of both pixels come first, bytes 0 to 5, and then both alphas,
    // bytes 6 and 7. The second pixel therefore has its red at 3 and its alpha at 7.
    EXPECT_EQ(b[112 + 3], p.red >> 8);
    EXPECT_EQ(b[112 + 7], p.alpha >> 8);
}

// What our savers write our loaders read back, and ImageMagick too for TGA and PNM.
TEST(LegacySavers, RoundTrips) {
    ZtTestFolder folder;
    // The flags say which savers can give an image back unchanged. RGBA is left out for PNM, which
    // drops the alpha.
    const struct {
        std::unique_ptr<CztImage> image;
        bool tga, pnm, pic;
    } images[] = {{PatternImage<Gray8>(21, 9, 1), true, true, false},
                  {PatternImage<CztColor>(21, 9, 2), true, true, true},
                  {PatternImage<CztRGBA>(21, 9, 3), true, false, true}};
    // Indexed together with images, so both lists must keep the same order.
    const char* maps[] = {"gray", "rgb", "rgba"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(maps[i]);
        const CztImage& image = *images[i].image;
        for (const auto& saver : LegacySavers()) {
            const bool isTga = dynamic_cast<CztTGASaver*>(saver.get()) != nullptr;
            const bool isPnm = dynamic_cast<CztPNMSaver*>(saver.get()) != nullptr;
            if (!(isTga ? images[i].tga : isPnm ? images[i].pnm : images[i].pic)) {
                continue;
            }
            const CztString name = isTga ? u"out.tga" : isPnm ? u"out.pnm" : u"out.pic";
            ASSERT_TRUE(saver->Save(&image, folder / name));
            EXPECT_TRUE(SamePixels(LoadFile(folder / name).get(), &image));
            if (isTga || isPnm) {
                EXPECT_EQ(ImageMagickPixels(folder, name, maps[i], 8) == RawPixels(image), true);
            }
        }
    }
    // Float images are tone-mapped as the PNG saver writes them; PIC refuses them.
    const auto floats = PatternImage<CztRGBA32>(5, 4);
    ASSERT_TRUE(CztPNGSaver().Save(floats.get(), folder / "f.png"));
    // The reference is the PNG read back, so both sides of the comparison below are 8-bit images.
    const auto viaPng = LoadFile(folder / "f.png");
    for (const auto& saver : LegacySavers()) {
        if (dynamic_cast<CztPICTSaver*>(saver.get())) {
            EXPECT_FALSE(saver->Save(floats.get(), folder / "f.pic"));
            // A refused image must not leave an empty or partial file.
            EXPECT_FALSE(ZtTestExists(folder / "f.pic"));
        } else {
            // The name fits neither TGA nor PNM, so the loader cannot go by the extension.
            ASSERT_TRUE(saver->Save(floats.get(), folder / "f.out"));
            EXPECT_TRUE(SamePixels(LoadFile(folder / "f.out").get(), viaPng.get()));
        }
    }
}

TEST(LegacySavers, FailuresKeepTheOldFile) {
    ZtTestFolder folder;
    const auto image = PatternImage<CztRGBA>(300, 200);
    // One more than the largest 16-bit value, 65535; cut to 16 bits the width would become 0.
    const CztImageT<CztColor> tooWide(65536, 1);
    for (const auto& saver : LegacySavers()) {
        const CztString target = folder / "picture";
        ASSERT_TRUE(ZtTestWrite(target, "the old picture"));
        {
            // The cap makes the write fail partway. The inner block ends its lifetime before the
            // checks that follow.
            ZtTestFileSizeCap cap(4096);
            EXPECT_FALSE(saver->Save(image.get(), target));
        }
        EXPECT_EQ(ZtTestRead(target), "the old picture");
        EXPECT_FALSE(saver->Save(image.get(), folder / "no/such/folder/a"));
        EXPECT_FALSE(saver->Save(nullptr, target));
        // A failed save must also leave no temporary file beside the target.
        EXPECT_EQ(ZtTestEntries(folder.Path()), std::set<std::string>{"picture"});
        // PNM writes its sizes as decimal text and has no such limit.
        if (!dynamic_cast<CztPNMSaver*>(saver.get())) {
            EXPECT_FALSE(saver->Save(&tooWide, target)); // sizes are 16-bit fields
        }
    }
}

TEST(LegacySavers, PreferencesSetTheTgaCompression) {
    CztSaverPreferences preferences;
    preferences.m_bTGACompression = true;
    CztTGASaver saver;
    preferences.ConfigureSaver(saver);
    EXPECT_TRUE(saver.m_bCompression);
    // The clone must carry the option along, and the unique_ptr takes ownership of it.
    const std::unique_ptr<CztTGASaver> clone(saver.Clone());
    EXPECT_TRUE(clone->m_bCompression);
}
