#pragma once

#include "foundation/ztCollection.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgBoundingBox.h"
#include "ui/mainwindow/dvGuidingLines.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvToolView.h"

#include <QPoint>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CdvThumbnailsHost_Itf;
class CdvThumbnailsView;
class CdvViewScene_Itf;
class CsgCamera;
class CsgTransformed;
class CztPreferences;
class CztDatabase;
class CztEntity;
class CztShot;
class QTimer;

// The OpenGL view in which the user sees and edits the photo scene. All of its input goes to the
// tools; it owns a view camera and a draw context through which the application scene draws, draws
// the photo-view overlays, and drives the fade of the hint text. In the free view the user navigates
// the view camera; in the photo view it is a copy of a shot camera, and a photo-locked view is tied
// to that camera and shows the photo. A project file dropped on the view is opened.
class Cdv3DView : public CdvToolView {
    Q_OBJECT
public:
    // View timer kinds.
    static constexpr int kRefreshTimer = 1;
    static constexpr int kFadeTimer = 11;
    // The look of a photo loading in the background: the frame that shows it follows as soon as it
    // is there.
    static constexpr int kPhotoLoadPollMs = 15;

    explicit Cdv3DView(QWidget* parent = nullptr);
    ~Cdv3DView() override;

    // Schedules a repaint.
    void Refresh() override;
    bool IsPhotoLocked() const override { return m_bPhotoLocked; }
    bool IsLookingThroughShot() const { return m_bLookingThroughShot; }
    // Width over height of the last resize; 1 before the first.
    double AspectRatio() const;
    // The camera and display switches of the preferences into the draw context.
    void ApplyDisplayPreferences();
    void OnTimer(int timerKind) override;
    void OnNotify(CztNotifier& notifier) override;

    // The view camera, replaced when the view starts or stops looking through a cube panorama.
    CsgCamera* GetCurrentCamera() const { return m_pCamera.get(); }
    // The shot camera the view looks through; null in the free view.
    CsgCamera* GetShotCamera() const { return m_pShotCamera; }
    // The floating snapping text: shown at a window position (origin bottom left) at full strength,
    // then faded by the fade timer; an empty text takes it away at once.
    void ShowSnapTooltip(const std::string& text, const CztVect2<std::int32_t>& at);
    // The class name of the tool controller's current tool; empty without one.
    std::string CurrentToolType() const;
    // Zooms in about the point by the factor (a photo-locked view zooms its photo window by twice the
    // factor) and turns to face it, or back out when the view is zoomed; the pointer follows the
    // point when it shows inside the view.
    void QuickZoom(const CztVect3<double>& point, double factor);
    bool IsQuickZoomed() const { return m_bQuickZoomed; }
    void ToggleCameraPath();
    // Where the pointer goes, in global screen coordinates: the cursor by default, a recorder in tests.
    using PointerMover = std::function<void(const QPoint&)>;
    static void SetPointerMover(PointerMover mover);
    // Moves the pointer onto the window point (origin bottom left) when it lies strictly inside the view.
    void MovePointerTo(const CztVect2<std::int32_t>& window);
    bool IsShowFrameTime() const { return m_bShowFrameTime; }
    void SetShowFrameTime(bool show) { m_bShowFrameTime = show; }
    bool IsNotifyRepaintsSuspended() const { return m_bNotifyRepaintsSuspended; }
    // Red, green, blue and alpha of the background, shared by all 3D views.
    static std::array<float, 4> GetBackgroundColor();

