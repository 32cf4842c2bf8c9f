/*
 * Shows the wizard's photo board in an OpenGL widget and brings photos, thumbnails and textures to
 * it. m_model holds the groups, layout, zoom and scroll; the methods here change it, then sync the
 * scroll bar and repaint. DrawFrame serves both painting and picking: Pick runs it in GL selection
 * mode and leaves the names found in m_hits, which the next paint reads for highlights. Thumbnails
 * pass from worker threads through m_madeThumbnails to EnsureThumbnailTexture, which ends with a
 * GL name in m_textures. Code that touches textures needs the board's context current, and group
 * pointers and pick names must not be kept across RebuildGroups.
 */
#include "wizard/ztWQPictureScene.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztShotKernel.h"
#include "database/sequences/ztImageSequence.h"
#include "foundation/ztApplication.h"
#include "image/ztImage.h"
#include "image/ztImageToQImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/ztThumbnailMaking.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "wizard/ztWQBoardDialogs.h"
#include "wizard/ztWQPhotoImport.h"
#include "wizard/ztWQSceneAccess.h"
#include "wizard/ztWQWizard.h"

#include "ui_WizardUI.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontMetrics>
#include <QLabel>
#include <QOpenGLContext>
#include <QPainter>
#include <QProgressDialog>
#include <QRectF>
#include <QSlider>
#include <QThread>
#include <QTimer>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

using ColorImage = CztImageT<CztColor>;

// The icons share m_textures with the shots. Shot ids carry kind 1 in their top byte, so they
// start at 16777216 and cannot meet the keys 100 and 10.
constexpr int kEditKey = 100;
constexpr int kRemoveKey = 10;
// Length of a thumbnail's longer side in pixels; the shorter side follows from the photo's aspect.
constexpr int kThumbnailSide = 256;
// Counted in GLuint entries. The drawing pushes one name at a time, so a hit takes four entries
// (name count, two depths, name) and 512 hold 128 hits.
constexpr int kSelectBufferSize = 512;

CztString ToZt(const QString& text) { return CztString(text.toStdU16String()); }

QString Tr(const char* text) { return QCoreApplication::translate("CztWQPictureScene", text); }

// The thumbnail as our image: the photo decoded at a reduced size that still covers twice the
// thumbnail, then resampled with the bicubic kind to the size the photo's own aspect gives.
std::unique_ptr<ColorImage> MakeThumbnailImage(const QString& photoPath, int retryDelayMs) {
    const CztString path = ToZt(photoPath);
    // A failed size query or a failed decode both lead to the second attempt; after that the
    // result is null.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) {
            // A photo still being written (a copy, a camera's card) may be readable a little later.
            QThread::msleep(static_cast<unsigned long>(std::max(0, retryDelayMs)));
        }
        // Local to the attempt: PrepareThumbnails runs this function on several threads at once,
        // and they do not share this object.
        ImageLoaderRegistry registry;
        int width = 0;
        int height = 0;
        if (!registry.GetImageSize(path, &width, &height) || width <= 0 || height <= 0) {
            continue;
        }
        const double aspect = static_cast<double>(width) / height;
        // A 4000x2000 photo has aspect 2 and gives 256x128; a 3000x4000 photo has aspect 0.75 and
        // gives 192x256. The lower bound of 1 matters for extreme strips: at aspect 1000 the
        // division yields 0.256, which would truncate to an empty image.
        const int thumbWidth =
            aspect < 1.0 ? std::max(1, static_cast<int>(kThumbnailSide * aspect)) : kThumbnailSide;
        const int thumbHeight =
            aspect < 1.0 ? kThumbnailSide : std::max(1, static_cast<int>(kThumbnailSide / aspect));
        std::unique_ptr<ColorImage> thumb =
            ZtThumbnailFromFile(path, 2 * kThumbnailSide, 2 * kThumbnailSide, thumbWidth, thumbHeight);
        // A result of another size counts as a failure, so callers can rely on the aspect computed
        // above.
        if (thumb && thumb->GetWidth() == thumbWidth && thumb->GetHeight() == thumbHeight) {
            return thumb;
        }
    }
    return nullptr;
}

void Quad(double x0, double y0, double x1, double y1) {
    glBegin(GL_QUADS);
    glVertex2d(x0, y0);
    glVertex2d(x1, y0);
    glVertex2d(x1, y1);
    glVertex2d(x0, y1);
    glEnd();
}

void Outline(double x0, double y0, double x1, double y1) {
    glBegin(GL_LINE_LOOP);
    glVertex2d(x0, y0);
    glVertex2d(x1, y0);
    glVertex2d(x1, y1);
    glVertex2d(x0, y1);
    glEnd();
}

// The rectangles passed here have y growing upwards, so r.top() is the lower edge. It takes
// texture row 0, which BindTexture has made the picture's bottom row; changing one without the
// other turns the photos upside down.
void TexturedQuad(const QRectF& r) {
    glBegin(GL_QUADS);
    glTexCoord2d(0, 0);
    glVertex2d(r.left(), r.top());
    glTexCoord2d(1, 0);
    glVertex2d(r.right(), r.top());
    glTexCoord2d(1, 1);
    glVertex2d(r.right(), r.bottom());
    glTexCoord2d(0, 1);
    glVertex2d(r.left(), r.bottom());
    glEnd();
}

// A filled quad grown by the margin on every side.
void DrawGrownQuad(double x0, double x1, double y0, double y1, double margin) {
    Quad(x0 - margin, y0 - margin, x1 + margin, y1 + margin);
}

// The thumbnail as made, written by the cache (when there is one) and read back from its file.
ZtWQThumbnail StoreThumbnail(CdvThumbnailCache* cache, const CztShot& shot,
                             std::unique_ptr<ColorImage> thumb) {
    // An unreadable photo gives a null image with stored false, which EnsureThumbnailTexture takes
    // as "no picture".
    if (!thumb) {
        return {};
    }
    ZtWQThumbnail result;
    // Converted before the release below gives the pixels away. This copy also remains as the
    // result when the file cannot be read back.
    result.image = ZtImageToQImage(*thumb);
    if (cache != nullptr) {
        // The memory cache owns the image from here on; the file read back is what later loads see.
        cache->SaveThumbnail(thumb.release(), shot);
        if (std::unique_ptr<QImage> stored = cache->LoadThumbnail(shot); stored && !stored->isNull()) {
            result.image = std::move(*stored);
            result.stored = true;
        }
    }
    return result;
}

} // namespace

// Makes the picture without any cache. The result is a null QImage when both attempts fail, and
// the call may block for retryDelayMs in between.
QImage ZtWQMakeThumbnail(const QString& photoPath, int retryDelayMs) {
    const std::unique_ptr<ColorImage> thumb = MakeThumbnailImage(photoPath, retryDelayMs);
    return thumb ? ZtImageToQImage(*thumb) : QImage();
}

