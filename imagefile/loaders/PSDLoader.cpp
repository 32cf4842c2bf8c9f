#include "imagefile/loaders/PSDLoader.h"

#include "foundation/ztPath.h"
#include "image/ztImage.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxChannels = 56;
constexpr std::int64_t kMaxDimension = 300000; // the large form's limit

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Stores one decoded row of a plane into a channel of image, its first sample at column x0 and
// the row at y; what falls outside the image is dropped.
void StoreRow(CztImage& image, int channel, std::int64_t x0, std::int64_t y, const std::uint8_t* row,
              std::int64_t width, int depth) {
    if (y < 0 || y >= image.GetHeight()) {
        return;
    }
    const int channels = image.GetChannelCount();
    const std::int64_t from = std::max<std::int64_t>(0, -x0);
    const std::int64_t to = std::min<std::int64_t>(width, image.GetWidth() - x0);
    unsigned char* dest = image.GetRowBytes(static_cast<int>(y));
    if (depth == 8) {
        for (std::int64_t x = from; x < to; ++x) {
            dest[(x0 + x) * channels + channel] = row[x];
        }
    } else {
        auto* dest16 = reinterpret_cast<std::uint16_t*>(dest);
        for (std::int64_t x = from; x < to; ++x) {
            dest16[(x0 + x) * channels + channel] =
                static_cast<std::uint16_t>(row[2 * x] << 8 | row[2 * x + 1]);
        }
    }
}

// One PackBits row of compressed bytes into out; samples past its end are dropped. A header byte
// h of 128 and more repeats the next byte 257 - h times; a lone last byte ends the row.
void UnpackBits(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    std::fill(out.begin(), out.end(), 0);
    std::size_t produced = 0;
    const auto emit = [&](std::uint8_t v) {
        if (produced < out.size()) {
            out[produced] = v;
        }
        ++produced;
    };
    std::size_t i = 0;
    while (i < in.size()) {
        if (in.size() - i == 1) {
            break;
        }
        const int h = in[i++];
        if (h <= 127) {
            for (int k = 0; k <= h && i < in.size(); ++k) {
                emit(in[i++]);
            }
        } else {
            const std::uint8_t v = in[i++];
            for (int k = 0; k < 257 - h; ++k) {
                emit(v);
            }
        }
    }
}

} // namespace

// Big-endian reads of a file whose size bounds every seek and skip.
class PSDLoader::Reader {
public:
    explicit Reader(std::FILE* file) : m_file(file) {
        const off_t here = ftello(file);
        if (here >= 0 && fseeko(file, 0, SEEK_END) == 0) {
            m_nSize = ftello(file);
            m_bOk = m_nSize >= 0 && fseeko(file, here, SEEK_SET) == 0;
        }
    }

    bool Ok() const { return m_bOk; }
    std::int64_t Size() const { return m_nSize; }
    std::int64_t Tell() const { return ftello(m_file); }
    std::int64_t Remaining() const { return m_nSize - Tell(); }
    bool Seek(std::int64_t position) {
        return position >= 0 && position <= m_nSize && fseeko(m_file, position, SEEK_SET) == 0;
    }
    bool Skip(std::int64_t count) { return count >= 0 && count <= Remaining() && Seek(Tell() + count); }
    bool Bytes(void* out, std::size_t count) { return std::fread(out, 1, count, m_file) == count; }
    bool U8(std::uint8_t& v) { return Bytes(&v, 1); }
    bool U16(std::uint32_t& v) {
        std::uint8_t b[2];
        if (!Bytes(b, 2)) {
            return false;
        }
        v = static_cast<std::uint32_t>(b[0] << 8 | b[1]);
        return true;
    }
    bool U32(std::uint32_t& v) {
        std::uint8_t b[4];
        if (!Bytes(b, 4)) {
            return false;
        }
        v = static_cast<std::uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
        return true;
    }
    bool I32(std::int32_t& v) {
        std::uint32_t u = 0;
        const bool ok = U32(u);
        v = static_cast<std::int32_t>(u);
        return ok;
    }
    // A length of the large form has 64 bits; lengths of 4 GB and more are refused.
    bool Length(bool large, std::int64_t& v) {
        std::uint32_t high = 0;
        std::uint32_t low = 0;
        if ((large && (!U32(high) || high != 0)) || !U32(low)) {
            return false;
        }
        v = low;
        return true;
    }

