/*
 * Reads and writes Radiance RGBE pictures on a stdio stream: a text header, then pixels whose
 * three floats are packed into three mantissa bytes and one shared exponent byte. The header call
 * comes first and leaves the stream at the first pixel, where the pixel call goes on with the same
 * width. Rows 8 to 32767 pixels wide are run-length encoded channel by channel, other widths are
 * stored flat, and the reader takes flat data at any width. Functions that touch the stream return
 * 0 on success; failures pass through RgbeError, which logs them and gives the -1 to return.
 */
#include "imagefile/ztRgbe.h"

#include "foundation/ztString.h"
#include "imagefile/imagefileLog.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

enum class RgbeFault { Read, Write, Format, Memory };

// Read and Write faults take their text from errno, so the call must follow the failed one
// directly. Format and Memory faults need a message, since it is appended without a null check.
int RgbeError(RgbeFault fault, const char* message = nullptr) {
    std::string line;
    char buffer[128];
    switch (fault) {
    case RgbeFault::Read:
        line = std::string("RGBE read error: ") + strerror_r(errno, buffer, sizeof buffer);
        break;
    case RgbeFault::Write:
        line = std::string("RGBE write error: ") + strerror_r(errno, buffer, sizeof buffer);
        break;
    case RgbeFault::Format:
        line = std::string("RGBE bad file format: ") + message;
        break;
    case RgbeFault::Memory:
        line = std::string("RGBE error: ") + message;
        break;
    }
    qCWarning(lcImagefile, "%s", line.c_str());
    return -1;
}

constexpr std::size_t kLineSize = 128; // lines of at most 127 characters, as the format's readers use

// fgets keeps the line end, which the header's comparisons count on. A longer line arrives in
// pieces: one of 200 characters gives 127 and then 73, each handled as a line of its own.
bool ReadLine(std::FILE* file, char (&line)[kLineSize]) {
    return std::fgets(line, static_cast<int>(kLineSize), file) != nullptr;
}

// "KEY=" and a number after it, read in the C locale.
bool ScanFloat(const char* line, const char* key, float& out) {
    const std::size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0) {
        return false;
    }
    char* end = nullptr;
    const float v = strtof_l(line + n, &end, ZtCLocale());
    // No number after the key: out keeps its value and the line counts as not matched.
    if (end == line + n) {
        return false;
    }
    out = v;
    return true;
}

// A whole number after optional white space, in int range.
bool ScanInt(const char*& p, int& out) {
    char* end = nullptr;
    // strtol reports overflow through errno but never clears it, so a value left by an earlier
    // call would refuse a good number. The range check is needed where long is wider than int:
    // 3000000000 parses there but is refused. p moves on success only.
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        return false;
    }
    out = static_cast<int>(v);
    p = end;
    return true;
}

void SkipBlanks(const char*& p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') {
        ++p;
    }
}

// "-Y %d +X %d"
bool ScanSize(const char* line, int& height, int& width) {
    // Takes only rows from top to bottom with pixels from left to right; other axis orders are
    // refused. "-Y 480 +X 640" gives height 480 and width 640. Signs are not checked here, so the
    // caller has to refuse sizes of zero or less.
    const char* p = line;
    if (std::strncmp(p, "-Y", 2) != 0) {
        return false;
    }
    p += 2;
    if (!ScanInt(p, height)) {
        return false;
    }
    SkipBlanks(p);
    if (std::strncmp(p, "+X", 2) != 0) {
        return false;
    }
    p += 2;
    return ScanInt(p, width);
}

// A unit code held to the 16-bit range; what is no number counts as no unit.
std::int16_t UnitCode(float v) {
    // Comes before the clamp because a NaN would pass through it, and converting that to an
    // integer is undefined. Finite values lose their fraction and are held in range: 2.9 gives 2,
    // 70000 gives 32767.
    if (!std::isfinite(v)) {
        return 0;
    }
    return static_cast<std::int16_t>(std::clamp(std::trunc(v), -32768.0f, 32767.0f));
}

