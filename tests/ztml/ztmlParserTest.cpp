// The reader: where each element lands, how attribute text converts, what survives a read and a
// write, and what a broken file leaves behind.
#include "tests/ztml/ztmlTestSupport.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlMarker.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/elements/ztmlValues.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <clocale>
#include <cmath>
#include <cstring>

// Feeds small documents through the reader and checks where elements end up in the typed tree,
// what the getters return for their attribute text, and what comes out when the tree is written
// again. In most tests a ZtmlTestReader parses a literal into a CztmlDocument and the checks walk
// down from GetProject(). Others call ZtmlReadDouble, OnElement or ReadIndexList directly, for
// input that a well-formed file cannot hold or a limit that is easier to reach by hand. Two tests
// near the end build a tree with setters, turn it into bytes with ZtDocumentBytes and parse those.
TEST(ZtmlParser, EmptyProjectHasItsDefaults) {
    ZtmlTestReader reader;
    CztmlDocument document;
    ASSERT_TRUE(reader.Parse("<ZTML/>", document));
    const CztmlProject* project = document.GetProject();
    ASSERT_NE(project, nullptr);
    // A missing "v" reads like a stated 1.4.10, so this getter alone cannot tell whether the file
    // named a version.
    EXPECT_EQ(project->GetVersion(), u"1.4.10");
    EXPECT_EQ(project->GetApplication(), u"VARNHOLT");
    EXPECT_EQ(project->GetWorldSpaceId(), 0u);
    EXPECT_EQ(project->GetShotCount(), 0);
}