ZtWQThumbnail ZtWQMakeStoredThumbnail(CdvThumbnailCache* cache, const CztShot& shot, const QString& photoPath,
                                      int retryDelayMs) {
    return StoreThumbnail(cache, shot, MakeThumbnailImage(photoPath, retryDelayMs));
}

CztWQPictureScene::CztWQPictureScene(QWidget* parent)
    : QOpenGLWidget(parent), m_pWatcher(std::make_unique<QFileSystemWatcher>()) {
    // Qt then sends mouse moves without a pressed button too, which hover effects depend on.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);
    connect(m_pWatcher.get(), &QFileSystemWatcher::fileChanged, this, &CztWQPictureScene::FileNotify);
}

CztWQPictureScene::~CztWQPictureScene() {
    // A widget that was never initialised has no context and therefore no textures to free. With
    // the context made current here, ClearTextures finds it in place and does not switch.
    if (context() != nullptr) {
        makeCurrent();
        ClearTextures();
        doneCurrent();
    }
}

// ---- Loading ----

bool CztWQPictureScene::IsAcceptedImage(const QString& path) {
    // A known suffix is enough, whatever its case; the file is not opened for it. The slower look
    // at the content is left to paths with other names.
    for (const char* ending : ImageLoaderRegistry::FileSuffixes()) {
        if (path.endsWith(QLatin1String(ending), Qt::CaseInsensitive)) {
            return true;
        }
    }
    // A photo under another name is taken when a loader reads its content.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return false;
    }
    ImageLoaderRegistry registry;
    return registry.FindLoader(CztString(path.toStdU16String())) != nullptr;
}

// Imports the photos one after another and returns whether at least one was taken. Photos the user
// declines to load again are passed over and do not count. The list is taken by value because it
// is sorted here.
bool CztWQPictureScene::LoadImages(QStringList paths, bool showProgress) {
    // Both flags last for one load: the answer given for photos already listed and the note that
    // the temporary folder message was shown.
    m_bApplyToAll = false;
    m_bTempDirReported = false;
    std::unique_ptr<QProgressDialog> dialog;
    if (showProgress) {
        dialog = std::make_unique<QProgressDialog>(QString(), Tr("Abort"), 0, static_cast<int>(paths.size()),
                                                   this);
        dialog->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        dialog->setWindowTitle(Tr("Reading Images Information..."));
        dialog->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        dialog->setWindowModality(Qt::WindowModal);
        // Qt otherwise holds a progress dialog back for a few seconds, and a short load would show
        // none.
        dialog->setMinimumDuration(0);
        dialog->setValue(0);
        dialog->setLabelText(paths.isEmpty() ? QString() : paths.front());
        dialog->show();
        if (QWidget* wizard = CztWQWizard::Instance()) {
            // Puts the dialog's centre on the wizard's centre. It comes after show(), when the
            // dialog has been laid out and its size is known.
            dialog->move(wizard->pos() + QPoint(wizard->width() / 2, wizard->height() / 2) -
                         QPoint(dialog->width() / 2, dialog->height() / 2));
        }
    }
    bool cancelled = showProgress && dialog->wasCanceled();
    // Ascending, case-sensitive: "A.jpg" before "a.jpg" before "b.jpg".
    std::sort(paths.begin(), paths.end());
    bool unsupported = false;
    bool taken = false;
    int progress = 0;
    for (const QString& path : paths) {
        // A cancel takes effect between two photos. This loop takes nothing back, so photos
        // imported before it remain.
        if (cancelled) {
            break;
        }
        if (ConfirmLoadIfListed(path)) {
            const int result =
                m_pAccess != nullptr ? ZtWQImportPhoto(*m_pAccess, path, progress, dialog.get()) : -1;
            // The unsupported ones are only noted here, so that a load with many of them ends in a
            // single message.
            if (result == -2) {
                unsupported = true;
            } else {
                taken = true;
            }
        }
        cancelled = showProgress && dialog->wasCanceled();
    }
    if (unsupported) {
        ZtInfoBox(
            this, CztApplication::ProductName(),
            Tr("The application encountered a problem while loading images. One or more of the selected "
               "images use an unsupported format."));
    }
    // With showProgress false this block is skipped: groups, watched files and scroll position
    // stay as they were until a caller refreshes them.
    if (showProgress) {
        dialog->setLabelText(Tr("Updating Texture ..."));
        RebuildGroups(true);
        RefreshWatchedFiles();
        // Paints at once instead of from the event loop, so a visible board makes its thumbnails
        // while the dialog is still up. DrawFrame also sets m_nContentHeight, which has to be
        // current before the scroll bar is synced below.
        repaint();
        m_model.m_dLeftOffset = 0;
        m_model.m_dScroll = 0;
        SyncScrollBar(true);
        update();
        dialog->close();
    }
    return taken;
}

// Returns true when the photo should be loaded: it is not on the board yet, or the user, now or
// earlier in this load, agreed to take it again.
bool CztWQPictureScene::ConfirmLoadIfListed(const QString& path) {
    CztDatabase* database = m_pAccess != nullptr ? m_pAccess->Database() : nullptr;
    if (database == nullptr) {
        return true;
    }
    bool listed = false;
    for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone() && !listed; it.Next()) {
        const CztShot* shot = it.Current();
        // Shots with save flag 0 do not count as listed, just as RefreshWatchedFiles does not
        // watch them.
        if (shot == nullptr || shot->m_nSaveFlag == 0) {
            continue;
        }
        // The same file may be stored with the other kind of separator, so both spellings are
        // compared: a stored C:\p\a.jpg matches C:/p/a.jpg. Letter case must agree.
        const QString stored = QString::fromStdU16String(shot->GetImagePath().Text());
        QString swapped = stored;
        if (stored.contains(QLatin1Char('\\'))) {
            swapped.replace(QLatin1Char('\\'), QLatin1Char('/'));
        } else if (stored.contains(QLatin1Char('/'))) {
            swapped.replace(QLatin1Char('/'), QLatin1Char('\\'));
        }
        listed = path == stored || path == swapped;
    }
    if (!listed) {
        return true;
    }
    // Set by an earlier question in the same load; m_bAnswer has a meaning only while this flag is
    // true.
    if (m_bApplyToAll) {
        return m_bAnswer;
    }
    bool applyToAll = false;
    bool answer = true;
    // When set, this function answers in place of the dialog and returns its "apply to all" choice
    // through the second argument.
    if (m_listedAsker) {
        answer = m_listedAsker(path, applyToAll);
    } else {
        CztWqShotAlreadyInListDlg dialog(this);
        dialog.SetShotName(path);
        answer = dialog.exec() == QDialog::Accepted;
        applyToAll = dialog.ApplyToAll();
    }
    m_bApplyToAll = applyToAll;
    m_bAnswer = answer;
    return answer;
}