    // Decodes planes of width x height samples at the current position: the compression word (0
    // raw, 1 PackBits), the row byte counts of every plane for PackBits, then the rows. Each row
    // goes to store(plane, row, samples). False on another compression, a short read or counts
    // the data cannot hold.
    template <typename Store>
    bool DecodePlanes(int planes, std::int64_t width, std::int64_t height, int depth, bool large,
                      std::int64_t end, Store store) {
        std::uint32_t compression = 0;
        if (!U16(compression) || compression > 1 || width < 0 || height < 0) {
            return false;
        }
        const std::int64_t rowBytes = width * (depth / 8);
        const std::int64_t rows = height * planes;
        std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
        if (compression == 0) {
            if (rows * rowBytes > end - Tell()) {
                return false;
            }
            for (std::int64_t r = 0; r < rows; ++r) {
                if (!Bytes(row.data(), row.size())) {
                    return false;
                }
                store(static_cast<int>(r / height), r % height, row.data());
            }
            return true;
        }
        const int countBytes = large ? 4 : 2;
        if (rows * countBytes > end - Tell()) {
            return false;
        }
        std::vector<std::uint32_t> counts(static_cast<std::size_t>(rows));
        std::int64_t total = 0;
        for (auto& count : counts) {
            if (!(large ? U32(count) : U16(count)) || count > 2 * rowBytes + 16) {
                return false;
            }
            total += count;
        }
        if (total > end - Tell()) {
            return false;
        }
        std::vector<std::uint8_t> packed;
        for (std::int64_t r = 0; r < rows; ++r) {
            packed.resize(counts[static_cast<std::size_t>(r)]);
            if (!Bytes(packed.data(), packed.size())) {
                return false;
            }
            UnpackBits(packed, row);
            store(static_cast<int>(r / height), r % height, row.data());
        }
        return true;
    }

private:
    std::FILE* m_file;
    std::int64_t m_nSize = -1;
    bool m_bOk = false;
};

PSDLoader::PSDLoader() = default;
PSDLoader::~PSDLoader() = default;

bool PSDLoader::Probe(std::FILE*, const unsigned char* header, CztString) {
    return std::memcmp(header, "8BPS", 4) == 0;
}

bool PSDLoader::ReadHeader(Reader& reader) {
    if (!m_pInfo) {
        m_pInfo = std::make_unique<CPhotoshopInfo>();
    }
    CPhotoshopInfo& info = *m_pInfo;
    m_nCurrentLayer = 0;
    char signature[4];
    std::uint32_t version = 0, channels = 0, height = 0, width = 0, depth = 0, mode = 0;
    if (!reader.Ok() || !reader.Seek(0) || !reader.Bytes(signature, 4) ||
        std::memcmp(signature, "8BPS", 4) != 0 || !reader.U16(version) || !reader.Skip(6) ||
        !reader.U16(channels) || !reader.U32(height) || !reader.U32(width) || !reader.U16(depth) ||
        !reader.U16(mode)) {
        return false;
    }
    if ((version != 1 && version != 2) || channels < 1 || channels > kMaxChannels || width < 1 ||
        width > kMaxDimension || height < 1 || height > kMaxDimension || (depth != 8 && depth != 16)) {
        return false;
    }
    info.m_bLarge = version == 2;
    info.m_nChannelCount = static_cast<std::int32_t>(channels);
    info.m_nWidth = static_cast<std::int32_t>(width);
    info.m_nHeight = static_cast<std::int32_t>(height);
    info.m_nDepth = static_cast<std::int32_t>(depth);
    info.m_nColourMode = static_cast<std::int32_t>(mode);
    std::uint32_t colourData = 0, resources = 0;
    if (!reader.U32(colourData) || !reader.Skip(colourData) || !reader.U32(resources) ||
        !reader.Skip(resources) || !reader.Length(info.m_bLarge, info.m_nLayerSectionLength) ||
        info.m_nLayerSectionLength > reader.Remaining()) {
        return false;
    }
    m_nLayerSectionStart = reader.Tell();
    m_nImageDataStart = m_nLayerSectionStart + info.m_nLayerSectionLength;
    return true;
}

