// The EXIF read and 35 mm focal estimate of photo import and shot loading: 1,000 JPEGs with a
// typical camera EXIF block (IFD0, an Exif directory with a maker note, a thumbnail in IFD1, GPS),
// through estimateFocal35, beside libexif reading the same files (exif_loader_write_file) and looking
// up the same tags for the same estimate. The files are made at start-up in the temporary folder.
#include "bench/benchRatio.h"
#include "image/ztImage.h"
#include "imagefile/exif/ztCameraTable.h"
#include "imagefile/exif/ztExifTagList.h"
#include "imagefile/exif/ztFocal35.h"
#include "imagefile/savers/ztJPGSaver.h"

#include <benchmark/benchmark.h>
#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <libexif/exif-utils.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Files written, and the item count per pass that both benchmarks report. Changing it scales both
// sides alike.
constexpr int kFiles = 1000;

// A big-endian TIFF block written entry by entry: IFD0, IFD1, the Exif and GPS directories, then
// the data of values longer than four bytes.
class Block {
public:
    struct Entry {
        // The count is in elements of the type, not bytes: one rational has count 1 and an 8-byte
        // value. The value already holds big-endian bytes, so Build copies it without looking at
        // the type.
        std::uint16_t tag, type;
        std::uint32_t count;
        std::string value;
    };