// The thumbnails the tiles still lack, made from their photos on every core at once before the
// tiles ask for them one by one; a thumbnail the cache keeps already is left to its file. Only the
// making runs on the workers: the database, the cache and the textures stay on this thread.
void CztWQPictureScene::PrepareThumbnails() {
    CztDatabase* database = m_pAccess != nullptr ? m_pAccess->Database() : nullptr;
    if (database == nullptr) {
        return;
    }
    // A database was found, so m_pAccess is known to be set.
    const CdvThumbnailCache* cache = m_pAccess->ThumbnailCache();
    std::vector<std::int32_t> ids;
    std::vector<QString> photos;
    for (const auto& [id, group] : m_model.m_groups) {
        for (const std::int32_t shotId : group->m_shots) {
            CztShot* shot = database->GetShot(shotId);
            // The texture test asks GL, so this method has to run with the board's context
            // current; DrawFrame calls it during a paint.
            if (shot == nullptr || HasLiveTexture(shotId) ||
                (cache != nullptr && QFileInfo::exists(cache->ThumbnailFileName(*shot)))) {
                continue;
            }
            // For a shot with an image sequence the first frame stands for the whole; otherwise
            // the shot's own path is used. The path is copied to a string here so that the workers
            // need no access to the database.
            CztImageSequence* source = shot->GetImageSource();
            ids.push_back(shotId);
            photos.push_back(QString::fromStdU16String(
                (source != nullptr ? source->GetFrameFileName(0) : shot->GetImagePath()).Text()));
        }
    }
    // A single thumbnail gains nothing from the workers; EnsureThumbnailTexture makes it when its
    // tile is drawn.
    if (ids.size() < 2) {
        return;
    }
    const int retryDelayMs = m_nRetryDelayMs;
    // The workers read photos by reference, so the vector must not change until this call has
    // returned. Index i here matches ids[i] below.
    std::vector<ZtMadeThumbnail> made = ZtMakeThumbnails(static_cast<int>(ids.size()), [&](int i) {
        return MakeThumbnailImage(photos[static_cast<std::size_t>(i)], retryDelayMs);
    });
    // An unreadable photo is kept as tried (no image), so that its tile does not wait for the
    // retry a second time.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Entries that were not tried get no place in the map, so their tiles make the thumbnail
        // themselves.
        if (made[i].tried) {
            m_madeThumbnails[ids[i]] = std::move(made[i].image);
        }
    }
}

// Gives the shot a texture from the first source that works: a live texture, the cache's file, a
// thumbnail prepared by the workers, then the photo itself. It needs the board's context current
// and may block on the last source, as that includes the retry delay.
void CztWQPictureScene::EnsureThumbnailTexture(std::int32_t shotId) {
    CztDatabase* database = m_pAccess != nullptr ? m_pAccess->Database() : nullptr;
    CztShot* shot = database != nullptr ? database->GetShot(shotId) : nullptr;
    if (shot == nullptr) {
        return;
    }
    // The value -1 marks a shot that has no texture; an entry already there keeps its value.
    m_textures.try_emplace(shotId, -1);
    if (HasLiveTexture(shotId)) {
        return;
    }
    CdvThumbnailCache* cache = m_pAccess->ThumbnailCache();
    if (cache != nullptr) {
        // A cache file that is missing or does not decode falls through, and the thumbnail is made
        // again from the photo.
        if (std::unique_ptr<QImage> cached = cache->LoadThumbnail(*shot); cached && !cached->isNull()) {
            BindTexture(shotId, *cached);
            return;
        }
    }
    CztImageSequence* source = shot->GetImageSource();
    const QString photo = QString::fromStdU16String(
        (source != nullptr ? source->GetFrameFileName(0) : shot->GetImagePath()).Text());
    ZtWQThumbnail thumb;
    // An entry may hold a null image, meaning a worker tried and failed. StoreThumbnail then
    // returns an empty result and the photo is not read again in this paint.
    if (const auto made = m_madeThumbnails.find(shotId); made != m_madeThumbnails.end()) {
        // The workers in PrepareThumbnails return ColorImage objects, so the cast goes back to the
        // type the image was made with. Ownership moves from the map entry to this pointer before
        // the entry is erased.
        std::unique_ptr<ColorImage> image(static_cast<ColorImage*>(made->second.release()));
        m_madeThumbnails.erase(made);
        thumb = StoreThumbnail(cache, *shot, std::move(image));
    } else {
        thumb = ZtWQMakeStoredThumbnail(cache, *shot, photo, m_nRetryDelayMs);
    }
    if (thumb.image.isNull()) {
        // Unreadable even after the retry: the tile shows without a picture.
        m_textures[shotId] = -1;
        return;
    }
    if (!thumb.stored && !m_bTempDirReported) {
        // The cache cannot keep files: said once per load, from the event loop rather than from
        // inside a paint; the picture made from the photo serves meanwhile.
        m_bTempDirReported = true;
        const QString text = Tr("A problem occurred with the temporary folder :") +
                             QStringLiteral("\n%1\n").arg(m_pAccess->WorkingFolder()) +
                             Tr("\nOne of the reason could be that you lack space on this disk.") +
                             Tr("\nFor the moment the application will be closed");
        // The text is captured by value because it outlives this call. Passing this as the context
        // object makes Qt drop the call if the board is destroyed first.
        QTimer::singleShot(0, this, [this, text] { ZtErrorBox(window(), Tr("Temp Dir Error"), text); });
    }
    BindTexture(shotId, thumb.image);
}

// ---- Groups, layout, scrolling ----

void CztWQPictureScene::RebuildGroups(bool repaint) {
    CztDatabase* database = m_pAccess != nullptr ? m_pAccess->Database() : nullptr;
    // The groups are made anew and get new pick names. Pointers to groups and names in m_hits from
    // before this call must not be used afterwards.
    m_model.RebuildGroups(database);
    for (const auto& [id, group] : m_model.m_groups) {
        for (const std::int32_t shot : group->m_shots) {
            // Adds a placeholder for new shots and leaves existing textures alone, so a rebuild
            // does not load the pictures again.
            m_textures.try_emplace(shot, -1);
        }
    }
    m_model.Relayout();
    UpdateCountText();
    if (repaint) {
        update();
    }
}

void CztWQPictureScene::UpdateCountText() {
    int photos = 0;
    const QString text =
        CztWQBoardModel::CountText(m_pAccess != nullptr ? m_pAccess->Database() : nullptr, &photos);
    // Without a wizard the text is still kept in m_sCountText below.
    if (CztWQWizard* wizard = CztWQWizard::Instance()) {
        wizard->Form().m_pLaStatus->setText(text);
        wizard->SetPhotoCountLink(photos);
    }
    m_sCountText = text;
}

