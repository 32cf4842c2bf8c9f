// The wizard's photos page: photos from the file dialog, from a drop or from the command line, an
// existing capture opened, the organise toggle and the board's context menu.
#include "database/core/ztDatabase.h"
#include "foundation/ztApplication.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/mainwindow/dvAppFileNames.h"
#include "wizard/ztWQPictureScene.h"
#include "wizard/ztWQSceneAccess.h"
#include "wizard/ztWQWizard.h"

#include "ui_WizardUI.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QUrl>

namespace {

// The local file of each URL, empty for others, so that the first entry keeps its place.
QStringList LocalPaths(const QMimeData* data) {
    QStringList paths;
    // Both callers test the list for emptiness before they take front(), so null data and data
    // without URLs end here as an empty list.
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        paths.push_back(url.isLocalFile() ? url.toLocalFile() : QString());
    }
    return paths;
}

bool IsCaptureFile(const QString& path) {
    // Only the ending counts, in either case: "House.3DP" passes and "House.3dp.bak" does not. The
    // file itself is not opened.
    return path.endsWith(QLatin1String(".zti"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".3dp"), Qt::CaseInsensitive);
}

} // namespace

bool CztWQWizard::on_m_pBLoad_clicked() {
    const CztApplication* application = CztApplication::Instance();
    const QStringList paths =
        ZtGetOpenFileNames(this, tr("Select Photos"), QStringLiteral("Images"), QString(),
                           application != nullptr ? application->ImageFileFilter() : QString(), nullptr,
                           QFileDialog::Options(8));
    // An empty choice goes through AddPhotos as well, which then only refreshes the count and the
    // button and returns false.
    return AddPhotos(paths);
}

// The result says whether paths were given, not whether they loaded. The count comes from the
// scene's database, so it includes photos from earlier calls.
bool CztWQWizard::AddPhotos(const QStringList& paths) {
    bool result = false;
    if (!paths.isEmpty()) {
        // Changing to this page runs on_m_pMainStackedWidget_currentChanged, which hides the
        // board's panel. It must therefore come before ShowBoard, or the panel would be closed
        // again.
        m_pUi->m_pMainStackedWidget->setCurrentIndex(1);
        QCoreApplication::processEvents();
        ZtSetDefaultFolder(QStringLiteral("Projects"), ZtGetDefaultFolder(QStringLiteral("Images")));
        m_pUi->m_pGallery->LoadImages(paths, true);
        ShowBoard();
        result = true;
    }
    CztWQSceneAccess* access = m_pUi->m_pGallery->SceneAccess();
    CztDatabase* database = access != nullptr ? access->Database() : nullptr;
    const int count = database != nullptr ? database->GetShots().Count() : 0;
    // Three shots are the least that enable the button: with a count of 2 it keeps the state it
    // had, as nothing here disables it.
    if (count > 2) {
        m_pUi->m_pBLaunchStitch->setEnabled(true);
    }
    SetPhotoCountLink(count);
    return result;
}

void CztWQWizard::on_m_pBLoadScene_clicked() {
    const CztApplication* application = CztApplication::Instance();
    QWidget* main = application != nullptr ? application->GetWindow() : nullptr;
    const QString path =
        ZtGetOpenFileName(main, tr("Select the project to open"), QStringLiteral("Projects"), QString(),
                          CdvAppFileNames::OpenCaptureFilter(), nullptr, QFileDialog::Options(8));
    // An empty path leaves the wizard as it was.
    if (!path.isEmpty()) {
        OpenInMainWindow(path);
    }
}

