#include "ui/mainwindow/dv3DView.h"

#include "database/kernels/ztKernel.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "preferences/ztPreferencesKernel.h"
#include "preferences/ztPreferencesNotifiers.h"
#include "render/ztGLTexture.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgImageLoader.h"
#include "scenegraph/sgNotifier.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewHost.h"
#include "ui/mainwindow/dvViewScene.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvFlyTo.h"
#include "ui/mainwindow/tools/dvSnapEvent.h"
#include "ui/mainwindow/tools/dvTool.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include <QCursor>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QOpenGLContext>
#include <QTimer>
#include <QUrl>

#include <GL/gl.h>

namespace {

// The notifications the view answers besides those named by their classes: a batch of changes
// begins and ends, and scene code 12 asks for a repaint.
constexpr int kBatchNotification = 1000028;
constexpr int kBatchBegins = 0;
constexpr int kBatchEnds = 1;
constexpr int kSceneRepaint = 12;
// While splats are computed the view redraws continuously.
constexpr int kContinuousRedrawMs = 10;

// The draw-context display ids whose widgets show what ApplyDisplayPreferences sets.
constexpr int kDisplayWidgetIds[] = {kOptCameras, kOptGrid, kOptSplats, kOptPointCloud};
constexpr int kRefreshAll = 31;

std::array<float, 4>& Background() {
    static std::array<float, 4> colour{0.0f, 0.0f, 0.0f, 0.0f};
    return colour;
}

bool IsProjectName(const QString& path) { return path.endsWith(".zti") || path.endsWith(".3dp"); }

} // namespace

Cdv3DView::Cdv3DView(QWidget* parent)
    : CdvToolView(parent), m_pUpdateTimer(new QTimer(this)), m_pPhotoLoadTimer(new QTimer(this)) {
    // The view draws its own controls; screen readers and window tests find it by this name.
    setAccessibleName(QStringLiteral("3D View"));
    const std::pair<int, int> subscriptions[] = {
        {kSceneGraphNotification, CsgAddEntityNotifier::kCode},
        {kSceneGraphNotification, CsgRemoveEntityNotifier::kCode},
        {kSceneGraphNotification, CsgUpdateEntityNotifier::kCode},
        {kSceneGraphNotification, CtxUVChangedNotifier::kCode},
        {kSceneGraphNotification, CsgSplatBeginNotifier::kCode},
        {kSceneGraphNotification, CsgSplatEndNotifier::kCode},
        {kBatchNotification, kBatchBegins},
        {kBatchNotification, kBatchEnds},
        {kDatabaseNotification, kDatabaseEmptiedSubId},
        {kDatabaseNotification, kDatabaseBeforeEmptySubId},
        {kPreferencesNotification, Czt3DPrefsChangeNotifier().GetSubId()},
        {kSceneGraphNotification, CsgCalibrationNotifier::kCode},
        {kSceneGraphNotification, CsgWorldSpaceChangedNotifier::kCode},
        {kSceneGraphNotification, kSceneRepaint}};
    for (const auto& [type, code] : subscriptions) {
        Subscribe(type, code);
    }
    ReloadBackgroundColor();
    // What a screen reader, and the window tests, call the view.
    setAccessibleName(QStringLiteral("3D View"));

    auto camera = std::make_unique<CsgCamera>();
    camera->GetTransform().SetTranslation({0.0, 0.0, 10.0});
    camera->m_sName.Empty();
    CsgFreeCamEditor(camera.get()).SetAspect(1.0);
    m_pDrawContext = std::make_unique<CsgDrawContext>(camera.get());
    m_pCamera = std::move(camera);
    m_pDrawContext->SetPort(this);
    m_pDrawContext->SetRedrawPending(true);
    m_pDrawContext->SetShowLocatorNames(false);
    // The integer setting 10 and the further flag of a view's draw context have no member in our draw
    // context; the shared decimals come from the preferences through the scene.
    ApplyDisplayPreferences();
    LookThroughShot(nullptr);
    m_pDrawContext->Invalidate();
    repaint();

    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);
    setMinimumSize(1, 1);
    connect(m_pUpdateTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(m_pPhotoLoadTimer, &QTimer::timeout, this, &Cdv3DView::OnPhotoLoadPoll);
}

