#pragma once

#include "database/elements/ztElement.h"
#include "image/ztImage.h"
#include "numerics/geometry/ztRect.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <memory>
#include <vector>

struct CztCamParam;

// A closed polygon (element kind 7) that masks part of a shot, or in 3D outlines a hot spot.
class CztContour : public CztElementNamed {
public:
    static constexpr std::int32_t kKind2D = 0;
    static constexpr std::int32_t kKind3D = 1;

    // Fills the polygon into an 8-bit or 16-bit gray image with the even-odd rule; other images stay
    // untouched. With wrap, columns past either side continue on the other one.
    virtual void Rasterize(CztImage* image, bool wrap, const CztCamParam* camera) = 0;
    virtual bool ContainsPoint(const CztVect2<double>& point) = 0;
    std::int32_t GetKind() const { return m_nKind; }

    std::int32_t m_nReserved = 0;

protected:
    explicit CztContour(std::int32_t kind) : m_nKind(kind) {}

private:
    std::int32_t m_nKind;
};

template <typename V>
struct CztContourNode {
    V position;
    bool selected = false;
};

template <typename V>
class CztContourNodesIterator {
public:
    explicit CztContourNodesIterator(const std::vector<CztContourNode<V>>* nodes) : m_pNodes(nodes) {}
    bool IsDone() const { return !m_pNodes || m_nIndex >= m_pNodes->size(); }
    const CztContourNode<V>& Current() const { return (*m_pNodes)[m_nIndex]; }
    int GetIndex() const { return static_cast<int>(m_nIndex); }
    void Next() {
        if (!IsDone()) {
            ++m_nIndex;
        }
    }
    void Reset() { m_nIndex = 0; }
    bool operator==(const CztContourNodesIterator& other) const {
        return m_pNodes == other.m_pNodes && m_nIndex == other.m_nIndex;
    }

private:
    const std::vector<CztContourNode<V>>* m_pNodes;
    std::size_t m_nIndex = 0;
};

template <typename V>
class CztContourT : public CztContour {
public:
    CztContourNodesIterator<V> GetNodes() const { return CztContourNodesIterator<V>(&m_nodes); }
    int GetNodeCount() const { return static_cast<int>(m_nodes.size()); }
    // Null past the nodes.
    CztContourNode<V>* GetNode(int index) {
        return index >= 0 && index < GetNodeCount() ? &m_nodes[static_cast<std::size_t>(index)] : nullptr;
    }
    CztContourNode<V>* LastNode() { return m_nodes.empty() ? nullptr : &m_nodes.back(); }
    // Before the position; at the end when it lies past the nodes.
    void InsertNode(int position, const V& node) {
        const auto at =
            position < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(position), m_nodes.size());
        m_nodes.insert(m_nodes.begin() + static_cast<std::ptrdiff_t>(at), CztContourNode<V>{node, false});
    }
    void ClearNodes() { m_nodes.clear(); }

protected:
    using CztContour::CztContour;
    std::vector<CztContourNode<V>> m_nodes;
};

using ZtGray8Mask = CztImageT<CztGrayT<std::uint8_t>>;

// A 2D polygon in image pixels.
class CztPolygon2D : public CztContourT<CztVect2<double>> {
public:
    // The most pixels the cached mask of Contains takes; larger polygons are tested row by row.
    static constexpr std::int64_t kMaxMaskPixels = std::int64_t{1} << 24;

    CztPolygon2D() : CztContourT(kKind2D) {}
    CztPolygon2D(const CztPolygon2D&) = delete;
    CztPolygon2D& operator=(const CztPolygon2D&) = delete;

    void AddNode(double x, double y) { m_nodes.push_back({{x, y}, false}); }
    // Left, top, right and bottom of the truncated node coordinates; null without finite nodes.
    std::unique_ptr<CztRect> ComputeBounds() const;
    void Rasterize(CztImage* image, bool wrap, const CztCamParam* camera = nullptr) override;
    bool ContainsPoint(const CztVect2<double>& point) override;
    // As ContainsPoint, with bounds and mask made once and kept (not refreshed when nodes change).
    bool Contains(const CztVect2<double>& point);

    std::int32_t m_nFillValue = 1;

private:
    struct Edge {
        double yStart; // the truncated row of the lower end, kept as a double
        double yEnd;   // the truncated row of the upper end
        double x;      // x at the lower end
        double step;   // change of x per row
    };
    // The edges of the polygon moved by (dx, dy); non-finite nodes are left out.
    std::vector<Edge> BuildEdges(double dx, double dy) const;
    // The crossings of row y, sorted.
    static void RowCrossings(const std::vector<Edge>& edges, int y, std::vector<double>& xs);
    // Whether column j of row y of the polygon filled into a width-wide image without wrap is set.
    static bool IsFilled(const std::vector<Edge>& edges, int y, int j, int width);
    // The mask answer for a point inside the bounds.
    bool MaskAnswer(const CztRect& bounds, const ZtGray8Mask* mask, const CztVect2<double>& point) const;

    std::unique_ptr<CztRect> m_pBounds;
    std::unique_ptr<ZtGray8Mask> m_pMask;
    bool m_bCached = false;
};

// A 3D polygon whose nodes are world directions, drawn through a camera.
class CztPolygon3D : public CztContourT<CztVect3<double>> {
public:
    CztPolygon3D() : CztContourT(kKind3D) {}

    void AddNode(double x, double y, double z) { m_nodes.push_back({{x, y, z}, false}); }
    // Nothing without a camera; nodes the camera cannot see are left out.
    void Rasterize(CztImage* image, bool wrap, const CztCamParam* camera) override;
    bool ContainsPoint(const CztVect2<double>&) override { return false; }
    std::int32_t m_nFillValue = 1;
};
