#pragma once

#include "foundation/ztString.h"

#include <QString>
#include <set>

class CdvReferencedFiles;
class CztDatabase;
class CztEncodeFileUpdateDatabaseNotifier;
class CztGetFromS3Notifier;
class CztLoadingXrefNotifier;
class CztNotifier;
class CztObjModel;
class CztShot;
class CsgFileTexture;

// What the project-file notifications need of the running editor. The command handler fills it; the
// tests give a double. GUI thread only.
class CdvNotificationHost_Itf {
public:
    virtual ~CdvNotificationHost_Itf() = default;

    // Null while no document is open.
    virtual CztDatabase* CurrentDatabase() = 0;
    // A project document is being read: its open sets the view once the document is whole.
    virtual bool IsProjectLoading() = 0;
    virtual void UpdateWindowTitle(bool modified) = 0;
    virtual void RedrawViews() = 0;
    virtual void ClearFileWatcher() = 0;

    // The save under way: 0 none, 1 save, 2 save as; the pending project and the document before a
    // save as.
    virtual int SaveMode() = 0;
    virtual CztString PendingProject() = 0;
    virtual CztString PreviousDocument() = 0;
    // The service version that names the stored copies of referenced files (the wizard's).
    virtual QString ServiceVersion() = 0;
    // The model of the scene's compact mesh; null without one.
    virtual CztObjModel* CompactMeshModel() = 0;
    // The "Error Saving Mesh" warning.
    virtual void ShowMeshSaveError() = 0;

    // The missing-images popup (with "Download" when offered): 1 download, 2 locate, 3 continue.
    virtual int AskMissingImages(bool offerDownload) = 0;
    // The missing-mesh popup: 2 continue, 3 cancel.
    virtual int AskMissingMesh() = 0;

    // The project-files progress dialog of a load.
    virtual void ShowFilesProgress(int maximum) = 0;
    virtual void SetFilesProgress(int value) = 0;
    virtual void HideFilesProgress() = 0;

    // The scene's reactions.
    // The do-not-show-again notice before the first mesh edit ("MeshModifFirst").
    virtual void ShowMeshEditingNotice() = 0;
    // The scene-graph kernel's data server refreshes the widgets of the data id.
    virtual void RefreshDataWidgets(int dataId, int flags) = 0;
    virtual void MarkTextureChanged(CsgFileTexture* texture) = 0;
    // The modelling step 5.
    virtual void EnterModellingMode() = 0;
    virtual void LookThroughFirstPhoto() = 0;
    // The face cameras of every cube panorama follow their shots; the primitive lists are dropped.
    virtual void UpdateCubicShots() = 0;
    virtual void ShowSinglePane() = 0;
    // The current 3D view looks through the scene camera of the shot, locked; nothing without a
    // camera or a view.
    virtual void LookThroughShot(CztShot& shot) = 0;
    virtual void ColourLocatorsFromPhotos() = 0;
    // The splats take their colours again, from the first item; nothing without splats.
    virtual void RestartSplatExtraction() = 0;
};

// The command handler's reactions to the kernels' notifications: scene changes that the views and
// modes follow, the content-keyed copies of a project's referenced files made when it is saved, the
// fetches and choices when a load misses files, the load's progress and the file watcher's reset.
// Each ends with the title refresh, except an added camera that changed the view.
class CdvNotificationHandler {
public:
    CdvNotificationHandler(CdvNotificationHost_Itf& host, CdvReferencedFiles& files);

    // Dispatches in the fixed order of the reactions. False for a notification of a kind it does not
    // know, which is left to the caller (whose own title refresh then follows).
    bool HandleNotification(CztNotifier& notifier);

    // A project opening starts: the remembered missing-images answer and the cancelled flag go, and
    // fetches may write into the document's folders only.
    // Loads the compact meshes of the database whose files the project load found.
    void LoadCompactMeshes(CztDatabase& database, const std::set<CztString>& paths);
    void BeginProjectLoad(const CztString& documentPath);
    bool IsLoadCancelled() const { return m_bLoadCancelled; }
    void SetLoadCancelled(bool cancelled) { m_bLoadCancelled = cancelled; }
    // While set, missing referenced files are fetched without asking.
    bool IsOpeningJobResult() const { return m_bOpeningJobResult; }
    void SetOpeningJobResult(bool opening) { m_bOpeningJobResult = opening; }
    int MissingImagesAnswer() const { return m_nMissingImagesAnswer; }

    // The files written at a save, each made a content-keyed file and a cross-reference.
    void OnFilesWritten(CztEncodeFileUpdateDatabaseNotifier& notifier);
    // Files a load misses.
    void OnFilesMissing(CztGetFromS3Notifier& notifier);
    void OnLoadingProgress(CztLoadingXrefNotifier& notifier);

private:
    // False when the reaction ends without the title refresh.
    bool React(CztNotifier& notifier, bool& known);

    // Copies the mesh pack the project has into the destination folder; false when there is none
    // to copy.
    bool ReuseMeshPack(CztDatabase& database, const CztString& destination);
    bool CanDownload(const CztString& key);

    CdvNotificationHost_Itf& m_host;
    CdvReferencedFiles& m_files;
    int m_nMissingImagesAnswer = 0;
    bool m_bOpeningJobResult = false;
    bool m_bLoadCancelled = false;
};

// Writes the mesh as "tex.obj" with its material file and "tex*.jpg" textures into the folder and
// packs them into "out.kpi" there; the pack's path, or empty when a write failed.
CztString ZtPackMeshForSave(CztObjModel& model, const CztString& folder);
