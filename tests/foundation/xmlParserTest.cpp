/*
 * Checks how XML input becomes a tree of CxmlElement objects and how the reading of numbers and
 * lists from its strings behaves at the edges. Most parser tests write a small document into a
 * test folder, parse it and compare Dump's one-line form of the tree, together with the messages
 * that RecordingParser collected. Tests that change what enters the tree override OnElement, which
 * the parser calls for an element before its children and text are read. Others build elements by
 * hand to check text normalisation, pooled memory and the destruction of deep trees. The last test
 * feeds the parser through a CxmlByteSource in uneven pieces and expects the same tree as from a
 * file.
 */
#include "foundation/xmlParser.h"
#include "foundation/xmlElement.h"
#include "tests/foundation/xmlTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// What remains of a parse once its document, parser and folder are gone. The tree is Dump's text,
// which reads "null" when the document has no root.
struct Parsed {
    bool ok = false;
    std::string tree;
    std::vector<std::string> reports;
};

Parsed ParseText(const std::string& xml) {
    ZtTestFolder dir;
    CxmlDocument document;
    RecordingParser parser;
    Parsed result;
    // The document is dumped whether or not the parse succeeded, so that tests of malformed input
    // can see what had been built up to the error.
    result.ok = parser.parseXmlFile(WriteXml(dir, u"doc.xml", xml), document);
    result.tree = Dump(document.GetRoot());
    result.reports = parser.reports;
    return result;
}

TEST(CxmlParser, BuildsTheTreeWithAttributesInOrderAndNormalisedText) {
    const Parsed p = ParseText("<a x=\"1\" y=\"two words\"><b/>hello  world</a>");
    EXPECT_TRUE(p.ok);
    // Dump writes tag(attributes)[text]{children}. An element has a single text, so the words that
    // follow <b/> in the source appear before the children here, and the two blanks between them
    // have become one.
    EXPECT_EQ(p.tree, "a(x=1,y=two words)[hello world]{b()[]{}}");
    EXPECT_TRUE(p.reports.empty());
}

TEST(CxmlElement, AddTextNormalisesWhiteSpacePerChunk) {
    const std::string letters85(85, 'q');
    struct Case {
        std::vector<std::u16string> chunks;
        std::u16string text;
    };
    // A blank that starts a chunk is dropped when the text is empty or already ends in one, so "ab
    // " and " cd" join with a single blank. A carriage return does not count as white space. In
    // long text a blank turns into a line feed: after 79 letters it stays a blank, but the next
    // one, after 84 characters, becomes the line feed.
    const std::vector<Case> cases = {
        {{u"ab ", u" cd"}, u"ab cd"},
        {{u"  lead\t\ttab\nline  "}, u"lead tab line "},
        {{u" \t\n "}, u""},
        {{u"carriage\r return"}, u"carriage\r return"},
        {{std::u16string(85, u'q') + u" word"}, std::u16string(85, u'q') + u"\nword"},
        {{std::u16string(79, u'q') + u" word more"}, std::u16string(79, u'q') + u" word\nmore"},
        // The count restarts with every chunk.
        {{std::u16string(79, u'q'), u"x y"}, std::u16string(79, u'q') + u"x y"},
    };
    for (const Case& c : cases) {
        CxmlElement element(u"t");
        for (const std::u16string& chunk : c.chunks) {
            element.AddText(chunk);
        }
        EXPECT_EQ(element.GetText(), c.text) << Utf8(c.chunks.front());
        // HasText follows the normalised text, so a chunk of nothing but white space leaves the
        // element without text.
        EXPECT_EQ(element.HasText(), !c.text.empty());
    }
}

TEST(CxmlParser, ReaderDecidesWhatStandsInTheTree) {
    // Drops "skip" with its subtree and text; replaces "typed" by an element of its own.
    class TypedElement : public CxmlElement {
    public:
        TypedElement() : CxmlElement(u"typed") {}
    };
    class Reader : public CxmlParser {
    public:
        CxmlElement* OnElement(CxmlElement* element, CxmlElement* parent) override {
            if (element->GetTag() == u"skip") {
                // Returning null drops the element and what lies below it: "inner" and both texts
                // are absent from the tree.
                return nullptr;
            }
            if (element->GetTag() == u"typed") {
                // The attributes of the offered element are already complete here and can be
                // copied. Text and children come later and go to the element that is returned,
                // which is how "kept" ends up in the replacement.
                auto* typed = new TypedElement;
                typed->AddAttribute(u"copied", element->GetAttribute(0)->GetValue());
                return CxmlParser::OnElement(typed, parent);
            }
            return CxmlParser::OnElement(element, parent);
        }
    };
    ZtTestFolder dir;
    const CztString path = WriteXml(
        dir, u"r.xml", "<root><skip>gone<inner>also gone</inner></skip><typed v=\"7\">kept</typed></root>");
    CxmlDocument document;
    Reader reader;
    EXPECT_TRUE(reader.parseXmlFile(path, document));
    EXPECT_EQ(Dump(document.GetRoot()), "root()[]{typed(copied=7)[kept]{}}");
    // The dump alone could not tell a TypedElement from a plain one with the same tag; the cast
    // shows that the reader's own object stands in the tree.
    EXPECT_NE(dynamic_cast<TypedElement*>(document.GetRoot()->GetChild(0)), nullptr);
}

