// The scene elements (locators, constraints, scene objects, meshes, materials, panoramas,
// equalisation and animation): what each writes, and the number texts of "LUT" and "FUNC" however
// the parser cuts them.
#include "tests/ztml/ztmlTestSupport.h"
#include "ztml/elements/ztmlAnimation.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlPanorama.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Builds scene elements with their setters and compares the text they write, then checks how they
// keep children, lists and numbers. The first test is one long table whose entries make an element
// and state its exact output. The later tests cover slots and list access. The last group feeds
// "LUT" and "FUNC" text through AddText, in one piece or several, directly, through the helpers
// TableOf and ItemsOf, or through the parser. What links these is that a number may be unfinished
// when a piece of text ends, so the elements carry it over to the next call.
TEST(ZtmlSceneElements, WriteAttributesInOrderUnderTheirConditions) {
    // Each entry has a function that makes its element, so cases share no state. The expected text
    // is the whole output with its line ends, and an empty string means that the element is left
    // out altogether, as for an empty lookup table or a horizon that has no effect.
    const WriteCase cases[] = {
        {"default locator", [] { return Make<CztmlLocator>(); }, "<L/>\n"},
        {"locator seen in shots with runs",
         [] {
             return Make<CztmlLocator>([](CztmlLocator& l) {
                 // Neighbouring numbers are folded into a run: 3, 4, 5, 6 becomes "3-6", and 9
                 // stands alone.
                 for (const int shot : {3, 4, 5, 6, 9}) {
                     l.AddShot(shot);
                 }
             });
         },
         "<L v=\"3-6 9\"/>\n"},
        {"locator of every attribute",
         [] {
             return Make<CztmlLocator>([](CztmlLocator& l) {
                 l.SetIndex(7);
                 l.SetName(u"a&b");
                 l.SetKind(1);
                 l.SetAutomatic(true);
                 // The flag is on by default and left out, as the plain "<L/>" shows, so switching
                 // it off is what makes "d" appear.
                 l.SetD(false);
                 l.SetS(0.5);
                 // Two neighbours are not folded: 1 and 2 are written "1 2". The other cases show
                 // folding from three numbers on.
                 l.AddShot(1);
                 l.AddShot(2);
             });
         },
         "<L i=\"7\" n=\"a&amp;b\" u=\"n\" a=\"1\" d=\"0\" s=\"0.5\" v=\"1 2\"/>\n"},
        {"locator of unknown origin, after the origin flag",
         [] {
             return Make<CztmlLocator>([](CztmlLocator& l) {
                 l.SetUnknownOrigin(true);
                 l.SetD(false);
             });
         },
         "<L uo=\"1\" d=\"0\"/>\n"},
        {"locator of a kind outside the table",
         [] { return Make<CztmlLocator>([](CztmlLocator& l) { l.SetKind(0); }); }, "<L u=\"\"/>\n"},
        {"fresh point relation", [] { return Make<CztmlPointRelation>(); }, "<PREL t=\"\"/>\n"},
        {"distance relation",
         [] {
             // The state is set last but written second. The writer has a fixed order of
             // attributes, whatever the order of the setter calls.
             return Make<CztmlPointRelation>([](CztmlPointRelation& p) {
                 p.SetType(7);
                 p.SetValue(2.5);
                 p.AddLocator(4);
                 p.AddLocator(9);
                 p.SetState(3);
                 p.SetEf(false);
             });
         },
         "<PREL t=\"d\" is=\"k\" v=\"2.5\" ll=\"4 9\" ef=\"0\"/>\n"},
        {"default camera constraint", [] { return Make<CztmlCameraConstraint>(); }, "<CCSTR/>\n"},
        {"camera constraint of every attribute",
         [] {
             return Make<CztmlCameraConstraint>([](CztmlCameraConstraint& c) {
                 c.SetName(u"c");
                 // 6 is the last kind with a word. The next entry but one sets 7 and gets an empty
                 // "k", so a kind outside the table is still written, without its value.
                 c.SetKind(6);
                 c.SetState(2);
                 c.SetFovX(40);
                 c.SetAxis(3);
                 c.SetEf(false);
                 c.SetUpY(1);
                 c.SetCameraId(12);
             });
         },
         "<CCSTR n=\"c\" k=\"pos\" is=\"e\" fovx=\"40\" a=\"z\" ef=\"0\" uy=\"1\" camid=\"12\"/>\n"},
        {"constraint kind outside the table",
         [] { return Make<CztmlCameraConstraint>([](CztmlCameraConstraint& c) { c.SetKind(7); }); },
         "<CCSTR k=\"\"/>\n"},
        {"reference axis without axis", [] { return Make<CztmlReferenceAxis>(); }, "<RAXIS a=\"\"/>\n"},
        {"reference axis y",
         [] {
             return Make<CztmlReferenceAxis>([](CztmlReferenceAxis& a) {
                 a.SetAxis(2);
                 a.SetL2(5);
             });
         },
         "<RAXIS a=\"y\" l2=\"5\"/>\n"},
        {"reference distance at its defaults", [] { return Make<CztmlReferenceDistance>(); },
         "<RDST l1=\"0\" l2=\"0\"/>\n"},
        {"reference distance of 1.0000001",
         [] {
             // The difference from 1 is in the seventh decimal and has to survive: the distance is
             // neither rounded to 1 nor dropped.
             return Make<CztmlReferenceDistance>([](CztmlReferenceDistance& d) { d.SetDistance(1.0000001); });
         },
         "<RDST d=\"1.0000001\" l1=\"0\" l2=\"0\"/>\n"},
        {"reference system",
         [] { return Make<CztmlReferenceSystem>([](CztmlReferenceSystem& r) { r.SetL0(3); }); },
         "<RSYS l0=\"3\"/>\n"},
        {"calibration system",
         [] {
             return Make<CztmlCalibrationSystem>([](CztmlCalibrationSystem& c) {
                 c.SetIndex(1);
                 c.SetName(u"CalibSystem");
             });
         },
         "<CSYS i=\"1\" n=\"CalibSystem\"/>\n"},
        {"line", [] { return Make<CztmlLine>([](CztmlLine& l) { l.AddVertex()->SetX(1); }); },
         "<LINE>\n<V x=\"1\" y=\"0\" z=\"0\"/>\n</LINE>\n"},
        {"ruler", [] { return Make<CztmlRuler>([](CztmlRuler& r) { r.SetName(u"r"); }); },
         "<RULER n=\"r\"/>\n"},

        {"default scene object", [] { return Make<CztmlSceneObject>(); }, "<SOBJ/>\n"},
        {"default mesh", [] { return Make<CztmlMesh>(); }, "<MESH/>\n"},
        {"vertex keeps every digit",
         [] { return Make<CztmlVertex>([](CztmlVertex& v) { v.SetX(0.123456789); }); },
         "<V x=\"0.123456789\" y=\"0\" z=\"0\"/>\n"},
        {"normal to three decimals",
         [] { return Make<CztmlNormal>([](CztmlNormal& n) { n.SetX(0.70710678); }); },
         "<N x=\"0.707\" y=\"0\" z=\"0\"/>\n"},
        {"texture coordinate to four decimals",
         [] { return Make<CztmlTextureCoordinate>([](CztmlTextureCoordinate& t) { t.SetU(0.123456); }); },
         "<TC u=\"0.1235\" v=\"0\"/>\n"},
        {"face of a mesh without normals",
         [] {
             // A face without normals still writes an empty "n", whereas missing texture
             // coordinates leave "t" out entirely.
             return Make<CztmlFace>([](CztmlFace& f) {
                 for (const int v : {1, 2, 3}) {
                     f.AddVertex(v);
                 }
             });
         },
         "<F v=\"1 2 3\" n=\"\"/>\n"},
        {"face written plainly, without runs",
         [] {
             // 4, 5, 6 would make a run, but vertex lists stay plain because their order describes
             // the face. The three lists are set to different numbers (v, v - 3 and v + 3), so a
             // mix-up between them would show.
             return Make<CztmlFace>([](CztmlFace& f) {
                 for (const int v : {4, 5, 6}) {
                     f.AddVertex(v);
                     f.AddNormal(v - 3);
                     f.AddTextureCoordinate(v + 3);
                 }
             });
         },
         "<F v=\"4 5 6\" n=\"1 2 3\" t=\"7 8 9\"/>\n"},
        {"empty sharp edge", [] { return Make<CztmlSharpEdge>(); }, ""},
        {"sharp edge chain",
         [] {
             return Make<CztmlSharpEdge>([](CztmlSharpEdge& s) {
                 // A chain of vertices is also written number by number, although 1, 2, 3 would
                 // fold into "1-3" in a list that uses runs.
                 for (const int v : {1, 2, 3}) {
                     s.AddVertex(v);
                 }
             });
         },
         "<SE v=\"1 2 3\"/>\n"},
        {"material group with runs",
         [] {
             return Make<CztmlMaterialGroup>([](CztmlMaterialGroup& g) {
                 // Face numbers in a group are written with runs, unlike the vertices of a face:
                 // 1, 2, 3, 7 becomes "1-3 7".
                 for (const int f : {1, 2, 3, 7}) {
                     g.AddFace(f);
                 }
             });
         },
         "<MG m=\"0\" f=\"1-3 7\"/>\n"},
        {"default compact mesh", [] { return Make<CztmlCompactMesh>(); }, "<CMESH q=\"0\"/>\n"},
        {"compact mesh",
         [] {
             return Make<CztmlCompactMesh>([](CztmlCompactMesh& c) {
                 c.SetXrefId(u"m1");
                 c.SetQuality(3);
                 c.SetB(u"kept");
             });
         },
         "<CMESH xrefid=\"m1\" q=\"3\" b=\"kept\"/>\n"},
        {"grey",
         [] {
             return Make<CztmlColor>([](CztmlColor& c) {
                 c.SetRed(128);
                 c.SetGreen(128);
                 c.SetBlue(255);
             });
         },
         "<C r=\"128\" g=\"128\" b=\"255\"/>\n"},
        {"default material", [] { return Make<CztmlMaterial>(); }, "<MTL/>\n"},
        {"half transparent material",
         [] { return Make<CztmlMaterial>([](CztmlMaterial& m) { m.SetAlpha(0.5); }); }, "<MTL a=\"0.5\"/>\n"},
        {"default texture map", [] { return Make<CztmlTextureMap>(); }, "<MAP img=\"\"/>\n"},
        {"extracted texture",
         [] {
             return Make<CztmlTextureMap>([](CztmlTextureMap& m) {
                 m.SetImage(u"t.png");
                 // The shot list uses runs, so 2, 3, 4 is written "2-4".
                 for (const int s : {2, 3, 4}) {
                     m.AddShot(s);
                 }
             });
         },
         "<MAP img=\"t.png\" sl=\"2-4\"/>\n"},
        {"default mapping group", [] { return Make<CztmlMappingGroup>(); }, "<MGRP/>\n"},
        {"mapping group",
         [] {
             return Make<CztmlMappingGroup>([](CztmlMappingGroup& g) {
                 g.SetMaterial(2);
                 g.SetDu(1.5);
                 g.SetS(true);
             });
         },
         "<MGRP m=\"2\" du=\"1.5\" s=\"1\"/>\n"},
        {"default face group", [] { return Make<CztmlFaceGroup>(); }, "<FG o=\"0\" f=\"\"/>\n"},

        {"mosaic with runs and a snapped correction",
         [] {
             return Make<CztmlMosaic>([](CztmlMosaic& m) {
                 for (const int s : {1, 2, 3, 5}) {
                     m.AddShotSerial(s);
                 }
                 // The correction is cut to two decimals on writing, so 1.006 becomes 1.01 and the
                 // exact value does not survive a save.
                 m.SetGcu(1.006);
             });
         },
         "<MOSAIC sl=\"1-3 5\" gcu=\"1.01\"/>\n"},
        {"default stitch", [] { return Make<CztmlStitching>(); }, "<STITCH s1=\"0\"/>\n"},
        {"panorama at its defaults", [] { return Make<CztmlPanorama>(); }, "<PAN vw=\"0\" vh=\"0\"/>\n"},
        {"panorama kind outside the table",
         [] { return Make<CztmlPanorama>([](CztmlPanorama& p) { p.SetOutputKind(13); }); },
         "<PAN pf=\"\" vw=\"0\" vh=\"0\"/>\n"},
        {"panorama settings",
         [] {
             return Make<CztmlPanorama>([](CztmlPanorama& p) {
                 // Here too the output order is the writer's: "cx" is set second and written near
                 // the end. "vw" and "vh" are not set at all and still appear, because they are
                 // written at 0.
                 p.SetSf(3);
                 p.SetCx(1);
                 p.SetFx(false);
                 p.SetInterpolation(7);
                 p.SetRenderOrder(true);
             });
         },
         "<PAN sf=\"more\" int=\"lanczos5\" fx=\"0\" vw=\"0\" vh=\"0\" cx=\"num\" renderorder=\"1\"/>\n"},
        {"cylindrical render area",
         [] { return Make<CztmlRenderArea>([](CztmlRenderArea& r) { r.SetProjection(2); }); },
         "<RDA w=\"0\" h=\"0\" k=\"cyl\"/>\n"},
        {"horizon at its defaults", [] { return Make<CztmlHorizon>(); }, ""},
        {"horizon with a zero rotation",
         [] { return Make<CztmlHorizon>([](CztmlHorizon& h) { h.AddRotation(); }); }, ""},
        {"horizon switched off", [] { return Make<CztmlHorizon>([](CztmlHorizon& h) { h.SetEf(false); }); },
         "<HZ ef=\"0\"/>\n"},
        {"tilted horizon",
         [] { return Make<CztmlHorizon>([](CztmlHorizon& h) { h.AddRotation()->SetX(2); }); },
         "<HZ>\n<R x=\"2\"/>\n</HZ>\n"},
        {"default hot spot", [] { return Make<CztmlHotSpot>(); }, "<HS/>\n"},
        {"link without kind", [] { return Make<CztmlURLAddress>(); }, "<URL t=\"\"/>\n"},
        {"default equalisation", [] { return Make<CztmlEqualizationFunction>(); }, "<EQLZ/>\n"},
        {"pair equalisation at its defaults", [] { return Make<CztmlPairEqualizationFunc>(); },
         "<EQPR i=\"0\" ml=\"-1\" w=\"0\" h=\"0\" x=\"0\" y=\"0\" dx=\"0\" dy=\"0\"/>\n"},
        {"pair equalisation snapped",
         [] {
             return Make<CztmlPairEqualizationFunc>([](CztmlPairEqualizationFunc& p) {
                 // Two significant digits are kept, not two decimals, otherwise this value would
                 // vanish: 1.23456789e-7 becomes 1.2e-07. The tie 0.125 goes up to 0.13.
                 p.SetDx(1.23456789e-7);
                 p.SetX(0.125);
             });
         },
         "<EQPR i=\"0\" ml=\"-1\" w=\"0\" h=\"0\" x=\"0.13\" y=\"0\" dx=\"1.2e-07\" dy=\"0\"/>\n"},
        {"empty lookup table", [] { return Make<CztmlLookupTable>(); }, ""},
        {"empty red lookup table",
         [] { return Make<CztmlLookupTable>([](CztmlLookupTable& t) { t.SetChannel(2); }); },
         "<LUT c=\"r\"/>\n"},
        {"lookup table",
         [] {
             return Make<CztmlLookupTable>([](CztmlLookupTable& t) {
                 // Each value is padded to a width of three and followed by a blank, hence the two
                 // leading blanks before 0 and the blank before the line end.
                 for (const int v : {0, 7, 255}) {
                     t.AppendByte(static_cast<std::uint8_t>(v));
                 }
             });
         },
         "<LUT>\n  0   7 255 \n</LUT>\n"},
        {"lookup table of two lines",
         [] {
             return Make<CztmlLookupTable>([](CztmlLookupTable& t) {
                 t.SetChannel(4);
                 // Sixteen values fill a line, so the seventeenth, 160, starts the second one.
                 // Seventeen is the smallest count that shows the break.
                 for (int v = 0; v < 17; ++v) {
                     t.AppendByte(static_cast<std::uint8_t>(v * 10));
                 }
             });
         },
         "<LUT c=\"b\">\n  0  10  20  30  40  50  60  70  80  90 100 110 120 130 140 150 \n160 \n</LUT>\n"},
        {"empty function", [] { return Make<CztmlFunc>(); }, ""},
        {"function of two items",
         [] {
             return Make<CztmlFunc>([](CztmlFunc& f) {
                 // The text does not mark where an item ends. The values of both items follow each
                 // other in one row, and "dim" is what lets a reader group them in pairs again.
                 f.SetDimension(2);
                 f.AddItem({1, 2});
                 f.AddItem({3.5, -4});
             });
         },
         "<FUNC dim=\"2\">\n1.000000 2.000000 3.500000 -4.000000 \n</FUNC>\n"},
        {"function of eleven items",
         [] {
             return Make<CztmlFunc>([](CztmlFunc& f) {
                 // The line breaks after ten values, so eleven are needed to see it. The values
                 // are written with six decimals each.
                 for (int i = 0; i < 11; ++i) {
                     f.AddItem({i * 0.5});
                 }
             });
         },
         "<FUNC>\n0.000000 0.500000 1.000000 1.500000 2.000000 2.500000 3.000000 3.500000 4.000000 4.500000 "
         "\n5.000000 \n</FUNC>\n"},
        {"function values that round to zero",
         [] {
             return Make<CztmlFunc>([](CztmlFunc& f) {
                 f.SetDimension(3);
                 // A value that rounds to zero must lose its minus sign: -0.0 and -1e-9 both give
                 // 0.000000. The third, -0.0000006, rounds to -0.000001 and keeps its sign.
                 f.AddItem({-0.0, -1e-9, -0.0000006});
             });
         },
         "<FUNC dim=\"3\">\n0.000000 0.000000 -0.000001 \n</FUNC>\n"},
        {"response of an empty function",
         [] { return Make<CztmlCameraResponse>([](CztmlCameraResponse& r) { r.AddFunction(); }); }, ""},
        {"response curve",
         [] {
             // One item is enough to make both the function and the response appear. In the entry
             // before this one the function is empty, and then the enclosing "RESP" is left out as
             // well.
             return Make<CztmlCameraResponse>(
                 [](CztmlCameraResponse& r) { r.AddFunction()->AddItem({0.25}); });
         },
         "<RESP>\n<FUNC>\n0.250000 \n</FUNC>\n</RESP>\n"},

        {"time range at its defaults", [] { return Make<CztmlTimeRange>(); }, "<TRNG t=\"0\" f=\"24\"/>\n"},
        {"time range of five",
         [] { return Make<CztmlTimeRange>([](CztmlTimeRange& t) { t.SetDuration(5); }); },
         "<TRNG t=\"0\" d=\"5\" f=\"24\"/>\n"},
        {"unnamed animation path", [] { return Make<CztmlAnimationPath>(); }, "<ANIM/>\n"},
        {"animation path with a key",
         [] {
             return Make<CztmlAnimationPath>([](CztmlAnimationPath& a) {
                 a.SetName(u"Animation Path");
                 // A camera frame writes "fovx" even when it was not set, which is why the key
                 // shows a 0 here.
                 a.AddCameraFrame()->SetName(u"Key");
             });
         },
         "<ANIM n=\"Animation Path\">\n<CFRM n=\"Key\" fovx=\"0\"/>\n</ANIM>\n"},
    };
    for (const WriteCase& c : cases) {
        EXPECT_EQ(Xml(*c.make()), c.expected) << c.what;
    }
}

