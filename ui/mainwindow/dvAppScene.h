#pragma once

#include "render/dvSceneHooks.h"
#include "ui/mainwindow/dvViewScene.h"

#include <memory>

class CdvScene;
class CdvSceneViews_Itf;
class CsgKernel;
class CztToolEvent;

// The application scene as the main window's views reach it. It owns the scene, registers it with the
// scene-graph kernel and as the database's material manager while it lives, and hands it the views.
// The cubic preview is not built: it answers "none". The picks under the cursor are the current 3D
// view's, at its last pointer position.
class CdvAppScene : public CdvViewScene_Itf, public CdvSceneLensTool_Itf {
public:
    CdvAppScene(std::unique_ptr<CdvScene> scene, CsgKernel& sceneKernel, CdvSceneViews_Itf& views);
    ~CdvAppScene() override;
    CdvAppScene(const CdvAppScene&) = delete;
    CdvAppScene& operator=(const CdvAppScene&) = delete;

    CdvScene& GetScene() const { return *m_pScene; }

    void Draw(CsgDrawContext& context, bool cameraReady) override;
    void PrepareFrame(CsgDrawContext& context) override;
    // Makes the scene's display materials (dropped again with the adapter) and applies the view
    // preferences to the materials, the draw contexts and the views.
    void SetUpDisplay() override;
    bool HasCubicPreview() const override { return false; }
    void DrawCubicPreview(CsgDrawContext& /*context*/) override {}
    void DrawHintText(CsgDrawContext& context) override;
    void DrawMagnifier(CsgDrawContext& context) override;
    // The lens's view of the tool controller's current tool, when it is a modelling tool.
    bool GetSnappedPointAtCursor(CztVect3<double>& point) override;
    void DrawSnappingFeedback(CsgDrawContext& context) override;
    int GetFadeLevel() const override;
    void SetFadeLevel(int level) override;
    void SetTooltip(const CztString& text, const CztVect2<double>& at) override;
    bool IsStitchSelected() const override;
    CsgSplatDraw* GetSplatDraw() const override;

    void CollectCameras(CztCollection<CsgCamera*>& cameras) override;
    void CollectSelectedEntities(CztCollection<CztEntity*>& entities) override;
    // In the scene's selection mode; a node hit in several parts is listed once.
    bool PickInRect(const CztRect& rect, CsgDrawContext& context, CztCollection<CztEntity*>& hits) override;
    bool PickVertex(CsgBoundingBox& box) override;
    bool PickAtCursor(CsgBoundingBox& box) override;
    CsgBoundingBox GetPickBox() const override;
    CsgCamera* PickCameraAt(CsgDrawContext& context, const CztVect2<std::int32_t>& widget) override;
    // The camera becomes the scene's hovered entity, drawn highlighted; null clears it.
    void HighlightCamera(CsgCamera* camera) override;
    CsgMaterial* GetPhotoNavMaterial() const override;
    // The selection's box, else the scene's.
    CsgBoundingBox FrameSelection() override;
    // The image depth at which the scene draws the photo planes of its cameras.
    double GetCameraDisplaySize() const override;
    void SetCameraDisplaySize(double size) override;
    bool GetSelectedFace(CsgMesh*& mesh, CztFace*& face) override;

    bool IsLocator(const CztEntity& entity) const override;
    void CollectLocators(CztCollection<CsgTransformed*>& locators) override;
    // The scene's current entity when it is a locator.
    CsgTransformed* GetCurrentLocator() const override;
    bool IsReconstructed(const CsgTransformed& locator) const override;
    bool GetPositionOrOrigin(const CsgTransformed& locator, CztVect3<double>& point) const override;
    const CztMarker* GetMarkerInCamera(const CsgTransformed& locator, const CsgCamera& camera) const override;
    bool GetMarkerRay(const CsgTransformed& locator, const CsgCamera& camera,
                      CztVect3<double>& point) const override;
    // Through the camera node of the shot; false when the shot has none.
    bool GetLocatorPositionInShot(const CsgTransformed& locator, CztShot& shot,
                                  CztVect3<double>& point) override;

    // The 3D point under the event in a 3D view that looks through a photo, for the tool controller.
    bool PickInShotView(const CztToolEvent& event, CztVect3<double>& point);

private:
    std::unique_ptr<CdvScene> m_pScene;
    CsgKernel& m_sceneKernel;
};
