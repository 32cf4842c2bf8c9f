#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class CxmlDocument;
class CxmlElement;

// What the formatter writes through: one character, a number or a string, to a stream of either
// kind. Numbers are written locale-independently, doubles in their shortest round-trip form.
class CdualStream_Itf {
public:
    virtual ~CdualStream_Itf() = default;

    virtual CdualStream_Itf& PutWide(char16_t c) = 0;
    virtual CdualStream_Itf& PutNarrow(char c) = 0; // a byte of Latin-1
    virtual CdualStream_Itf& PutDouble(double value) = 0;
    virtual CdualStream_Itf& PutBool(bool value) = 0; // 1 or 0
    virtual CdualStream_Itf& PutUnsigned(std::uint32_t value) = 0;
    virtual CdualStream_Itf& PutInt(std::int32_t value) = 0;
    virtual CdualStream_Itf& PutString(const std::u16string& text) = 0;
    // Marks the stream failed: the caller learns of a value that could not be written.
    virtual void SetFailed() = 0;
    // 2 for the wide (UTF-16) stream, 1 for the narrow (ISO-8859-1) one.
    virtual int GetKind() const = 0;
    virtual void WriteDeclarationStart() = 0;
};

// The adapter over the caller's stream. A std::wostream receives one UTF-16 unit per wchar_t; how
// they become bytes is the business of the stream (its codecvt). A std::ostream receives
// ISO-8859-1 bytes: characters beyond U+00FF become character references.
template <typename Stream>
class CdualStreamT : public CdualStream_Itf {
public:
    explicit CdualStreamT(Stream& stream) : m_pStream(&stream) {}

    CdualStreamT& PutWide(char16_t c) override;
    CdualStreamT& PutNarrow(char c) override;
    CdualStreamT& PutDouble(double value) override;
    CdualStreamT& PutBool(bool value) override;
    CdualStreamT& PutUnsigned(std::uint32_t value) override;
    CdualStreamT& PutInt(std::int32_t value) override;
    CdualStreamT& PutString(const std::u16string& text) override;
    void SetFailed() override;
    int GetKind() const override;
    void WriteDeclarationStart() override;

private:
    void PutAscii(const char* text, std::size_t size);
    void PutReference(std::uint32_t code); // "&#N;"

    Stream* m_pStream;
};

extern template class CdualStreamT<std::wostream>;
extern template class CdualStreamT<std::ostream>;

// Writes a CxmlDocument as XML: over a wide stream declared as UTF-16, over a narrow stream as
// ISO-8859-1. Every tag goes on a line of its own, indented by tabs when indent is set (at most
// kMaxIndentTabs, so that deep trees do not grow the output quadratically). Trees of any depth are
// written without recursion. Write failures, and values that cannot be written, stay in the
// stream's state for the caller to check.
class CxmlFormatter {
public:
    static constexpr int kMaxIndentTabs = 32;

    CxmlFormatter(std::wostream& stream, int indent);
    CxmlFormatter(std::ostream& stream, int indent);
    CxmlFormatter(const CxmlFormatter&) = delete;
    CxmlFormatter& operator=(const CxmlFormatter&) = delete;
    virtual ~CxmlFormatter();

    void WriteDocument(const CxmlDocument& document);
    void WriteElement(const CxmlElement& element);

    // The value is escaped; an "&amp;" already in it is kept as it is.
    void WriteTextAttribute(const std::u16string& name, const std::u16string& value);
    void WriteIntAttribute(const std::u16string& name, std::int32_t value);
    void WriteUnsignedAttribute(const std::u16string& name, std::uint32_t value);
    void WriteBoolAttribute(const std::u16string& name, bool value);
    // With a scale other than 0 the value is rounded to a multiple of 1 / scale first, unless it is
    // too large to have a fraction at that scale: then it is written as it is. A zero is written
    // "0", whatever its sign. An infinity or NaN is no number a reader can take back: the attribute
    // is left out and the stream marked failed.
    void WriteDoubleAttribute(const std::u16string& name, double value, std::uint32_t scale);
    // With compress, runs of three or more consecutive values are written "a-b"; 0 never starts
    // a run. CxmlTranscoder::ParseIndexList reads the result back. A negative value cannot be
    // written ('-' marks ranges): the list is left out and the stream marked failed.
    void WriteIndexListAttribute(const std::u16string& name, const std::vector<int>& values, bool compress);
    // Unescaped, for content the element has made safe itself (CDATA sections, numbers).
    void WriteText(const std::u16string& text);
    // Marks the stream failed, for an element holding a value it cannot write.
    void SetFailed();

private:
    void PutAscii(const char* text);
    void PutTabs();
    void BeginAttribute(const std::u16string& name);

    std::unique_ptr<CdualStream_Itf> m_pStream;
    int m_nIndent;
    int m_nDepth = 0;
};

// Escapes text content so that it reads back to the same characters: markup characters and the
// carriage return become references, characters XML forbids become U+FFFD.
std::u16string ZtXmlEscapeText(const std::u16string& text);
