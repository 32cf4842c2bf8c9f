#pragma once

// A known pinhole camera and fake picks for the snapping tests.
#include "scenegraph/sgTransformed.h"
#include "ui/mainwindow/tools/dvSnapEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace snaptest {

using V3 = CztVect3<double>;
using Pixel = CztVect2<std::int32_t>;

inline const CsgColor3 kRed(255, 0, 0);
inline const CsgColor3 kGreen(0, 255, 0);
inline const CsgColor3 kBlue(0, 0, 255);

// A camera at (0, 0, 10) looking down -z with a focal length of 1000 pixels and the principal point
// at (320, 240): on the plane z = 0 one world unit is 100 pixels. Picks answer from a table by mode.
class FakeView : public CdvSnapView_Itf {
public:
    int GetSnappingTolerance() const override { return tolerance; }
    void SetSnappingTolerance(int pixels) override { tolerance = pixels; }
    Pixel WorldToPixel(const V3& p) const override {
        const V3 rel = p - position;
        const double depth = V3::Dot(rel, direction);
        return {static_cast<std::int32_t>(std::floor(320.0 + 1000.0 * V3::Dot(rel, Right()) / depth)),
                static_cast<std::int32_t>(std::floor(240.0 + 1000.0 * V3::Dot(rel, Up()) / depth))};
    }
    bool CursorRay(const Pixel& w, V3& origin, V3& dir) const override {
        origin = position;
        dir = direction + ((w.x - 320.0) / 1000.0) * Right() + ((w.y - 240.0) / 1000.0) * Up();
        V3::Normalize(dir);
        return true;
    }
    // The screen axes: x to the right of the view, y up (world z when looking level).
    V3 Right() const {
        V3 right = V3::Cross(direction, {0, 1, 0});
        if (V3::Length(right) < 1e-12)
            right = V3::Cross(direction, {0, 0, 1});
        V3::Normalize(right);
        return right;
    }
    V3 Up() const { return V3::Cross(Right(), direction); }
    double PixelSizeAt(const V3& p, double pixels) const override {
        return pixels * V3::Dot(p - position, direction) / 1000.0;
    }
    std::string GetCurrentToolType() const override { return toolType; }
    void ShowSnapTooltip(const std::string& text, const Pixel& at) override { shown.emplace_back(text, at); }
    void ClearSnapTooltip() override { shown.emplace_back("", Pixel{0, 0}); }
    V3 GetCameraPosition() const override { return position; }
    V3 GetCameraDirection() const override { return direction; }
    bool Pick(const Pixel& /*window*/, unsigned mode, CsgTransformed* /*preferred*/,
              const std::set<const CsgTransformed*>& excluded, CdvSnapElement& hit) override {
        picked.emplace_back(mode, tolerance);
        lastExcluded = excluded;
        const auto it = hits.find(mode);
        if (it == hits.end())
            return false;
        hit = it->second;
        return true;
    }
    bool IsMesh(const CsgTransformed* node) const override { return node && node == &mesh; }
    bool GetEdge(const CsgTransformed* node, int index, V3& a, V3& b) const override {
        if (node != &mesh || !edges.count(index))
            return false;
        std::tie(a, b) = edges.at(index);
        return true;
    }
    bool GetFace(const CsgTransformed* node, int index, V3& centroid, V3& normal) const override {
        if (node != &mesh || !faces.count(index))
            return false;
        std::tie(centroid, normal) = faces.at(index);
        return true;
    }
    V3 LocalToWorldVector(const CsgTransformed* /*node*/, const V3& v) const override { return v; }
    bool GetWorldScale(double& /*scale*/) const override { return false; }

    // A hit on the mesh of the kind's pick mode.
    void Hit(unsigned mode, const V3& point, int index) {
        CdvSnapElement element;
        element.point = point;
        element.entityId = 7;
        element.index = index;
        element.node = &mesh;
        hits[mode] = element;
    }

    int tolerance = 10;
    V3 position{0.0, 0.0, 10.0};
    V3 direction{0.0, 0.0, -1.0};
    CsgGroup mesh;
    std::map<unsigned, CdvSnapElement> hits;
    std::map<int, std::pair<V3, V3>> edges;
    std::map<int, std::pair<V3, V3>> faces;
    std::vector<std::pair<unsigned, int>> picked;
    std::set<const CsgTransformed*> lastExcluded;
    std::string toolType;
    std::vector<std::pair<std::string, Pixel>> shown;
};

inline void ExpectNear(const V3& actual, const V3& expected, double eps = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

// The pixel of a point of the plane z = 0.
inline Pixel PixelOf(double x, double y) {
    return {static_cast<std::int32_t>(std::lround(320.0 + 100.0 * x)),
            static_cast<std::int32_t>(std::lround(240.0 + 100.0 * y))};
}

} // namespace snaptest
