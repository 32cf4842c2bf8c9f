// The reader over the scene elements: where each tag lands, how their attributes and texts read,
// and a document holding every tag of the format that reads and writes back byte for byte.
#include "tests/ztml/ztmlTestSupport.h"
#include "ztml/elements/ztmlAnimation.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlMarker.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlPanorama.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/elements/ztmlValues.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <set>
#include <string>
#include <vector>

namespace {

// Every tag of the format, as the writer emits it, with attributes and tags of no class among them.
constexpr const char* kEveryTag = R"(<ZTML v="1.4.10" app="VARNHOLT" wrs="67108865" zz="kept">
<L i="1" n="origin" u="k" a="1" v="3-6 9">
<P x="1" y="2" z="3"/>
<C r="255" g="0" b="12"/>
<C r="1" g="2" b="3"/>
</L>
<RSYS i="5" n="world" l0="1" q="kept">
<RDST d="2.5" l1="1" l2="2"/>
<RAXIS a="x" l1="1" l2="2"/>
<RAXIS a="y" l1="1" l2="3"/>
</RSYS>
<CSYS i="1" n="CalibSystem">
<L n="Triedron_0">
<P x="0" y="0" z="0"/>
</L>
<RDST l1="0" l2="1"/>
<RAXIS a="x" l1="1"/>
</CSYS>
<PREL t="p" ll="1">
<P x="1" y="2" z="3"/>
</PREL>
<CCSTR n="c" camid="7">
<P t="2" x="0" y="0" z="1"/>
<TRNG t="0" d="5" f="24"/>
</CCSTR>
<CINF i="1" sw="640" sh="480">
<CCSTR k="pan"/>
<RESP>
<FUNC>
0.000000 0.500000 1.000000 
</FUNC>
</RESP>
<DISTO>
<FUNC dim="2">
1.000000 2.000000 3.500000 -4.000000 
</FUNC>
</DISTO>
</CINF>
<SHOT i="1" ci="1" w="640" h="480">
<CFRM fovx="53.13">
<T x="1" y="2" z="3"/>
<R x="-180"/>
</CFRM>
<IPLN img="a.jpg">
<IFRM>
<M i="1" x="50" y="50" z="0">
<TKP>
<RECT l="1" r="2" t="3" b="4"/>
</TKP>
</M>
<M i="2" x="1" y="1" z="0">
<TKA o="3"/>
</M>
<CTR i="1" n="mask" t="p2d">
<V x="1" y="2" z="0"/>
</CTR>
</IFRM>
<EXIF>
<VREAL n="33437" v="2.8"/>
<VINT n="1" v="2"/>
<VSTR n="271" v="maker"/>
</EXIF>
<EQLZ b="0.5">
<EQPR i="2" ml="-1" w="640" h="480" x="0.5" y="0" dx="1.2e-07" dy="0">
<LUT c="r">
  0   7 255 
</LUT>
</EQPR>
</EQLZ>
</IPLN>
<MPLN img="m.png"/>
<TRNG t="3" f="25"/>
</SHOT>
<MOSAIC n="stitch" sl="1-3 5" gcu="1.01">
<STITCH s1="1" s2="2"/>
<CFRM n="pano" fovx="90"/>
<PAN pf="sph" vw="800" vh="600" extra="x"/>
<RDA w="100" h="50" k="cyl">
<RECT l="0" r="1" t="0" b="1"/>
<CFRM fovx="60"/>
</RDA>
<HZ ef="0">
<R x="2"/>
</HZ>
<HS d="door" tg="new">
<CTR i="0" t="p2d">
<V x="0" y="0" z="0"/>
</CTR>
<URL t="http" a="http://example.org/"/>
</HS>
<CINF sw="0" sh="0"/>
</MOSAIC>
<MTL i="1" n="grey">
<C r="128" g="128" b="128"/>
</MTL>
<MTL i="2" n="tex" a="0.5">
<MAP img="t.png" sl="1-3"/>
<C r="1" g="1" b="1"/>
</MTL>
<SOBJ i="3" n="house">
<XF>
<T x="1"/>
<R z="90"/>
<S x="2" y="2" z="2"/>
<RP x="1"/>
<RPC y="1"/>
<RA z="1"/>
<SP x="1"/>
<SPC y="1"/>
</XF>
<MESH>
<V x="0" y="0" z="0"/>
<V x="1" y="0" z="0"/>
<V x="0" y="1" z="0"/>
<TC u="0" v="0"/>
<TC u="1" v="0"/>
<TC u="0" v="1"/>
<F v="1 2 3" n="1 1 1" t="1 2 3"/>
<N x="0" y="0" z="1"/>
<SE v="1 2"/>
<MG m="1" f="1"/>
</MESH>
<SOBJ i="4" n="line">
<LINE mark="1">
<V x="0" y="0" z="0"/>
<V x="1" y="1" z="1"/>
</LINE>
</SOBJ>
<SOBJ i="5">
<CMESH xrefid="m1" q="2"/>
<L n="kept"/>
</SOBJ>
</SOBJ>
<CFRM n="camera" fovx="40"/>
<RULER n="distance">
<XF>
<T y="1"/>
</XF>
<V x="0" y="0" z="0"/>
<V x="3" y="4" z="0"/>
</RULER>
<PREFS>
<VINT n="i" v="1"/>
<VBOOL n="b" v="1"/>
<VREAL n="r" v="0.5"/>
<VSTR n="s" v="x"/>
<VCLR n="c" r="1" g="2" b="3"/>
<VBLOB n="blob" s="3">
<![CDATA[
AQID
]]>
</VBLOB>
<CFRM n="saved" fovx="50"/>
</PREFS>
<EXPORT ulin="mm"/>
<TRNG t="0" f="24"/>
<ANIM n="Animation Path">
<CFRM n="Key" t="1" fovx="50"/>
</ANIM>
<MGRP n="g" m="2" dv="2">
<FG o="3" f="1-3 5"/>
</MGRP>
<XREF url="loc.tmp" t="locators" id="loc"/>
<FOO bar="1">
<V x="1" y="1" z="1"/>
</FOO>
</ZTML>
)";