void CztWQPictureScene::ClearTextures() {
    // The names belong to the board's own context: deleted in whichever context happens to be
    // current, they would take another view's textures instead.
    QOpenGLContext* own = context();
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous != nullptr ? previous->surface() : nullptr;
    // When the board's context is already current, as in the destructor, it stays current;
    // otherwise it is borrowed and the previous one is put back.
    const bool switchContext = own != nullptr && previous != own;
    if (switchContext) {
        makeCurrent();
    }
    for (const auto& [key, name] : m_textures) {
        // Placeholders of -1 have no GL object. Without a context of its own the board frees
        // nothing and only empties the map.
        if (name > 0 && own != nullptr) {
            const auto texture = static_cast<GLuint>(name);
            glDeleteTextures(1, &texture);
        }
    }
    if (switchContext) {
        doneCurrent();
        if (previous != nullptr && previousSurface != nullptr) {
            previous->makeCurrent(previousSurface);
        }
    }
    m_textures.clear();
}

// The model keeps the pixel row at the top in place. ScrollBy(0) then clamps the offset, which may
// lie outside the content at the new zoom, and updates the scroll bar and the view.
void CztWQPictureScene::SetZoom(double zoom) {
    m_model.SetZoom(zoom);
    ScrollBy(0);
}

void CztWQPictureScene::ScrollBy(double pixels) {
    m_model.ScrollBy(pixels);
    SyncScrollBar(false);
    update();
}

void CztWQPictureScene::SyncScrollBar(bool reset) {
    const CztWQScrollRange range = m_model.ScrollRange(reset);
    if (CztWQWizard* wizard = CztWQWizard::Instance()) {
        wizard->SetScrollRange(range.maximum, range.pageStep, range.value);
    }
}

void CztWQPictureScene::Relayout() { m_model.Relayout(); }

void CztWQPictureScene::resizeGL(int width, int height) {
    // The model must know the new pixel size before the scroll range is asked for.
    m_model.SetViewSize(width, height);
    SyncScrollBar(false);
}

// The step goes through the wizard's slider, whose range then limits it; without a wizard nothing
// happens. ZoomOut works the same way.
void CztWQPictureScene::ZoomIn() {
    if (CztWQWizard* wizard = CztWQWizard::Instance()) {
        wizard->Form().m_pSliderZoom->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
}

void CztWQPictureScene::ZoomOut() {
    if (CztWQWizard* wizard = CztWQWizard::Instance()) {
        wizard->Form().m_pSliderZoom->triggerAction(QAbstractSlider::SliderSingleStepSub);
    }
}

// QWidget::show is not virtual, so the rebuild happens when show is called on the board's own
// type. A call through a QWidget pointer, or setVisible, shows the board without it.
void CztWQPictureScene::show() {
    RebuildGroups(true);
    QOpenGLWidget::show();
}

void CztWQPictureScene::RemoveHoveredGroup() {
    CztWQPictureGroup* group = GroupOfHoveredRemoveIcon();
    CztDatabase* database = m_pAccess != nullptr ? m_pAccess->Database() : nullptr;
    if (group == nullptr || database == nullptr) {
        return;
    }
    // DeleteTexture frees GL names and expects the context to be current.
    makeCurrent();
    // This runs before DeleteAll, while the group still lists its shots and the database can still
    // give their paths.
    for (const std::int32_t id : group->m_shots) {
        if (CztShot* shot = database->GetShot(id)) {
            m_pWatcher->removePath(QString::fromStdU16String(shot->GetImagePath().Text()));
        }
        DeleteTexture(id);
    }
    doneCurrent();
    const auto it = m_model.m_groups.find(group->GetDeviceId());
    // Without both kernels the group stays on the board. Its tiles then load their textures again
    // at the next paint.
    if (it != m_model.m_groups.end() && m_pAccess->Modeller() != nullptr &&
        m_pAccess->ShotKernel() != nullptr) {
        it->second->DeleteAll(*m_pAccess->Modeller(), *m_pAccess->ShotKernel());
        // Destroys the object that group points to, so group must not be used below.
        m_model.m_groups.erase(it);
    }
    // The hovered name belonged to the group just removed.
    m_nHoveredRemove = -1;
    // The layout comes first, because ScrollBy(0) clamps the offset to the content that is left.
    Relayout();
    ScrollBy(0);
    UpdateCountText();
    update();
}

// Removes the selected shots, and also the device of the first selected shot's group if that group
// ends up empty. Other groups emptied by the same deletion keep their devices.
void CztWQPictureScene::DeleteSelected() {
    CztDatabase* database = m_pAccess != nullptr ? m_pAccess->Database() : nullptr;
    if (m_model.m_selection.empty() || database == nullptr || m_pAccess->Modeller() == nullptr) {
        return;
    }
    const CztWQPictureGroup* first = m_model.GroupOfFirstSelected();
    // Copied now because RebuildGroups below replaces the group objects; afterwards first serves
    // only as a test for null.
    const std::int32_t deviceId = first != nullptr ? first->GetDeviceId() : -1;
    std::vector<std::int32_t> removed;
    makeCurrent();
    for (const std::int32_t id : m_model.m_selection) {
        // The selection may name shots that no longer exist; these are not passed on to the
        // modeller.
        if (CztShot* shot = database->GetShot(id)) {
            const QString path = QString::fromStdU16String(shot->GetImagePath().Text());
            m_pWatcher->removePath(path);
            m_watchedPaths.erase(path);
            DeleteTexture(id);
            removed.push_back(id);
        }
    }
    doneCurrent();
    m_pAccess->Modeller()->RemoveShots(removed);
    RebuildGroups(false);
    if (first != nullptr) {
        const auto it = m_model.m_groups.find(deviceId);
        // Judged after the rebuild, so the group's list shows what the database really holds once
        // the shots are gone.
        if (it != m_model.m_groups.end() && it->second->m_shots.empty() &&
            m_pAccess->ShotKernel() != nullptr) {
            it->second->DeleteDevice(*m_pAccess->ShotKernel());
            m_model.m_groups.erase(it);
        }
    }
    m_model.m_selection.clear();
    // The second rebuild brings the count text and the layout in line with the removed device and
    // repaints.
    RebuildGroups(true);
}

// Adds watches for the photos of shots with a nonzero save flag. It removes none; that is left to
// the deleting methods and UnwatchAllFiles.
void CztWQPictureScene::RefreshWatchedFiles() {
    CztDatabase* database = m_pAccess != nullptr ? m_pAccess->Database() : nullptr;
    if (database == nullptr) {
        return;
    }
    for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
        const CztShot* shot = it.Current();
        if (shot != nullptr && shot->m_nSaveFlag != 0) {
            const QString path = QString::fromStdU16String(shot->GetImagePath().Text());
            // Once a path is watched, a second shot with the same photo does not replace the id
            // noted for it. A path the watcher could not take, such as a missing file, is not in
            // files() and is tried again at the next refresh.
            if (!path.isEmpty() && !m_pWatcher->files().contains(path)) {
                m_pWatcher->addPath(path);
                m_watchedPaths[path] = shot->m_nId;
            }
        }
    }
}

