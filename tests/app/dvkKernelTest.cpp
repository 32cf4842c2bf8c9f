/*
 * Exercises a document kernel that is one object with many sub-kernel base classes: undo history,
 * id lookup, links between siblings, cancelling, image locks, emptying, loading and saving. A
 * fixture builds the preferences and then the document on top of them, and the tests act through
 * one base class and look for the effect through another, through the database or through small
 * recording classes. Those recorders write into logs and counters owned by the test, so results
 * can still be read after the kernel has deleted the recorder. Scenes and project writers local to
 * a test are handed over as plain pointers and are detached again before they go out of scope.
 */
#include "app/dvkKernel.h"

#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "foundation/ztCacheManager.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztWidgetServer.h"
#include "image/ztImage.h"
#include "preferences/ztPreferencesKernel.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/database/kernelTestSupport.h"
#include "tests/database/sequenceTestSupport.h"
#include "tests/foundation/ztTestFiles.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// An undoable step that keeps what happened to it in a shared log.
struct ActionLog {
    // Action numbers in the order their destructors ran, so it shows both which entries the
    // history dropped and in what order.
    std::vector<int> deleted;
    // One entry per Undo call; an entry is null when the handler turns out not to be part of a
    // calibration kernel.
    std::vector<CztCalibrationKernel*> undoneBy;
};

class LoggedAction : public CztAction {
public:
    LoggedAction(ActionLog& log, int number) : m_log(log), m_nNumber(number) {}
    // The destructor is the one place a deletion shows, since the history owns the action and the
    // test cannot ask a deleted object.
    ~LoggedAction() override { m_log.deleted.push_back(m_nNumber); }
    const char* GetClassName() const override { return "LoggedAction"; }
    // The way every kernel's action finds its kernel: through the one shared handler.
    void Undo() override {
        // The context is an untyped pointer, so this cast is right only if it was stored as a
        // CztActionHandler address. From there the dynamic_cast crosses over to the calibration
        // kernel, a sibling base of the same object.
        auto* handler = static_cast<CztActionHandler*>(GetContext());
        m_log.undoneBy.push_back(dynamic_cast<CztCalibrationKernel*>(handler));
    }

private:
    ActionLog& m_log;
    int m_nNumber;
};

// The application scene as the document sees it: the selection calls and the material manager.
class MaterialScene : public CsgScene_Itf, public CsgMaterialMgr {
public:
    int GetSelectionMode() const override { return 16; }
    void CollectSelectedEntities(CztCollection<CztEntity*>&) override {}
    void SelectEntities(const CztCollection<CztEntity*>&, bool) override {}
    void DeselectEntities(const CztCollection<CztEntity*>&, bool) override {}
};

// Says stop to every progress question.
class Canceller : public CztSubscriber {
public:
    // Answering starts with construction; a test ends it by destroying the object.
    Canceller() { Subscribe(kProgressNotification, 0); }
    void OnNotify(CztNotifier& n) override {
        ++asked;
        // The unchecked cast relies on the subscription above, which asks for progress
        // notifications only. Zero is the answer that means stop.
        static_cast<CztProgressNotifier&>(n).m_nGoOn = 0;
    }
    int asked = 0;
};

// A calibrator that only counts its runs.
class CountingCalibrator : public CztCalibrator {
public:
    explicit CountingCalibrator(int& runs) : m_runs(runs) {}
    // Touches neither the maps nor the database, so a run shows in the counter alone and the scene
    // stays as the test built it.
    void Run(CztCalibPointMap*, CztCalibCameraMap*, CztCalibResidualMap*, CztDatabase&, double,
             bool) override {
        ++m_runs;
    }

private:
    // A reference, because the kernel gets the calibrator from a factory and owns it; the count
    // has to be readable after the calibrator is gone.
    int& m_runs;
};

// A project writer that notes the material manager the database had when it was asked to save.
class NotingProjectIo : public FakeProjectIo {
public:
    bool saveProject(CztDatabase& database, const CztString& path, int imageFormat, int exportMask,
                     bool plainCopy, bool leaveOutAutomatic, CztString* outText, bool withSidecars) override {
        // Noted before the save is forwarded, so a save that is set to fail leaves an entry too.
        managers.push_back(database.GetMaterialManager());
        return FakeProjectIo::saveProject(database, path, imageFormat, exportMask, plainCopy,
                                          leaveOutAutomatic, outText, withSidecars);
    }
    std::vector<CsgMaterialMgr*> managers;
};