// No text reads back as an infinity or NaN: a function holding one fails the stream.
TEST(ZtmlSceneElements, FunctionWithANonFiniteValueFailsTheStream) {
    for (const double value : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        // The function and the stream are made anew for each value, since a failed stream stays
        // failed and would hide a later value that went through.
        CztmlFunc function;
        // A finite item goes first, so the bad value is met after a good one. Text may already be
        // in the stream at that point, and the fail state is what tells that it is of no use.
        function.AddItem({1.0});
        function.AddItem({value});
        std::wostringstream stream;
        CxmlFormatter(stream, 0).WriteElement(function);
        EXPECT_TRUE(stream.fail()) << value;
    }
}

TEST(ZtmlSceneElements, SlotsKeepTheFirstChildAndPairsExcludeEachOther) {
    CztmlLocator locator;
    CztmlColor* colour = locator.AddColor();
    // The second colour is a real child and is returned to the caller, but GetColor() keeps giving
    // the first. The child count of 2 shows that it was not dropped.
    CztmlColor* second = locator.AddColor();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(locator.GetColor(), colour);
    EXPECT_EQ(locator.GetChildCount(), 2);

    CztmlMaterial textured;
    // A texture map and a colour exclude each other, and the one added first wins. Here the map
    // takes the place and GetColor() stays null; the second material adds them the other way round
    // and ends with the colour.
    CztmlTextureMap* map = textured.AddTextureMap();
    textured.AddColor();
    EXPECT_EQ(textured.GetTextureMap(), map);
    EXPECT_EQ(textured.GetColor(), nullptr);
    CztmlMaterial coloured;
    CztmlColor* grey = coloured.AddColor();
    coloured.AddTextureMap();
    EXPECT_EQ(coloured.GetColor(), grey);
    EXPECT_EQ(coloured.GetTextureMap(), nullptr);

    CztmlSceneObject object;
    CztmlMesh* mesh = object.AddMesh();
    object.AddMesh();
    EXPECT_EQ(object.GetMesh(), mesh);
    EXPECT_EQ(object.GetChildCount(), 2);
}

