#pragma once

#include "numerics/geometry/ztVect.h"
#include "ui/mainwindow/dvGuidingLines.h"

#include <QPoint>
#include <QString>

#include <cstdint>
#include <vector>

struct CdvSnapLine;
class CztPreferences_Itf;
class CsgCamera;
class CsgDrawContext;
class CsgLocator;
class CsgTransformed;
class CztDatabase;
class CztEntity;
class CztLocatorKernel;
class CztMarker;
class CztShot;
class CztView;
class QWidget;

// What the marker tool needs of the views, the application scene, the document and the main window.
// The application answers through its 3D views, scene and command handler; tests answer with a known
// camera and fake picks. Window positions are widget pixels of the event's view (origin top left).
class CdvMarkerToolHost_Itf {
public:
    virtual ~CdvMarkerToolHost_Itf() = default;

    // The view as a 3D view: its draw context, null for any other view.
    virtual CsgDrawContext* ViewContext(const CztView* view) const = 0;
    virtual bool IsPhotoLocked(const CztView* view) const = 0;
    // The view's camera shows its photo's image.
    virtual bool ViewHasImage(const CztView* view) const = 0;
    // The shot of the view's camera and its element id; null without one.
    virtual CztShot* ViewShot(const CztView* view, std::int32_t& shotId) const = 0;
    // Between window positions and full-resolution photo pixels of the view's camera.
    virtual CztVect2<double> WindowToPhoto(const CztView* view, const CztVect2<double>& window) const = 0;
    virtual CztVect2<double> PhotoToWindow(const CztView* view, const CztVect2<double>& photo) const = 0;
    // The eye ray through a window position; false without a camera.
    virtual bool EyeRay(const CztView* view, const CztVect2<double>& window, CztVect3<double>& origin,
                        CztVect3<double>& direction) const = 0;
    // The marker of a window position of a view on a photo that is not planar: a 3D direction.
    virtual void ProjectMarker(const CztView* view, const CztVect2<double>& window, CztShot& shot,
                               CztMarker& marker) const = 0;
    // The 2D guide segments (photo pixels) the view computed when it last drew its guiding lines.
    virtual std::vector<CdvGuidingSegment> GuideSegments(const CztView* view) const = 0;

    // The scene's pick at a window position within the pick size: the entity when it is a locator node.
    virtual CsgLocator* PickLocator(const CztView* view, const CztVect2<double>& window, int pickSize) = 0;
    virtual void SetHoverEntity(CsgTransformed* entity) = 0;
    // Whether the guide line snaps at the window position (the snapping engine's line test); every
    // test starts from cleared line constraints.
    virtual bool GuideSnaps(const CztView* view, const CztVect2<double>& window,
                            const CdvSnapLine& guide) = 0;
    // The snapping engine on scene points (filter 8, mode 17) at the window position.
    virtual bool SnapScenePoint(const CztView* view, const CztVect2<double>& window,
                                CztVect3<double>& point) = 0;

    // The document.
    virtual CztDatabase* Database() const = 0;
    virtual CztLocatorKernel* Locators() const = 0;
    // The automatic-matching flag of the marker tool's property set; true without the set.
    virtual bool AutoMatchEnabled() const = 0;
    // The preference record of the tool and its loupe.
    virtual CztPreferences_Itf& Preferences() = 0;
    // The scene's selected entities in selection order, and the selection edits.
    virtual std::vector<CztEntity*> SelectedEntities() const = 0;
    virtual void SelectEntity(CztEntity* entity) = 0;
    virtual void DeselectEntity(CztEntity* entity) = 0;
    virtual void DeselectEntities(const std::vector<CztEntity*>& entities) = 0;
    // Selection through the scene-graph kernel, which a press on a locator uses.
    virtual void SelectObject(CsgLocator* locator) = 0;
    // Empties the main kernel's selections of locators, entities and photos, with notifications.
    virtual void ClearKernelSelections() = 0;
    // Deletes the markers of the selected locators in the photo of the current 3D view.
    virtual void ApplySelectedLocatorsToViewShot() = 0;

    // The current 3D view: its camera, draw context and widget; null when there is none.
    virtual CsgCamera* CurrentViewCamera() const = 0;
    virtual CsgDrawContext* CurrentViewContext() const = 0;
    virtual QWidget* CurrentViewWidget() const = 0;
    virtual bool IsSceneInManualStitch() const = 0;

    // The main window.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    virtual void RedrawViews() = 0;
    virtual void ScheduleRedrawOtherViews() = 0;
    // The scene's fading on-screen message near the pointer of the current 3D view.
    virtual void ShowViewMessage(const QString& text) = 0;
    // Global screen position of a window position of the view.
    virtual QPoint MapToGlobal(const CztView* view, const QPoint& window) const = 0;
    // Moves the pointer there (a warp the platform may ignore).
    virtual void SetCursorPos(const QPoint& global) = 0;
};
