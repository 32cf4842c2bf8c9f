/*
 * Writes an element tree as indented XML to a wide stream as UTF-16 units or to a narrow one as
 * ISO-8859-1. CxmlFormatter decides the layout, escaping and number rules, and CdualStreamT turns
 * the characters into what its stream takes. WriteDocument puts out the declaration and then walks
 * the tree from the root, calling back each written element's WriteAttributes and, where it has
 * text, WriteContent. A value that cannot be written sets the stream's fail bit, so the caller
 * must check the stream afterwards.
 */
#include "foundation/xmlFormatter.h"

#include "foundation/xmlElement.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ostream>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Characters XML 1.0 allows in a document, of the basic plane (surrogate pairs are checked apart).
bool IsXmlChar(char16_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
}

// Appends the character at i (both units of a surrogate pair), U+FFFD for one that XML forbids;
// returns the index of its last unit.
std::size_t AppendChecked(std::u16string& out, const std::u16string& text, std::size_t i) {
    const char16_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
        out += c;
        out += text[i + 1];
        return i + 1;
    }
    // A surrogate without its partner is outside the ranges of IsXmlChar and so becomes U+FFFD as
    // well.
    out += IsXmlChar(c) ? c : u'\uFFFD';
    return i;
}

// Markup characters as references, and the characters XML forbids as U+FFFD. In attribute values
// tab, line feed and carriage return become references too, as the parser would turn them into
// spaces, and an "&amp;" already there is kept: callers may hand in values escaped already.
std::u16string Escape(const std::u16string& text, bool attribute) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t* reference = nullptr;
        switch (text[i]) {
        case u'&':
            // Only the "&" is emitted here; for "&amp;" in an attribute the loop then copies
            // "amp;" unchanged, which keeps the reference whole. In text it becomes "&amp;amp;",
            // so it reads back exactly as it was.
            reference = attribute && text.compare(i, 5, u"&amp;") == 0 ? u"&" : u"&amp;";
            break;
        case u'<':
            reference = u"&lt;";
            break;
        case u'>':
            // Text must not contain "]]>", so ">" is escaped there; in an attribute value it is
            // harmless.
            reference = attribute ? nullptr : u"&gt;";
            break;
        case u'"':
            reference = attribute ? u"&quot;" : nullptr;
            break;
        case u'\t':
            reference = attribute ? u"&#9;" : nullptr;
            break;
        case u'\n':
            reference = attribute ? u"&#10;" : nullptr;
            break;
        case u'\r':
            // Needed in text too, because a parser turns a bare carriage return into a line feed.
            reference = u"&#13;";
            break;
        default:
            break;
        }
        if (reference != nullptr) {
            out += reference;
        } else {
            i = AppendChecked(out, text, i);
        }
    }
    return out;
}

// Returns the length, as to_chars writes no terminating null, or 0 when the value does not fit.
// The result does not depend on the locale, so a decimal point never turns into a comma.
template <typename T>
std::size_t ToChars(char (&buffer)[32], T value) {
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - buffer) : 0;
}

} // namespace

std::u16string ZtXmlEscapeText(const std::u16string& text) { return Escape(text, false); }

// A wide stream receives one UTF-16 unit per wchar_t; a narrow one ISO-8859-1 bytes and character
// references for everything beyond.
template <typename Stream>
constexpr bool kWide = std::is_same_v<Stream, std::wostream>;

template <typename Stream>
void CdualStreamT<Stream>::PutAscii(const char* text, std::size_t size) {
    if constexpr (kWide<Stream>) {
        for (std::size_t i = 0; i < size; ++i) {
            m_pStream->put(static_cast<wchar_t>(text[i]));
        }
    } else {
        m_pStream->write(text, static_cast<std::streamsize>(size));
    }
}

template <typename Stream>
CdualStreamT<Stream>& CdualStreamT<Stream>::PutWide(char16_t c) {
    // Surrogates pass through unit by unit here, as the wide stream carries UTF-16 itself.
    if constexpr (kWide<Stream>) {
        m_pStream->put(static_cast<wchar_t>(c));
    } else if (c <= 0xFF) {
        m_pStream->put(static_cast<char>(c));
    } else {
        // A reference to half a pair is not well-formed, so it is written as "&#65533;". Whole
        // pairs must go through PutString, which joins them first.
        PutReference(IsHighSurrogate(c) || IsLowSurrogate(c) ? 0xFFFD : c);
    }
    return *this;
}