// A bound widget that only keeps whether it was refreshed.
class PlainWidget : public CztWidget {
public:
    void SetEnabled(bool) override {}
    void SetVisible(bool) override {}
    void OnRefresh(int flags) override {
        ++refreshed;
        CztWidget::OnRefresh(flags);
    }
    int refreshed = 0;
};

// Members are built top to bottom and destroyed bottom to top, and the document depends on that
// order.
class DocumentObject : public ::testing::Test {
protected:
    // Sends Qt's standard writable locations to test folders, so a run does not touch the user's
    // own settings. It happens once, before the first fixture builds its preferences.
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    // Goes through doc on each call, so it must not be used once a test has reset the document.
    CztDatabase& Db() { return *doc->CztKernel::GetDatabase(); }
    // The shot has a size but no image file. It goes straight into the database rather than
    // through the shot kernel, and is fetched back by id so that the caller holds the database's
    // own object.
    CztShot* AddPlainShot() {
        auto* shot = new CztShot;
        shot->SetKind(CztShot::kKindPlanar);
        shot->SetImageSize(640, 480);
        const std::int32_t id = Db().AddShot(shot, false);
        return Db().GetShot(id);
    }
    // A reconstructed locator node seen in every shot given.
    std::int32_t AddSeenLocator(const std::vector<std::int32_t>& shots, double x) {
        // Two ids are in play: the record's id, which the node and the markers refer to, and the
        // node's entity id, which is returned. The record goes in first because the other two need
        // its id.
        auto* record = new CztLocator;
        record->m_nKind = 1;
        const std::int32_t pointId = Db().AddLocator(record, false);
        auto* node = new CsgLocator(&Db());
        node->SetPointId(pointId);
        const std::int32_t id = Db().AddEntity(node, false);
        for (std::int32_t shot : shots) {
            // One marker per shot at the same pixel (x, 20), all filed under the record's id and
            // not the node's.
            Db().AddMarker(CztMarker(x, 20.0, 0.0), CztMarkerDatabase::kPlaneCode, 0, shot, pointId);
        }
        return id;
    }
    // Enough of a scene for a calibration to run (three shots, nine locators seen in the first two),
    // with a calibrator that counts its runs; the shots' ids.
    std::vector<std::int32_t> AddCalibratableScene(int& runs) {
        // The third shot gets no markers, which leaves it free for a test that adds one by hand.
        std::vector<std::int32_t> shots;
        for (int i = 0; i < 3; ++i) {
            shots.push_back(AddPlainShot()->m_nId);
        }
        // Markers at x = 0, 10, ... 80; the node ids are kept in locatorIds for the test to pick
        // from.
        for (int i = 0; i < 9; ++i) {
            locatorIds.push_back(AddSeenLocator({shots[0], shots[1]}, 10.0 * i));
        }
        // The factory holds a reference to the caller's counter, so that variable has to be alive
        // whenever a calibration can still start.
        doc->SetCalibratorFactory([&runs] { return std::make_unique<CountingCalibrator>(runs); });
        return shots;
    }

    ZtTestFolder folder;
    // Outlives the document, whose undo history deletes the logged actions.
    ActionLog log;
    // Declared before doc, which is constructed from it, and so destroyed after it.
    CztPreferencesKernel preferences;
    // Held by pointer so that a test can destroy the document early and look at what remains.
    std::unique_ptr<CdvkKernel> doc = std::make_unique<CdvkKernel>(preferences);
    std::vector<std::int32_t> locatorIds;
};

