// The element classes: what each writes at its defaults and for given values, slots and lists,
// and the Base64 content of binary values.
#include "tests/ztml/ztmlTestSupport.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlMarker.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/elements/ztmlValues.h"

#include <functional>
#include <memory>
#include <vector>

// Each row holds a label, a function that builds the element and the exact text it must write.
// Attribute order is part of the expectation, and so is the choice between leaving an attribute
// out, writing it empty and writing its default.
TEST(ZtmlElements, WriteAttributesInOrderUnderTheirConditions) {
    // An empty expectation means the element writes nothing at all, not even its tag, whereas
    // <IPLN/> and <EXPORT/> still appear without attributes. A number outside a name table gives
    // an empty attribute, as up vector 9 does with vup="". Row values are rounded to thousandths:
    // 1.23449 * 1000 = 1234.49 goes down to 1.234, and 2.0015 * 1000 = 2001.5 goes up to 2.002.
    // The index is unsigned, so -1 wraps to 4294967295, while an image plane's frame is signed and
    // keeps -3.
    const WriteCase cases[] = {
        {"new project", [] { return Make<CztmlProject>(); }, "<ZTML v=\"1.4.10\" app=\"VARNHOLT\"/>\n"},
        {"project with a world space",
         [] { return Make<CztmlProject>([](CztmlProject& p) { p.SetWorldSpaceId(67108865u); }); },
         "<ZTML v=\"1.4.10\" app=\"VARNHOLT\" wrs=\"67108865\"/>\n"},
        {"default shot", [] { return Make<CztmlShot>(); }, "<SHOT w=\"0\" h=\"0\"/>\n"},
        {"unsigned -1",
         [] { return Make<CztmlShot>([](CztmlShot& s) { s.SetIndex(static_cast<std::uint32_t>(-1)); }); },
         "<SHOT i=\"4294967295\" w=\"0\" h=\"0\"/>\n"},
        {"quarter turn", [] { return Make<CztmlShot>([](CztmlShot& s) { s.SetUpVector(2); }); },
         "<SHOT w=\"0\" h=\"0\" vup=\"r90cw\"/>\n"},
        {"up vector outside the table",
         [] { return Make<CztmlShot>([](CztmlShot& s) { s.SetUpVector(9); }); },
         "<SHOT w=\"0\" h=\"0\" vup=\"\"/>\n"},
        {"row grid 1000, rounding down",
         [] { return Make<CztmlShot>([](CztmlShot& s) { s.SetRow(1.23449); }); },
         "<SHOT w=\"0\" h=\"0\" row=\"1.234\"/>\n"},
        {"row grid 1000, rounding up", [] { return Make<CztmlShot>([](CztmlShot& s) { s.SetRow(2.0015); }); },
         "<SHOT w=\"0\" h=\"0\" row=\"2.002\"/>\n"},
        {"shot switched off", [] { return Make<CztmlShot>([](CztmlShot& s) { s.SetEnabled(false); }); },
         "<SHOT w=\"0\" h=\"0\" tf=\"0\"/>\n"},
        {"default camera frame", [] { return Make<CztmlCameraFrame>(); }, "<CFRM fovx=\"0\"/>\n"},
        {"camera frame of lens type 0",
         [] { return Make<CztmlCameraFrame>([](CztmlCameraFrame& f) { f.SetLensType(0); }); },
         "<CFRM type=\"\" fovx=\"0\"/>\n"},
        {"camera frame of 90 degrees",
         [] {
             // The setters run in another order than the output: cf is written before fovx
             // although it is set after it. The element fixes the order, not the caller. The
             // horizontal principal point is not set and leaves no attribute.
             return Make<CztmlCameraFrame>([](CztmlCameraFrame& f) {
                 f.SetFovX(90);
                 f.SetCalibrated(true);
                 f.SetPrincipalPointY(0.25);
             });
         },
         "<CFRM cf=\"1\" fovx=\"90\" ppy=\"0.25\"/>\n"},
        {"image plane without frame", [] { return Make<CztmlImagePlane>(); }, "<IPLN/>\n"},
        {"image plane at frame 5",
         [] { return Make<CztmlImagePlane>([](CztmlImagePlane& p) { p.SetCurrentFrame(5); }); },
         "<IPLN cf=\"5\"/>\n"},
        {"image plane at frame -3",
         [] { return Make<CztmlImagePlane>([](CztmlImagePlane& p) { p.SetCurrentFrame(-3); }); },
         "<IPLN cf=\"-3\"/>\n"},
        {"cube image plane",
         [] {
             // Kind 2 and interlace mode 3 are written as the names "cube" and "o", and the & of
             // the file name is escaped.
             return Make<CztmlImagePlane>([](CztmlImagePlane& p) {
                 p.SetKind(2);
                 p.SetImage(u"a&b.jpg");
                 p.SetInterlaceMode(3);
             });
         },
         "<IPLN k=\"cube\" img=\"a&amp;b.jpg\" im=\"o\"/>\n"},
        {"image frame",
         [] {
             return Make<CztmlImageFrame>([](CztmlImageFrame& f) {
                 f.SetFace(7);
                 f.SetLevel(2);
             });
         },
         "<IFRM f=\"d\" rl=\"2\"/>\n"},
        {"false boolean", [] { return Make<CztmlBooleanValue>(); }, "<VBOOL n=\"\" v=\"0\"/>\n"},
        {"colour",
         [] {
             // Green is not set here, yet g="0" is written: a colour gives all three channels.
             return Make<CztmlColorValue>([](CztmlColorValue& c) {
                 c.SetName(u"bg");
                 c.SetRed(255);
                 c.SetBlue(128);
             });
         },
         "<VCLR n=\"bg\" r=\"255\" g=\"0\" b=\"128\"/>\n"},
        {"integer", [] { return Make<CztmlIntegerValue>([](CztmlIntegerValue& v) { v.SetValue(-3); }); },
         "<VINT n=\"\" v=\"-3\"/>\n"},
        {"export at defaults", [] { return Make<CztmlExportPreferences>(); }, "<EXPORT/>\n"},
        {"export in yards",
         [] { return Make<CztmlExportPreferences>([](CztmlExportPreferences& e) { e.SetLinearUnit(7); }); },
         "<EXPORT ulin=\"yd\"/>\n"},
        {"export angle unit outside the table",
         [] { return Make<CztmlExportPreferences>([](CztmlExportPreferences& e) { e.SetAngularUnit(5); }); },
         "<EXPORT uang=\"\"/>\n"},
        {"reference without kind", [] { return Make<CztmlXref>(); }, "<XREF url=\"\" t=\"\"/>\n"},
        {"reference to a mesh",
         [] {
             // Unlike url and t, which the row above shows written even when empty, id appears
             // only once it has a value.
             return Make<CztmlXref>([](CztmlXref& x) {
                 x.SetUrl(u"a/b");
                 x.SetType(5);
                 x.SetId(u"7");
             });
         },
         "<XREF url=\"a/b\" t=\"mesh\" id=\"7\"/>\n"},
        {"tiny translation", [] { return Make<CztmlTranslation>([](CztmlTranslation& t) { t.SetZ(1e-6); }); },
         "<T z=\"1e-06\"/>\n"},
        {"scaling at its default", [] { return Make<CztmlScaling>(); }, ""},
        {"scaling of y", [] { return Make<CztmlScaling>([](CztmlScaling& s) { s.SetY(2); }); },
         "<S y=\"2\"/>\n"},
        {"position at the origin", [] { return Make<CztmlPosition>(); }, "<P x=\"0\" y=\"0\" z=\"0\"/>\n"},
        {"marker in the middle of the photo",
         [] {
             // Marker positions are percentages of the photo size, not pixels: 100 * 320 / 640 =
             // 50 across and 100 * 240 / 480 = 50 down.
             return Make<CztmlMarker>([](CztmlMarker& m) {
                 m.SetX(100.0 * 320 / 640);
                 m.SetY(100.0 * 240 / 480);
             });
         },
         "<M x=\"50\" y=\"50\" z=\"0\"/>\n"},
        {"marker residual to two decimals",
         [] {
             // The residual is cut to two decimals by rounding, 0.4567 to 0.46. An explicit false
             // for cf is written as "0", while the marker above, which does not set it, has no cf
             // at all.
             return Make<CztmlMarker>([](CztmlMarker& m) {
                 m.SetKind(3);
                 m.SetIndex(4);
                 m.SetResidualError(0.4567);
                 m.SetCf(false);
             });
         },
         "<M i=\"4\" k=\"a\" x=\"0\" y=\"0\" z=\"0\" re=\"0.46\" cf=\"0\"/>\n"},
        {"default rectangle", [] { return Make<CztmlRectangle>(); },
         "<RECT l=\"0\" r=\"0\" t=\"0\" b=\"0\"/>\n"},
        {"default contour", [] { return Make<CztmlContourMask>(); }, "<CTR i=\"0\" t=\"\"/>\n"},
        {"mask plane on the red channel", [] { return Make<CztmlMaskPlane>(); }, ""},
        {"mask plane on alpha",
         [] { return Make<CztmlMaskPlane>([](CztmlMaskPlane& m) { m.SetChannel(1); }); },
         "<MPLN c=\"a\"/>\n"},
        {"default tracking area", [] { return Make<CztmlTrackingArea>(); }, "<TKA/>\n"},
        {"tracking pattern",
         [] { return Make<CztmlTrackingPattern>([](CztmlTrackingPattern& t) { t.SetO(15); }); },
         "<TKP o=\"15\"/>\n"},
        {"default camera info", [] { return Make<CztmlCameraInfo>(); }, "<CINF sw=\"0\" sh=\"0\"/>\n"},
        {"camera info statuses",
         [] {
             // The same number can act differently from one status to the next: 2 writes fbs="c"
             // for the film back but leaves no attribute for the field of view. Distortion status
             // 0 writes an empty ds, which the default camera info does not have, so setting 0 is
             // not the same as leaving it unset.
             return Make<CztmlCameraInfo>([](CztmlCameraInfo& c) {
                 c.SetFilmBackStatus(2);
                 c.SetFovStatus(2);
                 c.SetDistortionStatus(0);
                 c.SetDistortionType(2);
                 c.SetFilmBackUnit(2);
             });
         },
         "<CINF sw=\"0\" sh=\"0\" fbs=\"c\" ufb=\"in\" ds=\"\" distoType=\"disto234d\"/>\n"},
        {"empty response", [] { return Make<CztmlCameraResponse>(); }, ""},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the label in the message tells which row
    // failed.
    for (const WriteCase& c : cases) {
        EXPECT_EQ(Xml(*c.make()), c.expected) << c.what;
    }
}

// All eight components exist as children but hold their defaults, so none writes anything, and the
// transform then drops its own tag as well.
TEST(ZtmlElements, IdentityTransformIsLeftOut) {
    CztmlTransform transform;
    transform.AddTranslation();
    transform.AddRotation();
    transform.AddScaling();
    transform.AddScalingPivot();
    transform.AddScalingCompensation();
    transform.AddRotationPivot();
    transform.AddRotationCompensation();
    transform.AddRotationAxis();
    EXPECT_EQ(Xml(transform), "");

    // One changed component brings back the XF element, while the seven others stay out.
    transform.GetRotationAxis()->SetX(30);
    EXPECT_EQ(Xml(transform), "<XF>\n<RA x=\"30\"/>\n</XF>\n");

    CztmlTransform numbered;
    // An attribute of the transform itself is enough to keep it, even with no children.
    numbered.SetT(2);
    EXPECT_EQ(Xml(numbered), "<XF t=\"2\"/>\n");

    // A kept attribute is content the file gave: a component at its defaults still writes it back.
    CztmlScaling scaling;
    scaling.AddAttribute(u"q", u"1");
    EXPECT_EQ(Xml(scaling), "<S q=\"1\"/>\n");
}

// A second add still creates a child and returns it, but the slot's getter goes on returning the
// first. Callers therefore cannot take the getter's result for the element they added last; the
// child list holds both.
TEST(ZtmlElements, SingleSlotsKeepTheFirstChild) {
    CztmlProject project;
    CztmlPreferences* first = project.AddPreferences();
    CztmlPreferences* second = project.AddPreferences();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(project.GetPreferences(), first);
    EXPECT_EQ(project.GetChildCount(), 2);

    // A marker's tracking pattern and area share one pair of slots.
    CztmlMarker marker;
    // The area comes first and claims the pair, so the pattern getter stays null although the
    // pattern exists as a child and is written after the area.
    CztmlTrackingArea* area = marker.AddTrackingArea();
    CztmlTrackingPattern* pattern = marker.AddTrackingPattern();
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(marker.GetTrackingArea(), area);
    EXPECT_EQ(marker.GetTrackingPattern(), nullptr);
    EXPECT_EQ(marker.GetChildCount(), 2);
    EXPECT_EQ(Xml(marker), "<M x=\"0\" y=\"0\" z=\"0\">\n<TKA/>\n<TKP/>\n</M>\n");
}

// Typed indices count only elements of that type, whereas GetChild counts all children. The camera
// info stands between the two shots, so shot b is GetShot(1) but the child at index 1 is the CINF
// element.
TEST(ZtmlElements, ListsCountInCreationOrderAndNullOutOfRange) {
    CztmlProject project;
    CztmlShot* a = project.AddShot();
    project.AddCameraInfo();
    CztmlShot* b = project.AddShot();
    EXPECT_EQ(project.GetShotCount(), 2);
    EXPECT_EQ(project.GetShot(0), a);
    EXPECT_EQ(project.GetShot(1), b);
    EXPECT_EQ(project.GetShot(2), nullptr);
    EXPECT_EQ(project.GetShot(-1), nullptr);
    EXPECT_EQ(project.GetCameraInfoCount(), 1);
    EXPECT_EQ(project.GetChild(1)->GetTag(), u"CINF");

    CztmlExif exif;
    exif.AddRealValue()->SetName(u"33437");
    exif.AddIntegerValue();
    EXPECT_EQ(exif.GetRealValueCount(), 1);
    EXPECT_EQ(exif.GetIntegerValueCount(), 1);
    // The real and integer values do not count towards the string list, which is empty, so even
    // index 0 gives null.
    EXPECT_EQ(exif.GetStringValue(0), nullptr);
}

TEST(ZtmlElements, DocumentCreatesItsProjectOnce) {
    CztmlDocument document;
    EXPECT_EQ(document.GetProject(), nullptr);
    CztmlProject* project = document.CreateProject();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(document.GetProject(), project);
    EXPECT_EQ(document.GetRoot(), project);
    // A repeated call returns null rather than the existing project, so callers that want the
    // present one must use GetProject.
    EXPECT_EQ(document.CreateProject(), nullptr);
    EXPECT_TRUE(document.GetName().empty());
}

// The mode follows from marks inside the name and is set by SetName alone. The second row carries
// two marks, and the zone mark wins over the trailing _inversepolygons: the result is 0, not 2. A
// name without a mark gives -1.
TEST(ZtmlElements, ContourNameSelectsThePolygonMode) {
    const struct {
        const char16_t* name;
        int mode;
    } cases[] = {
        {u"wall_inversepolygons", 2},
        {u"a_exclude_onlyzoneinthisshot_inversepolygons", 0},
        {u"_exclude_onlyzoneinothershots", 1},
        {u"x_inverseexclusivepolygons", 3},
        {u"plain", -1},
    };
    for (const auto& c : cases) {
        CztmlContourMask contour;
        contour.SetName(c.name);
        EXPECT_EQ(contour.GetPolygonMode(), c.mode) << Utf8(c.name);
    }
}

// Three bytes fill a group of four characters, two bytes need one fill character and a single byte
// needs two. For 0xFF the first six bits give "/", and the other two, padded with zeros to 110000
// = 48, give "w". The s attribute counts bytes, not characters. Without data no element is
// written.
TEST(ZtmlElements, BinaryValueWritesBase64InCdata) {
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* expected;
    } cases[] = {
        {{}, ""},
        {{'a', 'b', 'c'}, "<VBLOB n=\"k\" s=\"3\">\n<![CDATA[\nYWJj\n]]>\n</VBLOB>\n"},
        {{'a', 'b'}, "<VBLOB n=\"k\" s=\"2\">\n<![CDATA[\nYWI=\n]]>\n</VBLOB>\n"},
        {{0xFF}, "<VBLOB n=\"k\" s=\"1\">\n<![CDATA[\n/w==\n]]>\n</VBLOB>\n"},
    };
    for (const auto& c : cases) {
        CztmlBinaryObject blob;
        blob.SetName(u"k");
        blob.SetData(c.bytes);
        EXPECT_EQ(Xml(blob), c.expected) << c.bytes.size();
    }

    CztmlBinaryObject sizeZero;
    sizeZero.SetData({1, 2, 3});
    // In the table above SetData alone produced a matching s, so it is this later size of 0 that
    // suppresses the element although three bytes are held.
    sizeZero.SetSize(0);
    EXPECT_EQ(Xml(sizeZero), "");

    // 45 bytes make a line of 60 characters.
    CztmlBinaryObject twoLines;
    // Zero bits encode as "A". The first 45 bytes make 45 / 3 * 4 = 60 of them, and the 46th byte
    // goes to a second line as "AA==". The line feeds in the search text pin both line lengths.
    twoLines.SetData(std::vector<std::uint8_t>(46, 0));
    const std::string text = Xml(twoLines);
    EXPECT_NE(text.find("\n" + std::string(60, 'A') + "\nAA==\n]]>"), std::string::npos) << text;
}

