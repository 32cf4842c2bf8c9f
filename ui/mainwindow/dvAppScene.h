#pragma once

#include "ui/mainwindow/dvViewScene.h"

#include <memory>

class CdvScene;
class CdvSceneViews_Itf;
class CsgKernel;

// The application scene as the main window's views reach it. It owns the scene, registers it with the
// scene-graph kernel and as the database's material manager while it lives, and hands it the views.
// What the scene cannot answer yet answers "none": no cubic preview, no stitch selection, no cameras,
// selected entities, picks, selected face or locators.
class CdvAppScene : public CdvViewScene_Itf {
public:
    CdvAppScene(std::unique_ptr<CdvScene> scene, CsgKernel& sceneKernel, CdvSceneViews_Itf& views);
    ~CdvAppScene() override;
    CdvAppScene(const CdvAppScene&) = delete;
    CdvAppScene& operator=(const CdvAppScene&) = delete;

    CdvScene& GetScene() const { return *m_pScene; }

    void Draw(CsgDrawContext& context, bool cameraReady) override;
    void PrepareFrame(CsgDrawContext& context) override;
    bool HasCubicPreview() const override { return false; }
    void DrawCubicPreview(CsgDrawContext& /*context*/) override {}
    void DrawHintText(CsgDrawContext& context) override;
    int GetFadeLevel() const override;
    void SetFadeLevel(int level) override;
    void SetTooltip(const CztString& text, const CztVect2<double>& at) override;
    bool IsStitchSelected() const override { return false; }

    void CollectCameras(CztCollection<CsgCamera*>& cameras) override { cameras.Clear(); }
    void CollectSelectedEntities(CztCollection<CztEntity*>& entities) override { entities.Clear(); }
    bool PickInRect(const CztRect& /*rect*/, CsgDrawContext& /*context*/,
                    CztCollection<CztEntity*>& hits) override {
        hits.Clear();
        return false;
    }
    bool PickVertex(CsgBoundingBox& /*box*/) override { return false; }
    CsgBoundingBox GetPickBox() const override { return {}; }
    bool GetSelectedFace(CsgMesh*& mesh, CztFace*& face) override {
        mesh = nullptr;
        face = nullptr;
        return false;
    }

    bool IsLocator(const CztEntity& /*entity*/) const override { return false; }
    void CollectLocators(CztCollection<CsgTransformed*>& locators) override { locators.Clear(); }
    CsgTransformed* GetCurrentLocator() const override { return nullptr; }
    bool IsReconstructed(const CsgTransformed& /*locator*/) const override { return false; }
    bool GetPositionOrOrigin(const CsgTransformed& /*locator*/, CztVect3<double>& /*point*/) const override {
        return false;
    }
    const CztMarker* GetMarkerInCamera(const CsgTransformed& /*locator*/,
                                       const CsgCamera& /*camera*/) const override {
        return nullptr;
    }
    bool GetMarkerRay(const CsgTransformed& /*locator*/, const CsgCamera& /*camera*/,
                      CztVect3<double>& /*point*/) const override {
        return false;
    }
    bool GetLocatorPositionInShot(const CsgTransformed& /*locator*/, CztShot& /*shot*/,
                                  CztVect3<double>& /*point*/) override {
        return false;
    }

private:
    std::unique_ptr<CdvScene> m_pScene;
    CsgKernel& m_sceneKernel;
};
