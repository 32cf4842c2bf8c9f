#include "imagefile/loaders/JPGLoader.h"
#include "image/ztAreaAverage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "tests/imagefile/imagefileTestSupport.h"

namespace {

ImageFileInfo Info(const CztString& path) {
    ImageLoaderRegistry registry;
    ImageFileInfo info;
    EXPECT_TRUE(registry.ReadImageInfo(path, info));
    return info;
}

class JpegFiles : public testing::Test {
protected:
    CztString Save(const CztImage& image, const char* name, bool progressive = false) {
        CztJPGSaver saver;
        saver.m_bProgressive = progressive;
        EXPECT_TRUE(saver.Save(&image, folder / name));
        return folder / name;
    }

    ZtTestFolder folder;
};

} // namespace

// What each pixel type is written as, and that it comes back close to the 8-bit picture it stands for.
TEST_F(JpegFiles, RoundTripOfEveryPixelType) {
    struct Case {
        const char* name;
        std::unique_ptr<CztImage> image;
        int loadedType;
    };
    Case cases[] = {
        {"gray8", SmoothImage<Gray8>(37, 21), kZtGray8},
        {"rgb8", SmoothImage<CztColor>(37, 21), kZtColor8},
        {"rgba8", SmoothImage<CztRGBA>(37, 21), kZtColor8},
        {"gray16", SmoothImage<Gray16>(37, 21), kZtGray8},
        {"rgb16", SmoothImage<CztColor16>(37, 21), kZtColor8},
        {"rgba16", SmoothImage<CztRGBA16>(37, 21), kZtColor8},
        {"grayfloat", PatternImage<GrayF>(37, 21), kZtGray8},
        {"rgbafloat", PatternImage<CztRGBA32>(37, 21), kZtColor8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CztString path = Save(*c.image, c.name);
        const auto loaded = LoadFile(path);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetTypeCode(), c.loadedType);
        ASSERT_EQ(loaded->GetWidth(), 37);
        ASSERT_EQ(loaded->GetHeight(), 21);
        const std::unique_ptr<CztImage> expected =
            c.loadedType == kZtGray8 ? std::unique_ptr<CztImage>(new CztImageT<Gray8>(*c.image))
                                     : std::unique_ptr<CztImage>(new CztImageT<CztColor>(*c.image));
        if (std::string(c.name).find("float") == std::string::npos) {
            EXPECT_LE(MaxDifference(*loaded, *expected), 24); // quality 85 on gradients
        }
        EXPECT_EQ(Info(path).type, c.loadedType);
    }
}

// Blue stays blue: the library is asked for the image's own component order both ways.
TEST_F(JpegFiles, ColourChannelsKeepTheirPlace) {
    CztImageT<CztColor> image(16, 16);
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            image.GetRow(r)[c] = CztColor{200, 100, 20}; // blue, green, red
        }
    }
    const auto loaded = LoadFile(Save(image, "blue.jpg"));
    ASSERT_NE(loaded, nullptr);
    const CztColor p = PixelAt<CztColor>(*loaded, 8, 8);
    EXPECT_NEAR(p.blue, 200, 3);
    EXPECT_NEAR(p.green, 100, 3);
    EXPECT_NEAR(p.red, 20, 3);
}

// A window decodes the same pixels as the whole picture has there.
TEST_F(JpegFiles, WindowEqualsWholeLoadCropped) {
    const CztString files[] = {Save(*SmoothImage<CztColor>(61, 45), "colour.jpg"),
                               Save(*SmoothImage<Gray8>(61, 45), "gray.jpg"),
                               Save(*PatternImage<CztColor>(61, 45), "progressive.jpg", true)};
    const int windows[][4] = {{0, 0, 61, 45},   {0, 0, 1, 1},   {7, 9, 20, 17},
                              {16, 16, 16, 16}, {60, 44, 1, 1}, {3, 40, 58, 5}};
    for (const CztString& file : files) {
        SCOPED_TRACE(file.ToUtf8());
        const auto whole = LoadFile(file);
        ASSERT_NE(whole, nullptr);
        for (const auto& w : windows) {
            SCOPED_TRACE(testing::Message() << w[0] << "," << w[1] << " " << w[2] << "x" << w[3]);
            const auto window = LoadFileWindow(file, w[0], w[1], w[2], w[3]);
            const std::unique_ptr<CztImage> expected(whole->CopyWindow(w[0], w[1], w[2], w[3]));
            EXPECT_TRUE(SamePixels(window.get(), expected.get()));
        }
    }
}

