// Fuzzes the EXIF segment copier: the JPEG segment walk, the input as the source of a copy and as
// its target. A failed copy must leave the target as it was; a copy keeps the target's scan.
#include "imagefile/exif/ztExifFile.h"
#include "imagefile/exif/ztExifTagList.h"
#include "tests/fuzz/fuzzMemoryFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
        std::abort();
    }
}

std::string Segment(unsigned char marker, const std::string& payload) {
    const std::size_t length = payload.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           payload;
}

const std::string kScan = Segment(0xDA, std::string("\1\1\0\0\77\0", 6)) + "\x12\x34\xFF\xD9";
const std::string kJfif = Segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
const std::string kExif = Segment(0xE1, std::string("Exif\0\0MM\0\x2A\0\0\0\x08\0\0\0\0\0\0", 20));

// Copies the source's EXIF into a target holding targetBytes, and checks what the target holds after.
void CopyInto(const CztString& source, const std::string& targetPath, const std::string& targetBytes) {
    Write(targetPath, targetBytes);
    const bool copied = copyExifBlock(source, CztString(targetPath));
    const std::string after = Read(targetPath);
    if (!copied && after != targetBytes) {
        std::abort();
    }
    if (copied) {
        CztExifFile file;
        std::vector<ZtJpegSegment> segments;
        std::uint64_t scan = 0;
        if (!file.Open(CztString(targetPath)) || !ZtReadJpegSegments(file, segments, scan)) {
            std::abort();
        }
        // Everything from the scan on is the target's own tail.
        const std::size_t tail = after.size() - static_cast<std::size_t>(scan);
        if (tail > targetBytes.size() || after.compare(static_cast<std::size_t>(scan), tail, targetBytes,
                                                       targetBytes.size() - tail, tail) != 0) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kilvo_fuzz::MemoryFile memory;
    // A folder of our own for the targets, removed at exit.
    static const struct Folder {
        Folder() {
            char name[] = "/tmp/kilvo-fuzz-exif-XXXXXX";
            if (!::mkdtemp(name)) {
                std::abort();
            }
            path = name;
        }
        ~Folder() { std::filesystem::remove_all(path); }
        std::string path;
    } scratch;
    const std::string& folder = scratch.path;
    const std::string& path = memory.Write(data, size);

    CztExifFile input;
    std::vector<ZtJpegSegment> segments;
    std::uint64_t scan = 0;
    if (input.Open(CztString(path)) && ZtReadJpegSegments(input, segments, scan)) {
        std::uint64_t end = 2;
        for (const ZtJpegSegment& s : segments) {
            if (s.offset < end || s.offset + s.size > scan) {
                std::abort();
            }
            end = s.offset + s.size;
            (void)ZtIsExifSegment(input, s);
        }
    }

    CopyInto(CztString(path), folder + "/target.jpg", "\xFF\xD8" + kJfif + kScan);
    const std::string source = folder + "/source.jpg";
    Write(source, "\xFF\xD8" + kExif + kJfif + kScan);
    CopyInto(CztString(source), folder + "/input.jpg",
             std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