bool PSDLoader::ReadLayerCount(Reader& reader) {
    CPhotoshopInfo& info = *m_pInfo;
    info.m_nLayerCount = 0;
    std::int64_t infoLength = 0;
    std::uint32_t count = 0;
    if (info.m_nLayerSectionLength >= (info.m_bLarge ? 8 : 4) + 2) {
        if (!reader.Length(info.m_bLarge, infoLength) || !reader.U16(count)) {
            return false;
        }
        // A negative count (the first alpha channel holds the merged transparency) counts the same.
        info.m_nLayerCount = static_cast<std::int32_t>(count > 0x8000 ? 0x10000 - count : count);
    }
    return reader.Seek(m_nLayerSectionStart);
}

bool PSDLoader::ReadLayerRecords(Reader& reader) {
    const CPhotoshopInfo& info = *m_pInfo;
    m_layers.clear();
    std::int64_t infoLength = 0;
    std::uint32_t rawCount = 0;
    if (!reader.Seek(m_nLayerSectionStart) || !reader.Length(info.m_bLarge, infoLength) ||
        !reader.U16(rawCount)) {
        return false;
    }
    const int count = info.m_nLayerCount;
    for (int n = 0; n < count; ++n) {
        auto layer = std::make_unique<CPhotoshopLayerInfo>();
        std::uint32_t channels = 0;
        if (!reader.I32(layer->m_nTop) || !reader.I32(layer->m_nLeft) || !reader.I32(layer->m_nBottom) ||
            !reader.I32(layer->m_nRight) || !reader.U16(channels) || channels > kMaxChannels) {
            return false;
        }
        const std::int64_t w = std::int64_t{layer->m_nRight} - layer->m_nLeft;
        const std::int64_t h = std::int64_t{layer->m_nBottom} - layer->m_nTop;
        if (w < 0 || h < 0 || w > kMaxDimension || h > kMaxDimension) {
            return false;
        }
        layer->m_nChannelCount = static_cast<std::int32_t>(channels);
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::uint32_t id = 0;
            std::int64_t length = 0;
            if (!reader.U16(id) || !reader.Length(info.m_bLarge, length) || length > reader.Size()) {
                return false;
            }
            layer->m_channels.emplace_back(static_cast<std::int16_t>(id), length);
        }
        std::uint32_t extra = 0, mask = 0, blending = 0;
        if (!reader.Skip(12) || !reader.U32(extra) || extra > reader.Remaining()) {
            return false;
        }
        const std::int64_t extraEnd = reader.Tell() + extra;
        if (!reader.U32(mask)) {
            return false;
        }
        if (mask >= 20) {
            if (!reader.I32(layer->m_nMaskTop) || !reader.I32(layer->m_nMaskLeft) ||
                !reader.I32(layer->m_nMaskBottom) || !reader.I32(layer->m_nMaskRight) ||
                !reader.U8(layer->m_nMaskDefault) || !reader.U8(layer->m_nMaskFlags) || !reader.Skip(2) ||
                !reader.Skip(mask - 20)) {
                return false;
            }
            const std::int64_t mw = std::int64_t{layer->m_nMaskRight} - layer->m_nMaskLeft;
            const std::int64_t mh = std::int64_t{layer->m_nMaskBottom} - layer->m_nMaskTop;
            if (mw < 0 || mh < 0 || mw > kMaxDimension || mh > kMaxDimension) {
                return false;
            }
        } else if (!reader.Skip(mask)) { // 1 to 19 bytes hold no mask
            return false;
        }
        std::uint8_t nameLength = 0;
        if (!reader.U32(blending) || !reader.Skip(blending) || !reader.U8(nameLength)) {
            return false;
        }
        std::string name(nameLength, '\0');
        if (!reader.Bytes(name.data(), name.size()) || !reader.Skip((4 - (1 + nameLength) % 4) % 4)) {
            return false;
        }
        layer->m_strName = CztString(name);
        // The additional information blocks fill the rest of the extra data.
        if (reader.Tell() > extraEnd || !reader.Seek(extraEnd)) {
            return false;
        }
        m_layers[n] = std::move(layer);
    }
    std::int64_t position = reader.Tell();
    for (auto& [n, layer] : m_layers) {
        layer->m_nDataPosition = position;
        for (const auto& [id, length] : layer->m_channels) {
            position += length;
        }
        if (position > reader.Size()) {
            return false;
        }
    }
    return true;
}

