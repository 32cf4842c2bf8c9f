/*
 * Checks how a project document's scene content gets into a database and back out: meshes, lines,
 * rulers, cameras, materials, mapping groups, world spaces and point constraints. The tests wrap
 * an XML fragment with Document, write it to a test folder, load it with loadProjectDocument and
 * inspect the result, and many then save with saveProject and search the XML or load it again. The
 * fixture's tests work with a fake scene whose nodes keep the values they were given and whose
 * members a test sets beforehand; the SceneGraphDocumentScene tests use the scene graph's own
 * nodes. There, the Describe functions turn a database into text, so that a round trip is a
 * comparison of two strings.
 */
#include "docio/ztDocumentScene.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztCalibElement.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMappingGroup.h"
#include "database/elements/ztMaterial.h"
#include "database/elements/ztMonoCalibrationManip.h"
#include "database/elements/ztProperty.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztXreference.h"
#include "docio/ztExportProject.h"
#include "docio/ztExportScene.h"
#include "docio/ztImportScene.h"
#include "docio/ztLoadProject.h"
#include "docio/ztSaveProject.h"
#include "foundation/ztFileWatcher.h"
#include "foundation/ztNotify.h"
#include "foundation/ztPath.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztHDRSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgTexture.h"
#include "scenegraph/sgTransformed.h"
#include "tests/docio/ztFakeDocumentScene.h"
#include "tests/foundation/ztTestFiles.h"
#include "tests/scenegraph/editTestSupport.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The body goes in as raw XML, so a test must escape it itself. The version decides which reading
// rules apply, such as whether object ids are kept; the path attribute is a fixed text and not
// where the file is written.
std::string Document(const std::string& version, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZTML v=\"" + version + "\" path=\"/p/s.3dp\">" +
           body + "</ZTML>\n";
}

// The XML without its line ends, to find elements with their children.
std::string Flat(std::string xml) {
    // Only line feeds go; other white space stays. Expected fragments must therefore match the
    // writer's spacing inside a tag, while neighbouring elements can be searched for as one
    // string.
    std::erase(xml, '\n');
    return xml;
}

class ShotMaker : public CztCreateShotHandler {
public:
    CztShot* CreateShot() override { return new CztShot; }
};

// A mesh of three triangles over five vertices.
const std::string kMesh = "<MESH><V x=\"0\"/><V x=\"1\"/><V y=\"1\"/><V z=\"1\"/><V x=\"2\"/>"
                          "<F v=\"1 2 3\"/><F v=\"1 3 4\"/><F v=\"2 3 5\"/>";

// The shared ground of the tests on the fake scene: a folder of its own for each test, numbered
// documents to load, and one name for the saved one. The database is not part of it, so a test can
// load into several and compare them.
class DocumentSceneTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_files.IsValid()); }

    CztString Write(const std::string& version, const std::string& body) {
        // The counter is raised before use, so a test's first document is d1.3dp. The tests that
        // lay out a sidecar folder before loading rely on that name.
        const CztString path = m_files / CztString("d" + std::to_string(++m_nWritten) + ".3dp");
        EXPECT_TRUE(ZtTestWrite(path, Document(version, body)));
        return path;
    }
    // Writes the body as a new document and loads it, with the error output captured around the
    // load alone. err receives that text whether the load succeeds or not, so a test can check the
    // reported cause; scope and group go on to the loader unchanged.
    bool Load(CztDatabase& database, const std::string& version, const std::string& body,
              std::string* err = nullptr, int scope = -1, CsgGroup* group = nullptr) {
        const CztString path = Write(version, body);
        ::testing::internal::CaptureStderr();
        const bool loaded = loadProjectDocument(database, path, scope, group);
        const std::string text = ::testing::internal::GetCapturedStderr();
        if (err != nullptr) {
            *err = text;
        }
        return loaded;
    }
    // Saves uncompressed and gives the XML.
    bool Save(CztDatabase& database, std::string& xml, std::string* err = nullptr) {
        // saveProject hands the XML back through this string, so the file need not be read. The
        // target is always saved.3dp, which a later Save in the same test overwrites; the last
        // argument, false, leaves out sidecars and cross-references.
        CztString text;
        ::testing::internal::CaptureStderr();
        const bool saved =
            saveProject(database, m_files / CztString(u"saved.3dp"), 2, -1, true, false, &text, false);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        if (err != nullptr) {
            *err = errors;
        }
        xml = Flat(text.ToUtf8());
        return saved;
    }

    CztFakeDocumentScene m_scene;
    ZtTestFolder m_files;
    int m_nWritten = 0;
};

// One document holds objects that make nodes and objects that must not. House carries a transform,
// named properties, a mesh, a child mesh and a child line; Empty, Dot and Group show what is
// passed over without failing the load.
TEST_F(DocumentSceneTest, SceneObjectsWithTheirMeshesChildrenAndTransforms) {
    const std::string body =
        "<MTL i=\"3\" n=\"Paint\"><C r=\"10\" g=\"20\" b=\"30\"/></MTL>"
        "<SOBJ i=\"5\" n=\"House\"><XF><T x=\"1\" y=\"2\" z=\"3\"/><R z=\"90\"/><S x=\"2\"/></XF>"
        "<VBOOL n=\"lit\" v=\"1\"/><VINT n=\"count\" v=\"7\"/><VREAL n=\"w\" v=\"0.5\"/><VSTR n=\"tag\" "
        "v=\"roof\"/>" +
        kMesh +
        "<MG m=\"3\" f=\"0 1 3 9\"/></MESH>"
        "<SOBJ i=\"6\" n=\"Door\"><MESH><V/><V x=\"1\"/><V y=\"1\"/><F v=\"1 2 3\"/></MESH></SOBJ>"
        "<SOBJ i=\"7\" n=\"Edge\"><LINE><V/><V x=\"4\"/></LINE></SOBJ></SOBJ>"
        "<SOBJ i=\"8\" n=\"Empty\"><MESH><V/></MESH></SOBJ>"
        "<SOBJ i=\"9\" n=\"Dot\"><LINE><V/></LINE></SOBJ>"
        "<SOBJ n=\"Group\"><SOBJ i=\"12\"><MESH><V/><F v=\"1\"/></MESH></SOBJ></SOBJ>";
    CztDatabase database(false);
    m_scene.m_dTextureAspect = 2.0;
    std::string err;
    ASSERT_TRUE(Load(database, "1.4.10", body, &err)) << err;

    const auto meshes = CztFakeDocumentScene::NodesOf(database, CztSceneNodeKind::kMesh);
    ASSERT_EQ(meshes.size(), 2u); // the mesh without faces makes nothing; a group's children are not read
    // The two meshes are told apart by name, so the checks do not lean on the order in which the
    // database lists them.
    CztFakeSceneNode* house = meshes[0]->m_sName == CztString(u"House") ? meshes[0] : meshes[1];
    CztFakeSceneNode* door = house == meshes[0] ? meshes[1] : meshes[0];
    // A kept document serial becomes the low part of the entity id: i="5" gives 0x04000005.
    EXPECT_EQ(house->m_nId, 0x04000005);
    EXPECT_EQ(door->m_nId, 0x04000006);
    EXPECT_EQ(door->m_pParent, house);
    EXPECT_EQ(house->m_faces.size(), 3u);
    EXPECT_DOUBLE_EQ(house->m_transform.translation.y, 2.0);
    // The document gives angles in degrees and the scene holds radians, so z="90" arrives as half
    // of pi.
    EXPECT_NEAR(house->m_transform.rotation.z, kPi / 2, 1e-12);
    EXPECT_DOUBLE_EQ(house->m_transform.scaling.x, 2.0);
    // An axis missing from "S" reads as 1 and not 0; the document only names x.
    EXPECT_DOUBLE_EQ(house->m_transform.scaling.y, 1.0);
    // A part the document does not name stays unset instead of being applied with a default value.
    EXPECT_FALSE(house->m_appliedParts.rotationPivot.has_value());
    ASSERT_EQ(house->GetNamedPropertyCount(), 4);
    EXPECT_TRUE(dynamic_cast<CztBoolProperty*>(house->GetNamedProperty(0))->m_bValue);
    EXPECT_EQ(dynamic_cast<CztIntProperty*>(house->GetNamedProperty(1))->m_nValue, 7);
    EXPECT_DOUBLE_EQ(dynamic_cast<CztDoubleProperty*>(house->GetNamedProperty(2))->m_dValue, 0.5);
    EXPECT_EQ(dynamic_cast<CztStringProperty*>(house->GetNamedProperty(3))->m_sValue, CztString(u"roof"));

    // The material group: faces 1 and 3; 0 and 9 name no face.
    ASSERT_EQ(database.GetMappingGroups().Count(), 1);
    const CztMappingGroup& group = *database.GetMappingGroups().Current();
    EXPECT_EQ(group.GetMode(), 2);
    EXPECT_EQ(group.GetMaterialId(), database.GetMaterials().Current()->m_nId);
    // Face numbers in the document start at 1, and the list here at 0. "0 1 3 9" on three faces
    // thus marks entries 0 and 2, and the middle face keeps -1, meaning no group.
    EXPECT_EQ(house->m_faceGroups, (std::vector<std::int32_t>{group.m_nId, -1, group.m_nId}));

    // The child "Edge" makes a polyline and, under a mesh, a group too; "Dot" has one point only.
    const auto lines = CztFakeDocumentScene::NodesOf(database, CztSceneNodeKind::kLine);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->m_nId, 0x04000007); // the polyline came first and took the document's id
    EXPECT_EQ(lines[0]->m_points.size(), 2u);
    const auto groups = CztFakeDocumentScene::NodesOf(database, CztSceneNodeKind::kGroup);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_NE(groups[0]->m_nId, 0x04000007);
    EXPECT_EQ(groups[0]->m_pParent, house);
    // The scene is given pairs of document serial and database id: the material written as i="3"
    // and the id it received here.
    EXPECT_EQ(m_scene.m_materialIds, (std::vector<std::pair<std::uint32_t, std::int32_t>>{
                                         {3u, database.GetMaterials().Current()->m_nId}}));
}

// Documents from 1.3.3 on keep their object ids if these are free. In 1.3.2 serial 5 is not
// carried over, and in the third case the id is already in use, so the mesh has to get another one
// without the load failing.
TEST_F(DocumentSceneTest, SceneObjectIdsByVersion) {
    // kMesh leaves its "MESH" element open, so that a test can append mapping groups before
    // closing it.
    const std::string body = "<SOBJ i=\"5\" n=\"A\">" + kMesh + "</MESH></SOBJ>";
    const struct {
        const char* version;
        bool taken;
        bool keepsId;
    } cases[] = {{"1.3.2", false, false}, {"1.3.3", false, true}, {"1.3.3", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.taken ? " taken" : ""));
        CztDatabase database(false);
        if (c.taken) {
            // A group node occupies the id before the load, which forces the conflict.
            ASSERT_TRUE(
                database.AddEntityWithId(new CztFakeSceneNode(CztSceneNodeKind::kGroup), 0x04000005, false));
        }
        ASSERT_TRUE(Load(database, c.version, body));
        const auto meshes = CztFakeDocumentScene::NodesOf(database, CztSceneNodeKind::kMesh);
        ASSERT_EQ(meshes.size(), 1u);
        EXPECT_EQ(meshes[0]->m_nId == 0x04000005, c.keepsId);
    }
}

