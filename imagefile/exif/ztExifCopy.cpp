#include "foundation/ztAtomicFile.h"
#include "imagefile/exif/ztExifFile.h"
#include "imagefile/exif/ztExifTagList.h"

#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace {

// The first EXIF segment among the source's header segments, whole.
bool SourceExifSegment(const CztExifFile& file, std::vector<std::uint8_t>& segment) {
    std::vector<ZtJpegSegment> segments;
    std::uint64_t scanStart = 0;
    if (!ZtReadJpegSegments(file, segments, scanStart)) {
        return false;
    }
    for (const ZtJpegSegment& s : segments) {
        if (ZtIsExifSegment(file, s)) {
            segment.resize(static_cast<std::size_t>(s.size));
            return file.ReadAt(s.offset, segment.data(), segment.size());
        }
    }
    return false;
}

bool SameFile(const CztExifFile& a, const CztExifFile& b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a.Descriptor(), &sa) == 0 && ::fstat(b.Descriptor(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Copies the target's bytes [from, to) into the output in blocks.
bool CopyRange(const CztExifFile& file, std::uint64_t from, std::uint64_t to, CztAtomicFile& out) {
    std::vector<char> buffer(std::size_t{1} << 16);
    while (from < to) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
        if (!file.ReadAt(from, buffer.data(), n) || !out.Write(buffer.data(), n)) {
            return false;
        }
        from += n;
    }
    return true;
}

// A JFIF APP0 segment of exactly 16 bytes first: the EXIF segment then goes right after it, where
// the tag reader looks.
bool IsShortJfifFirst(const CztExifFile& file, const std::vector<ZtJpegSegment>& segments) {
    std::uint8_t id[5];
    return !segments.empty() && segments[0].marker == 0xE0 && segments[0].offset == 2 &&
           segments[0].size == 18 && file.ReadAt(6, id, sizeof id) && std::memcmp(id, "JFIF", 5) == 0;
}

} // namespace

bool copyExifBlock(const CztString& source, const CztString& target) {
    CztExifFile sourceFile;
    CztExifFile targetFile;
    if (!sourceFile.Open(source) || !targetFile.Open(target) || SameFile(sourceFile, targetFile)) {
        return false; // never rewrite the photo the EXIF data comes from
    }
    std::vector<std::uint8_t> exif;
    std::vector<ZtJpegSegment> segments;
    std::uint64_t scanStart = 0;
    if (!SourceExifSegment(sourceFile, exif) || !ZtReadJpegSegments(targetFile, segments, scanStart)) {
        return false;
    }

    CztAtomicFile out(target);
    if (!out.IsOpen()) {
        return false;
    }
    static constexpr std::uint8_t kSoi[2] = {0xFF, 0xD8};
    bool ok = out.Write(kSoi, sizeof kSoi);
    std::uint64_t cursor = 2;
    std::size_t first = 0;
    if (IsShortJfifFirst(targetFile, segments)) {
        ok = ok && CopyRange(targetFile, 2, 20, out);
        cursor = 20;
        first = 1;
    }
    ok = ok && out.Write(exif.data(), exif.size());
    // The rest of the target as it is, less its own EXIF segments.
    for (std::size_t i = first; ok && i < segments.size(); ++i) {
        if (ZtIsExifSegment(targetFile, segments[i])) {
            ok = CopyRange(targetFile, cursor, segments[i].offset, out);
            cursor = segments[i].offset + segments[i].size;
        }
    }
    ok = ok && CopyRange(targetFile, cursor, targetFile.Size(), out);
    return ok && out.Commit();
}