TEST(CxmlParser, ElementsOfferedAfterReplacedOnesCarryOnlyTheirOwnAttributes) {
    // The reader copies each "t" into an element of its own, so that the offered one is not kept;
    // every later element, offered or kept, must show only what its own tag holds.
    class Reader : public CxmlParser {
    public:
        CxmlElement* OnElement(CxmlElement* element, CxmlElement* parent) override {
            if (element->GetTag() != u"t") {
                return CxmlParser::OnElement(element, parent);
            }
            // The copies are numbered from t1 in the order they are offered, so the dump shows
            // which offer each one came from. One digit is enough for the four in this document.
            auto* copy = new CxmlElement(u"t" + std::u16string(1, static_cast<char16_t>(u'0' + ++copies)));
            for (int i = 0; i < element->GetAttributeCount(); ++i) {
                copy->AddAttribute(element->GetAttribute(i)->GetName(), element->GetAttribute(i)->GetValue());
            }
            // The index just past the last attribute has to give null. If storage is used again
            // for the next offered element, an attribute left from a longer one would show here.
            EXPECT_EQ(element->GetAttribute(element->GetAttributeCount()), nullptr);
            EXPECT_EQ(element->GetChildCount(), 0);
            EXPECT_TRUE(element->GetText().empty());
            return CxmlParser::OnElement(copy, parent);
        }
        int copies = 0;
    };
    ZtTestFolder dir;
    // The first "t" has three attributes and the next only one, so leftovers of b and c would be
    // visible in t2. The last "plain" has none at all, which checks the same for an element that
    // is kept.
    const CztString path =
        WriteXml(dir, u"r.xml",
                 "<root><t a=\"1\" b=\"a value longer than a short string\" c=\"3\">x</t>"
                 "<t d=\"4\"/><plain e=\"5\">y<t/></plain><t f=\"6\" g=\"7\"/><plain/></root>");
    CxmlDocument document;
    Reader reader;
    EXPECT_TRUE(reader.parseXmlFile(path, document));
    EXPECT_EQ(Dump(document.GetRoot()), "root()[]{t1(a=1,b=a value longer than a short string,c=3)[x]{},"
                                        "t2(d=4)[]{},plain(e=5)[y]{t3()[]{}},t4(f=6,g=7)[]{},plain()[]{}}");
}

TEST(CxmlElement, RecycledElementIsEmptyUnderItsNewTag) {
    CxmlElement element(u"old");
    element.AddAttribute(u"a", u"1");
    element.AddAttribute(u"b", u"2");
    element.AddChild(new CxmlElement(u"child"));
    element.AddText(u"text");
    element.Recycle(u"new");
    EXPECT_EQ(element.GetTag(), u"new");
    EXPECT_EQ(element.GetAttributeCount(), 0);
    EXPECT_EQ(element.GetAttribute(0), nullptr);
    EXPECT_EQ(element.GetChildCount(), 0);
    EXPECT_TRUE(element.GetText().empty());
    // Two attributes were there before and only one is added now, so the old second one must not
    // come back at index 1.
    element.AddAttribute(u"c", u"3");
    ASSERT_EQ(element.GetAttributeCount(), 1);
    EXPECT_EQ(element.GetAttribute(0)->GetName(), u"c");
    EXPECT_EQ(element.GetAttribute(0)->GetValue(), u"3");
    EXPECT_EQ(element.GetAttribute(1), nullptr);
}

