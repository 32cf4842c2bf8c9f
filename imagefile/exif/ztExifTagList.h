#pragma once

#include "foundation/ztString.h"

#include <cstdint>
#include <memory>
#include <vector>

// One raw EXIF entry: a TIFF tag with its field type, value count and the values as the file stored
// them, in the byte order of the list that owns it.
struct CztExifTag {
    int tag = 0;   // 0 to 65535, or one of the pseudo-tags of CztExifTagList
    int type = 0;  // TIFF field type 1 to 12
    int count = 0; // number of values of the type; data may hold fewer (a MakerNote keeps 4 bytes)
    std::vector<std::uint8_t> data;
    int reserved = 0;
    CztString text1;
    CztString text2;
};

// The EXIF data of one photo frame: a flat list of entries in the order read or set, where a lookup
// answers with the first entry of a tag. Getters and setters need the byte-order pseudo-entry (from
// Init or ReadFile) and do nothing without it.
class CztExifTagList {
public:
    static constexpr int kByteOrderTag = 0xFFFF; // count 1: little-endian ("II"), 0: big-endian ("MM")
    static constexpr int kFocal35Tag = 0xFFFE;   // the estimated 35 mm equivalent focal length
    static constexpr int kExtraRealTag = 0xFFFC; // a real value the project document carries

    CztExifTagList() = default;
    CztExifTagList(const CztExifTagList&) = delete;
    CztExifTagList& operator=(const CztExifTagList&) = delete;
    CztExifTagList(CztExifTagList&&) noexcept = default;
    CztExifTagList& operator=(CztExifTagList&&) noexcept = default;
    ~CztExifTagList() = default;

    // Appends a big-endian byte-order pseudo-entry, for a list without a file behind it.
    void Init();
    // Appends the byte-order pseudo-entry and the entries of IFD0, the Exif directory, IFD1 and the
    // GPS directory of a TIFF file, or of a JPEG whose "Exif" segment comes first or right after a
    // 16-byte JFIF segment. False without such a block; a failure inside a directory empties the list.
    bool ReadFile(const CztString& path);

    CztExifTag* Find(int tag) const;
    // Each leaves out untouched and answers false when the tag is missing or of another kind.
    bool GetString(int tag, CztString& out) const;
    bool GetInteger(int tag, int& out) const;
    bool GetRational(int tag, double& out) const;

    // Replace the entry of the tag, or append one. type: 5 or 10 for SetRational, 3 for SetShort,
    // 2 for SetValue (stored as UTF-8 with its null byte); other types are refused.
    void SetRational(int tag, int type, std::int32_t numerator, std::int32_t denominator);
    void SetShort(int tag, int type, int value);
    void SetValue(int tag, int type, const CztString& text);
    // The rational nearest the continued-fraction expansion of value (28.5 gives 57/2); values a
    // 32-bit fraction cannot hold saturate, and NaN stores 0/0.
    void SetRationalFromDouble(int tag, int type, double value);
    void Clear();

    bool IsEmpty() const { return m_tags.empty(); }
    int GetCount() const { return static_cast<int>(m_tags.size()); }
    const CztExifTag& GetAt(int i) const { return *m_tags[static_cast<std::size_t>(i)]; }

private:
    bool IsLittleEndian(bool& little) const;
    CztExifTag& Slot(int tag);

    std::vector<std::unique_ptr<CztExifTag>> m_tags;
};

// Copies the APP1 "Exif" segment of the source JPEG into the target JPEG in place of the target's
// own, where ReadFile finds it; everything else of the target stays byte for byte. The target is
// rewritten through a temporary file: false, with the target untouched, when the source has no EXIF
// segment, the target is no JPEG or is the source itself, or any read or write fails.
bool copyExifBlock(const CztString& source, const CztString& target);