TEST_F(DocumentSceneTest, CompactMeshesRulersAndTheirFailures) {
    const std::string xref = "<XREF url=\"parts/m.bin\" t=\"mesh\" id=\"m1\"/>";
    const std::string cmesh =
        "<SOBJ i=\"4\" n=\"Scan\"><CMESH xrefid=\"m1\" q=\"3\" b=\"kept\"/><XF><T x=\"5\"/></XF></SOBJ>";
    const std::string rulers = "<RULER n=\"d\"><XF><T z=\"1\"/></XF><V/><V x=\"3\"/></RULER>"
                               "<RULER n=\"a\"><V/><V x=\"1\"/><V y=\"1\"/></RULER>";
    const struct {
        const char* what;
        std::string version;
        std::string body;
        // Only a malformed ruler refuses the whole load: a wrong number of points or a coordinate
        // that overflows a double. A compact mesh that is too early for its version or lacks its
        // cross-reference is left out, and the load still succeeds.
        bool loads;
        int compactMeshes;
        int rulers;
        const char* cause;
    } cases[] = {
        {"compact mesh and rulers", "1.4.10", xref + cmesh + rulers, true, 1, 2, ""},
        {"compact mesh before 1.4.9", "1.4.8", xref + cmesh, true, 0, 0, ""},
        {"compact mesh without its cross-reference", "1.4.10", cmesh, true, 0, 0, ""},
        {"ruler of four points", "1.4.10", "<RULER><V/><V/><V/><V/></RULER>", false, 0, 0,
         "ruler has 4 points"},
        {"ruler point beyond a double", "1.4.10", "<RULER><V x=\"1e999\"/><V/></RULER>", false, 0, 0,
         "element \"V\" attribute \"x\""},
        // "nan" is no number of the format: it reads as 0.
        {"ruler point not a number", "1.4.10", "<RULER><V x=\"nan\"/><V/></RULER>", true, 0, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CztDatabase database(false);
        std::string err;
        EXPECT_EQ(Load(database, c.version, c.body, &err), c.loads) << err;
        // An empty cause is found at the start of any text, so the cases without one demand
        // nothing of the error output.
        EXPECT_NE(err.find(c.cause), std::string::npos) << err;
        const auto meshes = CztFakeDocumentScene::NodesOf(database, CztSceneNodeKind::kCompactMesh);
        EXPECT_EQ(static_cast<int>(meshes.size()), c.compactMeshes);
        // Two points make a distance ruler and three an angle ruler, two different node kinds; the
        // table counts them together.
        EXPECT_EQ(static_cast<int>(
                      CztFakeDocumentScene::NodesOf(database, CztSceneNodeKind::kDistanceRuler).size() +
                      CztFakeDocumentScene::NodesOf(database, CztSceneNodeKind::kAngleRuler).size()),
                  c.rulers);
        if (!meshes.empty()) {
            EXPECT_EQ(meshes[0]->m_nId, 0x04000004);
            EXPECT_EQ(meshes[0]->m_compactMesh.quality, 3);
            EXPECT_EQ(meshes[0]->m_compactMesh.keptText, CztString(u"kept"));
            // The node holds the database id of the cross-reference, not the document's "m1";
            // looking it up must lead back to that name.
            EXPECT_EQ(database.GetXreference(meshes[0]->m_compactMesh.xrefId)->GetReferenceId(),
                      CztString(u"m1"));
            EXPECT_DOUBLE_EQ(meshes[0]->m_transform.translation.x, 5.0);
        }
    }
}

class FileUpdates : public CztSubscriber {
public:
    FileUpdates() { Subscribe(CztFileUpdatedNotifier::kTypeId, 0); }
    void OnNotify(CztNotifier& notifier) override {
        // The static cast relies on the constructor's subscription to this one notifier type.
        const auto& updated = static_cast<CztFileUpdatedNotifier&>(notifier);
        for (const CztString& path : updated.GetPaths()) {
            m_paths.push_back(path.ToUtf8() + " " + std::to_string(updated.GetCode()));
        }
    }
    std::vector<std::string> m_paths;
};

TEST_F(DocumentSceneTest, CompactMeshDataFileIsLookedForInTheSidecarFolder) {
    // The next document written is d1.3dp; its sidecar folder is d1.
    ASSERT_TRUE(ZtMakeFolders(m_files / CztString(u"d1")));
    ASSERT_TRUE(ZtTestWrite(m_files / CztString(u"d1/m.bin"), "mesh"));
    FileUpdates updates;
    CztDatabase database(false);
    std::string err;
    // The url is a bare file name, so the loader has to find the folder itself: it takes the
    // document's name without its extension, here d1.
    ASSERT_TRUE(Load(database, "1.4.10",
                     "<XREF url=\"m.bin\" t=\"mesh\" id=\"m1\"/><SOBJ i=\"4\"><CMESH xrefid=\"m1\"/></SOBJ>",
                     &err))
        << err;
    // Comparing the whole list also shows that exactly one notice was sent, with code 99.
    EXPECT_EQ(updates.m_paths,
              (std::vector<std::string>{(m_files / CztString(u"d1/m.bin")).ToUtf8() + " 99"}));
}

// A full save and load for a compact mesh. Unlike the fixture's Save it has to write sidecars and
// cross-references, because the compact mesh names its data file through a cross-reference and
// would not be made again without it.
TEST_F(DocumentSceneTest, CompactMeshKeepsItsDataFileThroughASaveAndALoad) {
    ASSERT_TRUE(ZtMakeFolders(m_files / CztString(u"d1")));
    ASSERT_TRUE(ZtTestWrite(m_files / CztString(u"d1/m.bin"), "mesh"));
    CztDatabase first(false);
    std::string err;
    ASSERT_TRUE(Load(first, "1.4.10",
                     "<XREF url=\"m.bin\" t=\"mesh\" id=\"m1\"/>"
                     "<SOBJ i=\"4\" n=\"Scan\"><CMESH xrefid=\"m1\" q=\"3\" b=\"kept\"/>"
                     "<XF><T x=\"5\"/><R z=\"90\"/></XF></SOBJ>",
                     &err))
        << err;

    // The kernel's save: compressed, with sidecars and cross-references.
    const CztString saved = m_files / CztString(u"saved.3dp");
    CztString text;
    ::testing::internal::CaptureStderr();
    // Calls saveProject directly instead of using Save: the fifth argument is false for a
    // compressed file and the last is true for sidecars and cross-references.
    const bool written = saveProject(first, saved, 2, -1, false, false, &text, true);
    err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(written) << err;
    const std::string xml = Flat(text.ToUtf8());
    // The document now names the data file by its place among the saved sidecars, not by the bare
    // m.bin that was loaded; the type and the reference id stay the same.
    EXPECT_NE(xml.find("<XREF url=\"2.1.0/XREF/m.bin\" t=\"mesh\" id=\"m1\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<CMESH xrefid=\"m1\" q=\"3\" b=\"kept\"/>"), std::string::npos) << xml;

    CztDatabase second(false);
    ::testing::internal::CaptureStderr();
    const bool loaded = loadProjectDocument(second, saved, -1, nullptr);
    err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded) << err;
    const auto before = CztFakeDocumentScene::NodesOf(first, CztSceneNodeKind::kCompactMesh);
    const auto after = CztFakeDocumentScene::NodesOf(second, CztSceneNodeKind::kCompactMesh);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    // The object's serial 4 is free in the new database, so the node gets the same id in both.
    EXPECT_EQ(after[0]->m_nId, before[0]->m_nId);
    EXPECT_EQ(after[0]->m_sName, CztString(u"Scan"));
    EXPECT_EQ(after[0]->m_compactMesh.quality, 3);
    EXPECT_EQ(after[0]->m_compactMesh.keptText, CztString(u"kept"));
    EXPECT_DOUBLE_EQ(after[0]->m_transform.translation.x, 5.0);
    EXPECT_NEAR(after[0]->m_transform.rotation.z, kPi / 2, 1e-12);
    const CztXreference* a = first.GetXreference(before[0]->m_compactMesh.xrefId);
    const CztXreference* b = second.GetXreference(after[0]->m_compactMesh.xrefId);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetReferenceId(), CztString(u"m1"));
    EXPECT_EQ(b->GetUrl(), a->GetUrl());
    EXPECT_EQ(b->GetPartKind(), CztXreference::kPartMesh);
}

// Four "MTL" elements cover a colour with opacity, a texture taken from shots, a texture naming an
// absent shot, and a repeated serial. The same body is then loaded with a narrower scope and with
// a scene that builds no meshes.
TEST_F(DocumentSceneTest, MaterialsAndTheirTextures) {
    const std::string body = "<SHOT i=\"1\"><IPLN/></SHOT><SHOT i=\"2\"><IPLN/></SHOT>"
                             "<MTL i=\"1\" n=\"A\" a=\"0.25\"><C r=\"1\" g=\"2\" b=\"3\"/></MTL>"
                             "<MTL i=\"2\" n=\"B\"><MAP img=\"tex/b.png\" sl=\"1-2\"/><C r=\"9\"/></MTL>"
                             "<MTL i=\"3\" n=\"C\"><MAP img=\"c.png\" sl=\"1 5\"/></MTL>"
                             "<MTL i=\"1\" n=\"A2\"/>";
    CztDatabase database(false);
    ShotMaker shots;
    database.SetCreateShotHandler(&shots);
    std::string err;
    ASSERT_TRUE(Load(database, "1.4.10", body, &err)) << err;
    std::vector<CztFakeMaterial*> materials;
    for (auto it = database.GetMaterials(); !it.IsDone(); it.Next()) {
        materials.push_back(dynamic_cast<CztFakeMaterial*>(it.Current()));
    }
    ASSERT_EQ(materials.size(), 4u);
    // The document stores opacity and the material transparency: a="0.25" gives 1 - 0.25 = 0.75.
    EXPECT_DOUBLE_EQ(materials[0]->m_data.transparency, 0.75);
    EXPECT_EQ(materials[0]->m_data.colour[2], 3);
    // A texture and a colour: the first in the document wins.
    const CztFakeSceneNode* extracted = CztFakeDocumentScene::Node(materials[1]->m_data.texture);
    ASSERT_NE(extracted, nullptr);
    EXPECT_FALSE(materials[1]->m_data.hasColour);
    // The shot list "1-2" is a range and expands to shots 1 and 2, given as their database ids. In
    // "1 5" further down, shot 5 does not exist, which turns that material's texture into a plain
    // one.
    EXPECT_EQ(extracted->m_texture.sourceShots, (std::vector<std::int32_t>{0x01000001, 0x01000002}));
    // A shot the document lacks gives a plain file texture.
    const CztFakeSceneNode* plain = CztFakeDocumentScene::Node(materials[2]->m_data.texture);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->m_sources.empty());
    // Textures became entities; two "MTL" of one "i" map it to the second.
    EXPECT_GE(plain->m_nId, 0);
    EXPECT_GE(extracted->m_nId, 0);
    // Four materials but three pairs, because serial 1 occurs twice and the later material takes
    // over its entry.
    ASSERT_EQ(m_scene.m_materialIds.size(), 3u);
    EXPECT_EQ(m_scene.m_materialIds[0], (std::pair<std::uint32_t, std::int32_t>{1u, materials[3]->m_nId}));

    // Scope 1 reads no shots, so texture shot lists are not looked at; no mesh factory: no materials.
    CztDatabase scoped(false);
    // The body lists two shots, but this scope does not read them. All four materials must still
    // load, although the shot lists then name shots the database lacks.
    ASSERT_TRUE(Load(scoped, "1.4.10", body, nullptr, 1));
    EXPECT_EQ(scoped.GetMaterials().Count(), 4);
    m_scene.m_bBuildsMeshes = false;
    CztDatabase bare(false);
    ASSERT_TRUE(Load(bare, "1.4.10", body, nullptr, 1));
    EXPECT_EQ(bare.GetMaterials().Count(), 0);
}

