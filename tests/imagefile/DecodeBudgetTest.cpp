// Headers that claim huge pictures: a load refuses them from the header, with a message, before it
// allocates the image or lets its decoder allocate, and counts the decoder's own memory (the whole
// picture's coefficients of a progressive JPEG) in the same budget as the image.
#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "tests/imagefile/imagefileTestSupport.h"

#include <gmock/gmock.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>

namespace {

// The largest pixel block asked of the heap while installed; blocks past 16 MB are refused as an
// exhausted heap would refuse them, so that a test never takes gigabytes.
std::atomic<std::size_t> g_largestRequest{0};

void* SmallPixelHeap(std::size_t bytes, bool zeroed) {
    std::size_t seen = g_largestRequest.load();
    while (bytes > seen && !g_largestRequest.compare_exchange_weak(seen, bytes)) {
    }
    if (bytes > (std::size_t{16} << 20)) {
        return nullptr;
    }
    return zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
}

class SmallPixelHeapScope {
public:
    SmallPixelHeapScope() : m_previous(ZtSetPixelHeapAllocate(&SmallPixelHeap)) { g_largestRequest = 0; }
    ~SmallPixelHeapScope() { ZtSetPixelHeapAllocate(m_previous); }
    SmallPixelHeapScope(const SmallPixelHeapScope&) = delete;
    SmallPixelHeapScope& operator=(const SmallPixelHeapScope&) = delete;

private:
    ZtPixelHeapAllocate m_previous;
};

void Put16(std::string& s, int v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}

void Put32(std::string& s, std::uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        s += static_cast<char>(v >> shift);
    }
}

// A JPEG of our own bytes that declares any size and holds almost nothing: a quantisation table,
// the frame header, one-code DC and AC tables, the first scan's header, two bytes of scan data.
// Progressive files keep the coefficients of the whole picture while they decode.
std::string JpegDeclaring(bool progressive, int width, int height, int components) {
    std::string s = "\xFF\xD8";
    s += "\xFF\xDB";
    Put16(s, 67);
    s += '\0';
    s += std::string(64, '\x01');
    s += progressive ? "\xFF\xC2" : "\xFF\xC0";
    Put16(s, 8 + 3 * components);
    s += '\x08';
    Put16(s, height);
    Put16(s, width);
    s += static_cast<char>(components);
    for (int c = 1; c <= components; ++c) {
        s += {static_cast<char>(c), '\x11', '\0'};
    }
    for (const char tableClass : {'\x00', '\x10'}) {
        s += "\xFF\xC4";
        Put16(s, 20);
        s += tableClass;
        s += '\x01';
        s += std::string(15, '\0');
        s += '\0'; // the one code's value
    }
    s += "\xFF\xDA";
    Put16(s, 6 + 2 * components);
    s += static_cast<char>(components);
    for (int c = 1; c <= components; ++c) {
        s += {static_cast<char>(c), '\0'};
    }
    s += {'\0', progressive ? '\0' : '\x3F', '\0'}; // DC only when progressive, else the whole block
    s += std::string(2, '\0');
    return s + "\xFF\xD9";
}

// A PNG of our own bytes: the signature, the header chunk of the size and colour type, an empty
// data chunk, the end.
std::string PngDeclaring(std::uint32_t width, std::uint32_t height, int colorType) {
    const auto chunk = [](const std::string& type, const std::string& data) {
        std::string c;
        Put32(c, static_cast<std::uint32_t>(data.size()), true);
        const std::string body = type + data;
        c += body;
        Put32(c,
              static_cast<std::uint32_t>(
                  crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))),
              true);
        return c;
    };
    std::string header;
    Put32(header, width, true);
    Put32(header, height, true);
    header += {'\x08', static_cast<char>(colorType), '\0', '\0', '\0'};
    return "\x89PNG\r\n\x1A\n" + chunk("IHDR", header) + chunk("IDAT", "") + chunk("IEND", "");
}

// A little-endian 8-bit gray TIFF of our own bytes declaring any size over a 16-byte strip.
std::string TiffDeclaring(std::uint32_t width, std::uint32_t height) {
    struct Entry {
        int tag, type;
        std::uint32_t value;
    };
    const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},      {259, 3, 1}, {262, 3, 1},
                             {273, 4, 122},   {277, 3, 1},      {278, 4, height}, {279, 4, 16}};
    std::string s = "II";
    s += {'\x2A', '\0'};
    Put32(s, 8, false);
    s += {static_cast<char>(std::size(entries)), '\0'};
    for (const Entry& e : entries) {
        s += {static_cast<char>(e.tag), static_cast<char>(e.tag >> 8), static_cast<char>(e.type), '\0'};
        Put32(s, 1, false);
        Put32(s, e.value, false); // shorts sit in the first two bytes, little-endian
    }
    Put32(s, 0, false);
    return s + std::string(16, '\0'); // the strip, at offset 8 + 2 + 9 x 12 + 4 = 122
}

