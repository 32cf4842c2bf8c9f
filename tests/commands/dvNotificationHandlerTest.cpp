/*
 * Sends notifications to the handler and checks what it does to the database, the project's data
 * folder and a recording host. The save tests announce side files or a mesh by part kind and
 * follow the content key from the stored file's name to the cross-reference's id and url. The load
 * tests begin with BeginProjectLoad, which clears the remembered answers and the cancel, then ask
 * for missing files or report found ones with code 99. The scene tests compare the host's calls,
 * in order, and whether the title was refreshed. The fixtures build on one suite, whose Reset
 * separates the cases of a loop.
 */
#include "commands/dvNotificationHandler.h"
#include "tests/commands/notificationTestSupport.h"

#include "cloud/store/wqStoreNames.h"
#include "database/kernels/ztPackFile.h"
#include "foundation/ztFileWatcher.h"
#include "foundation/ztGzip.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/txTextureActions.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Helpers for the save side: they announce a path with its part kind, as a project save does, and
// read back what the handler stored.
class NotificationSave : public NotificationSuite {
protected:
    // The sidecar file as the project writer leaves it, announced with its part kind.
    void WriteAndAnnounce(const std::string& name, const std::string& bytes, int kind) {
        // The file must be there before the announcement, because the handler reads, compresses
        // and removes it during the call.
        WriteTestFile(Data(name), bytes);
        Announce(Data(name), kind);
    }
    // The path may be a single side file or, for a mesh, the data folder itself. The handler must
    // report the notification as handled.
    void Announce(const std::string& path, int kind) {
        CztEncodeFileUpdateDatabaseNotifier notifier;
        notifier.m_files[CztString(path)] = kind;
        EXPECT_TRUE(m_handler.HandleNotification(notifier));
    }
    // Unpacks into one fixed file that the next call overwrites, so the bytes are read at once.
    std::string Expanded(const std::string& path) {
        const std::string out = Path("expanded");
        EXPECT_TRUE(ZtGunzipFile(CztString(path), CztString(out)));
        return ReadTestFile(out);
    }
};

TEST_F(NotificationSave, AnUnchangedSideFileKeepsItsKeyAndUrl) {
    const std::string bytes(3000, 'L');
    const std::string key = KeyOf(bytes);
    std::vector<CztString> urls;
    // Two saves of the same bytes must end in the same key, url and single file. That works
    // because the key comes from the plain bytes and not from their compressed form.
    for (int save = 0; save < 2; ++save) {
        WriteAndAnnounce("loc.tmp", bytes, CztXreference::kPartLocators);
        const CztXreference* xref = OnlyReference(CztXreference::kPartLocators);
        // An assertion, since the lines below use the pointer.
        ASSERT_NE(xref, nullptr);
        EXPECT_EQ(xref->GetReferenceId(), CztString(key));
        urls.push_back(xref->GetUrl());
        // The plain file went; its compressed copy is named by the key of its plain bytes.
        EXPECT_EQ(FolderEntries(Data()), std::set<std::string>{key});
        EXPECT_EQ(Expanded(Data(key)), bytes);
    }
    EXPECT_EQ(urls[0], CztString("9.9/XREF/" + key));
    EXPECT_EQ(urls[1], urls[0]);
    // The title follows the database, which the new cross-reference changed.
    EXPECT_EQ(m_host.titles, (std::vector<bool>{true, true}));

    // Changed content: a new key, the same one cross-reference.
    WriteAndAnnounce("loc.tmp", bytes + "more", CztXreference::kPartLocators);
    // The longer content replaces the id in the existing cross-reference; a second one of the same
    // kind would leave the old key in use beside it.
    EXPECT_EQ(OnlyReference(CztXreference::kPartLocators)->GetReferenceId(),
              CztString(KeyOf(bytes + "more")));
    // Keys are flat names: no "/" and no "+" whatever the digest.
    for (int i = 0; i < 200; ++i) {
        // The key serves as a file name and as the last part of a url, where a slash would start a
        // new folder. 200 different inputs make it very likely that a digest which would need such
        // a character is among them.
        const std::string k = KeyOf(std::to_string(i));
        EXPECT_EQ(k.find_first_of("/+"), std::string::npos) << k;
    }
}