TEST_F(DocumentSceneTest, DefaultMaterialsOfOtherProgramsAreDropped) {
    const std::string body = "<MTL i=\"1\" n=\"Our Default Material 2\"><C/></MTL><MTL i=\"2\" n=\"Brick\"/>"
                             "<SOBJ i=\"4\">" +
                             kMesh + "</MESH></SOBJ><MGRP m=\"1\"><FG o=\"4\" f=\"1\"/></MGRP>";
    CztDatabase database(false);
    std::string err;
    ASSERT_TRUE(Load(database, "1.4.10", body, &err)) << err;
    ASSERT_EQ(database.GetMaterials().Count(), 1);
    EXPECT_EQ(database.GetMaterials().Current()->m_sName, CztString(u"Brick"));
    ASSERT_EQ(database.GetMappingGroups().Count(), 1);
    // The mapping group outlives the dropped material. Its m="1" now leads nowhere, and -1 stands
    // for no material.
    EXPECT_EQ(database.GetMappingGroups().Current()->GetMaterialId(), -1);
}

// Each case loads the same two meshes, serials 4 and 9, and one material, and varies only the
// "MGRP" element. The checks cover its scales, its mode and which faces of which mesh it takes.
TEST_F(DocumentSceneTest, MappingGroupsOfTheDocument) {
    const std::string meshes =
        "<SOBJ i=\"4\">" + kMesh + "</MESH></SOBJ><SOBJ i=\"9\">" + kMesh + "</MESH></SOBJ>";
    const struct {
        const char* what;
        std::string version;
        std::string group;
        // Scale is dv, and ratio is du divided by dv: du="2" dv="4" gives scale 4 and ratio 0.5.
        // With dv="0" there is no quotient, so both keep their default of 1.
        float scale;
        float ratio;
        // 1 comes from s="1", even if a material is named too; 2 means the group has a material
        // and no s="1"; 0 is neither. The negative value marks the case in which no group may be
        // made.
        int mode;
        // These indices start at 0 while the document counts from 1. "0 2-3 3 8" gives {1, 2}: the
        // range names faces 2 and 3, the second 3 changes nothing, and 0 and 8 name no face.
        std::vector<int> faces; // of the first mesh in the document, by group membership
        // In the 1.3.2 case o="2" means the second object in the document, although its serial is
        // 9. Read as a serial it would name no object, and the group would be missing.
        std::vector<int> secondFaces;
    } cases[] = {
        {"scales",
         "1.4.10",
         "<MGRP n=\"g\" du=\"2\" dv=\"4\"><FG o=\"4\" f=\"1 3\"/></MGRP>",
         4.0f,
         0.5f,
         0,
         {0, 2},
         {}},
        {"zero dv keeps the defaults",
         "1.4.10",
         "<MGRP dv=\"0\"><FG o=\"9\" f=\"2\"/></MGRP>",
         1.0f,
         1.0f,
         0,
         {},
         {1}},
        {"planar",
         "1.4.10",
         "<MGRP s=\"1\" m=\"7\"><FG o=\"4\" f=\"0 2-3 3 8\"/></MGRP>",
         1.0f,
         1.0f,
         1,
         {1, 2},
         {}},
        {"with its material", "1.4.10", "<MGRP m=\"7\"><FG o=\"4\" f=\"1\"/></MGRP>", 1.0f, 1.0f, 2, {0}, {}},
        {"unknown object", "1.4.10", "<MGRP><FG o=\"5\" f=\"1\"/></MGRP>", 0.0f, 0.0f, -1, {}, {}},
        {"ordinals before 1.3.3", "1.3.2", "<MGRP><FG o=\"2\" f=\"1\"/></MGRP>", 1.0f, 1.0f, 0, {}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CztDatabase database(false);
        std::string err;
        ASSERT_TRUE(Load(database, c.version, "<MTL i=\"7\"/>" + meshes + c.group, &err)) << err;
        const auto nodes = CztFakeDocumentScene::NodesOf(database, CztSceneNodeKind::kMesh);
        ASSERT_EQ(nodes.size(), 2u);
        if (c.mode < 0) {
            EXPECT_EQ(database.GetMappingGroups().Count(), 0);
            continue;
        }
        ASSERT_EQ(database.GetMappingGroups().Count(), 1);
        const CztMappingGroup& group = *database.GetMappingGroups().Current();
        EXPECT_FLOAT_EQ(group.GetScale(), c.scale);
        EXPECT_FLOAT_EQ(group.GetRatio(), c.ratio);
        EXPECT_EQ(group.GetMode(), c.mode);
        // The first node must be the mesh with serial 4 for this to match the table, so the check
        // leans on the database listing the meshes in document order.
        EXPECT_EQ(m_scene.FacesOfMappingGroup(*nodes[0], group.m_nId), c.faces);
        EXPECT_EQ(m_scene.FacesOfMappingGroup(*nodes[1], group.m_nId), c.secondFaces);
    }
}

// Loads a world space and a calibration system into a database that already holds locators, under
// a target group that is itself moved. The checks thus cover renumbered locators and converted
// positions together.
TEST_F(DocumentSceneTest, ReferenceSystemsAndLocatorNodes) {
    const std::string locators = "<L i=\"1\"><P x=\"0\"/></L><L i=\"2\"><P x=\"3\" y=\"4\"/></L><L i=\"3\"/>"
                                 "<L i=\"4\"/><L i=\"5\"/><L i=\"6\"/><L i=\"7\"/>";
    const std::string world = "<RSYS n=\"World\" l0=\"1\"><RAXIS a=\"x\" l1=\"2\" l2=\"3\" l3=\"4\"/>"
                              "<RAXIS a=\"y\" l1=\"5\" l2=\"6\"/><RDST d=\"2.5\" l1=\"1\" l2=\"2\"/></RSYS>";
    const std::string calib =
        "<RSYS n=\"CalibSystem\" l0=\"1\"><RAXIS a=\"x\" l1=\"2\"/><RAXIS a=\"y\" l1=\"3\"/>"
        "<RAXIS a=\"z\" l1=\"4\"/><RAXIS a=\"x\" l1=\"5\" l2=\"6\"/><RAXIS l1=\"6\" l2=\"99\"/>"
        "<RDST d=\"3\"/></RSYS>";
    CztDatabase database(false);
    // Ten locators already present push the document's own on by ten: locator 1 becomes serial 11,
    // id 0x0500000B, and locator 4 becomes 0x0500000E.
    for (int i = 0; i < 10; ++i) {
        ASSERT_GE(database.AddLocator(new CztLocator, false), 0);
    }
    CsgGroup group;
    m_scene.m_groupOffset = {1.0, 0.0, 0.0};
    std::string err;
    ASSERT_TRUE(Load(database, "1.4.10", locators + world + calib, &err, -1, &group)) << err;

    const auto spaces = CztFakeDocumentScene::NodesOf(database, CztSceneNodeKind::kWorldSpace);
    ASSERT_EQ(spaces.size(), 1u); // the second "RSYS" makes no world space
    const CztSceneWorldSpace& space = spaces[0]->m_worldSpace;
    EXPECT_EQ(space.origin, 0x0500000B);
    EXPECT_EQ(space.axisIds[0][2], 0x0500000E);
    // The y axis names no third locator, and -1 marks the gap. The x axis does, and its l3="4" has
    // moved along with the locators.
    EXPECT_EQ(space.axisIds[1][2], -1);
    EXPECT_EQ(space.axisDirections[1], 2);
    EXPECT_DOUBLE_EQ(space.distance, 2.5);
    // The length is measured between the pair's locators, (0, 0, 0) and (3, 4, 0), which gives 5.
    // It is held beside the 2.5 that the document states for the same pair and does not replace
    // it.
    EXPECT_DOUBLE_EQ(space.measuredLength, 5.0);
    EXPECT_EQ(space.distanceIds[1], 0x0500000C);
    EXPECT_EQ(spaces[0]->m_sName, CztString(u"World"));

    // "CalibSystem": its manipulator, a triedron over the moved locators and one edge; the edge to
    // a locator the database lacks is given up.
    EXPECT_EQ(database.GetMonoCalibrationManips().Count(), 1);
    // The three "RAXIS" elements with a single locator join with l0 into one triedron, and the
    // axis from 5 to 6 makes an edge. Locator 99 does not exist, so that edge is left out and two
    // elements remain.
    ASSERT_EQ(database.GetCalibElements().Count(), 2);
    auto element = database.GetCalibElements();
    auto* triedron = dynamic_cast<CztCalibTriedron*>(element.Current());
    ASSERT_NE(triedron, nullptr);
    EXPECT_EQ(triedron->GetIds().At(3), 0x0500000E);
    EXPECT_DOUBLE_EQ(triedron->m_dDistance, 3.0);
    element.Next();
    EXPECT_NE(dynamic_cast<CztCalibEdge*>(element.Current()), nullptr);

    // Locator nodes under the group, at the position seen from the group's parent.
    const auto nodes = CztFakeDocumentScene::NodesOf(database, CztSceneNodeKind::kLocator);
    // One node for each locator of the document. The ten that were there before get none from this
    // load.
    ASSERT_EQ(nodes.size(), 7u);
    EXPECT_EQ(nodes[1]->m_nPointId, 0x0500000C);
    // Locator 2 stands at x = 3 and the group is offset by 1, so under the group its node sits at
    // 3 - 1 = 2.
    EXPECT_DOUBLE_EQ(nodes[1]->m_transform.translation.x, 2.0);
    EXPECT_EQ(m_scene.m_parentsOutside.size(), 7u);

    // A world space that fails its own test is dropped; the load goes on.
    m_scene.m_bWorldSpacesValid = false;
    CztDatabase other(false);
    ASSERT_TRUE(Load(other, "1.4.10", locators + world));
    EXPECT_TRUE(CztFakeDocumentScene::NodesOf(other, CztSceneNodeKind::kWorldSpace).empty());
}

// Loads a document with many kinds of scene content, saves it and loads the result into a second
// database, then compares the two node by node. What the comparison of pairs cannot show, such as
// the faces of the mapping group, is checked afterwards.
TEST_F(DocumentSceneTest, SceneContentSurvivesASaveAndALoad) {
    const std::string body =
        "<L i=\"1\"><P/></L><L i=\"2\"><P x=\"1\"/></L><L i=\"3\"><P y=\"1\"/></L><L i=\"4\"><P z=\"1\"/></L>"
        "<RSYS i=\"2\" n=\"W\" l0=\"1\"><RAXIS a=\"x\" l1=\"2\" l2=\"3\" l3=\"4\"/><RAXIS a=\"y\" l1=\"2\" "
        "l2=\"3\" "
        "l3=\"4\"/><RDST d=\"2\" l1=\"1\" l2=\"2\"/></RSYS>"
        "<XREF url=\"m.bin\" t=\"mesh\" id=\"m1\"/>"
        "<MTL i=\"3\" n=\"Paint\" a=\"0.5\"><C r=\"10\" g=\"20\" b=\"30\"/></MTL>"
        "<MGRP n=\"g\" m=\"3\" du=\"6\" dv=\"2\"><FG o=\"5\" f=\"1 3\"/></MGRP>"
        "<SOBJ i=\"5\" n=\"House\"><XF><T x=\"1\"/><R y=\"45\"/><S z=\"3\"/><RP x=\"0.5\"/></XF><VINT "
        "n=\"k\" "
        "v=\"2\"/>" +
        kMesh +
        "</MESH><SOBJ i=\"6\" n=\"Child\"><MESH><V/><V x=\"1\"/><V y=\"1\"/><F v=\"1 2 "
        "3\"/></MESH></SOBJ></SOBJ>"
        "<SOBJ i=\"7\" n=\"Edge\"><LINE><V/><V x=\"4\"/><V y=\"4\"/></LINE></SOBJ>"
        "<SOBJ i=\"8\" n=\"Scan\"><CMESH xrefid=\"m1\" q=\"2\" b=\"x\"/></SOBJ>"
        "<RULER n=\"r\"><V/><V x=\"3\"/><V y=\"2\"/></RULER>";
    CztDatabase first(false);
    std::string err;
    ASSERT_TRUE(Load(first, "1.4.10", body, &err)) << err;
    // The world space names its locators through their scene nodes.
    for (auto it = first.GetLocators(); !it.IsDone(); it.Next()) {
        std::string reason;
        // The load had no target group and so made no locator nodes. They are added before the
        // save with a default position, since it is the point id that ties a node to its locator.
        ASSERT_GE(first.AddEntity(m_scene.MakeLocatorNode(first, it.Current()->m_nId, {}, reason), false), 0);
    }
    std::string xml;
    ASSERT_TRUE(Save(first, xml, &err)) << err;
    EXPECT_NE(xml.find("du=\"6\" dv=\"2\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<CMESH xrefid=\"m1\" q=\"2\" b=\"x\""), std::string::npos) << xml;

    CztDatabase second(false);
    ::testing::internal::CaptureStderr();
    // A failing assertion ends the capture while building its message; otherwise the statement
    // after it does. Without one of them the next capture could not start, as Google Test allows
    // one at a time.
    ASSERT_TRUE(loadProjectDocument(second, m_files / CztString(u"saved.3dp"), -1, nullptr))
        << ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStderr();
    // Compare node by node in map order (compact meshes keep theirs only through a save with
    // cross-references).
    for (const CztSceneNodeKind kind : {CztSceneNodeKind::kMesh, CztSceneNodeKind::kLine,
                                        CztSceneNodeKind::kAngleRuler, CztSceneNodeKind::kWorldSpace}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto before = CztFakeDocumentScene::NodesOf(first, kind);
        const auto after = CztFakeDocumentScene::NodesOf(second, kind);
        ASSERT_EQ(before.size(), after.size());
        // Two empty lists would compare equal, so each kind must have come through the first load.
        ASSERT_FALSE(before.empty());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(before[i]->m_sName, after[i]->m_sName);
            EXPECT_EQ(before[i]->m_points.size(), after[i]->m_points.size());
            EXPECT_EQ(before[i]->m_faces, after[i]->m_faces);
            // Group ids may differ between the databases, so only the lengths are compared here;
            // the faces that belong to the group are checked below.
            EXPECT_EQ(before[i]->m_faceGroups.size(), after[i]->m_faceGroups.size());
            const CztSceneTransform& a = before[i]->m_transform;
            const CztSceneTransform& b = after[i]->m_transform;
            EXPECT_NEAR(a.rotation.y, b.rotation.y, 1e-12);
            EXPECT_DOUBLE_EQ(a.translation.x, b.translation.x);
            EXPECT_DOUBLE_EQ(a.scaling.z, b.scaling.z);
            EXPECT_DOUBLE_EQ(a.rotationPivot.x, b.rotationPivot.x);
            EXPECT_EQ(before[i]->m_compactMesh.quality, after[i]->m_compactMesh.quality);
            EXPECT_EQ(before[i]->m_worldSpace.distance, after[i]->m_worldSpace.distance);
        }
    }
    // House has the lower serial, 5 against 6 for its child, so it comes first among the meshes.
    const auto house = CztFakeDocumentScene::NodesOf(second, CztSceneNodeKind::kMesh)[0];
    EXPECT_EQ(house->m_nId, 0x04000005);
    EXPECT_EQ(house->GetNamedPropertyCount(), 1);
    ASSERT_EQ(second.GetMappingGroups().Count(), 1);
    const CztMappingGroup& mapping = *second.GetMappingGroups().Current();
    // du="6" dv="2" is held as scale 2 and ratio 6 / 2 = 3, the values the first load made from
    // the same numbers.
    EXPECT_FLOAT_EQ(mapping.GetScale(), 2.0f);
    EXPECT_FLOAT_EQ(mapping.GetRatio(), 3.0f);
    EXPECT_EQ(mapping.m_sName, CztString(u"g"));
    EXPECT_EQ(m_scene.FacesOfMappingGroup(*house, mapping.m_nId), (std::vector<int>{0, 2}));
    ASSERT_EQ(second.GetMaterials().Count(), 1);
    const auto* paint = dynamic_cast<CztFakeMaterial*>(second.GetMaterials().Current());
    EXPECT_DOUBLE_EQ(paint->m_data.transparency, 0.5);
    EXPECT_EQ(paint->m_data.colour[1], 20);
    EXPECT_EQ(mapping.GetMaterialId(), paint->m_nId);
}

