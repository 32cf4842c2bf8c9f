#include "foundation/xmlParser.h"

#include "foundation/xmlElement.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/framework/XMLNotationDecl.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/validators/DTD/DTDAttDef.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The white space wcstol and wcstod skip in the C locale.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

} // namespace

int ZtWStringToInt(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    constexpr long long kUnsignedMax = 0xFFFFFFFFLL;
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > kUnsignedMax + 1) {
            value = kUnsignedMax + 1; // saturated; the digits after do not matter
        }
    }
    if (negative) {
        return value > static_cast<long long>(INT_MAX) + 1 ? INT_MIN : static_cast<int>(-value);
    }
    if (value > kUnsignedMax) {
        return INT_MAX;
    }
    return static_cast<int>(static_cast<std::uint32_t>(value)); // 2^31 and above wrap, as uint32 -> int32
}

namespace {

// The list conversions keep saturating at int32: their tokens are digits only, and a token beyond
// INT_MAX stays the largest index rather than turning negative.
int TokenToInt(std::u16string_view text) {
    long long value = 0;
    for (const char16_t c : text) {
        value = std::min<long long>(value * 10 + (c - u'0'), INT_MAX);
    }
    return static_cast<int>(value);
}

// A decimal without exponent of at most 15 digits, as most values of a document are, is exact as
// an integer and divided by an exact power of ten: one correctly rounded division, the value strtod
// gives. False for any other text.
bool ReadShortDecimal(std::u16string_view text, double& value) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == u'-';
    if (negative) {
        ++i;
    }
    std::uint64_t digits = 0;
    int count = 0;
    int decimals = -1; // digits after the point; -1 before it
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsDigit(c)) {
            if (++count > 15) {
                return false;
            }
            digits = digits * 10 + static_cast<std::uint64_t>(c - u'0');
            decimals += decimals >= 0 ? 1 : 0;
        } else if (c == u'.' && decimals < 0) {
            decimals = 0;
        } else {
            return false;
        }
    }
    if (count == 0) {
        return false;
    }
    value = static_cast<double>(digits) / kPowers[decimals > 0 ? decimals : 0];
    value = negative ? -value : value;
    return true;
}

} // namespace

double ZtWStringToDouble(std::u16string_view text) {
    double shortValue = 0.0;
    if (ReadShortDecimal(text, shortValue)) {
        return shortValue;
    }
    // A plain decimal number (what the writers produce) is read by from_chars, which rounds as
    // strtod does; anything else goes to strtod.
    char buffer[64];
    std::size_t length = 0;
    bool plain = text.size() < sizeof buffer;
    for (std::size_t i = 0; plain && i < text.size(); ++i) {
        const char16_t c = text[i];
        plain = IsDigit(c) || c == u'.' || c == u'-' || c == u'e' || c == u'E' || (c == u'+' && i > 0);
        buffer[length++] = static_cast<char>(c);
    }
    if (plain && length > 0) {
        double value = 0.0;
        const auto [end, error] = std::from_chars(buffer, buffer + length, value);
        if (error == std::errc() && end == buffer + length) {
            return value;
        }
    }
    // strtod in the C locale reads what wcstod reads; characters beyond ASCII end any number.
    std::string ascii;
    for (const char16_t c : text) {
        if (c == 0 || c > 0x7F) {
            break;
        }
        ascii += static_cast<char>(c);
    }
    return ::strtod_l(ascii.c_str(), nullptr, ZtCLocale());
}

bool ZtWStringToBool(std::u16string_view text) { return ZtWStringToInt(text) != 0; }

void CxmlTranscoder::ParseDoubleList(std::u16string_view text, std::vector<double>& list) const {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && (IsDigit(text[i]) || text[i] == u'-' || text[i] == u'.')) {
            ++i;
        }
        if (i > start) {
            list.push_back(ZtWStringToDouble(text.substr(start, i - start)));
        } else {
            ++i;
        }
    }
}

void CxmlTranscoder::ParseByteList(std::u16string_view text, std::vector<std::uint8_t>& list) const {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
        if (i > start) {
            list.push_back(static_cast<std::uint8_t>(TokenToInt(text.substr(start, i - start)) % 256));
        } else {
            ++i;
        }
    }
}