    // High byte first, and bits above the low 16 are dropped: 0x1234 gives the bytes 12 34. U32
    // builds on this, so the byte order of the whole block is decided here and must agree with the
    // "MM" that Build writes.
    static std::string U16(std::uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
    static std::string U32(std::uint32_t v) { return U16(v >> 16) + U16(v & 0xFFFF); }
    // The second field of each of these helpers is the TIFF type code: 2 ASCII, 3 SHORT, 4 LONG, 5
    // RATIONAL, 7 UNDEFINED.
    static Entry Short(std::uint16_t tag, std::uint16_t v) { return {tag, 3, 1, U16(v)}; }
    static Entry Long(std::uint16_t tag, std::uint32_t v) { return {tag, 4, 1, U32(v)}; }
    static Entry Rational(std::uint16_t tag, std::uint32_t n, std::uint32_t d) {
        return {tag, 5, 1, U32(n) + U32(d)};
    }
    // ASCII counts include the terminating NUL, so "Canon" is stored as 6 bytes with count 6.
    static Entry Ascii(std::uint16_t tag, const std::string& s) {
        return {tag, 2, static_cast<std::uint32_t>(s.size() + 1), s + '\0'};
    }
    static Entry Undefined(std::uint16_t tag, const std::string& s) {
        return {tag, 7, static_cast<std::uint32_t>(s.size()), s};
    }

    // The index carries meaning in Build: 1 is chained from 0, while 2 and 3 are reached through
    // the pointer tags 34665 and 34853. Build adds those two entries itself, so callers leave them
    // out.
    std::vector<Entry> dirs[4]; // IFD0, IFD1, Exif, GPS

    // Lays the block out in two passes: first the size and offset of each directory, then the
    // bytes. It appends the pointer entries to dirs[0], so it is meant to run once per Block.
    std::string Build() {
        // The pointers go in with value 0 before anything is measured, because each entry adds 12
        // bytes to IFD0 and so moves every directory behind it.
        dirs[0].push_back(Long(34665, 0));
        dirs[0].push_back(Long(34853, 0));
        std::uint32_t offsets[4] = {};
        // Directories start after the 8-byte header: "MM", the number 42 and the offset of IFD0.
        std::uint32_t at = 8;
        for (int i = 0; i < 4; ++i) {
            // TIFF wants the entries of a directory in ascending tag order. This also puts the
            // appended pointers in their place.
            std::sort(dirs[i].begin(), dirs[i].end(),
                      [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
            offsets[i] = at;
            // A directory is a 2-byte entry count, 12 bytes per entry and a 4-byte link to the
            // next one. With the 10 entries of CameraExif's IFD0 that is 126 bytes, so IFD1 starts
            // at 134. After the loop, at is where the long values begin.
            at += static_cast<std::uint32_t>(2 + 12 * dirs[i].size() + 4);
        }
        // The offsets are known now. Replacing one 4-byte value by another keeps it inline, so
        // nothing measured above shifts.
        for (Entry& e : dirs[0]) {
            if (e.tag == 34665) {
                e.value = U32(offsets[2]);
            } else if (e.tag == 34853) {
                e.value = U32(offsets[3]);
            }
        }
        std::string body;
        std::string data;
        for (int i = 0; i < 4; ++i) {
            body += U16(static_cast<std::uint32_t>(dirs[i].size()));
            for (const Entry& e : dirs[i]) {
                body += U16(e.tag) + U16(e.type) + U32(e.count);
                // Values of up to four bytes sit in the entry itself, left-aligned and
                // zero-filled: the SHORT 1 becomes 00 01 00 00. Longer ones go to the data area
                // and the entry holds their offset from the start of the block.
                if (e.value.size() <= 4) {
                    body += e.value + std::string(4 - e.value.size(), '\0');
                } else {
                    body += U32(at + static_cast<std::uint32_t>(data.size()));
                    data += e.value;
                    // Rounds up to an even length, as TIFF value offsets must be even: the 13
                    // bytes of "Canon EOS 5D" with its NUL take 14.
                    data.resize((data.size() + 1) / 2 * 2, '\0');
                }
            }
            // Only IFD0 links onward, to IFD1; a link of 0 ends the chain for the others.
            body += U32(i == 0 ? offsets[1] : 0);
        }
        return "MM" + U16(42) + U32(8) + body + data;
    }
};

// What a Canon camera writes, FocalLengthIn35mmFilm 0 included, so that the estimate takes the
// camera table's crop factor. The maker note is an empty directory padded to 2 KB, which libexif
// parses as Canon's; the thumbnail is 6 KB.
std::string CameraExif(std::uint32_t serial) {
    // The serial varies only the seconds, 10 to 59 and thus always two digits, and the focal
    // length, 24 to 103 mm. Every block therefore has the same size and layout.
    Block b;
    b.dirs[0] = {Block::Ascii(271, "Canon"),
                 Block::Ascii(272, "Canon EOS 5D"),
                 Block::Short(274, 1),
                 Block::Rational(282, 72, 1),
                 Block::Rational(283, 72, 1),
                 Block::Short(296, 2),
                 Block::Ascii(306, "2024:05:17 10:21:" + std::to_string(10 + serial % 50)),
                 Block::Short(531, 2)};
    // Tag 513 is the thumbnail's offset, a 0 filled in after Build. Tag 514 is its length and must
    // equal the bytes appended at the end: 2 + 6140 + 2 = 6144.
    b.dirs[1] = {Block::Short(259, 6), Block::Rational(282, 72, 1), Block::Rational(283, 72, 1),
                 Block::Short(296, 2), Block::Long(513, 0),         Block::Long(514, 6144)};
    b.dirs[2] = {Block::Rational(33434, 1, 250),
                 Block::Rational(33437, 56, 10),
                 Block::Short(34850, 3),
                 Block::Short(34855, 400),
                 Block::Undefined(36864, "0221"),
                 Block::Ascii(36867, "2024:05:17 10:21:33"),
                 Block::Ascii(36868, "2024:05:17 10:21:33"),
                 Block::Undefined(37121, std::string("\1\2\3\0", 4)),
                 Block::Rational(37377, 262144, 32768),
                 Block::Rational(37378, 327680, 65536),
                 Block::Rational(37380, 0, 1),
                 Block::Rational(37381, 3, 1),
                 Block::Short(37383, 5),
                 Block::Short(37385, 16),
                 Block::Rational(37386, 24 + serial % 80, 1),
                 Block::Undefined(37500, std::string(6, '\0') + std::string(2042, '\x11')),
                 Block::Undefined(37510, std::string(264, '\0')),
                 Block::Undefined(40960, "0100"),
                 Block::Short(40961, 1),
                 Block::Long(40962, 4368),
                 Block::Long(40963, 2912),
                 Block::Rational(41486, 4368000, 1415),
                 Block::Rational(41487, 2912000, 942),
                 Block::Short(41488, 2),
                 Block::Short(41495, 2),
                 Block::Short(41985, 0),
                 Block::Short(41986, 0),
                 Block::Short(41987, 0),
                 Block::Short(41989, 0),
                 Block::Short(41990, 0)};
    // The byte and triple-rational entries have no helper and are spelled out. The explicit length
    // 4 keeps the zero bytes, at which a plain literal would end.
    b.dirs[3] = {
        {0, 1, 4, std::string("\2\3\0\0", 4)},
        Block::Ascii(1, "N"),
        {2, 5, 3,
         Block::U32(48) + Block::U32(1) + Block::U32(51) + Block::U32(1) + Block::U32(2) + Block::U32(1)},
        Block::Ascii(3, "E"),
        {4, 5, 3,
         Block::U32(2) + Block::U32(1) + Block::U32(21) + Block::U32(1) + Block::U32(4) + Block::U32(1)}};
    std::string block = b.Build();
    // The thumbnail's offset points at its bytes, placed at the end of the block.
    const std::string thumbnail =
        std::string("\xFF\xD8", 2) + std::string(6140, '\x55') + std::string("\xFF\xD9", 2);
    // The thumbnail is appended directly after the block, so the block's present size is its
    // offset. Offsets count from the "MM", not from the start of the JPEG file.
    const std::uint32_t thumbnailAt = static_cast<std::uint32_t>(block.size());
    // The 12 bytes of the entry as Build wrote it: tag 513, type LONG, count 1, value 0.
    // Directories come before the long values, so the search meets the entry before any value
    // data.
    const std::string marker = Block::U16(513) + Block::U16(4) + Block::U32(1) + Block::U32(0);
    const std::size_t field = block.find(marker);
    if (field != std::string::npos) {
        // The value is the last four of the entry's 12 bytes, after tag, type and count. An
        // overwrite of equal length leaves all other offsets valid.
        block.replace(field + 8, 4, Block::U32(thumbnailAt));
    }
    return block + thumbnail;
}

// The photos, written once into the temporary folder and removed at exit: a small picture of our
// saver with the EXIF segment after its JFIF segment, as cameras and editors lay it out.
const std::vector<std::string>& Photos() {
    struct Folder {
        Folder() {
            // The process id keeps runs that overlap from sharing a folder, which matters because
            // the destructor deletes it whole.
            root =
                std::filesystem::temp_directory_path() / ("kilvo-bench-exif-" + std::to_string(::getpid()));
            std::filesystem::create_directories(root);
            CztImageT<CztColor> picture(320, 240);
            for (int r = 0; r < 240; ++r) {
                for (int c = 0; c < 320; ++c) {
                    const auto v = static_cast<std::uint8_t>(
                        std::clamp(128 + 100 * std::sin(c * 0.05 + r * 0.03), 0.0, 255.0));
                    picture.GetRow(r)[c] =
                        CztColor{v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(c)};
                }
            }
            const std::string plainPath = (root / "plain.jpg").string();
            CztJPGSaver saver;
            if (!saver.Save(&picture, CztString(plainPath))) {
                std::fprintf(stderr, "cannot write %s\n", plainPath.c_str());
                std::exit(1);
            }
            std::ifstream in(plainPath, std::ios::binary);
            const std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (int i = 0; i < kFiles; ++i) {
                // An EXIF segment opens with "Exif" and two zero bytes; the TIFF block follows
                // them.
                const std::string block =
                    "Exif" + std::string(2, '\0') + CameraExif(static_cast<std::uint32_t>(i));
                // A JPEG segment length counts its own two bytes but not the marker FF E1. It has
                // to fit in 16 bits: here the block and thumbnail are 9,332 bytes, plus 6 and 2
                // gives 9,340, written as 24 7C.
                const std::size_t length = block.size() + 2;
                const std::string segment = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
                                            static_cast<char>(length & 0xFF) + block;
                paths.push_back((root / ("photo" + std::to_string(i) + ".jpg")).string());
                std::ofstream out(paths.back(), std::ios::binary);
                // The first 20 bytes are the 2-byte start marker and an 18-byte JFIF segment
                // without a thumbnail. If the saver wrote a JFIF segment of another size, this cut
                // would have to move with it.
                out << plain.substr(0, 20) << segment << plain.substr(20);
            }
            // Built along with the files, so its cost stays outside the timed loops: both
            // benchmarks call Photos() before their first iteration.
            buildBuiltInCameraTable();
        }
        ~Folder() { std::filesystem::remove_all(root); }
        std::filesystem::path root;
        std::vector<std::string> paths;
    };
    // Made on the first call and shared by both benchmarks, so each reads the very same files. The
    // destructor runs at normal exit.
    static const Folder folder;
    return folder.paths;
}

void BM_Focal35Estimate(benchmark::State& state) {
    const std::vector<std::string>& photos = Photos();
    // Converted ahead of the loop, so that building the path strings is not timed.
    std::vector<CztString> paths(photos.begin(), photos.end());
    for (auto _ : state) {
        double sum = 0.0;
        for (const CztString& path : paths) {
            CztExifTagList list;
            // Result 4 stands for the camera table's crop factor. Any other result would mean that
            // a different branch is being timed than the one the files were made for, so the run
            // is stopped.
            if (estimateFocal35(path, list) != 4) {
                state.SkipWithError("the estimate did not use the camera table");
                return;
            }
            double focal = 0.0;
            // The estimate is read back from the list under the 35 mm tag.
            list.GetRational(CztExifTagList::kFocal35Tag, focal);
            sum += focal;
        }
        // Keeps the compiler from dropping the work whose only result is the sum.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_Focal35Estimate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Reads the first component of a SHORT or RATIONAL as a double; found is false when the tag is
// missing, empty or of another format. SHORT is accepted because the 35 mm tag is stored that way.
// libexif leaves entry data in the file's byte order, hence the order argument. The entry belongs
// to data and is not released here.
double Rational(ExifData* data, ExifIfd ifd, ExifTag tag, ExifByteOrder order, bool& found) {
    const ExifEntry* e = exif_content_get_entry(data->ifd[ifd], tag);
    found = e && e->components > 0;
    if (!found) {
        return 0.0;
    }
    if (e->format == EXIF_FORMAT_SHORT) {
        return exif_get_short(e->data, order);
    }
    if (e->format != EXIF_FORMAT_RATIONAL) {
        found = false;
        return 0.0;
    }
    const ExifRational r = exif_get_rational(e->data, order);
    return static_cast<double>(r.numerator) / r.denominator;
}

// Companion of Rational for whole numbers. The pixel dimensions may be stored as SHORT or LONG, so
// the format decides how many bytes are read.
int Integer(ExifData* data, ExifIfd ifd, ExifTag tag, ExifByteOrder order, bool& found) {
    const ExifEntry* e = exif_content_get_entry(data->ifd[ifd], tag);
    found = e && e->components > 0;
    if (!found) {
        return 0;
    }
    return e->format == EXIF_FORMAT_LONG ? static_cast<int>(exif_get_long(e->data, order))
                                         : exif_get_short(e->data, order);
}

// The same estimate on libexif's reading: the 35 mm tag, then FocalLength times the crop factor
// of the Model, then the focal plane, then the focal length alone.
double LibexifEstimate(const char* path) {
    ExifLoader* loader = exif_loader_new();
    exif_loader_write_file(loader, path);
    ExifData* data = exif_loader_get_data(loader);
    // The data holds its own reference, so the loader can go at once; the data is released at the
    // end of the function.
    exif_loader_unref(loader);
    if (!data) {
        // Negative marks a file without EXIF data, which BM_Focal35Libexif checks for.
        return -1.0;
    }
    const ExifByteOrder order = exif_data_get_byte_order(data);
    bool found = false;
    double estimate = Rational(data, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH_IN_35MM_FILM, order, found);
    // Tests the value rather than found, so a missing tag and a stored 0, as in these files, both
    // go on to the next method.
    if (estimate == 0.0) {
        // From here on found tells whether FocalLength exists; the value left by the 35 mm tag is
        // overwritten.
        const double f = Rational(data, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH, order, found);
        const ExifEntry* model = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_MODEL);
        // The Model bytes need not end in a NUL, so strnlen stops at the entry's size. A crop of
        // -1.0 means that there is no factor for this model.
        const double crop = model ? cameraCropFactor(CztString(std::string(
                                        reinterpret_cast<const char*>(model->data),
                                        strnlen(reinterpret_cast<const char*>(model->data), model->size))))
                                  : -1.0;
        if (!found) {
            estimate = 35.0;
        } else if (crop != -1.0) {
            estimate = f * crop;
        } else {
            bool haveR = false, haveU = false, haveY = false, haveX = false;
            const double r = Rational(data, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_PLANE_Y_RESOLUTION, order, haveR);
            const int unit = Integer(data, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_PLANE_RESOLUTION_UNIT, order, haveU);
            const int y = Integer(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, order, haveY);
            const int x = Integer(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, order, haveX);
            // Pixels divided by pixels per unit give the sensor's short side in units; unit 3 is
            // centimetres, otherwise inches are taken. With 2912 pixels at 2912000/942 per inch
            // that is 0.942 in or 23.93 mm, so a 50 mm lens gives 50 / 23.93 * 24, about 50.15.
            // Without usable plane data, short focal lengths are scaled by 5 and the rest by 2: 8
            // becomes 40, 50 becomes 100.
            estimate = haveR && haveU && haveY && r != 0.0
                           ? f / ((unit == 3 ? 10.0 : 25.4) * std::min(x, y) / r) * 24.0
                           : (f < 12.0 ? f * 5.0 : f * 2.0);
        }
    }
    exif_data_unref(data);
    // Cuts to three decimals without rounding: 50.1537 becomes 50.153.
    return std::trunc(estimate * 1000.0) / 1000.0;
}

void BM_Focal35Libexif(benchmark::State& state) {
    const std::vector<std::string>& photos = Photos();
    for (auto _ : state) {
        double sum = 0.0;
        for (const std::string& path : photos) {
            const double focal = LibexifEstimate(path.c_str());
            if (focal < 0.0) {
                state.SkipWithError("libexif found no EXIF data");
                return;
            }
            sum += focal;
        }
        benchmark::DoNotOptimize(sum);
    }
    // One item is one photo, so the reported rate is photos per second, as in BM_Focal35Estimate.
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_Focal35Libexif)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The names must match the registered ones in full. MinTime(2.0) adds the suffix
// "/min_time:2.000", so a change of the minimum time above has to be repeated here.
const KilvoBenchPairRegistration pair("BM_Focal35Estimate/min_time:2.000",
                                      "BM_Focal35Libexif/min_time:2.000");

} // namespace