// Each key that parses overwrites its field, so the last of several equal keys counts. Other lines
// are ignored.
void ReadFocalKey(const char* line, RgbeFocalInfo& focal) {
    float v = 0.0f;
    if (ScanFloat(line, "FOCAL_PLANE_XRESOLUTION=", v)) {
        focal.focalPlaneXResolution = v;
    } else if (ScanFloat(line, "FOCAL_LENGTH=", v)) {
        focal.focalLength = v;
    } else if (ScanFloat(line, "FOCAL_PLANE_RESOLUTIONUNIT=", v)) {
        focal.resolutionUnit = UnitCode(v);
    } else if (ScanFloat(line, "35MM_EQUIV=", v)) {
        focal.equivalent35 = v;
    } else if (std::strncmp(line, "CAMERA=", 7) == 0) {
        // The rest of the line, blanks included, less its line end; a name must hold a character.
        std::string name(line + 7);
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        if (name.find_first_not_of(" \t\r\v\f") != std::string::npos) {
            focal.camera = std::move(name);
        }
    }
}

// The decoding factors 2^(E - 136) by exponent byte; E = 0 is black.
const std::array<float, 256>& ExponentFactors() {
    // Built on the first call, once even when several threads arrive together.
    static const std::array<float, 256> factors = [] {
        std::array<float, 256> f{};
        for (int e = 1; e < 256; ++e) {
            // 136 is the exponent bias of 128 plus 8 for mantissa bytes that count 256ths. Byte
            // 129 gives 2^-7, so a mantissa of 128 decodes to 1.0.
            f[static_cast<std::size_t>(e)] = static_cast<float>(std::ldexp(1.0, e - 136));
        }
        return f;
    }();
    return factors;
}

inline void Decode(const std::uint8_t* rgbe, float* rgb) {
    const float f = ExponentFactors()[rgbe[3]];
    rgb[0] = rgbe[0] * f;
    rgb[1] = rgbe[1] * f;
    rgb[2] = rgbe[2] * f;
}

// What is no number or negative counts as 0, infinity as the largest float.
inline float Encodable(float v) { return v > 0.0f ? std::min(v, 3.4028234e38f) : 0.0f; }

// The largest channel sets the exponent for all three. For 1.0, 0.5, 0.25, frexp gives 0.5 and e =
// 1, so scale is 128 and the bytes are 128, 64, 32, 129. The largest mantissa is at least 128
// unless the pixel is black; small channels beside a bright one lose precision. Fractions are cut
// off, not rounded.
inline void Encode(const float* rgb, std::uint8_t* rgbe) {
    const float r = Encodable(rgb[0]);
    const float g = Encodable(rgb[1]);
    const float b = Encodable(rgb[2]);
    const float v = std::max(r, std::max(g, b));
    // Near-black becomes four zero bytes. The limit lies just above 2^-107, so what passes it has
    // an exponent byte of 22 or more, well clear of the 0 that means black.
    if (v < 1e-32f) {
        rgbe[0] = rgbe[1] = rgbe[2] = rgbe[3] = 0;
        return;
    }
    int e = 0;
    const auto scale = static_cast<float>(std::frexp(v, &e) * 256.0 / v);
    rgbe[0] = static_cast<std::uint8_t>(std::min(r * scale, 255.0f));
    rgbe[1] = static_cast<std::uint8_t>(std::min(g * scale, 255.0f));
    rgbe[2] = static_cast<std::uint8_t>(std::min(b * scale, 255.0f));
    rgbe[3] = static_cast<std::uint8_t>(e + 128);
}

// Decodes in blocks of up to 4096 pixels through a stack buffer. A short read is an error, even at
// the end of the file; the blocks before it stay in data.
int ReadFlat(std::FILE* file, float* data, std::int64_t pixels) {
    std::uint8_t buffer[4096 * 4];
    while (pixels > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(pixels, 4096));
        if (std::fread(buffer, 4, n, file) != n) {
            return RgbeError(RgbeFault::Read);
        }
        for (std::size_t i = 0; i < n; ++i, data += 3) {
            Decode(buffer + 4 * i, data);
        }
        pixels -= static_cast<std::int64_t>(n);
    }
    return 0;
}

