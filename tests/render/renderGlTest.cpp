// The GL port's texture table and the banded photo uploads in an offscreen compatibility context of
// the shared context group.
#include "image/ztImage.h"
#include "render/ztGLTexture.h"
#include "render/ztQglPort.h"
#include "scenegraph/ztOpenGLExtention.h"
#include "tests/support/glTestPort.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <memory>
#include <vector>

namespace {

// A smooth colour picture with a different colour in each corner.
template <typename P>
std::unique_ptr<CztImageT<P>> MakePicture(int width, int height) {
    // The pattern is drawn in 8-bit colour first, whatever P is, so pictures of different pixel
    // types show the same content.
    auto image = std::make_unique<CztImageT<CztColor>>(width, height);
    for (int r = 0; r < height; ++r) {
        CztColor* row = image->GetRow(r);
        for (int c = 0; c < width; ++c) {
            // The first component is blue, as the drawing test below shows. Blue grows to the
            // right and green with the row, and both stop just short of 255: at width 300 the last
            // column gives 255 * 299 / 300 = 254. The third component wraps at 256, so
            // neighbouring pixels differ strongly and a shifted row or column shows up in a
            // comparison.
            row[c] = CztColor{static_cast<std::uint8_t>(255 * c / width),
                              static_cast<std::uint8_t>(255 * r / height),
                              static_cast<std::uint8_t>((c * 7 + r * 3) % 256)};
        }
    }
    // The test must be made at compile time: returning the colour picture would not compile for
    // another P.
    if constexpr (std::is_same_v<P, CztColor>) {
        return image;
    } else {
        return std::make_unique<CztImageT<P>>(*image);
    }
}

// Reads level 0 of whatever is bound to GL_TEXTURE_2D, so the texture in question must be bound
// first. Several tests call it straight after a create and rely on the new texture having been
// left bound.
GLint TextureLevelSize(GLenum what) {
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &value);
    return value;
}

// A macro rather than a function, because ASSERT_TRUE returns from the function it stands in and
// must end the test itself. It also puts the port in the test's own scope, ahead of the other
// locals, so it is destroyed after them.
#define REQUIRE_PORT(port)                                                                                   \
    GlTestPort port;                                                                                         \
    ASSERT_TRUE(port.IsReady()) << "no offscreen OpenGL context"

TEST(CztQglPort, TextureSizesArePowersOfTwoNearestTheImage) {
    struct Case {
        int w, h, limit, max, outW, outH, applied, full;
    };
    // Each side goes to the nearest power of two, and a tie goes up: 600 becomes 512, 1536 becomes
    // 2048. The full size is the power of two at or above the longer side, capped by the maximum:
    // 600 gives 1024, 6000 with maximum 2048 gives 2048. A limit is reported as applied when it
    // cuts the size, so 512 is reported for a 2048 picture but 4096 comes back as 0. A side of 0
    // becomes 1.
    const Case cases[] = {
        {1000, 600, 0, 16384, 1024, 512, 0, 1024},     {600, 600, 0, 16384, 512, 512, 0, 1024},
        {2048, 1536, 0, 16384, 2048, 2048, 0, 2048},   {1, 1, 0, 16384, 1, 1, 0, 1},
        {2048, 1100, 512, 16384, 512, 512, 512, 2048}, {2048, 1100, 4096, 16384, 2048, 1024, 0, 2048},
        {6000, 4000, 0, 2048, 2048, 2048, 0, 2048},    {0, 5, 0, 16384, 1, 4, 0, 8},
    };
    for (const Case& c : cases) {
        // Starting at -1 proves that an expected 0 was really written by the call.
        std::int32_t w = 0, h = 0, applied = -1, full = 0;
        CztQglPort::ComputeTextureSize(c.w, c.h, c.limit, c.max, &w, &h, &applied, &full);
        EXPECT_EQ(w, c.outW) << c.w << " x " << c.h << " limit " << c.limit;
        EXPECT_EQ(h, c.outH) << c.w << " x " << c.h << " limit " << c.limit;
        EXPECT_EQ(applied, c.applied) << c.w << " x " << c.h;
        EXPECT_EQ(full, c.full) << c.w << " x " << c.h;
    }
}

