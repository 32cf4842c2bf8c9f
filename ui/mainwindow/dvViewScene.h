#pragma once

#include "foundation/ztCollection.h"
#include "numerics/geometry/ztRect.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgBoundingBox.h"

#include <cstdint>

class CsgCamera;
class CsgDrawContext;
class CsgMaterial;
class CsgMesh;
class CsgSplatDraw;
class CsgTransformed;
class CztEntity;
class CztFace;
class CztMarker;
class CztShot;
class CztString;

// The application scene as the 3D views use it: it draws a frame through a view's draw context,
// answers the views' picks and queries, and keeps the fading hint. The application installs the
// scene through the main window (CdvViewHost::GetViewScene). Locators are the scene's locator nodes
// (the scene graph's picture of a 3D point); the scene tells them apart. GUI thread only.
class CdvViewScene_Itf {
public:
    virtual ~CdvViewScene_Itf() = default;

    // One frame of the scene; cameraReady is false while a calibrating view camera is not calibrated.
    virtual void Draw(CsgDrawContext& context, bool cameraReady) = 0;
    // Readies the view camera for the next frame.
    virtual void PrepareFrame(CsgDrawContext& context) = 0;
    // Once the window has its views: the scene's display materials and the views' preferences. A
    // scene without either has nothing to set up.
    virtual void SetUpDisplay() = 0;
    // The preview of a cube-panorama camera that follows the cursor, when the scene has one.
    virtual bool HasCubicPreview() const = 0;
    virtual void DrawCubicPreview(CsgDrawContext& context) = 0;
    // The fading hint text; its level counts down by 5 per tick of a view's fade timer.
    virtual void DrawHintText(CsgDrawContext& context) = 0;
    // The round lens over the current modelling tool's snapped point; nothing in a scene without one.
    virtual void DrawMagnifier(CsgDrawContext& context) = 0;
    virtual int GetFadeLevel() const = 0;
    virtual void SetFadeLevel(int level) = 0;
    // The floating text near the cursor at a window position (origin bottom left); the fade level
    // says how strongly it shows.
    virtual void SetTooltip(const CztString& text, const CztVect2<double>& at) = 0;
    // The selection of stitches is not empty.
    virtual bool IsStitchSelected() const = 0;
    // The scene's splat drawing; null when it has none.
    virtual CsgSplatDraw* GetSplatDraw() const = 0;

    // Every camera node of the scene, in entity-map order.
    virtual void CollectCameras(CztCollection<CsgCamera*>& cameras) = 0;
    // Every selected entity of the current database, in entity-map order.
    virtual void CollectSelectedEntities(CztCollection<CztEntity*>& entities) = 0;
    // The entities inside a window rectangle (origin bottom left); false when the pick failed.
    virtual bool PickInRect(const CztRect& rect, CsgDrawContext& context,
                            CztCollection<CztEntity*>& hits) = 0;
    // The mesh vertex or locator under the cursor: its box (centre and size); false when none.
    virtual bool PickVertex(CsgBoundingBox& box) = 0;
    // The box of the scene's last pick at the cursor.
    virtual CsgBoundingBox GetPickBox() const = 0;
    // The first thing under the cursor, meshes and locators alike: its box; false when none.
    virtual bool PickAtCursor(CsgBoundingBox& box) = 0;
    // The camera whose glyph lies under a widget point of the view; null when none.
    virtual CsgCamera* PickCameraAt(CsgDrawContext& context, const CztVect2<std::int32_t>& widget) = 0;
    // Highlights one camera's glyph; null highlights none.
    virtual void HighlightCamera(CsgCamera* camera) = 0;
    // The material the photo navigator's glyphs are drawn under; null without one.
    virtual CsgMaterial* GetPhotoNavMaterial() const = 0;
    // The box a flight out of a photo frames: the selection's, else the scene's.
    virtual CsgBoundingBox FrameSelection() = 0;
    // The size at which the camera glyphs and photo planes are drawn, shared by all cameras until the
    // scene lays them out again.
    virtual double GetCameraDisplaySize() const = 0;
    virtual void SetCameraDisplaySize(double size) = 0;
    // The first face the selection mode selects: the first shown mesh's selected faces in mode 8,
    // the current selection of the current mesh in mode 128; false otherwise or without a face.
    virtual bool GetSelectedFace(CsgMesh*& mesh, CztFace*& face) = 0;

    virtual bool IsLocator(const CztEntity& entity) const = 0;
    virtual void CollectLocators(CztCollection<CsgTransformed*>& locators) = 0;
    // The locator the marker tools work on; null when none.
    virtual CsgTransformed* GetCurrentLocator() const = 0;
    // The locator's point has been computed.
    virtual bool IsReconstructed(const CsgTransformed& locator) const = 0;
    // False when the locator's point has no position yet; otherwise the origin of its own frame.
    virtual bool GetPositionOrOrigin(const CsgTransformed& locator, CztVect3<double>& point) const = 0;
    // The locator's marker in the camera's shot; null for a free camera or without one.
    virtual const CztMarker* GetMarkerInCamera(const CsgTransformed& locator,
                                               const CsgCamera& camera) const = 0;
    // A point of the ray through the locator's marker in the camera's shot, in the camera's local
    // frame; false without a marker.
    virtual bool GetMarkerRay(const CsgTransformed& locator, const CsgCamera& camera,
                              CztVect3<double>& point) const = 0;
    // The locator's world position, or a point of the ray through its marker in the shot; false
    // when it has neither.
    virtual bool GetLocatorPositionInShot(const CsgTransformed& locator, CztShot& shot,
                                          CztVect3<double>& point) = 0;
};