// The limit counts actions, but the history drops whole entries: a group leaves all at once, even
// if that takes the count well below the limit.
TEST_F(DocumentObject, UndoKeepsTheLastHundredActionsAndDropsAGroupWhole) {
    CztSubKernel& shots = static_cast<CshotKernel&>(*doc);
    shots.BeginActionGroup(CztString(u"three"));
    for (int i = 0; i < 3; ++i) {
        shots.DoAction(new LoggedAction(log, i), false);
    }
    shots.EndActionGroup();
    for (int i = 3; i < 100; ++i) {
        shots.DoAction(new LoggedAction(log, i), false);
    }
    // 3 grouped and 97 single actions make 100: a group counts for each action in it, and the
    // limit itself is still allowed.
    EXPECT_EQ(doc->GetUndoCount(), 100);
    EXPECT_TRUE(log.deleted.empty());

    // The 101st action takes the oldest entry, which is the group of three.
    shots.DoAction(new LoggedAction(log, 100), false);
    EXPECT_EQ(log.deleted, (std::vector<int>{0, 1, 2}));
    // 100 + 1 new - 3 from the dropped group = 98.
    EXPECT_EQ(doc->GetUndoCount(), 98);

    // Up to 100 again, then one more drops a single action.
    shots.DoAction(new LoggedAction(log, 101), false);
    shots.DoAction(new LoggedAction(log, 102), false);
    EXPECT_EQ(doc->GetUndoCount(), 100);
    shots.DoAction(new LoggedAction(log, 103), false);
    EXPECT_EQ(log.deleted, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(doc->GetUndoCount(), 100);
}

// Looks up the ends and the middle of each id range, then ids just beyond the ranges, so a range
// that is shifted or one too long shows up.
TEST_F(DocumentObject, EveryIdBlockReachesItsSubKernel) {
    CdvkKernel& k = *doc;
    struct Block {
        const char* name;
        // The expected base part of the document. Each cast in the table chooses one sub-kernel,
        // as the bases are told apart by address.
        CztDataServerPart* part;
        int first;
        int last;
        // Chooses the edit lookup instead of the plain one. The two are separate: 15000001 and
        // 15000002 are listed both as scene-graph ids and as scene-graph edits.
        bool edit;
    };
    const Block blocks[] = {
        {"main data", static_cast<CztKernel*>(&k), 1000003, 1000007, false},
        {"main commands", static_cast<CztKernel*>(&k), 1000010, 1000013, false},
        {"progress", static_cast<CztProgressKernel*>(&k), 3000003, 3000011, false},
        {"import and export", static_cast<CztIOKernel*>(&k), 18000003, 18000038, false},
        {"shot data", static_cast<CshotKernel*>(&k), 4000009, 4000093, false},
        {"shot commands", static_cast<CshotKernel*>(&k), 4000096, 4000106, false},
        {"shot edits", static_cast<CshotKernel*>(&k), 4000001, 4000006, true},
        {"scene graph", static_cast<CsgKernel*>(&k), 15000000, 15000644, false},
        {"scene-graph edits", static_cast<CsgKernel*>(&k), 15000001, 15000002, true},
        {"locators", static_cast<CztLocatorKernel*>(&k), 21000003, 21000024, false},
        {"modelling data", static_cast<CdvkDravikKernel*>(&k), 8000003, 8000061, false},
        {"modelling commands", static_cast<CdvkDravikKernel*>(&k), 8000064, 8000083, false},
        {"animation", static_cast<CztAnimationKernel*>(&k), 24000003, 24000032, false},
        {"calibration", static_cast<CztCalibrationKernel*>(&k), 10000003, 10000004, false},
    };
    for (const Block& b : blocks) {
        // For 1000003 to 1000007 this tries 1000003, 1000005 and 1000007. In the two-id block
        // 15000001 to 15000002 the middle rounds down to the first id, which is just tried twice.
        for (int id : {b.first, (b.first + b.last) / 2, b.last}) {
            CztDataServerPart* found = b.edit ? k.FindEditPart(id) : k.FindPart(id);
            EXPECT_EQ(found, b.part) << b.name << " " << id;
        }
    }

    // Just outside the blocks, and between them, nothing answers.
    for (int id : {1000002, 1000008, 3000012, 4000094, 8000062, 10000005, 11000000, 15000645, 18000039,
                   21000025, 24000033}) {
        EXPECT_EQ(k.FindPart(id), nullptr) << id;
        // The same question by the route a widget's value takes: a request no part answers has to
        // come back marked as unhandled.
        CztDataControl control;
        control.Init(id, -1, -1, -1);
        k.CztDataServer::GetValue(control, 0);
        EXPECT_TRUE(control.GetUnhandled()) << id;
    }
}

// Checks the links by address first and then by effect, with a marker added in one sub-kernel that
// has to start the calibrator of another.
TEST_F(DocumentObject, SubKernelsShareTheServerAndAreLinkedToTheirSiblings) {
    CdvkKernel& k = *doc;
    for (const CztSubKernel* part : std::initializer_list<const CztSubKernel*>{
             static_cast<CztKernel*>(&k), static_cast<CztProgressKernel*>(&k), static_cast<CztIOKernel*>(&k),
             static_cast<CshotKernel*>(&k), static_cast<CsgKernel*>(&k), static_cast<CztLocatorKernel*>(&k),
             static_cast<CdvkDravikKernel*>(&k), static_cast<CztAnimationKernel*>(&k),
             static_cast<CztCalibrationKernel*>(&k), static_cast<CztTextureKernel*>(&k),
             static_cast<CztMappingKernel*>(&k), &preferences}) {
        // The preferences are a separate object and not a base of the document, so for them this
        // also shows that constructing the document attached them.
        EXPECT_EQ(part->GetKernel(), static_cast<CztKernel*>(&k));
        EXPECT_EQ(part->GetDataServer(), static_cast<CztDataServer*>(&k));
        EXPECT_EQ(part->GetPreferences(), &preferences.GetPreferences());
    }

    EXPECT_EQ(k.CztTextureKernel::GetSceneGraphKernel(), static_cast<CsgKernel*>(&k));
    EXPECT_EQ(k.CztMappingKernel::GetSceneGraphKernel(), static_cast<CsgKernel*>(&k));
    // The scene-graph kernel finds its sibling mapping kernel to project subdivided primitives again.
    EXPECT_EQ(dynamic_cast<CztMappingKernel*>(static_cast<CsgKernel*>(&k)),
              static_cast<CztMappingKernel*>(&k));
    EXPECT_EQ(k.CdvkDravikKernel::GetShotKernel(), static_cast<CshotKernel*>(&k));
    EXPECT_EQ(k.CdvkDravikKernel::GetSceneKernel(), static_cast<CsgKernel*>(&k));
    EXPECT_EQ(k.CdvkDravikKernel::GetLocatorKernel(), static_cast<CztLocatorKernel*>(&k));
    EXPECT_EQ(k.CsgKernel::GetLocatorKernel(), static_cast<CztLocatorKernel*>(&k));
    EXPECT_EQ(k.CztLocatorKernel::GetSceneGraphKernel(), static_cast<CsgKernel*>(&k));
    EXPECT_EQ(k.CztCalibrationKernel::GetSceneKernel(), static_cast<CsgKernel*>(&k));
    EXPECT_EQ(k.CztCalibrationKernel::GetLocatorKernel(), static_cast<CztLocatorKernel*>(&k));

    // The locator kernel's calibration link reaches this object's calibration kernel: with
    // progressive calibration a new marker of a reconstructed locator runs its calibrator.
    int runs = 0;
    const std::vector<std::int32_t> shots = AddCalibratableScene(runs);
    preferences.GetPreferences().SetProgressiveCalibration(true);
    FakePromptAnswerer prompts;
    // The third shot has no marker of this locator yet, so the marker is new there. The locator is
    // given by its node's entity id.
    k.CztLocatorKernel::AddMarker(CztMarker(5.0, 5.0, 0.0), shots[2], locatorIds.front());
    // Only that it ran is fixed, not how often one marker makes it run.
    EXPECT_GT(runs, 0);
}

TEST_F(DocumentObject, ActionsOfEverySubKernelCarryTheOneHandler) {
    CztSubKernel& shots = static_cast<CshotKernel&>(*doc);
    CztSubKernel& calibration = static_cast<CztCalibrationKernel&>(*doc);
    // Plain pointers are kept only to read the context; the history owns the actions from DoAction
    // on.
    auto* first = new LoggedAction(log, 1);
    auto* second = new LoggedAction(log, 2);
    shots.DoAction(first, false);
    calibration.DoAction(second, false);
    // Cast to the handler base before it becomes untyped: with several bases, the document's own
    // address may differ from its handler part's address.
    CztActionHandler* shared = static_cast<CztActionHandler*>(doc.get());
    EXPECT_EQ(first->GetContext(), static_cast<void*>(shared));
    EXPECT_EQ(second->GetContext(), static_cast<void*>(shared));

    // Both steps go back through one call although they were made in different sub-kernels, so
    // they share one history.
    doc->UndoSteps(2);
    EXPECT_EQ(log.undoneBy,
              (std::vector<CztCalibrationKernel*>(2, static_cast<CztCalibrationKernel*>(doc.get()))));
}

TEST_F(DocumentObject, ACancelStopsBothAPhotoImportAndACalibration) {
    const CztString photo = folder / CztString(u"a.jpg");
    ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(40, 30), photo));
    int runs = 0;
    AddCalibratableScene(runs);
    CdvkKernel& k = *doc;
    // Makes sure beforehand that a calibration could run, so that zero runs later can only come
    // from the cancel.
    ASSERT_TRUE(k.CanCalibrate());
    ASSERT_TRUE(static_cast<CztComputationProgress_Itf&>(k).ShouldContinue());

    FakePromptAnswerer prompts;
    auto cancel = std::make_unique<Canceller>();
    CsgDrawContext view;
    EXPECT_FALSE(k.ImportShots({photo}, 0, view, -1, CztString(u"Body"), 50.0));
    EXPECT_EQ(Db().GetShots().Count(), 3);
    EXPECT_EQ(cancel->asked, 1); // asked once; the progress kernel remembers the answer
    CztCalibrationResult result;
    k.Calibrate(result, false);
    // Possible but not successful is how a cancelled calibration differs from a scene that cannot
    // be calibrated at all.
    EXPECT_TRUE(result.m_bPossible);
    EXPECT_FALSE(result.m_bSuccess);
    EXPECT_EQ(runs, 0);
    // Neither cancelled call left an undo step. The scene was built directly in the database, so
    // it adds none to the count.
    EXPECT_EQ(k.GetUndoCount(), 0);

    // Once the cancel is cleared, both run again through the same progress kernel.
    k.ResetCancel();
    cancel.reset();
    k.Calibrate(result, true);
    EXPECT_GT(runs, 0);
    EXPECT_TRUE(k.ImportShots({photo}, 0, view, -1, CztString(u"Body"), 50.0));
    EXPECT_EQ(Db().GetShots().Count(), 4);
}