// Elements made under a pool go with their document, whichever way the tree mixes them with
// elements from the heap; a scope gives back the pool it found.
TEST(CxmlElementPool, ElementsGoWithTheirDocument) {
    constexpr int kElements = 20000; // several blocks
    // Declared outside the block below, because the elements made under the scope live in this
    // document's pool and are used after the scope has ended. Their release happens when the
    // document goes at the end of the test.
    CxmlDocument document;
    CxmlElement* root = nullptr;
    {
        const CxmlElementPoolScope scope(&document.ElementPool());
        root = new CxmlElement(u"root");
        document.SetRoot(root);
        for (int i = 0; i < kElements; ++i) {
            auto* child = new CxmlElement(u"c");
            // Pool memory has to be aligned as memory from the heap would be, since the elements
            // are built in it with an ordinary new.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(child) % alignof(std::max_align_t), 0u);
            root->AddChild(child);
        }
        {
            // A null pool switches back to the heap for this inner block; when the block ends, the
            // document's pool is in force again.
            const CxmlElementPoolScope heap(nullptr);
            auto* fromHeap = new CxmlElement(u"heap");
            fromHeap->AddChild(new CxmlElement(u"heapChild"));
            root->AddChild(fromHeap);
        }
        // Back under the pool: an element deleted early leaves its memory to the pool.
        delete new CxmlElement(u"gone");
        root->GetChild(0)->AddChild(new CxmlElement(u"grandchild"));
    }
    auto* afterScope = new CxmlElement(u"after"); // from the heap again
    afterScope->AddText(u"kept");
    root->AddChild(afterScope);
    // The two extra children are the heap element and the one made after the scope. "grandchild"
    // hangs under the first child and is not counted.
    ASSERT_EQ(root->GetChildCount(), kElements + 2);
    // Index kElements is the heap element, added right after the pool children numbered 0 to
    // kElements - 1; the next index holds the one made after the scope.
    EXPECT_EQ(root->GetChild(kElements)->GetChild(0)->GetTag(), u"heapChild");
    EXPECT_EQ(root->GetChild(kElements + 1)->GetText(), u"kept");
    EXPECT_EQ(root->GetChild(0)->GetChild(0)->GetTag(), u"grandchild");
}

// The parse alone reports what the parse reports and offers the reader nothing.
TEST(CxmlParser, ScanBuildsNothingAndReportsErrors) {
    class Counting : public RecordingParser {
    public:
        CxmlElement* OnElement(CxmlElement* element, CxmlElement* parent) override {
            // Counts offers before passing them on, so even an element that was dropped afterwards
            // would be noticed.
            ++offered;
            return RecordingParser::OnElement(element, parent);
        }
        int offered = 0;
    };
    ZtTestFolder dir;
    Counting good;
    EXPECT_TRUE(good.scanXmlFile(WriteXml(dir, u"good.xml", "<a x=\"1\"><b/>text</a>")));
    EXPECT_EQ(good.offered, 0);
    EXPECT_TRUE(good.reports.empty());
    Counting bad;
    EXPECT_FALSE(bad.scanXmlFile(WriteXml(dir, u"bad.xml", "<a><b></a>")));
    EXPECT_EQ(bad.offered, 0);
    ASSERT_FALSE(bad.reports.empty());
    // rfind with position 0 can match only at the very start, so comparing with 0 tests for the
    // prefix without searching the rest of the message.
    EXPECT_EQ(bad.reports[0].rfind("fatal", 0), 0u);
}

TEST(CxmlParser, WarningsKeepTheResultTrue) {
    // Declaring an attribute twice is allowed in XML, where the first declaration holds, so the
    // parser only warns and the result stays true.
    const Parsed p =
        ParseText("<!DOCTYPE a [<!ATTLIST a x CDATA #IMPLIED><!ATTLIST a x CDATA #IMPLIED>]><a/>");
    EXPECT_TRUE(p.ok);
    ASSERT_EQ(p.reports.size(), 1u);
    EXPECT_EQ(p.reports[0].rfind("warning 1: ", 0), 0u) << p.reports[0];
}

// Malformed input gives false and a message, never a crash; what was built before stays.
TEST(CxmlParser, MalformedInputFailsWithAMessage) {
    struct Case {
        const char* name;
        std::string xml;
        std::string tree;
    };
    // The tree column shows how far each parse came. Elements opened before the error stay, and so
    // does a completed root followed by a second one. The text around a forbidden control
    // character does not arrive, and bad UTF-8, an empty file or a broken root tag leave no root
    // at all.
    const std::vector<Case> cases = {
        {"unclosed tag", "<a><b>text</a>", "a()[]{b()[text]{}}"},
        {"two roots", "<a><c/></a><b/>", "a()[]{c()[]{}}"},
        {"control character", std::string("<a>x\x01y</a>"), "a()[]{}"},
        {"bad UTF-8", std::string("<a>x\xff\xfey</a>"), "null"},
        {"undeclared entity", "<a>&nope;</a>", "a()[]{}"},
        {"empty file", "", "null"},
        {"unclosed attribute", "<a x=\"1><b/>", "null"},
    };
    for (const Case& c : cases) {
        const Parsed p = ParseText(c.xml);
        EXPECT_FALSE(p.ok) << c.name;
        EXPECT_EQ(p.tree, c.tree) << c.name;
        ASSERT_FALSE(p.reports.empty()) << c.name;
        // The last report is the one checked, because the fatal error ends the parse while other
        // messages may come before it.
        EXPECT_EQ(p.reports.back().rfind("fatal ", 0), 0u) << c.name << ": " << p.reports.back();
        // The report has to be longer than the bare prefix, so that there is an actual message
        // after it.
        EXPECT_GT(p.reports.back().size(), std::string("fatal 1: ").size()) << c.name;
    }
}

