#pragma once

#include "foundation/ztCollection.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/mesh/ztTopoMesh.h"
#include "scenegraph/sgColor3.h"
#include "scenegraph/sgTransformed.h"

#include <cstdint>
#include <map>

class CztDatabase;

// How one point of a line was obtained: the entity and sub-element it was snapped to and the markers
// that fix it in photos.
class CsgIntersectionElement {
public:
    CsgIntersectionElement() = default;
    explicit CsgIntersectionElement(const CztVect3<double>& point) : m_point(point) {}
    virtual ~CsgIntersectionElement() = default;
    CsgIntersectionElement(const CsgIntersectionElement&) = default;
    CsgIntersectionElement& operator=(const CsgIntersectionElement&) = default;

    void Set(const CztVect3<double>& point, std::int32_t entityId, std::int32_t snapKind,
             std::int32_t subIndex);
    // Forgets the snap and the database; the point and the markers stay.
    void Clear();
    // Adds or replaces the marker of the shot.
    void AddMarker(CztDatabase* database, std::int32_t shotId, const CztVect2<double>& position);
    // The marker of the shot becomes the only one.
    void SetMarker(CztDatabase* database, std::int32_t shotId, const CztVect2<double>& position);
    // The point of shot A's ray nearest shot B's ray. False, and out untouched, without a database,
    // with a shot or frame the database lacks, or with parallel rays.
    bool Triangulate(std::int32_t shotA, const CztVect2<double>& positionA, std::int32_t shotB,
                     const CztVect2<double>& positionB, CztVect3<double>& out) const;

    CztVect3<double> m_point;
    std::int32_t m_nEntityId = -1;
    std::int32_t m_nSubIndex = -1;
    std::int32_t m_nSnapKind = 0;
    std::int32_t m_nValid = 1;
    CztDatabase* m_pDatabase = nullptr;
    std::map<std::int32_t, CztVect2<double>> m_markers;
};

// A polyline built point by point: the vertices of a small half-edge mesh joined by edges in order,
// and beside each vertex the element that tells how it was found.
class CsgLine : public CsgGroup {
public:
    // Pick kinds: by segment and by vertex.
    static constexpr unsigned kEdgePick = 5;
    static constexpr unsigned kVertexPick = 6;

    CsgLine();
    ~CsgLine() override;

    void DrawSelf(CsgDrawContext& context, CsgMaterial* material) override;
    void DrawSelected(CsgDrawContext& context) override;
    bool PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned* pickKind, void* extra) override;
    bool PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, CztVect3<double>& hitPoint,
                     unsigned* pickKind, int* hitIndex) override;
    bool TakesPickKind2() const override { return true; }
    bool TakesPickKind3() const override { return true; }

    bool AddVertex(const CztVect3<double>& point);
    void AddPoint(const CztVect3<double>& point);
    void AddIntersection(const CsgIntersectionElement& element);
    void SetIntersections(const CztCollection<CsgIntersectionElement>& elements);
    // Moves the element's point, not the vertex; false past the end.
    bool SetIntersectionPoint(int index, const CztVect3<double>& point);
    CztVect3<double> ComputeCentroid() const;

    const CztCollection<CztVertex*>& GetVertices() const { return m_mesh.m_vertices; }
    const CztCollection<CztEdge*>& GetEdges() const { return m_mesh.m_edges; }
    // Null for -1 or past the end.
    CztVertex* GetVertex(int index) { return m_mesh.GetVertex(index); }
    CztEdge* GetEdge(int index) { return m_mesh.GetEdge(index); }
    CztCollection<CsgIntersectionElement>& GetIntersections() { return m_elements; }
    const CztCollection<CsgIntersectionElement>& GetIntersections() const { return m_elements; }

    // The colours every line draws with (the line and locator colour preferences).
    static void SetColors(const CsgColor3& line, const CsgColor3& locator);

private:
    void Strip() const;
    void Dots() const;

    mutable CztTopoMesh m_mesh;
    CztCollection<CsgIntersectionElement> m_elements;
};
