/*
 * Answers the notices that the database, the scene graph and the file code send, by turning them
 * into calls on the host and on the referenced files. HandleNotification passes each notice to
 * React, which picks a branch by type and code and hands the longer work to the private methods.
 * Three members carry state between notices: the user's answer about missing images, whether the
 * load was cancelled, and whether a job result is being opened. BeginProjectLoad resets the first
 * two, so it has to run before the notices of a load arrive.
 */
#include "commands/dvNotificationHandler.h"

#include "cloud/store/wqAwsKit.h"
#include "cloud/store/wqAwsSession.h"
#include "cloud/store/wqStoreNames.h"
#include "commands/dvReferencedFiles.h"
#include "database/core/ztDatabase.h"
#include "database/core/ztProject.h"
#include "database/elements/ztXreference.h"
#include "database/kernels/ztPackFile.h"
#include "database/kernels/ztShotNotifiers.h"
#include "docio/ztRelocateFiles.h"
#include "docio/ztSidecars.h"
#include "foundation/ztFileWatcher.h"
#include "foundation/ztGzip.h"
#include "foundation/ztNotify.h"
#include "foundation/ztPath.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/mesh/ztObjModel.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/txTextureActions.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The code of the notice the project load sends when it found a compact mesh's file.
constexpr std::int32_t kCompactMeshFileCode = 99;

constexpr int kModifiedNotification = 1000000;
constexpr int kModifiedCleared = 1;
constexpr int kShotReleased = 1;
constexpr int kCubicShotsNotification = 16000000;
constexpr int kCubicShotsChanged = 1;
// The texture panel's data ids, refreshed in this order with every aspect.
constexpr std::array<int, 5> kTextureDataIds{15000509, 15000512, 15000510, 15000511, 15000521};
constexpr int kRefreshAll = 31;

CztString ToCztString(const QString& text) { return CztString(text.toStdU16String()); }
QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }

// A mesh the program saved is a pack of its OBJ, material file and textures ("tex.obj" among them):
// it is read from a copy unpacked into a folder of its own under the temporary folder, which lives
// as long as the textures may still be read. Anything else is read as OBJ.
CztString MeshFileToRead(const CztString& path) {
    if (QFileInfo(ToQt(path)).suffix().compare(QStringLiteral("obj"), Qt::CaseInsensitive) == 0) {
        return path;
    }
    // Qt replaces the X run with random characters, so two meshes unpacked in one session get
    // separate folders.
    QTemporaryDir folder(ToQt(ZtGetTempFolder(true)) + QStringLiteral("/meshXXXXXX"));
    if (!folder.isValid()) {
        return path;
    }
    CztPackFile pack;
    CztString obj = ZtJoinPath(ToCztString(folder.path()), CztString(u"tex.obj"));
    if (!pack.Extract(path, ToCztString(folder.path()), false) || !ZtFileIsReadable(obj)) {
        // When the pack cannot be unpacked or holds no "tex.obj", the original path goes back to
        // be read as it is, and the folder is deleted on return.
        return path;
    }
    // Up to here every early return lets the destructor delete the folder. From here on it must
    // outlive this function, because the returned path lies inside it.
    folder.setAutoRemove(false);
    return obj;
}

// A job path without its ".3dp" extension (exactly that case); any other extension stays.
CztString WithoutProjectExtension(const CztString& path) {
    if (path.GetLength() >= 4 && path.Right(4) == CztString(u".3dp")) {
        return path.Left(path.GetLength() - 4);
    }
    return path;
}

// Every cross-reference of the kind names the stored copy and its file; one is made when there is none.
void UpdateReferences(CztDatabase& database, int kind, const CztString& url, const CztString& key) {
    bool found = false;
    for (auto it = database.GetXreferences(); !it.IsDone(); it.Next()) {
        CztXreference* xref = it.Current();
        if (xref->GetPartKind() == kind) {
            xref->SetUrl(url);
            xref->SetReferenceId(key);
            found = true;
        }
    }
    if (!found) {
        // The fields are filled in before the database gets the object. A negative result means it
        // was not added, so it is still ours to delete; otherwise it belongs to the database.
        auto* xref = new CztXreference;
        xref->SetUrl(url);
        xref->SetPartKind(kind);
        xref->SetReferenceId(key);
        if (database.AddXreference(xref, true) < 0) {
            delete xref;
        }
    }
}

} // namespace

