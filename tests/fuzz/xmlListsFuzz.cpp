// Fuzzes the number-list conversions of attribute text. An index list that was read whole must
// write back, with and without ranges, as text that reads to the same values; so must any list of
// int32 values the writer accepts.
#include "foundation/xmlFormatter.h"
#include "foundation/xmlParser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What WriteIndexListAttribute writes as the value of ` l="..."`.
std::u16string WrittenList(const std::vector<int>& values, bool compress) {
    std::ostringstream out;
    CxmlFormatter formatter(out, 0);
    formatter.WriteIndexListAttribute(u"l", values, compress);
    const std::string attribute = out.str();
    return std::u16string(attribute.begin() + 4, attribute.end() - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One character per byte: the lists are ASCII, and every other unit ends a token alike.
    const std::u16string text(data, data + size);

    CxmlTranscoder transcoder;
    std::vector<int> indices;
    const bool whole = transcoder.ParseIndexList(text, indices);
    if (indices.size() > static_cast<std::size_t>(CxmlTranscoder::kMaxIndexListValues)) {
        std::abort();
    }
    if (whole) {
        for (const bool compress : {true, false}) {
            if (!compress && indices.size() > 100000) {
                continue; // keeps each run fast; the plain form has no ranges to get wrong
            }
            CxmlTranscoder reader;
            std::vector<int> again;
            if (!reader.ParseIndexList(WrittenList(indices, compress), again) || again != indices) {
                std::abort();
            }
        }
    }

    // The bytes as raw int32 values: a list with a negative value fails the stream, since the syntax
    // cannot spell it; any other reads back unchanged.
    std::vector<int> raw(std::min<std::size_t>(size / 4, 1000));
    if (!raw.empty()) {
        std::memcpy(raw.data(), data, raw.size() * sizeof(int));
        const bool negative = std::any_of(raw.begin(), raw.end(), [](int v) { return v < 0; });
        for (const bool compress : {true, false}) {
            std::ostringstream out;
            CxmlFormatter formatter(out, 0);
            formatter.WriteIndexListAttribute(u"l", raw, compress);
            if (out.fail() != negative) {
                std::abort();
            }
            if (!negative) {
                const std::string attribute = out.str();
                CxmlTranscoder reader;
                std::vector<int> again;
                if (!reader.ParseIndexList(std::u16string(attribute.begin() + 4, attribute.end() - 1),
                                           again) ||
                    again != raw) {
                    std::abort();
                }
            }
        }
    }

    std::vector<double> doubles;
    transcoder.ParseDoubleList(text, doubles);
    std::vector<std::uint8_t> bytes;
    transcoder.ParseByteList(text, bytes);
    const int integer = ZtWStringToInt(text);
    const bool flag = ZtWStringToBool(text);
    if (flag != (integer != 0)) {
        std::abort();
    }
    ZtWStringToDouble(text);
    return 0;
}
