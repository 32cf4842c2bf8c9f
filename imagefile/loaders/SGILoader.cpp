/*
 * Reads SGI pictures, whole or as a window, from raw or run-length data. ReadHeader fills the
 * fields the other methods work from and leaves the file just behind the 512-byte header, which
 * DecodeRunLength counts on when it reads its tables. Load and LoadWindow then create the image
 * and hand it to Decode, with Load asking for a window that covers the picture. The file keeps
 * channels in separate planes and rows from the bottom up, so both decoders fill one channel of
 * one row at a time and turn the row order round.
 */
#include "imagefile/loaders/SGILoader.h"

#include "image/ztImage.h"
#include "imagefile/loaders/ztLoaderInput.h"

#include <algorithm>
#include <memory>

namespace {

constexpr long kHeaderBytes = 512;

// Where file channel c lands in a pixel of blue, green, red (, alpha).
int ChannelSlot(int channel, int channels) {
    if (channels == 1) {
        return 0;
    }
    // Swaps red and blue: channels 0, 1, 2 land in slots 2, 1, 0, and alpha stays at 3.
    return channel < 3 ? 2 - channel : 3;
}

// Stores width samples of one channel (8-bit, or 16-bit big-endian) into an image row.
void StoreSamples(const unsigned char* samples, int bytesPerChannel, int channels, int slot,
                  unsigned char* row, int width) {
    if (bytesPerChannel == 1) {
        for (int i = 0; i < width; ++i) {
            row[i * channels + slot] = samples[i];
        }
    } else {
        // Slots and channels count samples, so the 16-bit case indexes through a 16-bit pointer
        // and doubles only the source offset.
        auto* out = reinterpret_cast<std::uint16_t*>(row);
        for (int i = 0; i < width; ++i) {
            out[i * channels + slot] = ZtBe16(samples + 2 * i);
        }
    }
}

// Decodes one run-length row into width samples; samples past the width are dropped and those
// the packets do not reach stay 0.
void DecodeRow(const unsigned char* in, std::size_t length, unsigned char* out, int width) {
    // The caller uses one buffer for all rows, so a row that ends early would otherwise show
    // samples of the previous one.
    std::fill(out, out + width, 0);
    std::size_t at = 0;
    int produced = 0;
    while (at < length) {
        const int b = in[at++];
        // The low seven bits are the count and the high bit chooses the kind: 0x83 copies the next
        // three bytes, 0x05 0xFF writes 255 five times, and a count of 0 ends the row.
        const int count = b & 0x7F;
        if (count == 0) {
            break;
        }
        if (b & 0x80) {
            for (int i = 0; i < count && at < length; ++i, ++at) {
                if (produced < width) {
                    out[produced] = in[at];
                }
                ++produced;
            }
        } else {
            if (at >= length) {
                break;
            }
            const unsigned char value = in[at++];
            for (int i = 0; i < count; ++i, ++produced) {
                if (produced < width) {
                    out[produced] = value;
                }
            }
        }
    }
}

} // namespace

bool SGILoader::Probe(std::FILE*, const unsigned char* header, CztString) {
    return header[0] == 0x01 && header[1] == 0xDA;
}

bool SGILoader::ReadHeader(std::FILE* file) {
    unsigned char h[kHeaderBytes];
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, file) != sizeof h) {
        return false;
    }
    m_nStorage = h[2];
    m_nBytesPerChannel = h[3];
    const int dimension = ZtBe16(h + 4);
    m_nWidth = ZtBe16(h + 6);
    m_nHeight = ZtBe16(h + 8);
    m_nChannels = ZtBe16(h + 10);
    // Run-length storage is accepted only with one byte per channel, because DecodeRunLength
    // stores 8-bit samples.
    return (m_nBytesPerChannel == 1 || m_nBytesPerChannel == 2) && (dimension == 2 || dimension == 3) &&
           (m_nStorage == 0 || (m_nStorage == 1 && m_nBytesPerChannel == 1)) &&
           (m_nChannels == 1 || m_nChannels == 3 || m_nChannels == 4) && m_nWidth > 0 && m_nHeight > 0;
}

int SGILoader::ResultType() const {
    const int code = m_nChannels == 1 ? kZtGray8 : m_nChannels == 3 ? kZtColor8 : kZtRGBA8;
    // The shift relies on each 16-bit type code being eight times the 8-bit code of the same
    // channels, so the codes cannot be renumbered freely.
    return m_nBytesPerChannel == 2 ? code << 3 : code;
}