int WriteFlat(std::FILE* file, const float* data, std::int64_t pixels) {
    std::uint8_t buffer[4096 * 4];
    while (pixels > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(pixels, 4096));
        for (std::size_t i = 0; i < n; ++i, data += 3) {
            Encode(data, buffer + 4 * i);
        }
        if (std::fwrite(buffer, 4, n, file) != n) {
            return RgbeError(RgbeFault::Write);
        }
        pixels -= static_cast<std::int64_t>(n);
    }
    return 0;
}

// One channel of a row as packets: runs of 4 to 127 equal bytes, a run of 2 or 3 that exactly fills
// the gap before such a run, and literal packets of at most 128 bytes for the rest.
void EncodeChannel(const std::uint8_t* data, int n, std::vector<std::uint8_t>& out) {
    constexpr int kMinRun = 4;
    int cur = 0;
    while (cur < n) {
        int begRun = cur;
        int runCount = 0;
        int oldRunCount = 0;
        // Looks for the next run of at least 4, stepping over shorter runs whole. begRun ends at
        // that run, or at n when none is left, and oldRunCount holds the length of the last run
        // stepped over.
        while (runCount < kMinRun && begRun < n) {
            begRun += runCount;
            oldRunCount = runCount;
            runCount = 1;
            // The bounds test comes first, so data is not read past n. The limit of 127 keeps the
            // count byte 128 + runCount within 255.
            while (begRun + runCount < n && runCount < 127 && data[begRun] == data[begRun + runCount]) {
                ++runCount;
            }
        }
        // A short run gets its own packet only when it is the whole gap, taking 2 bytes instead of
        // 3 or 4. For 5 5 9 9 9 9 9 1 the output is 130 5, 133 9, 1 1.
        if (oldRunCount > 1 && oldRunCount == begRun - cur) {
            out.push_back(static_cast<std::uint8_t>(128 + oldRunCount));
            out.push_back(data[cur]);
            cur = begRun;
        }
        while (cur < begRun) {
            // 128 is still a literal count; the reader takes only bytes above 128 as runs.
            const int literal = std::min(begRun - cur, 128);
            out.push_back(static_cast<std::uint8_t>(literal));
            out.insert(out.end(), data + cur, data + cur + literal);
            cur += literal;
        }
        if (runCount >= kMinRun) {
            out.push_back(static_cast<std::uint8_t>(128 + runCount));
            out.push_back(data[begRun]);
            cur += runCount;
        }
    }
}

// Unlocks a stream locked for the unlocked byte reads of one call.
struct StreamLock {
    explicit StreamLock(std::FILE* f) : file(f) { flockfile(file); }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;
    ~StreamLock() { funlockfile(file); }
    std::FILE* file;
};

} // namespace

// width and height are set only on success. info and focal may be null; otherwise they are cleared
// first and may be partly filled when the call fails. The valid bits tell which fields the file
// supplied.
int ReadRgbeHeader(std::FILE* file, int& width, int& height, RgbeHeaderInfo* info, RgbeFocalInfo* focal) {
    if (info) {
        *info = RgbeHeaderInfo{};
    }
    if (focal) {
        *focal = RgbeFocalInfo{};
    }
    char line[kLineSize];
    if (!ReadLine(file, line)) {
        return RgbeError(RgbeFault::Read);
    }
    if (line[0] != '#' || line[1] != '?') {
        return RgbeError(RgbeFault::Format, "bad initial token");
    }
    if (info) {
        info->valid |= kRgbeValidProgramType;
        // Copies up to the first blank or the end of the line, cut so that the terminator fits.
        std::size_t i = 0;
        for (; i + 1 < sizeof info->programtype; ++i) {
            const char c = line[i + 2];
            if (c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                break;
            }
            info->programtype[i] = c;
        }
        info->programtype[i] = 0;
    }
    bool format = false;
    // The header runs up to an empty line; a stream that ends before it is a read error.
    for (;;) {
        if (!ReadLine(file, line)) {
            return RgbeError(RgbeFault::Read);
        }
        if (line[0] == 0) {
            return RgbeError(RgbeFault::Format, "no FORMAT specifier found");
        }
        if (line[0] == '\n' && line[1] == 0) {
            break;
        }
        float v = 0.0f;
        // The comparison includes the line end, so the specifier must stand alone on its line and
        // end in a bare newline.
        if (std::strcmp(line, "FORMAT=32-bit_rle_rgbe\n") == 0) {
            format = true;
        } else if (info && ScanFloat(line, "GAMMA=", v)) {
            info->gamma = v;
            info->valid |= kRgbeValidGamma;
        } else if (info && ScanFloat(line, "EXPOSURE=", v)) {
            info->exposure = v;
            info->valid |= kRgbeValidExposure;
        } else if (focal) {
            ReadFocalKey(line, *focal);
        }
    }
    if (!format) {
        return RgbeError(RgbeFault::Read);
    }
    int h = 0;
    int w = 0;
    // The size has to follow the empty line directly. After it the stream stands at the first
    // pixel byte.
    if (!ReadLine(file, line) || !ScanSize(line, h, w) || w <= 0 || h <= 0) {
        return RgbeError(RgbeFault::Format, "missing image size specifier");
    }
    width = w;
    height = h;
    return 0;
}