template <typename Stream>
CdualStreamT<Stream>& CdualStreamT<Stream>::PutNarrow(char c) {
    if constexpr (kWide<Stream>) {
        // Without the cast to unsigned char, a byte above 0x7F would be sign-extended where char
        // is signed.
        m_pStream->put(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    } else {
        m_pStream->put(c);
    }
    return *this;
}

template <typename Stream>
CdualStreamT<Stream>& CdualStreamT<Stream>::PutString(const std::u16string& text) {
    if constexpr (kWide<Stream>) {
        // Converted as a whole so that the stream gets one write instead of one per character.
        const std::wstring units(text.begin(), text.end());
        m_pStream->write(units.data(), static_cast<std::streamsize>(units.size()));
    } else {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
                // Joins the pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600, written as "&#128512;".
                PutReference(0x10000 + ((static_cast<std::uint32_t>(c) - 0xD800) << 10) +
                             (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00));
                ++i;
            } else {
                PutWide(c);
            }
        }
    }
    return *this;
}

template <typename Stream>
void CdualStreamT<Stream>::SetFailed() {
    // Once the bit is set, the stream's put and write output nothing more, so the document stops
    // at this point.
    m_pStream->setstate(std::ios_base::failbit);
}

template <typename Stream>
void CdualStreamT<Stream>::PutReference(std::uint32_t code) {
    char buffer[32];
    PutAscii("&#", 2);
    PutAscii(buffer, ToChars(buffer, code));
    PutAscii(";", 1);
}

template <typename Stream>
int CdualStreamT<Stream>::GetKind() const {
    return kWide<Stream> ? 2 : 1;
}

template <typename Stream>
void CdualStreamT<Stream>::WriteDeclarationStart() {
    // The declaration is left open, without "?>": WriteDocument closes it once it knows whether a
    // DOCTYPE follows.
    static constexpr char kUtf16[] = "<?xml version=\"1.0\" encoding=\"UTF-16\"";
    static constexpr char kLatin1[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"";
    if constexpr (kWide<Stream>) {
        PutAscii(kUtf16, sizeof kUtf16 - 1);
    } else {
        PutAscii(kLatin1, sizeof kLatin1 - 1);
    }
}

// Numbers, the same for both kinds.

template <typename Stream>
CdualStreamT<Stream>& CdualStreamT<Stream>::PutDouble(double value) {
    // to_chars gives the shortest digits that read back as the same double, 0.1 as "0.1", at most
    // 24 characters, so the buffer is large enough.
    char buffer[32];
    PutAscii(buffer, ToChars(buffer, value));
    return *this;
}

template <typename Stream>
CdualStreamT<Stream>& CdualStreamT<Stream>::PutBool(bool value) {
    PutAscii(value ? "1" : "0", 1);
    return *this;
}

template <typename Stream>
CdualStreamT<Stream>& CdualStreamT<Stream>::PutUnsigned(std::uint32_t value) {
    char buffer[32];
    PutAscii(buffer, ToChars(buffer, value));
    return *this;
}

template <typename Stream>
CdualStreamT<Stream>& CdualStreamT<Stream>::PutInt(std::int32_t value) {
    char buffer[32];
    PutAscii(buffer, ToChars(buffer, value));
    return *this;
}

// The member definitions are in this source file, so a further stream type needs its own
// instantiation here.
template class CdualStreamT<std::wostream>;
template class CdualStreamT<std::ostream>;

// The choice of constructor fixes the encoding. The stream stays the caller's and must outlive the
// formatter.
CxmlFormatter::CxmlFormatter(std::wostream& stream, int indent)
    : m_pStream(std::make_unique<CdualStreamT<std::wostream>>(stream)), m_nIndent(indent) {}

CxmlFormatter::CxmlFormatter(std::ostream& stream, int indent)
    : m_pStream(std::make_unique<CdualStreamT<std::ostream>>(stream)), m_nIndent(indent) {}

CxmlFormatter::~CxmlFormatter() = default;

void CxmlFormatter::PutAscii(const char* text) {
    for (; *text != '\0'; ++text) {
        m_pStream->PutNarrow(*text);
    }
}

void CxmlFormatter::PutTabs() {
    // One string per depth, so that a line's indentation is one write.
    static const std::array<std::u16string, kMaxIndentTabs + 1> kTabs = [] {
        std::array<std::u16string, kMaxIndentTabs + 1> tabs;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            tabs[i].assign(i, u'\t');
        }
        return tabs;
    }();
    // The depth stays 0 when indentation is off. Below kMaxIndentTabs levels the lines keep the
    // same indentation.
    if (m_nDepth > 0) {
        m_pStream->PutString(kTabs[static_cast<std::size_t>(std::min(m_nDepth, kMaxIndentTabs))]);
    }
}