TEST_F(JpegFiles, WindowOutsideThePictureGivesNothing) {
    const CztString file = Save(*SmoothImage<CztColor>(20, 10), "a.jpg");
    const int windows[][4] = {{1, 0, 20, 10}, {0, 1, 20, 10}, {19, 0, 2, 1}, {-1, 0, 2, 2},
                              {0, -1, 2, 2},  {0, 0, 0, 5},   {0, 0, 5, 0},  {0, 0, -3, 5}};
    for (const auto& w : windows) {
        EXPECT_EQ(LoadFileWindow(file, w[0], w[1], w[2], w[3]), nullptr)
            << w[0] << "," << w[1] << " " << w[2] << "x" << w[3];
    }
}

// An image of the file's size and type is filled and returned; any other is left alone.
TEST_F(JpegFiles, ReuseOnlyAMatchingImage) {
    const CztString file = Save(*SmoothImage<CztColor>(24, 12), "a.jpg");
    const auto fresh = LoadFile(file);
    ASSERT_NE(fresh, nullptr);

    CztImageT<CztColor> sameKind(24, 12);
    ImageLoaderRegistry registry;
    EXPECT_EQ(registry.loadImageByProbing(file, &sameKind), &sameKind);
    EXPECT_TRUE(SamePixels(&sameKind, fresh.get()));

    const auto gray = PatternImage<Gray8>(24, 12);
    const auto grayBefore = std::unique_ptr<CztImage>(gray->CopyWindow(0, 0, 24, 12));
    const auto other = std::unique_ptr<CztImage>(registry.loadImageByProbing(file, gray.get()));
    ASSERT_NE(other.get(), gray.get());
    EXPECT_TRUE(SamePixels(other.get(), fresh.get()));
    EXPECT_TRUE(SamePixels(gray.get(), grayBefore.get()));

    CztImageT<CztColor> otherSize(24, 13);
    const auto third = std::unique_ptr<CztImage>(registry.loadImageByProbing(file, &otherSize));
    EXPECT_NE(third.get(), &otherSize);
}

// libjpeg cannot turn CMYK into RGB: the header is readable, the pixels are not.
TEST_F(JpegFiles, CmykIsRecognisedButDoesNotLoad) {
    std::vector<std::vector<unsigned char>> rows(6, std::vector<unsigned char>(5 * 4, 90));
    ASSERT_TRUE(WriteJpegFixture(folder / "cmyk.jpg", 5, 6, 4, JCS_CMYK, rows));
    std::unique_ptr<CztImage> loaded;
    const std::string message = StderrOf([&] { loaded = LoadFile(folder / "cmyk.jpg"); });
    EXPECT_EQ(loaded, nullptr);
    EXPECT_NE(message.find("JPEG: "), std::string::npos) << message;
    EXPECT_EQ(LoadFileWindow(folder / "cmyk.jpg", 0, 0, 2, 2), nullptr);
    const ImageFileInfo info = Info(folder / "cmyk.jpg");
    EXPECT_EQ(info.type, kZtColor8);
    EXPECT_EQ(info.byteSize, 16 * 6);
    EXPECT_FALSE(info.known);
}

// Photos cut short in their scan data still show what they hold.
TEST_F(JpegFiles, FileCutInItsScanDataStillLoads) {
    const CztString file = Save(*PatternImage<CztColor>(64, 64), "a.jpg");
    const std::string bytes = *ZtTestRead(file);
    ASSERT_TRUE(ZtTestWrite(folder / "cut.jpg", bytes.substr(0, bytes.size() * 6 / 10)));
    const auto loaded = LoadFile(folder / "cut.jpg");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetWidth(), 64);
    EXPECT_EQ(loaded->GetHeight(), 64);
    const auto whole = LoadFile(file);
    EXPECT_TRUE(SamePixels(LoadFileWindow(folder / "cut.jpg", 0, 0, 64, 8).get(),
                           std::unique_ptr<CztImage>(whole->CopyWindow(0, 0, 64, 8)).get()));
}

