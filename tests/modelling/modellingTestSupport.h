/*
 * Replaces the application around the modelling tools, so that tests can drive them with made-up
 * events and read back what they did. FakeHost and FakePointsHost answer the tools from public
 * fields that a test fills beforehand, while FakeEngine gives preset snapping answers. Redraws,
 * commits, highlighted frames and locks are counted or stored for later checks. The event makers
 * at the end turn pixels, keys or model points into events that carry the view pointer both hosts
 * recognise.
 */
#pragma once

// A host for the modelling tools over the snapping tests' fake view: property sets by kind, a current
// view with a target point and mesh features from tables.
#include "database/modelling/ztToolProperties.h"
#include "modelling/dvCreatePointsHost.h"
#include "modelling/dvObjectPlacementTool.h"
#include "modelling/dvWorkingPlaneTool.h"
#include "scenegraph/mesh/sgMesh.h"
#include "tests/ui/mainwindow/snapTestSupport.h"
#include "ui/tools/ztToolEvent.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace modeltest {

using snaptest::V3;

class FakeHost : public CdvPlacementHost_Itf {
public:
    FakeHost() {
        // Kinds 3 and 4 are there from the start; GetToolProperties returns null for a kind that
        // the map lacks.
        sets[3] = std::make_unique<CdvkToolWorkingPlaneProperties>();
        sets[4] = std::make_unique<CdvkToolPrimitivesObjectPlacementProperties>();
        for (auto& [kind, set] : sets) {
            set->SetSnapTarget1(true);
            set->SetSnapTarget2(true);
            set->SetSnapTarget4(true);
            set->SetSnapTarget8(true);
            set->SetSnapImmediate(false);
        }
        // One plane kind for the whole program: each test starts from none.
        sets[3]->SetPlaneKind(0);
    }

    CdvkToolProperties* GetToolProperties(int kind) override {
        const auto it = sets.find(kind);
        return it == sets.end() ? nullptr : it->second.get();
    }
    // Only the pointer held in k3DView has a snap view, so an event from kPhotoView finds none.
    CdvSnapView_Itf* SnapViewOf(CztView* v) override { return v == k3DView ? &view : nullptr; }
    // The target is written only when there is a current view; with hasCurrentView false the
    // caller's point stays as it was.
    CdvSnapView_Itf* CurrentView(CztVect3<double>& at) override {
        if (!hasCurrentView)
            return nullptr;
        at = target;
        return &view;
    }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override {
        return {event.m_nX, event.m_nY};
    }
    CsgTransformed* ReferenceMesh() override { return nullptr; }
    // A pair that is not in the table gives false and leaves the point untouched. The table starts
    // empty, so a test must enter its vertices first.
    bool VertexPosition(std::int32_t entityId, std::int32_t index, V3& point) override {
        const auto it = vertices.find({entityId, index});
        if (it == vertices.end())
            return false;
        point = it->second;
        return true;
    }
    // The end is written on every call: asking about a vertex after an edge clears it, so no
    // border end is carried over. The normal does not depend on the element.
    V3 FeatureNormal(const CdvSnapElement& element, std::optional<V3>& end) override {
        end = element.kind == CdvSnapElement::kEdge ? borderEnd : std::nullopt;
        return featureNormal;
    }
    void Redraw() override { ++redraws; }
    void RefreshToolWidgets(int kind) override { refreshed.push_back(kind); }
    void SetToolView(CztView*) override {}
    // The host takes over the mesh and keeps it with its label in commit order, so a test can
    // inspect it as long as the host lives.
    void CommitObject(const std::string& label, std::unique_ptr<CsgMesh> mesh) override {
        committed.emplace_back(label, std::move(mesh));
    }
    int UpAxis() const override { return upAxis; }
    CsgDrawContext* DrawContextOf(CztView* v) override { return v == k3DView ? drawContext : nullptr; }

    // Only the addresses of these two integers matter: they give distinct non-null pointers to
    // compare, which must not be dereferenced as views.
    static inline int viewToken = 0;
    static inline int photoToken = 0;
    // A token for the logic tests; a test that draws through the tool base puts a real view here,
    // for that looks the view up by its type.
    static inline CztView* k3DView = reinterpret_cast<CztView*>(&viewToken);
    static inline CztView* const kPhotoView = reinterpret_cast<CztView*>(&photoToken);

    snaptest::FakeView view;
    std::map<int, std::unique_ptr<CdvkToolProperties>> sets;
    bool hasCurrentView = true;
    V3 target{1.0, 2.0, 0.0};
    std::map<std::pair<std::int32_t, std::int32_t>, V3> vertices;
    V3 featureNormal{0.0, 0.0, 1.0};
    std::optional<V3> borderEnd;
    int redraws = 0;
    std::vector<int> refreshed;
    std::vector<std::pair<std::string, std::unique_ptr<CsgMesh>>> committed;
    int upAxis = 1;
    CsgDrawContext* drawContext = nullptr;
};