// One document holds the placement cases together, and the checks address the plain children by
// position: the two "PREFS" are children 0 and 1, "MOSAIC" 2, "SOBJ" 3, "FOO" 4 and the nested
// "ZTML" 5. A new element put ahead of these shifts the indexes used below.
TEST(ZtmlParser, ElementsLandInTheirTypedParentsOnly) {
    ZtmlTestReader reader;
    CztmlDocument document;
    ASSERT_TRUE(reader.Parse(R"(<ZTML v="1.4.9" wrs="67108865">
<PREFS><VINT n="a" v="-3"/><CFRM n="saved"/></PREFS>
<PREFS><VINT n="b" v="4"/></PREFS>
<MOSAIC><SHOT n="inner"/></MOSAIC>
<SOBJ><VINT n="c" v="5"/></SOBJ>
<FOO x="1" y="2"><VINT n="d" v="6"/></FOO>
<ZTML v="nested"/>
<SHOT i="1" w="640" h="480">
<CFRM fovx="53.1"><T x="1" y="2" z="3"/><R x="-180"/><T x="9"/></CFRM>
<R x="5"/>
<IPLN img="a.jpg"><IFRM><M i="1" x="50" y="50" z="0"/><CTR n="c"/></IFRM>
<EXIF><VREAL n="33437" v="2.8"/></EXIF></IPLN>
<IPLN img="second.jpg"/>
<EXIF/>
</SHOT>
<CINF i="1" sw="640" sh="480"><RESP/><DISTO/></CINF>
<XREF url="loc.tmp" t="locators"/>
</ZTML>)",
                             document));
    const CztmlProject* project = document.GetProject();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->GetVersion(), u"1.4.9");
    EXPECT_EQ(project->GetWorldSpaceId(), 67108865u);

    // The first "PREFS" is the project's; the second a plain child.
    const CztmlPreferences* preferences = project->GetPreferences();
    ASSERT_NE(preferences, nullptr);
    // A count of 1 also shows that the two "PREFS" are not merged: the value "b" stays in the
    // second one and is not reachable through GetPreferences().
    ASSERT_EQ(preferences->GetIntegerValueCount(), 1);
    EXPECT_EQ(preferences->GetIntegerValue(0)->GetValue(), -3);
    EXPECT_EQ(preferences->GetCameraFrameCount(), 1);
    EXPECT_EQ(project->GetChild(1)->GetTag(), u"PREFS");
    EXPECT_NE(project->GetChild(1), preferences);

    // "SHOT" under an element of no class, and "VINT" under "SOBJ", are plain children.
    EXPECT_EQ(project->GetShotCount(), 1);
    const CxmlElement* mosaic = project->GetChild(2);
    ASSERT_EQ(mosaic->GetChildCount(), 1);
    // The tag decides the class and the parent decides the list. This "SHOT" is still built as a
    // CztmlShot, yet the project's shot count stays 1 because its parent is "MOSAIC".
    EXPECT_NE(dynamic_cast<const CztmlShot*>(mosaic->GetChild(0)), nullptr);
    const CxmlElement* unknown = project->GetChild(4);
    // An element of no class keeps its attributes and its children, so a read and a write do not
    // lose it. The child goes on a line of its own.
    EXPECT_EQ(Xml(*unknown), "<FOO x=\"1\" y=\"2\">\n<VINT n=\"d\" v=\"6\"/>\n</FOO>\n");

    // A nested "ZTML" is plain: the document's project stays the outer one.
    EXPECT_NE(dynamic_cast<const CztmlProject*>(project->GetChild(5)), nullptr);
    EXPECT_EQ(document.GetProject(), document.GetRoot());

    const CztmlShot* shot = project->GetShot(0);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->GetWidth(), 640u);
    ASSERT_EQ(shot->GetCameraFrameCount(), 1);
    const CztmlCameraFrame* frame = shot->GetCameraFrame(0);
    ASSERT_NE(frame->GetTranslation(), nullptr);
    EXPECT_EQ(frame->GetTranslation()->GetY(), 2.0); // the first "T" counts
    EXPECT_EQ(frame->GetRotation()->GetX(), -180.0);
    // Two "T" and one "R". The second "T" with x="9" does not replace the first and is not dropped
    // either: it stays among the children without being what GetTranslation() returns.
    EXPECT_EQ(frame->GetChildCount(), 3);
    // The same first-one-wins rule as for "T": "second.jpg" belongs to an image plane that is kept
    // as a child but is not the shot's own.
    EXPECT_EQ(shot->GetImagePlane()->GetImage(), u"a.jpg");
    const CztmlImagePlane* plane = shot->GetImagePlane();
    ASSERT_EQ(plane->GetImageFrameCount(), 1);
    EXPECT_EQ(plane->GetImageFrame(0)->GetMarkerCount(), 1);
    EXPECT_EQ(plane->GetImageFrame(0)->GetContourMaskCount(), 1);
    ASSERT_EQ(plane->GetExifCount(), 1);
    ASSERT_EQ(plane->GetExif(0)->GetRealValueCount(), 1);
    // The name of an EXIF value stays text even when it is made of digits, so lookups have to
    // compare strings.
    EXPECT_EQ(plane->GetExif(0)->GetRealValue(0)->GetName(), u"33437");
    EXPECT_EQ(plane->GetExif(0)->GetRealValue(0)->GetValue(), 2.8);
    EXPECT_EQ(shot->GetChildCount(), 5); // "R" and "EXIF" under "SHOT", the second "IPLN": plain

    ASSERT_EQ(project->GetCameraInfoCount(), 1);
    EXPECT_NE(project->GetCameraInfo(0)->GetCameraResponse(), nullptr);
    EXPECT_NE(project->GetCameraInfo(0)->GetCameraDistortion(), nullptr);
    ASSERT_EQ(project->GetXrefCount(), 1);
    EXPECT_EQ(project->GetXref(0)->GetType(), 3);
}

// A successful parse does not promise a project. Code that takes any file has to test GetProject()
// for null and may find the element through GetRoot() instead.
TEST(ZtmlParser, TopLevelElementOtherThanProjectIsTheRoot) {
    ZtmlTestReader reader;
    CztmlDocument document;
    ASSERT_TRUE(reader.Parse(R"(<VINT n="x" v="7"/>)", document));
    EXPECT_EQ(document.GetProject(), nullptr);
    const auto* value = dynamic_cast<const CztmlIntegerValue*>(document.GetRoot());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetValue(), 7);
}

