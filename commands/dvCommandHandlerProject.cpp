// The project document: new, open, save, the save prompt and versioned saves, and the small
// services of the handler that they and other parts call.
#include "commands/dvCommandHandler.h"

#include "commands/commandsLog.h"
#include "commands/dvNotificationHandler.h"
#include "commands/dvPhotoFolders.h"
#include "commands/dvPhotoServices.h"
#include "commands/dvProjectPaths.h"
#include "commands/dvReferencedFiles.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztElement.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "docio/ztSidecars.h"
#include "foundation/ztApplication.h"
#include "foundation/ztPath.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "preferences/ztPreferences.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgTexture.h"
#include "scenegraph/ztTextureKernel.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace {

QString Dvui(const char* text) { return QCoreApplication::translate("DVUI", text); }
QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }
CztString FromQt(const QString& text) { return CztString(text.toStdU16String()); }

// Restores a flag or counter when the operation leaves, whichever way it leaves.
template <typename T>
class ScopedValue {
public:
    // The old value is copied before the new one is written. The target is held by reference, so
    // it must outlive the guard.
    ScopedValue(T& target, T value) : m_target(target), m_previous(target) { m_target = value; }
    ~ScopedValue() { m_target = m_previous; }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& m_target;
    T m_previous;
};