Cdv3DView::~Cdv3DView() {
    m_pUpdateTimer->stop();
    m_pPhotoLoadTimer->stop();
}

void Cdv3DView::Refresh() { update(); }

double Cdv3DView::AspectRatio() const {
    return m_nWidth == -1 || m_nHeight == -1 ? 1.0 : static_cast<double>(m_nWidth) / m_nHeight;
}

std::array<float, 4> Cdv3DView::GetBackgroundColor() { return Background(); }

const CztPreferences& Cdv3DView::Preferences() {
    static const CztPreferences defaults;
    const CdvViewHost* host = CdvViewHost::Instance();
    const CztPreferencesKernel* kernel = host ? host->GetPreferencesKernel() : nullptr;
    return kernel ? kernel->GetPreferences() : defaults;
}

// The lens follows the cursor of the modelling tools that snap: not the selection tool, which places
// nothing, nor the marker tool, which has a loupe of its own; and never while the view navigates.
bool Cdv3DView::ShowsMagnifier() const {
    const CdvViewHost* host = CdvViewHost::Instance();
    const auto* controller =
        dynamic_cast<const CdvToolController*>(host ? host->GetToolController() : nullptr);
    if (controller == nullptr || !Preferences().GetMagnifierEnable() || !IsMouseInside()) {
        return false;
    }
    const CztTool* tool = controller->GetCurrentTool();
    if (controller->HasTool(tool) || (controller->GetHost() && controller->GetHost()->IsFlyToRunning())) {
        return false;
    }
    const std::string type = controller->TypeOf(tool);
    return dynamic_cast<const CdvTool*>(tool) != nullptr && type != "CdvSelectTool" &&
           type != "CdvMarkerTool";
}

void Cdv3DView::ReloadBackgroundColor() {
    const CztColor colour = Preferences().Get3DBackgroundColor();
    // Opaque: Qt composes the view's frame into the window with its alpha, so a clear alpha of 0 would
    // let the window show through the view.
    Background() = {colour.red / 255.0f, colour.green / 255.0f, colour.blue / 255.0f, 1.0f};
}

void Cdv3DView::ApplyDisplayPreferences() {
    const CztPreferences& preferences = Preferences();
    m_pDrawContext->SetShowCameras(preferences.GetDisplayCameras());
    m_pDrawContext->SetShowLabels(preferences.GetDisplayGrid());
    m_pDrawContext->SetShowSplats(preferences.GetDisplaySplat());
    m_pDrawContext->SetShowAllLocators(preferences.GetDisplayPoints());
    CdvSnapEvent::LoadFeedbackColours(preferences);
    const CdvViewHost* host = CdvViewHost::Instance();
    if (CztKernel* kernel = host ? host->GetMainKernel() : nullptr) {
        for (const int id : kDisplayWidgetIds) {
            kernel->RefreshWidgets(id, kRefreshAll);
        }
    }
}

CdvViewScene_Itf* Cdv3DView::Scene() const {
    const CdvViewHost* host = CdvViewHost::Instance();
    return host ? host->GetViewScene() : nullptr;
}

CztDatabase* Cdv3DView::Database() const {
    const CdvViewHost* host = CdvViewHost::Instance();
    CztKernel* kernel = host ? host->GetMainKernel() : nullptr;
    return kernel ? kernel->GetDatabase() : nullptr;
}

CztShot* Cdv3DView::ViewShot() const {
    CztDatabase* database = Database();
    return database ? CsgCamera::GetShot(*m_pCamera, *database) : nullptr;
}

void Cdv3DView::SetCameraAspect(double aspect) {
    if (m_pCamera->GetShotIndex() == -1) {
        CsgFreeCamEditor(m_pCamera.get()).SetAspect(aspect);
    } else {
        CsgShotCamEditor(m_pCamera.get()).SetAspect(aspect);
    }
}