TEST(ZtmlParser, AttributeTextConverts) {
    ZtmlTestReader reader;
    CztmlDocument document;
    ASSERT_TRUE(reader.Parse(R"(<ZTML>
<PREFS>
<VBOOL n="t" v="true"/><VBOOL n="2" v="2"/>
<VCLR n="c" r="300" g="-1" b="12abc"/>
</PREFS>
<EXPORT upaxis="zvector" ulin="parsec" uang="rad"/>
<SHOT i="4294967295" ci="-1" vup="sideways" w=" 12px"/>
<SHOT vup="r180" tf="0" row="1.5e2"/>
<CINF fbs="x" ufb="cm" fovs="c" type="fec" distoType="disto35i"/>
<CINF ufb="in" rstatus="s" pps="u"/>
<CFRM type="bogus" fovx="abc" hd="-2.5"/>
</ZTML>)",
                             document));
    const CztmlProject* project = document.GetProject();
    ASSERT_NE(project, nullptr);
    const CztmlPreferences* preferences = project->GetPreferences();
    // The flag is read as a number, not as a word: "true" has no leading digits and gives false,
    // while "2" is not zero and gives true.
    EXPECT_FALSE(preferences->GetBooleanValue(0)->GetValue());
    EXPECT_TRUE(preferences->GetBooleanValue(1)->GetValue());
    const CztmlColorValue* colour = preferences->GetColorValue(0);
    // Colour parts keep the low eight bits and are not clamped: 300 - 256 = 44, and -1 becomes
    // 255. For "12abc" the digits at the front count and the rest is ignored.
    EXPECT_EQ(colour->GetRed(), 44);
    EXPECT_EQ(colour->GetGreen(), 255);
    EXPECT_EQ(colour->GetBlue(), 12);

    const CztmlExportPreferences* exported = project->GetExportPreferences();
    EXPECT_EQ(exported->GetUpAxis(), 3);
    EXPECT_EQ(exported->GetLinearUnit(), 3);
    EXPECT_EQ(exported->GetAngularUnit(), 2);

    const CztmlShot* shot = project->GetShot(0);
    // 4294967295 and -1 give the same 32 bits, so the casts let both be compared with -1. Clamping
    // to the signed maximum on reading would break the first of them.
    EXPECT_EQ(static_cast<std::int32_t>(shot->GetIndex()), -1);
    EXPECT_EQ(static_cast<std::int32_t>(shot->GetCameraInfoIndex()), -1);
    // A word that is not known does not leave the field unset: "sideways" gives 1, while "r180" on
    // the next shot gives 3.
    EXPECT_EQ(shot->GetUpVector(), 1);
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // 12px" is 12.
    EXPECT_EQ(shot->GetWidth(), 12u);
    EXPECT_EQ(project->GetShot(1)->GetUpVector(), 3);
    EXPECT_FALSE(project->GetShot(1)->GetEnabled());
    EXPECT_EQ(project->GetShot(1)->GetRow(), 150.0);

    const CztmlCameraInfo* info = project->GetCameraInfo(0);
    EXPECT_EQ(info->GetFilmBackStatus(), 0);
    EXPECT_EQ(info->GetFilmBackUnit(), 1);
    EXPECT_EQ(info->GetFovStatus(), 2);
    EXPECT_EQ(info->GetLensType(), 4);
    EXPECT_EQ(info->GetDistortionType(), 6);
    // A read and a write need not give back the same attributes. The unknown fbs="x" was read as 0
    // and comes out as an empty attribute, ufb="cm" and fovs="c" are left out although they were
    // read, and "sw" and "sh" appear at 0 although the file had neither.
    EXPECT_EQ(Xml(*info), "<CINF type=\"fec\" sw=\"0\" sh=\"0\" fbs=\"\" distoType=\"disto35i\"/>\n");
    const CztmlCameraInfo* inches = project->GetCameraInfo(1);
    EXPECT_EQ(inches->GetFilmBackUnit(), 2);
    // The unit "in" is written where "cm" above was not. The order is the writer's own, with "sw"
    // and "sh" ahead of "ufb" although the file did not give them.
    EXPECT_EQ(Xml(*inches), "<CINF sw=\"0\" sh=\"0\" ufb=\"in\" rstatus=\"s\" pps=\"u\"/>\n");

    const CztmlCameraFrame* frame = project->GetCameraFrame(0);
    EXPECT_EQ(frame->GetLensType(), 1);
    EXPECT_EQ(frame->GetFovX(), 0.0);
    EXPECT_EQ(frame->GetHd(), -2.5);
}