bool CxmlTranscoder::ParseIndexList(std::u16string_view text, std::vector<int>& list, long long room) {
    m_nRangeStart = 0;
    // A '-' after a value of this list opens a range even from 0; before any value it takes the
    // last index of the previous list, where 0 still means no range.
    bool rangeOpen = false;
    bool addedHere = false;
    // A range is never expanded beyond what the caller has room for.
    room = room < kMaxIndexListValues ? (room > 0 ? room : 0) : kMaxIndexListValues;
    const auto add = [&](int v) {
        m_nLastIndex = v;
        addedHere = true;
        const bool inRange = rangeOpen || m_nRangeStart != 0;
        const long long first = inRange ? static_cast<long long>(m_nRangeStart) + 1 : v;
        m_nRangeStart = 0;
        rangeOpen = false;
        if (first > v) {
            return true;
        }
        const long long wanted = v - first + 1;
        const long long count = wanted < room ? wanted : room;
        const std::size_t size = list.size();
        list.resize(size + static_cast<std::size_t>(count));
        int* out = list.data() + size;
        for (long long n = 0; n < count; ++n) {
            out[n] = static_cast<int>(first + n);
        }
        room -= count;
        return count == wanted;
    };
    std::size_t tokenStart = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i])) {
            continue;
        }
        if (i > tokenStart && !add(TokenToInt(text.substr(tokenStart, i - tokenStart)))) {
            return false;
        }
        tokenStart = i + 1;
        if (text[i] == u'-') {
            m_nRangeStart = m_nLastIndex;
            rangeOpen = addedHere;
        }
    }
    return i <= tokenStart || add(TokenToInt(text.substr(tokenStart, i - tokenStart)));
}

CxmlParser::CxmlParser() = default;
CxmlParser::~CxmlParser() = default;

CxmlElement* CxmlParser::OnStartTag(std::u16string_view tag, std::span<const CxmlAttributeView> attributes,
                                    CxmlElement* parent) {
    if (m_spare != nullptr) {
        m_spare->Recycle(tag);
    } else {
        m_spare = std::make_unique<CxmlElement>(std::u16string(tag));
    }
    CxmlElement* element = m_spare.get();
    for (const CxmlAttributeView& attribute : attributes) {
        element->AddAttribute(attribute.name, attribute.value);
    }
    CxmlElement* kept = OnElement(element, parent);
    if (kept == element) {
        (void)m_spare.release(); // now in the tree
    }
    return kept;
}

CxmlElement* CxmlParser::OnElement(CxmlElement* element, CxmlElement* parent) {
    if (parent != nullptr) {
        parent->AddChild(element);
        return element;
    }
    if (m_pDocument == nullptr || m_pDocument->GetRoot() != nullptr) {
        return nullptr;
    }
    m_pDocument->SetRoot(element);
    return element;
}

namespace {

// The input of one parse, with what the expansion guard needs to know of it.
class CxrsInput : public xercesc::InputSource {
public:
    explicit CxrsInput(const XMLCh* systemId) : InputSource(systemId) {}

    bool ReadFailed() const { return m_bReadFailed; }
    // The size of the input, or what was read of it when more (a file that grows, or no size).
    std::uint64_t Size() const { return std::max(m_nSize, m_nBytesRead); }

protected:
    mutable bool m_bReadFailed = false;
    mutable std::uint64_t m_nSize = 0;
    mutable std::uint64_t m_nBytesRead = 0;
};

// Reads the file itself, so that its name reaches the system as UTF-8 whatever the locale. A read
// error ends the input and is reported after the parse (Xerces leaks when a stream throws).
class ZtFileStream : public xercesc::BinInputStream {
public:
    ZtFileStream(std::FILE* file, bool& readFailed, std::uint64_t& bytesRead)
        : m_file(file), m_readFailed(readFailed), m_bytesRead(bytesRead) {}
    ~ZtFileStream() override { std::fclose(m_file); }

    XMLFilePos curPos() const override { return m_bytesRead; }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
        const std::size_t count = std::fread(toFill, 1, maxToRead, m_file);
        if (count < maxToRead && std::ferror(m_file) != 0) {
            m_readFailed = true;
        }
        m_bytesRead += count;
        return count;
    }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    std::FILE* m_file;
    bool& m_readFailed;
    std::uint64_t& m_bytesRead;
};

class ZtFileSource : public CxrsInput {
public:
    explicit ZtFileSource(const CztString& path) : CxrsInput(path.GetBuffer()), m_path(path.ToUtf8()) {}