void Cdv3DView::initializeGL() {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);
    glClearDepth(1.0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const GLfloat diffuse[] = {0.8f, 0.8f, 0.8f, 1.0f};
    const GLfloat ambient[] = {0.1f, 0.1f, 0.1f, 1.0f};
    const GLfloat specular[] = {0.1f, 0.1f, 0.1f, 1.0f};
    // A directional light along the eye's z axis.
    const GLfloat position[] = {0.0f, 0.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 120.0f);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glEnable(GL_LIGHT0);
    glPopMatrix();

    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const double ratio = devicePixelRatioF();
    if (viewport[2] < width() * ratio || viewport[3] < height() * ratio) {
        resizeGL(width(), height());
    }
}

void Cdv3DView::resizeGL(int width, int height) {
    m_nWidth = width;
    m_nHeight = height;
    m_pDrawContext->SetViewport(width, height);
    makeCurrent();
    const double ratio = devicePixelRatioF();
    glViewport(0, 0, static_cast<GLsizei>(width * ratio), static_cast<GLsizei>(height * ratio));
    SetCameraAspect(AspectRatio());
}

void Cdv3DView::ClearBackground() {
    const std::array<float, 4>& colour = Background();
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Translucent drawing would lower the frame's alpha and so make the view see-through: the GL
    // passes leave alpha alone until the frame ends.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
}

void Cdv3DView::paintGL() {
    QElapsedTimer frameTime;
    frameTime.start();
    m_bFrameDone = false;
    if (QOpenGLContext::currentContext() != context()) {
        makeCurrent();
    }
    ClearBackground();
    initializeGL();

    const CdvViewHost* host = CdvViewHost::Instance();
    CdvViewScene_Itf* scene = Scene();
    if (scene) {
        const bool calibrating = host && host->GetWorkflowStep() == 2;
        scene->Draw(*m_pDrawContext, calibrating ? m_pCamera->IsCalibrated() : true);
        if (!scene->IsStitchSelected()) {
            DrawGuidingLines();
        }
        DrawMarkerSymbols();
        const CdvViewSplitter* splitter = host ? host->GetViewSplitter() : nullptr;
        if (splitter && splitter->Current3DView() == this && scene->HasCubicPreview()) {
            scene->DrawCubicPreview(*m_pDrawContext);
        }
        // The snapping feedback of the tools joins here with the snapping engine.
        glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT);
        if (m_pDrawContext->GetShadingMode() != 4 && m_pDrawContext->GetRenderStyle() != 3 &&
            scene->GetFadeLevel() > 0) {
            scene->DrawHintText(*m_pDrawContext);
        }
        if (ShowsMagnifier()) {
            scene->DrawMagnifier(*m_pDrawContext);
        }
        glPopAttrib();
    }
    PaintToolOverlays();
    DrawThumbnails(0, 0, nullptr, false);
    m_bFrameDone = true;

    // One band of the photo texture being uploaded per frame; the next frame follows until it is up,
    // and one more after the last band, in which the camera takes the finished texture.
    CztGLTexture& texture = CztGLTexture::Instance();
    const bool uploading = !texture.IsIdle();
    texture.UploadNextSlice();
    if (uploading) {
        if (CdvViewSplitter* splitter = host ? host->GetViewSplitter() : nullptr) {
            splitter->ScheduleRedrawOf(this);
        }
    }
    if (CsgImageLoader::Instance().HasPendingLoads() && !m_pPhotoLoadTimer->isActive()) {
        m_pPhotoLoadTimer->start(kPhotoLoadPollMs);
    }

    if (m_bShowFrameTime) {
        const int elapsed = static_cast<int>(frameTime.elapsed());
        if (elapsed != 0) {
            glColor3f(1.0f, 1.0f, 1.0f);
            DrawText2D(width() - 100, 20, CztString().Format(u"%d", elapsed));
        }
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    DrawQueuedTexts();
}

namespace {

Cdv3DView::PointerMover& PointerMoverSlot() {
    static Cdv3DView::PointerMover mover;
    return mover;
}

} // namespace

void Cdv3DView::SetPointerMover(PointerMover mover) { PointerMoverSlot() = std::move(mover); }