// The format's decimal reading: digits with fraction and exponent, the longest prefix that forms
// one. Words and hexadecimal that a C library would read are no numbers of the format.
TEST(ZtmlParser, DecimalReadingTakesDigitsOnly) {
    // Each text is read from the front as far as it still forms a number. "2e+" gives 2 because an
    // exponent without digits is not taken, "1e5.5" stops at the second point and gives 100000,
    // and "0x10" stops after its first 0. The comma is no decimal sign, so "1,5" is 1.
    const struct {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"  -2.5e3x", -2500.0},
        {u"+.5", 0.5},
        {u"5.", 5.0},
        {u"2e", 2.0},
        {u"2e+", 2.0},
        {u"1e-400", 0.0},
        {u"-", 0.0},
        {u".", 0.0},
        {u"", 0.0},
        {u"inf", 0.0},
        {u"-inf", 0.0},
        {u"Infinity", 0.0},
        {u"nan", 0.0},
        {u"NaN", 0.0},
        {u"0x10", 0.0},
        {u"1,5", 1.0},
        {u"0.1", 0.1},
        {u"-0", 0.0},
        {u"-0.0e5", 0.0},
        {u"1.5\u00e9", 1.5},
        // Whole numbers as the writers write them, short and long, and near misses.
        {u"0.31830988618379069", 0.31830988618379069},
        {u"-141421.35623730951", -141421.35623730951},
        {u"123456789012345", 123456789012345.0},
        {u"1234567890123456.5", 1234567890123456.5},
        {u"+5", 5.0},
        {u"1.5E3", 1500.0},
        {u"2.5e-3", 0.0025},
        {u"-7e+2", -700.0},
        {u"12e3x", 12000.0},
        {u"1e5.5", 100000.0},
        {u"3.25 ", 3.25},
        {u"1.2.3", 1.2},
    };
    for (const auto& c : cases) {
        // The counter runs on from read to read, so each check compares it with the value taken
        // just before.
        const std::uint64_t before = ZtmlNumbersOutOfRange();
        const double read = ZtmlReadDouble(c.text);
        EXPECT_EQ(read, c.value) << Utf8(c.text);
        // 0.0 and -0.0 compare equal, so the sign needs a check of its own. It pins down that
        // "-0", "-0.0e5" and a lone "-" give a positive zero.
        EXPECT_EQ(std::signbit(read), std::signbit(c.value)) << Utf8(c.text);
        // Too small is not out of range: "1e-400" becomes 0 and leaves the counter alone.
        EXPECT_EQ(ZtmlNumbersOutOfRange(), before) << Utf8(c.text);
    }
    // Digits beyond a double read as an infinity, and are counted.
    for (const std::u16string& text :
         {std::u16string(u"1e400"), std::u16string(u"-1e999"), std::u16string(400, u'9')}) {
        const std::uint64_t before = ZtmlNumbersOutOfRange();
        EXPECT_TRUE(std::isinf(ZtmlReadDouble(text))) << Utf8(text);
        EXPECT_EQ(ZtmlNumbersOutOfRange(), before + 1) << Utf8(text);
    }
}

// The parser names the first attribute whose number is out of range, text included, per document.
TEST(ZtmlParser, NamesTheFirstNumberBeyondADouble) {
    // The note concerns text that is read as a double. "i" and "q" of "L" hold 1e999 without
    // causing one, and so does "n". In the second case both "y" and "z" of "P" are too large and
    // "y" is named because it comes first. The words "nan" and "-inf" read as 0, so they leave no
    // note.
    const struct {
        std::string body;
        const char* named;
    } cases[] = {
        {"<L><P x=\"1\" y=\"nan\" z=\"-inf\"/></L>", ""},
        {"<L n=\"1e999\" s=\"2\"><P x=\"1\" y=\"-1e400\" z=\"1e400\"/></L><SHOT z=\"1e999\"/>",
         "element \"P\" attribute \"y\""},
        {"<L i=\"1e999\" q=\"1e999\"/>", ""},
        {"<CINF><RESP><FUNC>1 1e999 </FUNC></RESP></CINF>", ""}, // "1e999" is 1 and 999 there
        {"<CINF><RESP><FUNC>1 " + std::string(400, '9') + "</FUNC></RESP></CINF>",
         "the text of an element \"FUNC\""},
    };
    ZtmlTestReader reader;
    const CztString path = reader.Folder() / "numbers.ztml";
    // One parser serves every case, so a note left over from an earlier document would show up in
    // the next check.
    CztmlParser parser;
    for (const auto& c : cases) {
        // The trace is cut to 60 characters to keep the case with 400 digits from flooding a
        // failure message.
        SCOPED_TRACE(c.body.substr(0, 60));
        CztmlDocument document;
        ASSERT_TRUE(ZtTestWrite(path, "<?xml version=\"1.0\"?>\n<ZTML>" + c.body + "</ZTML>"));
        ASSERT_TRUE(parser.parseXmlFile(path, document));
        EXPECT_EQ(parser.NumberOutOfRange(), c.named);
        // The note goes with its document: a clean one read next has none.
        CztmlDocument clean;
        ASSERT_TRUE(ZtTestWrite(path, "<?xml version=\"1.0\"?>\n<ZTML><L s=\"2\"/></ZTML>"));
        ASSERT_TRUE(parser.parseXmlFile(path, clean));
        EXPECT_EQ(parser.NumberOutOfRange(), "");
    }
    // What reads as no number is 0.
    CztmlDocument document;
    // Coordinates given as words must not reach the tree as infinities or NaN. The proper numbers
    // beside them, 2 and -180, are still read.
    ASSERT_TRUE(reader.Parse(
        "<ZTML><CFRM><T x=\"inf\" y=\"2\" z=\"-inf\"/><R x=\"-180\" y=\"NaN\"/></CFRM></ZTML>", document));
    const CztmlCameraFrame* frame = document.GetProject()->GetCameraFrame(0);
    EXPECT_EQ(frame->GetTranslation()->GetX(), 0.0);
    EXPECT_EQ(frame->GetTranslation()->GetY(), 2.0);
    EXPECT_EQ(frame->GetTranslation()->GetZ(), 0.0);
    EXPECT_EQ(frame->GetRotation()->GetX(), -180.0);
    EXPECT_EQ(frame->GetRotation()->GetY(), 0.0);
}

