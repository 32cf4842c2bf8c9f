/*
 * Checks how a file texture finds, loads and saves its image, with a port that counts calls in
 * place of a real GL one. Tests that touch the disk work inside a TempFolder, where they can make,
 * remove and compare files freely. FloatImage and ColourImage give pixels whose values depend on
 * their position, so a swapped channel or a flipped row shows up. Saved float images come back
 * through ReadRgbe, which decodes the bytes independently of the image library, and PNG files
 * through the loader registry.
 */
#include "scenegraph/sgTexture.h"

#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "scenegraph/oglPort.h"
#include "tests/scenegraph/nodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Owns a fresh folder for one test and removes it with its contents at the end of the scope.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string, not a literal.
        std::string pattern = (fs::temp_directory_path() / "sgTextureXXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The error_code overload keeps remove_all from throwing file system errors out of a
        // destructor, which would end the test program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

CztString Path(const fs::path& p) { return CztString(p.string()); }

// Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small Radiance reader: header lines to the empty line, "-Y h +X w", then new-style run-length
// rows (2, 2, width) with the four channels one after another. Returns the pixels as floats.
bool ReadRgbe(const fs::path& p, int& width, int& height, std::vector<float>& rgb) {
    const std::string data = ReadFile(p);
    if (data.rfind("#?", 0) != 0) {
        return false;
    }
    const std::size_t blank = data.find("\n\n");
    if (blank == std::string::npos) {
        return false;
    }
    std::size_t at = blank + 2;
    const std::size_t eol = data.find('\n', at);
    // Height comes before width: an image 16 wide and 8 high reads "-Y 8 +X 16". The minus sign
    // means that rows run from the top down.
    if (std::sscanf(data.substr(at, eol - at).c_str(), "-Y %d +X %d", &height, &width) != 2) {
        return false;
    }
    at = eol + 1;
    // Without the unsigned cast, bytes above 127 could turn negative and spoil counts and
    // exponents. The checked at() throws on a file cut short.
    auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(data.at(i));
    };
    rgb.assign(static_cast<std::size_t>(width) * height * 3, 0.0f);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        // The width is stored high byte first, so 16 is the bytes 0 and 16. Rows in another
        // encoding are refused, not guessed at.
        if (byte(at) != 2 || byte(at + 1) != 2 || (byte(at + 2) << 8 | byte(at + 3)) != width) {
            return false;
        }
        at += 4;
        for (int c = 0; c < 4; ++c) {
            // x advances inside the body, because one count byte can cover many pixels.
            for (int x = 0; x < width;) {
                int count = byte(at++);
                // Above 128 the count is a run: 131 repeats the next byte three times. Up to 128
                // it announces literal bytes: 3 takes the next three as they are.
                if (count > 128) {
                    count -= 128;
                    const unsigned char value = byte(at++);
                    for (int i = 0; i < count; ++i) {
                        row[static_cast<std::size_t>(4 * x++ + c)] = value;
                    }
                } else {
                    for (int i = 0; i < count; ++i) {
                        row[static_cast<std::size_t>(4 * x++ + c)] = byte(at++);
                    }
                }
            }
        }
        for (int x = 0; x < width; ++x) {
            const unsigned char* q = &row[static_cast<std::size_t>(4 * x)];
            // The exponent has a bias of 128, and 8 more turns the mantissa byte into a fraction
            // of 256. With q = 128 and exponent 129 the factor is 2^-7, giving 128.5 / 128, about
            // 1.004. Exponent 0 stands for black.
            const float f = q[3] == 0 ? 0.0f : std::ldexp(1.0f, q[3] - 136);
            for (int c = 0; c < 3; ++c) {
                rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] = (q[c] + 0.5f) * f;
            }
        }
    }
    return true;
}

// Red, the largest channel, depends on the row, green on the column, and blue is constant. The
// initialiser runs blue, green, red, alpha, which is why the read-back expects 2 + y first.
CztImageT<CztRGBA32>* FloatImage() {
    auto* image = new CztImageT<CztRGBA32>(16, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            image->GetRow(y)[x] = {0.25f, 0.5f + x / 16.0f, 2.0f + y, 1.0f};
        }
    }
    return image;
}