// Builds the nodes by hand instead of loading them, to reach states a document would not give: a
// polyline of one point, a camera bound to a shot and a default material in use. It then checks
// what the writers put out and what they pass over.
TEST_F(DocumentSceneTest, SceneWriters) {
    CztDatabase database(false);
    // A mesh in a mapping group scaled U 2, V 3 with a default material.
    auto* mesh = new CztFakeSceneNode(CztSceneNodeKind::kMesh);
    mesh->m_vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->m_faces = {{1, 2, 3}, {1, 3, 2}};
    mesh->m_faceGroups = {-1, -1};
    ASSERT_GE(database.AddEntity(mesh, false), 0);
    auto* material = new CztFakeMaterial;
    material->m_data.isDefault = true;
    material->m_sName = CztString(u"default");
    ASSERT_GE(database.AddMaterial(material, false), 0);
    std::string reason;
    CztMappingGroup* group = m_scene.CreateMappingGroup(database, *mesh, material, CztString(u"g"), reason);
    ASSERT_NE(group, nullptr);
    group->SetScale(2.0f);
    group->SetRatio(3.0f);
    // The second argument is an index from 0, so face 1 appears in the saved document as f="2".
    m_scene.AssignFace(*mesh, 1, *group);
    // A polyline of one point, a camera of a shot and a free camera.
    auto* dot = new CztFakeSceneNode(CztSceneNodeKind::kLine);
    dot->m_points = {{1, 1, 1}};
    ASSERT_GE(database.AddEntity(dot, false), 0);
    auto* bound = new CztFakeSceneNode(CztSceneNodeKind::kCamera);
    // A camera that names a shot belongs to that shot and writes no "CFRM" of its own.
    bound->m_camera.shotIndex = 3;
    ASSERT_GE(database.AddEntity(bound, false), 0);
    auto* free = new CztFakeSceneNode(CztSceneNodeKind::kCamera);
    free->m_sName = CztString(u"Top");
    free->m_camera.fieldOfView = 40.0;
    // Half of pi here must appear in the document as 90 degrees.
    free->m_transform.rotation = {kPi / 2, 0.0, 0.0};
    ASSERT_GE(database.AddEntity(free, false), 0);

    std::string xml;
    std::string err;
    ASSERT_TRUE(Save(database, xml, &err)) << err;
    // The short polyline is reported and skipped, and the save as a whole still succeeds.
    EXPECT_NE(err.find("fewer than two points"), std::string::npos) << err;
    EXPECT_NE(xml.find("<MTL i=\"1\" n=\"default\"><C r=\"128\" g=\"128\" b=\"128\"/></MTL>"),
              std::string::npos)
        << xml;
    // The scales are put back together for the document: dv is the scale, 2, and du is scale times
    // ratio, 2 * 3 = 6.
    EXPECT_NE(xml.find("<MGRP n=\"g\" m=\"1\" du=\"6\" dv=\"2\"><FG o=\"1\" f=\"2\"/></MGRP>"),
              std::string::npos)
        << xml;
    // An identity transform leaves no "XF"; the line and the shot's camera write nothing.
    EXPECT_NE(xml.find("<SOBJ i=\"1\"><MESH>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("LINE"), std::string::npos) << xml;
    // Looks for a second "CFRM" from just behind the first, so at most one camera is written. If
    // there were none, npos + 1 would wrap to 0 and this check would still pass; the next one
    // demands the free camera.
    EXPECT_EQ(xml.find("<CFRM", xml.find("<CFRM") + 1), std::string::npos) << xml;
    EXPECT_NE(xml.find("n=\"Top\" fovx=\"40\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<R x=\"90\"/>"), std::string::npos) << xml;

    // One material written for two groups keeps its one "i".
    CztmlProject project;
    // The material is written twice, as two mapping groups using it would cause. That makes two
    // elements, but their equal index keeps both groups pointing at the same serial.
    ASSERT_NE(exportMaterial(project, *material, {}, reason), nullptr);
    ASSERT_NE(exportMaterial(project, *material, {}, reason), nullptr);
    ASSERT_EQ(project.GetMaterialCount(), 2);
    EXPECT_EQ(project.GetMaterial(0)->GetIndex(), project.GetMaterial(1)->GetIndex());
}

// Point constraints by their kind table: only the locators a kind uses are looked up and written,
// each by its node's point id, whether the constraint names the point or its node; a kind above 5 or
// a used locator without node refuses the save.
TEST_F(DocumentSceneTest, PointConstraintsByTheirKindTable) {
    CztDatabase database(false);
    std::vector<std::int32_t> ids; // locator serials 1 to 5; the fifth has no node
    std::vector<std::int32_t> nodes;
    for (int i = 0; i < 5; ++i) {
        const int id = database.AddLocator(new CztLocator, false);
        ASSERT_GE(id, 0);
        ids.push_back(id);
        if (i < 4) {
            auto* node = new CztFakeSceneNode(CztSceneNodeKind::kLocator);
            node->m_nPointId = id;
            nodes.push_back(database.AddEntity(node, false));
            ASSERT_GE(nodes.back(), 0);
        }
    }
    // Adds one constraint whose locators are given by serial, counted from 1, and lets fill set
    // the values its kind needs. A failed assertion inside leaves only this lambda, not the test.
    auto add = [&](int type, const char* name, std::vector<int> serials,
                   const std::function<void(CztPointConstraint&)>& fill = {}) {
        auto* constraint = new CztPointConstraint(type);
        constraint->m_sName = CztString(name);
        for (const int serial : serials) {
            constraint->AddLocatorId(ids[static_cast<std::size_t>(serial - 1)]);
        }
        if (fill) {
            fill(*constraint);
        }
        ASSERT_GE(database.AddGeometricConstraint(constraint, false), 0);
    };
    using P = CztPointConstraint;
    // An angle uses three locators, so of 4, 2, 1 and 5 only the first three are written.
    add(P::kRightAngle, "angle", {4, 2, 1, 5}, [](P& c) { c.SetValue(88.5); });
    add(P::kSharedCoordinate, "x", {1, 3}, [](P& c) { c.SetAxisPlane(1, 2.5); });
    add(P::kSharedCoordinate, "y", {2, 4}, [](P& c) { c.SetAxisPlane(2, -1.25); });
    // A shared coordinate has no fixed number of locators; all four are written, in the order they
    // were added and not sorted.
    add(P::kSharedCoordinate, "z", {1, 3, 2, 4}, [](P& c) { c.SetAxisPlane(3, 0.1); });
    add(P::kSurveyPoint, "survey", {2, 5}, [](P& c) { c.SetPoint(1.5, -2, 3); });
    // A distance uses two locators, so the third is ignored. The distance is what gets written as
    // "v" here, where an angle writes its value and a shared coordinate its axis value.
    add(P::kDistance, "span", {3, 1, 5}, [](P& c) { c.SetDistance(7.25); });
    add(P::kUndefined, "none", {1});
    // Kind 2 is a valid kind, but it is written with an empty type and without its locator list.
    add(2, "two", {2});
    // The window names the points by their nodes once its scene is built.
    auto* byNodes = new CztPointConstraint(P::kDistance);
    byNodes->m_sName = CztString("by nodes");
    // These are entity ids of nodes 1 and 3 in the list, which stand for locators 2 and 4; the
    // document must show ll="2 4" and no trace of the nodes.
    byNodes->AddLocatorId(nodes[1]);
    byNodes->AddLocatorId(nodes[3]);
    byNodes->SetDistance(2.0);
    ASSERT_GE(database.AddGeometricConstraint(byNodes, false), 0);

    std::string xml;
    std::string err;
    ASSERT_TRUE(Save(database, xml, &err)) << err;
    const char* expected[] = {
        "<PREL n=\"angle\" t=\"a\" v=\"88.5\" ll=\"4 2 1\"/>",
        "<PREL n=\"x\" t=\"x\" v=\"2.5\" ll=\"1 3\"/>",
        "<PREL n=\"y\" t=\"y\" v=\"-1.25\" ll=\"2 4\"/>",
        "<PREL n=\"z\" t=\"z\" v=\"0.1\" ll=\"1 3 2 4\"/>",
        "<PREL n=\"survey\" t=\"p\" ll=\"2\"><P x=\"1.5\" y=\"-2\" z=\"3\"/></PREL>",
        "<PREL n=\"span\" t=\"d\" v=\"7.25\" ll=\"3 1\"/>",
        "<PREL n=\"none\" t=\"\"/>",
        "<PREL n=\"two\" t=\"\"/>",
        "<PREL n=\"by nodes\" t=\"d\" v=\"2\" ll=\"2 4\"/>",
    };
    std::size_t at = 0;
    for (const char* e : expected) {
        const std::size_t found = xml.find(e, at);
        EXPECT_NE(found, std::string::npos) << e << "\n" << xml;
        // Searching on from the last hit also checks that the constraints are written in the order
        // they were added. After a miss the position stays, so one missing element does not hide
        // the state of the others.
        at = found == std::string::npos ? at : found;
    }

    const struct {
        const char* what;
        int type;
        std::vector<int> serials;
        const char* named;
    } refusals[] = {
        {"kind above 5", 6, {1}, "\"bad\" is of kind 6"},
        {"negative kind", -1, {}, "\"bad\" is of kind -1"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        CztDatabase refused(false);
        for (int i = 0; i < 5; ++i) {
            // The locators must receive the same ids as in the first database, because the serials
            // below are still looked up in ids.
            ASSERT_EQ(refused.AddLocator(new CztLocator, false), ids[static_cast<std::size_t>(i)]);
            if (i < 4) {
                auto* node = new CztFakeSceneNode(CztSceneNodeKind::kLocator);
                node->m_nPointId = ids[static_cast<std::size_t>(i)];
                ASSERT_GE(refused.AddEntity(node, false), 0);
            }
        }
        auto* constraint = new CztPointConstraint(r.type);
        constraint->m_sName = CztString(u"bad");
        for (const int serial : r.serials) {
            constraint->AddLocatorId(ids[static_cast<std::size_t>(serial - 1)]);
        }
        ASSERT_GE(refused.AddGeometricConstraint(constraint, false), 0);
        CztmlDocument document;
        document.CreateProject();
        ::testing::internal::CaptureStderr();
        // Exports into a document in memory instead of saving a file, so that the project can be
        // inspected after the refusal.
        EXPECT_FALSE(exportDatabaseToDocument(refused, document, 2, -1, false, false, false));
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(r.named), std::string::npos) << log;
        // The refused constraint leaves no half element behind.
        EXPECT_EQ(document.GetProject()->GetPointRelationCount(), 0);
    }

    // A locator that the scene shows no node of (the fifth) is a locator all the same: the
    // constraint keeps it and the save goes on.
    const struct {
        const char* what;
        int type;
        std::vector<int> serials;
        const char* written;
    } kept[] = {
        {"second locator of a distance without node", P::kDistance, {1, 5}, "ll=\"1 5\""},
        {"shared coordinate over a locator without node", P::kSharedCoordinate, {1, 2, 5}, "ll=\"1 2 5\""},
    };
    for (const auto& k : kept) {
        SCOPED_TRACE(k.what);
        CztDatabase keeping(false);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(keeping.AddLocator(new CztLocator, false), ids[static_cast<std::size_t>(i)]);
            if (i < 4) {
                auto* node = new CztFakeSceneNode(CztSceneNodeKind::kLocator);
                node->m_nPointId = ids[static_cast<std::size_t>(i)];
                ASSERT_GE(keeping.AddEntity(node, false), 0);
            }
        }
        auto* constraint = new CztPointConstraint(k.type);
        constraint->m_sName = CztString(u"kept");
        for (const int serial : k.serials) {
            constraint->AddLocatorId(ids[static_cast<std::size_t>(serial - 1)]);
        }
        ASSERT_GE(keeping.AddGeometricConstraint(constraint, false), 0);
        std::string written;
        std::string problem;
        ASSERT_TRUE(Save(keeping, written, &problem)) << problem;
        EXPECT_NE(written.find(k.written), std::string::npos) << written;
    }
}

// Exports one textured material three times with different formats and copy modes. The cases share
// the same texture node and build on each other, so their order counts: the path changes only in
// the last one.
TEST_F(DocumentSceneTest, TextureFilesGoBesideTheDocument) {
    CztImageT<CztRGBA> image(4, 2);
    m_scene.m_pTextureImage = &image;
    CztDatabase database(false);
    auto* material = new CztFakeMaterial;
    // The slash cannot be part of a file name; the expected file is called Wall_1.png.
    material->m_sName = CztString(u"Wall/1");
    std::string reason;
    CztEntity* texture = m_scene.MakeTexture(*material, {}, reason);
    ASSERT_GE(database.AddEntity(texture, false), 0);
    ASSERT_GE(database.AddMaterial(material, false), 0);
    auto* fake = CztFakeDocumentScene::Node(texture);
    fake->m_texture.path = CztString(u"/old/wall.png");
    const CztString document = m_files / CztString(u"s.3dp");
    // Texture files go into a folder named after the document, with _TX appended to its name
    // without extension.
    const CztString file = m_files / CztString(u"s_TX/Wall_1.png");
    const struct {
        const char* what;
        int format;
        bool plainCopy;
        const char* img;
        CztString pathAfter;
    } cases[] = {
        {"unknown format writes nothing", 9, false, "/old/wall.png", CztString(u"/old/wall.png")},
        {"plain copy keeps the texture's path", 2, true, "s_TX/Wall_1.png", CztString(u"/old/wall.png")},
        {"a save points the texture at its file", 2, false, "s_TX/Wall_1.png", file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CztmlProject project;
        // The options are the document's path, the image format and whether this is a plain copy.
        // The path is needed both to place the file and to write its name relative to the
        // document.
        const CztmlMaterial* element =
            exportMaterial(project, *material, {document, c.format, c.plainCopy}, reason);
        ASSERT_NE(element, nullptr) << reason;
        ASSERT_NE(element->GetTextureMap(), nullptr);
        EXPECT_EQ(CztString(element->GetTextureMap()->GetImage()).ToUtf8(), c.img);
        // A plain copy writes the file for the new document but leaves the open project's texture
        // where it was. A real save moves the texture to the new file as well.
        EXPECT_EQ(fake->m_texture.path, c.pathAfter);
    }
    EXPECT_TRUE(ZtTestExists(file));
    EXPECT_TRUE(fake->m_texture.saved);
}

// One value that is not finite discards the whole part it belongs to, not just that component,
// while the other parts are still read. The rotation of 180 degrees arrives as pi.
TEST(DocumentSceneBounds, NonFiniteTransformPartsStayUnset) {
    CztmlTransform transform;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    transform.AddTranslation()->SetX(nan);
    transform.AddScaling()->SetY(std::numeric_limits<double>::infinity());
    transform.AddRotation()->SetZ(180.0);
    const CztSceneTransformParts parts = ZtTransformPartsFromDocument(transform);
    EXPECT_FALSE(parts.translation.has_value());
    EXPECT_FALSE(parts.scaling.has_value());
    ASSERT_TRUE(parts.rotation.has_value());
    EXPECT_NEAR(parts.rotation->z, kPi, 1e-12);
}

// A camera that belongs to no shot must come back with its name, field of view, position and
// rotation. The rotation passes through radians on the way and still has to print as exactly 90.
TEST(SceneGraphDocumentScene, FreeCamerasComeBack) {
    ZtTestFolder files;
    ASSERT_TRUE(files.IsValid());
    const CztString path = files / CztString(u"cameras.3dp");
    ASSERT_TRUE(ZtTestWrite(
        path, Document("1.4.10", "<CFRM n=\"Top\" fovx=\"30\"><T x=\"1\"/><R x=\"90\"/></CFRM>")));
    CztDatabase database(false);
    ShotMaker shots;
    database.SetCreateShotHandler(&shots);
    ASSERT_TRUE(loadProjectDocument(database, path, -1, nullptr));
    CztString text;
    ASSERT_TRUE(saveProject(database, files / CztString(u"back.3dp"), 2, -1, true, false, &text, false));
    const std::string xml = Flat(text.ToUtf8());
    EXPECT_NE(xml.find("<CFRM n=\"Top\" fovx=\"30\"><T x=\"1\"/><R x=\"90\"/></CFRM>"), std::string::npos)
        << xml;
}

// The scene graph's own side: meshes and their mapping groups are real; polylines and rulers load,
// and a world space without its frame is dropped.
TEST(SceneGraphDocumentScene, BuildsMeshesAndRefusesWhatItCannotMake) {
    ZtTestFolder files;
    ASSERT_TRUE(files.IsValid());
    const struct {
        const char* what;
        std::string body;
        bool loads;
        const char* cause;
    } cases[] = {
        {"mesh with a material group", "<SOBJ i=\"2\" n=\"M\">" + kMesh + "<MG f=\"2\"/></MESH></SOBJ>", true,
         ""},
        {"polyline", "<SOBJ><LINE><V/><V x=\"1\"/></LINE></SOBJ>", true, ""},
        {"world space without a frame", "<RSYS/>", true, ""},
        {"ruler", "<RULER><V/><V/></RULER>", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases write the same file name, each over the one before, while the database is new
        // for every case.
        const CztString path = files / CztString(u"real.3dp");
        ASSERT_TRUE(ZtTestWrite(path, Document("1.4.10", c.body)));
        CztDatabase database(false);
        // The factory goes onto the database before the load, because the load is what creates the
        // meshes.
        CsgInstallMeshFactory(database);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(loadProjectDocument(database, path, -1, nullptr), c.loads);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.cause), std::string::npos) << err;
        // Only the mesh case has geometry to look at further. The name is turned into a
        // std::string so that the text is compared and not the pointer.
        if (!c.loads || std::string(c.what) != "mesh with a material group") {
            continue;
        }
        auto* mesh = dynamic_cast<CsgMesh*>(database.GetEntity(0x04000002));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetFaceCount(), 3);
        ASSERT_EQ(database.GetMappingGroups().Count(), 1);
        const std::int32_t group = database.GetMappingGroups().Current()->m_nId;
        // f="2" in the document is face index 1 here, and it is written back as 2 below.
        EXPECT_EQ(ZtDocumentScene().FacesOfMappingGroup(*mesh, group), (std::vector<int>{1}));
        // Saved back: the mesh with its geometry and the mapping group.
        CztString text;
        ASSERT_TRUE(saveProject(database, files / CztString(u"back.3dp"), 2, -1, true, false, &text, false));
        const std::string xml = Flat(text.ToUtf8());
        EXPECT_NE(xml.find("<SOBJ i=\"2\" n=\"M\"><MESH><V"), std::string::npos) << xml;
        EXPECT_NE(xml.find("<FG o=\"2\" f=\"2\"/>"), std::string::npos) << xml;
    }
}