TEST(ZtmlSceneElements, SceneObjectWithoutTransformGetsTheIdentity) {
    CztmlSceneObject object;
    // GetTransform returns a reference and so has no null to test for. Without a transform it
    // gives an empty one, whose translation is null: callers must still check the parts before
    // using them.
    const CztmlTransform& identity = object.GetTransform(0);
    EXPECT_TRUE(identity.IsEmpty());
    EXPECT_EQ(identity.GetTranslation(), nullptr);
    CztmlTransform* own = object.AddTransform();
    own->AddTranslation()->SetX(2);
    EXPECT_EQ(&object.GetTransform(0), own);
    // Having a transform at 0 does not change what lies past the end: index 1 gives the empty one,
    // and so does -1.
    EXPECT_TRUE(object.GetTransform(1).IsEmpty());
    EXPECT_EQ(object.GetTransform(-1).GetTranslation(), nullptr);
}

TEST(ZtmlSceneElements, MeshListsCountInCreationOrderAndNullOutOfRange) {
    CztmlMesh mesh;
    // The kinds are mixed on purpose of the count: the second vertex is number 1 among the
    // vertices but child 3 of the mesh, after a vertex, a texture coordinate and a face. An index
    // from one list cannot be used in the other.
    CztmlVertex* first = mesh.AddVertex();
    mesh.AddTextureCoordinate();
    mesh.AddFace();
    CztmlVertex* second = mesh.AddVertex();
    mesh.AddNormal();
    mesh.AddSharpEdge();
    mesh.AddMaterialGroup();
    EXPECT_EQ(mesh.GetVertexCount(), 2);
    EXPECT_EQ(mesh.GetVertex(0), first);
    EXPECT_EQ(mesh.GetVertex(1), second);
    EXPECT_EQ(mesh.GetVertex(2), nullptr);
    EXPECT_EQ(mesh.GetVertex(-1), nullptr);
    EXPECT_EQ(mesh.GetFaceCount(), 1);
    EXPECT_EQ(mesh.GetSharpEdgeCount(), 1);
    EXPECT_EQ(mesh.GetMaterialGroupCount(), 1);
    EXPECT_EQ(mesh.GetNormalCount(), 1);
    EXPECT_EQ(mesh.GetTextureCoordinateCount(), 1);
    // Children are written in creation order: the vertex made last comes after the face.
    EXPECT_EQ(mesh.GetChild(3), second);

    CztmlMosaic mosaic;
    mosaic.AddShotSerial(4);
    EXPECT_EQ(mosaic.GetShotSerialCount(), 1);
    EXPECT_EQ(mosaic.GetShotSerial(0), 4);
    // Past the end a number list returns 0, which may look like a valid entry. Loops should go by
    // the count, not by the returned value.
    EXPECT_EQ(mosaic.GetShotSerial(1), 0);

    CztmlFunc function;
    function.AddItem({1, 2});
    EXPECT_EQ(function.GetItem(0), (std::vector<double>{1, 2}));
    // Items past the end come back as an empty vector, so reading element 0 of the result without
    // a check would be undefined.
    EXPECT_TRUE(function.GetItem(1).empty());
}