// Locks are counted: two are taken, the first release leaves the image locked, and the second
// brings back the state from before.
TEST_F(DocumentObject, ALockedShotImageIsPinnedUntilUnlocked) {
    const CztString photo = folder / CztString(u"a.jpg");
    ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(40, 30), photo));
    auto shot = std::make_unique<CztShot>();
    ASSERT_TRUE(shot->SetImageFile(photo, CztShot::kKindPlanar));
    const std::int32_t id = doc->CshotKernel::AddShot(std::move(shot));
    ASSERT_GE(id, 0);

    CztCacheManager& cache = CztCacheManager::Instance();
    CztImage* image = Db().GetShot(id)->GetImage(-1);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(cache.IsCached(image));
    // The image source may keep a lock of its own; the document's locks come on top of it.
    const bool lockedBefore = cache.IsObjectLocked(image);
    EXPECT_EQ(doc->LockShotImage(id, -1), image);
    EXPECT_TRUE(cache.IsObjectLocked(image));
    // Asks with 0 instead of -1 and gets the same image, so this is a second lock on one cached
    // object.
    EXPECT_EQ(doc->LockShotImage(id, 0), image);
    EXPECT_TRUE(doc->UnlockImage(image));
    EXPECT_TRUE(cache.IsObjectLocked(image));
    // The second lock is given back through the other release call, which shows that both calls
    // work on the same count.
    EXPECT_TRUE(doc->ReleaseImage(image));
    EXPECT_EQ(cache.IsObjectLocked(image), lockedBefore);

    // An image the cache does not hold is refused and the cache stays as it was.
    const int count = cache.GetCount();
    std::unique_ptr<CztImage> loose = ZtTestPicture(8, 6);
    EXPECT_FALSE(doc->UnlockImage(loose.get()));
    EXPECT_FALSE(doc->UnlockImage(nullptr));
    EXPECT_EQ(cache.GetCount(), count);
    EXPECT_FALSE(cache.IsCached(loose.get()));

    // No shot, or a shot without an image: nothing.
    EXPECT_EQ(doc->LockShotImage(id + 1000, -1), nullptr);
    EXPECT_EQ(doc->LockShotImage(AddPlainShot()->m_nId, -1), nullptr);
}

