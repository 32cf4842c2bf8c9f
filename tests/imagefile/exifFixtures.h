#pragma once

// Hand-built EXIF blocks for the EXIF, focal and copy tests: TIFF directories written byte by byte
// in either byte order, wrapped as a TIFF file or into the APP1 segment of a small JPEG; and quiet
// runs of the cross-checks' peer tools (exiftool's JSON answers, ImageMagick).
#include "imagefile/savers/ztJPGSaver.h"
#include "tests/imagefile/imagefileTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// One directory entry: the value bytes are given in file order (Encode them with the block's order).
struct ExifFixtureEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::string value; // at most 4 bytes inline, else placed in the data area
    // Written as given into the value field, whatever its size says (a forged offset or count).
    bool rawField = false;
};

class ExifFixtureBlock {
public:
    explicit ExifFixtureBlock(bool little) : m_bLittle(little) {}

    bool Little() const { return m_bLittle; }

    std::string U16(std::uint32_t v) const { return Bytes(v, 2); }
    std::string U32(std::uint32_t v) const { return Bytes(v, 4); }

    ExifFixtureEntry Short(std::uint16_t tag, std::uint16_t v) const { return {tag, 3, 1, U16(v)}; }
    ExifFixtureEntry SShort(std::uint16_t tag, std::int16_t v) const {
        return {tag, 8, 1, U16(static_cast<std::uint16_t>(v))};
    }
    ExifFixtureEntry Long(std::uint16_t tag, std::uint32_t v) const { return {tag, 4, 1, U32(v)}; }
    ExifFixtureEntry Rational(std::uint16_t tag, std::uint32_t n, std::uint32_t d) const {
        return {tag, 5, 1, U32(n) + U32(d)};
    }
    // ASCII with or without its null byte; the count covers what is written.
    ExifFixtureEntry Ascii(std::uint16_t tag, const std::string& text, bool withNull = true) const {
        std::string v = text;
        if (withNull) {
            v.push_back('\0');
        }
        return {tag, 2, static_cast<std::uint32_t>(v.size()), v};
    }
    ExifFixtureEntry Undefined(std::uint16_t tag, const std::string& bytes) const {
        return {tag, 7, static_cast<std::uint32_t>(bytes.size()), bytes};
    }

    std::vector<ExifFixtureEntry> ifd0, exif, ifd1, gps;

    // The TIFF block: header, IFD0 (with the Exif and GPS pointers when those are not empty), IFD1,
    // the Exif and GPS directories, then the data area.
    std::string Build() const {
        std::vector<ExifFixtureEntry> zero = ifd0;
        if (!exif.empty()) {
            zero.push_back(Long(34665, 0));
        }
        if (!gps.empty()) {
            zero.push_back(Long(34853, 0));
        }
        const std::vector<ExifFixtureEntry>* dirs[] = {&zero, &ifd1, &exif, &gps};
        std::uint32_t offsets[4] = {};
        std::uint32_t at = 8;
        for (int i = 0; i < 4; ++i) {
            if (i == 0 || !dirs[i]->empty()) {
                offsets[i] = at;
                at += static_cast<std::uint32_t>(2 + 12 * dirs[i]->size() + 4);
            }
        }
        for (ExifFixtureEntry& e : zero) {
            if (e.tag == 34665) {
                e.value = U32(offsets[2]);
            } else if (e.tag == 34853) {
                e.value = U32(offsets[3]);
            }
        }
        std::string head = (m_bLittle ? std::string("II") : std::string("MM")) + U16(42) + U32(8);
        std::string data;
        std::string body;
        for (int i = 0; i < 4; ++i) {
            if (offsets[i] == 0) {
                continue;
            }
            std::vector<ExifFixtureEntry> sorted = *dirs[i];
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const auto& a, const auto& b) { return a.tag < b.tag; });
            body += U16(static_cast<std::uint32_t>(sorted.size()));
            for (const ExifFixtureEntry& e : sorted) {
                body += U16(e.tag) + U16(e.type) + U32(e.count);
                if (e.rawField || e.value.size() <= 4) {
                    std::string field = e.value;
                    field.resize(4, '\0');
                    body += field;
                } else {
                    body += U32(at + static_cast<std::uint32_t>(data.size()));
                    data += e.value;
                    if (data.size() % 2) {
                        data.push_back('\0');
                    }
                }
            }
            body += U32(i == 0 ? offsets[1] : 0); // IFD0 links to IFD1
        }
        return head + body + data;
    }