TEST(CztQglPort, OnlyGrayColourAndAlphaOf8_16And32BitsBecomeTextures) {
    std::uint32_t format = 0, type = 0;
    EXPECT_TRUE(CztQglPort::GetTextureFormat(3, 8, &format, &type));
    EXPECT_EQ(format, static_cast<std::uint32_t>(GL_BGR));
    EXPECT_EQ(type, static_cast<std::uint32_t>(GL_UNSIGNED_BYTE));
    EXPECT_TRUE(CztQglPort::GetTextureFormat(1, 32, &format, &type));
    EXPECT_EQ(type, static_cast<std::uint32_t>(GL_FLOAT));
    // Two channels and a depth of 12 bits are the refused cases, told by the return value alone;
    // format and type are not looked at again.
    EXPECT_FALSE(CztQglPort::GetTextureFormat(2, 8, &format, &type));
    EXPECT_FALSE(CztQglPort::GetTextureFormat(3, 12, &format, &type));
}

TEST(CztQglPort, ANameCreatedTwiceIsDeletedAtItsSecondRelease) {
    REQUIRE_PORT(port);
    auto image = MakePicture<CztColor>(40, 30);
    // Name 0 asks for a new name. Passing an existing name, as the second create does, adds a
    // reference to it instead.
    const std::uint32_t name = port.CreateTextureFromImage(image.get(), 0, 1, 0);
    ASSERT_NE(name, 0u);
    // 40 and 30 both round to 32, so the picture takes 32 * 32 * 3 = 3072 bytes. The second create
    // must not count them again.
    EXPECT_EQ(port.GetTextureBytes(), 32 * 32 * 3);
    EXPECT_EQ(port.CreateTextureFromImage(image.get(), name, 0, 0), name);
    EXPECT_EQ(port.GetTextureBytes(), 32 * 32 * 3);
    EXPECT_EQ(port.FindTexture(name)->refCount, 2);
    // The first release just lowers the count from 2 to 1; the GL texture and its record survive
    // until the next one.
    EXPECT_TRUE(port.ReleaseTexture(name));
    EXPECT_TRUE(port.IsTexture(name));
    EXPECT_TRUE(port.ReleaseTexture(name));
    EXPECT_FALSE(port.IsTexture(name));
    EXPECT_EQ(port.FindTexture(name), nullptr);
    EXPECT_EQ(port.GetTextureBytes(), 0);
    // Neither the table nor GL knows it now.
    EXPECT_FALSE(port.ReleaseTexture(name));
}

TEST(CztQglPort, AnUnknownNameBindsFalseWithoutTouchingGl) {
    REQUIRE_PORT(port);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    // GL hands out one recorded error per call, so the loop runs until none is left. An older
    // error would otherwise be blamed on the bind below.
    while (glGetError() != GL_NO_ERROR) {
    }
    EXPECT_FALSE(port.BindTexture(987654, 0, GL_MODULATE, GL_REPEAT, GL_LINEAR));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    // GL must overwrite the -1, so the 0 expected below is a real answer.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(CztQglPort, BindSetsModesOnlyWhenTheyChangeAndLoadsTheScales) {
    REQUIRE_PORT(port);
    auto image = MakePicture<CztColor>(16, 16);
    const std::uint32_t name = port.CreateTextureFromImage(image.get(), 0, 0, 0);
    ASSERT_TRUE(port.BindTexture(name, 0, GL_MODULATE, GL_REPEAT, GL_LINEAR));
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
    // Changed behind the port's back: the same request leaves it, another one sets it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
    ASSERT_TRUE(port.BindTexture(name, 0, GL_MODULATE, GL_REPEAT, GL_LINEAR));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_MIRRORED_REPEAT);
    // With this switch on, a request for GL_CLAMP reaches GL as GL_CLAMP_TO_EDGE, which the T
    // direction confirms below.
    port.SetClampToEdge(true);
    ASSERT_TRUE(port.BindTexture(name, 0, GL_REPLACE, GL_CLAMP, GL_NEAREST));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);

    // The pointer leads into the port's own table, so the scales written through it are the ones
    // the next bind loads into the texture matrix.
    CztTextureRecord* record = port.FindTexture(name);
    record->sScale = 0.5;
    record->tScale = 0.25;
    ASSERT_TRUE(port.BindTextureFull(name, GL_MODULATE, GL_REPEAT, GL_LINEAR));
    GLdouble matrix[16];
    // GL stores the matrix by columns, so elements 0, 5 and 10 are the diagonal: the scales of s,
    // t and r.
    glGetDoublev(GL_TEXTURE_MATRIX, matrix);
    EXPECT_DOUBLE_EQ(matrix[0], 0.5);
    EXPECT_DOUBLE_EQ(matrix[5], 0.25);
    EXPECT_DOUBLE_EQ(matrix[10], 1.0);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    // The bind has to switch to the texture matrix to load the scales. If it did not switch back,
    // the caller's next matrix call would change texture coordinates instead of the view.
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_TRUE(port.ReleaseTexture(name));
}