namespace {

// Passes the pieces to one table in turn, the way a parser may deliver the text of a single
// element in several calls.
std::vector<std::uint8_t> TableOf(const std::vector<std::u16string>& pieces) {
    CztmlLookupTable table;
    for (const std::u16string& piece : pieces) {
        table.AddText(piece);
    }
    // Nothing tells the table that the text is over. The values must therefore include a number
    // that the last piece ended on, such as the 300 in "12,300".
    return table.GetValues();
}

std::vector<std::vector<double>> ItemsOf(std::uint32_t dimension, const std::vector<std::u16string>& pieces) {
    CztmlFunc function;
    // The dimension is set before the first text, because numbers are grouped by it as they are
    // read.
    function.SetDimension(dimension);
    for (const std::u16string& piece : pieces) {
        function.AddText(piece);
    }
    std::vector<std::vector<double>> items;
    // As with the table, the count has to include an item whose last number ended with the text
    // and had no separator after it.
    for (int i = 0; i < function.GetItemCount(); ++i) {
        items.push_back(function.GetItem(i));
    }
    return items;
}

} // namespace

TEST(ZtmlSceneElements, LookupTableTextReadsDigitRunsModulo256) {
    // Every run of digits is a value of its own, and anything else separates. "-3.5" therefore
    // gives 3 and 5, with no sign and no fraction, and 300 wraps to 300 - 256 = 44.
    const struct {
        const char16_t* text;
        std::vector<std::uint8_t> values;
    } cases[] = {
        {u"12,300", {12, 44}},
        {u"\n  0   7 255 \n", {0, 7, 255}},
        {u"-3.5\t9", {3, 5, 9}},
        {u"99999999999", {255}}, // held at the int32 maximum, as integer reading holds it
        {u"", {}},
        {u"abc", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TableOf({c.text}), c.values) << Utf8(c.text);
    }
}