// The old pack is present and could be reused, so only the model's modified flag calls for a new
// one.
TEST_F(NotificationSave, AnEditedMeshMakesANewPack) {
    m_host.model = LoadCubeModel();
    ASSERT_NE(m_host.model, nullptr);
    AddReference("OLDKEYOLDKEYOLDKEYOLDKEYOLD=", CztXreference::kPartMesh, "2.1.0/XREF/OLD");
    WriteTestFile(Data("OLDKEYOLDKEYOLDKEYOLDKEYOLD="), "old pack");
    m_host.model->SetModified(true);
    m_host.saveMode = 1;

    // A mesh is announced with the folder instead of a file, because the pack is made from the
    // model the host holds.
    Announce(Data(), CztXreference::kPartMesh);
    const CztXreference* xref = OnlyReference(CztXreference::kPartMesh);
    ASSERT_NE(xref, nullptr);
    const std::string key = xref->GetReferenceId().ToUtf8();
    EXPECT_NE(key, "OLDKEYOLDKEYOLDKEYOLDKEYOLD=");
    EXPECT_EQ(xref->GetUrl(), CztString("9.9/XREF/" + key));
    // A pack's key is taken from the stored file itself, unlike a side file's, which comes from
    // the bytes before compression.
    EXPECT_EQ(CwqFileContentKey(CztString(Data(key))).toStdString(), key);
    CztPackFile pack;
    const std::string out = Path("unpacked");
    // The target folder is made first, so the listing below shows just what the pack held: the
    // mesh, its material file and its texture.
    fs::create_directories(out);
    ASSERT_TRUE(pack.Extract(CztString(Data(key)), CztString(out), false));
    EXPECT_EQ(FolderEntries(out), (std::set<std::string>{"tex.mtl", "tex0.jpg", "tex.obj"}));
    EXPECT_EQ(m_host.meshErrors, 0);
}

// What a save packs, the next load reads: the found pack loads its mesh from an unpacked copy.
TEST_F(NotificationSave, ASavedPackLoadsIntoTheMeshOfTheNextLoad) {
    m_host.model = LoadCubeModel();
    ASSERT_NE(m_host.model, nullptr);
    // Counted before the save, to compare with what comes back from the pack.
    const int triangles = m_host.model->GetTriangleCount();
    ASSERT_GT(triangles, 0);
    m_host.model->SetModified(true);
    m_host.saveMode = 1;
    Announce(Data(), CztXreference::kPartMesh);
    const CztXreference* xref = OnlyReference(CztXreference::kPartMesh);
    ASSERT_NE(xref, nullptr);
    const std::string key = xref->GetReferenceId().ToUtf8();

    // The new mesh starts without a model and is tied to the pack only by the cross-reference's
    // id. It must be in the database before the notification, since the handler looks there for
    // the mesh to fill.
    auto* mesh = new CsgCompactMesh;
    mesh->SetFileId(xref->m_nId);
    ASSERT_GE(m_database->AddEntity(mesh, false), 0);
    CztFileUpdatedNotifier found;
    // Code 99 marks a file found by a load. A notice without it is taken as a file watcher's and
    // is not handled, as the last load test shows.
    found.SetCode(99);
    found.GetPaths().insert(CztString(Data(key)));
    EXPECT_TRUE(m_handler.HandleNotification(found));
    EXPECT_EQ(mesh->GetModel().GetTriangleCount(), triangles);
    // The triangles alone would also come from a bare mesh file; this shows that the material and
    // the texture were unpacked with it.
    EXPECT_TRUE(mesh->GetModel().IsTextured());
}

