#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class CwqAwsSession;
class CztProgressFeedback;
class CztShot;
class QProgressDialog;
class QWidget;

// A photo of the synchronisation that the store lacks: the shot's id without its kind, the key it
// goes under and the shot.
struct CdvPhotoUpload {
    std::int32_t shotId = 0;
    QString key;
    CztShot* shot = nullptr;
};

// The photos of one upload pass, the resolution they go up for and, when the user follows it, the
// progress dialog with the step the photos' steps start from.
struct CdvPhotoUploadRequest {
    std::vector<CdvPhotoUpload> photos;
    int resolution = 0;
    QProgressDialog* progress = nullptr;
    int firstStep = 0;
};

// What a photo upload pass left: photos stored (or found stored), photos not, and whether it was
// stopped before its end.
struct CdvPhotoUploadOutcome {
    int uploaded = 0;
    int notUploaded = 0;
    bool stopped = false;
};

// What the mesh request, the job poll and the synchronisation need of the capture wizard, the cloud
// client and the dialogs of the running editor. The application fills it over the wizard and its
// main window; the tests give a fake. GUI thread only.
class CdvJobHost_Itf {
public:
    virtual ~CdvJobHost_Itf() = default;

    // The capture wizard.
    virtual bool HasWizard() = 0;
    // The wizard exists and its remote configuration allowed new captures.
    virtual bool CanCreateCaptures() = 0;
    virtual bool RunHook(const QString& name) = 0;
    // The wizard's confirmation before a computation (asked in a development set-up only).
    virtual bool ConfirmLaunch() = 0;
    virtual bool IsSignedIn() = 0;
    // Raises the problem through the wizard's cloud client (15: not signed in).
    virtual void RaiseProblem(int code) = 0;
    // The wizard computes locally rather than through the service.
    virtual bool IsLocalMode() = 0;
    // The wizard's own mesh resolution; 0 when unset.
    virtual int WizardMeshResolution() = 0;
    // Saves the open project to the path for processing, without taking the path as the document's;
    // reports its own failure to the user.
    virtual bool SaveIntermediateProject(const QString& path) = 0;
    virtual void ShowJobProgress(int current, int total, const QString& message) = 0;
    // The floating menu bar and the main window are shown, the wizard hidden.
    virtual void ShowMainWindowHideWizard() = 0;
    // The remote request: the capture dialog, then the wizard's re-mesh request to the service.
    virtual void SubmitRemeshRequest(bool hookAnswer, int quality, bool selection, const QString& box) = 0;
    // The local batch program.
    virtual QString BatchProgramPath() = 0;
    // The synchronisation: the wizard's cloud client (made when needed; false without one), the
    // service's id of the open project, an upload through the client (0 on success) and the
    // do-not-show-again box that announces a synchronisation (true to go on).
    virtual bool EnsureCloudClient() = 0;
    virtual QString ProjectId() = 0;
    virtual int UploadToService(const QString& localPath, const QString& key, const QString& kind,
                                int number) = 0;
    virtual bool ConfirmSynchronization() = 0;
    // One pass of the cloud client's upload threads over the photos, at most maxThreads at once; with
    // force a photo goes up even when the store holds it. Returns when the threads have ended; step
    // hears the client's progress (two steps a photo) while they run and stops the pass by answering
    // false. Without a cloud client nothing goes up.
    virtual CdvPhotoUploadOutcome UploadPhotos(const std::vector<CdvPhotoUpload>& photos, int resolution,
                                               int maxThreads, bool force,
                                               const std::function<bool(int steps)>& step) = 0;
    // The tooltip of the menu bar's "Generate Mesh" button.
    virtual void SetGenerateMeshTip(const QString& tip) = 0;
    // The service version that names the stored copies of a project's referenced files; made by the
    // cloud client once and kept.
    virtual QString ServiceVersion() = 0;
    // The cloud client's id of the open project on the service; empty for a project the service has
    // not seen. An empty id makes no client.
    virtual void SetServiceProjectId(const QString& id) = 0;
    // The "DraftMesh" do-not-show-again notice, when the scene's compact mesh has faces and is of the
    // draft quality (0).
    virtual void ShowDraftMeshNotice() = 0;

    // The scene's compact mesh: whether there is one, whether it was edited, how many of its faces
    // are selected. Without one the scene's box stands for the region.
    virtual bool HasCompactMesh() = 0;
    virtual bool CompactMeshHasEdits() = 0;
    virtual int SelectedMeshFaces() = 0;
    // The region to mesh as centre and size: the selected faces, the whole mesh or, without a mesh,
    // the whole scene.
    virtual void MeshRegion(bool selectedFaces, std::array<double, 3>& centre,
                            std::array<double, 3>& size) = 0;
    // Bit 1 of the compact mesh's flags (the save writes the mesh); nothing without one.
    virtual bool MeshSaveFlag() = 0;
    virtual void SetMeshSaveFlag(bool on) = 0;

