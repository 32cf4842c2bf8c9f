/*
 * Reads a photo at given offsets and walks the header of a JPEG, so that callers can find, copy or
 * parse its metadata. Open comes first and works once: it takes the descriptor, the size and the
 * prefix, and the destructor closes the descriptor. ReadAt checks a request against that size,
 * then answers from the prefix or from the file. The JPEG functions keep no state and read through
 * ReadAt, so a damaged length makes them fail rather than run past the end.
 */
#include "imagefile/exif/ztExifFile.h"

#include "foundation/ztPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whole reads of size bytes at offset, through short reads and interruptions.
bool PreadAll(int fd, std::uint64_t offset, void* out, std::size_t size) {
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 means the file ended early, for instance because it shrank after Open;
        // without this test the loop would never finish.
        if (n <= 0) {
            return false;
        }
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A header of this many segments is no photo's: the walk stops rather than grow without end.
constexpr std::size_t kMaxSegments = 65536;

} // namespace

CztExifFile::~CztExifFile() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
    }
}

bool CztExifFile::Open(const CztString& path) {
    std::string native;
    if (m_nFd >= 0 || !ZtNativePath(path, native)) {
        return false;
    }
    m_nFd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_nFd < 0) {
        return false;
    }
    struct stat st {};
    // On this and the later failures the descriptor stays in m_nFd for the destructor to close, so
    // the object cannot be opened again.
    if (::fstat(m_nFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    m_nSize = static_cast<std::uint64_t>(st.st_size);
    m_prefix.resize(static_cast<std::size_t>(std::min<std::uint64_t>(m_nSize, kPrefixSize)));
    if (!PreadAll(m_nFd, 0, m_prefix.data(), m_prefix.size())) {
        m_prefix.clear();
        return false;
    }
    return true;
}

bool CztExifFile::ReadAt(std::uint64_t offset, void* out, std::size_t size) const {
    // Subtracting only after the first comparison keeps a huge offset from wrapping, and bounds
    // the sum in the next test by m_nSize.
    if (m_nFd < 0 || offset > m_nSize || size > m_nSize - offset) {
        return false;
    }
    if (offset + size <= m_prefix.size()) {
        std::memcpy(out, m_prefix.data() + offset, size);
        return true;
    }
    return PreadAll(m_nFd, offset, out, size);
}

bool ZtReadJpegSegments(const CztExifFile& file, std::vector<ZtJpegSegment>& segments,
                        std::uint64_t& scanStart) {
    segments.clear();
    std::uint8_t bytes[4];
    if (!file.ReadAt(0, bytes, 2) || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        return false;
    }
    std::uint64_t position = 2;
    while (segments.size() < kMaxSegments) {
        if (!file.ReadAt(position, bytes, 2) || bytes[0] != 0xFF) {
            return false;
        }
        if (bytes[1] == 0xFF) { // fill byte before a marker
            ++position;
            continue;
        }
        const int marker = bytes[1];
        if (marker == 0xDA) {
            scanStart = position;
            return true;
        }
        if (marker == 0xD9 || marker == 0xD8 || marker == 0x00) {
            return false; // the picture ends, or starts again, before any scan
        }
        // These markers stand alone: reading a length here would take the next marker for one.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            segments.push_back({marker, position, 2});
            position += 2;
            continue;
        }
        if (!file.ReadAt(position + 2, bytes + 2, 2)) {
            return false;
        }
        // Big-endian, counting its own two bytes but not the marker: 0x00 0x10 is 16, a segment of
        // 18 bytes, so one at offset 2 is followed by one at 20.
        const std::uint64_t length = static_cast<std::uint64_t>(bytes[2]) << 8 | bytes[3];
        if (length < 2 || position + 2 + length > file.Size()) {
            return false;
        }
        segments.push_back({marker, position, 2 + length});
        position += 2 + length;
    }
    return false;
}

bool ZtIsExifSegment(const CztExifFile& file, const ZtJpegSegment& segment) {
    static constexpr std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    std::uint8_t id[6];
    return segment.marker == 0xE1 && segment.size >= 4 + sizeof id &&
           file.ReadAt(segment.offset + 4, id, sizeof id) && std::memcmp(id, kExif, sizeof id) == 0;
}