// The model is not marked as modified, so the pack of the previous document is wanted first. Where
// that file is missing, the handler packs the model instead of leaving a reference to nothing.
TEST_F(NotificationSave, AnUneditedMeshCopiesThePackOrPacksWhenThereIsNone) {
    struct Case {
        const char* label;
        bool previousPackThere;
        bool packed;
    };
    for (const Case& c : {Case{"save as copies", true, false}, Case{"nothing to copy packs", false, true}}) {
        SCOPED_TRACE(c.label);
        // Gives each case a fresh state, so the reference and files of the first one cannot
        // satisfy the second.
        Reset();
        m_host.model = LoadCubeModel();
        m_host.saveMode = 2;
        // The previous document's data folder is its path without the extension: "old.3dp" keeps
        // its files in "old".
        m_host.previousDocument = CztString(Path("old.3dp"));
        AddReference("PACKPACKPACKPACKPACKPACKPAC=", CztXreference::kPartMesh, "2.1.0/XREF/PACK");
        if (c.previousPackThere) {
            fs::create_directories(Path("old"));
            WriteTestFile(Path("old/PACKPACKPACKPACKPACKPACKPAC="), "the pack");
        }
        // Side files announced after the mesh are handled too.
        CztEncodeFileUpdateDatabaseNotifier notifier;
        // Both parts go in one notification, so the side file would be lost if the mesh step ended
        // the handling early.
        notifier.m_files[CztString(Data())] = CztXreference::kPartMesh;
        WriteTestFile(Data("loc.tmp"), "points");
        notifier.m_files[CztString(Data("loc.tmp"))] = CztXreference::kPartLocators;
        m_handler.HandleNotification(notifier);

        const CztXreference* mesh = OnlyReference(CztXreference::kPartMesh);
        ASSERT_NE(mesh, nullptr);
        if (c.packed) {
            // A fresh pack has a new key, and the file of that name must really exist in the new
            // data folder.
            EXPECT_NE(mesh->GetReferenceId(), CztString("PACKPACKPACKPACKPACKPACKPAC="));
            EXPECT_TRUE(fs::exists(Data(mesh->GetReferenceId().ToUtf8())));
        } else {
            // A copied pack keeps its old url and its exact bytes, so it does not count as new
            // content.
            EXPECT_EQ(mesh->GetUrl(), CztString("2.1.0/XREF/PACK"));
            EXPECT_EQ(ReadTestFile(Data("PACKPACKPACKPACKPACKPACKPAC=")), "the pack");
        }
        ASSERT_NE(OnlyReference(CztXreference::kPartLocators), nullptr);
        EXPECT_EQ(OnlyReference(CztXreference::kPartLocators)->GetReferenceId(), CztString(KeyOf("points")));
    }
}

// On Linux, /proc/self accepts no new files, not even from root, so packing fails wherever the
// test runs. The user is told once and the old reference stays, which keeps the project pointing
// at the last mesh that was stored.
TEST_F(NotificationSave, AMeshThatCannotBePackedWarnsAndKeepsItsReference) {
    m_host.model = LoadCubeModel();
    m_host.model->SetModified(true);
    AddReference("OLDKEYOLDKEYOLDKEYOLDKEYOLD=", CztXreference::kPartMesh, "2.1.0/XREF/OLD");
    // The temporary folder cannot be written.
    ScopedVariable tmp("TMPDIR", "/proc/self");
    Announce(Data(), CztXreference::kPartMesh);
    EXPECT_EQ(m_host.meshErrors, 1);
    EXPECT_EQ(OnlyReference(CztXreference::kPartMesh)->GetUrl(), CztString("2.1.0/XREF/OLD"));
}

class NotificationLoad : public NotificationSuite {
protected:
    // Asks the handler for one missing file and returns the notifier as the handler left it, with
    // the answer written into it. The reserved flag carries the forced fetch, and the map gives
    // the store key and the local path the file should go to.
    CztGetFromS3Notifier Missing(int kind, const std::string& key, bool force = false) {
        CztGetFromS3Notifier notifier;
        notifier.m_nRequest = 1;
        notifier.m_nFileKind = kind;
        notifier.m_bReserved = force;
        notifier.m_files[CztString(key)] = CztString(Data("x.jpg"));
        m_handler.HandleNotification(notifier);
        return notifier;
    }
};

