/*
 * Fills polygons row by row and answers whether a point lies inside them, using the same edge
 * rules for both. BuildEdges turns the finite nodes into edges, RowCrossings cuts one row with
 * them, and the sorted crossings are taken in pairs as filled spans. ContainsPoint works this out
 * afresh on each call, while Contains keeps bounds and, for moderate sizes, a filled mask from its
 * first call; MaskAnswer serves both. The 3D polygon projects its nodes through the camera and
 * hands the result to the 2D fill.
 */
#include "database/elements/ztContour.h"

#include "numerics/camera/ztCamParam.h"

#include <algorithm>
#include <cmath>

namespace {

// Far beyond any image, yet safe to convert to int and to subtract.
constexpr double kCoordinateLimit = 1e9;

// Rounds toward zero, so -0.7 and 0.7 both give 0. The clamp comes before the cast because
// converting an out-of-range double to int is undefined; it lets NaN through, so callers test
// IsFinite first.
int TruncClamped(double v) {
    return static_cast<int>(std::clamp(std::trunc(v), -kCoordinateLimit, kCoordinateLimit));
}

bool IsFinite(const CztVect2<double>& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

} // namespace

std::unique_ptr<CztRect> CztPolygon2D::ComputeBounds() const {
    bool any = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    for (const auto& node : m_nodes) {
        if (!IsFinite(node.position)) {
            continue;
        }
        const int x = TruncClamped(node.position.x);
        const int y = TruncClamped(node.position.y);
        // The first finite node seeds all four sides; starting from the zeros would pull the
        // origin into the bounds.
        if (!any) {
            left = right = x;
            top = bottom = y;
            any = true;
            continue;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    return any ? std::make_unique<CztRect>(left, top, right, bottom) : nullptr;
}

std::vector<CztPolygon2D::Edge> CztPolygon2D::BuildEdges(double dx, double dy) const {
    std::vector<CztVect2<double>> points;
    points.reserve(m_nodes.size());
    for (const auto& node : m_nodes) {
        if (IsFinite(node.position)) {
            points.push_back({node.position.x + dx, node.position.y + dy});
        }
    }
    std::vector<Edge> edges;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CztVect2<double>& a = points[i];
        // The modulo closes the polygon from the last node to the first. A lone node pairs with
        // itself and is dropped by the next test.
        const CztVect2<double>& b = points[(i + 1) % points.size()];
        // Such an edge spans no row, and skipping it also keeps a zero height out of the division
        // below.
        if (std::trunc(a.y) == std::trunc(b.y)) {
            continue;
        }
        const CztVect2<double>& low = a.y < b.y ? a : b;
        const CztVect2<double>& high = a.y < b.y ? b : a;
        // The slope uses the exact coordinates, though rows count from the truncated lower end:
        // (2, 1.5) to (6, 3.5) gives step 2 and crosses rows 1 and 2 at x 2 and 4.
        const double step = (b.x - a.x) / (b.y - a.y);
        if (!std::isfinite(step)) {
            continue;
        }
        edges.push_back({std::trunc(low.y), std::trunc(high.y), low.x, step});
    }
    return edges;
}

void CztPolygon2D::RowCrossings(const std::vector<Edge>& edges, int y, std::vector<double>& xs) {
    xs.clear();
    for (const Edge& e : edges) {
        // The upper row is excluded, so a node where one edge ends and the next begins counts once
        // and crossings still pair up.
        if (e.yStart <= y && y < e.yEnd) {
            xs.push_back(e.x + e.step * (y - e.yStart));
        }
    }
    std::sort(xs.begin(), xs.end());
}

void CztPolygon2D::Rasterize(CztImage* image, bool wrap, const CztCamParam* /*camera*/) {
    // Code 1 is written below as 8-bit pixels and code 8 as 16-bit ones. The fill value is cut to
    // that size, so 256 writes 0 into an 8-bit image.
    if (!image || (image->GetTypeCode() != 1 && image->GetTypeCode() != 8)) {
        return;
    }
    const std::vector<Edge> edges = BuildEdges(0.0, 0.0);
    if (edges.empty()) {
        return;
    }
    const int width = image->GetWidth();
    const int height = image->GetHeight();
    double first = edges.front().yStart, last = edges.front().yEnd;
    for (const Edge& e : edges) {
        first = std::min(first, e.yStart);
        last = std::max(last, e.yEnd);
    }
    // Only the rows inside the image, whatever the nodes say.
    const int y0 = static_cast<int>(std::max(first, 0.0));
    const int y1 = static_cast<int>(std::min(last, static_cast<double>(height)));
    const bool wide = image->GetTypeCode() == 8;
    // Wrapping moves a column by one width at most: columns further out never land in the image.
    const double lowColumn = wrap ? -width : 0.0;
    const double highColumn = wrap ? 2.0 * width : width;
    std::vector<double> xs;
    for (int y = y0; y < y1; ++y) {
        RowCrossings(edges, y, xs);
        unsigned char* row = image->GetRowBytes(y);
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Spans include the left column and exclude the right one, so neighbouring polygons
            // sharing an edge don't both fill it.
            const int j0 = static_cast<int>(std::clamp(std::trunc(xs[k]), lowColumn, highColumn));
            const int j1 = static_cast<int>(std::clamp(std::trunc(xs[k + 1]), lowColumn, highColumn));
            for (int j = j0; j < j1; ++j) {
                int c = j;
                if (wrap) {
                    // With width 100, a span from 95 to 110 fills columns 95 to 99 and then 0 to
                    // 9.
                    c = c >= width ? c - width : (c < 0 ? c + width : c);
                }
                if (c < 0 || c >= width) {
                    continue;
                }
                if (wide) {
                    reinterpret_cast<std::uint16_t*>(row)[c] = static_cast<std::uint16_t>(m_nFillValue);
                } else {
                    row[c] = static_cast<std::uint8_t>(m_nFillValue);
                }
            }
        }
    }
}

// Must pair, truncate and clamp as Rasterize does without wrap, or answers would change with the
// polygon's size.
bool CztPolygon2D::IsFilled(const std::vector<Edge>& edges, int y, int j, int width) {
    std::vector<double> xs;
    RowCrossings(edges, y, xs);
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
        const double j0 = std::clamp(std::trunc(xs[k]), 0.0, static_cast<double>(width));
        const double j1 = std::clamp(std::trunc(xs[k + 1]), 0.0, static_cast<double>(width));
        if (j0 <= j && j < j1) {
            return true;
        }
    }
    return false;
}