TEST(CztQglPort, ASizeLimitIsKeptAndALaterBindWithoutOneRebuilds) {
    REQUIRE_PORT(port);
    // A smaller GL maximum would cap the rebuilt texture, and the 2048 expected below could not be
    // reached.
    ASSERT_GE(CztOpenGLExtention::Instance().GetMaxTextureSize(), 2048);
    auto image = MakePicture<CztColor>(2048, 1100);
    const std::uint32_t name = port.CreateTextureFromImage(image.get(), 0, 0, 512);
    ASSERT_NE(name, 0u);
    const CztTextureRecord* record = port.FindTexture(name);
    EXPECT_EQ(record->fullSize, 2048);
    EXPECT_EQ(record->sizeLimit, 512);
    EXPECT_EQ(TextureLevelSize(GL_TEXTURE_WIDTH), 512);
    EXPECT_EQ(TextureLevelSize(GL_TEXTURE_HEIGHT), 512);
    EXPECT_EQ(port.GetTextureBytes(), 512 * 512 * 3);
    // The same limit keeps the texture.
    ASSERT_TRUE(port.BindTexture(name, 500, GL_MODULATE, GL_CLAMP, GL_LINEAR));
    // The bind asked for 500, not 512, and the texture built under the limit of 512 still serves.
    EXPECT_EQ(TextureLevelSize(GL_TEXTURE_WIDTH), 512);
    ASSERT_TRUE(port.BindTextureFull(name, GL_MODULATE, GL_CLAMP, GL_LINEAR));
    // Looked up again after the rebuild, so the test does not depend on the earlier pointer still
    // being good.
    record = port.FindTexture(name);
    EXPECT_EQ(record->sizeLimit, 0);
    EXPECT_EQ(TextureLevelSize(GL_TEXTURE_WIDTH), 2048);
    EXPECT_EQ(TextureLevelSize(GL_TEXTURE_HEIGHT), 1024);
    // The total is replaced, not added to: the 786432 bytes of the limited texture are gone and
    // 6291456 take their place.
    EXPECT_EQ(port.GetTextureBytes(), 2048 * 1024 * 3);
    // The rebuilt texture got its filter again, not GL's mipmapping default.
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);
    // The record reads the caller's image on a rebuild: released before the image goes.
    EXPECT_TRUE(port.ReleaseTexture(name));
    image.reset();
    EXPECT_EQ(port.GetTextureBytes(), 0);
}

TEST(CztQglPort, AFileNamedTextureIsReadAtItsFirstBind) {
    REQUIRE_PORT(port);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("gradient.jpg"));
    // Needs the ImageMagick convert program on the search path. If it cannot be started the result
    // is not 0, and the test fails rather than being skipped.
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("64x48"),
                                                            QStringLiteral("gradient:red-blue"), path}),
              0);
    const std::uint32_t name = port.CreateTextureFromFile(CztString(path.toStdString().c_str()), 0, 0, 0);
    ASSERT_NE(name, 0u);
    // Creating from a file merely reserves the name and notes the path; until the first bind there
    // is no GL texture and no bytes are counted.
    EXPECT_FALSE(port.IsTexture(name));
    EXPECT_EQ(port.GetTextureBytes(), 0);
    ASSERT_TRUE(port.BindTextureFull(name, GL_REPLACE, GL_CLAMP_TO_EDGE, GL_NEAREST));
    EXPECT_TRUE(port.IsTexture(name));
    EXPECT_EQ(TextureLevelSize(GL_TEXTURE_WIDTH), 64);
    // 48 lies midway between 32 and 64, and the tie goes up.
    EXPECT_EQ(TextureLevelSize(GL_TEXTURE_HEIGHT), 64);
    EXPECT_EQ(port.GetTextureBytes(), 64 * 64 * 3);
    EXPECT_TRUE(port.ReleaseTexture(name));

    // Creation succeeds because the file is not opened yet. The failure shows at the bind, and the
    // record stays in the table, so it still has to be released.
    const std::uint32_t missing = port.CreateTextureFromFile(CztString("/nonexistent/none.jpg"), 0, 0, 0);
    ASSERT_NE(missing, 0u);
    EXPECT_FALSE(port.BindTextureFull(missing, GL_REPLACE, GL_CLAMP_TO_EDGE, GL_NEAREST));
    EXPECT_TRUE(port.ReleaseTexture(missing));
}