TEST(CxmlParser, FilesThatCannotBeReadFail) {
    ZtTestFolder dir;
    // A name past the system's 255 bytes and a path past its 4096 are refused by the open.
    const CztString longName = dir / CztString(std::u16string(300, u'x') + u".xml");
    CztString longPath = dir.Path();
    // Adds folders with names of 200 characters, each within the limit for a single name, so that
    // only the total length is too long. None of them has to exist.
    while (longPath.ToUtf8().size() <= 4200) {
        longPath = longPath + CztString(std::u16string(200, u'd') + u"/");
    }
    longPath = longPath + CztString(u"doc.xml");
    // The second path is the folder itself, which exists but cannot be read as a document.
    for (const CztString& path : {dir / u"missing.xml", dir.Path(), longName, longPath}) {
        CxmlDocument document;
        RecordingParser parser;
        EXPECT_FALSE(parser.parseXmlFile(path, document)) << path.ToUtf8();
        EXPECT_FALSE(parser.reports.empty()) << path.ToUtf8();
        EXPECT_EQ(document.GetRoot(), nullptr);
    }
}

TEST(CxmlParser, ReadsFilesWithNonAsciiNames) {
    ZtTestFolder dir;
    const CztString path = WriteXml(dir, u"données Ω 写真.xml", "<a>é</a>");
    CxmlDocument document;
    CxmlParser parser;
    EXPECT_TRUE(parser.parseXmlFile(path, document));
    EXPECT_EQ(Dump(document.GetRoot()), "a()[é]{}");

    // 83 three-byte characters and ".xml": 253 bytes, within the longest name the system takes.
    const CztString longest = WriteXml(dir, std::u16string(83, u'写') + u".xml", "<b/>");
    CxmlDocument again;
    // The same parser object is used for a second file, so nothing from the first may show in the
    // new tree.
    EXPECT_TRUE(parser.parseXmlFile(longest, again));
    EXPECT_EQ(Dump(again.GetRoot()), "b()[]{}");
}

TEST(CxmlParser, EntityExpansionIsBounded) {
    std::string entities = "<!ENTITY l0 \"lol\">";
    // Each level names the one below ten times, so l9 stands for 10^9 copies of "lol", about three
    // billion characters, out of a document of well under a thousand.
    for (int level = 1; level <= 9; ++level) {
        entities += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) {
            entities += "&l" + std::to_string(level - 1) + ";";
        }
        entities += "\">";
    }
    ZtTestFolder dir;
    const CztString path = WriteXml(dir, u"laughs.xml", "<!DOCTYPE a [" + entities + "]><a>&l9;</a>");
    CxmlDocument document;
    RecordingParser parser;
    EXPECT_FALSE(parser.parseXmlFile(path, document));
    // The root is opened before the entity is met, so it stays in the document with whatever text
    // arrived until the parse was stopped.
    ASSERT_NE(document.GetRoot(), nullptr);
    EXPECT_LT(document.GetRoot()->GetText().size(), 100000u);

    // Documents with many ordinary references are not limited.
    std::string many = "<a>";
    // Each pass adds two references, four times the limit altogether. Predefined entities and
    // character references stand for a single character and must not count towards it.
    for (unsigned i = 0; i < 2 * CxmlParser::kEntityExpansionLimit; ++i) {
        many += "&amp;&#65;";
    }
    const Parsed p = ParseText(many + "</a>");
    EXPECT_TRUE(p.ok);
}