// Lines and rulers of the real scene graph as one text: kind, name and world points, in map order.
std::string DescribeLinesAndRulers(CztDatabase& database) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    std::ostringstream out;
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        CztEntity& node = *it.Current();
        std::vector<CztVect3<double>> points;
        // This also serves as the filter: nodes that are neither line nor ruler give no points and
        // are passed over.
        if (!scene.GetPoints(node, points)) {
            continue;
        }
        out << static_cast<int>(scene.KindOf(node)) << " " << node.m_sName.ToUtf8();
        // A cast to a reference throws if the node has no transform, so such a node cannot slip
        // through undescribed.
        const auto& transformed = dynamic_cast<const CsgTransformed&>(node);
        for (const CztVect3<double>& p : points) {
            // World points put the transform into the comparison, without caring how a position is
            // divided between the node's transform and its own points.
            const CztVect3<double> w = transformed.LocalToWorldPoint(p);
            out << " (" << w.x << " " << w.y << " " << w.z << ")";
        }
        out << "\n";
    }
    return out.str();
}

TEST(SceneGraphDocumentScene, LinesAndRulersGoThroughLoadSaveLoadUnchanged) {
    ZtTestFolder files;
    ASSERT_TRUE(files.IsValid());
    const std::string body = "<SOBJ n=\"L\"><LINE><V x=\"1\"/><V x=\"2\" y=\"1\"/><V z=\"3\"/></LINE></SOBJ>"
                             "<RULER n=\"D\"><V x=\"3\"/><V x=\"5\"/></RULER>"
                             "<RULER n=\"A\"><V/><V x=\"1\"/><V y=\"2\"/></RULER>";
    const CztString first = files / CztString(u"first.3dp");
    ASSERT_TRUE(ZtTestWrite(first, Document("1.4.10", body)));
    CztDatabase loaded(false);
    CsgInstallMeshFactory(loaded);
    ASSERT_TRUE(loadProjectDocument(loaded, first, -1, nullptr));
    const std::string described = DescribeLinesAndRulers(loaded);
    // The leading number is the node kind as an integer: 4 is a line, 6 a distance ruler and 7 an
    // angle ruler.
    EXPECT_NE(described.find("4 L (1 0 0) (2 1 0) (0 0 3)"), std::string::npos) << described;
    EXPECT_NE(described.find("6 D (3 0 0) (5 0 0)"), std::string::npos) << described;
    EXPECT_NE(described.find("7 A (0 0 0) (1 0 0) (0 2 0)"), std::string::npos) << described;

    CztString text;
    const CztString second = files / CztString(u"second.3dp");
    ASSERT_TRUE(saveProject(loaded, second, 2, -1, true, false, &text, false));
    CztDatabase again(false);
    CsgInstallMeshFactory(again);
    ASSERT_TRUE(loadProjectDocument(again, second, -1, nullptr));
    // The factory was installed on both databases, so equal texts mean the same nodes in the same
    // order with the same points.
    EXPECT_EQ(DescribeLinesAndRulers(again), described);
}

