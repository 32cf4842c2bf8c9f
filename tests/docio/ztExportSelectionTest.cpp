#include "docio/ztExportSelection.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztEntity.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "docio/ztDocumentScene.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlTransform.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Nodes are plain entities; the fake knows what each one is.
class FakeScene : public CztDocumentScene_Itf {
public:
    struct Node {
        CztSceneNodeKind kind = CztSceneNodeKind::kGroup;
        std::int32_t locator = -1;
        std::int32_t shot = -1;
        CztEntity* parent = nullptr;
    };
    std::map<const CztEntity*, Node> nodes;

    CztEntity* MakeGroup(std::string&) override { return nullptr; }
    CztEntity* MakeMesh(CztDatabase&, const CztmlMesh&, std::string&) override { return nullptr; }
    CztEntity* MakeCamera(const CztSceneCamera&, std::string&) override { return nullptr; }
    CztEntity* MakeLine(const std::vector<CztVect3<double>>&, std::string&) override { return nullptr; }
    CztEntity* MakeRuler(const std::vector<CztVect3<double>>&, std::string&) override { return nullptr; }
    CztEntity* MakeCompactMesh(const CztSceneCompactMesh&, std::string&) override { return nullptr; }
    CztEntity* MakeLocatorNode(std::int32_t, const CztVect3<double>&, std::string&) override {
        return nullptr;
    }
    CztEntity* MakeWorldSpace(const CztSceneWorldSpace&, std::string&) override { return nullptr; }
    bool ApplyTransform(CztEntity&, const CztSceneTransformParts&) override { return false; }
    bool SetParent(CztEntity&, CztEntity*) override { return false; }
    CztVect3<double> WorldToParentPoint(CztEntity&, const CztVect3<double>& point) override { return point; }
    bool BuildsMeshes(CztDatabase&) override { return false; }
    bool HasMaterialManager(CztDatabase&) override { return false; }
    void SetMaterialIds(CztDatabase&, const std::vector<std::pair<std::uint32_t, std::int32_t>>&) override {}
    CztMaterial* MakeMaterial(const CztSceneMaterial&, std::string&) override { return nullptr; }
    CztEntity* MakeTexture(CztMaterial&, const std::vector<CztShot*>&, std::string&) override {
        return nullptr;
    }
    double TextureAspect(CztMaterial&) override { return 1.0; }
    CztMappingGroup* CreateMappingGroup(CztDatabase&, CztEntity&, CztMaterial*, const CztString&,
                                        std::string&) override {
        return nullptr;
    }
    int FaceCount(CztEntity&) override { return -1; }
    bool AssignFace(CztEntity&, int, const CztMappingGroup&) override { return false; }

    CztSceneNodeKind KindOf(const CztEntity& node) override { return Find(node).kind; }
    bool GetTransform(const CztEntity&, CztSceneTransform&) override { return false; }
    CztEntity* GetParent(const CztEntity& node) override { return Find(node).parent; }
    int ChildCount(const CztEntity&) override { return 0; }
    CztEntity* GetChild(const CztEntity&, int) override { return nullptr; }
    bool GetCamera(const CztEntity& node, CztSceneCamera& camera) override {
        camera.shotIndex = Find(node).shot;
        return Find(node).kind == CztSceneNodeKind::kCamera;
    }
    bool GetPoints(const CztEntity&, std::vector<CztVect3<double>>&) override { return false; }
    bool GetCompactMesh(const CztEntity&, CztSceneCompactMesh&) override { return false; }
    bool GetWorldSpace(const CztEntity&, CztSceneWorldSpace&) override { return false; }
    std::int32_t GetLocatorPointId(const CztEntity& node) override { return Find(node).locator; }
    bool WriteMesh(CztEntity&, CztmlMesh&, bool, bool) override { return false; }
    bool DescribeMaterial(CztMaterial&, CztSceneMaterial&, std::string&) override { return false; }
    bool DescribeTexture(CztEntity&, CztSceneTexture&) override { return false; }
    CztImage* GetTextureImage(CztEntity&) override { return nullptr; }
    void SetTexturePath(CztEntity&, const CztString&) override {}
    void SetTextureSaved(CztEntity&) override {}
    std::vector<int> FacesOfMappingGroup(CztEntity&, std::int32_t) override { return {}; }

private:
    Node Find(const CztEntity& node) const {
        const auto it = nodes.find(&node);
        return it != nodes.end() ? it->second : Node{CztSceneNodeKind::kOther};
    }
};