// Exports the model into the folder and packs what the export left there. The export has to come
// first, since the pack gathers its files from that folder. The OBJ must be called "tex.obj", the
// name MeshFileToRead looks for when the pack is read back. The result is a file inside the
// caller's folder and lives no longer than that folder; an empty path means that the export or the
// writing failed.
CztString ZtPackMeshForSave(CztObjModel& model, const CztString& folder) {
    if (!model.ExportForCommand(ZtJoinPath(folder, CztString(u"tex.obj")))) {
        return {};
    }
    CztPackFile pack;
    if (!model.GetMaterialLibrary().empty()) {
        pack.Add(ZtJoinPath(folder, CztString(model.GetMaterialLibrary())));
    }
    pack.AddFolder(ZtJoinPath(folder, CztString(u"tex*.jpg"))); // an untextured mesh has none
    pack.Add(ZtJoinPath(folder, CztString(u"tex.obj")));
    const CztString packPath = ZtJoinPath(folder, CztString(u"out.kpi"));
    return pack.Write(packPath) ? packPath : CztString();
}

CdvNotificationHandler::CdvNotificationHandler(CdvNotificationHost_Itf& host, CdvReferencedFiles& files)
    : m_host(host), m_files(files) {}

// The result tells whether the notice was one this handler knows; whether the title is refreshed
// is a separate matter, decided by React's own result. The modified flag is read after the
// reaction, so the title shows the state the reaction left.
bool CdvNotificationHandler::HandleNotification(CztNotifier& notifier) {
    bool known = false;
    if (React(notifier, known)) {
        if (CztDatabase* database = m_host.CurrentDatabase()) {
            m_host.UpdateWindowTitle(database->IsModified());
        }
    }
    return known;
}

// Returns whether the window title should be refreshed, which is true for unknown notices too and
// false only after a camera was added. known starts as true and is cleared by the last branch, or
// by a file notice with another code. Several branches share one type id, so type and code have to
// be tested together.
bool CdvNotificationHandler::React(CztNotifier& notifier, bool& known) {
    const int type = notifier.GetTypeId();
    const int code = notifier.GetSubId();
    CztDatabase* database = m_host.CurrentDatabase();
    known = true;
    if (type == kSceneGraphNotification && code == CsgUpdateMeshFirstNotifier::kCode) {
        m_host.ShowMeshEditingNotice();
    } else if (type == kSceneGraphNotification && code == CsgShowHideTransformedNotifier::kCode) {
        m_host.RedrawViews();
    } else if (type == CtxTextureChangedNotifier::kType && code == CtxTextureChangedNotifier::kCode) {
        // The ids only select the branch; the cast makes sure of the class before its members are
        // read. A notice of another class under the same ids counts as known but does nothing.
        if (auto* changed = dynamic_cast<CtxTextureChangedNotifier*>(&notifier)) {
            for (int id : kTextureDataIds) {
                m_host.RefreshDataWidgets(id, kRefreshAll);
            }
            m_host.RedrawViews();
            m_host.MarkTextureChanged(changed->m_pTexture);
            m_host.RedrawViews();
        }
    } else if (type == kShotNotification && code == kShotReleased) {
        // A fresh iterator that is already done means that the database has no shots left.
        if (database != nullptr && database->GetShots().IsDone()) {
            m_host.EnterModellingMode();
        }
    } else if (type == kSceneGraphNotification && code == CsgAddEntityNotifier::kCode) {
        auto* added = dynamic_cast<CsgAddEntityNotifier*>(&notifier);
        if (added != nullptr && database != nullptr) {
            for (std::int32_t id : added->GetIds()) {
                // Only the first camera among the new entities matters: the view is set once and
                // the loop is left. Ids of other entities are passed over, and if none is a camera
                // the title is refreshed as usual.
                if (dynamic_cast<CsgCamera*>(database->GetEntity(id)) == nullptr) {
                    continue;
                }
                // The cameras a load makes leave the view to the open that follows.
                if (!m_host.IsProjectLoading() && !database->GetShots().IsDone()) {
                    m_host.LookThroughFirstPhoto();
                    m_host.EnterModellingMode();
                }
                return false;
            }
        }
    } else if (type == kCubicShotsNotification && code == kCubicShotsChanged) {
        m_host.UpdateCubicShots();
    } else if (type == kSceneGraphNotification && code == CsgCalibrationNotifier::kCode) {
        // Within a load the open sets the panes and the view, and colours the points after it.
        if (!m_host.IsProjectLoading()) {
            m_host.ShowSinglePane();
            if (database != nullptr) {
                if (CztShot* first = database->GetShot(-1)) {
                    m_host.LookThroughShot(*first);
                }
            }
            // Runs even when no shot was found to look through.
            m_host.ColourLocatorsFromPhotos();
        }
    } else if (type == kSceneGraphNotification && code == CsgWorldSpaceChangedNotifier::kCode) {
        m_host.RestartSplatExtraction();
    } else if (type == kEncodeFileUpdateDatabaseNotification) {
        if (auto* written = dynamic_cast<CztEncodeFileUpdateDatabaseNotifier*>(&notifier)) {
            OnFilesWritten(*written);
        }
    } else if (type == kGetFromS3Notification) {
        if (auto* missing = dynamic_cast<CztGetFromS3Notifier*>(&notifier)) {
            OnFilesMissing(*missing);
        }
    } else if (type == kLoadingXrefNotification) {
        if (auto* loading = dynamic_cast<CztLoadingXrefNotifier*>(&notifier)) {
            OnLoadingProgress(*loading);
        }
    } else if (type == CztFileUpdatedNotifier::kTypeId) {
        auto* updated = dynamic_cast<CztFileUpdatedNotifier*>(&notifier);
        // The type alone is not enough here: a file notice with any other code is reported as
        // unknown, so the caller can tell that it was not dealt with.
        known = updated != nullptr && updated->GetCode() == kCompactMeshFileCode;
        if (known && database != nullptr) {
            LoadCompactMeshes(*database, updated->GetPaths());
        }
    } else if (type == kModifiedNotification && code == kModifiedCleared) {
        m_host.ClearFileWatcher();
    } else {
        known = false;
    }
    return true;
}

