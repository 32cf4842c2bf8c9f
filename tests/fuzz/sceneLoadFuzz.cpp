// Fuzzes the application scene's load: a project document read into the main kernel's database,
// then the scene's load sequence (locator nodes, world space, constraints, shot cameras) and its
// extent, depth and pick queries. Whatever the bytes: no crash, no undefined behaviour, bounded time.
#include "database/core/ztDatabase.h"
#include "docio/ztLoadProject.h"
#include "tests/docio/ztFakeDocumentScene.h"
#include "tests/fuzz/fuzzMemoryFile.h"
#include "tests/render/dvSceneTestSupport.h"

#include <cstdint>

namespace {

class MessageSink : public CztDisplayMessageHandler {
public:
    void DisplayMessage(int /*kind*/) override {}
};

class ShotMaker : public CztCreateShotHandler {
public:
    CztShot* CreateShot() override { return new CztShot; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kilvo_fuzz::MemoryFile file;
    const CztString path(file.Write(data, size));
    CztFakeDocumentScene documentScene;
    MessageSink messages;
    ShotMaker shots;
    dvscenetest::SceneFixture f;
    CztDatabase& database = f.Db();
    database.SetWriterText(CztString(u"Loomary 1"));
    database.SetDisplayMessageHandler(&messages);
    database.SetCreateShotHandler(&shots);
    loadProjectDocument(database, path, -1, nullptr);

    CztDatabaseLoadedNotifier loaded;
    CztNotify(loaded);

    CsgBoundingBox box;
    f.scene->GetSceneBounds(box, true, true);
    f.scene->GetLocatorMedian();
    f.scene->GetLocatorBounds(box);
    f.scene->GetFramingBounds(box);
    f.scene->SetSelectionChanged(true);
    f.scene->GetSelectionBounds(box);
    double depth = 0.0;
    f.scene->ComputeMeanImageDepth(depth);
    CsgCamera view;
    f.context.SetCamera(&view);
    f.context.SetPickTolerance(10);
    CztCollection<CsgCamera*> cameras;
    f.scene->RefreshMaterialCache();
    f.scene->CollectCameras(cameras);
    f.context.SetSecondCamera(cameras.GetCount() > 0 ? cameras.At(0) : nullptr);
    f.scene->PrepareView(f.context);
    for (const unsigned mode : {9u, 10u, 11u, 12u}) {
        CsgTransformed* entity = nullptr;
        CztVect3<double> hit;
        f.scene->PickAtPoint({200, 200}, f.context, mode, {}, entity, hit, nullptr);
    }
    f.scene->HasMeshes();
    f.scene->HasCameras();
    f.scene->HasLocators();
    f.context.SetCamera(nullptr);
    f.context.SetSecondCamera(nullptr);
    return 0;
}
