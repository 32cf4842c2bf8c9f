#pragma once

#include "foundation/ztString.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CztCommandWidget;
class CztDataServer;
class CztKernel;
class CztPreferencesKernel;
class CdvSceneViews_Itf;
class CdvToolController;
class CdvViewScene_Itf;
class QWidget;
class jsinterop;

// The document object as the main window reaches it: the main kernel with its sub-kernels and the
// data server through which the bound widgets read and change the document.
class CdvDocument_Itf {
public:
    virtual ~CdvDocument_Itf() = default;

    // The main kernel: the document path, the undo history, the database.
    virtual CztKernel& GetKernel() = 0;
    // The data server the main window's widget server is linked with, both ways.
    virtual CztDataServer& GetDataServer() = 0;
};

// The photos that one call imports into the current document, with the camera device they get:
// -1 makes one new device of the name and field of view (horizontal, degrees) for all of them.
struct CdvPhotoImportRecord {
    std::vector<CztString> paths;
    int firstOption = 0;
    int cameraDeviceId = -1;
    CztString cameraDeviceName = CztString(u"Camera Device");
    double fieldOfView = 49.1343;
};

// The command handler as the main window reaches it: the command widget of the menus and the
// operations of the command line, the recent projects and the close.
class CdvCommandHandler_Itf {
public:
    virtual ~CdvCommandHandler_Itf() = default;

    virtual CztCommandWidget* GetCommandWidget() = 0;
    virtual void OpenProject(const QString& path, bool keepView, bool addToRecent) = 0;
    // True when the operation that asks is to be cancelled (the user cancelled the save prompt).
    virtual bool AskSaveChanges() = 0;
    virtual void RunScript(const QString& path) = 0;
    // True when the photos were imported.
    virtual bool RunModelerAction(const CdvPhotoImportRecord& record) = 0;
    // Empties the editor; false when the user cancelled at the save prompt (ask only).
    virtual bool NewProject(bool ask) = 0;
    // An empty path saves under the document path, or asks; saveAs always asks. True when the
    // document was written.
    virtual bool SaveProject(bool saveAs, const QString& path) = 0;
    // A project document is being loaded: what the views list of it is not to be trusted yet.
    virtual bool IsLoading() const = 0;
    // Opens the preferences dialog modally on the page.
    virtual void ShowPreferences(int page) = 0;
};

// The web view of the right dock as the main window reaches it: a widget that owns the bridge.
class CdvWebHost_Itf {
public:
    virtual ~CdvWebHost_Itf() = default;

    virtual QWidget* Widget() = 0;
    virtual jsinterop* WebBridge() = 0;
    virtual void Load(const QString& address) = 0;
    virtual void ResizeView(int width, int height) = 0;
};

// How the application makes the parts that later subsystems provide; the main window calls each
// at its place in the construction order. A part without a maker is left out, and the steps that
// need it are skipped.
struct CdvAppParts {
    std::function<std::unique_ptr<CdvCommandHandler_Itf>()> makeCommandHandler;
    // Made after the default messages are registered, over the application's preferences kernel.
    std::function<std::unique_ptr<CdvDocument_Itf>(CztPreferencesKernel& preferences)> makeDocument;
    // Made right after the document, over it and the view splitter; it goes before the document.
    std::function<std::unique_ptr<CdvViewScene_Itf>(CdvDocument_Itf& document, CdvSceneViews_Itf& views)>
        makeScene;
    // The web view, a child of the window, over the program's folder.
    std::function<CdvWebHost_Itf*(QWidget* parent, const QString& applicationFolder)> makeWebHost;
    // Registers the tools of the layers above the main window with its tool controller.
    std::function<void(CdvToolController&)> registerTools;
    // Hides the capture wizard when there is one; the window calls it each time it is shown, for the
    // two take turns on the screen.
    std::function<void()> hideCaptureWizard;
};
