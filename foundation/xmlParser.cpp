#include "foundation/xmlParser.h"

#include "foundation/xmlElement.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The white space wcstol and wcstod skip in the C locale.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

} // namespace

int ZtWStringToInt(const std::u16string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1; // saturated; the digits after do not matter
        }
    }
    if (negative) {
        value = -value;
    }
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

double ZtWStringToDouble(const std::u16string& text) {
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

bool ZtWStringToBool(const std::u16string& text) { return ZtWStringToInt(text) != 0; }

void CxmlTranscoder::ParseDoubleList(const std::u16string& text, std::vector<double>& list) const {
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

void CxmlTranscoder::ParseByteList(const std::u16string& text, std::vector<std::uint8_t>& list) const {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
        if (i > start) {
            list.push_back(static_cast<std::uint8_t>(ZtWStringToInt(text.substr(start, i - start)) % 256));
        } else {
            ++i;
        }
    }
}

bool CxmlTranscoder::ParseIndexList(const std::u16string& text, std::vector<int>& list) {
    m_nRangeStart = 0;
    // A '-' after a value of this list opens a range even from 0; before any value it takes the
    // last index of the previous list, where 0 still means no range.
    bool rangeOpen = false;
    bool addedHere = false;
    long long room = kMaxIndexListValues;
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
        if (i > tokenStart && !add(ZtWStringToInt(text.substr(tokenStart, i - tokenStart)))) {
            return false;
        }
        tokenStart = i + 1;
        if (text[i] == u'-') {
            m_nRangeStart = m_nLastIndex;
            rangeOpen = addedHere;
        }
    }
    return i <= tokenStart || add(ZtWStringToInt(text.substr(tokenStart, i - tokenStart)));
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

// Reads the file itself, so that its name reaches the system as UTF-8 whatever the locale. A read
// error ends the input and is reported after the parse (Xerces leaks when a stream throws).
class ZtFileStream : public xercesc::BinInputStream {
public:
    ZtFileStream(std::FILE* file, bool& readFailed) : m_file(file), m_readFailed(readFailed) {}
    ~ZtFileStream() override { std::fclose(m_file); }

    XMLFilePos curPos() const override { return m_position; }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
        const std::size_t count = std::fread(toFill, 1, maxToRead, m_file);
        if (count < maxToRead && std::ferror(m_file) != 0) {
            m_readFailed = true;
        }
        m_position += count;
        return count;
    }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    std::FILE* m_file;
    bool& m_readFailed;
    XMLFilePos m_position = 0;
};

class ZtFileSource : public xercesc::InputSource {
public:
    explicit ZtFileSource(const CztString& path) : InputSource(path.GetBuffer()), m_path(path.ToUtf8()) {}

    // Null when the file does not open; the parser then reports a fatal error.
    xercesc::BinInputStream* makeStream() const override {
        std::FILE* file = m_path.empty() ? nullptr : std::fopen(m_path.c_str(), "rb");
        return file != nullptr ? new ZtFileStream(file, m_bReadFailed) : nullptr;
    }
    bool ReadFailed() const { return m_bReadFailed; }

private:
    std::string m_path;
    mutable bool m_bReadFailed = false;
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

// The SAX handler of one parse: builds the tree through the parser's OnElement and counts errors.
class CxrsParser : public xercesc::HandlerBase {
public:
    explicit CxrsParser(CxmlParser* parser) : m_pParser(parser) {}

    int GetErrorCount() const { return m_nErrorCount; }

    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override {
        auto element = std::make_unique<CxmlElement>(name != nullptr ? name : u"");
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
            const XMLCh* attributeName = attributes.getName(i);
            const XMLCh* value = attributes.getValue(i);
            element->AddAttribute(attributeName != nullptr ? attributeName : u"",
                                  value != nullptr ? value : u"");
        }
        CxmlElement* parent = m_stack.empty() ? nullptr : m_stack.back();
        CxmlElement* kept = m_pParser->OnElement(element.get(), parent);
        if (kept == element.get()) {
            element.release(); // now in the tree
        }
        m_stack.push_back(kept);
    }

    void endElement(const XMLCh* const) override {
        if (!m_stack.empty()) {
            m_stack.pop_back();
        }
    }

    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        if (!m_stack.empty() && m_stack.back() != nullptr) {
            m_stack.back()->AddText(std::u16string(chars, length));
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
    CxmlParser* m_pParser;
    std::vector<CxmlElement*> m_stack; // innermost last; null for a dropped element
    int m_nErrorCount = 0;
};

} // namespace

bool CxmlParser::parseXmlFile(const CztString& path, CxmlDocument& document) {
    m_pDocument = &document;
    CxrsParser handler(this);
    std::u16string failure;
    if (!InitializeXerces(failure)) {
        handler.Exception(failure);
        return false;
    }
    try {
        xercesc::SecurityManager security;
        security.setEntityExpansionLimit(kEntityExpansionLimit);
        xercesc::SAXParser parser(nullptr, xercesc::XMLPlatformUtils::fgMemoryManager, nullptr);
        parser.setSecurityManager(&security);
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        parser.setEntityResolver(&handler);
        parser.setDocumentHandler(&handler);
        parser.setErrorHandler(&handler);
        const ZtFileSource source(path);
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
