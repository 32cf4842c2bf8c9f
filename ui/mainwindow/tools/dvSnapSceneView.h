#pragma once

#include "ui/mainwindow/tools/dvSnapEvent.h"

#include <optional>

class Cdv3DView;
class CsgDrawContext;
class CsgScene;

// Snapping in a real view: the view's draw context (camera, projections, snapping tolerance) and the
// scene's picks. Edges come from meshes and lines, faces from meshes.
class CdvSnapSceneView : public CdvSnapView_Itf {
public:
    // The scene may be null (nothing is picked); the world scale is that of the document's world
    // space, when it has one.
    CdvSnapSceneView(CsgDrawContext& context, CsgScene* scene,
                     std::optional<double> worldScale = std::nullopt)
        : m_context(context), m_pScene(scene), m_worldScale(worldScale) {}

    int GetSnappingTolerance() const override;
    void SetSnappingTolerance(int pixels) override;
    CztVect2<std::int32_t> WorldToPixel(const CztVect3<double>& point) const override;
    bool CursorRay(const CztVect2<std::int32_t>& window, CztVect3<double>& origin,
                   CztVect3<double>& direction) const override;
    CztVect3<double> GetCameraPosition() const override;
    CztVect3<double> GetCameraDirection() const override;
    bool Pick(const CztVect2<std::int32_t>& window, unsigned mode, CsgTransformed* preferred,
              const std::set<const CsgTransformed*>& excluded, CdvSnapElement& hit) override;
    bool IsMesh(const CsgTransformed* node) const override;
    bool GetEdge(const CsgTransformed* node, int index, CztVect3<double>& first,
                 CztVect3<double>& second) const override;
    bool GetFace(const CsgTransformed* node, int index, CztVect3<double>& centroid,
                 CztVect3<double>& normal) const override;
    CztVect3<double> LocalToWorldVector(const CsgTransformed* node, const CztVect3<double>& v) const override;
    bool GetWorldScale(double& scale) const override;
    double PixelSizeAt(const CztVect3<double>& point, double pixels) const override;
    // The floating snapping text goes to the view's scene, worded for the controller's current tool.
    void SetTooltipView(Cdv3DView* view) { m_pTooltipView = view; }
    std::string GetCurrentToolType() const override;
    void ShowSnapTooltip(const std::string& text, const CztVect2<std::int32_t>& at) override;
    void ClearSnapTooltip() override;

private:
    CsgDrawContext& m_context;
    CsgScene* m_pScene;
    std::optional<double> m_worldScale;
    Cdv3DView* m_pTooltipView = nullptr;
};