TEST(ZtmlParser, KeywordsOutsideTheirTablesReadAsTheStatedValue) {
    ZtmlTestReader reader;
    CztmlDocument document;
    ASSERT_TRUE(reader.Parse(R"(<ZTML><SHOT><IPLN k="ccyl" im="x"><IFRM f="q">
<M k="q" t="4d" tm="zz"/><M k="b" t="3d" tm="bd"/><CTR t="p4d"/>
</IFRM></IPLN><MPLN c="z" im="e"/></SHOT><XREF t="other"/></ZTML>)",
                             document));
    const CztmlShot* shot = document.GetProject()->GetShot(0);
    const CztmlImagePlane* plane = shot->GetImagePlane();
    EXPECT_EQ(plane->GetKind(), 4);
    EXPECT_EQ(plane->GetInterlaceMode(), 1);
    const CztmlImageFrame* frame = plane->GetImageFrame(0);
    EXPECT_EQ(frame->GetFace(), 1);
    // The value for an unknown word differs by attribute, so there is no common fallback to rely
    // on: it is 6 for "k" of a marker and 1 for its "t" and "tm", but 0 for "t" of the contour
    // mask and of the "XREF".
    EXPECT_EQ(frame->GetMarker(0)->GetKind(), 6);
    EXPECT_EQ(frame->GetMarker(0)->GetType(), 1);
    EXPECT_EQ(frame->GetMarker(0)->GetTrackingMode(), 1);
    // The unknown words are gone after a write: the values they fell back to are left out, while
    // the coordinates are written even at 0. The second marker shows the same attributes with
    // words that are kept.
    EXPECT_EQ(Xml(*frame->GetMarker(0)), "<M x=\"0\" y=\"0\" z=\"0\"/>\n");
    EXPECT_EQ(Xml(*frame->GetMarker(1)), "<M k=\"b\" x=\"0\" y=\"0\" z=\"0\" t=\"3d\" tm=\"bd\"/>\n");
    EXPECT_EQ(frame->GetContourMask(0)->GetType(), 0);
    EXPECT_EQ(shot->GetMaskPlane()->GetChannel(), 2);
    EXPECT_EQ(shot->GetMaskPlane()->GetInterlaceMode(), 2);
    EXPECT_EQ(document.GetProject()->GetXref(0)->GetType(), 0);
}