// The points tool's host over the same fake view; it records the highlighted key frames.
class FakePointsHost : public CdvCreatePointsHost_Itf {
public:
    CdvkToolProperties* GetToolProperties(int /*kind*/) override { return nullptr; }
    // Compares with FakeHost's pointer, so the events from Mouse and Key work with either host.
    CdvSnapView_Itf* SnapViewOf(CztView* v) override { return v == FakeHost::k3DView ? &view : nullptr; }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override {
        return {event.m_nX, event.m_nY};
    }
    void HighlightKeyFrame(int index) override { highlighted.push_back(index); }

    snaptest::FakeView view;
    std::vector<int> highlighted;
    void Redraw() override {}
};

// Snaps wherever the test says; counts what the tool asks of it.
class FakeEngine : public CdvPlacementSnap_Itf {
public:
    void Reset() override { ++resets; }
    void ClearPick() override {
        picked = CsgIntersectionElement();
        ++pickClears;
    }
    void ClearCandidates() override {}
    bool HasSnap() const override { return snaps; }
    // A plane constraint counts as a constraint too: setting planeConstraint alone makes both
    // queries true.
    bool HasConstraint() const override { return constraint || planeConstraint; }
    bool HasPlaneConstraint() const override { return planeConstraint; }
    bool HasCandidates() const override { return false; }
    void SetPlanePoint(const V3& p) override { planePoint = p; }
    void LockOnPlane(const V3& p, const V3& n) override { lockedPlane = {p, n}; }
    void AddAxisConstraint(const V3& p, const V3& d, const std::string& label) override {
        axis = {p, d};
        axisLabel = label;
    }
    void SetPickedElement(const CsgIntersectionElement& e) override { picked = e; }
    // The pixel is ignored; the result equals HasSnap, and the snapped point stays what the test
    // put in it.
    bool ComputeSnap(const CztVect2<std::int32_t>&, CsgTransformed*) override { return snaps; }
    V3 GetSnappedPoint() const override { return point; }
    // Built from point and kind on each call, not from picked, which only records what the tool
    // passed to SetPickedElement.
    CsgIntersectionElement GetPicked() const override {
        CsgIntersectionElement e(point);
        e.m_nSnapKind = kind;
        return e;
    }
    CsgTransformed* GetPickedNode() const override { return nullptr; }
    // Logs the axis, then returns resnapped if the test has set it, or else the start point
    // unchanged.
    V3 SnapAlongAxis(const CztVect2<std::int32_t>&, const V3& p, const V3& d) override {
        alongAxis.emplace_back(p, d);
        return resnapped ? *resnapped : p;
    }
    void LockOnConstraint(const V3& through) override { locks.push_back(through); }
    void CycleAxisConstraint(const V3& through) override { cycles.push_back(through); }
    // The bound is strict: points 0.05 apart are close, points 0.2 apart are not.
    bool AreClose(const V3& a, const V3& b) const override { return V3::Length(a - b) < 0.1; }

    V3 point;
    int kind = CdvSnapElement::kVertex;
    bool snaps = true;
    bool constraint = false;
    bool planeConstraint = false;
    int resets = 0;
    int pickClears = 0;
    CsgIntersectionElement picked;
    V3 planePoint;
    std::pair<V3, V3> lockedPlane;
    std::pair<V3, V3> axis;
    std::string axisLabel;
    std::vector<V3> locks;
    std::vector<V3> cycles;
    std::vector<std::pair<V3, V3>> alongAxis;
    std::optional<V3> resnapped;
};

// Mouse and key events in the fake view's window pixels.
inline CztToolEvent Mouse(int x, int y, CztView* view = FakeHost::k3DView) {
    // The default view is read from k3DView at each call, so events made after a test has replaced
    // the pointer carry the new view.
    return CztToolEvent(view, CztToolEvent::kMouseEvent | CztToolEvent::kLeftButton, x, y);
}
inline CztToolEvent Key(int key) {
    CztToolEvent event(FakeHost::k3DView, 0, 0, 0);
    event.m_nKey = key;
    return event;
}
inline CztToolEvent MouseAt(const V3& p) {
    // The z coordinate is dropped: points that differ only in z give the same pixel.
    const snaptest::Pixel pixel = snaptest::PixelOf(p.x, p.y);
    return Mouse(pixel.x, pixel.y);
}

} // namespace modeltest
