/*
 * Pins down what CztDatabase::Empty clears and what it leaves, along with the constructed
 * defaults, the mesh factory and the marker calls. Empty deletes the elements the database owns,
 * keeps entities whose ownership flag is off, and sets each counter to the highest serial that
 * survives. Part of the document state returns to its defaults while another part stays. Markers
 * tie in through the locator counter, which AddMarker raises so that a later locator cannot take
 * an id that a marker already uses.
 */
#include "database/core/ztDatabase.h"
#include "tests/database/databaseTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// One object serves as three handlers. The database tests use just its address, so the return
// values do not matter.
struct FakeHandler : CztCreateShotHandler, CztShotLoadedHandler, CztDisplayMessageHandler {
    CztShot* CreateShot() override { return nullptr; }
    bool OnShotLoaded(CztShot*, const CztString&, const CztString&, const CztString&) override {
        return false;
    }
    void DisplayMessage(int) override {}
};

struct FakeNode : CztSceneNode_Itf {
    int value = 0;
};

} // namespace

TEST(CztDatabaseEmpty, DeletesOwnedContentAndKeepsSceneGraphEntities) {
    auto kept = std::unique_ptr<CztEntity>(Named<CztEntity>(u"Cube"));
    // Clearing flag 0 tells the database that it does not own the element. The unique_ptr does,
    // and it is declared before the block so that it outlives the database.
    kept->SetFlag(0, false);
    kept->SetSelected(true);
    auto keptMaterial = std::unique_ptr<CztMaterial>(Named<CztMaterial>(u"Wood"));
    keptMaterial->SetFlag(0, false);
    {
        CztDatabase db(true);
        db.AddShot(Named<CztShot>(u"Shot"), false);
        db.AddLocator(new CztLocator, false);
        db.AddEntity(new CztEntity, false);
        // The entity is added between two owned ones, so that Empty has to delete on both sides of
        // it.
        const int keptId = db.AddEntity(kept.get(), false); // serial 2
        db.AddEntity(new CztEntity, false);                 // serial 3, deleted
        db.AddMaterial(keptMaterial.get(), false);
        db.AddMaterial(new CztMaterial, false);
        db.Select(keptId);
        // Created after the adds and the selection, so it records only what Empty sends.
        ChangeRecorder changes;

        db.Empty();

        EXPECT_EQ(changes.Count(), 0);
        EXPECT_FALSE(db.IsModified());
        EXPECT_EQ(db.GetShots().Count(), 0);
        EXPECT_EQ(db.GetLocators().Count(), 0);
        EXPECT_EQ(db.GetEntities().Count(), 1);
        EXPECT_EQ(db.GetEntity(keptId), kept.get());
        EXPECT_FALSE(kept->IsSelected());
        EXPECT_FALSE(db.HasSelection(kKindEntity));
        EXPECT_EQ(db.GetCounter(kKindShot), 0);
        EXPECT_EQ(db.GetCounter(kKindLocator), 0);
        // Serial 3 is gone and 2 is the highest one left, so the counter falls to 2. The kept
        // material has serial 1, and kinds with no survivor return to 0.
        EXPECT_EQ(db.GetCounter(kKindEntity), 2);
        EXPECT_EQ(db.GetCounter(kKindMaterial), 1);

        // The kept name stays registered; the next entity takes the serial after the kept one.
        const int next = db.AddEntity(Named<CztEntity>(u"Cube"), false);
        // Kind byte 04 with serial 3, reused after the deleted entity.
        EXPECT_EQ(next, 0x04000003);
        EXPECT_NE(db.GetEntity(next)->m_sName, CztString(u"Cube"));
        // Released names are free again.
        const int shot = db.AddShot(Named<CztShot>(u"Shot"), false);
        EXPECT_EQ(db.GetShot(shot)->m_sName, CztString(u"Shot"));
        // The shot counter was reset, so numbering starts again at serial 1.
        EXPECT_EQ(shot, 0x01000001);
    }
    // The database only forgot what it did not own (the sanitizer reports a double delete).
    EXPECT_EQ(kept->m_sName, CztString(u"Cube"));
    EXPECT_EQ(keptMaterial->m_sName, CztString(u"Wood"));
}