void CxmlFormatter::WriteDocument(const CxmlDocument& document) {
    m_pStream->WriteDeclarationStart();
    const CxmlElement* root = document.GetRoot();
    // A DOCTYPE has to name the root's tag, so a document without a root gets the standalone form
    // even if it has a name. For the name "doc" and the root tag "a" the line is <!DOCTYPE a
    // SYSTEM "doc.dtd">.
    if (root == nullptr || document.GetName().empty()) {
        PutAscii(" standalone=\"yes\"?>\n");
        if (root == nullptr) {
            return;
        }
    } else {
        PutAscii("?>\n<!DOCTYPE ");
        m_pStream->PutString(root->GetTag());
        PutAscii(" SYSTEM \"");
        m_pStream->PutString(document.GetName());
        PutAscii(".dtd\">\n");
    }
    WriteElement(*root);
}

// Walks the tree with an explicit path instead of recursion, so a deeply nested document cannot
// overflow the stack.
void CxmlFormatter::WriteElement(const CxmlElement& element) {
    // Writes the start of an element; true when it has children and stays open.
    const auto open = [this](const CxmlElement& e) {
        // False stands for both an element skipped and one already finished, so the caller puts
        // only elements that need a closing tag on the path.
        if (e.IsEmpty()) {
            return false;
        }
        PutTabs();
        m_pStream->PutNarrow('<').PutString(e.GetTag());
        // Typed attributes come first, then those stored as text.
        e.WriteAttributes(*this);
        for (int i = 0; i < e.GetAttributeCount(); ++i) {
            const CxmlAttribute* attribute = e.GetAttribute(i);
            WriteTextAttribute(attribute->GetName(), attribute->GetValue());
        }
        if (e.GetChildCount() == 0) {
            // The text of a childless element stays on the line of its tags, so the layout adds no
            // white space to it.
            if (e.HasText()) {
                m_pStream->PutNarrow('>');
                e.WriteContent(*this);
                PutAscii("</");
                m_pStream->PutString(e.GetTag());
                PutAscii(">\n");
            } else {
                PutAscii("/>\n");
            }
            return false;
        }
        PutAscii(">\n");
        // An element with children has its whole text written before the first child, wherever it
        // stood among them when read.
        if (e.HasText()) {
            e.WriteContent(*this);
            m_pStream->PutNarrow('\n');
        }
        if (m_nIndent != 0) {
            ++m_nDepth;
        }
        return true;
    };
    const auto close = [this](const CxmlElement& e) {
        // Lowered before the tabs are written, so the closing tag lines up with its opening one.
        if (m_nIndent != 0) {
            --m_nDepth;
        }
        PutTabs();
        PutAscii("</");
        m_pStream->PutString(e.GetTag());
        PutAscii(">\n");
    };

    // The open elements with the index of the next child to write, innermost last.
    std::vector<std::pair<const CxmlElement*, int>> path;
    if (open(element)) {
        path.emplace_back(&element, 0);
    }
    while (!path.empty()) {
        const CxmlElement* current = path.back().first;
        const int next = path.back().second;
        if (next < current->GetChildCount()) {
            // Advanced before the child goes on the path, since emplace_back may move the entries.
            ++path.back().second;
            const CxmlElement* child = current->GetChild(next);
            if (child != nullptr && open(*child)) {
                path.emplace_back(child, 0);
            }
        } else {
            close(*current);
            path.pop_back();
        }
    }
}

// Leaves the value's quote open: each caller must write the value and then the closing quote. The
// name goes out unescaped.
void CxmlFormatter::BeginAttribute(const std::u16string& name) {
    m_pStream->PutNarrow(' ').PutString(name).PutNarrow('=').PutNarrow('"');
}