TEST(ZtmlParser, UnknownAttributesFollowTheTypedOnesInReadingOrder) {
    ZtmlTestReader reader;
    CztmlDocument document;
    ASSERT_TRUE(
        reader.Parse(R"(<ZTML zz="1" app="X" aa="2"><S q="3" x="2"/><T x="abc" y="1"/></ZTML>)", document));
    const CztmlProject* project = document.GetProject();
    // In the file "q" comes before "x". On writing, the typed "x" goes first and the unknown "q"
    // follows.
    EXPECT_EQ(Xml(*project->GetChild(0)), "<S x=\"2\" q=\"3\"/>\n");
    EXPECT_EQ(dynamic_cast<const CztmlTranslation*>(project->GetChild(1))->GetX(), 0.0);
    // "app" has a typed field and is not counted here. The two unknown attributes keep the order
    // of the file, "zz" before "aa", and are not sorted.
    EXPECT_EQ(project->GetAttributeCount(), 2);
    EXPECT_EQ(Utf8(project->GetAttribute(0)->GetName()), "zz");
    EXPECT_EQ(Utf8(project->GetAttribute(1)->GetName()), "aa");
    EXPECT_EQ(project->GetApplication(), u"X");
}

TEST(ZtmlParser, RepeatedAttributeKeepsTheLastValue) {
    // Well-formed XML cannot repeat an attribute; the SAX layer's element is built by hand.
    CztmlDocument document;
    CztmlParser parser;
    CxmlElement root(u"ZTML");
    root.AddAttribute(u"v", u"1.1");
    root.AddAttribute(u"v", u"1.2.0");
    root.AddAttribute(u"x", u"a");
    root.AddAttribute(u"x", u"b");
    CxmlElement* project = parser.OnElement(&root, nullptr);
    // Without a target document the root cannot be placed.
    EXPECT_EQ(project, nullptr);

    CztmlProject parent;
    CxmlElement shot(u"SHOT");
    shot.AddAttribute(u"w", u"1");
    shot.AddAttribute(u"w", u"2");
    CxmlElement* typed = parser.OnElement(&shot, &parent);
    ASSERT_EQ(parent.GetShotCount(), 1);
    // OnElement returns the typed element it has placed under the parent, not the untyped one
    // passed in. Whatever is read inside "SHOT" has to be attached to that returned element.
    EXPECT_EQ(typed, parent.GetShot(0));
    EXPECT_EQ(parent.GetShot(0)->GetWidth(), 2u);
}

TEST(ZtmlParser, IndexListsOfOneDocumentShareABudget) {
    CztmlParser parser;
    CxmlElement root(u"FOO");
    parser.OnElement(&root, nullptr); // a top-level element starts the budget afresh
    std::vector<int> list;
    const long long perList = CxmlTranscoder::kMaxIndexListValues;
    long long total = 0;
    bool complete = true;
    // The loop normally ends when ReadIndexList reports false. The test on the total stops it if
    // the budget were not enforced, so a broken limit fails the check below instead of running on.
    while (complete && total <= CztmlParser::kMaxDocumentIndexValues) {
        // ReadIndexList appends to the list it gets. Without clearing, values from earlier rounds
        // would be added to the total again.
        list.clear();
        complete =
            parser.ReadIndexList(u"1-" + CztString().FormatInt(static_cast<int>(perList)).Text(), list);
        total += static_cast<long long>(list.size());
    }
    // The sum must meet the budget exactly: values are granted up to the last one, and none beyond
    // it.
    EXPECT_EQ(total, CztmlParser::kMaxDocumentIndexValues);
    list.clear();
    // Once the budget is spent even a list of three values is refused, and nothing is added to the
    // output.
    EXPECT_FALSE(parser.ReadIndexList(u"1 2 3", list));
    EXPECT_TRUE(list.empty());

    // A null parent marks a top-level element, which gives the parser a full budget again. "3-5 7"
    // then expands to 3, 4, 5 and 7.
    parser.OnElement(&root, nullptr);
    EXPECT_TRUE(parser.ReadIndexList(u"3-5 7", list));
    EXPECT_EQ(list, (std::vector<int>{3, 4, 5, 7}));
    // A list attribute given twice holds the values of both.
    EXPECT_TRUE(parser.ReadIndexList(u"2 3", list));
    EXPECT_EQ(list, (std::vector<int>{3, 4, 5, 7, 2, 3}));
}