// The order can be seen only from inside Empty, so a subscriber looks at the document at the
// moment just before the database is emptied.
TEST_F(DocumentObject, EmptyResetsTheCalibrationKernelBeforeTheDocument) {
    CdvkKernel& k = *doc;
    AddPlainShot();
    k.UpdateCurrentShot(CztString());
    // Without a current shot to begin with, the null seen by the subscriber would prove nothing.
    ASSERT_NE(k.GetCurrentShot(), nullptr);
    k.CdvkDravikKernel::SetMode(4);

    struct BeforeEmpty : public CztSubscriber {
        explicit BeforeEmpty(CdvkKernel& kernel) : document(kernel) {
            Subscribe(kDatabaseNotification, kDatabaseBeforeEmptySubId);
        }
        void OnNotify(CztNotifier&) override {
            // Lists rather than flags: comparing with a one-element list also proves that the
            // notification came exactly once.
            calibrationReset.push_back(document.GetCurrentShot() == nullptr);
            shotsLeft.push_back(document.CztKernel::GetDatabase()->GetShots().Count());
        }
        CdvkKernel& document;
        std::vector<bool> calibrationReset;
        std::vector<int> shotsLeft;
    } probe(k);
    k.Empty();
    EXPECT_EQ(probe.calibrationReset, std::vector<bool>{true});
    // The shot was still in the database when the current shot was already gone.
    EXPECT_EQ(probe.shotsLeft, std::vector<int>{1});
    EXPECT_EQ(Db().GetShots().Count(), 0);
    EXPECT_EQ(k.CdvkDravikKernel::GetMode(), 1);
}