CztImage* PSDLoader::ReadSingleLayer(Reader& reader, CztImage* reuse, bool& failed) {
    failed = true;
    const auto found = m_layers.find(m_nCurrentLayer++);
    if (found == m_layers.end()) {
        return nullptr;
    }
    const CPhotoshopLayerInfo& layer = *found->second;
    const int depth = m_pInfo->m_nDepth;
    const int width = layer.m_nRight - layer.m_nLeft;
    const int height = layer.m_nBottom - layer.m_nTop;
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    bool allocated = false;
    CztImage* image = nullptr;
    try {
        image = ZtImageForLoad(reuse, depth == 8 ? kZtColor8 : kZtColor16, width, height, allocated);
    } catch (CztImage::EException) {
        return nullptr;
    }
    if (!allocated) {
        image->Clear();
    }
    bool have[3] = {};
    std::int64_t position = layer.m_nDataPosition;
    for (const auto& [id, length] : layer.m_channels) {
        const std::int64_t end = position + length;
        if (id >= 0 && id <= 2) {
            const int channel = 2 - id; // stored blue, green, red
            const auto store = [&](int, std::int64_t row, const std::uint8_t* samples) {
                StoreRow(*image, channel, 0, row, samples, width, depth);
            };
            if (!reader.Seek(position) ||
                !reader.DecodePlanes(1, width, height, depth, m_pInfo->m_bLarge, end, store)) {
                if (allocated) {
                    delete image;
                }
                return nullptr;
            }
            have[id] = true;
        }
        position = end;
    }
    // A gray layer has only channel 0: it serves as all three.
    for (int id = 1; id <= 2; ++id) {
        if (have[0] && !have[id]) {
            for (int y = 0; y < height; ++y) {
                unsigned char* row = image->GetRowBytes(y);
                for (int x = 0; x < width; ++x) {
                    if (depth == 8) {
                        row[x * 3 + 2 - id] = row[x * 3 + 2];
                    } else {
                        auto* row16 = reinterpret_cast<std::uint16_t*>(row);
                        row16[x * 3 + 2 - id] = row16[x * 3 + 2];
                    }
                }
            }
        }
    }
    failed = false;
    return image;
}

CztImage* PSDLoader::ReadMerged(Reader& reader, CztImage* reuse) {
    const CPhotoshopInfo& info = *m_pInfo;
    const int channels = info.m_nChannelCount;
    const bool deep = info.m_nDepth == 16;
    int type = 0;
    switch (channels) {
    case 1:
        type = deep ? kZtGray16 : kZtGray8;
        break;
    case 3:
        type = deep ? kZtColor16 : kZtColor8;
        break;
    case 4:
        type = deep ? kZtRGBA16 : kZtRGBA8;
        break;
    default:
        return nullptr;
    }
    if (!reader.Seek(m_nImageDataStart)) {
        return nullptr;
    }
    bool allocated = false;
    CztImage* image = nullptr;
    try {
        image = ZtImageForLoad(reuse, type, info.m_nWidth, info.m_nHeight, allocated);
    } catch (CztImage::EException) {
        return nullptr;
    }
    const auto store = [&](int plane, std::int64_t row, const std::uint8_t* samples) {
        // Planes come red, green, blue(, alpha); the image holds blue, green, red(, alpha).
        const int channel = channels == 1 ? 0 : (plane < 3 ? 2 - plane : plane);
        StoreRow(*image, channel, 0, row, samples, info.m_nWidth, info.m_nDepth);
    };
    if (!reader.DecodePlanes(channels, info.m_nWidth, info.m_nHeight, info.m_nDepth, info.m_bLarge,
                             reader.Size(), store)) {
        if (allocated) {
            delete image;
        }
        return nullptr;
    }
    return image;
}

CztImage* PSDLoader::Load(std::FILE* file, CztImage* reuse) {
    Reader reader(file);
    if (!ReadHeader(reader) || !ReadLayerCount(reader)) {
        return nullptr;
    }
    if (m_pInfo->m_nLayerCount == 1 && ReadLayerRecords(reader)) {
        bool failed = false;
        CztImage* layer = ReadSingleLayer(reader, reuse, failed);
        if (!failed) {
            return layer;
        }
    }
    return ReadMerged(reader, reuse);
}

bool PSDLoader::HasMaskChannel(std::FILE* file) {
    const off_t position = ftello(file);
    Reader reader(file);
    bool mask = false;
    if (ReadHeader(reader) && ReadLayerCount(reader) && m_pInfo->m_nLayerCount == 1 &&
        ReadLayerRecords(reader)) {
        const auto& channels = m_layers.at(0)->m_channels;
        mask = std::any_of(channels.begin(), channels.end(), [](const auto& c) { return c.first == -2; });
    }
    if (position >= 0) {
        fseeko(file, position, SEEK_SET);
    }
    return mask;
}