// Loads the meshes that are still empty from the files just found. A mesh that is loading or
// already has triangles is left alone, so a repeated notice does not load it twice. The views are
// redrawn once at the end, and only if some mesh was loaded.
void CdvNotificationHandler::LoadCompactMeshes(CztDatabase& database, const std::set<CztString>& paths) {
    bool loaded = false;
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        auto* mesh = dynamic_cast<CsgCompactMesh*>(it.Current());
        const CztXreference* xref = mesh != nullptr ? database.GetXreference(mesh->GetFileId()) : nullptr;
        // xref is also null when the entity is no compact mesh, so this first test keeps the
        // others from using a null mesh.
        if (xref == nullptr || mesh->IsLoading() || mesh->GetModel().GetTriangleCount() > 0) {
            continue;
        }
        // The load found the file of the mesh's reference under the reference's file name.
        for (const CztString& path : paths) {
            if (ZtSequenceFileName(path) == ZtSequenceFileName(xref->GetUrl())) {
                // Load stands before the || on purpose: the other way round, the first success
                // would short-circuit and leave later meshes unloaded. The first path with a
                // matching name settles the search, even if its load fails.
                loaded = mesh->Load(MeshFileToRead(path)) || loaded;
                break;
            }
        }
    }
    if (loaded) {
        m_host.RedrawViews();
    }
}

// Forgets the answer and the cancellation of the previous load, so that the user is asked again
// about missing images, and points the file fetching at the new document's roots.
void CdvNotificationHandler::BeginProjectLoad(const CztString& documentPath) {
    m_nMissingImagesAnswer = 0;
    m_bLoadCancelled = false;
    m_files.SetFetchRoots(CdvReferencedFiles::FetchRootsOf(documentPath));
}