// The document literal starts at its root tag, so the expected output is this line joined with it.
// The closing newline has to stay, because the comparison covers every character.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n";

// The UTF-16LE bytes of the document as UTF-8 text.
std::string TextOf(const std::string& bytes) {
    // Joins two bytes into one unit, low byte first: 3C 00 becomes 0x003C, the opening angle
    // bracket. The bound i + 1 < size keeps the second read inside the string, so an odd last byte
    // is dropped and an empty string gives empty text.
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Plain char may be signed, so each byte goes through unsigned char first. Otherwise a low
        // byte such as E9 would widen to a negative int and the OR would fill the upper half with
        // ones. The shift binds tighter than the OR, so only the high byte moves.
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
    }
    return CztString(units).ToUtf8();
}

// Walks the tree depth first, counting the given element itself. Both results build up through
// references across the recursion, so the caller passes an empty set and a zero. Repeated tags
// collapse in the set, while untyped goes up once per element.
void CollectTags(const CxmlElement& element, std::set<std::u16string>& tags, int& untyped) {
    tags.insert(element.GetTag());
    // A failed cast means the element was read without a format class. FOO is the one tag expected
    // to fail it, yet its children are still walked, so the V inside FOO must be typed although
    // its parent is not.
    if (dynamic_cast<const CztmlElement*>(&element) == nullptr && element.GetTag() != u"FOO") {
        ++untyped;
    }
    for (int i = 0; i < element.GetChildCount(); ++i) {
        CollectTags(*element.GetChild(i), tags, untyped);
    }
}

} // namespace

// Checks the classes first, then two round trips: text to document to bytes, and those bytes to a
// second document and back. The literal must therefore stay exactly in the writer's layout,
// including attribute order, number format, the blank after the last number of a FUNC and the
// padding in a LUT.
TEST(ZtmlSceneReader, EveryTagReadsIntoItsClassAndWritesBackByteForByte) {
    ZtmlTestReader reader;
    CztmlDocument document;
    ASSERT_TRUE(reader.Parse(kEveryTag, document));
    ASSERT_NE(document.GetProject(), nullptr);

    std::set<std::u16string> tags;
    int untyped = 0;
    CollectTags(*document.GetRoot(), tags, untyped);
    // The set holds distinct tags, so another V or CFRM in the literal leaves this number alone,
    // while a tag not used there before raises it.
    EXPECT_EQ(tags.size(), 71u); // the 70 tags of the format and one unknown
    EXPECT_EQ(untyped, 0);

    const std::string bytes = ZtDocumentBytes(document, true);
    // Attributes and tags of no class, such as zz, q, extra and FOO, are part of the compared
    // text, so the reader has to keep them and their place among the others.
    EXPECT_EQ(TextOf(bytes), std::string(kDeclaration) + kEveryTag);
    // The second pass starts from the encoded bytes instead of the UTF-8 literal, so it also
    // covers reading the declaration and the two-byte units the writer produced.
    CztmlDocument again;
    ASSERT_TRUE(reader.ParseBytes(bytes, again));
    EXPECT_EQ(ZtDocumentBytes(again, true), bytes);
}

