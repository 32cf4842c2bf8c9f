/*
 * Parses the tag directories of a TIFF or JPEG photo into one flat list, and gets and sets typed
 * values in it. ReadFile finds the TIFF header, stores the byte order as a pseudo-entry and lets
 * one BlockReader append IFD0, then the directories linked from it. Values stay raw bytes in the
 * file's order; getters decode and setters encode them by the byte order that entry names, so it
 * must be in the list before either works. Find returns the first entry of a tag, which makes the
 * order of appending the order of precedence.
 */
#include "imagefile/exif/ztExifTagList.h"

#include "imagefile/exif/ztExifFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// In IFD0 these two tags hold the offset of a further directory rather than a plain value.
constexpr int kExifIfdTag = 34665;
constexpr int kGpsIfdTag = 34853;
constexpr int kMakerNoteTag = 37500;

// Bytes per value of the TIFF field types 1 to 12.
constexpr int kValueSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// What one file may make the list hold: far above any real EXIF block or TIFF tag, far below what
// a forged count could ask for.
constexpr std::uint64_t kMaxTotalData = std::uint64_t{64} << 20;

// The bytes 01 02 give 0x0201 = 513 little-endian and 0x0102 = 258 big-endian. More than 4 bytes
// would shift past the 32-bit result.
std::uint32_t Decode(const std::uint8_t* p, int bytes, bool little) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const int shift = little ? 8 * i : 8 * (bytes - 1 - i);
        v |= static_cast<std::uint32_t>(p[i]) << shift;
    }
    return v;
}

void Encode(std::uint32_t v, std::uint8_t* p, int bytes, bool little) {
    for (int i = 0; i < bytes; ++i) {
        const int shift = little ? 8 * i : 8 * (bytes - 1 - i);
        p[i] = static_cast<std::uint8_t>(v >> shift);
    }
}

// The offset-relative reader of one tag block.
class BlockReader {
public:
    BlockReader(const CztExifFile& file, std::uint64_t start, bool little)
        : m_file(file), m_nStart(start), m_bLittle(little) {}

    // Offsets in a TIFF block count from its header, not from the start of the file: with a start
    // of 30, offset 8 is file byte 38.
    bool Read(std::uint64_t offset, void* out, std::size_t size) {
        return m_file.ReadAt(m_nStart + offset, out, size);
    }
    bool U16(std::uint64_t offset, std::uint32_t& v) {
        std::uint8_t b[2];
        if (!Read(offset, b, 2)) {
            return false;
        }
        v = Decode(b, 2, m_bLittle);
        return true;
    }
    bool U32(std::uint64_t offset, std::uint32_t& v) {
        std::uint8_t b[4];
        if (!Read(offset, b, 4)) {
            return false;
        }
        v = Decode(b, 4, m_bLittle);
        return true;
    }

