/*
 * Serialises an XML document to bytes in one of two encodings and delivers them either to an
 * atomically replaced file or to a string. Both public functions go through WriteDocument, which
 * runs the formatter on a stream whose buffer collects characters and passes them on, block by
 * block, to a sink callback. The sink's refusal travels back as a stream failure, and that decides
 * whether the file is committed or discarded.
 */
#include "ztml/save/ztmlDocumentFile.h"

#include "foundation/xmlElement.h"
#include "foundation/xmlFormatter.h"
#include "foundation/ztAtomicFile.h"

#include <array>
#include <functional>
#include <ostream>
#include <streambuf>

NullCodecvt::result NullCodecvt::do_out(state_type&, const wchar_t* from, const wchar_t* fromEnd,
                                        const wchar_t*& fromNext, char* to, char* toEnd,
                                        char*& toNext) const {
    // A unit is written whole or not at all: with one byte of room left the loop stops and the
    // result is partial. 0x20AC goes out as AC 20.
    for (; from < fromEnd && toEnd - to >= 2; ++from) {
        const auto unit = static_cast<char16_t>(*from); // a UTF-16 unit, whatever the width of wchar_t
        *to++ = static_cast<char>(unit & 0xFF);
        *to++ = static_cast<char>((unit >> 8) & 0xFF);
    }
    fromNext = from;
    toNext = to;
    return from == fromEnd ? ok : partial;
}

NullCodecvt::result NullCodecvt::do_in(state_type&, const char* from, const char* fromEnd,
                                       const char*& fromNext, wchar_t* to, wchar_t* toEnd,
                                       wchar_t*& toNext) const {
    // The unsigned char casts keep bytes from 0x80 up from sign-extending into the other half. An
    // odd last byte stays unconsumed and gives partial.
    for (; fromEnd - from >= 2 && to < toEnd; from += 2) {
        *to++ = static_cast<wchar_t>(static_cast<unsigned char>(from[0]) |
                                     (static_cast<unsigned>(static_cast<unsigned char>(from[1])) << 8));
    }
    fromNext = from;
    toNext = to;
    return from == fromEnd ? ok : partial;
}

NullCodecvt::result NullCodecvt::do_unshift(state_type&, char* to, char*, char*& toNext) const {
    toNext = to;
    return noconv;
}

// Returns bytes, not units: 7 bytes with a max of 10 hold 3 whole units, so the result is 6.
int NullCodecvt::do_length(state_type&, const char* from, const char* end, std::size_t max) const {
    const std::size_t units = static_cast<std::size_t>(end - from) / 2;
    return static_cast<int>(2 * (units < max ? units : max));
}

namespace {

using Sink = std::function<bool(const char* data, std::size_t size)>;

// Hands what the formatter writes to a sink in blocks: wide units through NullCodecvt, narrow
// bytes with each LF made CR LF. A refused block fails the stream for good.
template <typename Char>
class CztmlSinkBuffer : public std::basic_streambuf<Char> {
public:
    using Base = std::basic_streambuf<Char>;
    using typename Base::int_type;
    using Traits = typename Base::traits_type;

    explicit CztmlSinkBuffer(Sink sink) : m_sink(std::move(sink)) {
        this->setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }
    bool Failed() const { return m_bFailed; }

protected:
    // Drain has reset the put area, so there is always room for c afterwards. An eof argument only
    // drains, and not_eof turns it into a value that still means success.
    int_type overflow(int_type c) override {
        if (!Drain()) {
            return Traits::eof();
        }
        if (!Traits::eq_int_type(c, Traits::eof())) {
            *this->pptr() = Traits::to_char_type(c);
            this->pbump(1);
        }
        return Traits::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
        // Both ends must be read before setp, which moves pptr back to the start; the characters
        // themselves stay in the array until converted below.
        const Char* begin = this->pbase();
        const Char* end = this->pptr();
        this->setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        // After a failure pending characters are dropped and the sink is not called again; an
        // empty buffer succeeds without a call.
        if (m_bFailed || begin == end) {
            return !m_bFailed;
        }
        std::string bytes;
        if constexpr (sizeof(Char) > 1) {
            // Two bytes per unit is the exact size, so the conversion cannot run out of room.
            bytes.resize(2 * static_cast<std::size_t>(end - begin));
            std::mbstate_t state{};
            const Char* next = nullptr;
            char* out = nullptr;
            m_codecvt.out(state, begin, end, next, bytes.data(), bytes.data() + bytes.size(), out);
        } else {
            // The extra 64 is only a first allowance for added CRs; the string grows if a block
            // has more line ends.
            bytes.reserve(static_cast<std::size_t>(end - begin) + 64);
            for (const Char* c = begin; c < end; ++c) {
                if (*c == '\n') {
                    bytes += '\r';
                }
                bytes += *c;
            }
        }
        m_bFailed = !m_sink(bytes.data(), bytes.size());
        return !m_bFailed;
    }

    Sink m_sink;
    NullCodecvt m_codecvt{1}; // one reference held: no locale ever owns it
    std::array<Char, 8192> m_buffer{};
    bool m_bFailed = false;
};

bool WriteDocument(const CxmlDocument& document, bool wide, const Sink& sink) {
    if (wide) {
        CztmlSinkBuffer<wchar_t> buffer(sink);
        std::wostream stream(&buffer);
        CxmlFormatter(stream, 0).WriteDocument(document);
        // The buffer has no draining destructor, so without this flush the last, partly filled
        // block would be lost. Failure is tested only afterwards, to include that block.
        stream.flush();
        return !buffer.Failed() && stream.good();
    }
    CztmlSinkBuffer<char> buffer(sink);
    std::ostream stream(&buffer);
    CxmlFormatter(stream, 0).WriteDocument(document);
    stream.flush();
    return !buffer.Failed() && stream.good();
}

} // namespace

bool ZtWriteDocumentFile(const CxmlDocument& document, const CztString& path, bool wide) {
    CztAtomicFile file(path);
    if (!file.IsOpen()) {
        return false;
    }
    const bool written = WriteDocument(
        document, wide, [&file](const char* data, std::size_t size) { return file.Write(data, size); });
    if (!written) {
        file.Discard();
        return false;
    }
    // Success is reported only if the commit succeeds too, not merely the writes.
    return file.Commit();
}

std::string ZtDocumentBytes(const CxmlDocument& document, bool wide) {
    std::string bytes;
    WriteDocument(document, wide, [&bytes](const char* data, std::size_t size) {
        bytes.append(data, size);
        return true;
    });
    return bytes;
}