    // Camera modes.
    // Ties the view to its shot camera and shows the photo; nothing without a shot camera.
    void LockPhoto();
    void UnlockPhoto();
    void SetPhotoLock(bool locked);
    // The view becomes a copy of the shot camera (a cube camera for a cube panorama); null returns
    // to a free camera at (0, 0, 10).
    void LookThroughShot(CsgCamera* shotCamera);
    void LeavePhotoView();
    // With copy, the view camera takes the shot camera's pose and keeps its own frustum.
    void SyncWithShotCamera(bool copy);
    // A panorama gets a wide view, a photo its whole image.
    void FitShot();
    void FrameBox(const CsgBoundingBox& box, bool reset);
    void LookAtSelection();
    // The free camera faces the first selected face from the front, upright as far as it can be.
    void LookAtSelectedFace();
    // The view camera turns from the shot camera's pose to face the point, keeping the shot
    // camera's up in the vertical plane of the view.
    void AimAtPoint(double x, double y, double z);
    void AimAtLocator(const CsgTransformed& locator);
    void AimAtPickedPoint();
    // The target distance of the camera: the world origin's distance from its centre, or 1 when the
    // centre is at the origin.
    void ResetTargetDistance(CsgCamera& camera);
    // The entities inside the rubber band between two widget corners; false when none.
    bool PickInRect(const QPoint& first, const QPoint& second, CztCollection<CztEntity*>& hits);
    std::vector<CdvGuidingSegment> GetGuidingSegments() const { return m_vGuidingSegments; }
    // Only while the view camera shows its photo.
    void AddGuidingSegment(const CdvGuidingSegment& segment);

    // The photo strip along the bottom, made on first use; null while the window has no thumbnail
    // cache.
    CdvThumbnailsView* ThumbnailsView();
    // The application's offscreen renderer of the strip's key-frame pictures; without one the strip
    // renders none.
    void SetKeyFrameRenderer(CdvThumbnailsView::KeyFrameRenderer renderer) {
        m_keyFrameRenderer = std::move(renderer);
    }
    const CdvThumbnailsView::KeyFrameRenderer& GetKeyFrameRenderer() const { return m_keyFrameRenderer; }
    // Draws the strip, or with pick returns the strip name under (x, y) (widget coordinates) and
    // fills hits; 0 without a strip.
    std::int32_t DrawThumbnails(int x, int y, std::vector<std::int32_t>* hits, bool pick);
    // The application scene's camera of the shot; null without a scene or such a camera.
    static CsgCamera* FindCameraOfShot(std::int32_t shotId);

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    void ClearBackground();
    void DrawGuidingLines();
    void DrawMarkerSymbols();

private:
    // The view camera becomes this one; the draw context follows.
    void ReplaceCamera(std::unique_ptr<CsgCamera> camera);
    void SetCameraAspect(double aspect);
    void StopFading();
    void RepaintUnlessSuspended();
    void ReloadBackgroundColor();
    // The project file a drag or drop carries; empty for anything else. An image file sets isImage.
    QString DroppedProject(const QDropEvent& event, bool& isImage) const;
    // Accepts a drag that carries a project file, refuses any other but an image.
    void AnswerDrag(QDropEvent& event) const;
    // The live preferences, or the defaults while there is no preferences kernel.
    static const CztPreferences& Preferences();
    // Whether the frame ends with the magnifier lens.
    bool ShowsMagnifier() const;
    // A frame follows once no photo is loading any more.
    void OnPhotoLoadPoll();
    CdvViewScene_Itf* Scene() const;
    CztDatabase* Database() const;
    CztShot* ViewShot() const;
    // The point to look at of a selected locator in a photo: its marker in the view's shot, else its
    // own origin.
    CztVect3<double> LocatorPointInPhoto(const CsgTransformed& locator) const;
    // Recentres the photo window on the point when it projects into the window in front of the camera.
    void CentreImageWindowOn(const CztVect3<double>& point);

    std::unique_ptr<CsgCamera> m_pCamera;
    int m_nWidth = -1;
    int m_nHeight = -1;
    CsgCamera* m_pShotCamera = nullptr;
    QTimer* m_pUpdateTimer;
    QTimer* m_pPhotoLoadTimer;
    bool m_bPhotoLocked = false;
    bool m_bLookingThroughShot = false;
    std::vector<CdvGuidingSegment> m_vGuidingSegments;
    bool m_bShowFrameTime = false;
    bool m_bQuickZoomed = false;
    bool m_bNotifyRepaintsSuspended = false;
    CdvThumbnailsView::KeyFrameRenderer m_keyFrameRenderer;
    std::unique_ptr<CdvThumbnailsHost_Itf> m_pStripHost;
    std::unique_ptr<CdvThumbnailsView> m_pStrip; // goes before its host
};