    // Null when the file does not open; the parser then reports a fatal error.
    xercesc::BinInputStream* makeStream() const override {
        std::FILE* file = m_path.empty() ? nullptr : std::fopen(m_path.c_str(), "rb");
        if (file == nullptr) {
            return nullptr;
        }
        struct stat status {};
        if (::fstat(::fileno(file), &status) == 0 && status.st_size > 0) {
            m_nSize = static_cast<std::uint64_t>(status.st_size);
        }
        return new ZtFileStream(file, m_bReadFailed, m_nBytesRead);
    }

private:
    std::string m_path;
};

class ZtByteStream : public xercesc::BinInputStream {
public:
    ZtByteStream(CxmlByteSource& source, std::uint64_t& bytesRead)
        : m_source(source), m_bytesRead(bytesRead) {}

    XMLFilePos curPos() const override { return m_bytesRead; }
    // Fills the request whole but at the end: Xerces tells the encoding from the first bytes of
    // its first read alone.
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
        std::size_t count = 0;
        while (count < maxToRead) {
            const std::size_t got = m_source.Read(reinterpret_cast<char*>(toFill) + count, maxToRead - count);
            if (got == 0) {
                break;
            }
            count += got;
        }
        m_bytesRead += count;
        return count;
    }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    CxmlByteSource& m_source;
    std::uint64_t& m_bytesRead;
};

// A source is read once: a second stream would find it at its end.
class ZtByteSource : public CxrsInput {
public:
    ZtByteSource(CxmlByteSource& source, const CztString& name)
        : CxrsInput(name.GetBuffer()), m_source(source) {}

    xercesc::BinInputStream* makeStream() const override { return new ZtByteStream(m_source, m_nBytesRead); }

private:
    CxmlByteSource& m_source;
};

// Counts the characters a parse hands over (text, attribute values, the declarations of the
// document type) and stops the parse once they pass what the file holds plus the expansion allowed
// for its size. A document without entities or attribute defaults never hands over more characters
// than it has bytes, so only expansion can reach the limit.
class CxrsExpansionGuard {
public:
    explicit CxrsExpansionGuard(const CxrsInput& source) : m_source(source) {}

    std::uint64_t Allowance() const {
        const std::uint64_t bySize = m_source.Size() * CxmlParser::kExpansionPerByte;
        return std::min(std::max(bySize, CxmlParser::kMinExpansion), CxmlParser::kMaxExpansion);
    }
    std::uint64_t InputSize() const { return m_source.Size(); }

    void Add(std::uint64_t count) {
        m_nDelivered += count;
        if (m_nDelivered > m_source.Size() + Allowance()) {
            Fail(u"the document expands to more than " + Number(Allowance()) +
                 u" characters through entities and attribute defaults");
        }
    }

    // Ends the parse: the scanner passes the exception on to parseXmlFile.
    [[noreturn]] static void Fail(const std::u16string& message) {
        throw xercesc::SAXException(message.c_str());
    }

    static std::u16string Number(std::uint64_t value) {
        const std::string digits = std::to_string(value);
        return std::u16string(digits.begin(), digits.end());
    }

private:
    const CxrsInput& m_source;
    std::uint64_t m_nDelivered = 0;
};

// The parser's memory, with a cap on any one block: Xerces expands the references in a value
// (an attribute-list default above all) into one buffer before any callback sees it, so a
// buffer that would outgrow what the allowance permits ends the parse while it grows.
class CxrsMemoryManager : public xercesc::MemoryManager {
public:
    explicit CxrsMemoryManager(const CxrsExpansionGuard& guard) : m_guard(guard) {}

    xercesc::MemoryManager* getExceptionMemoryManager() override {
        return xercesc::XMLPlatformUtils::fgMemoryManager->getExceptionMemoryManager();
    }

    void* allocate(XMLSize_t size) override {
        // A buffer doubles as it grows, so one holding the whole allowance may ask for twice it.
        const std::uint64_t cap =
            4 * sizeof(XMLCh) * (m_guard.InputSize() + m_guard.Allowance()) + (std::uint64_t{1} << 20);
        if (size > cap) {
            CxrsExpansionGuard::Fail(u"a single value of the document expands to more than " +
                                     CxrsExpansionGuard::Number(m_guard.Allowance()) + u" characters");
        }
        return xercesc::XMLPlatformUtils::fgMemoryManager->allocate(size);
    }