TEST(ZtmlParser, MalformedFilesFailAndKeepWhatWasRead) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut mid-tag", "<?xml version=\"1.0\"?>\n<ZTML v=\"1.4.2\"><SHOT w=\"4\"/><SHO"},
        {"two roots", "<?xml version=\"1.0\"?>\n<ZTML v=\"1.4.2\"><SHOT w=\"4\"/></ZTML><ZTML/>"},
        {"bad character",
         std::string("<?xml version=\"1.0\"?>\n<ZTML v=\"1.4.2\"><SHOT w=\"4\"/>\x01</ZTML>")},
    };
    for (const auto& c : cases) {
        ZtmlTestReader reader;
        CztmlDocument document;
        EXPECT_FALSE(reader.ParseBytes(c.bytes, document)) << c.what;
        // The parse has failed, yet the document holds what came before the fault. A caller that
        // ignores the result would work on a partial tree. In the case of two roots, the second
        // "ZTML" does not replace the first.
        ASSERT_NE(document.GetProject(), nullptr) << c.what;
        EXPECT_EQ(document.GetProject()->GetVersion(), u"1.4.2") << c.what;
        ASSERT_EQ(document.GetProject()->GetShotCount(), 1) << c.what;
        EXPECT_EQ(document.GetProject()->GetShot(0)->GetWidth(), 4u) << c.what;
    }
}

namespace {

// The UTF-16 units of UTF-8 text, in either byte order.
std::string Utf16Bytes(const std::string& text, bool bigEndian) {
    std::string bytes;
    const CztString units(text);
    // Each 16-bit unit is split by itself, so a character outside the basic plane, which takes two
    // units, has the bytes swapped within each unit while the units keep their order. U+00E9
    // becomes 00 E9 in big-endian order and E9 00 otherwise.
    for (const char16_t unit : units.Text()) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

} // namespace

TEST(ZtmlParser, Utf16DocumentsReadInEitherOrderWithOrWithoutAMark) {
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                             "<ZTML v=\"1.4 \xC3\xA9\xF0\x9F\x98\x80\"><SHOT w=\"4\"/></ZTML>\n";
    // The declaration says UTF-16 without naming an order. With no mark the order can still be
    // told from the first character: "<" is 3C 00 in one order and 00 3C in the other.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"LE with mark", "\xFF\xFE" + Utf16Bytes(text, false)},
        {"BE with mark", "\xFE\xFF" + Utf16Bytes(text, true)},
        {"LE without mark", Utf16Bytes(text, false)},
        {"BE without mark", Utf16Bytes(text, true)},
    };
    for (const auto& c : cases) {
        ZtmlTestReader reader;
        CztmlDocument document;
        EXPECT_TRUE(reader.ParseBytes(c.bytes, document)) << c.what;
        ASSERT_NE(document.GetProject(), nullptr) << c.what;
        EXPECT_EQ(Utf8(document.GetProject()->GetVersion()), "1.4 \xC3\xA9\xF0\x9F\x98\x80") << c.what;
        EXPECT_EQ(document.GetProject()->GetShotCount(), 1) << c.what;
    }

    // A document cut inside a unit, and a mark with nothing after it, fail.
    const std::string full = "\xFF\xFE" + Utf16Bytes(text, false);
    // Setting the lowest bit makes the length odd, so the cut always falls between the two bytes
    // of a unit. A text of 200 bytes, for example, is cut at 100 | 1 = 101.
    for (const std::string& bytes : {full.substr(0, (full.size() / 2) | 1), std::string("\xFF\xFE")}) {
        ZtmlTestReader reader;
        CztmlDocument document;
        EXPECT_FALSE(reader.ParseBytes(bytes, document)) << bytes.size();
    }
}

namespace {

// A document with the values that must come back exactly.
void FillPreciseDocument(CztmlDocument& document) {
    CztmlProject* project = document.CreateProject();
    project->SetWorldSpaceId(67108865u);
    CztmlCameraInfo* info = project->AddCameraInfo();
    info->SetIndex(1);
    // Seven significant digits are needed here. Six would give 1.23457e+06, which reads back as
    // 1234570.
    info->SetFovX(1234567.0);
    CztmlShot* shot = project->AddShot();
    shot->SetIndex(static_cast<std::uint32_t>(-1));
    // The exception in this document: the row is written to three decimals, so 1.23449 comes back
    // as 1.234.
    shot->SetRow(1.23449);
    CztmlCameraFrame* frame = shot->AddCameraFrame();
    frame->SetFovX(53.130102354155987);
    CztmlTranslation* position = frame->AddTranslation();
    position->SetX(1234.5678901234);
    position->SetY(-0.1);
    position->SetZ(1e-300);
    frame->AddRotation()->SetX(123.45678901234567);
    CztmlMarker* marker = shot->AddImagePlane()->AddImageFrame()->AddMarker();
    marker->SetX(12.3456789);
    marker->SetY(99.99999999);
    CztmlPreferences* preferences = project->AddPreferences();
    CztmlRealValue* real = preferences->AddRealValue();
    real->SetName(u"sum");
    // As a double this sum differs from 0.3 in its last bits, so a writer that uses too few digits
    // would be caught.
    real->SetValue(0.1 + 0.2);
}

} // namespace

