/*
 * Tests the export of a selection by running ExportSelectionDocument on a small database and
 * comparing the project it fills with expected counts and contents. SetUp builds that database
 * anew for each test; nodes point at shots, materials and locators by id, so those are added
 * first. Export then replaces the selection, creates the project and calls the exporter. One test
 * goes through combinations of selection and mask, one reads the written elements, and one makes a
 * writer fail partway.
 */
#include "docio/ztExportSelection.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztEntity.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMappingGroup.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "tests/docio/ztFakeDocumentScene.h"
#include "tests/foundation/ztTestFiles.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// What a selection export wrote, element by element.
struct Written {
    int devices = 0;
    int shots = 0;
    int materials = 0;
    int groups = 0;
    int objects = 0;
    int freeCameras = 0;
    int rulers = 0;
    int locators = 0;

    // Compares every field, so an expectation that names just a few of them also demands zero for
    // the rest.
    bool operator==(const Written&) const = default;
};

// gtest prints a mismatch through this operator; it has to stay in the namespace of Written to be
// found.
std::ostream& operator<<(std::ostream& out, const Written& w) {
    return out << "CINF " << w.devices << ", SHOT " << w.shots << ", MTL " << w.materials << ", MGRP "
               << w.groups << ", SOBJ " << w.objects << ", CFRM " << w.freeCameras << ", RULER " << w.rulers
               << ", L " << w.locators;
}

// The values go in by position and all the fields are int, so two swapped getters would still
// compile. Only the project's own lists are counted: a mesh inside a group does not add to
// objects.
Written Count(const CztmlProject& root) {
    return {root.GetCameraInfoCount(),   root.GetShotCount(),        root.GetMaterialCount(),
            root.GetMappingGroupCount(), root.GetSceneObjectCount(), root.GetCameraFrameCount(),
            root.GetRulerCount(),        root.GetLocatorCount()};
}

class ExportSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_settings.IsValid());
        // The redirection comes before any QSettings object is made, since it affects only objects
        // made later. Without it the tests would read and write the user's real preferences.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(m_settings.Native()));
        SetNoAutoMarkers(false);

        ASSERT_GT(m_database.AddCameraDevice(new CztCameraDevice, false), 0);
        auto* leftOutDevice = new CztCameraDevice;
        // The exports below expect at most one device, so this second one with save flag 0 must
        // stay out of them.
        leftOutDevice->m_nSaveFlag = 0;
        ASSERT_GT(m_database.AddCameraDevice(leftOutDevice, false), 0);

        m_saved = AddShot("Saved", 1);
        m_unsaved = AddShot("Unsaved", 0);
        CztMarker user;
        user.SetXY(320.0, 240.0);
        // The two markers differ in state, 6 here and 5 below. With NoAutoMarkers set, one of them
        // is left out of the export.
        user.m_nState = 6;
        ASSERT_TRUE(m_database.AddMarker(user, 4, 0, m_saved->m_nId, 0x05000003));
        CztMarker automatic;
        automatic.SetXY(1.0, 1.0);
        automatic.m_nState = 5;
        ASSERT_TRUE(m_database.AddMarker(automatic, 4, 0, m_saved->m_nId, 0x05000004));

        m_locator = new CztLocator;
        m_locator->m_sName = CztString(u"corner");
        m_locator->m_nOrigin = 2;
        m_locator->m_bHasPosition = true;
        m_locator->m_dPosition[0] = 4.0;
        m_locator->m_bHasColour = true;
        // Index 2 is the red channel: the content test reads this 255 back through GetRed.
        m_locator->m_colour[2] = 255;
        ASSERT_GT(m_database.AddLocator(m_locator, false), 0);

        // Has to be in place before the first AddMesh, which reads this material's id.
        m_material = new CztFakeMaterial;
        m_material->m_sName = CztString(u"stone");
        m_material->m_data.colour[0] = 200;
        ASSERT_GE(m_database.AddMaterial(m_material, false), 0);

        m_camera = AddNode(CztSceneNodeKind::kCamera);
        m_camera->m_camera.shotIndex = m_saved->m_nId;
        m_secondCamera = AddNode(CztSceneNodeKind::kCamera);
        m_secondCamera->m_camera.shotIndex = m_saved->m_nId;
        m_unsavedCamera = AddNode(CztSceneNodeKind::kCamera);
        m_unsavedCamera->m_camera.shotIndex = m_unsaved->m_nId;
        m_freeCamera = AddNode(CztSceneNodeKind::kCamera);
        // An index of -1 ties the camera to no shot, so it is exported as a camera frame of its
        // own.
        m_freeCamera->m_camera.shotIndex = -1;
        m_meshA = AddMesh();
        m_meshB = AddMesh();
        m_compact = AddNode(CztSceneNodeKind::kCompactMesh);
        m_line = AddNode(CztSceneNodeKind::kLine);
        m_line->m_points = {{0, 0, 0}, {1, 0, 0}};
        m_ruler = AddNode(CztSceneNodeKind::kDistanceRuler);
        m_ruler->m_points = {{0, 0, 0}, {0, 1, 0}};
        m_locatorNode = AddNode(CztSceneNodeKind::kLocator);
        m_locatorNode->m_nPointId = m_locator->m_nId;
        m_bareLocatorNode = AddNode(CztSceneNodeKind::kLocator); // names no locator
        m_group = AddNode(CztSceneNodeKind::kGroup);
        m_child = AddMesh();
        // Both directions are set by hand, because the fake scene answers GetParent from m_pParent
        // and GetChild from m_children.
        m_child->m_pParent = m_group;
        m_group->m_children.push_back(m_child);
        m_hidden = AddMesh();
        m_hidden->SetFlag(1, false);
    }

    static void SetNoAutoMarkers(bool value) {
        // A local object, so the value is written out when the function returns and settings
        // objects opened later can see it.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Varnholt/Orvex Kilvo"),
                           QStringLiteral("KVE_PREF"));
        settings.setValue(QStringLiteral("NoAutoMarkers"), value);
    }

    CztShot* AddShot(const char* name, int saveFlag) {
        auto* shot = new CztShot;
        shot->m_sName = CztString(name);
        shot->SetImageSize(640, 480);
        shot->SetFrameRange(0, 0, 1);
        shot->ResetCameraFrames(113);
        shot->m_nSaveFlag = saveFlag;
        // ASSERT macros need a function returning void, so the helpers that return a pointer use
        // EXPECT and carry on after a failure.
        EXPECT_GE(m_database.AddShot(shot, false), 0);
        return shot;
    }

    CztFakeSceneNode* AddNode(CztSceneNodeKind kind) {
        // Callers fill in the node after it has been added; the database works with this same
        // object, so the export sees those changes.
        auto* node = new CztFakeSceneNode(kind);
        EXPECT_GE(m_database.AddEntity(node, false), 0);
        return node;
    }

    // A mesh of two triangles with one mapping group of the shared material holding its first face.
    CztFakeSceneNode* AddMesh() {
        CztFakeSceneNode* mesh = AddNode(CztSceneNodeKind::kMesh);
        mesh->m_vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        mesh->m_faces = {{1, 2, 3}, {2, 4, 3}};
        // Each mesh gets a group of its own even though the material is shared, which is why two
        // meshes lead to two written groups and two written materials.
        auto* group = new CztMappingGroup;
        group->SetEntityId(mesh->m_nId);
        group->SetMaterialId(m_material->m_nId);
        EXPECT_GE(m_database.AddMappingGroup(group, false), 0);
        // One entry per face: face 0 belongs to the new group, and -1 leaves face 1 without one.
        mesh->m_faceGroups = {group->m_nId, -1};
        return mesh;
    }

    bool Export(std::initializer_list<CztEntity*> selection, int mask, CztmlDocument& document) {
        // The database outlives a single export within a test, so the previous selection has to go
        // first.
        m_database.ClearSelection(4);
        for (CztEntity* entity : selection) {
            m_database.AddToSelection(entity->m_nId);
        }
        EXPECT_NE(document.CreateProject(), nullptr);
        return ExportSelectionDocument(m_database, document, 2, mask, true);
    }

    ZtTestFolder m_settings;
    // Declared before the database, so the scene is installed before the database is built and is
    // still installed while the database is destroyed.
    CztFakeDocumentScene m_scene;
    CztDatabase m_database{false};
    CztShot* m_saved = nullptr;
    CztShot* m_unsaved = nullptr;
    CztLocator* m_locator = nullptr;
    CztFakeMaterial* m_material = nullptr;
    CztFakeSceneNode* m_camera = nullptr;
    CztFakeSceneNode* m_secondCamera = nullptr;
    CztFakeSceneNode* m_unsavedCamera = nullptr;
    CztFakeSceneNode* m_freeCamera = nullptr;
    CztFakeSceneNode* m_meshA = nullptr;
    CztFakeSceneNode* m_meshB = nullptr;
    CztFakeSceneNode* m_compact = nullptr;
    CztFakeSceneNode* m_line = nullptr;
    CztFakeSceneNode* m_ruler = nullptr;
    CztFakeSceneNode* m_locatorNode = nullptr;
    CztFakeSceneNode* m_bareLocatorNode = nullptr;
    CztFakeSceneNode* m_group = nullptr;
    CztFakeSceneNode* m_child = nullptr;
    CztFakeSceneNode* m_hidden = nullptr;
};