    void deallocate(void* p) override { xercesc::XMLPlatformUtils::fgMemoryManager->deallocate(p); }

private:
    const CxrsExpansionGuard& m_guard;
};

// The full expansion of every internal general entity declared so far, with nested references
// followed. Xerces expands references in attribute-list defaults while it reads the declaration,
// without counting them, so the sizes are checked before each attribute list.
class CxrsEntitySizes {
public:
    void Declare(const XMLCh* name, const XMLCh* value, std::size_t length) {
        const int index = IndexOf(name);
        Entity& entity = m_entities[static_cast<std::size_t>(index)];
        if (entity.declared) {
            return; // the first declaration binds
        }
        if (entity.referenced) {
            m_bStale = true; // sizes computed without it are too small now
        }
        entity.declared = true;
        entity.literal = length;
        m_nLongest = std::max<std::uint64_t>(m_nLongest, length);
        std::vector<int> refs;
        for (std::size_t i = 0; i + 1 < length; ++i) {
            if (value[i] != u'&' || value[i + 1] == u'#') {
                continue;
            }
            std::size_t end = i + 1;
            while (end < length && value[end] != u';') {
                ++end;
            }
            if (end < length) {
                const int ref = IndexOf(std::u16string(value + i + 1, end - i - 1));
                m_entities[static_cast<std::size_t>(ref)].referenced = true;
                refs.push_back(ref);
                i = end;
            }
        }
        m_entities[static_cast<std::size_t>(index)].refs = std::move(refs);
        m_pending.push_back(index);
    }

    bool Empty() const { return m_entities.empty(); }
    // The longest replacement text of one entity.
    std::uint64_t Longest() const { return m_nLongest; }

    // Stops the parse when an entity expands beyond the allowance, or when following the
    // references takes more work than a document of this size can justify.
    void Check(std::uint64_t allowance, std::uint64_t workLimit) {
        if (m_bStale) {
            m_pending.clear();
            for (std::size_t i = 0; i < m_entities.size(); ++i) {
                m_entities[i].sized = false;
                if (m_entities[i].declared) {
                    m_pending.push_back(static_cast<int>(i));
                }
            }
            m_nWork += m_entities.size();
            m_bStale = false;
        }
        for (const int index : m_pending) {
            const Entity& entity = m_entities[static_cast<std::size_t>(index)];
            if (!entity.sized) {
                Size(index, allowance, workLimit);
            }
            if (entity.size > allowance) {
                CxrsExpansionGuard::Fail(u"the entity \"" + m_names[static_cast<std::size_t>(index)] +
                                         u"\" expands to more than " + CxrsExpansionGuard::Number(allowance) +
                                         u" characters");
            }
        }
        m_pending.clear();
    }

private:
    struct Entity {
        std::uint64_t literal = 0;
        std::vector<int> refs;
        std::uint64_t size = 0;
        bool declared = false;
        bool referenced = false;
        bool sized = false;
        bool onPath = false;
    };

    int IndexOf(const std::u16string& name) {
        const auto [found, added] = m_index.try_emplace(name, static_cast<int>(m_entities.size()));
        if (added) {
            m_entities.emplace_back();
            m_names.push_back(name);
        }
        return found->second;
    }

    // Depth first without recursion (chains of references may be long); sizes saturate just past
    // the allowance. A reference back into the path (a recursive entity, which Xerces refuses when
    // it expands it) and an undeclared one add nothing.
    void Size(int root, std::uint64_t allowance, std::uint64_t workLimit) {
        const auto add = [allowance](std::uint64_t a, std::uint64_t b) {
            return std::min(a + b, allowance + 1);
        };
        struct Frame {
            int entity;
            std::size_t next;
            std::uint64_t total;
        };
        std::vector<Frame> path;
        const auto enter = [&](int index) {
            Entity& entity = m_entities[static_cast<std::size_t>(index)];
            entity.onPath = true;
            path.push_back({index, 0, std::min(entity.literal, allowance + 1)});
        };
        enter(root);
        while (!path.empty()) {
            Frame& frame = path.back();
            Entity& entity = m_entities[static_cast<std::size_t>(frame.entity)];
            if (frame.next < entity.refs.size()) {
                const int ref = entity.refs[frame.next++];
                if (++m_nWork > workLimit) {
                    CxrsExpansionGuard::Fail(u"the document type declaration is too complex to expand");
                }
                Entity& child = m_entities[static_cast<std::size_t>(ref)];
                if (!child.declared || child.onPath) {
                    continue;
                }
                if (child.sized) {
                    frame.total = add(frame.total, child.size);
                } else {
                    enter(ref);
                }
                continue;
            }
            entity.size = frame.total;
            entity.sized = true;
            entity.onPath = false;
            path.pop_back();
            if (!path.empty()) {
                path.back().total = add(path.back().total, entity.size);
            }
        }
    }