// Reads the same literal through the typed getters. Expected numbers come straight from its
// attributes, so an edit there has to be followed here. Counts and pointers are mostly asserted
// before they are used, so that a misplaced element ends the test instead of being dereferenced.
TEST(ZtmlSceneReader, EveryTagLandsInItsTypedListOrSlot) {
    ZtmlTestReader reader;
    CztmlDocument document;
    ASSERT_TRUE(reader.Parse(kEveryTag, document));
    const CztmlProject* project = document.GetProject();

    // Only the L directly under the root counts. The ones inside CSYS and SOBJ belong to those
    // parents and are checked there.
    ASSERT_EQ(project->GetLocatorCount(), 1);
    const CztmlLocator* locator = project->GetLocator(0);
    EXPECT_EQ(locator->GetKind(), 2);
    EXPECT_TRUE(locator->GetAutomatic());
    // A dash is an inclusive run and a blank separates entries, so "3-6 9" gives 3, 4, 5, 6 and 9.
    EXPECT_EQ(locator->GetShots(), (std::vector<int>{3, 4, 5, 6, 9}));
    ASSERT_EQ(locator->GetPositionCount(), 1);
    EXPECT_EQ(locator->GetPosition(0)->GetZ(), 3.0);
    ASSERT_NE(locator->GetColor(), nullptr);
    EXPECT_EQ(locator->GetColor()->GetRed(), 255); // the first "C" is the colour
    // The P and both C elements: the second C loses the colour slot but remains a child, which is
    // what lets it be written back.
    EXPECT_EQ(locator->GetChildCount(), 3);

    ASSERT_EQ(project->GetReferenceSystemCount(), 1);
    const CztmlReferenceSystem* world = project->GetReferenceSystem(0);
    EXPECT_EQ(world->GetReferenceDistance()->GetDistance(), 2.5);
    ASSERT_EQ(world->GetReferenceAxisCount(), 2);
    EXPECT_EQ(world->GetReferenceAxis(1)->GetAxis(), 2);
    const CztmlCalibrationSystem* calibration = project->GetCalibrationSystem(0);
    ASSERT_EQ(calibration->GetLocatorCount(), 1);
    EXPECT_EQ(calibration->GetLocator(0)->GetName(), u"Triedron_0");
    EXPECT_EQ(calibration->GetReferenceDistance()->GetL2(), 1u);
    EXPECT_EQ(calibration->GetReferenceAxisCount(), 1);

    const CztmlPointRelation* relation = project->GetPointRelation(0);
    EXPECT_EQ(relation->GetType(), 6);
    ASSERT_NE(relation->GetPosition(), nullptr);
    EXPECT_EQ(relation->GetPosition()->GetY(), 2.0);

    // The CCSTR inside CINF is not counted here. It goes to the camera info's own list, checked
    // below.
    ASSERT_EQ(project->GetCameraConstraintCount(), 1);
    const CztmlCameraConstraint* constraint = project->GetCameraConstraint(0);
    EXPECT_EQ(constraint->GetCameraId(), 7u);
    EXPECT_EQ(constraint->GetPosition()->GetT(), 2u);
    ASSERT_EQ(constraint->GetTimeRangeCount(), 1);
    EXPECT_EQ(constraint->GetTimeRange(0)->GetDuration(), 5);

    const CztmlCameraInfo* info = project->GetCameraInfo(0);
    ASSERT_EQ(info->GetCameraConstraintCount(), 1);
    EXPECT_EQ(info->GetCameraConstraint(0)->GetKind(), 2);
    const CztmlFunc* response = info->GetCameraResponse()->GetFunction();
    ASSERT_NE(response, nullptr);
    // This FUNC has no dim, so each number is an item of its own: three numbers, three items.
    EXPECT_EQ(response->GetItemCount(), 3);
    EXPECT_EQ(response->GetItem(1), (std::vector<double>{0.5}));
    const CztmlFunc* distortion = info->GetCameraDistortion()->GetFunction();
    ASSERT_NE(distortion, nullptr);
    // With dim="2" the numbers are taken in pairs: 1 and 2 form item 0, 3.5 and -4 form item 1.
    EXPECT_EQ(distortion->GetItem(1), (std::vector<double>{3.5, -4}));

    const CztmlShot* shot = project->GetShot(0);
    ASSERT_NE(shot->GetTimeRange(), nullptr);
    // The rate tells the ranges apart: this shot's TRNG carries 25 and the one under the root 24,
    // checked further down.
    EXPECT_EQ(shot->GetTimeRange()->GetRate(), 25.0);
    const CztmlImagePlane* plane = shot->GetImagePlane();
    EXPECT_EQ(plane->GetImageFrame(0)->GetContourMask(0)->GetVertexCount(), 1);
    const CztmlEqualizationFunction* equalization = plane->GetEqualizationFunction();
    ASSERT_NE(equalization, nullptr);
    ASSERT_EQ(equalization->GetPairEqualizationCount(), 1);
    const CztmlPairEqualizationFunc* pair = equalization->GetPairEqualization(0);
    // Exact equality holds because "1.2e-07" and the literal 1.2e-7 name the same decimal, and so
    // the same nearest double.
    EXPECT_EQ(pair->GetDx(), 1.2e-7);
    ASSERT_EQ(pair->GetLookupTableCount(), 1);
    EXPECT_EQ(pair->GetLookupTable(0)->GetChannel(), 2);
    // The table text is padded to columns and wrapped in newlines. That white space only separates
    // the values and adds none.
    EXPECT_EQ(pair->GetLookupTable(0)->GetValues(), (std::vector<std::uint8_t>{0, 7, 255}));

    const CztmlMosaic* mosaic = project->GetMosaic();
    ASSERT_NE(mosaic, nullptr);
    // "1-3 5" expands to 1, 2, 3, 5, which makes four serials and puts 5 at index 3.
    EXPECT_EQ(mosaic->GetShotSerialCount(), 4);
    EXPECT_EQ(mosaic->GetShotSerial(3), 5);
    EXPECT_EQ(mosaic->GetStitching(0)->GetS2(), 2u);
    EXPECT_EQ(mosaic->GetCameraFrame(0)->GetName(), u"pano");
    EXPECT_EQ(mosaic->GetPanorama()->GetOutputKind(), 8);
    EXPECT_EQ(mosaic->GetRenderArea()->GetRectangle()->GetRight(), 1.0);
    EXPECT_EQ(mosaic->GetRenderArea()->GetCameraFrame()->GetFovX(), 60.0);
    EXPECT_EQ(mosaic->GetHorizon()->GetRotation()->GetX(), 2.0);
    const CztmlHotSpot* hotSpot = mosaic->GetHotSpot(0);
    EXPECT_EQ(hotSpot->GetContourMask()->GetVertexCount(), 1);
    EXPECT_EQ(hotSpot->GetURLAddress()->GetType(), 1);
    EXPECT_NE(mosaic->GetCameraInfo(), nullptr);

    ASSERT_EQ(project->GetMaterialCount(), 2);
    EXPECT_NE(project->GetMaterial(0)->GetColor(), nullptr);
    EXPECT_EQ(project->GetMaterial(1)->GetColor(), nullptr); // the "MAP" came first
    EXPECT_EQ(project->GetMaterial(1)->GetTextureMap()->GetShots(), (std::vector<int>{1, 2, 3}));

    const CztmlSceneObject* house = project->GetSceneObject(0);
    EXPECT_EQ(house->GetTransform(0).GetScaling()->GetY(), 2.0);
    EXPECT_EQ(house->GetTransform(0).GetScalingCompensation()->GetY(), 1.0);
    const CztmlMesh* mesh = house->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVertexCount(), 3);
    EXPECT_EQ(mesh->GetTextureCoordinateCount(), 3);
    EXPECT_EQ(mesh->GetFace(0)->GetTextureCoordinates(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(mesh->GetNormalCount(), 1);
    EXPECT_EQ(mesh->GetSharpEdge(0)->GetVertices(), (std::vector<int>{1, 2}));
    EXPECT_EQ(mesh->GetMaterialGroup(0)->GetMaterial(), 1u);
    // Nested SOBJ elements belong to the object around them: "line" is index 0 and the unnamed one
    // index 1.
    ASSERT_EQ(house->GetSceneObjectCount(), 2);
    EXPECT_EQ(house->GetSceneObject(0)->GetLine()->GetVertexCount(), 2);
    EXPECT_EQ(house->GetSceneObject(1)->GetCompactMesh()->GetQuality(), 2u);
    EXPECT_EQ(house->GetSceneObject(1)->GetLocatorCount(), 1);

    ASSERT_EQ(project->GetRulerCount(), 1);
    EXPECT_NE(project->GetRuler(0)->GetTransform(), nullptr);
    EXPECT_EQ(project->GetRuler(0)->GetVertex(1)->GetY(), 4.0);
    EXPECT_EQ(project->GetPreferences()->GetCameraFrameCount(), 1);
    EXPECT_EQ(project->GetTimeRange()->GetRate(), 24.0);
    ASSERT_EQ(project->GetAnimationPathCount(), 1);
    EXPECT_EQ(project->GetAnimationPath(0)->GetCameraFrame(0)->GetTime(), 1u);
    const CztmlMappingGroup* group = project->GetMappingGroup(0);
    EXPECT_EQ(group->GetDv(), 2.0);
    EXPECT_EQ(group->GetFaceGroup(0)->GetFaces(), (std::vector<int>{1, 2, 3, 5}));
    // Only the CFRM named "camera" sits directly under the root. Those in the shot, mosaic, render
    // area, preferences and animation path stay with their parents.
    EXPECT_EQ(project->GetCameraFrameCount(), 1);
}

// Covers two cases: an element under a parent that has no place for it, and a second element where
// the parent has a single slot. Both keep their class and their position among the children, but
// no typed getter returns them. White space between tags makes no child, so the indices below
// count elements only.
TEST(ZtmlSceneReader, ElementsUnderOtherParentsArePlainChildren) {
    ZtmlTestReader reader;
    CztmlDocument document;
    ASSERT_TRUE(reader.Parse(R"(<ZTML>
<SOBJ><CFRM n="a"/><TRNG/><MAP/></SOBJ>
<SHOT><TRNG t="1"/><TRNG t="2"/><EQLZ/></SHOT>
<CCSTR><TRNG t="1"/><TRNG t="2"/></CCSTR>
<MOSAIC><SHOT/><PAN/><PAN/></MOSAIC>
<MOSAIC/>
<TRNG t="1"/><TRNG t="2"/>
<MESH><V/></MESH>
<CINF><RESP><FUNC/><FUNC dim="3"/></RESP></CINF>
</ZTML>)",
                             document));
    const CztmlProject* project = document.GetProject();
    const CztmlSceneObject* object = project->GetSceneObject(0);
    // CFRM, TRNG and MAP are all kept. The casts below show that the reader picks the class by tag
    // even where the parent has no use for it.
    EXPECT_EQ(object->GetChildCount(), 3);
    EXPECT_NE(dynamic_cast<const CztmlCameraFrame*>(object->GetChild(0)), nullptr);
    EXPECT_NE(dynamic_cast<const CztmlTimeRange*>(object->GetChild(1)), nullptr);
    EXPECT_EQ(project->GetCameraFrameCount(), 0);

    const CztmlShot* shot = project->GetShot(0);
    // The first TRNG takes the slot. The second, and the EQLZ that stands outside an image plane,
    // are just children, hence three in all.
    EXPECT_EQ(shot->GetTimeRange()->GetStart(), 1);
    EXPECT_EQ(shot->GetChildCount(), 3);
    // A constraint holds a list of ranges where a shot has one slot, so here both TRNG elements
    // are reachable.
    EXPECT_EQ(project->GetCameraConstraint(0)->GetTimeRangeCount(), 2);

    const CztmlMosaic* mosaic = project->GetMosaic();
    // Index 3 follows SOBJ, SHOT and CCSTR. The second MOSAIC, at index 4, does not replace the
    // first.
    EXPECT_EQ(mosaic, project->GetChild(3));
    EXPECT_EQ(mosaic->GetPanorama(), mosaic->GetChild(1));
    // The SHOT inside the mosaic is not added to the project's shots.
    EXPECT_EQ(project->GetShotCount(), 1);
    EXPECT_EQ(project->GetTimeRange()->GetStart(), 1);
    EXPECT_EQ(project->GetTimeRange(), project->GetChild(5));

    // A "MESH" under the root is no object's mesh, yet its own children are typed.
    const auto* mesh = dynamic_cast<const CztmlMesh*>(project->GetChild(7));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVertexCount(), 1);
    const CztmlCameraResponse* response = project->GetCameraInfo(0)->GetCameraResponse();
    EXPECT_EQ(response->GetFunction(), response->GetChild(0));
}

