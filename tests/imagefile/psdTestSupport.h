/*
 * Turns layer descriptions into the bytes of a whole document. The static helpers and Packed
 * encode the samples of a channel or of the merged image, and Build joins those strings with the
 * headers and section lengths around them. The form chosen at construction sets the width of
 * lengths and row counts, so data from Packed belongs in a Build of the same form.
 */
#pragma once

// Layered "8BPS" documents built byte by byte, in the normal (version 1) and the large (version 2)
// form: header, empty colour-mode data and resources, the layer records with their channel data,
// then the merged image.
#include <cstdint>
#include <string>
#include <vector>

struct ZtTestPsdChannel {
    std::int16_t id;
    std::string data; // compression word and what follows it
};

struct ZtTestPsdLayer {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<ZtTestPsdChannel> channels;
    std::uint32_t maskLength = 0; // 0, or 20 with the fields below; 1-19 writes that many zeros
    std::int32_t maskTop = 0, maskLeft = 0, maskBottom = 0, maskRight = 0;
    std::uint8_t maskDefault = 0;
    std::string name = "Layer";
};

class ZtTestPsd {
public:
    explicit ZtTestPsd(bool large) : m_bLarge(large) {}

    // The brace list makes a string of exactly two characters, so zero bytes are kept; bits above
    // the low 16 are dropped.
    static std::string Be16(std::uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
    static std::string Be32(std::uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
    // Eight bytes in the large form and four in the normal one, high half first.
    std::string Length(std::uint64_t v) const {
        return m_bLarge ? Be32(static_cast<std::uint32_t>(v >> 32)) + Be32(static_cast<std::uint32_t>(v))
                        : Be32(static_cast<std::uint32_t>(v));
    }
    std::string RowCount(std::uint32_t v) const { return m_bLarge ? Be32(v) : Be16(v); }

    // Uncompressed samples (8 or 16 bits, big-endian).
    static std::string Raw(const std::vector<std::uint16_t>& samples, int depth) {
        std::string out = Be16(0);
        for (const std::uint16_t s : samples) {
            out += depth == 8 ? std::string(1, static_cast<char>(s)) : Be16(s);
        }
        return out;
    }

    // Rows already packed: the byte counts, then the rows.
    std::string Packed(const std::vector<std::string>& rows) const {
        // Compression word 1 announces PackBits rows, where Raw writes 0 for plain samples.
        std::string out = Be16(1);
        for (const std::string& row : rows) {
            out += RowCount(static_cast<std::uint32_t>(row.size()));
        }
        for (const std::string& row : rows) {
            out += row;
        }
        return out;
    }

    // One row of bytes as literal PackBits runs.
    static std::string PackLiteral(const std::string& row) {
        std::string out;
        // A PackBits literal run holds at most 128 bytes behind a header of its length minus one:
        // a 300-byte row becomes runs of 128, 128 and 44 with headers 127, 127 and 43.
        for (std::size_t i = 0; i < row.size(); i += 128) {
            const std::string run = row.substr(i, 128);
            out += static_cast<char>(run.size() - 1);
            out += run;
        }
        return out;
    }

    std::string Build(int channels, int height, int width, int depth,
                      const std::vector<ZtTestPsdLayer>& layers, const std::string& merged) const {
        std::string out = "8BPS" + Be16(m_bLarge ? 2 : 1) + std::string(6, '\0') + Be16(channels) +
                          Be32(height) + Be32(width) + Be16(depth) + Be16(3);
        out += Be32(0) + Be32(0); // colour-mode data, resources
        std::string info;
        if (!layers.empty()) {
            // Records and channel data are gathered apart because the format puts all records
            // before the first channel's data. Both follow the same layer and channel order, which
            // is how a reader matches them.
            std::string records;
            std::string data;
            for (const ZtTestPsdLayer& layer : layers) {
                records += Be32(layer.top) + Be32(layer.left) + Be32(layer.bottom) + Be32(layer.right);
                records += Be16(static_cast<std::uint32_t>(layer.channels.size()));
                for (const ZtTestPsdChannel& channel : layer.channels) {
                    // The stored length counts the compression word, since the channel's data
                    // begins with it. A negative id wraps to 16 bits: -1 becomes FF FF.
                    records += Be16(static_cast<std::uint16_t>(channel.id)) + Length(channel.data.size());
                    data += channel.data;
                }
                records += "8BIMnorm" + std::string(1, '\xFF') + std::string(3, '\0');
                std::string extra = Be32(layer.maskLength);
                if (layer.maskLength >= 20) {
                    extra += Be32(layer.maskTop) + Be32(layer.maskLeft) + Be32(layer.maskBottom) +
                             Be32(layer.maskRight) + std::string(1, static_cast<char>(layer.maskDefault)) +
                             std::string(3, '\0') + std::string(layer.maskLength - 20, '\0');
                } else {
                    extra += std::string(layer.maskLength, '\0');
                }
                extra += Be32(0); // blending ranges
                // The length byte and text are padded together to a multiple of 4: "Layer" takes 1
                // + 5 bytes and grows to 8. One length byte limits the name to 255 bytes.
                std::string name(1, static_cast<char>(layer.name.size()));
                name += layer.name;
                name.resize((name.size() + 3) / 4 * 4, '\0');
                extra += name;
                extra += "8BIMluni" + Be32(4) + std::string(4, '\0'); // an additional block, skipped
                records += Be32(static_cast<std::uint32_t>(extra.size())) + extra;
            }
            const std::string body = Be16(static_cast<std::uint32_t>(layers.size())) + records + data;
            info = Length(body.size()) + body;
        } else {
            // Without layers the length field is still written, as zero, so that the fields after
            // it stay in place.
            info = Length(0);
        }
        info += Be32(0); // global layer mask information
        out += Length(info.size()) + info;
        // The merged image is appended as it is, so the caller supplies its compression word, as
        // Raw and Packed do.
        out += merged;
        return out;
    }

private:
    bool m_bLarge;
};