void CztWQPictureScene::UnwatchAllFiles() {
    const QStringList files = m_pWatcher->files();
    // Qt prints a warning when asked to remove an empty list.
    if (!files.isEmpty()) {
        m_pWatcher->removePaths(files);
    }
    m_watchedPaths.clear();
}

QStringList CztWQPictureScene::WatchedFiles() const { return m_pWatcher->files(); }

// ---- Textures ----

void CztWQPictureScene::BindTexture(int key, const QImage& image) {
    // Frees an older texture under this key, which would leak when its name is overwritten below.
    // The context must be current here.
    DeleteTexture(key);
    // GL rows run bottom-up: the texture's (0, 0) is the picture's lower left corner.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888).mirrored(false, true);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // No mipmaps are uploaded. GL's default minifying filter expects them, and the texture would
    // count as incomplete and not show.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // The copy made above has four bytes per pixel, matching GL_RGBA with GL_UNSIGNED_BYTE, so its
    // rows meet the alignment of 4 without padding.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.constBits());
    glBindTexture(GL_TEXTURE_2D, 0);
    m_textures[key] = static_cast<int>(texture);
}

// Drops the map entry as well as the GL object; an unknown key is ignored. The caller makes the
// context current.
void CztWQPictureScene::DeleteTexture(int key) {
    const auto it = m_textures.find(key);
    if (it == m_textures.end()) {
        return;
    }
    if (it->second > 0 && context() != nullptr) {
        const auto texture = static_cast<GLuint>(it->second);
        glDeleteTextures(1, &texture);
    }
    m_textures.erase(it);
}

// A stored name alone is not trusted: glIsTexture asks the current context whether it still
// exists. The answer means something only while the board's context is current.
bool CztWQPictureScene::HasLiveTexture(int key) const {
    const auto it = m_textures.find(key);
    return it != m_textures.end() && it->second > 0 &&
           glIsTexture(static_cast<GLuint>(it->second)) == GL_TRUE;
}

// Looks in the result of the latest pick, for shot ids and group names alike.
bool CztWQPictureScene::IsHit(int name) const {
    return std::find(m_hits.begin(), m_hits.end(), name) != m_hits.end();
}

// ---- Drawing and picking ----

const std::vector<int>& CztWQPictureScene::Pick(int x, int y, int width, int height, bool repaint) {
    // The point is the centre of the region, not its corner, and is in widget pixels with y
    // counted from the top.
    m_nPickX = x;
    m_nPickY = y;
    m_nPickWidth = width;
    m_nPickHeight = height;
    makeCurrent();
    m_bPicking = true;
    DrawFrame(true);
    m_bPicking = false;
    doneCurrent();
    // DrawFrame and DrawTile take a size above 2 as a rubber band in progress. Without this reset
    // a later paint would draw one, so a band that should stay visible needs SetBand after the
    // pick.
    m_nPickWidth = 1;
    m_nPickHeight = 1;
    m_bHoverChanged = false;
    // Hover state is worked out anew only when the hits differ from the last time, which spares a
    // repaint on mouse moves within the same tile.
    if (HitsChanged()) {
        m_nHoveredEdit = -1;
        m_nHoveredRemove = -1;
        m_bHoverChanged = true;
        m_previousHits = m_hits;
        // During a drag both hover names stay at -1, so the icons do not light up under the
        // dragged photos.
        if (!m_bDragging) {
            for (const int hit : m_hits) {
                const CztWQPickKind kind = ZtWQPickKind(hit);
                if (kind == CztWQPickKind::Edit) {
                    m_nHoveredEdit = hit;
                } else if (kind == CztWQPickKind::Remove) {
                    m_nHoveredRemove = hit;
                }
            }
        }
        if (repaint) {
            update();
        }
    }
    // Refers to the member itself, so the contents change with the next pick.
    return m_hits;
}

void CztWQPictureScene::SetBand(QPoint from, QPoint to) {
    m_bandFrom = from;
    m_bandTo = to;
    // The sizes also decide whether the band shows: one of them must exceed 2 pixels. From (10,
    // 10) to (50, 12) gives 40 by 2, which is drawn; a drag of 2 by 2 is not.
    m_nPickWidth = std::abs(to.x() - from.x());
    m_nPickHeight = std::abs(to.y() - from.y());
}

void CztWQPictureScene::paintGL() { DrawFrame(false); }

// Draws the board once, for the screen or for a pick. Both ways share the projection, the scroll
// offset and the group loop, so what is hit matches what is seen. The context must be current.
void CztWQPictureScene::DrawFrame(bool pick) {
    const QColor background = palette().color(QPalette::Base);
    glClearColor(background.redF(), background.greenF(), background.blueF(), 1.0F);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // A suspended board shows its background only. A pick in this state leaves m_hits as it was.
    if (m_bPaintSuspended) {
        return;
    }
    const double zoom = m_model.m_dZoom;
    const int w = width();
    const int h = height();
    std::vector<GLuint> buffer(kSelectBufferSize, 0);
    if (pick) {
        std::fill(buffer.begin(), buffer.begin() + 500, 10000U);
        // GL requires the buffer to be set before selection mode is entered, and it ignores
        // glInitNames outside that mode, so the order of these three calls matters.
        glSelectBuffer(kSelectBufferSize, buffer.data());
        glRenderMode(GL_SELECT);
        glInitNames();
    }
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    if (pick) {
        // The pick matrix centred on the point, y counted from the bottom.
        const double pw = std::max(m_nPickWidth, 2);
        const double ph = std::max(m_nPickHeight, 2);
        const double px = m_nPickX;
        const double py = h - m_nPickY;
        // Enlarges the pick region to fill the clip space, so that only shapes touching it produce
        // hits. With w 800, px 200 and pw 2 the shift is 200 and the scale 400: pixel 200 lies at
        // -0.5, becomes -200 and lands on 0, while pixel 201 lands on 1, the edge.
        glTranslated((w - 2.0 * px) / pw, (h - 2.0 * py) / ph, 0.0);
        glScaled(w / pw, h / ph, 1.0);
    }
    // One content unit covers zoom pixels: a view of 900 pixels at zoom 0.9 spans 1000 units. The
    // drawing is moved to z -2 below, midway between the planes at 1 and 3.
    glOrtho(0, w / zoom, 0, h / zoom, 1, 3);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The drawing below changes depth, blend and texture settings freely and relies on the
    // matching pop to restore them.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Puts the origin near the top left of the view. As y grows upwards, a larger scroll value
    // lifts the content, and later groups are reached by moving down.
    glTranslated(m_model.m_dLeftOffset + 10, h / zoom + m_model.m_dScroll - 15, -2);
    // A pick draws shapes without pictures, so it needs no thumbnails.
    if (!pick) {
        PrepareThumbnails();
    }
    int contentHeight = 0;
    for (const auto& [id, group] : m_model.m_groups) {
        const FrameSize size = DrawGroup(*group, pick);
        // Each sum is cut to whole units. Heights of 200.5 and 100 add 240 and 140, and taking off
        // the gap after the last group leaves 340.
        contentHeight += static_cast<int>(size.height + CztWQBoardModel::kGroupGap);
        glTranslated(0, -(size.height + CztWQBoardModel::kGroupGap), 0);
    }
    // A thumbnail no tile took (its shot gone meanwhile) is not kept for a later photo of the id.
    m_madeThumbnails.clear();
    m_model.m_nContentHeight = m_model.m_groups.empty() ? 0 : contentHeight - CztWQBoardModel::kGroupGap;
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();

    // Drawn after the matrices are restored, since the band and the ghost set up projections of
    // their own in plain pixels.
    if (!pick && (m_nPickWidth > 2 || m_nPickHeight > 2)) {
        DrawBand();
    }
    if (!pick && !m_dragged.empty()) {
        DrawDragGhost();
    }
    if (pick) {
        m_hits.clear();
        // Leaving selection mode completes the buffer and returns the number of records. If they
        // did not fit, GL returns -1 and the loop below leaves m_hits empty.
        const GLint records = glRenderMode(GL_RENDER);
        std::size_t at = 0;
        // Walks records of varying length: a tile hit is stored as 1, two depths and the shot id,
        // so at advances by 4. The bounds checks keep the walk inside the buffer.
        for (GLint r = 0; r < records && at + 3 <= buffer.size(); ++r) {
            const GLuint names = buffer[at];
            at += 3; // the count, the minimum and the maximum depth
            for (GLuint n = 0; n < names && at < buffer.size(); ++n) {
                m_hits.push_back(static_cast<int>(buffer[at++]));
            }
        }
    }
}