TEST(CztQglPort, ByteTotalsAddUpAlsoWhenCompressed) {
    REQUIRE_PORT(port);
    auto colour = MakePicture<CztColor>(64, 64);
    auto rgba = MakePicture<CztRGBA>(32, 16);
    auto gray16 = MakePicture<CztGrayT<std::uint16_t>>(16, 16);
    // The switch is static and outlives this port. It is turned off right after the one create
    // that needs it, so that the next textures and later tests are not compressed.
    CztQglPort::SetTextureCompression(true);
    const std::uint32_t compressed = port.CreateTextureFromImage(colour.get(), 0, 0, 0);
    CztQglPort::SetTextureCompression(false);
    ASSERT_NE(compressed, 0u);
    // Has to be asked before the next create, while the compressed texture is still the bound one.
    const bool isCompressed = TextureLevelSize(GL_TEXTURE_COMPRESSED) != 0;
    // The driver may decline to compress. The record is then expected to hold the plain size, 64 *
    // 64 * 3 = 12288.
    const std::int32_t compressedBytes =
        isCompressed ? TextureLevelSize(GL_TEXTURE_COMPRESSED_IMAGE_SIZE) : 64 * 64 * 3;
    EXPECT_EQ(port.FindTexture(compressed)->byteCount, compressedBytes);
    const std::uint32_t a = port.CreateTextureFromImage(rgba.get(), 0, 0, 0);
    const std::uint32_t b = port.CreateTextureFromImage(gray16.get(), 0, 0, 0);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // The alpha picture counts four bytes a pixel, 2048 in all, and the 16-bit gray one counts a
    // single byte a pixel, 256.
    EXPECT_EQ(port.GetTextureBytes(), compressedBytes + 32 * 16 * 4 + 16 * 16);
    // Takes in a name the port did not create, with no image behind it. The byte count is believed
    // as given and goes into the total until the release.
    port.RegisterTexture(4242, nullptr, 1000, 0);
    EXPECT_EQ(port.GetTextureBytes(), compressedBytes + 32 * 16 * 4 + 16 * 16 + 1000);
    EXPECT_DOUBLE_EQ(port.FindTexture(4242)->sScale, 1.0);
    for (std::uint32_t name : {compressed, a, b, 4242u}) {
        EXPECT_TRUE(port.ReleaseTexture(name));
    }
    EXPECT_EQ(port.GetTextureBytes(), 0);
}

TEST(CztQglPort, ABoundTextureDrawsThePicture) {
    REQUIRE_PORT(port);
    // Left half red, right half blue, bottom rows green.
    auto image = std::make_unique<CztImageT<CztColor>>(64, 64);
    for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 64; ++c) {
            // Components run blue, green, red, so {0, 0, 255} is red. GetRow counts from the top
            // of the picture, which puts rows 48 to 63 at the bottom.
            image->GetRow(r)[c] = r >= 48  ? CztColor{0, 255, 0}
                                  : c < 32 ? CztColor{0, 0, 255}
                                           : CztColor{255, 0, 0};
        }
    }
    const std::uint32_t name = port.CreateTextureFromImage(image.get(), 0, 0, 0);
    glViewport(0, 0, 256, 256);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // With both matrices at identity, the quad from -1 to 1 covers the whole viewport, and each of
    // the 64 texels fills 4 x 4 pixels.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // GL_REPLACE ignores the current colour and GL_NEAREST does not mix texels, so the pixels
    // below can be compared exactly.
    ASSERT_TRUE(port.BindTextureFull(name, GL_REPLACE, GL_CLAMP_TO_EDGE, GL_NEAREST));
    // Texture row 0 is the bottom row of the picture.
    glBegin(GL_QUADS);
    glTexCoord2d(0, 0);
    glVertex2d(-1, -1);
    glTexCoord2d(1, 0);
    glVertex2d(1, -1);
    glTexCoord2d(1, 1);
    glVertex2d(1, 1);
    glTexCoord2d(0, 1);
    glVertex2d(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    const QImage drawn = port.Gl().Image();
    EXPECT_TRUE(port.Gl().SavePicture(QStringLiteral("render_bound_texture.png")));
    // QImage counts rows from the top. Pixel (20, 20) is texel column 5 in the red half, 236 is
    // column 59 in the blue half, and row 250 falls in the green strip, which covers rows 192 to
    // 255.
    EXPECT_EQ(drawn.pixelColor(20, 20), QColor(255, 0, 0));
    EXPECT_EQ(drawn.pixelColor(236, 20), QColor(0, 0, 255));
    EXPECT_EQ(drawn.pixelColor(128, 250), QColor(0, 255, 0));
    EXPECT_TRUE(port.ReleaseTexture(name));
}

