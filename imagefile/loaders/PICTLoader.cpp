/*
 * Reads Softimage PIC pictures into colour images with or without alpha. Probe walks the packet
 * chain behind the 104-byte header to decide whether the file can be taken, and Load walks it
 * again, keeping a list of the packets. The scan lines follow, and within a line each packet
 * supplies its own channels, so ReadPacketRow is called once per packet and row, in list order.
 * Both methods seek to the start themselves, but from there the bytes must be consumed strictly in
 * sequence, since nothing records where a row begins.
 */
#include "imagefile/loaders/PICTLoader.h"

#include "image/ztImage.h"
#include "imagefile/loaders/ztLoaderInput.h"

#include <bit>
#include <cstring>
#include <vector>

namespace {

constexpr long kHeaderBytes = 104;
constexpr int kMaskBits[4] = {0x80, 0x40, 0x20, 0x10}; // red, green, blue, alpha

// n pixels of b bytes of one packet into out; false when the file ends first.
bool ReadPacketRow(CztByteReader& reader, int compression, unsigned char* out, int n, int b) {
    // Raw rows have no counts, so n * b bytes are taken in one read; 10 pixels of 3 channels are
    // 30 bytes.
    if (compression == 0) {
        return reader.Read(out, static_cast<std::size_t>(n) * b);
    }
    unsigned char pixel[4];
    int produced = 0;
    // Stops at n pixels, so an overlong run cannot write past out; its excess is dropped and does
    // not carry into the next row.
    auto repeat = [&](int count) {
        for (; count > 0 && produced < n; --count, ++produced) {
            std::memcpy(out + static_cast<std::size_t>(produced) * b, pixel, b);
        }
    };
    while (produced < n) {
        const int c = reader.Get();
        if (c < 0) {
            return false;
        }
        if (compression == 1) {
            // Pure run-length: a count, then the pixel repeated that many times.
            if (!reader.Read(pixel, b)) {
                return false;
            }
            // A count of 0 produces no pixel but still uses up bytes, so the loop ends at the
            // latest with the file.
            repeat(c);
        } else if (c < 128) {
            // c + 1 separate pixels follow: 0 stands for one, 127 for 128.
            for (int i = 0; i <= c; ++i) {
                if (!reader.Read(pixel, b)) {
                    return false;
                }
                repeat(1); // literals past n are read and dropped
            }
        } else if (c == 128) {
            // The count takes two bytes, high byte first: 0x01 0x2C gives 256 + 44 = 300 pixels.
            const int high = reader.Get();
            const int low = reader.Get();
            if (low < 0 || high < 0 || !reader.Read(pixel, b)) {
                return false;
            }
            repeat((high << 8) | low);
        } else {
            if (!reader.Read(pixel, b)) {
                return false;
            }
            // 129 gives 2 copies and 255 gives 128.
            repeat(c - 127);
        }
    }
    return true;
}

} // namespace

bool PICTLoader::Probe(std::FILE* file, const unsigned char* header, CztString) {
    if (header[0] != 0x53 || header[1] != 0x80 || header[2] != 0xF6 || header[3] != 0x34) {
        return false;
    }
    unsigned char fixed[kHeaderBytes];
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(fixed, 1, sizeof fixed, file) != sizeof fixed) {
        return false;
    }
    const int fields = (fixed[100] << 8) | fixed[101];
    if (fields != 0 && fields != 3) {
        return false;
    }
    int channels = 0;
    for (;;) {
        unsigned char packet[4]; // chained, sample bits, compression, channel mask
        if (std::fread(packet, 1, sizeof packet, file) != sizeof packet || packet[1] != 8) {
            return false;
        }
        channels += std::popcount(static_cast<unsigned>(packet[3]));
        if (channels > 4) {
            return false; // no later packet can bring the count back
        }
        // The first byte is zero in the last packet; only then is the channel sum complete.
        if (packet[0] == 0) {
            return channels == 3 || channels == 4;
        }
    }
}

CztImage* PICTLoader::Load(std::FILE* file, CztImage* reuse) {
    CztLoadReport report("Softimage PIC");
    unsigned char fixed[kHeaderBytes];
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(fixed, 1, sizeof fixed, file) != sizeof fixed) {
        return nullptr;
    }
    const int width = ZtBe16(fixed + 92);
    const int height = ZtBe16(fixed + 94);
    std::vector<Packet> packets;
    int channels = 0;
    bool compressed = false;
    for (;;) {
        unsigned char raw[4];
        if (std::fread(raw, 1, sizeof raw, file) != sizeof raw) {
            return nullptr;
        }
        // Only the four channel bits describe bytes of the file; a packet without any carries none.
        Packet packet{raw[2], raw[3] & 0xF0, std::popcount(static_cast<unsigned>(raw[3] & 0xF0))};
        channels += packet.channels;
        compressed = compressed || packet.compression != 0;
        if (raw[1] != 8 || packet.compression > 2 || channels > 4) {
            return nullptr;
        }
        if (packet.channels > 0) {
            packets.push_back(packet);
        }
        if (raw[0] == 0) {
            break;
        }
    }
    if ((channels != 3 && channels != 4) || width == 0 || height == 0) {
        return nullptr;
    }
    // Every scan line of every packet takes a byte at least.
    if (ZtFileBytesLeft(file) < static_cast<std::int64_t>(height) * (compressed ? 2 : width * channels)) {
        return nullptr;
    }
    const int type = channels == 3 ? kZtColor8 : kZtRGBA8;
    const int pixelBytes = channels == 3 ? 3 : 4;
    CztLoadTarget target("Softimage PIC");
    if (!target.Make(reuse, type, width, height)) {
        return nullptr;
    }
    CztImage& image = *target.Get();
    CztByteReader reader(file);
    // Four bytes a pixel hold any packet's row, because the chain was limited to 4 channels in
    // total.
    std::vector<unsigned char> line(static_cast<std::size_t>(width) * 4);
    // Channel slots in the image's blue, green, red, alpha order; alpha has no place in RGB.
    const int slots[4] = {2, 1, 0, pixelBytes == 4 ? 3 : -1};
    for (int r = 0; r < height; ++r) {
        unsigned char* out = image.GetRowBytes(r);
        for (const Packet& packet : packets) {
            if (!ReadPacketRow(reader, packet.compression, line.data(), width, packet.channels)) {
                return nullptr;
            }
            // k is the channel's place within the packet's pixel. Mask 0x60 carries green and
            // blue: green is byte 0 and goes to slot 1, blue is byte 1 and goes to slot 0.
            int k = 0;
            for (int ch = 0; ch < 4; ++ch) {
                if (!(packet.mask & kMaskBits[ch])) {
                    continue;
                }
                if (slots[ch] >= 0) {
                    for (int x = 0; x < width; ++x) {
                        out[x * pixelBytes + slots[ch]] =
                            line[static_cast<std::size_t>(x) * packet.channels + k];
                    }
                }
                ++k;
            }
        }
    }
    return report.Done(target.Release());
}