    // Appends the entries of the directory at offset; next is the offset that follows it (that of
    // the link to the next directory).
    bool Directory(std::uint64_t offset, std::vector<std::unique_ptr<CztExifTag>>& tags,
                   std::uint64_t& next) {
        std::uint32_t count = 0;
        if (!U16(offset, count)) {
            return false;
        }
        std::uint64_t position = offset + 2;
        for (std::uint32_t i = 0; i < count; ++i, position += 12) {
            std::uint8_t raw[12];
            if (!Read(position, raw, sizeof raw)) {
                return false;
            }
            const int tag = static_cast<int>(Decode(raw, 2, m_bLittle));
            const int type = static_cast<int>(Decode(raw + 2, 2, m_bLittle));
            const std::uint32_t n = Decode(raw + 4, 4, m_bLittle);
            // An unknown type has no known value size, so its entry is dropped; the loop still
            // steps 12 bytes, which keeps next right.
            if (type == 0 || type > 12) {
                continue;
            }
            auto entry = std::make_unique<CztExifTag>();
            entry->tag = tag;
            entry->type = type;
            entry->count = static_cast<int>(std::min<std::uint32_t>(n, INT_MAX));
            // Uses n in 64 bits, not the clamped count, so the product cannot wrap and the bounds
            // below see the full size the file claims.
            const std::uint64_t size = static_cast<std::uint64_t>(kValueSize[type]) * n;
            if (size <= 4 || tag == kMakerNoteTag) {
                // The value field itself (a maker note's offset is kept, its data never fetched).
                entry->data.assign(raw + 8, raw + 12);
            } else {
                // Bounded by the file before any allocation, and by what the whole list may hold.
                const std::uint64_t at = Decode(raw + 8, 4, m_bLittle);
                // The second test relies on the first having passed, or its subtraction would
                // wrap; m_nTotal stays within the limit, so the third cannot wrap either.
                if (m_nStart + at > m_file.Size() || size > m_file.Size() - m_nStart - at ||
                    size > kMaxTotalData - m_nTotal) {
                    return false;
                }
                m_nTotal += size;
                entry->data.resize(static_cast<std::size_t>(size));
                if (!Read(at, entry->data.data(), entry->data.size())) {
                    return false;
                }
            }
            tags.push_back(std::move(entry));
        }
        // Past the 2-byte count and all entries, dropped ones too: 3 entries at offset 8 give 8 +
        // 2 + 36 = 46.
        next = position;
        return true;
    }

private:
    const CztExifFile& m_file;
    std::uint64_t m_nStart;
    bool m_bLittle;
    // Bytes fetched from outside the entries so far, summed over all the directories this reader
    // is used for.
    std::uint64_t m_nTotal = 0;
};

// A camera's text in UTF-8, or else taken byte by byte as Latin-1, so that no text is lost.
CztString TextOf(const std::uint8_t* p, std::size_t size) {
    std::u16string text;
    if (ZtUtf8ToUtf16(reinterpret_cast<const char*>(p), size, text)) {
        return CztString(std::move(text));
    }
    // Each byte becomes the UTF-16 unit of the same number: a lone 0xE9, which is not valid UTF-8,
    // becomes U+00E9.
    text.assign(p, p + size);
    return CztString(std::move(text));
}

// Casting a double that does not fit is undefined in C++, so NaN and both limits are handled
// before the cast.
std::int32_t Saturate32(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (v <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(v); // cuts toward zero
}

} // namespace

void CztExifTagList::Init() {
    auto entry = std::make_unique<CztExifTag>();
    entry->tag = kByteOrderTag;
    m_tags.push_back(std::move(entry));
}

bool CztExifTagList::ReadFile(const CztString& path) {
    CztExifFile file;
    std::uint8_t b[8];
    if (!file.Open(path) || !file.ReadAt(0, b, 2)) {
        return false;
    }
    std::uint64_t start = 0;
    if ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')) {
        start = 0;
    } else if (b[0] == 0xFF && b[1] == 0xD8) {
        // The EXIF segment counts only first, or right after a JFIF segment of exactly 16 bytes.
        if (!file.ReadAt(6, b, 6)) {
            return false;
        }
        // Before the TIFF header come 2 bytes of start marker, 2 of segment marker, 2 of length
        // and 6 of identifier.
        start = 12;
        if (std::memcmp(b, "JFIF", 5) == 0) {
            if (!file.ReadAt(24, b, 6)) {
                return false;
            }
            // The JFIF segment fills bytes 2 to 19, so the next marker is at 20, its identifier at
            // 24 and the TIFF header at 30.
            start = 30;
        }
        // The literal's own terminator is the sixth byte compared, so both nulls after Exif are
        // checked.
        if (std::memcmp(b, "Exif\0", 6) != 0) {
            return false;
        }
    } else {
        return false;
    }
    if (!file.ReadAt(start, b, 8)) {
        return false;
    }
    bool little = false;
    if (b[0] == 'I' && b[1] == 'I') {
        little = true;
    } else if (!(b[0] == 'M' && b[1] == 'M')) {
        return false;
    }
    if (Decode(b + 2, 2, little) != 42) {
        return false;
    }
    const std::uint32_t first = Decode(b + 4, 4, little);

    auto order = std::make_unique<CztExifTag>();
    order->tag = kByteOrderTag;
    order->count = little ? 1 : 0;
    m_tags.push_back(std::move(order));

    BlockReader reader(file, start, little);
    const std::size_t ifd0 = m_tags.size();
    std::uint64_t next = 0;
    if (!reader.Directory(first, m_tags, next)) {
        Clear();
        return false;
    }
    std::uint32_t exifOffset = 0;
    std::uint32_t gpsOffset = 0;
    bool exifSeen = false;
    bool gpsSeen = false;
    // Has to run before other directories are appended, while the end of the list is still the end
    // of IFD0. Going backwards lets the last duplicate of a link win, the reverse of Find.
    for (std::size_t i = m_tags.size(); i-- > ifd0;) {
        const CztExifTag& t = *m_tags[i];
        std::uint32_t* target = nullptr;
        if (t.tag == kExifIfdTag && !exifSeen) {
            target = &exifOffset;
            exifSeen = true;
        } else if (t.tag == kGpsIfdTag && !gpsSeen) {
            target = &gpsOffset;
            gpsSeen = true;
        }
        if (target && t.data.size() >= 4) {
            *target = Decode(t.data.data(), 4, little);
        }
    }
    std::uint32_t ifd1Offset = 0;
    if (!reader.U32(next, ifd1Offset)) {
        return false;
    }
    // An offset of 0 means there is no such directory. The order decides lookups: a tag present in
    // both the Exif directory and IFD1, which describes the thumbnail, is answered from the Exif
    // directory.
    for (const std::uint32_t offset : {exifOffset, ifd1Offset, gpsOffset}) {
        if (offset >= 1 && !reader.Directory(offset, m_tags, next)) {
            Clear();
            return false;
        }
    }
    return true;
}