// What a hostile document may expand to through entities and attribute defaults is bounded
// relative to its size: the parse stops early with a message instead of building gigabytes.
TEST(CxmlParser, ExpansionIsBoundedBySize) {
    const std::string big(100000, 'x');
    const auto repeat = [](const std::string& text, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += text;
        }
        return out;
    };
    // Built like the entities of the test above but with seven levels: l7 stands for 10^7 copies
    // of "lol", 30 million characters.
    std::string nested = "<!ENTITY l0 \"lol\">";
    for (int level = 1; level <= 7; ++level) {
        nested += "<!ENTITY l" + std::to_string(level) + " \"" +
                  repeat("&l" + std::to_string(level - 1) + ";", 10) + "\">";
    }
    // The stop text only has to occur somewhere in the last report. Cases that leave it out expect
    // the general message about expansion.
    struct Case {
        const char* name;
        std::string xml;
        const char* stop = "expan"; // what the last report says
    };
    // Each case multiplies a small source in another place: 300 references to 100000 characters
    // make 30 million, and a default of that size on 3000 elements makes 300 million. In the
    // backwards case "top" is declared before the entities it names, so its full size cannot be
    // known when its declaration is read. The last two repeat declarations inside the DTD, where
    // no element ever sees the result.
    const std::vector<Case> cases = {
        {"entity in text", "<!DOCTYPE a [<!ENTITY e \"" + big + "\">]><a>" + repeat("&e;", 300) + "</a>"},
        {"entity in one attribute",
         "<!DOCTYPE a [<!ENTITY e \"" + big + "\">]><a v=\"" + repeat("&e;", 300) + "\"/>"},
        {"entity in many attributes",
         "<!DOCTYPE a [<!ENTITY e \"" + big + "\">]><a>" + repeat("<b v=\"&e;\"/>", 300) + "</a>"},
        {"default on many elements",
         "<!DOCTYPE a [<!ATTLIST b v CDATA \"" + big + "\">]><a>" + repeat("<b/>", 3000) + "</a>"},
        {"nested entities in a default",
         "<!DOCTYPE a [" + nested + "<!ATTLIST b v CDATA \"&l7;\">]><a><b/></a>"},
        {"nested entities declared backwards",
         "<!DOCTYPE a [<!ENTITY top \"&l7;\">" + nested + "<!ATTLIST b v CDATA \"&top;\">]><a><b/></a>"},
        {"many references in one default",
         "<!DOCTYPE a [<!ENTITY e \"" + big.substr(0, 10000) + "\"><!ATTLIST b v CDATA \"" +
             repeat("&e;", 3000) + "\">]><a><b/></a>",
         "a single value"}, // stopped while the library expands it, before any callback
        {"parameter entity repeated",
         "<!DOCTYPE a [<!ENTITY % p \"<!--" + big + "-->\">" + repeat("%p;", 3000) + "]><a/>"},
        {"declarations repeated through a parameter entity", "<!DOCTYPE a [<!ENTITY % p \"" +
                                                                 repeat("<!ELEMENT q ANY>", 6000) + "\">" +
                                                                 repeat("%p;", 3000) + "]><a/>"},
    };
    for (const Case& c : cases) {
        ZtTestFolder dir;
        CxmlDocument document;
        RecordingParser parser;
        EXPECT_FALSE(parser.parseXmlFile(WriteXml(dir, u"big.xml", c.xml), document)) << c.name;
        // Adds up the characters held in texts and attribute values over the whole tree, since a
        // bound on each one alone would miss many medium-sized ones.
        std::size_t kept = 0;
        std::vector<const CxmlElement*> pending;
        // There is no root when the parse stops inside the DTD, and the sum then stays 0.
        if (document.GetRoot() != nullptr) {
            pending.push_back(document.GetRoot());
        }
        while (!pending.empty()) {
            const CxmlElement* element = pending.back();
            pending.pop_back();
            kept += element->GetText().size();
            for (int i = 0; i < element->GetAttributeCount(); ++i) {
                kept += element->GetAttribute(i)->GetValue().size();
            }
            for (int i = 0; i < element->GetChildCount(); ++i) {
                pending.push_back(element->GetChild(i));
            }
        }
        // The bound is 4194304 characters, far below the millions that the smallest of these cases
        // would expand to.
        EXPECT_LE(kept, std::size_t{4} << 20) << c.name;
        ASSERT_FALSE(parser.reports.empty()) << c.name;
        EXPECT_NE(parser.reports.back().find(c.stop), std::string::npos)
            << c.name << ": " << parser.reports.back();
    }

    // Modest expansions still read.
    const std::string modest = "<!DOCTYPE a [<!ENTITY e \"" + std::string(1000, 'y') +
                               "\"><!ATTLIST b v CDATA \"&e;&e;\">]><a>" + repeat("&e;", 200) +
                               repeat("<b/>", 100) + "</a>";
    // The entity holds 1000 characters. The text uses it 200 times and the default twice on each
    // of 100 elements, 400000 characters in all, from a source of under 4000. The limit therefore
    // cannot be a plain ratio to the size of the document.
    const Parsed p = ParseText(modest);
    EXPECT_TRUE(p.ok) << (p.reports.empty() ? "" : p.reports.back());
}

// A lone surrogate that the parser lets through (it checks pairs only inside a value) becomes
// U+FFFD with a warning; the rest of the value stays.
TEST(CxmlParser, LoneSurrogatesBecomeReplacementCharacters) {
    // Two values end in a high surrogate with nothing after it, one in the DTD and one in the tag.
    // The attribute p holds a proper pair, which has to come through as one character.
    const std::u16string xml =
        u"<!DOCTYPE a [<!ATTLIST a d CDATA \"z\xD800\">]><a v=\"x\xDBFF\" p=\"\xD83D\xDCF7\">t</a>";
    // The two bytes are the byte-order mark for little-endian UTF-16, so each unit is added with
    // its low byte first.
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : xml) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    ZtTestFolder dir;
    CxmlDocument document;
    RecordingParser parser;
    EXPECT_TRUE(parser.parseXmlFile(WriteXml(dir, u"lone.xml", bytes), document));
    // The default d comes after the attributes written in the tag. The bytes EF BF BD are U+FFFD
    // in UTF-8.
    EXPECT_EQ(Dump(document.GetRoot()), "a(v=x\xEF\xBF\xBD,p=\xF0\x9F\x93\xB7,d=z\xEF\xBF\xBD)[t]{}");
    ASSERT_FALSE(parser.reports.empty());
    EXPECT_EQ(parser.reports[0].rfind("warning 1: ", 0), 0u) << parser.reports[0];
}