// Feeds empty, odd and out-of-range attribute text. Nothing here makes the parse fail: each value
// turns into some number or list, and the checks pin which one.
TEST(ZtmlSceneReader, AttributeTextConverts) {
    ZtmlTestReader reader;
    CztmlDocument document;
    ASSERT_TRUE(reader.Parse(R"(<ZTML>
<L u=""/><L u="zz" v="2 3" v2="x"/><L u="a" a="true"/><L uo="2"/>
<PREL t="q" is="?"/>
<MOSAIC><PAN pf="" if="bmp" cx="nope"/><HS tg="x"><URL t="bogus"/></HS><RDA k="fish"/></MOSAIC>
<MTL><C r="300" g="-1" b="12"/></MTL>
<SOBJ><MESH><F v="1-3" n="4 4-6" t=""/><SE v="5-3"/></MESH></SOBJ>
<SHOT><IPLN><EQLZ><EQPR><LUT c="k">12,300</LUT></EQPR></EQLZ></IPLN></SHOT>
</ZTML>)",
                             document));
    const CztmlProject* project = document.GetProject();
    // Empty text and the unknown "zz" both read as 3, while "k" gives 2 in the test above and "a"
    // gives 4 below.
    EXPECT_EQ(project->GetLocator(0)->GetKind(), 3);
    EXPECT_EQ(project->GetLocator(1)->GetKind(), 3);
    EXPECT_EQ(project->GetLocator(1)->GetShots(), (std::vector<int>{2, 3}));
    // The unknown "zz" is not written back, whereas the unknown attribute v2 is. Two neighbouring
    // numbers stay "2 3" and are not joined into a run.
    EXPECT_EQ(Xml(*project->GetLocator(1)), "<L v=\"2 3\" v2=\"x\"/>\n");
    EXPECT_EQ(project->GetLocator(2)->GetKind(), 4);
    // The text "true" does not count as set, while a="1" does in the test above.
    EXPECT_FALSE(project->GetLocator(2)->GetAutomatic());
    EXPECT_FALSE(project->GetLocator(2)->GetUnknownOrigin());
    EXPECT_TRUE(project->GetLocator(3)->GetUnknownOrigin());
    EXPECT_EQ(project->GetPointRelation(0)->GetType(), 0);
    EXPECT_EQ(project->GetPointRelation(0)->GetState(), 1);

    const CztmlMosaic* mosaic = project->GetMosaic();
    EXPECT_EQ(mosaic->GetPanorama()->GetOutputKind(), 9);
    EXPECT_EQ(mosaic->GetPanorama()->GetImageFormat(), 1);
    // Text that is no number gives 2 here, not zero.
    EXPECT_EQ(mosaic->GetPanorama()->GetCx(), 2);
    EXPECT_EQ(mosaic->GetHotSpot(0)->GetTarget(), 1);
    EXPECT_EQ(mosaic->GetHotSpot(0)->GetURLAddress()->GetType(), 0);
    EXPECT_EQ(mosaic->GetRenderArea()->GetProjection(), 1);

    const CztmlColor* colour = project->GetMaterial(0)->GetColor();
    // Channels wrap to a byte instead of being clamped: 300 - 256 = 44, and -1 becomes 255.
    EXPECT_EQ(colour->GetRed(), 44);
    EXPECT_EQ(colour->GetGreen(), 255);
    EXPECT_EQ(colour->GetBlue(), 12);

    // Every list reads runs, those of faces and sharp edges too; a falling run gives its start.
    const CztmlMesh* mesh = project->GetSceneObject(0)->GetMesh();
    EXPECT_EQ(mesh->GetFace(0)->GetVertices(), (std::vector<int>{1, 2, 3}));
    // Repeats are kept: "4 4-6" gives the single 4 and then the run 4, 5, 6.
    EXPECT_EQ(mesh->GetFace(0)->GetNormals(), (std::vector<int>{4, 4, 5, 6}));
    EXPECT_TRUE(mesh->GetFace(0)->GetTextureCoordinates().empty());
    EXPECT_EQ(mesh->GetSharpEdge(0)->GetVertices(), (std::vector<int>{5}));

    const CztmlLookupTable* table = project->GetShot(0)
                                        ->GetImagePlane()
                                        ->GetEqualizationFunction()
                                        ->GetPairEqualization(0)
                                        ->GetLookupTable(0);
    EXPECT_EQ(table->GetChannel(), 1);
    // A comma separates values just as white space does, and 300 wraps to 44 as it does for
    // colours.
    EXPECT_EQ(table->GetValues(), (std::vector<std::uint8_t>{12, 44}));
}