    std::unordered_map<std::u16string, int> m_index;
    std::vector<Entity> m_entities;
    std::vector<std::u16string> m_names;
    std::uint64_t m_nLongest = 0;
    std::uint64_t m_nWork = 0;
    std::vector<int> m_pending; // declared since the last check
    bool m_bStale = false;      // a name referenced before its declaration has been declared
};

// The SAX parser with the document type declarations counted: what the declarations hand over
// counts against the expansion allowance, entity sizes are checked before each attribute list,
// and once the internal subset is read the count of entity references in the content is cut so
// that the longest entity, expanded that often, stays within the allowance.
class CxrsSaxParser : public xercesc::SAXParser {
public:
    CxrsSaxParser(CxrsExpansionGuard& guard, CxrsMemoryManager& memory)
        : SAXParser(nullptr, &memory, nullptr), m_guard(guard) {
        m_security.setEntityExpansionLimit(CxmlParser::kEntityExpansionLimit);
        setSecurityManager(&m_security);
    }

    // Each declaration counts the least text it takes ("<!ENTITY n 'v'>" at least 12 more than
    // its name and value), so that declarations repeated through parameter entities count too.
    void entityDecl(const xercesc::DTDEntityDecl& decl, const bool isPEDecl, const bool isIgnored) override {
        SAXParser::entityDecl(decl, isPEDecl, isIgnored);
        m_guard.Add(Length(decl.getName()) + decl.getValueLen() + 12);
        if (!isPEDecl && !isIgnored && !decl.isExternal() && !decl.getIsSpecialChar() &&
            decl.getName() != nullptr && decl.getValue() != nullptr) {
            m_sizes.Declare(decl.getName(), decl.getValue(), decl.getValueLen());
        }
    }

    void elementDecl(const xercesc::DTDElementDecl& decl, const bool isIgnored) override {
        SAXParser::elementDecl(decl, isIgnored);
        m_guard.Add(Length(decl.getFullName()) + 14); // "<!ELEMENT n ANY>"
    }

    void notationDecl(const xercesc::XMLNotationDecl& decl, const bool isIgnored) override {
        SAXParser::notationDecl(decl, isIgnored);
        m_guard.Add(Length(decl.getName()) + 12); // "<!NOTATION n SYSTEM ''>"
    }

    void startAttList(const xercesc::DTDElementDecl& elemDecl) override {
        SAXParser::startAttList(elemDecl);
        m_guard.Add(Length(elemDecl.getFullName()) + 10); // "<!ATTLIST n>"
        m_sizes.Check(m_guard.Allowance(), WorkLimit());
    }

    void attDef(const xercesc::DTDElementDecl& elemDecl, const xercesc::DTDAttDef& attDef,
                const bool ignore) override {
        SAXParser::attDef(elemDecl, attDef, ignore);
        m_guard.Add(Length(attDef.getFullName()) + Length(attDef.getValue()) + 6); // " n ID #FIXED"
    }

    void endIntSubset() override {
        SAXParser::endIntSubset();
        if (m_sizes.Empty()) {
            return;
        }
        const std::uint64_t perReference = std::max<std::uint64_t>(m_sizes.Longest(), 1);
        const std::uint64_t references = std::clamp<std::uint64_t>(m_guard.Allowance() / perReference, 1,
                                                                   CxmlParser::kEntityExpansionLimit);
        m_security.setEntityExpansionLimit(static_cast<XMLSize_t>(references));
        // No reference of the content has been expanded yet, so restarting the count loses none.
        const_cast<xercesc::XMLScanner&>(getScanner()).setSecurityManager(&m_security);
    }

    void doctypeComment(const XMLCh* const comment) override {
        SAXParser::doctypeComment(comment);
        m_guard.Add(Length(comment));
    }

    void doctypePI(const XMLCh* const target, const XMLCh* const data) override {
        SAXParser::doctypePI(target, data);
        m_guard.Add(Length(target) + Length(data));
    }