TEST(ZtmlSceneElements, FunctionTextReadsGroupsOfTheDimension) {
    using Items = std::vector<std::vector<double>>;
    // Signs and fractions count here, unlike in a lookup table, but exponents do not: in "1e-005"
    // the "e" ends the 1, and "-005" is read as a second number, -5. With dimension 2 the last
    // value of "1 2 3" has no partner and is dropped.
    const struct {
        const char* what;
        std::uint32_t dimension;
        const char16_t* text;
        Items items;
    } cases[] = {
        {"as written", 2, u"\n1.000000 2.000000 3.500000 -4.000000 \n", {{1, 2}, {3.5, -4}}},
        {"exponent form splits", 2, u"1e-005", {{1, -5}}},
        {"incomplete last group dropped", 2, u"1 2 3", {{1, 2}}},
        {"dimension 0 ignores the text", 0, u"1 2 3", {}},
        {"separators of any kind", 1, u"0.5;x-2,,7", {{0.5}, {-2}, {7}}},
        {"a lone sign reads as 0", 1, u"- 3", {{0}, {3}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ItemsOf(c.dimension, {c.text}), c.items) << c.what;
    }
    // Text read after an item added by hand starts afresh.
    CztmlFunc function;
    function.SetDimension(2);
    // This 9 is half of a pair. AddItem discards it; if it were kept, the text "3 4" would be
    // grouped as 9 and 3, and the last item would be wrong.
    function.AddText(u"9");
    function.AddItem({1, 2});
    function.AddText(u"3 4");
    EXPECT_EQ(function.GetItemCount(), 2);
    EXPECT_EQ(function.GetItem(1), (std::vector<double>{3, 4}));
}

TEST(ZtmlSceneElements, TextSplitAnywhereReadsAsInOnePiece) {
    // The last number has no separator behind it and the text has several numbers of more than one
    // digit, so some cuts fall inside a number and one lies at the very end.
    const std::u16string table = u"\n  0   7 255  12\n300 \n1234567";
    const std::vector<std::uint8_t> whole = TableOf({table});
    // Both ends are included: at 0 the first piece is empty, and at the full size the second one
    // is. An empty piece must not change the result.
    for (std::size_t cut = 0; cut <= table.size(); ++cut) {
        EXPECT_EQ(TableOf({table.substr(0, cut), table.substr(cut)}), whole) << "LUT cut at " << cut;
    }
    EXPECT_EQ(TableOf({u"1", u"2", u"3", u" 4", u"5"}), (std::vector<std::uint8_t>{123, 45}));

    const std::u16string text = u"\n1.000000 2.000000 3.500000 -4.000000 \n-0.125 1e-005 77.5";
    const auto items = ItemsOf(2, {text});
    // There are eight numbers, since "1e-005" counts as 1 and -5, which makes four pairs. Without
    // this check, an empty result would match itself at every cut below.
    ASSERT_EQ(items.size(), 4u);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        EXPECT_EQ(ItemsOf(2, {text.substr(0, cut), text.substr(cut)}), items) << "FUNC cut at " << cut;
    }
    // A number may be spread over many pieces. "1", ".", "2", "5" joins to 1.25, the empty piece
    // does not end it, and the blank in " -" does. The sign then waits for the "3" of the next
    // piece.
    EXPECT_EQ(ItemsOf(1, {u"1", u".", u"2", u"5", u"", u" -", u"3"}),
              (std::vector<std::vector<double>>{{1.25}, {-3}}));
}