// Answers 1 to 3 are kept, so the second missing image asks nothing and one question is recorded.
// The 7 is passed on but not kept, so it is asked again and two are recorded.
TEST_F(NotificationLoad, MissingImagesAreAskedOncePerLoad) {
    for (int answer : {1, 2, 3, 7}) {
        SCOPED_TRACE(answer);
        // Starts a new load, which forgets the answer of the case before; without it only the
        // first case would ask.
        m_handler.BeginProjectLoad(CztString(Path("house.3dp")));
        m_host.questions.clear();
        m_host.imagesAnswer = answer;
        const int expected = answer == 7 ? 7 : answer;
        EXPECT_EQ(Missing(CztGetFromS3Notifier::kKindShotImage, "").m_nAnswer, expected);
        // Remembered for the rest of the load; an answer out of range is not.
        const int second = Missing(CztGetFromS3Notifier::kKindShotImage, "").m_nAnswer;
        EXPECT_EQ(second, answer == 7 ? 7 : answer);
        EXPECT_EQ(m_host.questions,
                  (std::vector<std::string>(answer == 7 ? 2 : 1, "images without download")));
    }
    // Answer 1 (download) fetches: without a session nothing arrives.
    m_handler.BeginProjectLoad(CztString(Path("house.3dp")));
    m_host.imagesAnswer = 1;
    // The answer is a download, yet the request stays unanswered because no file came.
    EXPECT_FALSE(Missing(CztGetFromS3Notifier::kKindShotImage, "").m_bAnswered);
}

// Continue and cancel both write 3 into the notifier, so only the handler's cancel flag and the
// database's continue flag tell them apart. A forced fetch writes 1 and never reaches the popup,
// although the popup is set to answer 3.
TEST_F(NotificationLoad, TheMissingMeshChoices) {
    struct Case {
        const char* label;
        int popupAnswer;
        bool force;
        int written;
        bool cancelled;
        int questions;
    };
    for (const Case& c : {Case{"continue", 2, false, 3, false, 1}, Case{"cancel", 3, false, 3, true, 1},
                          Case{"forced fetch asks nothing", 3, true, 1, false, 0}}) {
        SCOPED_TRACE(c.label);
        Reset();
        m_handler.BeginProjectLoad(CztString(Path("house.3dp")));
        m_host.meshAnswer = c.popupAnswer;
        EXPECT_EQ(Missing(CztGetFromS3Notifier::kKindCompactMesh, "k", c.force).m_nAnswer, c.written);
        EXPECT_EQ(m_handler.IsLoadCancelled(), c.cancelled);
        // The database must carry the opposite of the cancel flag, as that is where the cancel
        // stops the loading.
        EXPECT_EQ(m_database->GetContinueLoading(), !c.cancelled);
        EXPECT_EQ(static_cast<int>(m_host.questions.size()), c.questions);
    }
    // A new load forgets the cancel.
    m_handler.BeginProjectLoad(CztString(Path("house.3dp")));
    EXPECT_FALSE(m_handler.IsLoadCancelled());
    // Other files are fetched without a question.
    m_host.questions.clear();
    // The cancel is over and the kind is not one that asks, so the answer is 1 straight away.
    EXPECT_EQ(Missing(CztGetFromS3Notifier::kKindLocatorSidecar, "k").m_nAnswer, 1);
    EXPECT_TRUE(m_host.questions.empty());
}

// Phase 1 shows the progress with its total, phase 2 sets the value and phase 3 hides it. Its
// three calls, the cleared notice and the unknown one make the five title refreshes counted at the
// end.
TEST_F(NotificationLoad, ProgressAndOtherNotifications) {
    CztLoadingXrefNotifier loading;
    for (auto [phase, total, done] : {std::tuple{1, 5, 0}, std::tuple{2, 5, 1}, std::tuple{3, 5, 5}}) {
        loading.m_nPhase = phase;
        loading.m_nTotal = total;
        loading.m_nDone = done;
        EXPECT_TRUE(m_handler.HandleNotification(loading));
    }
    EXPECT_EQ(m_host.progress, (std::vector<std::string>{"show 5", "value 1", "redraw", "hide"}));

    CztNotifier cleared(1000000, 1);
    EXPECT_TRUE(m_handler.HandleNotification(cleared));
    EXPECT_EQ(m_host.watcherClears, 1);
    // Same type as the one before but another code: the handler reports it as not handled, so the
    // choice rests on both numbers.
    CztNotifier other(1000000, 7);
    EXPECT_FALSE(m_handler.HandleNotification(other));
    // Every notification refreshes the title, one the handler does not react to too.
    EXPECT_EQ(m_host.titles.size(), 5u);
}