bool CztPolygon2D::MaskAnswer(const CztRect& bounds, const ZtGray8Mask* mask,
                              const CztVect2<double>& point) const {
    if (!IsFinite(point)) {
        return false;
    }
    if (!bounds.Contains({TruncClamped(point.x), TruncClamped(point.y)})) {
        return false;
    }
    // At least 1, so the upper limits of the clamps below never fall under 0.
    const int width = std::max(bounds.Width(), 1);
    const int height = std::max(bounds.Height(), 1);
    // One row and one column before the truncated position, held inside the mask.
    const int row = std::clamp(TruncClamped(point.y - bounds.top) - 1, 0, height - 1);
    // With left at 2, x = 5.7 reads column 2, and x = 2.3 reads column 0 instead of -1.
    const int column = std::clamp(TruncClamped(point.x - bounds.left) - 1, 0, width - 1);
    if (mask) {
        return mask->GetRow(row)[column].value != 0;
    }
    // The same shift as the mask's, so row and column mean the same in both branches.
    return IsFilled(BuildEdges(-bounds.left, -bounds.top), row, column, width);
}

bool CztPolygon2D::ContainsPoint(const CztVect2<double>& point) {
    const std::unique_ptr<CztRect> bounds = ComputeBounds();
    return bounds && MaskAnswer(*bounds, nullptr, point);
}

bool CztPolygon2D::Contains(const CztVect2<double>& point) {
    if (!m_bCached) {
        // Set even when no bounds result, so a polygon without finite nodes isn't examined again.
        m_bCached = true;
        m_pBounds = ComputeBounds();
        if (m_pBounds) {
            const std::int64_t width = std::max(m_pBounds->Width(), 1);
            const std::int64_t height = std::max(m_pBounds->Height(), 1);
            // The sides are 64-bit because their product can exceed an int.
            if (width * height <= kMaxMaskPixels) {
                auto mask =
                    std::make_unique<ZtGray8Mask>(static_cast<int>(width), static_cast<int>(height), true);
                // Shifted so that the bounds' corner lands on mask pixel (0, 0). The copy has the
                // default fill value 1, so the mask doesn't depend on this polygon's own value.
                CztPolygon2D moved;
                for (const auto& node : m_nodes) {
                    moved.AddNode(node.position.x - m_pBounds->left, node.position.y - m_pBounds->top);
                }
                moved.Rasterize(mask.get(), false);
                m_pMask = std::move(mask);
            }
        }
    }
    return m_pBounds && MaskAnswer(*m_pBounds, m_pMask.get(), point);
}

void CztPolygon3D::Rasterize(CztImage* image, bool wrap, const CztCamParam* camera) {
    if (!camera) {
        return;
    }
    CztPolygon2D projected;
    projected.m_nFillValue = 1;
    for (const auto& node : m_nodes) {
        CztVect2<double> pixel;
        // Leaving a node out joins its neighbours by a straight edge in the image.
        if (camera->ProjectDirection(node.position, pixel)) {
            projected.AddNode(pixel.x, pixel.y);
        }
    }
    projected.Rasterize(image, wrap);
}