int WriteRgbeHeader(std::FILE* file, int width, int height, const RgbeHeaderInfo* info) {
    std::string text = "#?";
    // strnlen bounds the name by its array, in case the caller filled it without a terminator.
    text += info && (info->valid & kRgbeValidProgramType)
                ? std::string(info->programtype, strnlen(info->programtype, sizeof info->programtype))
                : std::string("RGBE");
    text += '\n';
    // to_chars ignores the locale and writes the shortest text that reads back as the same float,
    // so 2.2 comes out as "2.2".
    const auto number = [](float v) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        return std::string(buffer, result.ptr);
    };
    if (info && (info->valid & kRgbeValidGamma)) {
        text += "GAMMA=" + number(info->gamma) + "\n";
    }
    if (info && (info->valid & kRgbeValidExposure)) {
        text += "EXPOSURE=" + number(info->exposure) + "\n";
    }
    // The second newline is the empty line at which ReadRgbeHeader stops.
    text += "FORMAT=32-bit_rle_rgbe\n\n";
    text += "-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        return RgbeError(RgbeFault::Write);
    }
    return 0;
}

int ReadRgbePixels(std::FILE* file, float* data, int width, int rows) {
    if (width <= 0 || rows <= 0) {
        return 0;
    }
    // A row's width is stored in 15 bits, as the top bit of its high byte must stay clear to mark
    // an encoded row. Hence the upper limit of 32767.
    if (width < 8 || width > 0x7fff) {
        return ReadFlat(file, data, static_cast<std::int64_t>(width) * rows);
    }
    std::vector<std::uint8_t> scanline;
    try {
        scanline.resize(static_cast<std::size_t>(width) * 4);
    } catch (const std::bad_alloc&) {
        return RgbeError(RgbeFault::Memory, "unable to allocate buffer space");
    }
    const float* factors = ExponentFactors().data();
    // Held until the function returns, on every path. fread here and in ReadFlat locks the stream
    // again, which stdio allows within one thread.
    const StreamLock lock(file);
    for (; rows > 0; --rows) {
        std::uint8_t rgbe[4];
        if (std::fread(rgbe, 1, 4, file) != 4) {
            return RgbeError(RgbeFault::Read);
        }
        // An encoded row starts with 2, 2 and the width, high byte first: 2, 128 for 640. A flat
        // pixel from Encode can't look like this, since its largest mantissa is at least 128:
        // after 2, 2 the third byte would have its top bit set.
        if (rgbe[0] != 2 || rgbe[1] != 2 || (rgbe[2] & 0x80) != 0) {
            // Not run-length encoded: the rest of the picture is flat, these bytes its first pixel.
            Decode(rgbe, data);
            // rows still includes the current row, and one pixel of it has been consumed, hence
            // the minus one.
            return ReadFlat(file, data + 3, static_cast<std::int64_t>(width) * rows - 1);
        }
        if ((rgbe[2] << 8 | rgbe[3]) != width) {
            return RgbeError(RgbeFault::Format, "wrong scanline width");
        }
        // A row holds all its red bytes, then green, blue and exponents, width bytes each. p runs
        // on through the four planes, and end marks the close of the current one.
        std::uint8_t* p = scanline.data();
        for (int channel = 0; channel < 4; ++channel) {
            std::uint8_t* const end = scanline.data() + static_cast<std::ptrdiff_t>(channel + 1) * width;
            while (p < end) {
                const int c = getc_unlocked(file);
                // Every packet has at least two bytes, so both are read at once: the count, then
                // the repeated value or the first literal. 131, 7 means three sevens; 3 means
                // three literals, of which 7 would be the first.
                const int value = getc_unlocked(file);
                if (c == EOF || value == EOF) {
                    return RgbeError(RgbeFault::Read);
                }
                int count = c > 128 ? c - 128 : c;
                // Checked before anything is stored, so a packet can't run past its channel or the
                // buffer.
                if (count == 0 || count > end - p) {
                    return RgbeError(RgbeFault::Format, "bad scanline data");
                }
                if (c > 128) {
                    std::memset(p, value, static_cast<std::size_t>(count));
                    p += count;
                    continue;
                }
                *p++ = static_cast<std::uint8_t>(value);
                if (--count > 0) {
                    if (fread_unlocked(p, 1, static_cast<std::size_t>(count), file) !=
                        static_cast<std::size_t>(count)) {
                        return RgbeError(RgbeFault::Read);
                    }
                    p += count;
                }
            }
        }
        const std::uint8_t* r = scanline.data();
        const std::uint8_t* g = r + width;
        const std::uint8_t* b = g + width;
        const std::uint8_t* e = b + width;
        for (int i = 0; i < width; ++i, data += 3) {
            const float f = factors[e[i]];
            data[0] = r[i] * f;
            data[1] = g[i] * f;
            data[2] = b[i] * f;
        }
    }
    return 0;
}

