/*
 * Gives the photo import its way to the main window's document, current 3D view and thumbnail
 * cache. Each accessor asks the program's objects again, so the answers follow a replaced
 * document, and a missing link yields null or an empty string. RunModelerAction brings them
 * together to import photos into the document.
 */
#include "app/ztWQMainWindowScene.h"

#include "app/dvkKernel.h"
#include "app/ztWQProgramObjects.h"
#include "database/core/ztDatabase.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvThumbnailCache.h"

#include <QFileInfo>

#include <algorithm>

CdvkDravikKernel* CztWQMainWindowScene::Modeller() { return m_objects.Document(); }

CshotKernel* CztWQMainWindowScene::ShotKernel() { return m_objects.Document(); }

CztDatabase* CztWQMainWindowScene::Database() {
    CdvkKernel* document = m_objects.Document();
    return document != nullptr ? document->GetKernel().GetActiveDatabase() : nullptr;
}

CsgDrawContext* CztWQMainWindowScene::CurrentView() {
    Cdv3DView* view = m_objects.Current3DView();
    return view != nullptr ? view->GetDrawContext() : nullptr;
}

bool CztWQMainWindowScene::RunModelerAction(const std::vector<CztString>& paths, int deviceId,
                                            const CztString& deviceName, double fieldOfView) {
    CdvkDravikKernel* modeller = Modeller();
    CsgDrawContext* view = CurrentView();
    if (paths.empty() || modeller == nullptr || view == nullptr) {
        return false;
    }
    // A copy, since the caller's list must keep its order. By code units "IMG_10" comes before
    // "IMG_2", and "Z.jpg" before "a.jpg".
    std::vector<CztString> sorted = paths;
    // CztString compares its UTF-16 code units, case-sensitively.
    std::sort(sorted.begin(), sorted.end(),
              [](const CztString& a, const CztString& b) { return a.Text() < b.Text(); });
    return modeller->ImportShots(sorted, 0, *view, deviceId, deviceName, fieldOfView);
}

CdvThumbnailCache* CztWQMainWindowScene::ThumbnailCache() {
    CdvApp* window = m_objects.MainWindow();
    return window != nullptr ? window->GetThumbnailCache() : nullptr;
}

QString CztWQMainWindowScene::WorkingFolder() {
    // The cache is the "thumbnails" folder of the working folder.
    const CdvThumbnailCache* cache = ThumbnailCache();
    // absolutePath drops the last part of the path: "/work/thumbnails" gives "/work".
    return cache != nullptr ? QFileInfo(cache->Folder()).absolutePath() : QString();
}