// Blue encodes the column and green the row, so pixel (3, 2) is {30, 40, red}. The caller picks
// red to tell one image from another.
CztImageT<CztColor>* ColourImage(std::uint8_t red) {
    auto* image = new CztImageT<CztColor>(8, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            image->GetRow(y)[x] = {static_cast<std::uint8_t>(10 * x), static_cast<std::uint8_t>(20 * y), red};
        }
    }
    return image;
}

// A port that must never be asked for anything.
class SilentPort : public CoglPort {
public:
    void MakeCurrent() override { ++calls; }
    // The comma operator counts the call before the answer is returned.
    bool IsTexture(std::uint32_t) override { return ++calls, false; }
    std::uint32_t CreateTextureFromFile(const CztString&, std::uint32_t, std::uint8_t,
                                        std::int32_t) override {
        return ++calls, 1;
    }
    std::uint32_t CreateTextureFromImage(CztImage*, std::uint32_t, std::uint8_t, std::int32_t) override {
        return ++calls, 1;
    }
    bool BindTexture(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
        return ++calls, true;
    }
    // This override and the two after it are not counted, so a zero in calls says nothing about
    // them.
    void RegisterTexture(std::uint32_t, CztImage*, std::int32_t, std::uint8_t) override {}
    void ComputeTextureSize(std::int32_t, std::int32_t, std::int32_t, std::int32_t*, std::int32_t*) override {
    }
    QOpenGLContext* GetContext() override { return nullptr; }
    int calls = 0;
};

TEST(CsgFileTexture, WithoutPathOrImageNothingLoadsOrBinds) {
    CsgFileTexture texture;
    SilentPort port;
    nodetest::PlanDrawContext context;
    context.SetPort(&port);
    EXPECT_EQ(texture.GetImage(), nullptr);
    texture.Bind(context, 0, 0);
    // A changed exposure normally makes the texture again; with no image to make it from, the port
    // must still stay untouched.
    texture.SetExposureOffset(0.5f);
    texture.Bind(context, 0, 0);
    EXPECT_EQ(port.calls, 0);
    EXPECT_EQ(texture.GetPort(), nullptr);
    EXPECT_FALSE(texture.SaveImage());
}

// A failed load must not be remembered as final: the same object finds the file once it exists.
TEST(CsgFileTexture, LoadsOnDemandAndRetriesAfterAFailure) {
    TempFolder folder;
    const fs::path file = folder / "brick.png";
    CsgFileTexture texture;
    texture.SetPath(Path(file));
    EXPECT_EQ(texture.GetImage(), nullptr); // no file yet
    CztPNGSaver saver;
    std::unique_ptr<CztImage> source(ColourImage(200));
    ASSERT_TRUE(saver.Save(source.get(), Path(file)));
    CztImage* image = texture.GetImage(); // tried again
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 8);
    EXPECT_EQ(texture.GetImage(), image); // kept

    // Setting null drops the image but keeps the path, so the next GetImage reads the file again.
    texture.SetImage(nullptr);
    ASSERT_NE(texture.GetImage(), nullptr); // the file again
    texture.Unload();
    // With the image unloaded and the file gone, LoadImage has nothing to fall back on; the path
    // still survives the failure.
    fs::remove(file);
    EXPECT_FALSE(texture.LoadImage());
    EXPECT_EQ(texture.GetFileName(), Path(file));
}

TEST(CsgFileTexture, SavesFloatImagesAsRadianceBesideThePngPath) {
    TempFolder folder;
    fs::create_directories(folder / "my.textures");
    struct Case {
        const char* name;
        std::string file;
        std::string written;
    };
    for (const Case& c :
         {Case{"png path", "my.textures/Wall.png", "my.textures/Wall.hdr"},
          Case{"no extension under a dotted folder", "my.textures/Wall", "my.textures/Wall.hdr"}}) {
        SCOPED_TRACE(c.name);
        CsgFileTexture texture(FloatImage());
        texture.SetPath(Path(folder / c.file));
        ASSERT_TRUE(texture.SaveImage());
        // The path as set must not be written too: a float image goes only to the .hdr name.
        EXPECT_FALSE(fs::exists(folder / c.file) && c.file != c.written);
        int width = 0;
        int height = 0;
        std::vector<float> rgb;
        ASSERT_TRUE(ReadRgbe(folder / c.written, width, height, rgb));
        EXPECT_EQ(width, 16);
        EXPECT_EQ(height, 8);
        // Row 0 of the file is the top row; RGBE keeps about 1 % of the largest channel.
        for (int y : {0, 7}) {
            for (int x : {0, 15}) {
                const float* p = &rgb[(static_cast<std::size_t>(y) * 16 + x) * 3];
                // The channels share one exponent, so the error follows the largest one. The
                // tolerance is 5 % of red: 0.1 in row 0 and 0.45 in row 7.
                EXPECT_NEAR(p[0], 2.0f + y, 0.05f * (2.0f + y));
                EXPECT_NEAR(p[1], 0.5f + x / 16.0f, 0.05f * (2.0f + y));
                EXPECT_NEAR(p[2], 0.25f, 0.05f * (2.0f + y));
            }
        }
        fs::remove(folder / c.written);
    }
    // The dot in "v1.2" belongs to a folder, so the extension is appended and nothing is cut off.
    EXPECT_EQ(CsgFileTexture::HdrPathOf(CztString("/data/v1.2/Wall")), CztString("/data/v1.2/Wall.hdr"));
}