int WriteRgbePixels(std::FILE* file, const float* data, int width, int rows) {
    if (width <= 0 || rows <= 0) {
        return 0;
    }
    if (width < 8 || width > 0x7fff) {
        return WriteFlat(file, data, static_cast<std::int64_t>(width) * rows);
    }
    std::vector<std::uint8_t> channels;
    std::vector<std::uint8_t> out;
    try {
        channels.resize(static_cast<std::size_t>(width) * 4);
        // Room for a row that does not compress, where each 128 literals cost one count byte: 4 +
        // 4 * (640 + 5 + 2) = 2592 bytes for a width of 640. The buffer therefore need not grow in
        // the loop, outside the try.
        out.reserve(4 + 4 * (static_cast<std::size_t>(width) + static_cast<std::size_t>(width) / 128 + 2));
    } catch (const std::bad_alloc&) {
        // Short of memory, the picture is written flat, which needs no heap buffer and which
        // ReadRgbePixels accepts at this width too.
        return WriteFlat(file, data, static_cast<std::int64_t>(width) * rows);
    }
    for (; rows > 0; --rows) {
        std::uint8_t* r = channels.data();
        std::uint8_t* g = r + width;
        std::uint8_t* b = g + width;
        std::uint8_t* e = b + width;
        for (int i = 0; i < width; ++i, data += 3) {
            std::uint8_t rgbe[4];
            Encode(data, rgbe);
            r[i] = rgbe[0];
            g[i] = rgbe[1];
            b[i] = rgbe[2];
            e[i] = rgbe[3];
        }
        // assign drops the previous row but keeps the reserved memory.
        out.assign({2, 2, static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 0xFF)});
        // Each channel is encoded by itself, so no packet crosses into the next one, which the
        // reader would refuse.
        for (int channel = 0; channel < 4; ++channel) {
            EncodeChannel(channels.data() + static_cast<std::ptrdiff_t>(channel) * width, width, out);
        }
        if (std::fwrite(out.data(), 1, out.size(), file) != out.size()) {
            return RgbeError(RgbeFault::Write);
        }
    }
    return 0;
}
