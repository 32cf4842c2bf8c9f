#pragma once

#include "commands/dvCommandEnvironment.h"
#include "foundation/ztNotify.h"
#include "foundation/ztWidget.h"
#include "ui/mainwindow/dvAppParts.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class Cdv3DView;
class CdvApp;
class CdvNotificationHandler;
class CdvReferencedFiles;
class CztDatabase;
class CztKernel;

// The application's command dispatcher: every menu entry, button and key of the editor carries a
// command id (and for a few ids a parameter), and the bound widget asks here whether the command can
// run, whether it shows checked, and runs it. What each id does is the command table's
// (dvCommandTable.cpp); the handler routes, gathers the facts of the fact rules and refreshes the
// window after each command. There is one per process, owned by the main window; GUI thread only.
//
// Callers that need the handler behind a CztCommandWidget or CztSubscriber use dynamic_cast.
class CdvCommandHandler : public QObject,
                          public CztSubscriber,
                          public CztCommandWidget,
                          public CdvCommandHandler_Itf {
    Q_OBJECT

public:
    explicit CdvCommandHandler(std::unique_ptr<CdvCommandEnvironment_Itf> environment);
    ~CdvCommandHandler() override;

    // Runs the command; the answer is always false, and callers ignore it.
    bool Execute(int id, int param) override;
    bool UpdateCommand(int id, int param) override;
    bool IsCommandChecked(int id, int param) override;
    void RegisterCommands() override {}
    void OnUpdateCommandWidget() override {}

    // The notification handler's kinds go to it; an added shot or a set modified flag refreshes
    // the window title.
    void OnNotify(CztNotifier& notifier) override;

    // The main window's view of the handler.
    CztCommandWidget* GetCommandWidget() override { return this; }
    void RunScript(const QString& path) override;
    bool RunModelerAction(const CdvPhotoImportRecord& record) override;

    // The project document (dvCommandHandlerProject.cpp). Each needs the main window and its
    // document; without them it does nothing. An open or save that arrives while a load or a save
    // runs (from a popup's nested event loop) is refused.
    //
    // Empties the editor; false when the user cancelled at the save prompt (ask only).
    bool NewProject(bool ask);
    // An empty path asks the user. A file that is missing or no project leaves the open document
    // as it was; a failed load leaves an empty one. Either way the path leaves the recent projects.
    void OpenProject(const QString& path, bool keepView, bool addToRecent) override;
    // An empty path saves under the document path, or asks; saveAs always asks. True when the
    // document was written.
    bool SaveProject(bool saveAs, const QString& path);
    // True when the operation that asks is to be cancelled: the user cancelled, or the save failed.
    bool AskSaveChanges() override;
    // Saves as the next version of the document path (dvProjectPaths.h).
    void SaveVersioned();
    bool IsLoading() const { return m_bLoading; }
    int SaveMode() const { return m_nSaveMode; }

    // Services of the handler.
    //
    // Output 1 is made from source 2 and output 2 from source 1: the path without a ".3dp"
    // extension (exact case); any other extension stays.
    static void MakeJobPaths(const CztString& source1, CztString& output1, const CztString& source2,
                             CztString& output2);
    // "DV-Viewport<n>_<key>": the document-preference name of a view's value.
    static CztString ViewportKeyName(const CztString& key, int n);
    // The modelling kernel's step code; 0 without one.
    int CurrentModellingMode() const;
    // Sets the modelling kernel's step to 5, modelling; the arguments are not read.
    void EnterModellingMode(int first = 0, int second = 0);
    bool IsVirtualTourDocument() const;
    // Deletes the textured-colour materials that no face uses, as one undo step, under the wait
    // cursor; the current view then takes its materials anew.
    void PurgeUnusedMaterials();
    // Reloads the texture of every selected material, in selection order, stopping at the first
    // that has no file texture: 0 when it stopped there, non-zero otherwise (also for none).
    int ReloadSelectedFileTextures();
    // The "OverrideVeryHigh" setting, false unless someone wrote it.
    static bool IsVeryHighQualityOverridden();

    // The view state in the document preferences (dvCommandHandlerViewState.cpp).
    void StoreViewState();
    // With selectCalibrated, a stored photo without a pose gives way to the first calibrated one.
    bool RestoreViewState(bool selectCalibrated);
    // Views whose stored photo is shotId show the photo of value instead at the next restore.
    void SetViewValueForShot(std::int32_t shotId, std::int32_t value);
    // Puts the views on the photos marked for display (a virtual tour: the first photo).
    void LookThroughFirstPhoto();
    // Puts the current 3D view on the first calibrated photo, locked. The framing fly-to of
    // flyToFit waits for the fly-to tool.
    void LookThroughFirstCalibratedShot(bool flyToFit);

    // Photo commands (dvCommandHandlerPhotos.cpp).
    //
    // After the confirmation: the context photo, or all marked photos when it is among them; the
    // view leaves a removed photo for the first calibrated one.
    void RemovePhotos();
    // Locks the current 3D view on the context photo when its camera is calibrated.
    void SelectAndLockPhoto();
    // The target is the parameter, else the context photo; the marked photos go together when the
    // target is among them, else the marks are dropped.
    void UnstitchPhotos(std::int32_t target);
    void StartManualStitch();
    void AddPhotos();

    // The ids the command table names, in table order (the update-only ids included); for tests.
    static std::vector<int> TableIds();

    CdvCommandEnvironment_Itf& Environment() { return *m_pEnvironment; }
    CdvNotificationHandler& Notifications();
    CdvReferencedFiles& ReferencedFiles();

private:
    // The hosts of the notifications, referenced files and scripts, over this handler
    // (dvCommandHandlerHosts.cpp).
    struct Services;

    void RefreshAfterCommand();
    // What a failed open does besides its message: the path leaves the recent projects. The
    // window stays shown: without the capture wizard there is nothing to go back to.
    void RecoverFromFailedOpen(const QString& path);
    static CdvApp* App();
    static CztKernel* Kernel();
    static CztDatabase* Database();
    static Cdv3DView* Current3DView();

    std::unique_ptr<CdvCommandEnvironment_Itf> m_pEnvironment;
    int m_nSaveMode = 0; // 0 none, 1 save, 2 save as
    bool m_bLoading = false;
    std::array<std::int32_t, 4> m_anViewState{-1, -1, -1, -1};
    CztString m_strPreviousDocument;
    // A delivered project not yet archived into the working folder; empty until the wizard gives one.
    CztString m_strPendingProject;
    std::unique_ptr<Services> m_pServices;
};
