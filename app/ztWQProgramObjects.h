#pragma once

class CdvApp;
class CdvCommandHandler;
class CdvScene;
class CsgCompactMesh;
class CdvToolController;
class CdvkKernel;
class Cdv3DView;
class CdvViewSplitter;
class CztDatabase;
class CztPreferences;
class CztWQWizard;

// The program's objects as its adapters reach them. The program sets each one as it makes it and
// clears it before it goes, so an adapter asks here at each call instead of keeping a pointer; an
// object the program did not make (a window without the wizard) answers null.
class CztWQProgramObjects {
public:
    CdvApp* MainWindow() const { return m_pMainWindow; }
    CdvkKernel* Document() const { return m_pDocument; }
    CdvScene* Scene() const { return m_pScene; }
    CdvCommandHandler* CommandHandler() const { return m_pCommandHandler; }
    CztWQWizard* Wizard() const { return m_pWizard; }
    // The live preference record, which the tools and their loupes read and write.
    CztPreferences* Preferences() const { return m_pPreferences; }

    // The main window's parts of the moment.
    CdvViewSplitter* Views() const;
    Cdv3DView* Current3DView() const;
    CdvToolController* Tools() const;
    CztDatabase* Database() const;
    // The scene's compact mesh; null without a scene or a mesh.
    CsgCompactMesh* CompactMesh() const;
    void RedrawAllViews() const;

    void SetMainWindow(CdvApp* window) { m_pMainWindow = window; }
    void SetDocument(CdvkKernel* document) { m_pDocument = document; }
    void SetScene(CdvScene* scene) { m_pScene = scene; }
    void SetCommandHandler(CdvCommandHandler* handler) { m_pCommandHandler = handler; }
    void SetWizard(CztWQWizard* wizard) { m_pWizard = wizard; }
    void SetPreferences(CztPreferences* preferences) { m_pPreferences = preferences; }

private:
    CdvApp* m_pMainWindow = nullptr;
    CdvkKernel* m_pDocument = nullptr;
    CdvScene* m_pScene = nullptr;
    CdvCommandHandler* m_pCommandHandler = nullptr;
    CztWQWizard* m_pWizard = nullptr;
    CztPreferences* m_pPreferences = nullptr;
};