// Copies the mesh pack the project already has to the place being saved to, which spares a new
// export. The save mode picks the source: the pending project if there is one, else the
// destination itself in mode 1 or the previous document in mode 2. False means that nothing was
// copied, and the caller then packs the mesh anew.
bool CdvNotificationHandler::ReuseMeshPack(CztDatabase& database, const CztString& destination) {
    CztString source;
    switch (m_host.SaveMode()) {
    case 1:
        source = m_host.PendingProject().IsEmpty() ? destination : m_host.PendingProject();
        break;
    case 2:
        source = m_host.PendingProject().IsEmpty() ? m_host.PreviousDocument() : m_host.PendingProject();
        break;
    default:
        return false;
    }
    // The files lie in a folder named like the project without its extension: "a/b.3dp" keeps them
    // in "a/b".
    source = WithoutProjectExtension(source);
    const CztString target = WithoutProjectExtension(destination);
    for (auto it = database.GetXreferences(); !it.IsDone(); it.Next()) {
        const CztXreference& xref = *it.Current();
        // The name comes from a document: it must stay a file of the folder.
        if (xref.GetPartKind() != CztXreference::kPartMesh || !ZtStaysInside(xref.GetReferenceId())) {
            continue;
        }
        if (!target.IsEmpty() && !ZtMakeFolders(target)) {
            return false;
        }
        // The pack keeps its name, so the reference stays right as it is. After a failed copy the
        // next mesh reference is tried.
        if (ZtCopyFile(ZtJoinPath(source, xref.GetReferenceId()),
                       ZtJoinPath(target, xref.GetReferenceId()))) {
            return true;
        }
    }
    return false;
}

// Stores each written file under a key made from its content and lets the database's references
// name that copy. A mesh entry gives the folder its pack goes into, and the pack is made here; any
// other entry gives the written file itself, which is replaced by a compressed copy beside it. An
// entry that fails is skipped and its references stay as they were, while the rest go on.
void CdvNotificationHandler::OnFilesWritten(CztEncodeFileUpdateDatabaseNotifier& notifier) {
    CztDatabase* database = m_host.CurrentDatabase();
    if (notifier.m_nPhase != 0 || database == nullptr) {
        return;
    }
    for (const auto& [path, kind] : notifier.m_files) {
        CztString file = path;
        QTemporaryDir packFolder; // made only for a pack; gone with the entry
        if (kind == CztXreference::kPartMesh) {
            CztObjModel* model = m_host.CompactMeshModel();
            if (model == nullptr) {
                continue;
            }
            // An unedited mesh keeps the pack the project has; the other entries go on all the same.
            if (!model->IsModified() && ReuseMeshPack(*database, path)) {
                continue;
            }
            // A temporary folder that could not be made and a failed packing both end as an empty
            // path, so the one message below covers both.
            file = packFolder.isValid() ? ZtPackMeshForSave(*model, ToCztString(packFolder.path()))
                                        : CztString();
            if (file.IsEmpty()) {
                m_host.ShowMeshSaveError();
                continue;
            }
        }
        if (!ZtFileIsReadable(file)) {
            continue;
        }
        // The key is taken before any compression, so it depends on the file's own content. It
        // serves three times: as the end of the URL, as the reference's id and as the local file
        // name.
        const CztString key = ToCztString(CwqFileContentKey(file));
        const CztString url = ToCztString(m_host.ServiceVersion() + QStringLiteral("/XREF/")) + key;
        CztString source = file;
        CztString destination;
        if (kind == CztXreference::kPartMesh) {
            destination = ZtJoinPath(path, key);
        } else {
            // The compressed file is written beside the original first, "a/pic.jpg" to
            // "a/pic.jpgzil", and then moved to "a/" plus the key. The original is removed only
            // once compression has succeeded; if it fails, the file stays.
            source = path + CztString(u"zil");
            if (!ZtGzipFile(path, source)) {
                continue;
            }
            ZtRemoveFile(path);
            destination = ZtJoinPath(ZtPathFolder(path), key);
        }
        // The same key names the same bytes, so a copy already there is replaced by its equal.
        if (!ZtMakeFolders(ZtPathFolder(destination)) || !ZtReplaceFile(source, destination)) {
            // Drops the pack or compressed file that could not be moved, so that none is left
            // behind.
            ZtRemoveFile(source);
            continue;
        }
        // Comes after the move, so that a reference never names a copy that was not put in place.
        UpdateReferences(*database, kind, url, key);
        m_files.NoteReferenceName(key);
    }
}

// Asks the store whether the object is there, without fetching it. An empty key or a missing
// session counts as no.
bool CdvNotificationHandler::CanDownload(const CztString& key) {
    if (key.IsEmpty()) {
        return false;
    }
    CwqAwsSession* session = m_files.CloudSession();
    return session != nullptr && session->ObjectExists(key.ToUtf8(), 0);
}