bool SGILoader::Decode(std::FILE* file, CztImage& image, int x, int firstRow, int width, int rows) {
    // Both decoders allocate working buffers; running out of memory there becomes an ordinary
    // failure.
    try {
        return m_nStorage == 0 ? DecodeVerbatim(file, image, x, firstRow, width, rows)
                               : DecodeRunLength(file, image, x, firstRow, width, rows);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool SGILoader::DecodeVerbatim(std::FILE* file, CztImage& image, int x, int firstRow, int width, int rows) {
    const std::int64_t sample = m_nBytesPerChannel;
    const std::int64_t channelBytes = sample * m_nWidth * m_nHeight;
    if (ZtFileBytesLeft(file) < channelBytes * m_nChannels) {
        return false;
    }
    std::vector<unsigned char> samples(static_cast<std::size_t>(sample * width));
    for (int c = 0; c < m_nChannels; ++c) {
        const int slot = ChannelSlot(c, m_nChannels);
        // File rows run from the bottom of the picture: the window's bottom row comes first.
        const std::int64_t bottomFileRow = m_nHeight - firstRow - rows;
        // With 100 rows in the file, firstRow 10 and rows 20, bottomFileRow is 70; file row 70 is
        // picture row 29 and goes to window row 19.
        for (int i = 0; i < rows; ++i) {
            const std::int64_t at =
                kHeaderBytes + c * channelBytes + ((bottomFileRow + i) * m_nWidth + x) * sample;
            if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 ||
                std::fread(samples.data(), 1, samples.size(), file) != samples.size()) {
                return false;
            }
            StoreSamples(samples.data(), m_nBytesPerChannel, m_nChannels, slot,
                         image.GetRowBytes(rows - 1 - i), width);
        }
    }
    return true;
}

bool SGILoader::DecodeRunLength(std::FILE* file, CztImage& image, int x, int firstRow, int width, int rows) {
    // Each channel row has a 4-byte start and a 4-byte length, all starts first: 100 rows of 3
    // channels make 300 entries and 2400 table bytes, with channel 1, row 5 at entry 105.
    const std::size_t entries = static_cast<std::size_t>(m_nHeight) * m_nChannels;
    if (ZtFileBytesLeft(file) < static_cast<std::int64_t>(entries) * 8) {
        return false;
    }
    std::vector<unsigned char> raw(entries * 8);
    if (std::fread(raw.data(), 1, raw.size(), file) != raw.size()) {
        return false;
    }
    std::vector<std::uint32_t> starts(entries);
    std::vector<std::uint32_t> lengths(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        starts[i] = ZtBe32(raw.data() + 4 * i);
        lengths[i] = ZtBe32(raw.data() + 4 * (entries + i));
    }
    // Rows stored row by row are read in that order, others channel by channel, so that the file is
    // read forward either way.
    bool rowWise = true;
    std::uint32_t last = 0;
    for (int r = 0; r < m_nHeight && rowWise; ++r) {
        for (int c = 0; c < m_nChannels; ++c) {
            const std::uint32_t start = starts[static_cast<std::size_t>(c) * m_nHeight + r];
            if (start < last) {
                rowWise = false;
                break;
            }
            last = start;
        }
    }
    // A row made only of single-pixel packets spends two bytes on each pixel, a count of 1 and the
    // value; the 10 leave room for an end marker. Longer rows are refused, which also keeps reads
    // within packed.
    const std::size_t maxLength = static_cast<std::size_t>(m_nWidth) * 2 + 10;
    std::vector<unsigned char> packed(maxLength);
    std::vector<unsigned char> decoded(static_cast<std::size_t>(m_nWidth));
    // Tracks where the file stands, so that rows stored back to back are read without a seek. It
    // must change with every seek and read.
    std::int64_t position = kHeaderBytes + static_cast<std::int64_t>(entries) * 8;
    const int firstFileRow = m_nHeight - firstRow - rows;
    auto readRow = [&](int fileRow, int c) {
        const std::size_t entry = static_cast<std::size_t>(c) * m_nHeight + fileRow;
        const std::uint32_t length = lengths[entry];
        if (length > maxLength) {
            return false;
        }
        if (starts[entry] != position) {
            if (std::fseek(file, static_cast<long>(starts[entry]), SEEK_SET) != 0) {
                return false;
            }
            position = starts[entry];
        }
        if (std::fread(packed.data(), 1, length, file) != length) {
            return false;
        }
        position += length;
        // The row is decoded from its start even for a narrow window, since the packets give no
        // way to jump to column x.
        DecodeRow(packed.data(), length, decoded.data(), m_nWidth);
        StoreSamples(decoded.data() + x, 1, m_nChannels, ChannelSlot(c, m_nChannels),
                     image.GetRowBytes(rows - 1 - (fileRow - firstFileRow)), width);
        return true;
    };
    if (rowWise) {
        for (int r = firstFileRow; r < firstFileRow + rows; ++r) {
            for (int c = 0; c < m_nChannels; ++c) {
                if (!readRow(r, c)) {
                    return false;
                }
            }
        }
    } else {
        for (int c = 0; c < m_nChannels; ++c) {
            for (int r = firstFileRow; r < firstFileRow + rows; ++r) {
                if (!readRow(r, c)) {
                    return false;
                }
            }
        }
    }
    return true;
}

CztImage* SGILoader::Load(std::FILE* file, CztImage* reuse) {
    CztLoadReport report("SGI");
    if (!ReadHeader(file)) {
        return nullptr;
    }
    // Every row of every channel takes two bytes at least, also run-length encoded (a row start
    // and length each).
    const std::int64_t least =
        static_cast<std::int64_t>(m_nHeight) * m_nChannels *
        (m_nStorage == 0 ? static_cast<std::int64_t>(m_nWidth) * m_nBytesPerChannel : 8);
    // Tested before the image is made, so a short file that declares a huge size costs no image
    // memory.
    if (ZtFileBytesLeft(file) < least) {
        return nullptr;
    }
    CztLoadTarget target("SGI");
    if (!target.Make(reuse, ResultType(), m_nWidth, m_nHeight) ||
        !Decode(file, *target.Get(), 0, 0, m_nWidth, m_nHeight)) {
        return nullptr;
    }
    return report.Done(target.Release());
}

CztImage* SGILoader::LoadWindow(std::FILE* file, int x, int y, int width, int height) {
    if (!ReadHeader(file) || x < 0 || y < 0 || width <= 0 || height <= 0 || x > m_nWidth - width ||
        y > m_nHeight - height) {
        return nullptr;
    }
    std::unique_ptr<CztImage> window = ZtNewImageOfType(ResultType(), width, height);
    // On failure the unique_ptr frees the partly filled window.
    if (!Decode(file, *window, x, y, width, height)) {
        return nullptr;
    }
    return window.release();
}
