#pragma once

#include "foundation/ztString.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CxmlDocument;
class CxmlElement;

// Number conversions of attribute text, independent of the process locale. Leading white space is
// skipped and the rest after the number ignored; 0 when the text starts with no number.
double ZtWStringToDouble(std::u16string_view text);
// Values from 2^31 to 2^32 - 1 wrap as in int32, so that unsigned values written by the formatter
// read back through a cast; values beyond give the nearest bound of int32.
int ZtWStringToInt(std::u16string_view text);
bool ZtWStringToBool(std::u16string_view text);

// The conversions from attribute text to number lists that every reader uses.
class CxmlTranscoder {
public:
    // The most values one index list may expand to: ranges in a hostile file must not exhaust memory.
    static constexpr int kMaxIndexListValues = 1 << 24;

    virtual ~CxmlTranscoder() = default;

    // Numbers are the runs of digits, '-' and '.'; anything else separates them ("1e-5" reads as 1
    // and -5).
    void ParseDoubleList(std::u16string_view text, std::vector<double>& list) const;
    // Numbers are the runs of digits, each kept modulo 256.
    void ParseByteList(std::u16string_view text, std::vector<std::uint8_t>& list) const;
    // Index lists with ranges such as "1 4-7 9"; "7-4" gives 7, "0-3" gives 0 to 3. False, with the
    // values up to the cap appended, when the list expands to more than kMaxIndexListValues values
    // or more than the room given.
    bool ParseIndexList(std::u16string_view text, std::vector<int>& list,
                        long long room = kMaxIndexListValues);

protected:
    int m_nRangeStart = 0;
    int m_nLastIndex = 0; // kept from one list to the next, as a '-' before any value reads it
};

// The bytes of a document read other than from a file of its own (an expanding stream).
class CxmlByteSource {
public:
    virtual ~CxmlByteSource() = default;
    // Up to size bytes into buffer; 0 at the end. A source that fails ends early and keeps its
    // failure for its owner to report.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

// One attribute of a start tag as the parser holds it: valid during the call that offers it.
struct CxmlAttributeView {
    std::u16string_view name;
    std::u16string_view value;
};

// Reads an XML file into a tree of CxmlElement through the Xerces-C SAX parser. Derived readers
// decide element by element what stands in the tree (OnElement) and may listen to the reports.
// External DTDs and entities are never loaded and entity expansion is bounded, in count and in
// size: a document that would grow beyond the bound stops with a message (OnException).
class CxmlParser : public CxmlTranscoder {
public:
    // The most entity references one document may expand; fewer when its entities are long, so
    // that the references together stay within the size bound.
    static constexpr unsigned kEntityExpansionLimit = 1000;
    // What entities and attribute defaults may add to a document, in characters: kExpansionPerByte
    // per byte of the file, at least kMinExpansion and never more than kMaxExpansion.
    static constexpr std::uint64_t kExpansionPerByte = 8;
    static constexpr std::uint64_t kMinExpansion = std::uint64_t{1} << 20;
    static constexpr std::uint64_t kMaxExpansion = std::uint64_t{64} << 20;

    CxmlParser();
    CxmlParser(const CxmlParser&) = delete;
    CxmlParser& operator=(const CxmlParser&) = delete;
    ~CxmlParser() override;

    // Offered each start tag with its attributes (valid during the call); returns what stands for it
    // in the tree, as OnElement does. The default makes the plain element of the tag and offers it
    // to OnElement; readers of typed formats make their own elements from the attributes instead.
    virtual CxmlElement* OnStartTag(std::u16string_view tag, std::span<const CxmlAttributeView> attributes,
                                    CxmlElement* parent);
    // Keeps the element (added to the parent, or made the root) and returns it, or returns another
    // element that stands in its place, or null to drop it with its subtree (the elements inside a
    // dropped one are not offered). The default drops a second root.
    virtual CxmlElement* OnElement(CxmlElement* element, CxmlElement* parent);
    // Messages are the parser's, with everything up to "Message:" removed.
    virtual void OnWarning(int /*line*/, const std::u16string& /*message*/) {}
    virtual void OnError(int /*line*/, const std::u16string& /*message*/) {}
    virtual void OnFatalError(int /*line*/, const std::u16string& /*message*/) {}
    virtual void OnException(const std::u16string& /*message*/) {}

    // True when the parse reported no error, fatal error or exception. What was built before a
    // failure stays in the document.
    bool parseXmlFile(const CztString& path, CxmlDocument& document);
    // As parseXmlFile, the bytes read from a source instead (the name stands in reports). The
    // expansion bound follows what has been read so far, as the size of a file is not known.
    bool parseXmlSource(CxmlByteSource& source, const CztString& name, CxmlDocument& document);
    // As parseXmlFile and parseXmlSource, with the same parser and settings and the errors
    // reported, but nothing is offered to OnElement and nothing built: the cost of the parse alone.
    bool scanXmlFile(const CztString& path);
    bool scanXmlSource(CxmlByteSource& source, const CztString& name);

protected:
    CxmlDocument* m_pDocument = nullptr;

private:
    // The element OnStartTag offers, reused until the reader keeps one: readers of typed formats
    // keep few plain elements.
    std::unique_ptr<CxmlElement> m_spare;
};
