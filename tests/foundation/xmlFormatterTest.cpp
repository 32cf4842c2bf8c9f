/*
 * Checks the text that CxmlFormatter writes for documents, elements and single attributes, mostly
 * by comparing whole output strings. Narrow and Wide each put a formatter over a fresh string
 * stream, run the caller's lambda on it and return what was written, so a test only states the
 * calls and the expected characters. Where exact text matters less than meaning, the output goes
 * back through CxmlParser, CxmlTranscoder or the ZtWStringTo functions and has to give the
 * starting value again. Values that cannot be written show up as the failed state of the stream,
 * so those tests build their own stream instead of using the helpers.
 */
#include "foundation/xmlFormatter.h"
#include "foundation/xmlElement.h"
#include "foundation/xmlParser.h"
#include "tests/foundation/xmlTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the formatter writes through the narrow stream; ASCII output reads the same either way.
std::string Narrow(const std::function<void(CxmlFormatter&)>& write, int indent = 0) {
    std::ostringstream out;
    CxmlFormatter formatter(out, indent);
    write(formatter);
    return out.str();
}

// Counterpart of Narrow for a wide stream. The stream type alone decides the encoding: the same
// document is declared as ISO-8859-1 there and as UTF-16 here.
std::wstring Wide(const std::function<void(CxmlFormatter&)>& write, int indent = 0) {
    std::wostringstream out;
    CxmlFormatter formatter(out, indent);
    write(formatter);
    return out.str();
}

// The attribute writers put a blank before the name, so expected strings start with one, as in '
// v="..."'. The result is always taken from the narrow stream without indentation.
std::string Attribute(const std::function<void(CxmlFormatter&)>& write) { return Narrow(write); }