// Goes the other way round: the document is built through the Add methods, written, read and
// written again. The pointers kept from building are used up to the end, so the built document has
// to outlive the checks.
TEST(ZtmlSceneReader, BuiltDocumentReadsBackTheSame) {
    CztmlDocument written;
    CztmlProject* project = written.CreateProject();
    CztmlSceneObject* object = project->AddSceneObject();
    object->SetIndex(3);
    CztmlMesh* mesh = object->AddMesh();
    for (int i = 0; i < 3; ++i) {
        CztmlVertex* vertex = mesh->AddVertex();
        // Values such as 0.1 and one third have no exact binary form, which makes them a test of
        // how many digits the writer emits.
        vertex->SetX(i * 0.1);
        vertex->SetY(1.0 / 3.0);
    }
    CztmlFace* face = mesh->AddFace();
    for (const int v : {1, 2, 3}) {
        face->AddVertex(v);
    }
    mesh->AddSharpEdge(); // empty: left out
    CztmlFunc* response = project->AddCameraInfo()->AddCameraResponse()->AddFunction();
    // 25 items running from 0 to 1 in steps of 1/24.
    for (int i = 0; i < 25; ++i) {
        response->AddItem({i / 24.0});
    }
    CztmlPairEqualizationFunc* pair =
        project->AddShot()->AddImagePlane()->AddEqualizationFunction()->AddPairEqualization();
    CztmlLookupTable* table = pair->AddLookupTable();
    // The counter is an int on purpose: a byte would wrap from 255 to 0 and the loop would not
    // end. Every byte value enters the table once.
    for (int v = 0; v < 256; ++v) {
        table->AppendByte(static_cast<std::uint8_t>(v));
    }

    const std::string bytes = ZtDocumentBytes(written, true);
    ZtmlTestReader reader;
    CztmlDocument read;
    ASSERT_TRUE(reader.ParseBytes(bytes, read));
    const CztmlMesh* again = read.GetProject()->GetSceneObject(0)->GetMesh();
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->GetVertexCount(), 3);
    // Compared exactly, so the vertex text must carry enough digits to restore the same double.
    // Six decimals would turn one third into 0.333333 and fail the next check.
    EXPECT_EQ(again->GetVertex(2)->GetX(), 2 * 0.1);
    EXPECT_EQ(again->GetVertex(2)->GetY(), 1.0 / 3.0);
    EXPECT_EQ(again->GetFace(0)->GetVertices(), (std::vector<int>{1, 2, 3}));
    // The built mesh still holds its empty edge. It disappears in writing, so the mesh read back
    // has none.
    EXPECT_EQ(again->GetSharpEdgeCount(), 0);
    const CztmlFunc* curve = read.GetProject()->GetCameraInfo(0)->GetCameraResponse()->GetFunction();
    ASSERT_EQ(curve->GetItemCount(), 25);
    // 7 / 24 is 0.2916666..., written as 0.291667. The error of about 3.3e-7 stays below half a
    // unit of the sixth decimal, 5e-7.
    EXPECT_NEAR(curve->GetItem(7)[0], 7 / 24.0, 5e-7); // six decimals
    const CztmlLookupTable* values = read.GetProject()
                                         ->GetShot(0)
                                         ->GetImagePlane()
                                         ->GetEqualizationFunction()
                                         ->GetPairEqualization(0)
                                         ->GetLookupTable(0);
    EXPECT_EQ(values->GetValues(), table->GetValues());
    // The bytes match although the curve lost digits, since a value already rounded to six
    // decimals prints the same again.
    EXPECT_EQ(ZtDocumentBytes(read, true), bytes);
}
