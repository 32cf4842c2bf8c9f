#pragma once

#include "scenegraph/sgColor3.h"
#include "scenegraph/sgTransformed.h"

#include <cstdint>

class CsgCamera;
class CztDatabase;
class CztLocator;
class CztMarker;

// The scene-graph picture of one 3D point of the scene: its point record (CztLocator) sits at the
// origin of the node's frame. Each node keeps its own database, so that locators of several layers
// read their own points and markers.
class CsgLocator : public CsgTransformed {
public:
    // Pick kinds of the locator tools: 10 by position only, 11 locators with markers, 12 also at the
    // marker point.
    static constexpr unsigned kPickByPosition = 10;
    static constexpr unsigned kPickWithMarkers = 11;
    static constexpr unsigned kPickAtMarker = 12;

    explicit CsgLocator(CztDatabase* database);

    void DrawSelf(CsgDrawContext& context, CsgMaterial* material) override;
    void DrawSelected(CsgDrawContext& context) override;
    bool PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned* pickKind, void* extra) override;
    bool PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, CztVect3<double>& hitPoint,
                     unsigned* pickKind, int* hitIndex) override;
    bool TakesPickKind3() const override { return true; }

    CztDatabase* GetDatabase() const { return m_pDatabase; }
    std::int32_t GetPointId() const { return m_nPointId; }
    void SetPointId(std::int32_t id) { m_nPointId = id; }
    const CsgColor3& GetColor() const { return m_colour; }
    void SetColor(const CsgColor3& colour) { m_colour = colour; }
    // Null for -1 or an id the database does not know.
    CztLocator* GetPointRecord() const;
    // Kind 1 or 3.
    bool IsReconstructed() const;
    // Origin code 1.
    bool IsPointLocked() const;
    // False when the point record has no position yet; otherwise the origin and true.
    bool GetPositionOrOrigin(CztVect3<double>& out) const;
    CztString GetName() const;
    bool HasMarkers() const;
    int CountMarkers() const;
    // An undetermined origin (0) becomes 1, or 2 when a marker of type 0 or 6 tracks the point.
    void ClassifyOrigin();
    // Never creates a marker record.
    CztMarker* GetMarkerInShot(std::int32_t shotId) const;
    CztMarker* GetMarkerInCamera(const CsgCamera& camera) const;
    // The marker's own coordinates, or its pixel on the camera's image plane, in the locator's frame.
    bool GetMarkerPoint(CztVect3<double>& out, const CsgCamera& camera) const;

private:
    bool IsVisibleIn(const CsgDrawContext& context) const;
    bool IsInFront(const CsgDrawContext& context, const CztVect3<double>& world) const;
    void DrawInPhotoView(CsgDrawContext& context, bool selected, CsgMaterial* material);
    void DrawName(CsgDrawContext& context, bool selected, CsgMaterial* material);
    // Within the pick tolerance, strictly.
    static bool IsNear(const CsgDrawContext& context, const CztVect3<double>& world,
                       const CztVect2<std::int32_t>& point);

    CztDatabase* m_pDatabase;
    std::int32_t m_nPointId = -1;
    // The preference's default until the scene sets the user's colour.
    CsgColor3 m_colour{255, 255, 0};
};