struct BudgetCase {
    const char* name;
    std::string bytes;
    std::string message; // the one line on standard error, after its category
    bool imageRequested; // refused by the heap rather than from the header
};

} // namespace

TEST(DecodeBudget, HugeHeadersAreRefusedBeforeAnythingIsAllocated) {
    const std::vector<BudgetCase> cases = {
        // 1 GB of gray pixels and 2 GB of coefficients from a file of about a hundred bytes.
        {"progressive JPEG of 32000 x 32000", JpegDeclaring(true, 32000, 32000, 1),
         "JPEG: the picture of 32000 x 32000 pixels is larger than the 536870912 pixels an image may have.\n",
         false},
        // Within the pixel cap, but 768 MB of pixels and 1.5 GB of coefficients.
        {"progressive colour JPEG of 16000 x 16000", JpegDeclaring(true, 16000, 16000, 3),
         "JPEG: the picture of 16000 x 16000 pixels needs 2200 MB with its decoder, more than the 2047 MB a "
         "load "
         "may take.\n",
         false},
        // The same size decoded line by line fits the budget: only the heap says no.
        {"baseline colour JPEG of 16000 x 16000", JpegDeclaring(false, 16000, 16000, 3),
         "JPEG: not enough memory for a picture of 16000 x 16000 pixels.\n", true},
        {"PNG of 100000 x 100000", PngDeclaring(100000, 100000, 2),
         "PNG: the picture of 100000 x 100000 pixels is larger than the 536870912 pixels an image may "
         "have.\n",
         false},
        {"RGBA PNG of 20000 x 20000", PngDeclaring(20000, 20000, 6),
         "PNG: not enough memory for a picture of 20000 x 20000 pixels.\n", true},
        // Float RGBA of 2.3 GB, in a file just long enough to be plausible for it.
        {"Radiance HDR of 12000 x 12000",
         "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 12000 +X 12000\n" + std::string(9000000, '\0'),
         "HDR: the picture of 12000 x 12000 pixels needs 2210 MB with its decoder, more than the 2047 MB a "
         "load may take.\n",
         false},
        {"TIFF of 100000 x 100000", TiffDeclaring(100000, 100000),
         "TIFF: the picture of 100000 x 100000 pixels is larger than the 536870912 pixels an image may "
         "have.\n",
         false},
    };
    ZtTestFolder folder;
    const SmallPixelHeapScope heap;
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CztString path = folder / "huge";
        ASSERT_TRUE(ZtTestWrite(path, c.bytes));
        g_largestRequest = 0;
        std::unique_ptr<CztImage> image;
        EXPECT_EQ(StderrOf([&] { image = LoadFile(path); }), "kilvo.imagefile: " + c.message);
        EXPECT_EQ(image, nullptr);
        if (c.imageRequested) {
            EXPECT_GT(g_largestRequest.load(), std::size_t{16} << 20);
        } else {
            EXPECT_EQ(g_largestRequest.load(), 0u) << "pixels were asked for";
        }
    }
}

// A window needs only its own pixels, but a progressive decoder still keeps the whole picture's
// coefficients: those, and the pixel cap, refuse a window too.
TEST(DecodeBudget, WindowsCountTheirDecoderToo) {
    ZtTestFolder folder;
    const SmallPixelHeapScope heap;
    const CztString path = folder / "huge.jpg";

    // 400 million pixels, within the cap, but 2.4 GB of coefficients.
    ASSERT_TRUE(ZtTestWrite(path, JpegDeclaring(true, 20000, 20000, 3)));
    std::unique_ptr<CztImage> window;
    EXPECT_EQ(StderrOf([&] { window = LoadFileWindow(path, 0, 0, 8, 8); }),
              "kilvo.imagefile: JPEG: the picture of 20000 x 20000 pixels needs 2292 MB with its decoder, "
              "more than the 2047 MB a load may take.\n");
    EXPECT_EQ(window, nullptr);

    ASSERT_TRUE(ZtTestWrite(path, JpegDeclaring(true, 32000, 32000, 1)));
    EXPECT_THAT(StderrOf([&] { window = LoadFileWindow(path, 0, 0, 8, 8); }),
                testing::HasSubstr("is larger than the 536870912 pixels"));
    EXPECT_EQ(window, nullptr);
    // The header itself still answers: only decoding is refused.
    ImageLoaderRegistry registry;
    int width = 0;
    int height = 0;
    EXPECT_TRUE(registry.GetImageSize(path, &width, &height));
    EXPECT_EQ(width, 32000);
    EXPECT_EQ(height, 32000);

    // A baseline file decodes a window line by line: 8 x 8 pixels of a picture within the cap load.
    ASSERT_TRUE(ZtTestWrite(path, JpegDeclaring(false, 16000, 16000, 3)));
    StderrOf([&] { window = LoadFileWindow(path, 0, 0, 8, 8); });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetWidth(), 8);
    EXPECT_EQ(g_largestRequest.load(), 8u * 3 * 8);
}