// Builds the title, the device name followed by the image size, and sets the frame width that goes
// with it. If space is short only the name is cut, so the size stays readable. Text widths are in
// pixels and frame widths in content units, hence the conversions by zoom.
QString CztWQPictureScene::GroupLabel(const CztWQPictureGroup& group, double contentWidth,
                                      double& frameWidth) const {
    const double zoom = m_model.m_dZoom;
    const auto [w, h] = group.GetImageSize();
    const QString suffix =
        QStringLiteral(" - ") + (w > 0 && h > 0 ? QStringLiteral("%1x%2").arg(w).arg(h)
                                                : QCoreApplication::translate("UI", "undefined size"));
    const QString name = group.GetDeviceName();
    const QFontMetrics metrics(font());
    QString text = name + suffix;
    // The text keeps its pixel size at every zoom, while 58 pixels go to the icons and gaps. Text
    // of 142 pixels at zoom 0.5 needs (142 + 58) / 0.5 = 400 units.
    const int needed = static_cast<int>((metrics.horizontalAdvance(text) + 48 + 10) / zoom);
    if (needed <= contentWidth) {
        frameWidth = contentWidth;
        return text;
    }
    const auto units = [&](const QString& s) {
        return static_cast<int>(metrics.horizontalAdvance(s) / zoom);
    };
    const int pad = static_cast<int>(58 / zoom);
    const int suffixWidth = units(suffix);
    const int dots = units(QStringLiteral("..."));
    const int xs = units(QStringLiteral("XXXXX"));
    const int k = pad + suffixWidth + dots + xs;
    // At zoom 1 with a suffix of 100, dots of 10 and xs of 50, k is 218. A content width of 300
    // leaves the name 142 pixels. A width of 200, or 0 for a group without photos, is below k; the
    // name then gets 60 pixels and the frame may become wider than the content.
    const double room = contentWidth > k ? (contentWidth - pad - suffixWidth) * zoom : (xs + dots) * zoom;
    text = metrics.elidedText(name, Qt::ElideRight, static_cast<int>(room)) + suffix;
    frameWidth = static_cast<int>((metrics.horizontalAdvance(text) + 58) / zoom);
    return text;
}

// Draws one group from the current origin downwards and returns its size, by which DrawFrame steps
// to the next. The title bar lies above the group's own y of 0 and the tiles below it.
CztWQPictureScene::FrameSize CztWQPictureScene::DrawGroup(const CztWQPictureGroup& group, bool pick) {
    constexpr double T = CztWQBoardModel::kTileSize;
    constexpr double M = CztWQBoardModel::kTileMargin;
    constexpr double N = CztWQBoardModel::kTileMargin;
    glPushMatrix();
    glTranslated(Px(12), -Px(28), 0);
    const CztWQGroupLayout layout = group.Layout(m_model.m_nUsableWidth, T, M, N);
    double frameWidth = 0;
    const QString label = GroupLabel(group, layout.contentWidth, frameWidth);
    DrawGroupFrame(group, frameWidth, layout.height, pick);
    DrawIcon(group, frameWidth, true, pick);
    DrawIcon(group, frameWidth, false, pick);
    if (!pick) {
        glPushMatrix();
        glTranslated(Px(38), Px(6), 0);
        glColor3d(0, 0, 0);
        DrawText(label, false);
        glPopMatrix();
    }
    glPushMatrix();
    // Takes out the empty bands a landscape photo leaves in its square box. With insetV 15 the
    // first row's origin is at -15 - (90 + 16 - 30) = -91 and its photos, 60 high, span -76 to
    // -16. The next row lies 76 lower, so the gap between photos is again 16.
    glTranslated(0, -layout.insetV, 0);
    const auto n = group.m_shots.size();
    std::size_t next = 0;
    for (int row = 0; row < layout.rows; ++row) {
        glTranslated(0, -(T + N - 2 * layout.insetV), 0);
        glPushMatrix();
        // Does the same sideways for portrait photos: with insetH 15 the origin is at 1 and the
        // photo itself starts at 16.
        glTranslated(M - layout.insetH, 0, 0);
        // The last row may be short; next counts through the shots across the rows.
        for (int c = 0; c < layout.columns && next < n; ++c, ++next) {
            DrawTile(group.m_shots[next], T, layout.aspect, pick);
            glTranslated(layout.slotWidth, 0, 0);
        }
        glPopMatrix();
    }
    glPopMatrix();
    glPopMatrix();
    return {frameWidth, layout.height};
}