// The world space is an entity of the database: emptying deletes it, and the scene graph's pointer
// to it goes too (a view drawn after a new capture was started read the deleted one).
TEST_F(DocumentObject, EmptyLeavesNoWorldSpaceBehind) {
    CdvkKernel& k = *doc;
    auto* space = new CsgWorldSpace;
    ASSERT_NE(k.CsgKernel::AddEntity(space, false, false, -1), -1);
    k.CsgKernel::SetWorldSpace(space);
    k.Empty();
    // Only the kernel's pointer is checked; space itself must not be read any more after Empty.
    EXPECT_EQ(k.CsgKernel::GetWorldSpace(), nullptr);
}

// A good load is followed by a bad one on the same kernel, so the state the first left is what the
// second must not disturb.
TEST_F(DocumentObject, LoadPicksTheCurrentShotAndAFileThatIsNoDocumentChangesNothing) {
    CdvkKernel& k = *doc;
    MaterialScene scene;
    k.CsgKernel::SetScene(&scene);
    ASSERT_GE(k.CshotKernel::AddShot(std::make_unique<CztShot>()), 0);
    const CztString path = folder / CztString(u"house.3dp");
    ASSERT_TRUE(k.SaveAs(path, nullptr));
    k.Empty();
    ASSERT_EQ(k.GetCurrentShot(), nullptr);

    ASSERT_TRUE(k.Load(path));
    EXPECT_EQ(Db().GetShots().Count(), 1);
    EXPECT_EQ(k.GetDocumentPath(), path);
    // The cast matters: the scene has two bases, and the database holds the address of its
    // material-manager part.
    EXPECT_EQ(Db().GetMaterialManager(), static_cast<CsgMaterialMgr*>(&scene));
    CztShot* current = k.GetCurrentShot();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current, Db().GetShot(-1));

    const CztString notes = folder / CztString(u"notes.txt");
    ASSERT_TRUE(ZtTestWrite(notes, "plain words"));
    FakePromptAnswerer prompts;
    EXPECT_FALSE(k.Load(notes));
    EXPECT_EQ(prompts.texts.size(), 1u);
    EXPECT_EQ(Db().GetShots().Count(), 1);
    EXPECT_EQ(k.GetDocumentPath(), path);
    EXPECT_EQ(k.GetCurrentShot(), current);
    // The scene is local and goes before the fixture's document, so the kernel has to let go of it
    // here.
    k.CsgKernel::SetScene(nullptr);
}