// The load found a compact mesh's file: the mesh of that reference loads it, another mesh and a
// file watcher's notice leave everything alone.
TEST_F(NotificationLoad, TheFoundMeshFileLoadsIntoItsMesh) {
    // The smallest mesh that can be told from an empty one: three corners and one face, so a
    // triangle count of 1.
    WriteTestFile(Data("m1.obj"), "v 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl a\nf 1 2 3\n");
    CztDatabase& database = *m_database;
    std::vector<CsgCompactMesh*> meshes;
    // Two references of the same kind that differ only in the last part of the url. The found path
    // must be matched to the first by its file name, m1.obj.
    for (const char* url : {"2.1.0/XREF/m1.obj", "2.1.0/XREF/m2.obj"}) {
        auto* xref = new CztXreference;
        xref->SetUrl(CztString(url));
        xref->SetPartKind(CztXreference::kPartMesh);
        const int id = database.AddXreference(xref, false);
        ASSERT_GE(id, 0);
        auto* mesh = new CsgCompactMesh;
        mesh->SetFileId(id);
        ASSERT_GE(database.AddEntity(mesh, false), 0);
        meshes.push_back(mesh);
    }
    // The code is left unset, as in a file watcher's notice. The path is the right one, so only
    // the code can keep the mesh from loading.
    CztFileUpdatedNotifier watched;
    watched.GetPaths().insert(CztString(Data("m1.obj")));
    EXPECT_FALSE(m_handler.HandleNotification(watched));
    EXPECT_EQ(meshes[0]->GetModel().GetTriangleCount(), 0);

    m_host.progress.clear();
    CztFileUpdatedNotifier found;
    found.SetCode(99);
    found.GetPaths().insert(CztString(Data("m1.obj")));
    EXPECT_TRUE(m_handler.HandleNotification(found));
    EXPECT_EQ(meshes[0]->GetModel().GetTriangleCount(), 1);
    // The second mesh stays empty, which would fail if the handler filled every mesh of that kind.
    EXPECT_EQ(meshes[1]->GetModel().GetTriangleCount(), 0);
    EXPECT_EQ(m_host.progress, std::vector<std::string>{"redraw"});
}

class NotificationScene : public NotificationSuite {
protected:
    // The calls of one notification and whether the title was refreshed.
    std::pair<std::vector<std::string>, bool> Handle(CztNotifier& notifier, bool known = true) {
        // Both lists are emptied first, so the result belongs to this notification alone even when
        // a test sends several.
        m_host.calls.clear();
        m_host.titles.clear();
        EXPECT_EQ(m_handler.HandleNotification(notifier), known);
        // Exactly one refresh counts; a title refreshed twice gives false, just like one not
        // refreshed at all.
        return {m_host.calls, m_host.titles.size() == 1};
    }
    using Calls = std::vector<std::string>;
};

TEST_F(NotificationScene, ReactionsInTheirOrder) {
    CsgUpdateMeshFirstNotifier meshFirst;
    EXPECT_EQ(Handle(meshFirst), std::pair(Calls{"mesh notice"}, true));
    CsgShowHideTransformedNotifier showHide;
    EXPECT_EQ(Handle(showHide), std::pair(Calls{"redraw"}, true));
    // One texture change refreshes five windows in a fixed order, then redraws before and again
    // after the host is told of it. The list is compared as a whole, so a swapped or missing step
    // fails.
    CtxTextureChangedNotifier texture(nullptr, 0);
    EXPECT_EQ(Handle(texture), std::pair(Calls{"refresh 15000509 31", "refresh 15000512 31",
                                               "refresh 15000510 31", "refresh 15000511 31",
                                               "refresh 15000521 31", "redraw", "texture changed", "redraw"},
                                         true));
    CztNotifier cubes(16000000, 1);
    EXPECT_EQ(Handle(cubes), std::pair(Calls{"cubic shots"}, true));
    CsgWorldSpaceChangedNotifier worldSpace;
    EXPECT_EQ(Handle(worldSpace), std::pair(Calls{"splats"}, true));
    // The other subscriptions only refresh the title.
    for (auto [type, code] : {std::pair{4000000, 0}, std::pair{1000000, 7}}) {
        CztNotifier other(type, code);
        EXPECT_EQ(Handle(other, false), std::pair(Calls{}, true));
    }
}