void CztWQPictureScene::DrawGroupFrame(const CztWQPictureGroup& group, double width, double height,
                                       bool pick) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(1);
    if (pick) {
        // Title bar and body share one name, so a drop on either counts as the same group.
        glPushName(static_cast<GLuint>(group.m_nFrameName));
        Quad(0, 0, width, -height);
        Quad(0, 0, width, Px(20));
        glPopName();
        return;
    }
    double bottom[3] = {1, 1, 1};
    if (!m_dragged.empty() && IsHit(group.m_nFrameName)) {
        // Tells whether the group is the one the photos came from by comparing addresses, so
        // m_pDragSource must point into the current groups. The source turns reddish, another
        // group bluish.
        const bool allowed = &group != m_pDragSource;
        bottom[0] = allowed ? 0.815 : 0.98;
        bottom[1] = allowed ? 0.921 : 0.9;
        bottom[2] = allowed ? 0.98 : 0.9;
    }
    glBegin(GL_QUADS);
    glColor3d(0.9, 0.9, 0.9);
    glVertex2d(0, 0);
    glVertex2d(width, 0);
    // Takes effect for the lower two corners, which gives a gradient from grey at the top to the
    // highlight colour.
    glColor3dv(bottom);
    glVertex2d(width, -height);
    glVertex2d(0, -height);
    glEnd();
    glColor3d(0.66, 0.66, 0.66);
    Outline(0, 0, width, -height);
    glBegin(GL_QUADS);
    glColor3d(1, 1, 1);
    glVertex2d(0, 0);
    glVertex2d(width, 0);
    glColor3d(0.9, 0.9, 0.9);
    glVertex2d(width, Px(20));
    glVertex2d(0, Px(20));
    glEnd();
    glColor3d(0.66, 0.66, 0.66);
    Outline(0, 0, width, Px(20));
}

// Places the edit icon at the left end of the title bar and the remove icon at the right end of
// the frame. The same rectangle is used for picking and drawing.
void CztWQPictureScene::DrawIcon(const CztWQPictureGroup& group, double frameWidth, bool edit, bool pick) {
    const double x0 = edit ? Px(2) : frameWidth - Px(18);
    const double x1 = edit ? Px(18) : frameWidth - Px(2);
    const double y0 = Px(2);
    const double y1 = Px(18);
    const int name = edit ? group.m_nEditName : group.m_nRemoveName;
    if (pick) {
        glPushName(static_cast<GLuint>(name));
        Quad(x0, y0, x1, y1);
        glPopName();
        return;
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(1);
    const bool hovered = name == (edit ? m_nHoveredEdit : m_nHoveredRemove);
    if (hovered) {
        glColor3d(0.815, 0.921, 0.98);
        Quad(x0, y0, x1, y1);
        glColor3d(0.007, 0.38, 0.749);
    } else {
        glColor3d(0.807, 0.811, 0.82);
    }
    Outline(x0, y0, x1, y1);
    // White leaves the icon's colours unchanged, because the texture is multiplied by the current
    // colour.
    glColor3d(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    DrawIconTexture(edit ? QStringLiteral(":icons/edit.png") : QStringLiteral(":icons/Plandracross.png"),
                    edit ? kEditKey : kRemoveKey, QRectF(QPointF(x0, y0), QPointF(x1, y1)));
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void CztWQPictureScene::DrawIconTexture(const QString& path, int key, const QRectF& rect) {
    // The icon is loaded from the resources on first use and again if its texture was cleared. If
    // the image cannot be read, nothing is drawn.
    if (!HasLiveTexture(key)) {
        const QImage image(path);
        if (image.isNull()) {
            return;
        }
        BindTexture(key, image);
    }
    glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_textures[key]));
    TexturedQuad(rect);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
}

// Centres the photo in its square tile. A landscape photo fills the width and a portrait one the
// height, and the rectangle has y growing upwards.
void CztWQPictureScene::DrawTile(std::int32_t shotId, double tile, double aspect, bool pick) {
    QRectF rect;
    if (aspect > 1.0) {
        // At aspect 1.5 a tile of 90 holds a photo 60 high, so the inset is 15 and the photo spans
        // 15 to 75.
        const double inset = (tile - tile / aspect) / 2.0;
        rect = QRectF(QPointF(0, inset), QPointF(tile, tile - inset));
    } else {
        const double inset = (tile - aspect * tile) / 2.0;
        rect = QRectF(QPointF(inset, 0), QPointF(tile - inset, tile));
    }
    if (pick) {
        glDisable(GL_TEXTURE_2D);
        // The shot id is the pick name, which lets IsHit be asked with the id directly.
        glPushName(static_cast<GLuint>(shotId));
        Quad(rect.left(), rect.top(), rect.right(), rect.bottom());
        glPopName();
        return;
    }
    const bool selected = std::find(m_model.m_selection.begin(), m_model.m_selection.end(), shotId) !=
                          m_model.m_selection.end();
    if (m_bShadows) {
        DrawTileShadow(rect, selected);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor3d(0, 0, 0);
    // A slightly larger black quad; the photo drawn over it leaves the rim as a border.
    DrawGrownQuad(rect.left(), rect.right(), rect.top(), rect.bottom(), Px(1));
    // While a band is being pulled, the tiles it touches look selected before the selection itself
    // changes. A plain hover pick leaves the sizes at 1 and tints nothing.
    const bool banded = IsHit(shotId) && (m_nPickWidth > 2 || m_nPickHeight > 2);
    if (selected || banded) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor3ub(118, 157, 204);
    } else {
        // In decal mode the current colour does not tint the picture, while in the branch above
        // the blue is multiplied into it.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        glColor3d(1, 1, 1);
    }
    DrawThumbnail(shotId, rect);
}

void CztWQPictureScene::DrawTileShadow(const QRectF& r, bool selected) {
    // A selected tile gets a darker and wider shadow.
    const double inner = selected ? 0.87 : 0.47;
    const double s = selected ? 8 : 6;
    glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    const double x0 = r.left();
    const double x1 = r.right();
    const double y0 = r.top();
    const double y1 = r.bottom();
    // Each side from the photo edge out, its outer corners reaching the neighbours' so the corners
    // are covered.
    const double sides[4][8] = {
        {x0, y0, x1, y0, x1 + s, y0 - s, x0 - s, y0 - s},
        {x1, y0, x1, y1, x1 + s, y1 + s, x1 + s, y0 - s},
        {x1, y1, x0, y1, x0 - s, y1 + s, x1 + s, y1 + s},
        {x0, y1, x0, y0, x0 - s, y0 - s, x0 - s, y1 + s},
    };
    glBegin(GL_QUADS);
    for (const auto& q : sides) {
        // The colour is opaque at the photo's edge and fully transparent at the outer corners; GL
        // blends between them, using the blend function DrawFrame has set.
        glColor4d(0, 0, 0, inner);
        glVertex2d(q[0], q[1]);
        glVertex2d(q[2], q[3]);
        glColor4d(0, 0, 0, 0);
        glVertex2d(q[4], q[5]);
        glVertex2d(q[6], q[7]);
    }
    glEnd();
    glDisable(GL_BLEND);
}

// Used for the tiles and for the drag ghost. The caller chooses the colour and texture mode
// beforehand. The depth test is left switched on after a picture is drawn, so later flat shapes
// must switch it off themselves.
void CztWQPictureScene::DrawThumbnail(std::int32_t shotId, const QRectF& rect) {
    EnsureThumbnailTexture(shotId);
    if (!HasLiveTexture(shotId)) {
        // No picture: the tile shows as a plain grey photo inside its border.
        glDisable(GL_TEXTURE_2D);
        glColor3d(0.75, 0.75, 0.75);
        Quad(rect.left(), rect.top(), rect.right(), rect.bottom());
        return;
    }
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_textures[shotId]));
    TexturedQuad(rect);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void CztWQPictureScene::DrawText(const QString& text, bool keepDepth) {
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT);
    if (!keepDepth) {
        glDisable(GL_DEPTH_TEST);
    }
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    GLfloat colour[4] = {0, 0, 0, 1};
    // The text takes the colour last set with glColor, which the painter below needs as a QColor.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    // The text's picture at the raster position of the current origin, its baseline there.
    const QFontMetrics metrics(font());
    // The lower bound of 1 keeps the image valid for an empty text.
    const QSize size(std::max(1, metrics.horizontalAdvance(text) + 2), metrics.height());
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(font());
        painter.setPen(QColor::fromRgbF(colour[0], colour[1], colour[2], colour[3]));
        painter.drawText(QPoint(0, metrics.ascent()), text);
    }
    const QImage flipped = image.mirrored(false, true);
    glRasterPos2d(0, 0);
    // An empty bitmap only moves the raster position, here down by the font's descent. With ascent
    // 12 and descent 4 the picture is 16 high and starts 4 pixels below the origin, which puts the
    // baseline on it.
    glBitmap(0, 0, 0, 0, 0, static_cast<GLfloat>(-metrics.descent()), nullptr);
    glDrawPixels(flipped.width(), flipped.height(), GL_RGBA, GL_UNSIGNED_BYTE, flipped.constBits());
    glPopAttrib();
}