// The texture read back as tight BGR rows, bottom row first.
std::vector<std::uint8_t> ReadTexture(std::uint32_t name, int width, int height) {
    // The cast comes first so that the product is computed in size_t and not in int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    glBindTexture(GL_TEXTURE_2D, name);
    // The default alignment of 4 would pad each row whose length is not a multiple of four: a
    // width of 2 would take 8 bytes instead of 6 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// What the uploader must hold: the quick resample as 8-bit BGR, tight rows bottom first.
std::vector<std::uint8_t> Expected(const CztImage& photo, int width, int height) {
    std::unique_ptr<CztImage> resampled(photo.ResampleQuick(width, height));
    // Brings gray, alpha and 16-bit photos to the one layout the texture is read back in.
    CztImageT<CztColor> colour(*resampled);
    std::vector<std::uint8_t> pixels;
    for (int r = 0; r < height; ++r) {
        // Steps by the image's own line length but copies width * 3 bytes, so any padding at the
        // end of a line is left out.
        const std::uint8_t* row =
            colour.GetPixelBuffer() + static_cast<std::ptrdiff_t>(r) * colour.GetBytesPerLine();
        pixels.insert(pixels.end(), row, row + width * 3);
    }
    return pixels;
}

TEST(CztGLTexture, BandArithmeticCoversEveryRow) {
    struct Case {
        int width, height, bands;
    };
    // There is one band per 256 pixels of width, at least one and no more than there are rows: 511
    // gives 1, 2048 gives 8, 2048 x 4 gives 4 and 4096 x 1 gives 1.
    const Case cases[] = {{1, 1, 1},      {511, 300, 1}, {512, 300, 2}, {1024, 300, 4},
                          {2048, 300, 8}, {2048, 4, 4},  {4096, 1, 1},  {16384, 1000, 64}};
    for (const Case& c : cases) {
        const int bands = CztGLTexture::ComputeBandCount(c.width, c.height);
        EXPECT_EQ(bands, c.bands) << c.width << " x " << c.height;
        int next = 0;
        for (int i = 0; i < bands; ++i) {
            std::int32_t first = 0, rows = 0;
            CztGLTexture::GetBandRows(c.height, bands, i, &first, &rows);
            // Each band must start where the one before ended. Together with the final check
            // against the height, this rules out gaps, overlaps and rows past the end, however the
            // remainder is shared out.
            EXPECT_EQ(first, next);
            EXPECT_GE(rows, 1);
            next = first + rows;
        }
        EXPECT_EQ(next, c.height) << c.width << " x " << c.height;
    }
}

TEST(CztGLTexture, APhotoUploadsInBandsOnePerSlice) {
    REQUIRE_PORT(port);
    CztGLTexture& uploader = CztGLTexture::Instance();
    // The uploader is one shared instance, so entries left by an earlier test must go first.
    uploader.Clear();
    auto photo = MakePicture<CztColor>(300, 200);
    CztGLTextureEntry* entry = uploader.Create(7, photo.get(), 2048, 64, false);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->bandCount, 8);
    // Photo 7 is still uploading, and a request for another one is turned down meanwhile.
    EXPECT_EQ(uploader.Create(8, photo.get(), 256, 64, false), nullptr);
    EXPECT_FALSE(uploader.IsComplete(8));
    EXPECT_FALSE(uploader.IsIdle());
    for (int band = 1; band <= 8; ++band) {
        EXPECT_FALSE(uploader.IsComplete(7));
        uploader.UploadNextSlice();
        // The size counts pixels, not bytes: 64 rows in 8 bands make 8 rows of 2048, so 16384 more
        // after each slice.
        EXPECT_EQ(uploader.GetUploadedSize(7), band * 8 * 2048);
    }
    EXPECT_TRUE(uploader.IsComplete(7));
    EXPECT_TRUE(uploader.IsIdle());
    const std::uint32_t name = uploader.GetTextureName(7);
    EXPECT_EQ(ReadTexture(name, 2048, 64), Expected(*photo, 2048, 64));
    // The uploader is idle by now, yet 7 still has its entry, so the same id is refused until it
    // is removed.
    EXPECT_EQ(uploader.Create(7, photo.get(), 256, 64, false), nullptr);
    EXPECT_TRUE(uploader.Remove(7));
    EXPECT_FALSE(uploader.Remove(7));
    EXPECT_EQ(uploader.GetTextureName(7), 0u);
    // Removing the entry left the GL texture alive. Entering the name in the port's table hands it
    // over, and the release then deletes it.
    port.RegisterTexture(name, nullptr, 2048 * 64 * 3, 0);
    EXPECT_TRUE(port.ReleaseTexture(name));
}