// Pairs one BeginWaitCursor with exactly one EndWaitCursor. After End has been called by hand, the
// destructor finds the flag down and does nothing, so early returns and message boxes need no
// extra bookkeeping.
class WaitCursor {
public:
    WaitCursor() { CdvApp::BeginWaitCursor(); }
    ~WaitCursor() { End(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    // Before a message box: the box should not show the wait cursor.
    void End() {
        if (m_bOn) {
            CdvApp::EndWaitCursor();
            m_bOn = false;
        }
    }

private:
    bool m_bOn = true;
};

// Runs after NewProject has emptied the kernel and again after a successful load, so that this
// program's name and four version numbers are the last writer information set.
void WriteApplicationInfo(CztKernel& kernel) {
    const std::array<int, 4> v = CztApplication::ProgramVersion();
    kernel.SetWriterInfo(FromQt(CztApplication::ProductName()), v[0], v[1], v[2], v[3]);
}

// Where a delivered project is archived: the preferences' working folder.
CztString WorkingFolder(CztKernel& kernel) {
    // Gives an empty folder when the kernel's preferences are missing or of another type.
    const auto* preferences = dynamic_cast<const CztPreferences*>(kernel.GetPreferences());
    return preferences != nullptr ? preferences->GetWorkingDir() : CztString();
}

// The strip of the view lays its photo row out anew around the photo the view looks through; a
// free camera gives -1.
void ShowViewShotInStrip(Cdv3DView* view) {
    // Accepts a null view, which Current3DView gives when there is no application or splitter.
    CdvThumbnailsView* strip = view != nullptr ? view->ThumbnailsView() : nullptr;
    if (strip == nullptr) {
        return;
    }
    const CsgCamera* camera = view->GetCurrentCamera();
    strip->ForgetRowLayout();
    strip->CenterOnShot(camera != nullptr ? camera->GetShotIndex() : -1);
}

} // namespace

CdvApp* CdvCommandHandler::App() { return CdvApp::Instance(); }

// A missing application gives a null kernel, and that in turn a null database, so a caller need
// only test the last link it uses.
CztKernel* CdvCommandHandler::Kernel() { return App() != nullptr ? App()->GetMainKernel() : nullptr; }

CztDatabase* CdvCommandHandler::Database() { return Kernel() != nullptr ? Kernel()->GetDatabase() : nullptr; }

Cdv3DView* CdvCommandHandler::Current3DView() {
    CdvViewSplitter* splitter = App() != nullptr ? App()->GetViewSplitter() : nullptr;
    return splitter != nullptr ? splitter->Current3DView() : nullptr;
}

// Returns false only when the user keeps the open document: the prompt was cancelled, or the save
// it asked for did not succeed. Callers that have already put the question pass false for ask.
// Without a kernel there is nothing to empty, and the answer is still true.
bool CdvCommandHandler::NewProject(bool ask) {
    if (ask && AskSaveChanges()) {
        return false;
    }
    CztKernel* kernel = Kernel();
    if (kernel == nullptr) {
        return true;
    }
    m_anViewState.fill(-1);
    // The tool is changed while the old document still exists, before Empty takes its elements
    // away.
    m_pEnvironment->SelectDefaultTool();
    {
        WaitCursor wait;
        if (auto* textures = dynamic_cast<CztTextureKernel*>(kernel)) {
            // Has to come before Empty, while the kernel still holds the document these texture
            // files belong to.
            textures->DeleteAllTextureFiles();
        }
        // The pick mask of "Select All (No Cameras)".
        m_pEnvironment->SetSelectionMask(3112);
        m_pEnvironment->CancelShortcutTool();
        kernel->Empty();
        kernel->GetDatabase()->SetDocumentKind(0);
        WriteApplicationInfo(*kernel);
    }
    m_pEnvironment->UpdateWindowTitle(false);
    // OpenProject reads this flag after a failed load to decide on its error box, so it must do so
    // before it calls NewProject again.
    Notifications().SetLoadCancelled(false);
    return true;
}

void CdvCommandHandler::RecoverFromFailedOpen(const QString& path) {
    if (CdvApp* app = App()) {
        // The second argument is true for a path that failed to open; OpenProject and SaveProject
        // pass false for one that worked.
        app->RecentFilesMenu(path, true);
    }
    // The user starts again from the wizard's start page.
    if (CdvPhotoServices_Itf* services = m_pEnvironment->PhotoServices()) {
        services->ShowWizardStartPage();
    }
}

void CdvCommandHandler::StartNewCapture() {
    CdvPhotoServices_Itf* services = m_pEnvironment->PhotoServices();
    // The services are tested before the save question, so the user is not asked about changes
    // when no capture can be created.
    if (services == nullptr || AskSaveChanges()) {
        return;
    }
    NewProject(false);
    services->CreateCapture();
}

// Opens a project in stages: guards, the save question, the file checks, NewProject, the load,
// then the set-up of view and strip. A return before NewProject leaves the present document open.
// A failure after it ends with an empty project and the wizard's start page. An empty requested
// path brings up the file dialog.
void CdvCommandHandler::OpenProject(const QString& requested, bool keepView, bool addToRecent) {
    CdvApp* app = App();
    CztKernel* kernel = Kernel();
    if (app == nullptr || kernel == nullptr) {
        qCWarning(lcCommands) << "No document to open" << requested << "into";
        return;
    }
    // Dialogs and event processing can bring in a second command while one is still running.
    // m_bLoading is up during the kernel's load and m_nSaveMode is nonzero during a save, so
    // neither can be interrupted by an open.
    if (m_bLoading || m_nSaveMode != 0) {
        qCWarning(lcCommands) << "A load or save is running:" << requested << "is not opened";
        return;
    }
    // True means that the user stays with the present document.
    if (AskSaveChanges()) {
        return;
    }
    QString path = requested;
    if (path.isEmpty()) {
        path = ZtGetOpenFileName(app, Dvui("Select the project to open"), QStringLiteral("Projects"),
                                 QString(), CdvApp::OpenCaptureFilter());
        if (path.isEmpty()) {
            return;
        }
    }
    const QString loadError = Dvui("Loading Error");
    // Checked before the open document is given up: a file that is missing or no project at all
    // leaves it, its title and its history as they were.
    if (!QFileInfo(path).isFile()) {
        ZtErrorBox(app, loadError, Dvui("The file does not exist."));
        RecoverFromFailedOpen(path);
        return;
    }
    const CztString documentPath = FromQt(path);
    int status = 0;
    CztProjectIo_Itf* io = kernel->GetProjectIo();
    // A kernel without project input counts the same as a file that fails the check.
    if (io == nullptr || !io->CheckProjectFile(documentPath, status)) {
        ZtErrorBox(app, loadError, Dvui("A problem occurs with the loading the file\n %1").arg(path));
        RecoverFromFailedOpen(path);
        return;
    }

    WaitCursor wait;
    // The photos of the project open now are the user's: a result of its computation opened in its
    // place (a new mesh, a download) reads them where they are.
    if (!kernel->GetDocumentPath().IsEmpty()) {
        // Must run before NewProject, which empties the database that the folders are taken from.
        ZtRememberPhotoFolders(*kernel->GetDatabase(), ToQt(kernel->GetDocumentPath()));
    }
    NewProject(false);
    // Belongs between emptying and loading: the folders go into the fresh database and are there
    // when the load looks for the photos.
    ZtAdmitRememberedPhotoFolders(*kernel->GetDatabase());
    Notifications().BeginProjectLoad(documentPath);
    // One load: a second of the same file gives the same document (bench/projectOpenBench.cpp).
    bool loaded = false;
    {
        // The flag is up for the load alone. The guard puts it back even if Load throws, otherwise
        // each later open or save would be refused.
        ScopedValue<bool> loading(m_bLoading, true);
        loaded = kernel->Load(documentPath);
    }
    CztDatabase* database = kernel->GetDatabase();
    database->ClearSelection(3);
    app->UpdateWindowTitle(false);
    if (!loaded) {
        wait.End();
        // A load the user cancelled gets no error box, but is cleaned up like one that failed.
        if (!Notifications().IsLoadCancelled()) {
            ZtErrorBox(app, loadError, Dvui("A problem occurs with the loading the file\n %1").arg(path));
        }
        NewProject(false);
        RecoverFromFailedOpen(path);
        return;
    }
    // Remembered once more, this time under the path of the project just loaded.
    ZtRememberPhotoFolders(*database, path);
    WriteApplicationInfo(*kernel);
    ReferencedFiles().NoteReferences(*database);
    // The id -1 asks for the first shot, as it does again below. Null means there are no photos,
    // and the project is given up although the load itself succeeded.
    if (database->GetShot(-1) == nullptr) {
        wait.End();
        ZtErrorBox(app, loadError,
                   Dvui("This file cannot be loaded because it does not contain any Source Photos."));
        NewProject(false);
        RecoverFromFailedOpen(path);
        return;
    }

    RestoreViewState(!keepView);
    if (!keepView) {
        if (Cdv3DView* view = Current3DView()) {
            view->ApplyDisplayPreferences();
        }
    }
    if (IsVirtualTourDocument()) {
        if (CdvViewSplitter* splitter = app->GetViewSplitter()) {
            splitter->SetSplit(true);
        }
        // Changes the camera before the strip is laid out below, since the strip centres on the
        // camera current at that moment.
        LookThroughFirstPhoto();
    }
    ShowViewShotInStrip(Current3DView());
    EnterModellingMode();

    if (CztShot* first = database->GetShot(-1)) {
        // The folder of the first photo becomes the default for image dialogs; an empty path
        // leaves the earlier default in place.
        const CztString image = first->GetImagePath();
        if (!image.IsEmpty()) {
            ZtSetDefaultFolder(QStringLiteral("Images"), ToQt(ZtPathFolder(image)));
        }
    }
    ZtSetDefaultFolder(QStringLiteral("Projects"), QFileInfo(path).absolutePath());
    if (addToRecent) {
        app->RecentFilesMenu(path, false);
    }
    if (Cdv3DView* view = Current3DView()) {
        if (CdvThumbnailsView* strip = view->ThumbnailsView()) {
            strip->RebuildStitchStates();
        }
    }
    // The load and the set-up above may have marked the document as changed. Clearing the mark
    // keeps AskSaveChanges from asking about a project that was only opened.
    database->SetModified(false);
    // Queued events run here, after m_bLoading has gone back to false, so a command among them is
    // not refused as running during a load.
    QCoreApplication::processEvents();
    AdoptServiceIdentity();
    wait.End();
    SetUpDisplayAfterOpen();
}

// Returns true only once the file has been written; a refusal, a cancelled dialog, an invalid name
// and a failed write all give false. AskSaveChanges and ShareByMail rely on this to stop. With
// saveAs true the path argument is not used and the user is asked for a file.
bool CdvCommandHandler::SaveProject(bool saveAs, const QString& path) {
    CdvApp* app = App();
    CztKernel* kernel = Kernel();
    if (app == nullptr || kernel == nullptr) {
        return false;
    }
    // Keeps a second save out while the first one waits in a dialog, and keeps a half-loaded
    // document from being written.
    if (m_bLoading || m_nSaveMode != 0) {
        qCWarning(lcCommands) << "A load or save is running: the save waits for the user to ask again";
        return false;
    }
    // 1 marks a plain save and 2 a save under a new name; the guard restores the former value on
    // each return below.
    ScopedValue<int> mode(m_nSaveMode, saveAs ? 2 : 1);
    const CztString previous = kernel->GetDocumentPath();
    m_strPreviousDocument = previous;

    QString target;
    if (!saveAs) {
        // A path from the caller wins over the document's own. If the result is still empty, the
        // file dialog decides.
        target = path.isEmpty() ? ZtSaveTargetOfDocument(ToQt(previous)) : path;
    }
    if (target.isEmpty()) {
        target = ZtGetSaveFileName(app, Dvui("Saving..."), QStringLiteral("Projects"), QString(),
                                   CdvApp::SaveCaptureFilter());
        if (target.isEmpty()) {
            return false;
        }
    }
    CztString drive, folder, title, extension;
    ZtSplitPath(FromQt(target), drive, folder, title, extension);
    // Only the title is tested, so a '+' in a folder's name does not stop the save.
    for (const QChar character : ToQt(title)) {
        if (!IsFileNameChar(character)) {
            ZtWarningBox(app, Dvui("Invalid name"),
                         Dvui("Photo Scene names containing '+','%','#' are invalid.\n\nPlease use another "
                              "file name."));
            return false;
        }
    }
    // The suffix is added before the comparison with the present path, which would otherwise take
    // the same file for a new one.
    target = ZtWithProjectSuffix(target);

    WaitCursor wait;
    // Comes after the last question and before the write, so the view is stored as it is at the
    // time of the save.
    StoreViewState();
    // The photos' folders as the project they were loaded with admits them: a copy saved elsewhere
    // opens with them.
    if (!previous.IsEmpty()) {
        ZtRememberPhotoFolders(*kernel->GetDatabase(), ToQt(previous));
    }
    const CztString targetPath = FromQt(target);
    bool saved = false;
    // The paths decide here, not saveAs: SaveVersioned passes false with a new name and still ends
    // in SaveAs, while choosing the document's own file in the dialog gives a plain save.
    if (targetPath == previous) {
        saved = kernel->Save(nullptr);
    } else {
        saved = kernel->SaveAs(targetPath, nullptr);
        if (!saved) {
            // The document still is the file it was; the target was never written.
            kernel->SetDocumentPath(previous);
        }
    }
    if (!saved) {
        // The kernel told the user. Nothing is archived or cleaned up after a failed write.
        return false;
    }
    app->RecentFilesMenu(target, false);
    CztDatabase* database = kernel->GetDatabase();
    ReferencedFiles().NoteReferences(*database);
    CdvReferencedFiles::ArchivePendingProject(m_strPendingProject, WorkingFolder(*kernel));
    // Deletes files, so it runs only after a successful write and after the document's present
    // references have been noted.
    ReferencedFiles().RemoveUnreferencedFiles(ZtSidecarFolder(targetPath), *database);
    const CztPreferences* settings = app->GetPreferences();
    if (settings != nullptr && settings->GetSynchroOnSave()) {
        // The save stands whatever the synchronisation answers; it tells the user itself.
        (void)SynchronizeWithServer(true);
    }
    return true;
}

void CdvCommandHandler::SetPendingProjectPath(const QString& path) { m_strPendingProject = FromQt(path); }

QString CdvCommandHandler::PendingProjectPath() const { return ToQt(m_strPendingProject); }

void CdvCommandHandler::ArchivePendingProject() {
    if (CztKernel* kernel = Kernel(); kernel != nullptr && !m_strPendingProject.IsEmpty()) {
        CdvReferencedFiles::ArchivePendingProject(m_strPendingProject, WorkingFolder(*kernel));
    }
}

void CdvCommandHandler::RemoveUnreferencedFiles(const QString& folder) {
    if (CztDatabase* database = Database(); database != nullptr && !folder.isEmpty()) {
        // The references are noted first, so that the removal goes by what the document uses now.
        ReferencedFiles().NoteReferences(*database);
        ReferencedFiles().RemoveUnreferencedFiles(FromQt(folder), *database);
    }
}

// Mind the sense of the result: true tells the caller to stop, false to go on. An unmodified or
// missing document gives false without a question.
bool CdvCommandHandler::AskSaveChanges() {
    CztKernel* kernel = Kernel();
    CztDatabase* database = kernel != nullptr ? kernel->GetActiveDatabase() : nullptr;
    if (database == nullptr || !database->IsModified()) {
        return false;
    }
    const CztString path = kernel->GetDocumentPath();
    const QString name = path.IsEmpty() ? Dvui("Untitled.3dp") : QFileInfo(ToQt(path)).fileName();
    const QMessageBox::StandardButton answer = ZtQuestionBox(
        App(), QString(), Dvui("Do you want to save the changes to ") + name + QStringLiteral("?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
    switch (answer) {
    case QMessageBox::Yes:
        // A save that fails or is cancelled counts as Cancel, so the caller does not discard
        // changes that were never written.
        return !SaveProject(false, QString());
    case QMessageBox::Cancel:
        return true;
    default:
        // The changes are given up, but a pending project is still archived, as a successful save
        // would have done.
        CdvReferencedFiles::ArchivePendingProject(m_strPendingProject, WorkingFolder(*kernel));
        return false;
    }
}

void CdvCommandHandler::SaveVersioned() {
    CdvApp* app = App();
    CztKernel* kernel = Kernel();
    if (app == nullptr || kernel == nullptr) {
        return;
    }
    QString path = ToQt(kernel->GetDocumentPath());
    if (path.isEmpty()) {
        path = ZtGetSaveFileName(app, Dvui("Save in file"), QStringLiteral("Projects"), QString(), QString());
        if (path.isEmpty()) {
            return;
        }
    }
    // Receives the position in the new path where a further version tag can be inserted.
    qsizetype tagEnd = 0;
    QString next = ZtNextVersionPath(path, tagEnd);
    if (QFileInfo::exists(next) &&
        ZtQuestionBox(app, Dvui("Version Already Exist"),
                      Dvui("This file version already exist.<br>Create a new hierarchie?<br>If no it will "
                           "overwrite it."),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes) {
        // With next as house_v0002.3dp and tagEnd 11, the name becomes house_v0002_v0001.3dp.
        // After a No, next stays as it is and the existing file is overwritten.
        next.insert(tagEnd, QStringLiteral("_v0001"));
    }
    SaveProject(false, next);
}

void CdvCommandHandler::MakeJobPaths(const CztString& source1, CztString& output1, const CztString& source2,
                                     CztString& output2) {
    const auto jobPath = [](const CztString& source) {
        CztString drive, folder, title, extension;
        ZtSplitPath(source, drive, folder, title, extension);
        CztString result = drive + folder + title;
        // Only the project extension is dropped: house.3dp gives house, while house.abc keeps its
        // full name.
        if (!(extension == CztString(u".3dp"))) {
            result = result + extension;
        }
        return result;
    };
    output1 = jobPath(source2);
    output2 = jobPath(source1);
}

CztString CdvCommandHandler::ViewportKeyName(const CztString& key, int n) {
    CztString name;
    // Key Camera with n 2 gives DV-Viewport2_Camera.
    name.Format(u"DV-Viewport%d_%s", n, key);
    return name;
}

int CdvCommandHandler::CurrentModellingMode() const {
    const auto* modelling = dynamic_cast<const CdvkDravikKernel*>(Kernel());
    // A kernel that does no modelling reports mode 0.
    return modelling != nullptr ? modelling->GetMode() : 0;
}

// Both arguments are ignored: a modelling kernel is put into mode 5, another kernel is left alone.
void CdvCommandHandler::EnterModellingMode(int /*first*/, int /*second*/) {
    if (auto* modelling = dynamic_cast<CdvkDravikKernel*>(Kernel())) {
        modelling->SetMode(5);
    }
}

bool CdvCommandHandler::IsVirtualTourDocument() const {
    const CztDatabase* database = Database();
    return database != nullptr && database->IsPanvelDocument();
}

void CdvCommandHandler::PurgeUnusedMaterials() {
    auto* textures = dynamic_cast<CztTextureKernel*>(Kernel());
    if (textures == nullptr) {
        return;
    }
    bool deleted = false;
    {
        WaitCursor wait;
        deleted = textures->DeleteUnusedMaterials();
    }
    // App() needs no test here: a kernel was found above, and Kernel() gives one only when the
    // application exists.
    CdvViewSplitter* splitter = App()->GetViewSplitter();
    CdvToolView* view = splitter != nullptr ? splitter->CurrentView() : nullptr;
    // The view is redrawn only when materials were really deleted.
    if (deleted && view != nullptr && view->GetDrawContext() != nullptr) {
        view->GetDrawContext()->Invalidate();
    }
}

// Returns 1 when the whole selection was reloaded or there was nothing to do, and 0 at the first
// material without a file texture. With 4, 7 and 9 selected and 7 lacking one, 4 is reloaded, 7
// ends the walk and 9 is not reached.
int CdvCommandHandler::ReloadSelectedFileTextures() {
    auto* textures = dynamic_cast<CztTextureKernel*>(Kernel());
    CztDatabase* database = Kernel() != nullptr ? Kernel()->GetActiveDatabase() : nullptr;
    if (textures == nullptr || database == nullptr) {
        return 1;
    }
    // The walk reloads as it goes: the ids first, for a reload may change the selection.
    std::vector<std::int32_t> selected;
    for (auto it = database->GetSelection(kKindMaterial); !it.IsDone(); it.Next()) {
        selected.push_back(it.Current());
    }
    for (const std::int32_t id : selected) {
        auto* material = dynamic_cast<CsgTexturableColorMaterial*>(database->GetMaterial(id));
        // The cast also gives null for a material that has no texture at all, so that case ends
        // the walk too.
        if (material == nullptr ||
            dynamic_cast<CsgFileTexture*>(material->GetTexturableColor().GetTexture()) == nullptr) {
            return 0;
        }
        WaitCursor wait;
        textures->ReloadTexture(material);
    }
    return 1;
}

bool CdvCommandHandler::IsVeryHighQualityOverridden() {
    // Opened anew at each call, so a changed setting counts from the next call on; a missing entry
    // means false.
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                             CztApplication::SettingsOrganization(), QStringLiteral("KVE_PREF"));
    return settings.value(QStringLiteral("OverrideVeryHigh"), false).toBool();
}