// The entry still belongs to the list. Its pointer survives appends, since entries are allocated
// one by one, but not Clear.
CztExifTag* CztExifTagList::Find(int tag) const {
    for (const auto& t : m_tags) {
        if (t->tag == tag) {
            return t.get();
        }
    }
    return nullptr;
}

bool CztExifTagList::IsLittleEndian(bool& little) const {
    const CztExifTag* order = Find(kByteOrderTag);
    if (!order) {
        return false;
    }
    little = order->count == 1;
    return true;
}

bool CztExifTagList::GetString(int tag, CztString& out) const {
    bool little = false;
    const CztExifTag* t = Find(tag);
    if (!IsLittleEndian(little) || !t || t->type != 2) {
        return false;
    }
    // Up to the first null, never past the count or the data.
    const std::size_t limit = std::min(t->data.size(), static_cast<std::size_t>(std::max(t->count, 0)));
    const auto* begin = t->data.data();
    const auto* end = std::find(begin, begin + limit, std::uint8_t{0});
    out = TextOf(begin, static_cast<std::size_t>(end - begin));
    return true;
}

bool CztExifTagList::GetInteger(int tag, int& out) const {
    bool little = false;
    const CztExifTag* t = Find(tag);
    if (!IsLittleEndian(little) || !t || t->count < 1) {
        return false;
    }
    const int size = t->type >= 1 && t->type <= 12 ? kValueSize[t->type] : 1;
    // Only the types decoded below from several bytes need their full size; the others use p[0]
    // alone.
    const std::size_t needed =
        t->type == 3 || t->type == 4 || t->type == 8 ? static_cast<std::size_t>(size) : 1;
    if (t->data.size() < needed) {
        return false;
    }
    const std::uint8_t* p = t->data.data();
    switch (t->type) {
    case 1:
        out = p[0];
        break;
    case 3:
        out = static_cast<int>(Decode(p, 2, little));
        break;
    case 4:
        out = static_cast<int>(Decode(p, 4, little));
        break;
    case 8:
        out = static_cast<std::int16_t>(Decode(p, 2, little));
        break;
    default: // SBYTE (two's complement), and the first byte of any other type
        // For example, 0xFE gives 254 - 256 = -2.
        out = p[0] < 0x80 ? p[0] : p[0] - 0x100;
        break;
    }
    return true;
}

