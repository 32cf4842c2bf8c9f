/*
 * Declares the host through which the mesh job code reaches the application without knowing its
 * windows or wizard. The job code works against the CdvJobHost_Itf interface, and each public
 * method but the constructor overrides a method of it. The object holds one reference and no other
 * state, so its answers follow the program's current state from call to call.
 */
#pragma once

#include "commands/dvMeshJob.h"

class CdvApp;
class CdvScene;
class CsgCompactMesh;
class CztWQProgramObjects;
class CztWQWizard;

// The mesh request's and job polls' view of the running program: the capture wizard, its cloud
// client, the main window's scene and the request's dialogs.
class CdvAppJobHost : public CdvJobHost_Itf {
public:
    explicit CdvAppJobHost(CztWQProgramObjects& objects) : m_objects(objects) {}

    bool HasWizard() override;
    bool CanCreateCaptures() override;
    bool RunHook(const QString& name) override;
    bool ConfirmLaunch() override;
    bool IsSignedIn() override;
    void RaiseProblem(int code) override;
    bool IsLocalMode() override;
    int WizardMeshResolution() override;
    bool SaveIntermediateProject(const QString& path) override;
    void ShowJobProgress(int current, int total, const QString& message) override;
    void ShowMainWindowHideWizard() override;
    // Returns without a result: a request the user cancels in the details dialog looks the same to
    // the caller as one that was sent.
    void SubmitRemeshRequest(bool hookAnswer, int quality, bool selection, const QString& box) override;
    QString BatchProgramPath() override;
    void SetGenerateMeshTip(const QString& tip) override;
    QString ServiceVersion() override;
    void SetServiceProjectId(const QString& id) override;
    void ShowDraftMeshNotice() override;
    bool EnsureCloudClient() override;
    QString ProjectId() override;
    int UploadToService(const QString& localPath, const QString& key, const QString& kind,
                        int number) override;
    bool ConfirmSynchronization() override;
    CdvPhotoUploadOutcome UploadPhotos(const std::vector<CdvPhotoUpload>& photos, int resolution,
                                       int maxThreads, bool force,
                                       const std::function<bool(int steps)>& step) override;
    bool HasCompactMesh() override;
    bool CompactMeshHasEdits() override;
    int SelectedMeshFaces() override;
    // Both arrays are outputs and are overwritten even when no region is found, in which case they
    // hold zeros.
    void MeshRegion(bool selectedFaces, std::array<double, 3>& centre, std::array<double, 3>& size) override;
    bool MeshSaveFlag() override;
    void SetMeshSaveFlag(bool on) override;
    bool ConfirmMeshEditsLoss() override;
    int AskMeshQuality() override;
    bool ConfirmMeshSelection(int selectedFaces) override;
    CwqAwsSession* ConnectionTestSession() override;
    QString UpdateLink() override;
    bool DeleteProjectOnService(CztProgressFeedback* feedback) override;

private:
    // Lookups that may return null, since the program can run without a wizard, a window or a
    // mesh.
    CztWQWizard* Wizard() const;
    CdvApp* App() const;
    CdvScene* Scene() const;
    CsgCompactMesh* CompactMesh() const;

    // Not owned: the program objects must outlive this host.
    CztWQProgramObjects& m_objects;
};