template <typename P>
void ExpectUploadsAsResampled(int width, int height) {
    GlTestPort port;
    ASSERT_TRUE(port.IsReady());
    CztGLTexture& uploader = CztGLTexture::Instance();
    uploader.Clear();
    // Neither side is a power of two, and a colour row of 257 * 3 = 771 bytes is not a multiple of
    // four, so mistakes in row stepping would show.
    auto photo = MakePicture<P>(257, 131);
    CztGLTextureEntry* entry = uploader.Create(1, photo.get(), width, height, false);
    ASSERT_NE(entry, nullptr);
    // Read before the first slice, so the loop does not depend on what uploading does to the
    // entry.
    const int bands = entry->bandCount;
    for (int i = 0; i < bands; ++i) {
        uploader.UploadNextSlice();
    }
    ASSERT_TRUE(uploader.IsComplete(1));
    EXPECT_EQ(uploader.GetUploadedSize(1), width * height);
    const std::uint32_t name = uploader.GetTextureName(1);
    EXPECT_EQ(ReadTexture(name, width, height), Expected(*photo, width, height)) << width << " x " << height;
    uploader.Remove(1);
    // This name was never registered with the port. The release still succeeds, because GL knows
    // the texture.
    EXPECT_TRUE(port.ReleaseTexture(name));
}

TEST(CztGLTexture, RemainderRowsAndFewRowsAreUploaded) {
    // 1001 rows in 8 bands leave one over (8 * 125 + 1). The second size has fewer rows than the
    // width asks bands for, so it gets 4 bands of one row.
    ExpectUploadsAsResampled<CztColor>(2048, 1001);
    ExpectUploadsAsResampled<CztColor>(2048, 4);
}

TEST(CztGLTexture, GrayAlphaAndWidePhotosUploadAsColour) {
    // The widths give 2, 4 and 4 bands; 33 and 17 rows both leave a remainder of one.
    ExpectUploadsAsResampled<CztGrayT<std::uint8_t>>(512, 30);
    ExpectUploadsAsResampled<CztRGBA>(1024, 33);
    ExpectUploadsAsResampled<CztColor16>(1024, 17);
}

TEST(CztGLTexture, ACompressedPhotoUploadsAtOnce) {
    REQUIRE_PORT(port);
    CztGLTexture& uploader = CztGLTexture::Instance();
    uploader.Clear();
    auto photo = MakePicture<CztColor>(100, 80);
    CztGLTextureEntry* entry = uploader.Create(3, photo.get(), 128, 64, true);
    ASSERT_NE(entry, nullptr);
    // No bands and no image kept: the whole texture was made inside Create, and UploadNextSlice is
    // not needed.
    EXPECT_EQ(entry->bandCount, 0);
    EXPECT_EQ(entry->image, nullptr);
    EXPECT_TRUE(uploader.IsComplete(3));
    EXPECT_TRUE(uploader.IsIdle());
    glBindTexture(GL_TEXTURE_2D, uploader.GetTextureName(3));
    if (TextureLevelSize(GL_TEXTURE_COMPRESSED)) {
        // For a compressed texture the size is GL's compressed byte count, unlike the pixel count
        // of the banded uploads.
        EXPECT_EQ(uploader.GetUploadedSize(3), TextureLevelSize(GL_TEXTURE_COMPRESSED_IMAGE_SIZE));
    }
    // Fetched before Clear, which drops the entry and with it the way to look the name up. The GL
    // texture itself survives and is released by name at the end.
    const std::uint32_t name = uploader.GetTextureName(3);
    uploader.Clear();
    EXPECT_FALSE(uploader.IsComplete(3));
    // A name known neither to the table nor to GL shows that the success on the next line means
    // something.
    EXPECT_FALSE(port.ReleaseTexture(4243));
    EXPECT_TRUE(port.ReleaseTexture(name));
}

} // namespace