TEST_F(DocumentObject, NewShotsGetPixelCodeFifteen) {
    std::unique_ptr<CztShot> shot(doc->CreateShot());
    EXPECT_EQ(shot->GetPixelTypeCode(), 15);
    EXPECT_EQ(shot->GetSecondPixelTypeCode(), 15);
    EXPECT_EQ(shot->GetThirdPixelTypeCode(), 15);
    // Nothing is checked afterwards; the call with null only has to return.
    doc->InitNewShot(nullptr);
}

// Saves twice, first with a writer that reports failure and then with one that succeeds, and
// watches a leftover texture file that no material uses.
TEST_F(DocumentObject, SaveDocumentLinksTheMaterialsFirstAndClearsTexturesOnlyAfterASave) {
    CdvkKernel& k = *doc;
    MaterialScene scene;
    k.CsgKernel::SetScene(&scene);
    NotingProjectIo io;
    k.SetProjectIo(&io);
    // Reports the same image for whichever material is asked about, so stray.png does not count as
    // used. The path is only a name and need not exist.
    k.SetFileTextureLookup([](CztMaterial&, CztString& imagePath) {
        imagePath = CztString(u"/anywhere/used.png");
        return true;
    });
    Db().AddMaterial(new CztMaterial, false);
    const CztString path = folder / CztString(u"scene.3dp");
    k.SetDocumentPath(path);
    // The texture folder is named after the document: scene.3dp goes with scene_TX beside it.
    const std::string textures = folder.Native(CztString(u"scene_TX"));
    ASSERT_EQ(::mkdir(textures.c_str(), 0755), 0);
    const CztString stray = folder / CztString(u"scene_TX/stray.png");
    ASSERT_TRUE(ZtTestWrite(stray, "x"));

    FakePromptAnswerer prompts;
    io.saveResult = false;
    // Cleared on purpose, so that a manager seen by the writer must have been linked by
    // SaveDocument itself.
    Db().SetMaterialManager(nullptr);
    EXPECT_FALSE(k.SaveDocument());
    ASSERT_EQ(io.managers.size(), 1u);
    EXPECT_EQ(io.managers[0], static_cast<CsgMaterialMgr*>(&scene));
    // After a failed save the old document may still need its textures, so the folder has to be
    // left alone.
    EXPECT_TRUE(ZtTestExists(stray));

    io.saveResult = true;
    EXPECT_TRUE(k.SaveDocument());
    EXPECT_EQ(io.saves.back().path, path);
    EXPECT_FALSE(io.saves.back().withText);
    EXPECT_FALSE(ZtTestExists(stray));
    EXPECT_FALSE(Db().IsModified());
    k.CsgKernel::SetScene(nullptr);
    k.SetProjectIo(nullptr);
}

// The document goes first while widgets and a pending undo step still refer to it. The server is
// declared before the widgets, so they are destroyed before it.
TEST_F(DocumentObject, GoesCleanlyWhileWidgetsAreStillBound) {
    CztWidgetServer widgets;
    widgets.SetDataServer(doc.get());
    std::vector<std::unique_ptr<PlainWidget>> bound;
    // Nine ids that belong to different blocks, so widgets are bound across the sub-kernels;
    // 10000003 is at index 4, the one checked below.
    for (int id : {1000004, 3000003, 4000009, 8000003, 10000003, 15000500, 18000003, 21000003, 24000003}) {
        bound.push_back(std::make_unique<PlainWidget>());
        widgets.Register(bound.back().get(), id, id, -1, -1, -1);
    }
    widgets.Refresh(10000003, 31);
    EXPECT_EQ(bound[4]->refreshed, 1);
    static_cast<CshotKernel&>(*doc).DoAction(new LoggedAction(log, 1), false);

    doc.reset();
    EXPECT_EQ(widgets.GetDataServer(), nullptr);
    // The step still waiting in the undo history is deleted with the document, and exactly once.
    EXPECT_EQ(log.deleted, std::vector<int>{1});
    // The widgets outlive the document and go with their server.
    widgets.Refresh(10000003, 31);
}

} // namespace