// Toggles the board's panel. Hiding it is immediate; showing it paints twice, first with painting
// suspended and then in full while the busy dialog is up.
void CztWQWizard::on_m_pPbOrganize_clicked() {
    CztWQPictureScene* board = m_pUi->m_pGallery;
    QProgressDialog busy(board, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    busy.setLabelText(tr("Updating Texture ... (This may take some time.)"));
    busy.setCancelButton(nullptr);
    busy.setWindowModality(Qt::WindowModal);
    busy.setSizeGripEnabled(false);
    // An equal minimum and maximum make the bar a busy indicator without a percentage.
    busy.setMinimum(0);
    busy.setMaximum(0);
    busy.setMinimumDuration(0);
    // Stops the timer by which a QProgressDialog shows itself, so that hiding the panel brings up
    // no dialog.
    busy.reset();
    QWidget* panel = m_pUi->m_pWidgetIG;
    if (!panel->isVisible()) {
        // Set before the panel appears, so that its first paint does not start the long work
        // before the busy dialog is on screen.
        board->m_bPaintSuspended = true;
    }
    panel->setVisible(!panel->isVisible());
    if (panel->isVisible()) {
        board->repaint();
        busy.show();
        // Lets the busy dialog draw itself, since the repaint below holds the event loop until it
        // is done.
        QCoreApplication::processEvents();
        board->m_bPaintSuspended = false;
        board->repaint();
        board->SyncScrollBar(true);
    }
    m_pUi->m_pWidgetOrganize->update();
}

void CztWQWizard::ShowBoard() {
    // Photos just chosen, dropped or named on the command line show at once, not behind the tab.
    if (m_pUi->m_pWidgetIG->isHidden()) {
        // The slot is a toggle, hence the test: with the panel already open, a second batch of
        // photos would close it.
        on_m_pPbOrganize_clicked();
    }
}

void CztWQWizard::on_m_pMainStackedWidget_currentChanged(int index) {
    // The signal comes only when the index changes, so photos added while the page is open keep
    // the capture's name and the panel.
    if (index == 1) {
        NewCaptureName();
        m_pUi->m_pWidgetIG->hide();
    }
}

// The first entry alone decides, as in dropEvent, so the cursor promises what the drop will do.
void CztWQWizard::AcceptDrag(QDragMoveEvent* event) {
    const QStringList paths = LocalPaths(event->mimeData());
    if (!paths.isEmpty() &&
        (CztWQPictureScene::IsAcceptedImage(paths.front()) || IsCaptureFile(paths.front()))) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CztWQWizard::dragEnterEvent(QDragEnterEvent* event) { AcceptDrag(event); }

// Qt asks again on each move, so the answer must match the one given on entry.
void CztWQWizard::dragMoveEvent(QDragMoveEvent* event) { AcceptDrag(event); }

void CztWQWizard::dragLeaveEvent(QDragLeaveEvent* /*event*/) {}

void CztWQWizard::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    if (CztWQPictureScene::IsAcceptedImage(paths.front())) {
        QStringList images;
        for (const QString& path : paths) {
            // Other files in a mixed drop are skipped: a.jpg, b.zti, c.jpg loads the two photos
            // and leaves the capture.
            if (!path.isEmpty() && CztWQPictureScene::IsAcceptedImage(path)) {
                images.push_back(path);
            }
        }
        // A drop starts a new set, so the board is cleared before loading; the file dialog's path
        // through AddPhotos does not clear it.
        m_pUi->m_pGallery->ClearTextures();
        m_pUi->m_pGallery->ClearGroups();
        AddPhotos(images);
        m_pUi->m_pMainStackedWidget->setCurrentIndex(1);
        m_pUi->m_pGallery->UpdateCountText();
        // Needed when the page was already open, because no page change then renames the capture.
        NewCaptureName();
        event->acceptProposedAction();
    } else if (IsCaptureFile(paths.front())) {
        // Only the first capture is opened, whatever follows it in the drop.
        OpenInMainWindow(paths.front());
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CztWQWizard::contextMenuEvent(QContextMenuEvent* event) {
    CztWQPictureScene* board = m_pUi->m_pGallery;
    board->ClearHits();
    // Both actions work on the selection, so without one no menu appears.
    if (board->Model().m_selection.empty()) {
        return;
    }
    QMenu menu(this);
    QAction* remove = menu.addAction(tr("Remove Selected"));
    remove->setShortcut(QKeySequence(Qt::Key_Delete));
    connect(remove, &QAction::triggered, board, &CztWQPictureScene::DeleteSelected);
    menu.addSeparator();
    QAction* properties = menu.addAction(tr("Group Properties"));
    connect(properties, &QAction::triggered, board, &CztWQPictureScene::ShowProperties);
    // A runner, if set, takes the place of the blocking exec. The menu lives on this stack frame,
    // so the runner must not keep it after returning.
    if (m_menuRunner) {
        m_menuRunner(menu, event->globalPos());
    } else {
        menu.exec(event->globalPos());
    }
}