void CxmlFormatter::WriteTextAttribute(const std::u16string& name, const std::u16string& value) {
    BeginAttribute(name);
    m_pStream->PutString(Escape(value, true)).PutNarrow('"');
}

void CxmlFormatter::WriteIntAttribute(const std::u16string& name, std::int32_t value) {
    // Digits and a minus sign need no escaping, so numbers skip Escape.
    BeginAttribute(name);
    m_pStream->PutInt(value).PutNarrow('"');
}

void CxmlFormatter::WriteUnsignedAttribute(const std::u16string& name, std::uint32_t value) {
    BeginAttribute(name);
    m_pStream->PutUnsigned(value).PutNarrow('"');
}

void CxmlFormatter::WriteBoolAttribute(const std::u16string& name, bool value) {
    BeginAttribute(name);
    m_pStream->PutBool(value).PutNarrow('"');
}

void CxmlFormatter::WriteDoubleAttribute(const std::u16string& name, double value, std::uint32_t scale) {
    // Nothing of the attribute has been written yet, so a value that is infinite or not a number
    // leaves no half-open quote.
    if (!std::isfinite(value)) {
        m_pStream->SetFailed();
        return;
    }
    // From 2^52 on the product has no fraction left to round (and may not even be finite).
    constexpr double kNoFraction = 4503599627370496.0;
    if (scale != 0 && std::fabs(value * scale) < kNoFraction) {
        // Rounds to the nearest 1/scale, halves upwards: 1.23456 with a scale of 1000 becomes
        // floor(1235.06) / 1000 = 1.235. A scale of 0 writes the value in full.
        value = std::floor(value * scale + 0.5) / scale;
    }
    if (value == 0.0) {
        value = 0.0; // "-0" would read back as a zero of the other sign
    }
    BeginAttribute(name);
    m_pStream->PutDouble(value).PutNarrow('"');
}

void CxmlFormatter::WriteIndexListAttribute(const std::u16string& name, const std::vector<int>& values,
                                            bool compress) {
    // Checked before any output, since a minus sign would be confused with the dash of a run. The
    // order and duplicates of the values are kept, and an empty list gives an empty attribute.
    for (const int v : values) {
        if (v < 0) {
            m_pStream->SetFailed();
            return;
        }
    }
    std::u16string text;
    bool first = true;
    const auto append = [&](int value) {
        char buffer[32];
        const std::size_t size = ToChars(buffer, value);
        text.append(buffer, buffer + size);
    };
    const auto put = [&](int value) {
        if (!first) {
            text += u' ';
        }
        first = false;
        append(value);
    };
    // A pending run is flagged rather than marked by a start of 0, so that 0 is never lost.
    bool running = false;
    int runStart = 0;
    int runEnd = 0;
    const auto flush = [&] {
        if (!running) {
            return;
        }
        put(runStart);
        // A run of three or more is written as "start-end", one of two as two numbers: 0 1 2 3 5 7
        // 8 becomes "0 1-3 5 7 8". The wider type keeps the addition from overflowing at the
        // largest int.
        if (static_cast<long long>(runEnd) > static_cast<long long>(runStart) + 1) {
            text += u'-';
            append(runEnd);
        } else if (runEnd > runStart) {
            put(runEnd);
        }
        running = false;
    };
    for (const int v : values) {
        if (!compress) {
            put(v);
        } else if (v == 0) {
            // The reader takes a run starting at 0 for no run: 0 is written alone.
            flush();
            // No run is started, so a 1 that follows begins its own instead of extending one from
            // 0.
            put(0);
        } else if (running && static_cast<long long>(v) == static_cast<long long>(runEnd) + 1) {
            runEnd = v;
        } else {
            // A gap, a step back or a repeated value ends the pending run; 3 3 is written as "3
            // 3".
            flush();
            running = true;
            runStart = runEnd = v;
        }
    }
    // The last run is still pending when the loop ends and would be lost without this.
    flush();
    WriteTextAttribute(name, text);
}

// Writes the text as it is: the caller must escape it first, as CxmlElement::WriteContent does
// with ZtXmlEscapeText.
void CxmlFormatter::WriteText(const std::u16string& text) { m_pStream->PutString(text); }

// Lets an element's WriteAttributes or WriteContent, which are handed only the formatter, report a
// value they cannot write.
void CxmlFormatter::SetFailed() { m_pStream->SetFailed(); }