TEST(CsgFileTexture, SavesOtherImagesAsPngAndAFailedSaveKeepsTheOldFile) {
    TempFolder folder;
    const fs::path file = folder / "Wall.png";
    CsgFileTexture texture(ColourImage(99));
    texture.SetPath(Path(file));
    ASSERT_TRUE(texture.SaveImage());
    ImageLoaderRegistry registry;
    std::unique_ptr<CztImage> back(registry.loadImageByProbing(Path(file)));
    ASSERT_NE(back, nullptr);
    auto* colour = dynamic_cast<CztImageT<CztColor>*>(back.get());
    ASSERT_NE(colour, nullptr);
    // Column 3 and row 2 give 10 * 3 and 20 * 2; a flipped image would show 20 in the second
    // channel.
    EXPECT_EQ(colour->GetRow(2)[3], (CztColor{30, 40, 99}));
    EXPECT_FALSE(fs::exists(folder / "Wall.hdr"));

    const std::string before = ReadFile(file);
    // An empty image cannot be written: the old file stays as it was.
    texture.SetImage(new CztImageT<CztColor>(0, 0));
    EXPECT_FALSE(texture.SaveImage());
    EXPECT_EQ(ReadFile(file), before);
    const fs::path hdr = folder / "Wall.hdr";
    { std::ofstream(hdr) << "old"; }
    // The pixel type alone sends this save to Wall.hdr, although the path still ends in .png.
    texture.SetImage(new CztImageT<CztRGBA32>(0, 0));
    EXPECT_FALSE(texture.SaveImage());
    EXPECT_EQ(ReadFile(hdr), "old");
}

TEST(CsgFileTexture, ServesTheTextureFileCheck) {
    TempFolder folder;
    const fs::path file = folder / "found.png";
    CztPNGSaver saver;
    std::unique_ptr<CztImage> source(ColourImage(1));
    ASSERT_TRUE(saver.Save(source.get(), Path(file)));
    // Each check gets its own texture, so the failed one cannot influence the one that succeeds.
    CsgFileTexture missing;
    CztTextureCheckFileHandler checkMissing(&missing);
    EXPECT_FALSE(checkMissing.CheckFile(Path(folder / "gone.png")));
    CsgFileTexture found;
    CztTextureCheckFileHandler checkFound(&found);
    EXPECT_TRUE(checkFound.CheckFile(Path(file)));
    EXPECT_EQ(found.GetFileName(), Path(file));
    EXPECT_NE(found.GetImage(), nullptr);
}

TEST(CsgFileTextureExtracted, StartsWithTheExtractionDefaultsAndKeepsItsShots) {
    CsgFileTextureExtracted texture;
    EXPECT_FALSE(texture.m_b0);
    EXPECT_FALSE(texture.m_b1);
    EXPECT_EQ(texture.m_nSizeMode, 4);
    EXPECT_EQ(texture.m_nSquareSize, 100);
    EXPECT_EQ(texture.m_nDensity, 100);
    EXPECT_EQ(texture.m_nPercentage, 100);
    EXPECT_EQ(texture.m_nI5, 0);
    EXPECT_EQ(texture.m_nI0, 2);
    CztCollection<CztShot*> shots;
    // A null entry is enough here, since only the number of shots is compared.
    shots.Append(nullptr);
    texture.SetShots(shots);
    EXPECT_EQ(texture.GetShots().GetCount(), 1);
    EXPECT_EQ(texture.Clone(), nullptr);
}

} // namespace