TEST(ZtmlSceneElements, ElementBetweenTwoTextsEndsTheNumber) {
    ZtmlTestReader reader;
    CztmlDocument document;
    // The first table has an element between its digits and the second a CDATA section. The
    // element ends the number, giving 1 and 2; the CDATA section is plain text of the same
    // element, so its digit joins on and gives 12.
    ASSERT_TRUE(reader.Parse(R"(<EQPR><LUT>1<X/>2</LUT><LUT>1<![CDATA[2]]></LUT></EQPR>)", document));
    const auto* pair = dynamic_cast<const CztmlPairEqualizationFunc*>(document.GetRoot());
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->GetLookupTable(0)->GetValues(), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(pair->GetLookupTable(1)->GetValues(), (std::vector<std::uint8_t>{12}));

    CztmlFunc function;
    function.AddText(u"1");
    // The same rule without a parser: adding a child closes the number that was being read, so 1
    // and 2 stay two items and do not become 12.
    function.AddChild(new CxmlElement(u"X"));
    function.AddText(u"2");
    EXPECT_EQ(function.GetItemCount(), 2);
}

TEST(ZtmlSceneElements, OverlongNumberIsReadFromItsFirstCharacters) {
    // A hostile run of digits costs no more than its first characters, however it is cut.
    const std::u16string digits(3 * CztmlFunc::kMaxNumberLength, u'1');
    CztmlFunc function;
    // Pieces of seven digits make the number grow over many calls, so the limit has to hold for
    // the collected number and not just for a single piece.
    for (std::size_t i = 0; i < digits.size(); i += 7) {
        function.AddText(digits.substr(i, 7));
    }
    // Digits beyond the limit are dropped. If they began a new number instead, the run would give
    // more than one item.
    ASSERT_EQ(function.GetItemCount(), 1);
    const double expected = ZtWStringToDouble(digits.substr(0, CztmlFunc::kMaxNumberLength));
    EXPECT_EQ(function.GetItem(0)[0], expected);
}