class ExportSelectionTest : public ::testing::Test {
protected:
    void SetUp() override { ZtSetDocumentScene(&m_scene); }
    void TearDown() override { ZtSetDocumentScene(nullptr); }

    // A node of the kind in the database, selected unless told otherwise.
    CztEntity* AddNode(FakeScene::Node node, bool select = true) {
        auto* entity = new CztEntity;
        EXPECT_GE(m_database.AddEntity(entity, false), 0);
        m_scene.nodes[entity] = node;
        if (select) {
            m_database.AddToSelection(entity->m_nId);
        }
        return entity;
    }

    FakeScene m_scene;
    CztDatabase m_database{false};
};

TEST_F(ExportSelectionTest, WritesWhatIsSelectedAtTheTop) {
    auto* locator = new CztLocator;
    locator->m_sName = CztString(u"corner");
    locator->m_nOrigin = 2;
    locator->m_bHasPosition = true;
    locator->m_dPosition[0] = 4.0;
    locator->m_bHasColour = true;
    locator->m_colour[2] = 255;
    ASSERT_GT(m_database.AddLocator(locator, false), 0);
    ASSERT_GT(m_database.AddLocator(new CztLocator, false), 0);
    ASSERT_GT(m_database.AddCameraDevice(new CztCameraDevice, false), 0);

    CztEntity* group = AddNode({CztSceneNodeKind::kGroup}, false);
    AddNode({CztSceneNodeKind::kLocator, locator->m_nId});
    AddNode({CztSceneNodeKind::kLocator, -1});         // stands for no locator
    AddNode({CztSceneNodeKind::kCompactMesh});         // written with the project only
    AddNode({CztSceneNodeKind::kMesh, -1, -1, group}); // not at the top
    AddNode({CztSceneNodeKind::kMesh}, false);         // not selected
    CztEntity* hidden = AddNode({CztSceneNodeKind::kMesh});
    hidden->SetFlag(1, false); // no scene node

    CztmlDocument document;
    ASSERT_NE(document.CreateProject(), nullptr);
    ASSERT_TRUE(ExportSelectionDocument(m_database, document, 2, -1, false));
    const CztmlProject& root = *document.GetProject();
    EXPECT_EQ(root.GetCameraInfoCount(), 0); // no camera selected
    ASSERT_EQ(root.GetLocatorCount(), 1);
    const CztmlLocator& written = *root.GetLocator(0);
    EXPECT_EQ(written.GetName(), u"corner");
    ASSERT_EQ(written.GetPositionCount(), 1);
    EXPECT_EQ(written.GetPosition(0)->GetX(), 4.0);
    ASSERT_NE(written.GetColor(), nullptr);
    EXPECT_EQ(written.GetColor()->GetRed(), 255);
}

TEST_F(ExportSelectionTest, CamerasBringTheDevicesAndRefuseWhatThisVersionCannotWrite) {
    ASSERT_GT(m_database.AddCameraDevice(new CztCameraDevice, false), 0);
    auto* leftOut = new CztCameraDevice;
    leftOut->m_nSaveFlag = 0;
    ASSERT_GT(m_database.AddCameraDevice(leftOut, false), 0);
    auto* unsaved = new CztShot;
    unsaved->m_nSaveFlag = 0;
    ASSERT_GE(m_database.AddShot(unsaved, false), 0);
    auto* saved = new CztShot;
    ASSERT_GE(m_database.AddShot(saved, false), 0);

    struct Case {
        const char* what;
        FakeScene::Node node;
        int mask;
        bool result;
        int devices;
    };
    const Case cases[] = {
        {"camera of a shot left out of saves", {CztSceneNodeKind::kCamera, -1, unsaved->m_nId}, -1, true, 1},
        {"camera of a saved shot", {CztSceneNodeKind::kCamera, -1, saved->m_nId}, -1, false, 1},
        {"free camera", {CztSceneNodeKind::kCamera, -1, -1}, -1, false, 1},
        {"free camera, objects not asked for", {CztSceneNodeKind::kCamera, -1, -1}, 0x02, true, 1},
        {"mesh", {CztSceneNodeKind::kMesh}, -1, false, 0},
        {"mesh, objects not asked for", {CztSceneNodeKind::kMesh}, 0x02 | 0x04, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_database.ClearSelection(4);
        AddNode(c.node);
        CztmlDocument document;
        ASSERT_NE(document.CreateProject(), nullptr);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ExportSelectionDocument(m_database, document, 2, c.mask, false), c.result);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.empty(), c.result) << said;
        EXPECT_EQ(document.GetProject()->GetCameraInfoCount(), c.devices);
    }
}

} // namespace