// Locators, point constraints and world spaces as one text to compare, full precision.
std::string DescribeConstraintsAndWorldSpaces(CztDatabase& database) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    std::ostringstream out;
    // Seventeen significant digits tell any two different doubles apart, so equal texts mean equal
    // values and not merely equal rounded ones.
    out.precision(17);
    for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
        const CztLocator& l = *it.Current();
        // Ids are printed in hexadecimal without a prefix, 5000001 for the first locator. The
        // stream must be set back to decimal straight after, or the integers that follow would
        // change base too.
        out << "L " << std::hex << l.m_nId << std::dec << " " << l.m_sName.ToUtf8() << " " << l.m_nKind << " "
            << l.m_nOrigin;
        if (l.m_bHasPosition) {
            out << " (" << l.m_dPosition[0] << " " << l.m_dPosition[1] << " " << l.m_dPosition[2] << ")";
        }
        out << "\n";
    }
    for (auto it = database.GetGeometricConstraints(); !it.IsDone(); it.Next()) {
        const auto* c = dynamic_cast<const CztPointConstraint*>(it.Current());
        // A constraint of another class still leaves a line, so one that changed its class would
        // show in the comparison.
        if (c == nullptr) {
            out << "not a point constraint\n";
            continue;
        }
        out << "PREL " << c->m_sName.ToUtf8() << " type " << c->GetType() << " axis " << c->GetAxis() << " "
            << c->GetAxisValue() << " value " << c->GetValue() << " distance " << c->GetDistance()
            << " point (" << c->GetPoint().x << " " << c->GetPoint().y << " " << c->GetPoint().z << ") plane "
            << (c->GetPlane() != nullptr) << " ids";
        for (const std::int32_t id : c->GetLocatorIds()) {
            out << " " << std::hex << id << std::dec;
        }
        out << "\n";
    }
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        CztSceneWorldSpace w;
        // The kind is tested first, so GetWorldSpace is asked only about world space nodes; one
        // that cannot give its data is left out.
        if (scene.KindOf(*it.Current()) != CztSceneNodeKind::kWorldSpace ||
            !scene.GetWorldSpace(*it.Current(), w)) {
            continue;
        }
        out << "RSYS " << it.Current()->m_sName.ToUtf8() << std::hex << " origin " << w.origin;
        for (const auto& axis : w.axisIds) {
            out << " axis " << axis[0] << " " << axis[1] << " " << axis[2];
        }
        out << " pair " << w.distanceIds[0] << " " << w.distanceIds[1] << std::dec << " directions "
            << w.axisDirections[0] << " " << w.axisDirections[1] << " distance " << w.distance << " measured "
            << w.measuredLength << " defined " << w.defined << " pair " << w.hasReferencePair << "\n";
    }
    return out.str();
}

// The scene nodes of every locator under the group, as the application scene gives them.
void MakeLocatorNodes(CztDatabase& database, CsgGroup& group) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    // The locators are gathered first, so that no iterator over the database is open while the
    // loop below adds entities to it.
    std::vector<const CztLocator*> locators;
    for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
        locators.push_back(it.Current());
    }
    for (const CztLocator* l : locators) {
        std::string reason;
        CztEntity* node = scene.MakeLocatorNode(
            database, l->m_nId, {l->m_dPosition[0], l->m_dPosition[1], l->m_dPosition[2]}, reason);
        // A failed assertion returns from this helper only. The caller would go on with nodes
        // missing, and its own checks would then fail as well.
        ASSERT_NE(node, nullptr) << reason;
        node->m_sName = l->m_sName;
        ASSERT_GE(database.AddEntity(node, true), 0);
        ASSERT_TRUE(scene.SetParent(*node, &group));
    }
}

