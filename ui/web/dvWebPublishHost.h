#pragma once

#include "cloud/web/jsinterop.h"

#include <functional>

class CdvApp;
class QWidget;

// What publishing and downloading reach through the main window: the command handler opens a
// download, the document keeps the asset it came from, and the dialogs ask the member. Saving a copy
// of the project and the photos' cached thumbnails come from the application when it has them; until
// then a publication fails at its save and reports so to the page.
class CdvWebPublishHost : public CwqPublishHost {
public:
    CdvWebPublishHost(CdvApp& window, QWidget* dialogParent);

    bool SaveProjectCopy(const QString& path) override;
    void OpenProject(const QString& path) override;
    QString SourceAssetId() override;
    void SetSourceAssetId(const QString& assetId) override;
    QStringList PhotoThumbnailFiles() override;
    QString AskDownloadPath() override;
    QString AskPicturePath() override;

    std::function<bool(const QString& path)> saveProjectCopy;
    std::function<QStringList()> photoThumbnailFiles;

private:
    CdvApp& m_window;
    QWidget* m_pDialogParent;
};