TEST(ZtmlParser, RealsReadBackBitExactInAnyLocale) {
    CztmlDocument written;
    FillPreciseDocument(written);
    const std::string bytes = ZtDocumentBytes(written, true);

    // The text behind the pointer that setlocale returns may be overwritten by the next call,
    // hence the copy into a string before the locale is changed.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // This locale uses a comma as the decimal sign. The test fails, and is not skipped, on a
    // machine where it is not installed.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is missing";
    const std::string commaBytes = ZtDocumentBytes(written, true);
    ZtmlTestReader reader;
    CztmlDocument read;
    // The result is kept and checked after the locale is restored. An ASSERT at this point would
    // leave the test early, with the comma locale still set for the tests that follow.
    const bool parsed = reader.ParseBytes(bytes, read);
    std::setlocale(LC_NUMERIC, saved.c_str());

    EXPECT_EQ(commaBytes, bytes);
    ASSERT_TRUE(parsed);
    const CztmlProject* project = read.GetProject();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->GetWorldSpaceId(), 67108865u);
    EXPECT_EQ(project->GetCameraInfo(0)->GetFovX(), 1234567.0);
    const CztmlShot* shot = project->GetShot(0);
    EXPECT_EQ(static_cast<std::int32_t>(shot->GetIndex()), -1);
    EXPECT_EQ(shot->GetRow(), 1.234);
    const CztmlCameraFrame* frame = shot->GetCameraFrame(0);
    EXPECT_EQ(frame->GetFovX(), 53.130102354155987);
    EXPECT_EQ(frame->GetTranslation()->GetX(), 1234.5678901234);
    EXPECT_EQ(frame->GetTranslation()->GetY(), -0.1);
    EXPECT_EQ(frame->GetTranslation()->GetZ(), 1e-300);
    EXPECT_EQ(frame->GetRotation()->GetX(), 123.45678901234567);
    const CztmlMarker* marker = shot->GetImagePlane()->GetImageFrame(0)->GetMarker(0);
    EXPECT_EQ(marker->GetX(), 12.3456789);
    EXPECT_EQ(marker->GetY(), 99.99999999);
    EXPECT_EQ(project->GetPreferences()->GetRealValue(0)->GetValue(), 0.1 + 0.2);

    // What was read writes the same bytes again.
    EXPECT_EQ(ZtDocumentBytes(read, true), bytes);
}

TEST(ZtmlParser, OlderShortFormsStillRead) {
    ZtmlTestReader reader;
    CztmlDocument document;
    ASSERT_TRUE(
        reader.Parse(R"(<ZTML><CINF fovx="1.23457e+006"/><SHOT><M x="12.3457"/></SHOT></ZTML>)", document));
    // An exponent of three digits with leading zeros reads like any other. The short form had
    // already lost digits, so the value is 1234570.
    EXPECT_EQ(document.GetProject()->GetCameraInfo(0)->GetFovX(), 1234570.0);
}

TEST(ZtmlParser, BinaryValueRoundTripsThroughAFile) {
    CztmlDocument written;
    CztmlBinaryObject* blob = written.CreateProject()->AddPreferences()->AddBinaryObject();
    blob->SetName(u"state");
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 100; ++i) {
        // From i = 37 on the difference is negative and the cast wraps it modulo 256. The 100
        // bytes are all different and include a zero at i = 73, which would cut short any handling
        // as a C string.
        bytes.push_back(static_cast<std::uint8_t>(255 - i * 7));
    }
    blob->SetData(bytes);

    ZtmlTestReader reader;
    CztmlDocument read;
    ASSERT_TRUE(reader.ParseBytes(ZtDocumentBytes(written, true), read));
    const CztmlBinaryObject* again = read.GetProject()->GetPreferences()->GetBinaryObject(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetData(), bytes);
    EXPECT_EQ(again->GetSize(), 100u);
}