TEST(ZtmlElements, BinaryValueDecodesAcrossDeliveries) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 200; ++i) {
        // The factor 37 is odd, so the 200 values stay distinct modulo 256 and include bytes above
        // 127. As 200 = 66 * 3 + 2, the last group ends in one fill character.
        bytes.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    }
    CztmlBinaryObject source;
    source.SetData(bytes);
    const std::string xml = Xml(source);
    // The 9 is the length of "<![CDATA[". The slice keeps the line feeds around and between the
    // Base64 lines, so the decoder has to skip them.
    const std::string base64 =
        xml.substr(xml.find("<![CDATA[") + 9, xml.find("]]>") - xml.find("<![CDATA[") - 9);

    // The text starts with a line feed, so cuts at 2 and 3 split the first group of four after one
    // and two characters, and the cut at 7 splits the second. The decoder must carry an unfinished
    // group from one AddText call to the next. Cuts at 0 and at the full size make one of the two
    // deliveries empty.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                  std::size_t{7}, base64.size() / 2, base64.size()}) {
        CztmlBinaryObject read;
        read.AddText(CztString(base64.substr(0, cut)).Text());
        read.AddText(CztString(base64.substr(cut)).Text());
        EXPECT_EQ(read.GetData(), bytes) << "cut at " << cut;
    }

    // Stray characters and fill are skipped; "s" beyond the decoded bytes is not trusted.
    CztmlBinaryObject stray;
    stray.SetSize(10);
    // Dropping the blanks, the tab and the star leaves YWJj, which decodes to "abc"; the "=" after
    // this complete group adds no byte. The usable size is then 3, not the 10 set before.
    stray.AddText(u" YW\t*J j = \n");
    EXPECT_EQ(stray.GetData(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(stray.GetUsableSize(), 3u);
}