// A reader that drops the root drops the whole document: no child stands in for it.
TEST(CxmlParser, DroppedRootDropsTheWholeTree) {
    class Reader : public CxmlParser {
    public:
        CxmlElement* OnElement(CxmlElement* element, CxmlElement* parent) override {
            ++offered;
            return element->GetTag() == u"root" ? nullptr : CxmlParser::OnElement(element, parent);
        }
        int offered = 0;
    };
    ZtTestFolder dir;
    CxmlDocument document;
    Reader reader;
    EXPECT_TRUE(reader.parseXmlFile(WriteXml(dir, u"r.xml", "<root><a><b/></a><c/></root>"), document));
    EXPECT_EQ(document.GetRoot(), nullptr);
    // Only the root was offered. Once it is dropped, a, b and c are skipped without asking the
    // reader.
    EXPECT_EQ(reader.offered, 1);
}

// A document never makes the reader open another file: external entities and DTDs read as empty.
TEST(CxmlParser, ExternalEntitiesAndDtdsAreNotLoaded) {
    ZtTestFolder dir;
    const std::string secret = WriteXml(dir, u"secret.txt", "SECRET").ToUtf8();
    WriteXml(dir, u"secret.dtd", "<!ENTITY e \"SECRET\">");
    // The secret is named by full path, by relative name, through a parameter entity and as the
    // DTD of the document; the last case points to a web address. In those with a DTD, &e; would
    // give the secret if the file were loaded.
    const std::string cases[] = {
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>&x;</a>",
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"secret.txt\">]><a>&x;</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"secret.dtd\"> %p;]><a>&e;</a>",
        "<!DOCTYPE a SYSTEM \"secret.dtd\"><a>&e;</a>",
        "<!DOCTYPE a SYSTEM \"http://127.0.0.1:1/none.dtd\"><a>&e;</a>",
    };
    for (const std::string& xml : cases) {
        // The document lies in the same folder as the secret files, so the relative names would
        // lead to them if the parser followed them.
        const CztString path = WriteXml(dir, u"probe.xml", xml);
        CxmlDocument document;
        RecordingParser parser;
        // The result is left aside, because it does not matter here whether such a document is
        // accepted, only that the secret is not in the tree.
        parser.parseXmlFile(path, document);
        const std::string tree = Dump(document.GetRoot());
        EXPECT_EQ(tree.find("SECRET"), std::string::npos) << xml;
    }
}

TEST(CxmlElement, DeepTreesAreDestroyedWithoutRecursion) {
    constexpr int kDepth = 100000; // far deeper than a recursive destruction survives
    auto root = std::make_unique<CxmlElement>(u"a");
    CxmlElement* innermost = root.get();
    for (int i = 0; i < kDepth; ++i) {
        auto* child = new CxmlElement(u"a");
        innermost->AddChild(child);
        innermost = child;
    }
    // Destroys the chain inside the test. Each element is owned by its parent, so deleting the
    // root has to release all 100001 of them.
    root.reset();
}

TEST(CxmlParser, ReadsDeeplyNestedDocuments) {
    constexpr int kDepth = 20000;
    std::string xml;
    for (int i = 0; i < kDepth; ++i) {
        xml += "<a>";
    }
    for (int i = 0; i < kDepth; ++i) {
        xml += "</a>";
    }
    ZtTestFolder dir;
    CxmlDocument document;
    CxmlParser parser;
    EXPECT_TRUE(parser.parseXmlFile(WriteXml(dir, u"deep.xml", xml), document));
}

TEST(CxmlTranscoder, ParseIndexList) {
    struct Case {
        std::u16string text;
        std::vector<int> values;
    };
    // A '-' continues from the last value read: in 1-3-5 the first range ends at 3 and the second
    // goes on to 5, which gives 1 2 3 4 5. An end that is missing or not above the start adds
    // nothing, so 5- gives 5 and 7-4 gives 7. Numbers too large for an int are held at INT_MAX.
    const std::vector<Case> cases = {
        {u"1 4-7 9", {1, 4, 5, 6, 7, 9}},
        {u"1-3 5 7 8", {1, 2, 3, 5, 7, 8}},
        {u"2-5,8", {2, 3, 4, 5, 8}},
        {u"", {}},
        {u"5-", {5}},
        {u"7-4", {7}},
        {u"3-3", {3}},
        {u"1-3-5", {1, 2, 3, 4, 5}},
        // A run may start at 0.
        {u"0-3", {0, 1, 2, 3}},
        {u"0 1-3", {0, 1, 2, 3}},
        {u"0", {0}},
        // A '-' before any value of the list opens no range from 0.
        {u"-5", {5}},
        {u"99999999999", {INT_MAX}},
    };
    for (const Case& c : cases) {
        CxmlTranscoder transcoder;
        std::vector<int> values;
        EXPECT_TRUE(transcoder.ParseIndexList(c.text, values)) << Utf8(c.text);
        EXPECT_EQ(values, c.values) << Utf8(c.text);
    }
}