    void doctypeWhitespace(const XMLCh* const chars, const XMLSize_t length) override {
        SAXParser::doctypeWhitespace(chars, length);
        m_guard.Add(length);
    }

private:
    static std::uint64_t Length(const XMLCh* text) {
        return text != nullptr ? xercesc::XMLString::stringLen(text) : 0;
    }

    // Following references costs at most this many steps in one document.
    std::uint64_t WorkLimit() const { return 16 * m_guard.InputSize() + (std::uint64_t{1} << 20); }

    CxrsExpansionGuard& m_guard;
    CxrsEntitySizes m_sizes;
    xercesc::SecurityManager m_security;
};

// Initialises Xerces-C on the first parse and terminates it at exit; false, with the library's
// message, when it cannot start.
bool InitializeXerces(std::u16string& failure) {
    static std::once_flag once;
    try {
        std::call_once(once, [] {
            xercesc::XMLPlatformUtils::Initialize();
            std::atexit([] { xercesc::XMLPlatformUtils::Terminate(); });
        });
    } catch (const xercesc::XMLException& e) {
        failure = e.getMessage();
        return false;
    }
    return true;
}

std::u16string ParserMessage(const XMLCh* message) {
    std::u16string text = message != nullptr ? message : u"";
    const std::size_t found = text.find(u"Message:");
    if (found != std::u16string::npos) {
        text.erase(0, found + 8);
    }
    return text;
}

int LineOf(const xercesc::SAXParseException& e) {
    return e.getLineNumber() > static_cast<XMLFileLoc>(INT_MAX) ? INT_MAX
                                                                : static_cast<int>(e.getLineNumber());
}

// Replaces each surrogate that is not half of a pair by U+FFFD; true when there was one.
bool ReplaceLoneSurrogates(std::u16string& text) {
    bool replaced = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            text[i] = u'\uFFFD';
            replaced = true;
        }
    }
    return replaced;
}

// The SAX handler of one parse: builds the tree through the parser's OnElement and counts errors.
class CxrsParser : public xercesc::HandlerBase {
public:
    // Without building, the elements and text are passed over: the parse alone.
    CxrsParser(CxmlParser* parser, CxrsExpansionGuard* guard, bool build = true)
        : m_pParser(parser), m_pGuard(guard), m_bBuild(build) {}

    int GetErrorCount() const { return m_nErrorCount; }

    void setDocumentLocator(const xercesc::Locator* const locator) override { m_pLocator = locator; }

    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override {
        if (!m_bBuild) {
            return;
        }
        if (!m_stack.empty() && m_stack.back() == nullptr) {
            m_stack.push_back(nullptr); // inside a dropped element: dropped too, unseen by the reader
            return;
        }
        const std::u16string_view tag = name != nullptr ? name : u"";
        m_attributes.clear();
        m_replaced.clear();
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
            const XMLCh* attributeName = attributes.getName(i);
            const XMLCh* rawValue = attributes.getValue(i);
            // The value's length and whether it holds a surrogate, in one pass.
            bool surrogate = false;
            std::size_t length = 0;
            for (; rawValue != nullptr && rawValue[length] != 0; ++length) {
                surrogate = surrogate || (rawValue[length] >= 0xD800 && rawValue[length] <= 0xDFFF);
            }
            const std::u16string_view value(rawValue != nullptr ? rawValue : u"", length);
            if (m_pGuard != nullptr) {
                m_pGuard->Add(value.size());
            }
            const std::u16string_view attributeTag = attributeName != nullptr ? attributeName : u"";
            if (!surrogate) {
                m_attributes.push_back({attributeTag, value});
                continue;
            }
            std::u16string& replaced = m_replaced.emplace_back(value);
            if (ReplaceLoneSurrogates(replaced)) {
                m_pParser->OnWarning(CurrentLine(), u"a lone surrogate in the value of attribute \"" +
                                                        std::u16string(attributeTag) +
                                                        u"\" was replaced by U+FFFD");
            }
            m_attributes.push_back({attributeTag, replaced});
        }
        CxmlElement* parent = m_stack.empty() ? nullptr : m_stack.back();
        CxmlElement* kept = m_pParser->OnStartTag(tag, m_attributes, parent);
        m_stack.push_back(kept);
    }

    void endElement(const XMLCh* const) override {
        if (m_bBuild && !m_stack.empty()) {
            m_stack.pop_back();
        }
    }

    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        if (!m_bBuild) {
            return;
        }
        if (m_pGuard != nullptr) {
            m_pGuard->Add(length);
        }
        if (!m_stack.empty() && m_stack.back() != nullptr) {
            m_stack.back()->AddText(std::u16string(chars, length));
        }
    }

    void ignorableWhitespace(const XMLCh* const, const XMLSize_t length) override {
        if (m_pGuard != nullptr) {
            m_pGuard->Add(length);
        }
    }

    void warning(const xercesc::SAXParseException& e) override {
        m_pParser->OnWarning(LineOf(e), ParserMessage(e.getMessage()));
    }

    void error(const xercesc::SAXParseException& e) override {
        ++m_nErrorCount;
        m_pParser->OnError(LineOf(e), ParserMessage(e.getMessage()));
    }

    void fatalError(const xercesc::SAXParseException& e) override {
        ++m_nErrorCount;
        m_pParser->OnFatalError(LineOf(e), ParserMessage(e.getMessage()));
    }

    void Exception(const std::u16string& message) {
        ++m_nErrorCount;
        m_pParser->OnException(message);
    }

    // External entities and DTDs read as empty: a document never makes the program open another
    // file or a network address.
    xercesc::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const systemId) override {
        static const XMLByte nothing[1] = {0};
        return new xercesc::MemBufInputSource(nothing, 0, systemId != nullptr ? systemId : u"", false);
    }