void CztWQPictureScene::DrawBand() {
    const int w = width();
    const int h = height();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel here, whatever the zoom, because the band's corners come in widget
    // pixels. Their y is counted from the top and is turned round below.
    glOrtho(0, w, 0, h, 1, 3);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslated(0, 0, -2);
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    const double x0 = m_bandFrom.x();
    const double y0 = h - m_bandFrom.y();
    const double x1 = m_bandTo.x();
    const double y1 = h - m_bandTo.y();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4ub(0, 60, 113, 60);
    glBegin(GL_QUADS);
    glVertex3d(x0, y0, 1);
    glVertex3d(x1, y0, 1);
    glVertex3d(x1, y1, 1);
    glVertex3d(x0, y1, 1);
    glEnd();
    glDisable(GL_BLEND);
    glLineWidth(1);
    glColor3ub(60, 163, 255);
    Outline(x0, y0, x1, y1);
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Draws up to 11 of the dragged photos as an overlapping stack beside the cursor, in pixels. The
// shape comes from the source group's image size, or is square when that is unknown.
void CztWQPictureScene::DrawDragGhost() {
    const int count = std::min<int>(static_cast<int>(m_dragged.size()), 11);
    m_nGhostDrawn = 0;
    if (count <= 0) {
        return;
    }
    const int w = width();
    const int h = height();
    double rho = 1.0;
    if (m_pDragSource != nullptr) {
        const auto [iw, ih] = m_pDragSource->GetImageSize();
        if (iw > 0 && ih > 0) {
            rho = static_cast<double>(iw) / ih;
        }
    }
    // The longer side of the ghost's box is 100 pixels, with m its height and o its width. For an
    // aspect of 1.5 they are 66 and 100.
    const int m = rho > 1.0 ? static_cast<int>(100 / rho) : 100;
    const int o = rho < 1.0 ? static_cast<int>(rho * 100) : 100;
    int ax = m_dragCursor.x() + 10;
    // Keeps the box inside the view sideways: with w 890 and o 100 the left edge stops at 789.
    ax = std::min(std::max(ax, 1), w - 1 - o);
    // The ghost's top edge, counted from the bottom of the view and placed 20 pixels below the
    // cursor. The lower clamp of m + 1 keeps the whole box above the bottom edge.
    int ay = h - 1 - m_dragCursor.y() - 19;
    ay = std::max(std::min(ay, h - 1), m + 1);
    // From here c is the height of one photo, s the sideways step and e the downward step between
    // photos.
    int c = static_cast<int>(0.8 * m);
    int s = static_cast<int>(0.2 * o);
    int e = 0;
    if (count == 1) {
        c = m;
        s = 0;
    } else if (count == 2) {
        e = static_cast<int>(0.2 * m);
    } else {
        s = static_cast<int>(0.1 * o);
        // Divides the remaining fifth of the height among the steps. With m 100 and five photos, c
        // is 80 and e is 5, so the last photo ends at 80 + 4 * 5 = 100.
        e = static_cast<int>(0.2 * m / (count - 1));
    }
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslated(ax, ay, 0);
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    // The stacked photos lie in one plane: the one drawn last is on top.
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const auto photo = [&](int index, double x0, double x1, double y0, double y1) {
        glDisable(GL_TEXTURE_2D);
        glColor3d(0, 0, 0);
        DrawGrownQuad(x0, x1, y0, y1, 1);
        glColor3d(1, 1, 1);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        DrawThumbnail(m_dragged[static_cast<std::size_t>(index)], QRectF(QPointF(x0, y0), QPointF(x1, y1)));
        // DrawThumbnail may have switched the depth test on, and the next border must not be
        // tested against this photo.
        glDisable(GL_DEPTH_TEST);
        ++m_nGhostDrawn;
    };
    if (count == 2) {
        // Photo 1 goes first, at the lower right, so that photo 0 covers it from the upper left.
        // Both are about four fifths of the box.
        photo(1, s, o, -m, -e);
        photo(0, 0, o - s, e - m, 0);
    } else {
        // Rounds up to groups of three. Within a group the photos sit in the middle, to the right
        // and to the left, each e lower than the one before.
        const int rows = (count + 2) / 3;
        // Runs backwards, and within a group from the third photo to the first, so that the first
        // dragged photo is drawn last and lies on top.
        for (int j = rows - 1; j >= 0; --j) {
            glPushMatrix();
            // Moves down by the photo's height plus three steps per group, so photo 3 continues
            // the staircase at 3 * e below photo 0.
            glTranslated(0, -(c + 3 * e * j), 0);
            if (3 * j + 2 < count) {
                photo(3 * j + 2, 0, o - 2 * s, -2 * e, c - 2 * e);
            }
            if (3 * j + 1 < count) {
                photo(3 * j + 1, 2 * s, o, -e, c - e);
            }
            photo(3 * j, s, o - s, 0, c);
            glPopMatrix();
        }
    }
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