// The same three notifications are sent first without shots and then with two. A release switches
// to modelling mode only when no shot is left, while a calibration and an added camera turn the
// view to the first shot only when there is one.
TEST_F(NotificationScene, ShotsDecideTheViewReactions) {
    // No shot: the last one went, a calibration only hides the second pane, a camera changes nothing.
    CztNotifier released(4000000, 1);
    EXPECT_EQ(Handle(released), std::pair(Calls{"modelling mode"}, true));
    CsgCalibrationNotifier calibration;
    EXPECT_EQ(Handle(calibration), std::pair(Calls{"single pane", "colour locators"}, true));
    auto* camera = new CsgCamera;
    ASSERT_GE(m_database->AddEntity(camera, false), 0);
    // The notifier carries only ids, so the handler has to look the entity up in the database to
    // learn that it is a camera.
    CsgAddEntityNotifier addedCamera;
    addedCamera.Insert(camera->m_nId);
    // An added camera is the one reaction here that leaves the title alone, with or without shots.
    EXPECT_EQ(Handle(addedCamera), std::pair(Calls{}, false));

    // With shots: the view looks through the first one.
    for (int i = 0; i < 2; ++i) {
        ASSERT_GE(m_database->AddShot(new CztShot, false), 0);
    }
    // Read from the database rather than assumed, since the calibration's call names the shot by
    // its id.
    const std::int32_t first = m_database->GetShot(-1)->m_nId;
    EXPECT_EQ(Handle(released), std::pair(Calls{}, true));
    EXPECT_EQ(
        Handle(calibration),
        std::pair(Calls{"single pane", "look through " + std::to_string(first), "colour locators"}, true));
    // The camera's reaction asks for the first shot without an id, a different host call from the
    // calibration's, and then switches to modelling mode.
    EXPECT_EQ(Handle(addedCamera), std::pair(Calls{"look through first", "modelling mode"}, false));
    // Added entities without a camera refresh the title only.
    CsgAddEntityNotifier addedOther;
    // An id well past the camera's, so the lookup finds no camera and the view stays as it is.
    addedOther.Insert(camera->m_nId + 100);
    EXPECT_EQ(Handle(addedOther), std::pair(Calls{}, true));
}

// A load adds cameras and may report a calibration while it runs; turning the view then would
// override the one the opening sets. There is a shot in the database, so only the loading flag can
// hold the reactions back.
TEST_F(NotificationScene, AProjectBeingReadKeepsTheViewItsOpenSets) {
    auto* camera = new CsgCamera;
    ASSERT_GE(m_database->AddEntity(camera, false), 0);
    ASSERT_GE(m_database->AddShot(new CztShot, false), 0);
    CsgAddEntityNotifier addedCamera;
    addedCamera.Insert(camera->m_nId);
    CsgCalibrationNotifier calibration;

    m_host.loading = true;
    EXPECT_EQ(Handle(addedCamera), std::pair(Calls{}, false));
    // The calibration loses all its host calls during a load, the locator colours too, but still
    // refreshes the title.
    EXPECT_EQ(Handle(calibration), std::pair(Calls{}, true));
    // The other reactions go on within a load.
    CsgWorldSpaceChangedNotifier worldSpace;
    EXPECT_EQ(Handle(worldSpace), std::pair(Calls{"splats"}, true));

    m_host.loading = false;
    // The same notifiers are sent again after the load and now have their full effect, so the
    // handler keeps no memory of having skipped them.
    EXPECT_EQ(Handle(addedCamera), std::pair(Calls{"look through first", "modelling mode"}, false));
    EXPECT_EQ(Handle(calibration).first,
              (Calls{"single pane", "look through " + std::to_string(m_database->GetShot(-1)->m_nId),
                     "colour locators"}));
}

} // namespace
