#pragma once

#include "foundation/ztString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A file read at offsets, as the EXIF reader and the segment copier do. The first bytes, where a
// photo keeps its metadata, are read once into memory; reads past them go to the file. No read
// goes past the file's end.
class CztExifFile {
public:
    static constexpr std::size_t kPrefixSize = 65536 + 64;

    CztExifFile() = default;
    CztExifFile(const CztExifFile&) = delete;
    CztExifFile& operator=(const CztExifFile&) = delete;
    ~CztExifFile();

    // A regular file that opens for reading.
    bool Open(const CztString& path);
    std::uint64_t Size() const { return m_nSize; }
    int Descriptor() const { return m_nFd; }
    // Exactly size bytes at offset; false when the file is shorter or a read fails.
    bool ReadAt(std::uint64_t offset, void* out, std::size_t size) const;

private:
    int m_nFd = -1;
    std::uint64_t m_nSize = 0;
    std::vector<std::uint8_t> m_prefix;
};

// The marker segments of a JPEG file up to its first scan, as offsets of their 0xFF and their
// whole sizes (marker and length field included).
struct ZtJpegSegment {
    int marker = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// False when the file does not start with 0xFF 0xD8 or its header segments are broken or cut short
// before the start of the scan; scanStart is the offset of the start-of-scan marker.
bool ZtReadJpegSegments(const CztExifFile& file, std::vector<ZtJpegSegment>& segments,
                        std::uint64_t& scanStart);
// An APP1 segment holding EXIF data ("Exif" and two null bytes after its length field).
bool ZtIsExifSegment(const CztExifFile& file, const ZtJpegSegment& segment);