    // The request's questions; each answers true to go on.
    virtual bool ConfirmMeshEditsLoss() = 0;
    // The quality dialog: 1 to 3, or 0 when the user did not accept it.
    virtual int AskMeshQuality() = 0;
    virtual bool ConfirmMeshSelection(int selectedFaces) = 0;

    // The cloud client's storage session, which the preferences' connection test reads through;
    // made when needed. Null without a capture wizard or when no session can be had.
    virtual CwqAwsSession* ConnectionTestSession() = 0;
    // Why ConnectionTestSession has no session, for the user; empty when it has one.
    virtual QString ConnectionTestProblem() = 0;
    // The update link of the wizard's remote configuration; empty without one.
    virtual QString UpdateLink() = 0;
    // The cloud client deletes the open project's data on the service; false when it refused.
    virtual bool DeleteProjectOnService(CztProgressFeedback* feedback) = 0;
};

// The cloud store as the synchronisation reads and writes it: the presence of stored objects and the
// attributes of the projects domain's items.
class CdvProjectStore_Itf {
public:
    virtual ~CdvProjectStore_Itf() = default;
    virtual bool HasObject(const QString& key) = 0;
    // False when the read failed.
    virtual bool ReadProjectAttribute(const QString& item, const QString& name, QString& value) = 0;
    virtual bool WriteProjectAttribute(const QString& item, const QString& name, const QString& value) = 0;
    // The attribute of the progress domain's item; false when the read failed.
    virtual bool ReadProgressAttribute(const QString& item, const QString& name, QString& value) = 0;
    // Downloads the stored object to the local file: 0 done, 2 the session's credentials were refused,
    // anything else a failure.
    virtual int Download(const QString& key, const QString& localPath) = 0;
    // The bucket of the session.
    virtual QString SessionBucket() = 0;
};

// One reading of the local job's progress file: three lines, total stages, current stage and the
// stage's message. Missing or unreadable numbers count as 0.
struct CdvJobProgress {
    int total = 0;
    int current = 0;
    QString message;
    // The job has ended: a current stage of at least 1 that reached the total.
    bool Finished() const { return current >= 1 && current >= total; }
};
CdvJobProgress ZtParseJobProgress(const QByteArray& content);
// A file that does not exist yet or cannot be read gives the empty reading.
CdvJobProgress ZtReadJobProgress(const QString& path);
// A decimal integer line, blanks trimmed; 0 for anything else (also out of range).
int ZtJobNumber(const QByteArray& line);
// current × 100 / total, held to 0..100; 0 without a total.
int ZtJobPercent(int current, int total);

// A service job's status attribute, read without regard to case.
enum class CdvJobStatus { kRunning, kDone, kError };
CdvJobStatus ZtJobStatusOf(const QString& value);

// The working copy beside a document: "<folder>/<name>~<.ext>".
QString ZtWorkingCopyPath(const QString& documentPath);

// The region text of the batch program: min x, y, z then max x, y, z of the region grown by 10 % of
// its size on each side, in the C locale; empty when the region has no size.
QString ZtMeshBoxText(const std::array<double, 3>& centre, const std::array<double, 3>& size);
// The batch program's arguments for a mesh of the side document.
QStringList ZtMeshProgramArguments(const QString& sidePath, const QString& quality, const QString& box,
                                   const QString& progressFile);

// The mesh resolutions sent with a project: the wizard's (or 3,200,000) and the two proxy values
// of the settings, all 30,000,000 with the very-high override; the resolution becomes the larger
// proxy value.
struct CdvMeshResolutions {
    int resolution = 0;
    int proxy = 0;
    int proxyTexture = 0;
};
CdvMeshResolutions ZtReadMeshResolutions(int wizardResolution, bool veryHighOverride);

// The store key of a cross-reference: a URL without any "/" lives under "2.1.0/XREF/".
QString ZtXrefStoreKey(const QString& url);
// Where a project document lives in the store, from the project record's "outFilename": the folder
// part of that key and the document's file name. As a link, "<http://bucket/" with the data bucket
// and the store suffix when the session's bucket is another, the name escaped for URLs, and ">".
// Empty when the record names no result document.
QString ZtProjectStoreText(const QString& outFilename, const QString& documentPath, bool asLink,
                           const QString& sessionBucket, const QString& dataBucket, const QString& suffix);