namespace {

// The memory the decode budget sees while installed, in place of the machine's.
std::atomic<std::uint64_t> g_machineMemory{0};

std::uint64_t MachineMemory() { return g_machineMemory.load(); }

class MachineMemoryScope {
public:
    explicit MachineMemoryScope(std::uint64_t bytes) : m_previous(ZtSetDecodeMemoryReader(&MachineMemory)) {
        g_machineMemory = bytes;
    }
    ~MachineMemoryScope() { ZtSetDecodeMemoryReader(m_previous); }
    MachineMemoryScope(const MachineMemoryScope&) = delete;
    MachineMemoryScope& operator=(const MachineMemoryScope&) = delete;

private:
    ZtDecodeMemoryReader m_previous;
};

constexpr std::uint64_t kGigabyte = std::uint64_t{1} << 30;

struct MemoryCase {
    const char* name;
    std::uint64_t memory; // 0: cannot be read
    std::string bytes;
    bool window;         // an 8 x 8 window rather than the whole picture
    std::string message; // after the category; "@" stands for the file's path
    bool imageRequested;
};

} // namespace

// Within the fixed limits a header may still claim more than the machine can spare: the load is
// refused from the header, naming the file, when image and decoder need more than half the memory.
TEST(DecodeBudget, PicturesBeyondHalfTheMemoryAreRefusedFromTheHeader) {
    const std::string jpeg23000 = JpegDeclaring(false, 23000, 23000, 3);
    const std::vector<MemoryCase> cases = {
        // 1.5 GB of pixels from a few hundred bytes, on a machine of 2 GB.
        {"baseline colour JPEG on 2 GB", 2 * kGigabyte, jpeg23000, false,
         "JPEG: @: the picture of 23000 x 23000 pixels needs 1517 MB with its decoder, more than half of the "
         "2048 MB of memory the program may use.\n",
         false},
        // Where the memory allows it the heap is asked (and here refuses).
        {"baseline colour JPEG on 64 GB", 64 * kGigabyte, jpeg23000, false,
         "JPEG: not enough memory for a picture of 23000 x 23000 pixels.\n", true},
        {"baseline colour JPEG, memory unknown", 0, jpeg23000, false,
         "JPEG: not enough memory for a picture of 23000 x 23000 pixels.\n", true},
        {"RGBA PNG on 2 GB", 2 * kGigabyte, PngDeclaring(20000, 20000, 6), false,
         "PNG: @: the picture of 20000 x 20000 pixels needs 1526 MB with its decoder, more than half of the "
         "2048 MB of memory the program may use.\n",
         false},
        // The fixed limit is told first, whatever the machine.
        {"progressive colour JPEG on 2 GB", 2 * kGigabyte, JpegDeclaring(true, 16000, 16000, 3), false,
         "JPEG: the picture of 16000 x 16000 pixels needs 2200 MB with its decoder, more than the 2047 MB a "
         "load may take.\n",
         false},
        // A window's decoder keeps the whole picture's coefficients of a progressive file.
        {"window of a progressive JPEG on 1 GB", kGigabyte, JpegDeclaring(true, 12000, 12000, 3), true,
         "JPEG: @: the picture of 12000 x 12000 pixels needs 826 MB with its decoder, more than half of the "
         "1024 MB of memory the program may use.\n",
         false},
    };
    ZtTestFolder folder;
    const SmallPixelHeapScope heap;
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MachineMemoryScope memory(c.memory);
        const CztString path = folder / "huge";
        ASSERT_TRUE(ZtTestWrite(path, c.bytes));
        g_largestRequest = 0;
        std::unique_ptr<CztImage> image;
        const std::string said =
            StderrOf([&] { image = c.window ? LoadFileWindow(path, 0, 0, 8, 8) : LoadFile(path); });
        std::string expected = c.message;
        if (const auto at = expected.find('@'); at != std::string::npos) {
            expected.replace(at, 1, path.ToUtf8());
        }
        EXPECT_EQ(said, "kilvo.imagefile: " + expected);
        EXPECT_EQ(image, nullptr);
        if (c.imageRequested) {
            EXPECT_GT(g_largestRequest.load(), std::size_t{16} << 20);
        } else {
            EXPECT_EQ(g_largestRequest.load(), 0u) << "pixels were asked for";
        }
    }
}