// Request 0 just fetches the files. Any other request first settles an answer for each file, by
// looking in the store, by asking the user or from an earlier answer, and then fetches if the
// answer calls for it. The notice has one set of result fields, so with several files it ends up
// carrying the last one's.
void CdvNotificationHandler::OnFilesMissing(CztGetFromS3Notifier& notifier) {
    if (notifier.m_nRequest == 0) {
        for (const auto& [key, path] : notifier.m_files) {
            notifier.m_bAnswered = m_files.FetchReferencedFile(key, path);
        }
        return;
    }
    const bool force = notifier.m_bReserved;
    for (const auto& [key, path] : notifier.m_files) {
        // Files that are neither shot images nor compact meshes keep this answer and are fetched
        // without a question.
        int answer = CztGetFromS3Notifier::kAnswerFetched;
        if (notifier.m_nFileKind == CztGetFromS3Notifier::kKindShotImage) {
            // An answer from 1 to 3 holds for the rest of the load, so a project with a hundred
            // missing photos asks once. While it is 0, each image is looked up in the store, and
            // the user is asked only if it is not there.
            if (m_nMissingImagesAnswer != 0) {
                answer =
                    m_nMissingImagesAnswer >= 1 && m_nMissingImagesAnswer <= 3 ? m_nMissingImagesAnswer : -1;
            } else {
                answer =
                    CanDownload(key) ? CztGetFromS3Notifier::kAnswerFetched : m_host.AskMissingImages(false);
                m_nMissingImagesAnswer = answer >= 1 && answer <= 3 ? answer : 0;
            }
        } else if (notifier.m_nFileKind == CztGetFromS3Notifier::kKindCompactMesh) {
            // The question comes up only when the mesh cannot be had from the store and the notice
            // does not force a fetch.
            if (!CanDownload(key) && !force) {
                answer = m_host.AskMissingMesh();
                if (answer == 2) {
                    answer = CztGetFromS3Notifier::kAnswerGiveUp;
                } else if (answer == 3) {
                    // Answer 3 ends the whole load: the database is told to stop, and the flag
                    // remembers it for later. The 3 itself is still passed on to the sender.
                    if (CztDatabase* database = m_host.CurrentDatabase()) {
                        database->SetContinueLoading(false);
                    }
                    m_bLoadCancelled = true;
                }
            }
        }
        // A job result or a forced request is fetched whatever the user answered. kAnswerFetched
        // then says only that a fetch was tried; whether it worked is in m_bAnswered.
        if (m_bOpeningJobResult || force || answer == CztGetFromS3Notifier::kAnswerFetched) {
            notifier.m_bAnswered = m_files.FetchReferencedFile(key, path);
            answer = CztGetFromS3Notifier::kAnswerFetched;
        }
        notifier.m_nAnswer = answer;
    }
}

// Start, step and end drive the progress display. The other two phases keep track of whether a
// job's result is opened for the first time: reading the content may set m_bOpeningJobResult,
// which OnFilesMissing consults during the load, and the ended phase clears it.
void CdvNotificationHandler::OnLoadingProgress(CztLoadingXrefNotifier& notifier) {
    switch (notifier.m_nPhase) {
    case CztLoadingXrefNotifier::kPhaseStart:
        m_host.ShowFilesProgress(notifier.m_nTotal);
        break;
    case CztLoadingXrefNotifier::kPhaseStep:
        m_host.SetFilesProgress(notifier.m_nDone);
        m_host.RedrawViews();
        break;
    case CztLoadingXrefNotifier::kPhaseEnd:
        m_host.HideFilesProgress();
        break;
    case CztLoadingXrefNotifier::kPhaseEnded:
        if (CwqAwsSession* session = m_files.CloudSession()) {
            // Marks the project's item as loaded, so that the next opening reads "true" and is not
            // treated as a new job result. Without a session neither the mark nor the flag
            // changes.
            session->PutAttributes(notifier.m_sText.ToUtf8(), {CwqAttribute{"alreadyLoaded", "true", true}},
                                   CwqProjectsDomainName(CztString()), false, false);
            m_bOpeningJobResult = false;
        }
        break;
    case CztLoadingXrefNotifier::kPhaseContentRead:
        if (CwqAwsSession* session = m_files.CloudSession()) {
            std::string value;
            // Only a stored "false" marks a fresh job result. A failed read or any other value
            // leaves the flag as it was.
            if (session->GetAttribute(notifier.m_sText.ToUtf8(), "alreadyLoaded", value,
                                      CwqProjectsDomainName(CztString())) &&
                value == "false") {
                m_bOpeningJobResult = true;
            }
        }
        break;
    default:
        break;
    }
}