bool PSDLoader::ReadStructure(std::FILE* file) {
    Reader reader(file);
    return ReadHeader(reader) && ReadLayerCount(reader) && ReadLayerRecords(reader);
}

CztImage* PSDLoader::ReadMask(std::FILE* file) {
    Reader reader(file);
    if (!ReadHeader(reader) || !ReadLayerCount(reader)) {
        return nullptr;
    }
    if (m_pInfo->m_nLayerCount != 1) {
        return ReadMerged(reader, nullptr);
    }
    if (!ReadLayerRecords(reader)) {
        return nullptr;
    }
    const CPhotoshopLayerInfo& layer = *m_layers.at(m_nCurrentLayer);
    const int depth = m_pInfo->m_nDepth;
    std::int64_t position = layer.m_nDataPosition;
    for (const auto& [id, length] : layer.m_channels) {
        if (id != -2) {
            position += length;
            continue;
        }
        std::unique_ptr<CztImage> mask;
        try {
            if (depth == 8) {
                mask = std::make_unique<CztImageT<CztGrayT<std::uint8_t>>>(m_pInfo->m_nWidth,
                                                                           m_pInfo->m_nHeight);
            } else {
                mask = std::make_unique<CztImageT<CztGrayT<std::uint16_t>>>(m_pInfo->m_nWidth,
                                                                            m_pInfo->m_nHeight);
            }
        } catch (CztImage::EException) {
            return nullptr;
        }
        // The default colour is an 8-bit value; at 16 bits it spans the whole range.
        const std::uint16_t fill =
            depth == 8 ? layer.m_nMaskDefault : static_cast<std::uint16_t>(layer.m_nMaskDefault * 257);
        for (int y = 0; y < mask->GetHeight(); ++y) {
            unsigned char* row = mask->GetRowBytes(y);
            for (int x = 0; x < mask->GetWidth(); ++x) {
                if (depth == 8) {
                    row[x] = static_cast<std::uint8_t>(fill);
                } else {
                    reinterpret_cast<std::uint16_t*>(row)[x] = fill;
                }
            }
        }
        const std::int64_t width = std::int64_t{layer.m_nMaskRight} - layer.m_nMaskLeft;
        const std::int64_t height = std::int64_t{layer.m_nMaskBottom} - layer.m_nMaskTop;
        const auto store = [&](int, std::int64_t row, const std::uint8_t* samples) {
            StoreRow(*mask, 0, layer.m_nMaskLeft, layer.m_nMaskTop + row, samples, width, depth);
        };
        if (!reader.Seek(position) ||
            !reader.DecodePlanes(1, width, height, depth, m_pInfo->m_bLarge, position + length, store)) {
            return nullptr;
        }
        for (int y = 0; y < mask->GetHeight(); ++y) {
            unsigned char* row = mask->GetRowBytes(y);
            for (int x = 0; x < mask->GetWidth(); ++x) {
                if (depth == 8) {
                    row[x] = static_cast<std::uint8_t>(255 - row[x]);
                } else {
                    auto* row16 = reinterpret_cast<std::uint16_t*>(row);
                    row16[x] = static_cast<std::uint16_t>(65535 - row16[x]);
                }
            }
        }
        return mask.release();
    }
    return nullptr;
}

CztPSDLoader::CztPSDLoader() : m_pLoader(std::make_unique<PSDLoader>()) {}

CztPSDLoader::~CztPSDLoader() {
    if (m_file) {
        std::fclose(m_file);
    }
}

CztImage* CztPSDLoader::Open(const CztString& path, CztImage* reuse) {
    std::string native;
    if (path.IsEmpty() || !ZtNativePath(path, native)) {
        return nullptr;
    }
    std::FILE* file = std::fopen(native.c_str(), "rbe");
    if (!file) {
        return nullptr;
    }
    if (m_file) {
        std::fclose(m_file);
    }
    m_file = file;
    CztImage* image = m_pLoader->Load(m_file, reuse);
    std::rewind(m_file);
    m_pLoader->ReadStructure(m_file);
    return image;
}

CztImage* CztPSDLoader::GetLayer(const CztString& path) {
    std::string native;
    if (path.IsEmpty() || !ZtNativePath(path, native)) {
        return nullptr;
    }
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(native.c_str(), "rbe"));
    if (!file) {
        return nullptr;
    }
    return m_pLoader->ReadMask(file.get());
}