bool CztExifTagList::GetRational(int tag, double& out) const {
    bool little = false;
    const CztExifTag* t = Find(tag);
    if (!IsLittleEndian(little) || !t || t->count < 1) {
        return false;
    }
    const std::uint8_t* p = t->data.data();
    switch (t->type) {
    case 3:
        if (t->data.size() < 2) {
            return false;
        }
        out = Decode(p, 2, little);
        return true;
    case 5:
        if (t->data.size() < 8) {
            return false;
        }
        // The denominator is not tested: n/0 gives infinity and 0/0 gives NaN, both with a true
        // answer, so callers must check the result.
        out = static_cast<double>(Decode(p, 4, little)) / static_cast<double>(Decode(p + 4, 4, little));
        return true;
    case 10:
        if (t->data.size() < 8) {
            return false;
        }
        out = static_cast<double>(static_cast<std::int32_t>(Decode(p, 4, little))) /
              static_cast<double>(static_cast<std::int32_t>(Decode(p + 4, 4, little)));
        return true;
    default:
        return false;
    }
}

// Picks the first entry of the tag, the one the getters see, and leaves later duplicates as they
// are. A new entry has type and count 0 until the setter fills it.
CztExifTag& CztExifTagList::Slot(int tag) {
    if (CztExifTag* t = Find(tag)) {
        return *t;
    }
    m_tags.push_back(std::make_unique<CztExifTag>());
    m_tags.back()->tag = tag;
    return *m_tags.back();
}

void CztExifTagList::SetRational(int tag, int type, std::int32_t numerator, std::int32_t denominator) {
    bool little = false;
    if (!IsLittleEndian(little)) {
        return;
    }
    CztExifTag& t = Slot(tag);
    t.type = type;
    t.count = 1;
    t.data.assign(8, 0);
    Encode(static_cast<std::uint32_t>(numerator), t.data.data(), 4, little);
    Encode(static_cast<std::uint32_t>(denominator), t.data.data() + 4, 4, little);
}

void CztExifTagList::SetShort(int tag, int type, int value) {
    bool little = false;
    if (type != 3 || !IsLittleEndian(little)) {
        return;
    }
    CztExifTag& t = Slot(tag);
    t.type = type;
    t.count = 1;
    t.data.assign(2, 0);
    // Keeps the low 16 bits: 65537 is stored as 1.
    Encode(static_cast<std::uint32_t>(value), t.data.data(), 2, little);
}

void CztExifTagList::SetValue(int tag, int type, const CztString& text) {
    bool little = false;
    if (type != 2 || !IsLittleEndian(little)) {
        return;
    }
    const std::string bytes = text.ToUtf8();
    CztExifTag& t = Slot(tag);
    t.type = type;
    t.data.assign(bytes.begin(), bytes.end());
    t.data.push_back(0);
    // The null byte counts as well: a text of two ASCII letters gives 3 bytes and a count of 3.
    t.count = static_cast<int>(t.data.size());
}

void CztExifTagList::SetRationalFromDouble(int tag, int type, double value) {
    // The denominator is the product of the reciprocals of the fractional parts of the continued
    // fraction. It stops where a 32-bit denominator could no longer hold it, which also ends the
    // expansion of NaN and infinity.
    double d = 1.0;
    // For 2.25, f is 0.25, so d and y become 4; the fraction of 4 is 0, which ends the loop, and
    // 2.25 x 4 = 9 is stored as 9/4.
    double y = value;
    for (int depth = 0; depth < 64 && std::isfinite(y); ++depth) {
        const double f = y - std::trunc(y);
        // A rest this small counts as a whole number; the test also prevents a division by zero
        // and keeps 1 / f at about 100000 or less.
        if (std::fabs(f) < 0.00001) {
            break;
        }
        const double next = d * (1.0 / f);
        if (!(std::fabs(next) <= 2147483647.0)) {
            break;
        }
        d = next;
        y = 1.0 / f;
    }
    if (std::isnan(value)) {
        SetRational(tag, type, 0, 0);
        return;
    }
    // Infinity gets here with d still 1 and is stored as 2147483647/1.
    SetRational(tag, type, Saturate32(value * d), Saturate32(d));
}

void CztExifTagList::Clear() { m_tags.clear(); }
