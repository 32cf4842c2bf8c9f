#pragma once

#include "ui/mainwindow/tools/dvTool.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class Cdv3DView;
class CsgCamera;
class CsgDrawContext;
class CsgMesh;

// The photo navigator: while a 3D view looks through a calibrated photo, six glyphs in its lower right
// corner, one per direction (right, left, forward, backward, up, down). A glyph is shaded when a
// neighbouring photo lies that way; hovering it highlights that photo's camera and a click flies there.
// The glyph shapes and the camera they are seen through come from a small project file.
class CdvPhotoNavTool : public CdvTool {
public:
    static constexpr int kGlyphs = 6;
    static constexpr int kSide = 140;

    // The navigator scene file; one that cannot be read leaves the navigator empty.
    explicit CdvPhotoNavTool(const QString& navigatorFile);
    ~CdvPhotoNavTool() override;

    // The navigator file beside the program.
    static QString DefaultNavigatorFile();

    // True while a glyph is hovered.
    bool MatchShortcut(const CztToolEvent& event) override;
    void OnMousePress(const CztToolEvent& event) override;
    void OnDoubleClick(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    // Only on a 3D view whose shot camera is calibrated.
    void Draw(CztView* view) override;
    void Refresh() override { UpdateNeighbours(); }

    // The neighbours of the current 3D view's photo, when it is photo-locked.
    void UpdateNeighbours();
    void UpdateNeighboursFrom(const CsgCamera& camera);
    // Selection-buffer pick of the glyph under the window point (origin bottom left); only glyphs with a
    // neighbour can be hit.
    bool PickGlyph(const CztVect2<std::int32_t>& window, CsgDrawContext& context);

    bool HasGlyphs() const { return m_glyphs[0] != nullptr; }
    // The glyph of a direction; null when the navigator scene had fewer meshes.
    const CsgMesh* Glyph(int direction) const { return m_glyphs[static_cast<std::size_t>(direction)].get(); }
    bool HasOverlayCamera() const { return m_pOverlayCamera != nullptr; }
    int HoveredGlyph() const { return m_nHovered; }
    CsgCamera* Neighbour(int direction) const { return m_neighbours[direction]; }
    bool IsShown() const { return m_bShown; }
    // The navigator's centre in window coordinates, as the last drawing placed it.
    CztVect2<std::int32_t> Centre() const { return m_centre; }

private:
    void Load(const QString& navigatorFile);
    // Places the navigator in the view: lower right, above the photo strip.
    void PlaceIn(Cdv3DView& view, const std::int32_t viewport[4]);
    // The overlay camera's matrices, or the box of +-1.5 without one; the pick region narrows the
    // projection to a square around the window point.
    void LoadOverlayMatrices(CsgDrawContext& context, const CztVect2<std::int32_t>* pick) const;
    // Lit by the navigator material's light when it was set up.
    void DrawGlyphs(bool lit);

    std::array<std::unique_ptr<CsgMesh>, kGlyphs> m_glyphs;
    std::unique_ptr<CsgCamera> m_pOverlayCamera;
    std::array<CsgCamera*, kGlyphs> m_neighbours{};
    bool m_bShown = true;
    int m_nHovered = -1;
    int m_nPreviousHovered = -1;
    CztVect2<std::int32_t> m_centre{100, 60};
};

// The photo navigator, when shown, looks for the neighbours of the photo the current view is in.
void ZtRefreshShownPhotoNavigator();