namespace {

// Shading, edges at no multiple of the 8 x 8 blocks and colour that differs by channel: a photo's
// kind of content, so that the reduced decode is tried where it differs from the full one. Channels
// stay clear of 0 and 255: there the full decode clips its ringing pixel by pixel and the reduced
// one only the mean, a difference of the data, not of the decode.
std::unique_ptr<CztImage> PhotoLike(int w, int h) {
    auto image = std::make_unique<CztImageT<CztColor>>(w, h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const double shade = 0.5 + 0.5 * std::sin(c * 0.031) * std::cos(r * 0.023);
            const int edge = ((c / 37) + (r / 29)) % 3 * 30;
            const auto channel = [&](double weight, int offset) {
                return static_cast<std::uint8_t>(
                    std::clamp(static_cast<int>(shade * weight) + edge + offset, 0, 255));
            };
            image->GetRow(r)[c] = CztColor{channel(120, 30), channel(140, 20), channel(160, 10)};
        }
    }
    return image;
}

std::unique_ptr<CztImage> LoadFitted(const CztString& path, int boxWidth, int boxHeight) {
    ImageLoaderRegistry registry;
    return std::unique_ptr<CztImage>(registry.LoadFitted(path, boxWidth, boxHeight));
}

// The mean absolute difference of two 8-bit images of one type and size.
double MeanDifference(const CztImage& a, const CztImage& b) {
    double sum = 0.0;
    const int bytes = a.GetWidth() * BytesPerPixel(a);
    for (int r = 0; r < a.GetHeight(); ++r) {
        for (int i = 0; i < bytes; ++i) {
            sum += std::abs(a.GetRowBytes(r)[i] - b.GetRowBytes(r)[i]);
        }
    }
    return sum / (static_cast<double>(bytes) * a.GetHeight());
}

} // namespace

// A thumbnail decoded at a reduced size matches the whole picture area-averaged to the same size:
// reductions of 1/8 and of other eighths, odd sizes, one-pixel boxes and sides, gray and progressive
// files, and a box larger than the picture (the picture itself).
TEST_F(JpegFiles, FittedLoadMatchesTheWholePictureAreaAveraged) {
    struct Case {
        const char* name;
        int w, h, boxW, boxH, fitW, fitH;
        bool gray = false;
        bool progressive = false;
    };
    const Case cases[] = {
        {"eighth", 803, 601, 100, 100, 100, 75},
        {"three eighths", 640, 480, 200, 200, 200, 150},
        {"portrait", 333, 517, 64, 64, 41, 64},
        {"gray", 517, 333, 64, 0, 64, 41, true},
        {"progressive", 400, 300, 120, 120, 120, 90, false, true},
        {"one pixel box", 97, 61, 1, 1, 1, 1},
        {"one pixel wide", 1, 257, 16, 16, 1, 16},
        {"one pixel", 1, 1, 16, 16, 1, 1, true},
        {"not enlarged", 45, 27, 300, 300, 45, 27},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<CztImage> picture = PhotoLike(k.w, k.h);
        if (k.gray) {
            picture.reset(new CztImageT<Gray8>(*picture));
        }
        const CztString path = Save(*picture, "fitted.jpg", k.progressive);
        const auto fitted = LoadFitted(path, k.boxW, k.boxH);
        ASSERT_NE(fitted, nullptr);
        EXPECT_EQ(fitted->GetTypeCode(), k.gray ? kZtGray8 : kZtColor8);
        ASSERT_EQ(fitted->GetWidth(), k.fitW);
        ASSERT_EQ(fitted->GetHeight(), k.fitH);
        const auto whole = LoadFile(path);
        ASSERT_NE(whole, nullptr);
        const std::unique_ptr<CztImage> expected(ZtAreaAverage(*whole, k.fitW, k.fitH));
        ASSERT_NE(expected, nullptr);
        if (k.fitW == k.w && k.fitH == k.h) {
            EXPECT_TRUE(SamePixels(fitted.get(), whole.get()));
        }
        // A reduced pixel is the mean of whole blocks, whose bounds are not the thumbnail pixel's: where
        // one of the picture's steps of 30 falls in the part they do not share, the two differ by a
        // share of the step. Elsewhere they agree to rounding. (Reading the reduced picture's last,
        // partial block as a whole one drifts every pixel: a mean of 8.5 and a maximum of 51.)
        EXPECT_LE(MeanDifference(*fitted, *expected), 3.5);
        EXPECT_LE(MaxDifference(*fitted, *expected), 30);
    }
}