TEST(CxmlTranscoder, ParseIndexListStopsAtTheCap) {
    CxmlTranscoder transcoder;
    std::vector<int> values;
    // This range holds exactly as many values as the cap allows, so it is still read in full and
    // the result is true.
    EXPECT_TRUE(transcoder.ParseIndexList(u"1-16777216", values));
    EXPECT_EQ(values.size(), static_cast<std::size_t>(CxmlTranscoder::kMaxIndexListValues));

    values.clear();
    EXPECT_FALSE(transcoder.ParseIndexList(u"5 0-2147483647 7", values));
    ASSERT_EQ(values.size(), static_cast<std::size_t>(CxmlTranscoder::kMaxIndexListValues));
    EXPECT_EQ(values[1], 0);
    // The 5 takes the first place and the range starts at index 1 with 0, so each later value is
    // its index minus one. The last index is the cap minus one and holds the cap minus two. The 7
    // is never reached.
    EXPECT_EQ(values.back(), CxmlTranscoder::kMaxIndexListValues - 2);
}

TEST(CxmlTranscoder, ParseByteAndDoubleLists) {
    const CxmlTranscoder transcoder;
    std::vector<std::uint8_t> bytes;
    // Values wrap to a byte, so 256 becomes 0. The '-' only separates here, which makes -1 read as
    // 1, and a leading zero does not mean octal.
    transcoder.ParseByteList(u"255 256 -1, 07", bytes);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{255, 0, 1, 7}));

    std::vector<double> doubles;
    // Lists of reals know no exponent: 1e-5 is read as the two numbers 1 and -5. A minus sign does
    // belong to the number here, unlike in byte lists.
    transcoder.ParseDoubleList(u"1.5;-2 3 1e-5 .25", doubles);
    EXPECT_EQ(doubles, (std::vector<double>{1.5, -2, 3, 1, -5, 0.25}));
}

TEST(ZtWStringTo, ReadsTheLeadingNumber) {
    struct Case {
        std::u16string text;
        int integer;
        double real;
    };
    // The integer stops at the first character that is not a digit, so 2.5e3x gives 2 as an
    // integer and 2500 as a real. An exponent without digits is ignored, as in 2e. From 2^31 to
    // 2^32 - 1 the integer wraps, and beyond that it is held at INT_MAX, so 4294967295 gives -1
    // but 4294967296 gives INT_MAX.
    const std::vector<Case> cases = {
        {u"  42abc", 42, 42},
        {u"-7", -7, -7},
        {u"+3", 3, 3},
        {u"x1", 0, 0},
        {u"", 0, 0},
        {u"\t2.5e3x", 2, 2500},
        {u"-.5", 0, -0.5},
        {u"1,5", 1, 1},
        {u"99999999999", INT_MAX, 99999999999.0},
        {u"-99999999999", INT_MIN, -99999999999.0},
        // Unsigned values read back through a cast: 2^31 to 2^32 - 1 wrap as int32 does.
        {u"4294967295", -1, 4294967295.0},
        {u"2147483648", INT_MIN, 2147483648.0},
        {u"4294967296", INT_MAX, 4294967296.0},
        {u"-2147483649", INT_MIN, -2147483649.0},
        {u"0.1", 0, 0.1},
        {u"1e+5", 1, 1e5},
        {u"2e", 2, 2},
        {u"-", 0, 0},
        {u"5.", 5, 5},
        {u"1e400", 1, HUGE_VAL},
        {u"-1e400", -1, -HUGE_VAL},
        {u"4.9e-324", 4, 4.9e-324},
        {u"1e-400", 1, 0},
        {u"0x10", 0, 16},
        {u"1.5\u00e9", 1, 1.5},
        {u"0.3183098861837906715377675267450287240689192914809128974953346881177935952684530701", 0,
         0.3183098861837906715377675267450287240689192914809128974953346881177935952684530701},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZtWStringToInt(c.text), c.integer) << Utf8(c.text);
        EXPECT_EQ(ZtWStringToDouble(c.text), c.real) << Utf8(c.text);
        // The truth value follows the integer, not the real: 0.1, -.5 and 0x10 are false because
        // their integer part reads as 0.
        EXPECT_EQ(ZtWStringToBool(c.text), c.integer != 0) << Utf8(c.text);
    }
}