// Locator nodes under a group, a line, both rulers, a defined world space with its reference pair
// and every kind of point constraint: load, save and load give the same values, and the second save
// the same text as the first.
TEST(SceneGraphDocumentScene, ConstraintsWorldSpaceLinesAndRulersGoThroughLoadSaveLoadUnchanged) {
    ZtTestFolder files;
    ASSERT_TRUE(files.IsValid());
    const std::string body =
        "<L i=\"1\" n=\"o\" u=\"1\" a=\"1\"><P x=\"0.1\"/></L><L i=\"2\" n=\"a\"><P x=\"3\" y=\"4\"/></L>"
        "<L i=\"3\" n=\"b\"><P y=\"-2.5\"/></L><L i=\"4\" n=\"c\" u=\"3\"><P z=\"1e-7\"/></L>"
        "<L i=\"5\" n=\"d\"><P x=\"1\" y=\"1\" z=\"1\"/></L><L i=\"6\" n=\"e\"><P x=\"2\"/></L>"
        "<L i=\"7\" n=\"f\"><P z=\"-3\"/></L>"
        "<PREL n=\"share x\" t=\"x\" v=\"1.5\" ll=\"1 2\"/>"
        "<PREL n=\"share y\" t=\"y\" v=\"-2\" ll=\"3 4 5\"/>"
        "<PREL n=\"share z\" t=\"z\" v=\"0.123456789012\" ll=\"7 6\"/>"
        "<PREL n=\"corner\" t=\"a\" v=\"90\" ll=\"2 1 3\"/>"
        "<PREL n=\"survey\" t=\"p\" ll=\"4\"><P x=\"1.25\" y=\"-2\" z=\"3e+06\"/></PREL>"
        "<PREL n=\"span\" t=\"d\" v=\"4.5\" ll=\"1 7\"/>"
        "<PREL n=\"read only\" t=\"c\"/><PREL n=\"none\"/>"
        "<RSYS n=\"World\" l0=\"1\"><RAXIS a=\"x\" l1=\"2\" l2=\"1\" l3=\"3\"/>"
        "<RAXIS a=\"y\" l1=\"5\" l2=\"6\" l3=\"7\"/><RDST d=\"2.5\" l1=\"1\" l2=\"2\"/></RSYS>"
        "<SOBJ n=\"L\"><LINE><V x=\"1\"/><V x=\"2\" y=\"1\"/><V z=\"3\"/></LINE></SOBJ>"
        "<RULER n=\"D\"><V x=\"3\"/><V x=\"5\"/></RULER>"
        "<RULER n=\"A\"><V/><V x=\"1\"/><V y=\"2\"/></RULER>";
    const CztString first = files / CztString(u"first.3dp");
    ASSERT_TRUE(ZtTestWrite(first, Document("1.4.10", body)));

    CsgGroup group;
    // Only the first group is moved; groupAgain stays where it is. That the descriptions match all
    // the same shows that the saved values do not pick up the position of the group the locators
    // hang under.
    group.GetTransform().SetTranslation({1.0, 0.0, 0.0});
    CsgGroup groupAgain;
    CztDatabase loaded(false);
    CsgInstallMeshFactory(loaded);
    ASSERT_TRUE(loadProjectDocument(loaded, first, -1, nullptr));
    MakeLocatorNodes(loaded, group);
    const std::string values = DescribeConstraintsAndWorldSpaces(loaded);
    const std::string shapes = DescribeLinesAndRulers(loaded);
    EXPECT_NE(values.find("PREL share z type 3 axis 3 0.123456789012"), std::string::npos) << values;
    // Kind 4 is a survey point, with axis, value and distance at 0. The document's 3e+06 is the
    // same number as the 3000000 printed here.
    EXPECT_NE(values.find("PREL survey type 4 axis 0 0 value 0 distance 0 point (1.25 -2 3000000) plane 0 "
                          "ids 5000004"),
              std::string::npos)
        << values;
    EXPECT_NE(values.find("PREL read only type 0"), std::string::npos) << values;
    // The axis triples keep the document's order, so l1="2" l2="1" l3="3" gives 5000002 5000001
    // 5000003. The measured length runs from (0.1, 0, 0) to (3, 4, 0): the root of 2.9 squared
    // plus 16, about 4.94.
    EXPECT_NE(
        values.find(
            "RSYS World origin 5000001 axis 5000002 5000001 5000003 axis 5000005 5000006 "
            "5000007 pair 5000001 5000002 directions 1 2 distance 2.5 measured 4.9406477308142502 defined 1 "
            "pair 1"),
        std::string::npos)
        << values;
    EXPECT_NE(shapes.find("7 A (0 0 0) (1 0 0) (0 2 0)"), std::string::npos) << shapes;

    CztString text;
    const CztString second = files / CztString(u"second.3dp");
    ASSERT_TRUE(saveProject(loaded, second, 2, -1, true, false, &text, false));
    const std::string flat = Flat(text.ToUtf8());
    // The type "c" is read as the undefined kind, like a constraint without a type, so both are
    // saved with an empty "t".
    EXPECT_NE(flat.find("<PREL n=\"span\" t=\"d\" v=\"4.5\" ll=\"1 7\"/><PREL n=\"read only\" t=\"\"/>"
                        "<PREL n=\"none\" t=\"\"/>"),
              std::string::npos)
        << flat;

    CztDatabase again(false);
    CsgInstallMeshFactory(again);
    ASSERT_TRUE(loadProjectDocument(again, second, -1, nullptr));
    MakeLocatorNodes(again, groupAgain);
    EXPECT_EQ(DescribeConstraintsAndWorldSpaces(again), values);
    EXPECT_EQ(DescribeLinesAndRulers(again), shapes);
    CztString textAgain;
    // Saves over the very file this database was loaded from and compares the complete text, which
    // also covers the content the two descriptions leave out.
    ASSERT_TRUE(saveProject(again, second, 2, -1, true, false, &textAgain, false));
    EXPECT_EQ(textAgain.ToUtf8(), text.ToUtf8());

    // Imported into a project that holds locators, the load makes the nodes under its target group
    // itself, and the save names the moved locators through them.
    CsgGroup target;
    CztDatabase open(false);
    CsgInstallMeshFactory(open);
    ASSERT_GE(open.AddLocator(new CztLocator, false), 0);
    ASSERT_GE(open.AddLocator(new CztLocator, false), 0);
    ASSERT_TRUE(loadProjectDocument(open, first, -1, &target));
    CztString imported;
    ASSERT_TRUE(saveProject(open, files / CztString(u"imported.3dp"), 2, -1, true, false, &imported, false));
    const std::string moved = Flat(imported.ToUtf8());
    // Two locators were there before, so every serial of the document moves up by two: the span
    // over 1 and 7 becomes 3 and 9, the origin 3, and the distance pair 3 and 4.
    for (const char* e : {"<PREL n=\"span\" t=\"d\" v=\"4.5\" ll=\"3 9\"/>", "n=\"World\" l0=\"3\">",
                          "<RDST d=\"2.5\" l1=\"3\" l2=\"4\"/>"}) {
        EXPECT_NE(moved.find(e), std::string::npos) << e << "\n" << moved;
    }
}

// Everything of the materials that a document keeps, in database order, as one text to compare.
std::string DescribeMaterials(CztDatabase& database) {
    std::ostringstream out;
    std::vector<std::pair<std::int32_t, std::string>> names;
    for (auto it = database.GetMaterials(); !it.IsDone(); it.Next()) {
        auto* material = dynamic_cast<CsgTexturableColorMaterial*>(it.Current());
        if (material == nullptr) {
            out << "not a document material\n";
            continue;
        }
        // Ids may differ from one database to the next, so the names are kept here and the mapping
        // groups below are described by the name of their material.
        names.emplace_back(material->m_nId, material->m_sName.ToUtf8());
        const CztTexturableColor& colour = material->GetTexturableColor();
        out << material->m_sName.ToUtf8() << " transparency " << material->GetTransparency();
        if (!colour.IsTextured()) {
            // The packed colour in hexadecimal: red 255, green 16 and blue 0 print as ff1000.
            out << " colour " << std::hex << colour.GetColor().ToPacked() << std::dec << "\n";
            continue;
        }
        auto* texture = dynamic_cast<CsgFileTexture*>(colour.GetTexture());
        CztImage* image = texture != nullptr ? texture->GetImage() : nullptr;
        out << " texture";
        if (image != nullptr) {
            // Size and pixel type show whether the image file was really read, and whether a float
            // image stayed one or was reduced to bytes.
            out << " " << image->GetWidth() << "x" << image->GetHeight()
                << (dynamic_cast<CztImageT<CztRGBA32>*>(image) != nullptr ? " float" : " bytes");
        }
        // Printed only if the texture names another owner than the material that holds it, so in
        // the expected text nothing appears here.
        if (texture != nullptr && texture->GetOwner() != material) {
            out << " owned by another";
        }
        if (auto* extracted = dynamic_cast<CsgFileTextureExtracted*>(texture)) {
            out << " from shots";
            for (const CztShot* shot : extracted->GetShots()) {
                out << " " << std::hex << shot->m_nId << std::dec;
            }
        }
        out << "\n";
    }
    for (auto it = database.GetMappingGroups(); !it.IsDone(); it.Next()) {
        const CztMappingGroup& group = *it.Current();
        // The dash stays for a group without a material and also for one whose id matches none of
        // the materials listed above.
        std::string material = "-";
        for (const auto& [id, name] : names) {
            if (id == group.GetMaterialId()) {
                material = name;
            }
        }
        // The document keeps "s" only as whether the mode is 1.
        out << "group " << group.m_sName.ToUtf8() << " of " << material << " s " << (group.GetMode() == 1)
            << " faces";
        if (CztEntity* mesh = database.GetEntity(group.GetEntityId())) {
            for (const int face : ZtDocumentScene().FacesOfMappingGroup(*mesh, group.m_nId)) {
                out << " " << face;
            }
        }
        out << "\n";
    }
    return out.str();
}