// A thumbnail of a file cut in its header fails with the decoder's message; one cut in its scan data
// gives the fitted size from what the data hold, as the whole load does.
TEST_F(JpegFiles, FittedLoadOfACutFile) {
    const CztString file = Save(*PhotoLike(200, 120), "whole.jpg");
    const std::string bytes = *ZtTestRead(file);
    ASSERT_TRUE(ZtTestWrite(folder / "header.jpg", bytes.substr(0, 40)));
    std::unique_ptr<CztImage> fitted;
    const std::string message = StderrOf([&] { fitted = LoadFitted(folder / "header.jpg", 50, 50); });
    EXPECT_EQ(fitted, nullptr);
    EXPECT_NE(message.find("JPEG: "), std::string::npos) << message;

    ASSERT_TRUE(ZtTestWrite(folder / "scan.jpg", bytes.substr(0, bytes.size() / 2)));
    StderrOf([&] { fitted = LoadFitted(folder / "scan.jpg", 50, 50); });
    ASSERT_NE(fitted, nullptr);
    EXPECT_EQ(fitted->GetWidth(), 50);
    EXPECT_EQ(fitted->GetHeight(), 30);
}

// Formats without a reduced decode load whole and are averaged down: exactly the two steps.
TEST_F(JpegFiles, FittedLoadOfOtherFormatsAveragesTheWholePicture) {
    const auto picture = PatternImage<CztRGBA>(37, 23);
    CztPNGSaver saver;
    ASSERT_TRUE(saver.Save(picture.get(), folder / "p.png"));
    const auto fitted = LoadFitted(folder / "p.png", 10, 10);
    const std::unique_ptr<CztImage> expected(ZtAreaAverage(*picture, 10, 6));
    EXPECT_TRUE(SamePixels(fitted.get(), expected.get()));
}

// The options reach libjpeg: smoothing is capped at 100 and off at 0 or below, the progressive
// option makes a progressive file, optimised tables change the bytes and not the pixels.
TEST_F(JpegFiles, SaverOptions) {
    const auto image = SmoothImage<CztColor>(40, 30);
    const auto bytesWith = [&](auto setOptions) {
        CztJPGSaver saver;
        setOptions(saver);
        EXPECT_TRUE(saver.Save(image.get(), folder / "o.jpg"));
        return *ZtTestRead(folder / "o.jpg");
    };
    const std::string plain = bytesWith([](CztJPGSaver&) {});
    EXPECT_EQ(bytesWith([](CztJPGSaver& s) { s.m_nSmoothing = 250; }),
              bytesWith([](CztJPGSaver& s) { s.m_nSmoothing = 100; }));
    EXPECT_NE(bytesWith([](CztJPGSaver& s) { s.m_nSmoothing = 100; }), plain);
    EXPECT_EQ(bytesWith([](CztJPGSaver& s) { s.m_nSmoothing = -5; }), plain);
    EXPECT_NE(plain.find("\xFF\xC0"), std::string::npos);
    const std::string progressive = bytesWith([](CztJPGSaver& s) { s.m_bProgressive = true; });
    EXPECT_NE(progressive.find("\xFF\xC2"), std::string::npos);
    EXPECT_EQ(progressive.find("\xFF\xC0"), std::string::npos);
    EXPECT_LT(bytesWith([](CztJPGSaver& s) { s.m_nQuality = 30; }).size(), plain.size());

    ASSERT_TRUE(ZtTestWrite(folder / "plain.jpg", plain));
    ASSERT_TRUE(
        ZtTestWrite(folder / "optimised.jpg", bytesWith([](CztJPGSaver& s) { s.m_bOptimize = true; })));
    EXPECT_NE(*ZtTestRead(folder / "optimised.jpg"), plain);
    EXPECT_TRUE(SamePixels(LoadFile(folder / "plain.jpg").get(), LoadFile(folder / "optimised.jpg").get()));
}