private:
    int CurrentLine() const {
        const XMLFileLoc line = m_pLocator != nullptr ? m_pLocator->getLineNumber() : 0;
        return line > static_cast<XMLFileLoc>(INT_MAX) ? INT_MAX : static_cast<int>(line);
    }

    CxmlParser* m_pParser;
    CxrsExpansionGuard* m_pGuard;
    const bool m_bBuild;
    const xercesc::Locator* m_pLocator = nullptr;
    std::vector<CxmlElement*> m_stack; // innermost last; null for a dropped element
    // The attributes of the start tag being offered, and the values among them that were mended.
    std::vector<CxmlAttributeView> m_attributes;
    std::deque<std::u16string> m_replaced; // grows without moving the values viewed
    int m_nErrorCount = 0;
};

// Starts Xerces for a parse, which must come before any of its objects is made; false, reported
// to the reader, when it cannot start.
bool StartXerces(CxmlParser* reader) {
    std::u16string failure;
    if (!InitializeXerces(failure)) {
        CxrsParser(reader, nullptr).Exception(failure);
        return false;
    }
    return true;
}

// Parses one input for the reader; false when anything was reported as an error.
bool ParseInput(CxmlParser* reader, const CxrsInput& source, bool build = true) {
    CxrsExpansionGuard guard(source);
    CxrsParser handler(reader, &guard, build);
    try {
        CxrsMemoryManager memory(guard);
        CxrsSaxParser parser(guard, memory);
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        parser.setEntityResolver(&handler);
        parser.setDocumentHandler(&handler);
        parser.setDTDHandler(&handler); // makes the scanner report the declarations
        parser.setErrorHandler(&handler);
        parser.parse(source);
        if (source.ReadFailed()) {
            handler.Exception(u"unable to read data from file");
        }
    } catch (const xercesc::XMLException& e) {
        handler.Exception(ParserMessage(e.getMessage()));
    } catch (const xercesc::SAXException& e) {
        handler.Exception(ParserMessage(e.getMessage()));
    } catch (const xercesc::OutOfMemoryException&) {
        handler.Exception(u"out of memory");
    }
    return handler.GetErrorCount() < 1;
}

} // namespace

bool CxmlParser::parseXmlFile(const CztString& path, CxmlDocument& document) {
    m_pDocument = &document;
    return StartXerces(this) && ParseInput(this, ZtFileSource(path));
}

bool CxmlParser::parseXmlSource(CxmlByteSource& source, const CztString& name, CxmlDocument& document) {
    m_pDocument = &document;
    return StartXerces(this) && ParseInput(this, ZtByteSource(source, name));
}

bool CxmlParser::scanXmlFile(const CztString& path) {
    m_pDocument = nullptr;
    return StartXerces(this) && ParseInput(this, ZtFileSource(path), false);
}

bool CxmlParser::scanXmlSource(CxmlByteSource& source, const CztString& name) {
    m_pDocument = nullptr;
    return StartXerces(this) && ParseInput(this, ZtByteSource(source, name), false);
}
