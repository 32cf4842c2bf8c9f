#pragma once

#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <functional>

class CdvTool;
class CsgDrawContext;

// A small pop-up drawn with OpenGL over a 3D view that offers the three axis constraints (arrows X,
// Y, Z: items 4, 5, 6) and the three plane constraints (the rhombi between them: items 7, 8, 9) as an
// isometric tripod. The hovered item is picked through GL selection. Its owning tool opens it at an
// anchor and closes it on release, Escape and deactivation.
class CdvSnappingMenu {
public:
    static constexpr int kSize = 200;
    static constexpr int kNone = -1;

    CdvSnappingMenu() = default;
    virtual ~CdvSnappingMenu() = default;

    // The anchor is in GL window pixels of the view; the menu's 200-pixel square sits 50 pixels lower
    // than it is high, around it. A new opening starts with no item hovered and nothing changed.
    void Open(int anchorX, int anchorY);
    void Close() { m_bOpen = false; }
    bool IsOpen() const { return m_bOpen; }
    bool HasChanged() const { return m_bChanged; }
    int GetHoveredItem() const { return m_nHoveredItem; }
    CztVect2<std::int32_t> GetAnchor() const { return {m_anchorX, m_anchorY}; }

    // Draws the menu into its viewport, cancelling the camera's projection.
    void SetupOrtho(CsgDrawContext& context);
    // Picks the item at a GL window point; false, with no hovered item, off the items.
    bool Pick(CsgDrawContext& context, const CztVect2<std::int32_t>& window);
    // The hover: picks at a widget point and redraws when the hovered item changes.
    bool PickAt(CsgDrawContext& context, const CztVect2<std::int32_t>& widget,
                const std::function<void()>& redraw);
    // Hands the hovered item, once it changed, to the tool's menu choice (-1 clears the locks).
    void ApplyTo(CdvTool& tool) const;

    // Where an item's shape lies, in the menu's drawing coordinates (-1.1 to 1.1).
    static CztVect2<double> ItemCentre(int item);

protected:
    // The items themselves.
    virtual void Draw();

private:
    bool m_bOpen = false;
    bool m_bChanged = false;
    int m_nHoveredItem = kNone;
    int m_anchorX = 0;
    int m_anchorY = 0;
};