TEST(ZtWStringTo, RealsReadAsStrtodReadsThem) {
    // The seed is fixed so that a failing text comes up again on the next run.
    std::mt19937_64 random(11);
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 3000; ++i) {
        double value = 0.0;
        const std::uint64_t pattern = bits(random);
        // Random bit patterns cover the whole range of exponents, which a uniform distribution
        // over values would hardly do. Infinities and NaN are left out below.
        std::memcpy(&value, &pattern, sizeof value);
        if (!std::isfinite(value)) {
            continue;
        }
        for (const char* format : {"%.17g", "%.6g", "%f"}) {
            // The longest text comes from %f: a sign, 309 digits, the point and 6 decimals, 317
            // characters in all, so the buffer is large enough.
            char text[512];
            std::snprintf(text, sizeof text, format, value);
            const std::string ascii(text);
            const std::u16string wide(ascii.begin(), ascii.end());
            const double expected = std::strtod(text, nullptr);
            const double read = ZtWStringToDouble(wide);
            // Compares the bytes, because == would accept 0 for -0. A tiny negative value printed
            // with %f gives -0.000000, where the sign has to be kept.
            ASSERT_TRUE(std::memcmp(&read, &expected, sizeof read) == 0) << text;
        }
    }
    // Short decimals of every length up to and past 15 digits, with and without sign and point,
    // leading zeros included: the lengths where a shortcut could round otherwise.
    std::uniform_int_distribution<int> length(1, 17);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int i = 0; i < 20000; ++i) {
        std::string text = i % 3 == 0 ? "-" : "";
        const int digits = length(random);
        // Gives a place from -1 to digits: -1 means no point, 0 puts it before the first digit,
        // and digits puts it after the last one, which the check behind the loop handles.
        const int point = static_cast<int>(bits(random) % static_cast<std::uint64_t>(digits + 2)) - 1;
        for (int d = 0; d < digits; ++d) {
            if (d == point) {
                text += '.';
            }
            text += static_cast<char>('0' + digit(random));
        }
        if (point == digits) {
            text += '.';
        }
        const std::u16string wide(text.begin(), text.end());
        const double expected = std::strtod(text.c_str(), nullptr);
        const double read = ZtWStringToDouble(wide);
        ASSERT_TRUE(std::memcmp(&read, &expected, sizeof read) == 0) << text;
    }
}

} // namespace

// A source handing over its bytes in pieces of the given sizes, round and round.
class PiecewiseSource : public CxmlByteSource {
public:
    // The list of pieces must not be empty, since Read takes the call number modulo its size. Both
    // arguments are moved into the source, which then keeps its own copy.
    PiecewiseSource(std::string bytes, std::vector<std::size_t> pieces)
        : m_bytes(std::move(bytes)), m_pieces(std::move(pieces)) {}
    // Returns at most the size asked for, the current piece or what is left, whichever is
    // smallest. It comes to 0 only when the bytes are used up, as long as no piece is 0, so a
    // piece of 0 would look like the end of the input.
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t piece = m_pieces[m_nNext++ % m_pieces.size()];
        const std::size_t count = std::min({size, piece, m_bytes.size() - m_nOffset});
        std::memcpy(buffer, m_bytes.data() + m_nOffset, count);
        m_nOffset += count;
        return count;
    }

private:
    std::string m_bytes;
    std::vector<std::size_t> m_pieces;
    // Counts calls, not bytes: it moves on by one even when the buffer was smaller than the piece,
    // and the rest of that piece is not made up for later.
    std::size_t m_nNext = 0;
    std::size_t m_nOffset = 0;
};

TEST(CxmlParser, SourcesReadAsFilesWhateverPiecesTheyHandOver) {
    std::u16string xml = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a>";
    // Makes about 124 kB of UTF-16, more than the largest odd piece of 65536 bytes, so with that
    // size the input still takes several reads.
    for (int i = 0; i < 3000; ++i) {
        const std::string number = std::to_string(i);
        xml += u"<b i=\"" + std::u16string(number.begin(), number.end()) + u"\" t=\"x\u00e9\"/>\n";
    }
    xml += u"</a>\n";
    std::string utf16;
    for (const char16_t unit : xml) {
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    ZtTestFolder dir;
    const CztString path = dir / CztString("doc.xml");
    ASSERT_TRUE(ZtTestWrite(path, utf16));
    CxmlDocument fromFile;
    RecordingParser fileParser;
    ASSERT_TRUE(fileParser.parseXmlFile(path, fromFile))
        << (fileParser.reports.empty() ? "" : fileParser.reports[0]);
    // The first size never limits a read. Single bytes split each two-byte character, and the
    // pieces of 3 and 7 bytes make later reads start in the middle of one.
    const std::vector<std::vector<std::size_t>> pieceSizes = {
        {1 << 20}, {1}, {3, 65536}, {7, 4096, 1}, {65536}};
    for (const auto& pieces : pieceSizes) {
        // Names the first piece size in a failure message, since the expectations in this loop
        // look the same for each list.
        SCOPED_TRACE(pieces.front());
        PiecewiseSource source(utf16, pieces);
        CxmlDocument document;
        RecordingParser parser;
        EXPECT_TRUE(parser.parseXmlSource(source, CztString("doc.xml"), document));
        EXPECT_TRUE(Dump(document.GetRoot()) == Dump(fromFile.GetRoot())); // long: not printed
        EXPECT_TRUE(parser.reports.empty()) << parser.reports.front();
    }
}