private:
    std::string Bytes(std::uint32_t v, int n) const {
        std::string s(static_cast<std::size_t>(n), '\0');
        for (int i = 0; i < n; ++i) {
            const int shift = m_bLittle ? 8 * i : 8 * (n - 1 - i);
            s[static_cast<std::size_t>(i)] = static_cast<char>((v >> shift) & 0xFF);
        }
        return s;
    }

    bool m_bLittle;
};

// A small JPEG made by our saver: SOI, a 16-byte JFIF segment, then tables and scan.
inline std::string PlainJpeg(int size = 16) {
    ZtTestFolder folder;
    const CztString path = folder / "plain.jpg";
    CztJPGSaver saver;
    const auto image = SmoothImage<CztColor>(size, size);
    if (!saver.Save(image.get(), path)) {
        return {};
    }
    return ZtTestRead(path).value_or(std::string());
}

inline std::string JpegSegment(unsigned char marker, const std::string& payload) {
    const std::size_t length = payload.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           payload;
}

inline std::string ExifSegment(const std::string& block) {
    return JpegSegment(0xE1, std::string("Exif\0\0", 6) + block);
}

// Where the EXIF segment goes in the JPEG.
enum class ExifPlacement {
    First,         // right after SOI, before the JFIF segment
    AfterJfif16,   // after a JFIF segment of 16 bytes
    AfterLongJfif, // after a JFIF segment with a thumbnail (longer than 16 bytes)
};

// PlainJpeg with the EXIF block placed as asked.
inline std::string JpegWithExif(const std::string& block, ExifPlacement placement, int size = 16) {
    const std::string plain = PlainJpeg(size);
    const std::string soi = plain.substr(0, 2);
    const std::string jfif = plain.substr(2, 18);
    const std::string rest = plain.substr(20);
    switch (placement) {
    case ExifPlacement::First:
        return soi + ExifSegment(block) + jfif + rest;
    case ExifPlacement::AfterJfif16:
        return soi + jfif + ExifSegment(block) + rest;
    case ExifPlacement::AfterLongJfif: {
        // Version 1.1, no units, density 1:1, a 1x1 thumbnail of three bytes.
        const std::string longJfif = JpegSegment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\1\1", 14) + "abc");
        return soi + longJfif + ExifSegment(block) + rest;
    }
    }
    return {};
}

// Runs a program found on PATH (no shell) with its standard output going to a file; its exit
// status, or -1 when it could not be run.
inline int RunToFile(std::vector<std::string> args, const std::string& out) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

inline bool ExiftoolPresent() { return RunToFile({"exiftool", "-ver"}, "/dev/null") == 0; }

// exiftool's numeric (-n) answers for the files, one JSON object per file in their order.
inline QJsonArray ExiftoolJson(const std::vector<std::string>& files, const std::vector<std::string>& tags) {
    ZtTestFolder folder;
    const std::string out = folder.Native("exiftool.json");
    std::vector<std::string> args{"exiftool", "-j", "-n", "-q", "-q"};
    for (const std::string& t : tags) {
        args.push_back("-" + t);
    }
    args.insert(args.end(), files.begin(), files.end());
    if (RunToFile(args, out) < 0) {
        return {};
    }
    const std::string json = ZtTestRead(CztString(out)).value_or(std::string());
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
}