void Cdv3DView::MovePointerTo(const CztVect2<std::int32_t>& window) {
    if (window.x <= 0 || window.y <= 0 || window.x >= width() || window.y >= height())
        return;
    const QPoint global = mapToGlobal(QPoint(window.x, height() - window.y));
    if (PointerMoverSlot())
        PointerMoverSlot()(global);
    else
        QCursor::setPos(global);
}

void Cdv3DView::QuickZoom(const CztVect3<double>& point, double factor) {
    if (!(factor > 0.0))
        return;
    if (m_bPhotoLocked && m_pShotCamera) {
        CsgShotCamEditor(m_pCamera.get()).ZoomAt(point, m_bQuickZoomed ? 1.0 : 2.0 * factor);
    } else {
        // The frustum narrows by the factor and widens back by it, so that a second zoom restores
        // the view's extent; the camera faces the point both times.
        CsgFreeCamEditor(m_pCamera.get()).LookAt(point, {0.0, 0.0, 0.0});
        double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0, nearPlane = 0.0, farPlane = 0.0;
        m_pCamera->GetFrustum(left, right, bottom, top, nearPlane, farPlane);
        const double scale = m_bQuickZoomed ? factor : 1.0 / factor;
        m_pCamera->SetFrustum(left * scale, right * scale, bottom * scale, top * scale, nearPlane, farPlane);
    }
    m_bQuickZoomed = !m_bQuickZoomed;
    MovePointerTo(m_pDrawContext->WorldToPixel({point.x, point.y, point.z, 1.0}));
    update();
}

void Cdv3DView::ToggleCameraPath() {
    m_pDrawContext->SetShowAnimationPath(!m_pDrawContext->IsShowAnimationPath());
    update();
}

void Cdv3DView::ShowSnapTooltip(const std::string& text, const CztVect2<std::int32_t>& at) {
    CdvViewScene_Itf* scene = Scene();
    if (text.empty()) {
        StopFading();
        return;
    }
    if (!scene)
        return;
    scene->SetTooltip(CztString(text), {static_cast<double>(at.x), static_cast<double>(at.y)});
    scene->SetFadeLevel(255);
    StartTimer(kFadeTimer, 60);
}

std::string Cdv3DView::CurrentToolType() const {
    const CdvViewHost* host = CdvViewHost::Instance();
    const auto* controller =
        dynamic_cast<const CdvToolController*>(host ? host->GetToolController() : nullptr);
    return controller ? controller->TypeOf(controller->GetCurrentTool()) : std::string();
}

void Cdv3DView::StopFading() {
    StopTimer(kFadeTimer);
    if (CdvViewScene_Itf* scene = Scene()) {
        scene->SetFadeLevel(0);
    }
}

void Cdv3DView::OnTimer(int timerKind) {
    switch (timerKind) {
    case kRefreshTimer:
        Refresh();
        break;
    case kFadeTimer:
        if (CdvViewScene_Itf* scene = Scene(); scene && scene->GetFadeLevel() >= 1) {
            scene->SetFadeLevel(scene->GetFadeLevel() - 5);
        } else {
            StopTimer(timerKind);
        }
        repaint();
        break;
    case kFlyToTimer:
        FlyToTick(*this);
        break;
    default:
        break;
    }
}

void Cdv3DView::OnPhotoLoadPoll() {
    if (!CsgImageLoader::Instance().HasPendingLoads()) {
        m_pPhotoLoadTimer->stop();
        Refresh();
    }
}

void Cdv3DView::RepaintUnlessSuspended() {
    if (!m_bNotifyRepaintsSuspended) {
        repaint();
    }
}