TEST(CztDatabaseEmpty, ResetsTheDocumentStateButKeepsWhatSurvives) {
    CztDatabase db(false);
    FakeHandler handler;
    // Kind 5 is one for which IsPanvelDocument answers true, and it must still do so after Empty.
    db.SetDocumentKind(5);
    db.SetWriterText(u"Writer 2");
    db.SetDocumentId(u"doc");
    db.SetMeshFolder(u"/mesh");
    db.SetPreviousPath(u"/old.ztml");
    db.SetSourcePath(u"/new.ztml");
    db.SetCloudAssetId(u"asset");
    db.SetMeshRequestId(u"mesh");
    db.SetDownloadId(u"dl");
    db.SetDocumentVersion(u"3.0");
    // The flags are set to the opposite of their constructed values, as a reset would not show
    // otherwise.
    db.SetContinueLoading(false);
    db.SetLoadStatus(2);
    db.SetModifiedByLoad(true);
    db.SetWorldSpaceChanged(true);
    db.SetWritePreferencesOnNextSave(false);
    db.SetCurrentFrame(7);
    db.SetCreateShotHandler(&handler);
    db.SetShotLoadedHandler(&handler);
    db.SetDisplayMessageHandler(&handler);
    db.SetMeshFactory([](CztmlElement*, CztDatabase*, int) -> CztSceneNode_Itf* { return nullptr; });
    db.GetDocumentPreferences().SetInt(u"Zoom", 2);
    db.GetLoomaryRenderParams().m_nRenderCodeA = 4;
    // This marker names locator serial 1 and so raises the locator counter without adding a
    // locator; Empty must bring it back to 0.
    db.AddMarker(CztMarker{}, 4, 0, 0x01000001, 0x05000001);

    db.Empty();

    EXPECT_TRUE(db.IsPanvelDocument());
    EXPECT_EQ(db.GetWriterText(), CztString(u"Writer 2"));
    EXPECT_EQ(db.CopyDocumentId(), CztString(u"doc"));
    EXPECT_EQ(db.GetMeshFolder(), CztString(u"/mesh"));
    // The previous path survives while the source path, set right after it, is cleared.
    EXPECT_EQ(db.GetPreviousPath(), CztString(u"/old.ztml"));
    EXPECT_TRUE(db.GetSourcePath().IsEmpty());
    EXPECT_TRUE(db.GetCloudAssetId().IsEmpty());
    EXPECT_TRUE(db.GetMeshRequestId().IsEmpty());
    EXPECT_TRUE(db.GetDownloadId().IsEmpty());
    EXPECT_TRUE(db.GetDocumentVersion().IsEmpty());
    EXPECT_TRUE(db.GetContinueLoading());
    EXPECT_EQ(db.GetLoadStatus(), 0);
    EXPECT_FALSE(db.IsModifiedByLoad());
    EXPECT_FALSE(db.IsWorldSpaceChanged());
    EXPECT_TRUE(db.GetWritePreferencesOnNextSave());
    EXPECT_EQ(db.GetCurrentFrame(), 0);
    EXPECT_EQ(db.GetCreateShotHandler(), nullptr);
    EXPECT_EQ(db.GetShotLoadedHandler(), nullptr);
    EXPECT_EQ(db.GetDisplayMessageHandler(), nullptr);
    EXPECT_TRUE(db.GetDocumentPreferences().IsEmpty());
    EXPECT_EQ(db.GetLoomaryRenderParams().m_nRenderCodeA, 0);
    EXPECT_EQ(db.GetMarkerDatabase().GetCount(), 0);
    EXPECT_EQ(db.GetCounter(kKindLocator), 0);
}

TEST(CztDatabaseEmpty, ConstructedState) {
    CztDatabase db(true);
    EXPECT_EQ(db.GetWriterText(), CztString(u"Varnholt"));
    EXPECT_EQ(db.GetDocumentKind(), 0);
    EXPECT_FALSE(db.IsPanvelDocument());
    EXPECT_TRUE(db.GetContinueLoading());
    EXPECT_TRUE(db.GetWritePreferencesOnNextSave());
    EXPECT_TRUE(db.HasUniqueNames());
    // With no factory installed the call gives null instead of failing.
    EXPECT_EQ(db.CreateMeshNode(nullptr, 0), nullptr);
}

TEST(CztDatabaseEmpty, MeshFactoryGetsTheDatabaseAndTheValue) {
    CztDatabase db(false);
    CztDatabase* seen = nullptr;
    db.SetMeshFactory([&seen](CztmlElement*, CztDatabase* database, int value) -> CztSceneNode_Itf* {
        seen = database;
        auto* node = new FakeNode;
        node->value = value;
        return node;
    });
    // The caller owns the node that the factory made.
    std::unique_ptr<CztSceneNode_Itf> node(db.CreateMeshNode(nullptr, 9));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(static_cast<FakeNode*>(node.get())->value, 9);
    EXPECT_EQ(seen, &db);
}

TEST(CztDatabaseEmpty, AddMarkerRaisesTheLocatorCounter) {
    CztDatabase db(false);
    for (int i = 0; i < 3; ++i) {
        db.AddLocator(new CztLocator, false);
    }
    // Serial 0x0C is 12, so the next locator gets 13, written 0x0D.
    ASSERT_TRUE(db.AddMarker(CztMarker{}, 4, 0, 0x01000001, 0x0500000C));
    EXPECT_EQ(db.AddLocator(new CztLocator, false), 0x0500000D);
    // A lower serial leaves the counter.
    ASSERT_TRUE(db.AddMarker(CztMarker{}, 4, 0, 0x01000001, 0x05000002));
    EXPECT_EQ(db.GetCounter(kKindLocator), 13);
    EXPECT_EQ(db.GetMarkerDatabase().GetCount(), 2);
}

TEST(CztDatabaseEmpty, CheckLocatorMarkers) {
    CztDatabase db(false);
    constexpr int locator = 0x05000001;
    // Without any marker the answer is 1, the same as with markers that raise no objection.
    EXPECT_EQ(db.CheckLocatorMarkers(locator), 1);
    CztMarker measured;
    db.AddMarker(measured, 4, 0, 0x01000001, locator);
    CztMarker other;
    // State 0 is what changes the answer, but only on a marker of this locator in plane 4. The
    // next two adds each miss one of these conditions, so the result stays 1 until the third add
    // meets both and gives 2.
    other.m_nState = 0;
    db.AddMarker(other, 4, 0, 0x01000002, 0x05000002); // another locator
    db.AddMarker(other, 3, 0, 0x01000002, locator);    // another plane
    EXPECT_EQ(db.CheckLocatorMarkers(locator), 1);
    db.AddMarker(other, 4, 0, 0x01000003, locator);
    EXPECT_EQ(db.CheckLocatorMarkers(locator), 2);
}