TEST(CxmlFormatter, DeclarationAndDoctype) {
    // With neither a name nor a root, only the declaration comes out, and it says
    // standalone="yes". The named document below refers to a DTD, so there the standalone part is
    // gone.
    CxmlDocument empty;
    EXPECT_EQ(Narrow([&](CxmlFormatter& f) { f.WriteDocument(empty); }),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n");
    EXPECT_EQ(Wide([&](CxmlFormatter& f) { f.WriteDocument(empty); }),
              L"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n");

    CxmlDocument named(u"project");
    named.SetRoot(new CxmlElement(u"ZTML"));
    // A null root is refused and leaves the earlier root in place; the ZTML element in the output
    // below shows that it was kept.
    EXPECT_FALSE(named.SetRoot(nullptr));
    EXPECT_EQ(Narrow([&](CxmlFormatter& f) { f.WriteDocument(named); }),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
              "<!DOCTYPE ZTML SYSTEM \"project.dtd\">\n"
              "<ZTML/>\n");
}

TEST(CxmlFormatter, ElementsOneTagPerLineIndentedOnlyWhenAsked) {
    CxmlElement root(u"r");
    auto* child = new CxmlElement(u"c");
    // An element with both text and children gets its text on a line of its own, without tabs even
    // when indentation is on, whereas a leaf holding only text stays on one line with its tags.
    child->AddText(u"mixed");
    auto* grandchild = new CxmlElement(u"g");
    grandchild->AddAttribute(u"k", u"v");
    child->AddChild(grandchild);
    auto* leaf = new CxmlElement(u"t");
    leaf->AddText(u"x");
    root.AddChild(child);
    root.AddChild(leaf);
    // A null child is ignored: it neither counts nor leaves a gap that the formatter would have to
    // step over.
    root.AddChild(nullptr);
    EXPECT_EQ(root.GetChildCount(), 2);

    EXPECT_EQ(Narrow([&](CxmlFormatter& f) { f.WriteElement(root); }, 1),
              "<r>\n\t<c>\nmixed\n\t\t<g k=\"v\"/>\n\t</c>\n\t<t>x</t>\n</r>\n");
    EXPECT_EQ(Narrow([&](CxmlFormatter& f) { f.WriteElement(root); }, 0),
              "<r>\n<c>\nmixed\n<g k=\"v\"/>\n</c>\n<t>x</t>\n</r>\n");
}

TEST(CxmlFormatter, EmptyElementsAreLeftOutWithTheirChildren) {
    class Rotation : public CxmlElement {
    public:
        // The child is there to show that an empty element takes its subtree with it: "inside"
        // must not turn up in the output although it is a regular child.
        Rotation() : CxmlElement(u"rotation") { AddChild(new CxmlElement(u"inside")); }
        bool IsEmpty() const override { return true; }
    };
    CxmlElement root(u"r");
    root.AddChild(new Rotation);
    root.AddChild(new CxmlElement(u"kept"));
    EXPECT_EQ(Narrow([&](CxmlFormatter& f) { f.WriteElement(root); }), "<r>\n<kept/>\n</r>\n");
}

TEST(CxmlFormatter, TypedAttributesOfDerivedElements) {
    class Shot : public CxmlElement {
    public:
        // The stored attribute is added in the constructor, yet it is written last: what
        // WriteAttributes writes comes first in the tag, then the attributes held by the element.
        Shot() : CxmlElement(u"SHOT") { AddAttribute(u"generic", u"g"); }
        void WriteAttributes(CxmlFormatter& f) const override {
            f.WriteIntAttribute(u"i", -5);
            f.WriteUnsignedAttribute(u"u", 4294967295u);
            f.WriteBoolAttribute(u"b", true);
            f.WriteBoolAttribute(u"n", false);
        }
    };
    const Shot shot;
    EXPECT_EQ(Narrow([&](CxmlFormatter& f) { f.WriteElement(shot); }),
              "<SHOT i=\"-5\" u=\"4294967295\" b=\"1\" n=\"0\" generic=\"g\"/>\n");
}

TEST(CxmlFormatter, AttributeValuesAreEscaped) {
    struct Case {
        std::u16string value;
        std::string written;
    };
    // An "&amp;" already in the value is kept as it is, while the ampersand of "&lt;" or "&quot;"
    // is escaped like a bare one. The quotation mark is escaped because it would end the value;
    // ">" and the apostrophe can stand as they are.
    const std::vector<Case> cases = {
        {u"a\"b<c&d&amp;e", "a&quot;b&lt;c&amp;d&amp;e"},
        {u"&lt; &quot;", "&amp;lt; &amp;quot;"},
        {u"> and '", "> and '"},
        // White space the parser would normalise, and characters XML forbids.
        {u"tab\tlf\ncr\r", "tab&#9;lf&#10;cr&#13;"},
        {u"bell\u0007", "bell&#65533;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Attribute([&](CxmlFormatter& f) { f.WriteTextAttribute(u"v", c.value); }),
                  " v=\"" + c.written + "\"")
            << Utf8(c.value);
    }
}

TEST(CxmlFormatter, DoublesKeepFullPrecisionWhateverTheStreamState) {
    // A scale of 0 writes the value unrounded. Any other scale rounds to multiples of 1/scale:
    // 1.23456 with 100 becomes 123.456, then 123, and is written as 1.23.
    struct Case {
        double value;
        std::uint32_t scale;
        const char* written;
    };
    const Case cases[] = {
        {1.23456, 100, "1.23"},
        {1.23456, 0, "1.23456"},
        {0.1 + 0.2, 0, "0.30000000000000004"},
        {-2.5, 1000, "-2.5"},
        {1e-7, 0, "1e-07"},
        {123456789.125, 0, "123456789.125"},
        {0.0, 0, "0"},
        {2.0 / 3.0, 0, "0.6666666666666666"},
        // A zero of either sign reads back as the same zero only when written without one.
        {-0.0, 0, "0"},
        {-0.0, 100, "0"},
        {-0.0001, 100, "0"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        // These settings would turn 0.30000000000000004 into 0.30 if the formatter sent the double
        // straight through the stream with the caller's format still in force.
        out << std::fixed << std::setprecision(2);
        CxmlFormatter formatter(out, 0);
        formatter.WriteDoubleAttribute(u"d", c.value, c.scale);
        EXPECT_EQ(out.str(), std::string(" d=\"") + c.written + "\"") << c.value;
    }
}

TEST(CxmlFormatter, IndexListsReadBackUnchanged) {
    struct Case {
        std::vector<int> values;
        std::string compressed;
        std::string plain;
    };
    // Only runs of three or more are folded, so 4 5 stays as it is and 4 5 6 becomes 4-6. A 0
    // never opens a range: 0 1 2 3 is written as 0 1-3. The lists with 2147483647 sit where adding
    // one to find the next value of a run would overflow an int.
    const std::vector<Case> cases = {
        {{1, 2, 3, 5, 7, 8}, "1-3 5 7 8", "1 2 3 5 7 8"},
        {{4, 5}, "4 5", "4 5"},
        {{4, 5, 6}, "4-6", "4 5 6"},
        {{}, "", ""},
        {{0}, "0", "0"},
        {{0, 1, 2, 3}, "0 1-3", "0 1 2 3"},
        {{1, 0}, "1 0", "1 0"},
        {{3, 0, 0, 4}, "3 0 0 4", "3 0 0 4"},
        {{9, 10, 11, 2, 3}, "9-11 2 3", "9 10 11 2 3"},
        {{2147483646, 2147483647, 5}, "2147483646 2147483647 5", "2147483646 2147483647 5"},
        {{2147483647, 2147483647}, "2147483647 2147483647", "2147483647 2147483647"},
    };
    for (const Case& c : cases) {
        for (const bool compress : {true, false}) {
            const std::string written =
                Attribute([&](CxmlFormatter& f) { f.WriteIndexListAttribute(u"l", c.values, compress); });
            const std::string& text = compress ? c.compressed : c.plain;
            EXPECT_EQ(written, " l=\"" + text + "\"");
            CxmlTranscoder transcoder;
            std::vector<int> read;
            // The text is plain ASCII, so widening it char by char gives the UTF-16 string the
            // transcoder takes. Both spellings have to give back the same numbers in the same
            // order, repeated ones included.
            EXPECT_TRUE(transcoder.ParseIndexList(std::u16string(text.begin(), text.end()), read));
            EXPECT_EQ(read, c.values) << text;
        }
    }
}

// Values the index-list syntax cannot spell ('-' is its range mark) are refused through the
// stream's state, as a write failure, instead of reading back as other numbers.
TEST(CxmlFormatter, IndexListsWithNegativeValuesFailTheStream) {
    // The negative value comes alone, after a run that could be folded, and as part of a run
    // itself.
    const std::vector<std::vector<int>> lists = {{-1}, {INT_MIN}, {3, 4, 5, -2}, {-3, -2, -1}};
    for (const std::vector<int>& values : lists) {
        for (const bool compress : {true, false}) {
            std::ostringstream out;
            CxmlFormatter formatter(out, 0);
            formatter.WriteIndexListAttribute(u"l", values, compress);
            EXPECT_TRUE(out.fail()) << values.front() << " " << out.str();
            // For 3 4 5 -2 with compression the run would be written as 3-5, which holds a '-'
            // too. The list therefore has to be refused before that run goes out, not when the
            // writer arrives at -2.
            EXPECT_EQ(out.str().find('-'), std::string::npos) << out.str();
        }
    }
}

// Rounding to the scale's grid never turns a large value into "inf": a value whose product with
// the scale has no fraction left is written as it is, and reads back unchanged.
TEST(CxmlFormatter, ScaledDoublesReadBackWhateverTheirSize) {
    // DBL_MAX times 1000 overflows to infinity, so rounding by multiplying and dividing back would
    // lose it. The last two values are of ordinary size, but their products with 1000 are already
    // too large for a double to hold a fraction.
    const double values[] = {1e300, -1e300, DBL_MAX, 9007199254740993.0 / 1000, 1e15 + 0.5};
    for (const double value : values) {
        for (const std::uint32_t scale : {1000u, 4294967295u}) {
            const std::string written =
                Attribute([&](CxmlFormatter& f) { f.WriteDoubleAttribute(u"d", value, scale); });
            // Cuts the value out of the attribute: four characters before it (blank, name, equals
            // sign, quotation mark) and one after it. From ' d="1e+300"', 11 characters long, this
            // takes 6 starting at index 4.
            const std::string text = written.substr(4, written.size() - 5);
            EXPECT_EQ(ZtWStringToDouble(std::u16string(text.begin(), text.end())), value) << written;
        }
    }
}

// No text reads back as an infinity or NaN: such a value is left out and fails the stream, in
// either kind of stream, scaled or not.
TEST(CxmlFormatter, NonFiniteDoublesFailTheStream) {
    for (const double value : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        for (const std::uint32_t scale : {0u, 1000u}) {
            std::ostringstream narrow;
            // The formatter is a temporary, but the failure is recorded in the caller's stream and
            // can still be read after the formatter is gone.
            CxmlFormatter(narrow, 0).WriteDoubleAttribute(u"d", value, scale);
            EXPECT_TRUE(narrow.fail()) << value;
            // Not even the name may have been written, since a half attribute would leave the tag
            // malformed.
            EXPECT_EQ(narrow.str(), "") << value;
            std::wostringstream wide;
            CxmlFormatter(wide, 0).WriteDoubleAttribute(u"d", value, scale);
            EXPECT_TRUE(wide.fail()) << value;
            EXPECT_EQ(wide.str(), L"") << value;
        }
    }
}

// Unsigned attributes read back through ZtWStringToInt and a cast, over the whole range.
TEST(CxmlFormatter, UnsignedAttributesReadBack) {
    for (const std::uint32_t value : {0u, 2147483647u, 2147483648u, 4294967295u}) {
        const std::string written =
            Attribute([&](CxmlFormatter& f) { f.WriteUnsignedAttribute(u"u", value); });
        const std::string text = written.substr(4, written.size() - 5);
        // The signed reader wraps above 2147483647: 4294967295 is read as -1, and the cast turns
        // that back into 4294967295.
        EXPECT_EQ(static_cast<std::uint32_t>(ZtWStringToInt(std::u16string(text.begin(), text.end()))), value)
            << written;
    }
}

// A tree as deep as the reader accepts writes without recursion, and indentation stops growing
// past a fixed depth so that the output stays linear in the size of the tree.
TEST(CxmlFormatter, DeepTreesWriteLinearly) {
    constexpr int kDepth = 200000;
    CxmlDocument document;
    auto* innermost = new CxmlElement(u"a");
    // The document gets the root first; each new element is then hung under the innermost one, so
    // the whole chain belongs to the document from the start.
    document.SetRoot(innermost);
    for (int i = 0; i < kDepth; ++i) {
        auto* child = new CxmlElement(u"a");
        innermost->AddChild(child);
        innermost = child;
    }
    innermost->AddText(u"leaf");
    ZtTestFolder dir;
    for (const int indent : {0, 1}) {
        std::ostringstream out;
        CxmlFormatter(out, indent).WriteDocument(document);
        const std::string xml = out.str();
        // Each level takes two lines of at most kMaxIndentTabs tabs and a tag.
        EXPECT_LT(xml.size(), std::size_t{kDepth} * (2 * CxmlFormatter::kMaxIndentTabs + 20)) << indent;
        EXPECT_NE(xml.find("<a>leaf</a>"), std::string::npos);
        if (indent != 0) {
            std::size_t longest = 0;
            std::size_t run = 0;
            for (const char c : xml) {
                run = c == '\t' ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            // Equality matters here: a smaller result would mean that indentation stopped before
            // the fixed depth, a larger one that it went on growing.
            EXPECT_EQ(longest, static_cast<std::size_t>(CxmlFormatter::kMaxIndentTabs));
            continue; // the same tree; reading it once is enough
        }
        CxmlDocument reread;
        CxmlParser parser;
        ASSERT_TRUE(parser.parseXmlFile(WriteXml(dir, u"deep.xml", xml), reread)) << indent;
        // Counts steps from parent to child, so the root itself is not included: 200001 elements
        // give a depth of 200000.
        int depth = 0;
        const CxmlElement* element = reread.GetRoot();
        while (element->GetChildCount() > 0) {
            element = element->GetChild(0);
            ++depth;
        }
        EXPECT_EQ(depth, kDepth);
        EXPECT_EQ(Utf8(element->GetText()), "leaf");
    }
}

TEST(CxmlFormatter, NarrowStreamWritesLatin1AndReferencesBeyond) {
    CxmlElement element(u"t");
    // The value holds a Latin-1 letter, a character beyond Latin-1, a surrogate pair and a lone
    // surrogate. The "!" after the lone one shows that the next character is not swallowed as its
    // missing half.
    element.AddAttribute(u"v", u"\u00e9\u20ac\U0001F600\xD800!");
    element.AddText(u"\u00e9 \u4e2d");
    EXPECT_EQ(Narrow([&](CxmlFormatter& f) { f.WriteElement(element); }),
              "<t v=\"\xe9&#8364;&#128512;&#65533;!\">\xe9 &#20013;</t>\n");
    // The wide stream needs no references: the pair goes out as its two units, and the lone
    // surrogate is replaced by U+FFFD itself instead of by &#65533;.
    EXPECT_EQ(Wide([&](CxmlFormatter& f) { f.WriteElement(element); }),
              L"<t v=\"\u00e9\u20ac\xD83D\xDE00\uFFFD!\">\u00e9 \u4e2d</t>\n");
}

TEST(CxmlFormatter, TextContentIsEscapedButWriteTextIsNot) {
    class Data : public CxmlElement {
    public:
        Data() : CxmlElement(u"data") {}
        // No text is stored in this element, so HasText has to say that there is content; the
        // formatter then calls WriteContent, whose markup goes through WriteText unchanged.
        bool HasText() const override { return true; }
        void WriteContent(CxmlFormatter& f) const override { f.WriteText(u"<![CDATA[a<b]]>"); }
    };
    CxmlElement plain(u"p");
    // Text escapes ">" as well, unlike attribute values. The carriage return becomes a reference
    // because an XML parser would otherwise read it as a line feed.
    plain.AddText(u"a < b && c > d\r");
    EXPECT_EQ(Narrow([&](CxmlFormatter& f) { f.WriteElement(plain); }),
              "<p>a &lt; b &amp;&amp; c &gt; d&#13;</p>\n");
    const Data data;
    EXPECT_EQ(Narrow([&](CxmlFormatter& f) { f.WriteElement(data); }), "<data><![CDATA[a<b]]></data>\n");
}

// A file read into a tree writes back in both encodings and reads back to the same tree.
TEST(CxmlFormatter, RoundTripThroughBothEncodings) {
    const std::string source = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<ZTML version=\"1.4\" name=\"caf&#233; &quot;q&quot; &lt;t&gt; &amp; x\">\n"
                               "  <SHOTS count=\"3\" list=\"1-3 5 7 8\">\n"
                               "    <SHOT id=\"1\" label=\"tab&#9;lf&#10;cr&#13;end\" "
                               "path=\"C:\\photos\\été €uro 中文 😀\"/>\n"
                               "    <SHOT id=\"2\">Some text   with  spaces and a sentence long enough "
                               "to run past eighty characters, so that a line feed appears.</SHOT>\n"
                               "    <NOTE>a &lt; b &amp;&amp; c &gt; d</NOTE>\n"
                               "    <NAME>中文 😀 é</NAME>\n"
                               "  </SHOTS>\n"
                               "  <EMPTY/>\n"
                               "</ZTML>\n";
    ZtTestFolder dir;
    CxmlDocument original;
    CxmlParser parser;
    ASSERT_TRUE(parser.parseXmlFile(WriteXml(dir, u"source.xml", source), original));
    const std::string tree = Dump(original.GetRoot());
    EXPECT_NE(tree.find("\n"), std::string::npos); // the long text got its line feed

    std::wostringstream wide;
    CxmlFormatter(wide, 0).WriteDocument(original);
    const std::string utf16 = Utf16LeBytes(wide.str());
    // The length is given because the zero bytes would end the literal early; 10 bytes cover the
    // five characters "<?xml" in UTF-16.
    ASSERT_EQ(utf16.compare(0, 10, std::string("<\0?\0x\0m\0l\0", 10)), 0); // no byte-order mark

    std::ostringstream narrow;
    // Indentation adds white space between the elements here, which must not appear as text in the
    // tree that is read back.
    CxmlFormatter(narrow, 1).WriteDocument(original);

    for (const auto& [name, bytes] :
         {std::pair{u"wide.xml", utf16}, std::pair{u"narrow.xml", narrow.str()}}) {
        CxmlDocument reread;
        RecordingParser again;
        EXPECT_TRUE(again.parseXmlFile(WriteXml(dir, name, bytes), reread)) << Utf8(name);
        EXPECT_TRUE(again.reports.empty()) << Utf8(name);
        // The line feed inside the long text counts as white space on reading and is put in again
        // at the same word, so the dumps can be compared as they are.
        EXPECT_EQ(Dump(reread.GetRoot()), tree) << Utf8(name);
    }

    // The index list of the file comes back through the transcoder and the writer.
    const CxmlAttribute* list = original.GetRoot()->GetChild(0)->GetAttribute(1);
    CxmlTranscoder transcoder;
    std::vector<int> values;
    EXPECT_TRUE(transcoder.ParseIndexList(list->GetValue(), values));
    EXPECT_EQ(Attribute([&](CxmlFormatter& f) { f.WriteIndexListAttribute(u"list", values, true); }),
              " list=\"1-3 5 7 8\"");
}

} // namespace