void Cdv3DView::OnNotify(CztNotifier& notifier) {
    const int type = notifier.GetTypeId();
    const int code = notifier.GetSubId();
    if (type == kBatchNotification) {
        // Repaints wait until a batch of changes is over, then one follows.
        if (code == kBatchBegins) {
            m_bNotifyRepaintsSuspended = true;
        } else if (code == kBatchEnds && m_bNotifyRepaintsSuspended) {
            m_bNotifyRepaintsSuspended = false;
            repaint();
        }
        return;
    }
    if (type == kDatabaseNotification &&
        (code == kDatabaseEmptiedSubId || code == kDatabaseBeforeEmptySubId)) {
        // The strip may hear of the empty after the repaints below: it drops its list of the
        // deleted shots first, or a paint would walk them.
        if (m_pStrip) {
            m_pStrip->ForgetShots();
        }
        LookThroughShot(nullptr);
        m_pDrawContext->Invalidate();
        repaint();
        CsgImageLoader::Instance().ClearMaps();
        // An upload under way is the old document's photo, under a key a new shot takes again.
        CztGLTexture::Instance().Clear();
        return;
    }
    if (type == kPreferencesNotification && code == Czt3DPrefsChangeNotifier().GetSubId()) {
        ReloadBackgroundColor();
        RepaintUnlessSuspended();
        return;
    }
    if (type != kSceneGraphNotification) {
        return;
    }
    switch (code) {
    case CsgSplatBeginNotifier::kCode:
        m_pUpdateTimer->start(kContinuousRedrawMs);
        break;
    case CsgSplatEndNotifier::kCode:
        m_pUpdateTimer->stop();
        break;
    case CsgCalibrationNotifier::kCode:
    case CsgWorldSpaceChangedNotifier::kCode:
        if (m_pShotCamera && m_pShotCamera->GetShotIndex() != -1 && m_bPhotoLocked) {
            double frustum[6];
            m_pCamera->GetFrustum(frustum[0], frustum[1], frustum[2], frustum[3], frustum[4], frustum[5]);
            SetPhotoLock(true);
            *m_pCamera = *m_pShotCamera;
            SyncWithShotCamera(true);
            m_pCamera->SetFrustum(frustum[0], frustum[1], frustum[2], frustum[3], frustum[4], frustum[5]);
            ResetTargetDistance(*m_pShotCamera);
        }
        if (CdvViewScene_Itf* scene = Scene()) {
            scene->PrepareFrame(*m_pDrawContext);
        }
        RepaintUnlessSuspended();
        break;
    case CsgAddEntityNotifier::kCode:
    case CsgRemoveEntityNotifier::kCode:
    case CtxUVChangedNotifier::kCode:
    case kSceneRepaint:
        RepaintUnlessSuspended();
        break;
    default:
        break;
    }
}

QString Cdv3DView::DroppedProject(const QDropEvent& event, bool& isImage) const {
    isImage = false;
    const QMimeData* data = event.mimeData();
    if (!data || !data->hasUrls() || data->urls().isEmpty()) {
        return {};
    }
    // Only files of this machine: a remote address is never taken for a path.
    const QUrl url = data->urls().first();
    if (!url.isLocalFile()) {
        return {};
    }
    const QString path = url.toLocalFile();
    const CdvViewHost* host = CdvViewHost::Instance();
    isImage = host && host->IsImageFile(path);
    return !isImage && IsProjectName(path) ? path : QString();
}

void Cdv3DView::AnswerDrag(QDropEvent& event) const {
    bool isImage = false;
    const QString path = DroppedProject(event, isImage);
    // An image is left as the toolkit found it.
    if (!isImage) {
        if (path.isEmpty()) {
            event.ignore();
        } else {
            event.acceptProposedAction();
        }
    }
}

void Cdv3DView::dragEnterEvent(QDragEnterEvent* event) { AnswerDrag(*event); }

void Cdv3DView::dragMoveEvent(QDragMoveEvent* event) { AnswerDrag(*event); }

void Cdv3DView::dropEvent(QDropEvent* event) {
    bool isImage = false;
    const QString path = DroppedProject(*event, isImage);
    if (!isImage) {
        if (path.isEmpty()) {
            event->ignore();
        } else {
            if (CdvViewHost* host = CdvViewHost::Instance()) {
                host->OpenProject(path);
            }
            event->acceptProposedAction();
        }
    }
    // The snapping state the view shows is the current tool's (its feedback is drawn over the
    // frame): whatever the drop did, it starts over.
    const CdvViewHost* host = CdvViewHost::Instance();
    const CztToolController* controller = host ? host->GetToolController() : nullptr;
    if (auto* tool = controller ? dynamic_cast<CdvTool*>(controller->GetCurrentTool()) : nullptr) {
        tool->GetSnapEvent().Reset();
    }
}