// Reads the file as it is, without line-end conversion. A file that cannot be opened gives an
// empty string, which no check here would take for the expected content.
std::string ReadBytes(const CztString& path) {
    std::ifstream in(path.ToUtf8(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Coloured, PNG-textured, float-textured, shot-extracted and default materials with their mapping
// groups, through the scene graph's own nodes: what loads is what comes back after a save.
TEST(SceneGraphDocumentScene, MaterialsTexturesAndMappingGroupsComeBack) {
    ZtTestFolder files;
    ASSERT_TRUE(files.IsValid());
    CztImageT<CztColor> brick(4, 2);
    CztImageT<CztRGBA32> sky(3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            brick.GetRow(y)[x] = {static_cast<std::uint8_t>(40 * x), 90, 200};
            // Values above 1 have no place in a byte image, so the sky needs a float format on the
            // way in and out.
            sky.GetRow(y)[x] = {0.5f * x, 2.0f, 8.0f, 1.0f};
        }
    }
    ASSERT_TRUE(CztPNGSaver().Save(&brick, files / CztString(u"brick.png")));
    ASSERT_TRUE(CztHDRSaver().Save(&sky, files / CztString(u"sky.hdr")));
    ASSERT_TRUE(CztPNGSaver().Save(&brick, files / CztString(u"seen.png")));
    const std::string body =
        "<SHOT i=\"1\"><IPLN/></SHOT><SHOT i=\"2\"><IPLN/></SHOT>"
        "<MTL i=\"1\" n=\"Red\" a=\"0.75\"><C r=\"255\" g=\"16\" b=\"0\"/></MTL>"
        "<MTL i=\"2\" n=\"Brick\"><MAP img=\"brick.png\"/></MTL>"
        "<MTL i=\"3\" n=\"Sky\"><MAP img=\"sky.hdr\"/></MTL>"
        "<MTL i=\"4\" n=\"Seen\"><MAP img=\"seen.png\" sl=\"1-2\"/></MTL>"
        "<MTL i=\"5\" n=\"Default Material\"><C r=\"128\" g=\"128\" b=\"128\"/></MTL>"
        "<SOBJ i=\"2\" n=\"M\"><MESH><V x=\"0\"/><V x=\"1\"/><V y=\"1\"/><V z=\"1\"/><V x=\"2\"/><V y=\"2\"/>"
        "<F v=\"1 2 3\"/><F v=\"1 3 4\"/><F v=\"2 3 5\"/><F v=\"3 5 6\"/><F v=\"1 4 6\"/><F v=\"2 5 6\"/>"
        "<MG m=\"1\" f=\"1\"/><MG m=\"2\" f=\"2 6\"/><MG m=\"3\" f=\"3\"/><MG m=\"4\" f=\"4\"/>"
        "<MG m=\"5\" f=\"5\"/></MESH></SOBJ>";
    const CztString path = files / CztString(u"first.3dp");
    ASSERT_TRUE(ZtTestWrite(path, Document("1.4.10", body)));
    ShotMaker shots;
    CztDatabase first(false);
    first.SetCreateShotHandler(&shots);
    CsgInstallMeshFactory(first);
    // The first load goes through a renderer's manager, the second makes its own for each group.
    CsgMaterialMgr manager(&first);
    first.SetMaterialManager(&manager);
    ASSERT_TRUE(loadProjectDocument(first, path, -1, nullptr));
    // The manager keeps the load's map of document serials to material ids.
    ASSERT_EQ(manager.GetMaterialIds().size(), 5u);
    EXPECT_EQ(manager.GetMaterialIds()[1].first, 2u);
    EXPECT_EQ(first.GetMaterial(manager.GetMaterialIds()[1].second)->m_sName, CztString(u"Brick"));
    const std::string loaded = DescribeMaterials(first);
    // a="0.75" reads as transparency 0.25, and f="2 6" as face indices 1 and 5. The group of the
    // dropped default material keeps its face and shows a dash in place of a name.
    EXPECT_EQ(loaded, "Red transparency 0.25 colour ff1000\n"
                      "Brick transparency 0 texture 4x2 bytes\n"
                      "Sky transparency 0 texture 3x2 float\n"
                      "Seen transparency 0 texture 4x2 bytes from shots 1000001 1000002\n"
                      "group M_MG of Red s 0 faces 0\n"
                      "group M_MG of Brick s 0 faces 1 5\n"
                      "group M_MG of Sky s 0 faces 2\n"
                      "group M_MG of Seen s 0 faces 3\n"
                      "group M_MG of - s 0 faces 4\n");

    const CztString saved = files / CztString(u"saved.3dp");
    ASSERT_TRUE(saveProject(first, saved, 2, -1, false, false, nullptr, false));
    CztDatabase second(false);
    second.SetCreateShotHandler(&shots);
    CsgInstallMeshFactory(second);
    ASSERT_TRUE(loadProjectDocument(second, saved, -1, nullptr));
    EXPECT_EQ(DescribeMaterials(second), loaded);

    // The texture files sit beside the saved document, a float image as Radiance HDR. Saved again
    // unchanged, a texture whose file is there is not written again.
    const CztString brickFile = files / CztString(u"saved_TX/Brick.png");
    ASSERT_TRUE(ZtTestExists(brickFile));
    EXPECT_TRUE(ZtTestExists(files / CztString(u"saved_TX/Sky.hdr")));
    // The texture file is replaced by a marker text. If the next save wrote the texture again, the
    // marker would be gone.
    ASSERT_TRUE(ZtTestWrite(brickFile, "kept"));
    ASSERT_TRUE(saveProject(first, saved, 2, -1, false, false, nullptr, false));
    EXPECT_EQ(ReadBytes(brickFile), "kept");
}

// A compact mesh of the scene graph's own: made from the document, its data file found beside the
// document and loaded from the notice, saved with its cross-reference and loaded again alike.
TEST(SceneGraphDocumentScene, CompactMeshLoadsSavesAndLoadsAgain) {
    ZtTestFolder files;
    ASSERT_TRUE(files.IsValid());
    ASSERT_TRUE(ZtMakeFolders(files / CztString(u"scan")));
    // A unit square of two triangles in one group named a. Its centre lies at x = 0.5, which the
    // node's translation of 5 moves to the 5.5 checked below.
    ASSERT_TRUE(ZtTestWrite(files / CztString(u"scan/m.obj"),
                            "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nusemtl a\nf 1 2 3\nf 1 3 4\n"));
    const CztString path = files / CztString(u"scan.3dp");
    ASSERT_TRUE(ZtTestWrite(
        path, Document("1.4.10", "<XREF url=\"m.obj\" t=\"mesh\" id=\"m1\"/>"
                                 "<SOBJ i=\"4\" n=\"Scan\"><CMESH xrefid=\"m1\" q=\"3\" b=\"kept\"/>"
                                 "<XF><T x=\"5\"/></XF></SOBJ>")));
    // What the application does with the notice: the found file goes into the node.
    auto loadMesh = [](CztDatabase& database, const CztString& document, const FileUpdates& updates) {
        CsgInstallMeshFactory(database);
        ::testing::internal::CaptureStderr();
        const bool loaded = loadProjectDocument(database, document, -1, nullptr);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(loaded) << err;
        auto* mesh = dynamic_cast<CsgCompactMesh*>(database.GetEntity(0x04000004));
        // Returns null after reporting the failure, since the ASSERT macros cannot be used in a
        // function that returns a value. Both callers stop on null.
        if (mesh == nullptr || updates.m_paths.size() != 1) {
            ADD_FAILURE() << "no compact mesh, or not one notice: " << (mesh != nullptr) << " "
                          << testing::PrintToString(updates.m_paths) << err;
            return static_cast<CsgCompactMesh*>(nullptr);
        }
        const std::string notice = updates.m_paths[0];
        EXPECT_EQ(notice.substr(notice.size() - 3), " 99");
        // The notice ends in " 99", three characters, and what stands before them is the path of
        // the file found.
        EXPECT_TRUE(mesh->Load(CztString(notice.substr(0, notice.size() - 3))));
        return mesh;
    };
    CztDatabase first(false);
    CsgCompactMesh* mesh = nullptr;
    {
        // The recorder lives only for this load, so that its list holds one notice; the second
        // load gets a recorder of its own.
        FileUpdates updates;
        mesh = loadMesh(first, path, updates);
    }
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(ZtDocumentScene().KindOf(*mesh), CztSceneNodeKind::kCompactMesh);
    EXPECT_EQ(mesh->GetModel().GetTriangleCount(), 2);
    EXPECT_NEAR(mesh->GetBoundingBox(false).GetCentre().x, 5.5, 1e-9);
    ASSERT_NE(first.GetXreference(mesh->GetFileId()), nullptr);

    // Saved over itself, as a project is: its data file stays in the sidecar folder.
    CztString text;
    // With sidecars and cross-references on, the mesh's data file has to survive a save over the
    // document it came from, because the next load looks for it again.
    ASSERT_TRUE(saveProject(first, path, 2, -1, false, false, &text, true));
    EXPECT_NE(Flat(text.ToUtf8()).find("<CMESH xrefid=\"m1\" q=\"3\" b=\"kept\"/>"), std::string::npos);

    CztDatabase second(false);
    FileUpdates updates;
    CsgCompactMesh* again = loadMesh(second, path, updates);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetQuality(), 3);
    EXPECT_EQ(again->GetKeptText(), CztString(u"kept"));
    // The geometry comes from the data file and not from the document, so equal positions show
    // that the second load found the same file.
    EXPECT_EQ(again->GetModel().Positions(), mesh->GetModel().Positions());
    EXPECT_EQ(again->GetModel().GetGroup("a").faces, mesh->GetModel().GetGroup("a").faces);
}

} // namespace

namespace {

// The duplicates of the scene-graph kernel are whole document content: their meshes, groups and
// materials go through a save and come back.
TEST(SceneGraphDocumentScene, DuplicatesSaveAndReopenWhole) {
    ZtTestFolder files;
    ASSERT_TRUE(files.IsValid());
    const CztString first = files / CztString(u"first.3dp");
    ASSERT_TRUE(
        ZtTestWrite(first, Document("1.4.10", "<MTL i=\"3\" n=\"Paint\"><C r=\"10\" g=\"20\" b=\"30\"/></MTL>"
                                              "<SOBJ i=\"5\" n=\"A\">" +
                                                  kMesh + "</MESH></SOBJ><SOBJ i=\"6\" n=\"B\">" + kMesh +
                                                  "</MESH></SOBJ>"
                                                  "<MGRP n=\"wall\" m=\"3\" du=\"6\" dv=\"2\"><FG o=\"5\" "
                                                  "f=\"1 3\"/></MGRP>"
                                                  "<MGRP n=\"bare\"><FG o=\"6\" f=\"2\"/></MGRP>")));
    edittest::World w;
    ASSERT_TRUE(loadProjectDocument(w.Db(), first, -1, nullptr));
    // The sources are collected before the duplication, which adds further meshes to the same
    // database.
    std::vector<CztEntity*> sources;
    for (auto it = w.Db().GetEntities(); !it.IsDone(); it.Next()) {
        if (dynamic_cast<CsgMesh*>(it.Current())) {
            sources.push_back(it.Current());
        }
    }
    ASSERT_EQ(sources.size(), 2u);
    // Both meshes are duplicated in one call and the copies are shifted by 1 along x, which later
    // tells a copy from its source.
    w.Sg().DuplicateSelection(edittest::Items<CztEntity>({sources[0], sources[1]}), {1, 0, 0});

    const CztString second = files / CztString(u"second.3dp");
    CztString text;
    ASSERT_TRUE(saveProject(w.Db(), second, 2, -1, true, false, &text, false));
    CztDatabase again(false);
    CsgInstallMeshFactory(again);
    CsgMaterialMgr manager(&again);
    again.SetMaterialManager(&manager);
    ASSERT_TRUE(loadProjectDocument(again, second, -1, nullptr)) << Flat(text.ToUtf8());

    std::vector<CsgMesh*> meshes;
    for (auto it = again.GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* mesh = dynamic_cast<CsgMesh*>(it.Current())) {
            meshes.push_back(mesh);
        }
    }
    ASSERT_EQ(meshes.size(), 4u);
    // Two groups and their two copies make four. Only the group "wall" has a material, so there
    // are two materials: the original and one copy.
    EXPECT_EQ(again.GetMappingGroups().Count(), 4);
    EXPECT_EQ(again.GetMaterials().Count(), 2);
    for (std::size_t i = 0; i < 2; ++i) {
        CsgMesh* source = meshes[i];
        // The meshes are listed with the two sources first and the copies after them in the same
        // order, so the copy of mesh i stands at i + 2.
        CsgMesh* clone = meshes[i + 2];
        EXPECT_EQ(clone->GetFaceCount(), source->GetFaceCount());
        EXPECT_DOUBLE_EQ(clone->GetTransform().GetTranslation()[0],
                         source->GetTransform().GetTranslation()[0] + 1);
        // The manager returns a newly made collection that the caller has to delete, so a
        // unique_ptr takes it.
        std::unique_ptr<CztCollection<CsgMappingGroup*>> sourceGroups(
            manager.CollectMappingGroupsOfMesh(source->m_nId));
        std::unique_ptr<CztCollection<CsgMappingGroup*>> cloneGroups(
            manager.CollectMappingGroupsOfMesh(clone->m_nId));
        ASSERT_EQ(cloneGroups->GetCount(), 1);
        ASSERT_EQ(sourceGroups->GetCount(), 1);
        const CsgMappingGroup& a = *sourceGroups->At(0);
        const CsgMappingGroup& b = *cloneGroups->At(0);
        EXPECT_FLOAT_EQ(b.GetScale(), a.GetScale());
        EXPECT_FLOAT_EQ(b.GetRatio(), a.GetRatio());
        // A group with a material maps its clone with a copy of it.
        if (a.GetMaterialId() == -1) {
            EXPECT_EQ(b.GetMaterialId(), -1);
        } else {
            EXPECT_NE(again.GetMaterial(b.GetMaterialId()), nullptr);
            // The copy must have a material of its own, so that changing one of the two leaves the
            // other as it is.
            EXPECT_NE(b.GetMaterialId(), a.GetMaterialId());
        }
        EXPECT_EQ(ZtDocumentScene().FacesOfMappingGroup(*clone, b.m_nId),
                  ZtDocumentScene().FacesOfMappingGroup(*source, a.m_nId));
    }
    // The manager was declared after the database and is destroyed before it, so the database lets
    // go of it first.
    again.SetMaterialManager(nullptr);
}

} // namespace