// The cases show what the mask bits ask for: 0x02 shots, 0x08 objects, 0x10 materials with their
// mapping groups; -1 sets every bit. Devices follow cameras when shots are asked for, so a mesh
// with 0x02 | 0x08 writes one object and no device.
TEST_F(ExportSelectionTest, WritesWhatTheSelectionAndMaskAskFor) {
    struct Case {
        const char* what;
        // An initializer_list does not own its elements. They live as long as the local array of
        // cases, so a Case must not be copied to somewhere that outlives it.
        std::initializer_list<CztEntity*> selection;
        int mask;
        Written expected;
    };
    // Some selected nodes add nothing: a locator node without a locator, a child selected without
    // its group, a hidden mesh. A camera whose shot has save flag 0 still brings the device, but
    // not the shot.
    const Case cases[] = {
        {"nothing selected", {}, -1, {}},
        {"camera of a saved shot", {m_camera}, -1, {.devices = 1, .shots = 1}},
        {"two cameras of one shot", {m_camera, m_secondCamera}, -1, {.devices = 1, .shots = 1}},
        {"camera of a shot left out of saves", {m_unsavedCamera}, -1, {.devices = 1}},
        {"camera of a shot, shots not asked for", {m_camera}, 0x08 | 0x10, {}},
        {"free camera", {m_freeCamera}, -1, {.devices = 1, .freeCameras = 1}},
        {"free camera, objects not asked for", {m_freeCamera}, 0x02, {.devices = 1}},
        {"two meshes sharing a material",
         {m_meshA, m_meshB},
         -1,
         {.materials = 2, .groups = 2, .objects = 2}},
        {"mesh, materials not asked for", {m_meshA}, 0x08, {.objects = 1}},
        {"mesh, only materials asked for", {m_meshA}, 0x10, {.materials = 1, .groups = 1}},
        {"mesh with shots asked for, no camera", {m_meshA}, 0x02 | 0x08, {.objects = 1}},
        {"compact mesh, line, ruler and locators",
         {m_compact, m_line, m_ruler, m_locatorNode, m_bareLocatorNode},
         -1,
         {.objects = 1, .rulers = 1, .locators = 1}},
        {"group with a mesh inside", {m_group}, 0x08, {.objects = 1}},
        {"mesh below the top, hidden mesh", {m_child, m_hidden}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CztmlDocument document;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(Export(c.selection, c.mask, document));
        // Reading the captured text also ends the capture, which has to happen before the next
        // case starts another.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(Count(*document.GetProject()), c.expected);
    }
}

TEST_F(ExportSelectionTest, WrittenElementsCarryTheirContent) {
    CztmlDocument document;
    ASSERT_TRUE(Export({m_camera, m_meshA, m_meshB, m_locatorNode, m_group}, -1, document));
    const CztmlProject& root = *document.GetProject();

    // Automatic markers go with the shot unless the setting leaves them out.
    ASSERT_EQ(root.GetShotCount(), 1);
    const CztmlImagePlane* plane = root.GetShot(0)->GetImagePlane();
    ASSERT_NE(plane, nullptr);
    ASSERT_EQ(plane->GetImageFrameCount(), 1);
    EXPECT_EQ(plane->GetImageFrame(0)->GetMarkerCount(), 2);

    // One material per group, with the same index; each group names its own mesh and first face.
    ASSERT_EQ(root.GetMaterialCount(), 2);
    // Written indexes keep the low 24 bits of an id, so 0x01000005 would become 5.
    EXPECT_EQ(root.GetMaterial(0)->GetIndex(), static_cast<std::uint32_t>(m_material->m_nId) & 0xFFFFFF);
    EXPECT_EQ(root.GetMaterial(1)->GetIndex(), root.GetMaterial(0)->GetIndex());
    ASSERT_EQ(root.GetMappingGroupCount(), 2);
    const CztmlFaceGroup* faces = root.GetMappingGroup(1)->GetFaceGroup(0);
    ASSERT_NE(faces, nullptr);
    EXPECT_EQ(faces->GetObject(), static_cast<std::uint32_t>(m_meshB->m_nId) & 0xFFFFFF);
    // The fake scene reports face 0 for this group and the document holds 1, as written face
    // numbers start at 1.
    EXPECT_EQ(faces->GetFaces(), std::vector<int>{1});

    // The group brings its child mesh along.
    ASSERT_EQ(root.GetSceneObjectCount(), 3);
    EXPECT_EQ(root.GetSceneObject(2)->GetSceneObjectCount(), 1);

    ASSERT_EQ(root.GetLocatorCount(), 1);
    const CztmlLocator& written = *root.GetLocator(0);
    EXPECT_EQ(written.GetName(), u"corner");
    ASSERT_EQ(written.GetPositionCount(), 1);
    EXPECT_EQ(written.GetPosition(0)->GetX(), 4.0);
    ASSERT_NE(written.GetColor(), nullptr);
    EXPECT_EQ(written.GetColor()->GetRed(), 255);

    // The same database is exported again with the setting changed, so the drop from two markers
    // to one comes from the setting alone.
    SetNoAutoMarkers(true);
    CztmlDocument without;
    ASSERT_TRUE(Export({m_camera}, -1, without));
    const CztmlImagePlane* userOnly = without.GetProject()->GetShot(0)->GetImagePlane();
    ASSERT_EQ(userOnly->GetImageFrameCount(), 1);
    EXPECT_EQ(userOnly->GetImageFrame(0)->GetMarkerCount(), 1);
}

TEST_F(ExportSelectionTest, AFailingWriterStopsTheExport) {
    // A material the scene cannot describe cannot be written.
    auto* plain = new CztMaterial;
    ASSERT_GE(m_database.AddMaterial(plain, false), 0);
    CztFakeSceneNode* mesh = AddMesh();
    // The first face's group is moved from the shared material to the plain one, which
    // DescribeMaterial of the fake scene refuses.
    m_database.GetMappingGroup(mesh->m_faceGroups[0])->SetMaterialId(plain->m_nId);
    CztmlDocument document;
    ::testing::internal::CaptureStderr();
    // The free camera is selected too, yet no camera frame is expected: the device is written
    // before the materials fail, and camera frames would come after them.
    EXPECT_FALSE(Export({m_freeCamera, mesh}, -1, document));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("not a fake material"), std::string::npos);
    // What came before stays; nothing after.
    EXPECT_EQ(Count(*document.GetProject()), (Written{.devices = 1}));
}

} // namespace
