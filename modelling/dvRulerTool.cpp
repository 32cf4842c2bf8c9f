/*
 * Places new distance and angle rulers click by click and lets the ends of a scene ruler be
 * dragged. SetMode allocates a ruler that hovering reshapes and presses advance, until FinishRuler
 * hands a copy to the host; Refresh or a press takes a scene ruler instead, whose grabbed end
 * follows the drag. The step counts placed points while creating; while editing it is the index of
 * the grabbed end, -1 for none. m_bOwnsRuler is true when the held ruler belongs to the scene;
 * only while it is false may the tool delete what it holds.
 */
#include "modelling/dvRulerTool.h"

#include "database/modelling/ztToolProperties.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgRuler.h"
#include "ui/mainwindow/dvToolView.h"
#include "ui/tools/ztToolEvent.h"

#include <GL/gl.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr unsigned kVerticesAndEdges = CdvSnapEvent::kSnapVertices | CdvSnapEvent::kSnapEdges;

double PixelDistance(const CztVect2<std::int32_t>& a, const CztVect2<std::int32_t>& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

CdvRulerTool::CdvRulerTool(CdvMeasureHost_Itf& host) : m_host(host) {
    SetKind(kKind);
    SetOption4(true);
    SetOption2(true);
    // Measuring needs no calibrated photo: free views measure the scene as it is.
    SetNeedsCalibratedCamera(false);
}

CdvRulerTool::~CdvRulerTool() {
    if (!m_bOwnsRuler) {
        delete m_pDistanceRuler;
        delete m_pAngleRuler;
    }
}

// Multiplies metres into the unit: 2.5 metres give 2500 for unit 0, while unit 2 and unknown codes
// fall to the default and stay 2.5.
double CdvRulerTool::DistanceFactor(int unit) {
    switch (unit) {
    case 0:
        return 1000.0;
    case 1:
        return 100.0;
    case 3:
        return 0.001;
    case 4:
        return 39.3701;
    case 5:
        return 3.28084;
    case 6:
        return 0.0006213727366498068;
    default:
        return 1.0;
    }
}

// The factors are 180/pi and 200/pi, so a right angle of pi/2 gives 90 for unit 8 and 100 for unit
// 9; other codes leave radians.
double CdvRulerTool::AngleFactor(int unit) {
    switch (unit) {
    case 8:
        return 57.29577951308232;
    case 9:
        return 63.66197723675813;
    default:
        return 1.0;
    }
}

std::string CdvRulerTool::FormatValue(double value, int decimals) {
    // to_chars keeps the decimal point whatever the C locale says; NaN and infinities print as such.
    char buffer[400];
    // The buffer holds the longest result: a sign, 309 integer digits, the point and 15 decimals
    // make 326 characters. The clamp on the decimals keeps that bound.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                      std::clamp(decimals, 0, 15));
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

std::string CdvRulerTool::FormatDistance(double metres) {
    return FormatValue(metres * DistanceFactor(CsgDrawContext::GetDistanceUnits()),
                       CsgDrawContext::GetDecimals());
}

std::string CdvRulerTool::FormatAngle(double radians) {
    return FormatValue(radians * AngleFactor(CsgDrawContext::GetAngleUnits()), CsgDrawContext::GetDecimals());
}

// At most one of the two pointers is set, since SetMode and TakeRuler drop both before setting
// one.
CsgRuler* CdvRulerTool::HeldRuler() const {
    if (m_pDistanceRuler) {
        return m_pDistanceRuler;
    }
    return m_pAngleRuler;
}

void CdvRulerTool::SetMode(int mode) {
    m_nMode = mode;
    if (mode == 1 || mode == 2) {
        // Frees an unfinished ruler and puts the step back to 0. It must come first, as it also
        // clears the two flags set below.
        DropRuler();
        if (mode == 1) {
            m_pDistanceRuler = new CsgDistanceRuler;
        } else {
            m_pAngleRuler = new CsgAngleRuler;
        }
        m_bCreating = true;
        m_bOwnsRuler = false;
    } else {
        // An unfinished ruler of the tool's own would be taken for a scene's one and never freed;
        // without a ruler the next press looks for one to edit.
        if (!m_bOwnsRuler) {
            DropRuler();
        }
        // DropRuler leaves the step at 0, which in editing would mean that the first end is
        // grabbed.
        if (!HeldRuler()) {
            m_nStep = -1;
        }
        m_bCreating = false;
        m_bOwnsRuler = true;
    }
    RefreshWidgets();
}

// Forgets the held ruler, freeing it only when it is the tool's own. The ownership flag ends up
// false, so a caller that takes a scene ruler next must set it again, or the next drop would
// delete the scene's object.
void CdvRulerTool::DropRuler() {
    if (!m_bOwnsRuler) {
        delete m_pDistanceRuler;
        delete m_pAngleRuler;
    }
    m_pDistanceRuler = nullptr;
    m_pAngleRuler = nullptr;
    m_nStep = 0;
    m_bDragging = false;
    m_bOwnsRuler = false;
    m_bCreating = false;
}

void CdvRulerTool::PublishValue() {
    CdvkToolProperties* properties = m_host.GetToolProperties(GetKind());
    if (!properties) {
        return;
    }
    if (m_pDistanceRuler) {
        properties->SetMeasure(m_pDistanceRuler->ComputeDistance(), 1);
    } else if (m_pAngleRuler) {
        properties->SetMeasure(m_pAngleRuler->ComputeAngle(), 2);
    } else {
        properties->SetMeasure(0.0, 1);
    }
}

// The kind decides the cast. Null or a ruler of another kind leaves the tool empty but in the
// editing state, showing a zero value, so that the next press searches for a ruler.
void CdvRulerTool::TakeRuler(CsgRuler* ruler) {
    DropRuler();
    if (ruler && ruler->GetRulerKind() == 1) {
        m_pDistanceRuler = static_cast<CsgDistanceRuler*>(ruler);
    } else if (ruler && ruler->GetRulerKind() == 2) {
        m_pAngleRuler = static_cast<CsgAngleRuler*>(ruler);
    }
    PublishValue();
    m_nStep = -1;
    m_bOwnsRuler = true;
    m_bCreating = false;
    m_bDragging = false;
    RefreshWidgets();
}

// Follows the selection: a ruler still being placed is freed here, and when the host returns none
// the tool is left empty.
void CdvRulerTool::Refresh() {
    TakeRuler(m_host.FirstSelectedRuler());
    UpdateState();
}

void CdvRulerTool::OnToolPropertiesChanged() {
    m_host.Redraw();
    UpdateState();
}

void CdvRulerTool::Activate() {
    SetSnapView(nullptr);
    m_pView = nullptr;
    // A ruler already held is kept with its step and flags. Without one the tool is marked as
    // creating, but hovering and pressing place nothing until SetMode allocates a ruler.
    if (!HeldRuler()) {
        m_nStep = 0;
        m_bDragging = false;
        m_bOwnsRuler = false;
        m_bCreating = true;
    }
    RefreshWidgets();
    CdvTool::Activate();
    m_SnapEvent.SetSnapMode(kVerticesAndEdges);
    m_SnapEvent.Reset();
    m_SnapEvent.SetPickedElement({});
}

void CdvRulerTool::Deactivate() {
    CdvTool::Deactivate();
    DropRuler();
    PublishValue();
    RefreshWidgets();
    m_host.ClearEntitySelection();
}

// The result stays in the snap event, where callers read the snapped point or the picked node.
// True says only that the event has a snapping view, not that anything was hit.
bool CdvRulerTool::SnapAt(const CztToolEvent& event, CsgTransformed* leaveOut) {
    CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView);
    if (!view) {
        return false;
    }
    m_pView = view;
    SetSnapView(view);
    CztVect3<double> hit;
    m_SnapEvent.ComputeSnap(m_host.WindowPoint(event), *view, hit, nullptr, leaveOut, nullptr);
    return true;
}

void CdvRulerTool::FinishRuler() {
    m_nStep = -1;
    m_bCreating = false;
    // The finished ruler's first point guides the next one no more.
    m_SnapEvent.ClearGuides();
    // The scene gets a copy: the tool's own ruler never enters the undo history.
    std::unique_ptr<CsgRuler> copy;
    if (m_pDistanceRuler) {
        copy = std::make_unique<CsgDistanceRuler>(*m_pDistanceRuler);
    } else if (m_pAngleRuler) {
        copy = std::make_unique<CsgAngleRuler>(*m_pAngleRuler);
    }
    // Both pointers are null before the host is called, so a call back into the tool during the
    // commit would find no ruler to free a second time.
    delete m_pDistanceRuler;
    delete m_pAngleRuler;
    m_pDistanceRuler = nullptr;
    m_pAngleRuler = nullptr;
    if (copy) {
        m_host.CommitRuler(std::move(copy));
    }
}

void CdvRulerTool::OnMousePress(const CztToolEvent& event) {
    CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView);
    if (!view) {
        return;
    }
    if (!m_bOwnsRuler) {
        // The first point of a new ruler needs a snap candidate, a constraint or a pick, or else
        // Ctrl held to place it freely. Once one point stands, any press counts.
        const bool counts = m_nStep >= 1 || m_SnapEvent.HasAxisCandidates() || m_SnapEvent.HasConstraint() ||
                            m_SnapEvent.IsPickHit() || (event.m_nFlags & CztToolEvent::kControl) != 0;
        if (!counts) {
            return;
        }
        m_pView = view;
    }
    if (m_bCreating && HeldRuler()) {
        // A distance ruler is done at step 2 and an angle ruler at step 3, one step per press. The
        // last point is not set here: hovering has already written it into the ruler.
        ++m_nStep;
        if (m_pDistanceRuler) {
            if (m_nStep == 1) {
                m_SnapEvent.SetReferencePoint(m_SnapEvent.GetSnappedPoint());
                m_SnapEvent.SetGuideOrigin(m_SnapEvent.GetSnappedPoint());
            } else if (m_nStep >= 2) {
                FinishRuler();
            }
        } else if (m_nStep >= 3) {
            FinishRuler();
        }
    } else if (!m_bCreating && m_nStep == -1) {
        m_SnapEvent.SetSnapMode(kVerticesAndEdges);
        SnapAt(event, HeldRuler());
        auto* ruler = dynamic_cast<CsgRuler*>(m_SnapEvent.GetPickedNode());
        if (!ruler) {
            ruler = m_host.RulerAtPoint(event.m_pView, m_host.WindowPoint(event));
        }
        if (ruler && ruler != HeldRuler()) {
            TakeRuler(ruler);
            m_host.SelectEntity(ruler);
        }
    }
    if (m_bOwnsRuler && !m_bCreating && HeldRuler()) {
        // Which extremity is under the cursor: A, then B or C, then D.
        CsgRuler* ruler = HeldRuler();
        const CztVect2<std::int32_t> at = m_host.WindowPoint(event);
        const V3 points[3] = {
            ruler->LocalToWorldPoint(ruler->GetPointA()),
            ruler->LocalToWorldPoint(m_pDistanceRuler ? ruler->GetPointB() : ruler->GetPointC()),
            ruler->LocalToWorldPoint(ruler->GetPointD())};
        const int count = m_pDistanceRuler ? 2 : 3;
        m_nStep = -1;
        for (int i = 0; i < count; ++i) {
            if (PixelDistance(view->WorldToPixel(points[i]), at) < view->GetSnappingTolerance()) {
                m_nStep = i;
                // The fixed point of the drag: for a distance ruler the opposite end, so grabbing
                // index 0 takes points[1]; for an angle ruler always the apex, points[0].
                m_basePoint = points[count == 2 ? 1 - i : 0];
                break;
            }
        }
    }
    m_host.Redraw();
    UpdateState();
}

void CdvRulerTool::OnMouseHover(const CztToolEvent& event) {
    CdvTool::OnMouseHover(event);
    if (!m_bCreating || !HeldRuler()) {
        return;
    }
    CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView);
    if (!view) {
        return;
    }
    if (m_nStep >= 1) {
        // Where nothing snaps, the next point keeps the depth of the first one.
        CsgRuler& r = *HeldRuler();
        m_SnapEvent.SetPlanePoint(*view, r.LocalToWorldPoint(r.GetPointA()));
    }
    // The new ruler's points snap onto what the tool's panel asks for (all targets by default):
    // onto markers and faces too, not only onto the vertices and edges a picked ruler's ends take.
    SetSnapView(view);
    ApplySnapSettings(event, m_host.GetToolProperties(GetKind()));
    SnapAt(event, HeldRuler());
    const V3 p = m_SnapEvent.GetSnappedPoint();
    if (m_pDistanceRuler) {
        CsgRuler& r = *m_pDistanceRuler;
        // Before the first press both ends follow the cursor and the length is zero; afterwards A
        // is kept and only B moves.
        const V3 a = m_nStep == 0 ? p : r.LocalToWorldPoint(r.GetPointA());
        r.SetPointsAB(r.WorldToLocalPoint(a), r.WorldToLocalPoint(p));
    } else {
        CsgRuler& r = *m_pAngleRuler;
        if (m_nStep == 0) {
            // The apex and both arms follow until the apex is placed.
            r.SetPointsAB(r.WorldToLocalPoint(p), r.WorldToLocalPoint(p));
            r.SetPointC(r.WorldToLocalPoint(p));
            r.SetPointD(r.WorldToLocalPoint(p));
        } else if (m_nStep == 1) {
            // With the apex placed, both arms swing together until the next press fixes C; after
            // that only D moves.
            r.SetPointC(r.WorldToLocalPoint(p));
            r.SetPointD(r.WorldToLocalPoint(p));
        } else {
            r.SetPointD(r.WorldToLocalPoint(p));
        }
    }
    PublishValue();
    m_host.Redraw();
}

void CdvRulerTool::OnMouseDrag(const CztToolEvent& event) {
    m_bDragging = true;
    CsgRuler* ruler = HeldRuler();
    if (m_nStep < 0 || m_bCreating || !ruler) {
        return;
    }
    CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView);
    if (!view) {
        return;
    }
    OnConstraintKey();
    m_SnapEvent.SetPlanePoint(*view, m_basePoint);
    m_SnapEvent.SetReferencePoint(m_basePoint);
    const CdvkToolProperties* properties = m_host.GetToolProperties(GetKind());
    // Guides are rebuilt on each drag event, so switching axis snapping with the S key takes
    // effect at the next move.
    m_SnapEvent.ClearGuides();
    if (properties && properties->GetRulerFlag() && m_bAxisSnap) {
        m_SnapEvent.SetGuideOrigin(m_basePoint);
    }
    m_SnapEvent.SetSnapMode(kVerticesAndEdges);
    SnapAt(event, ruler);
    const V3 p = ruler->WorldToLocalPoint(m_SnapEvent.GetSnappedPoint());
    if (m_pDistanceRuler) {
        if (m_nStep == 0) {
            ruler->SetPointsAB(p, ruler->GetPointB());
        } else {
            ruler->SetPointsAB(ruler->GetPointA(), p);
        }
    } else if (m_nStep == 0) {
        ruler->SetPointsAB(p, p);
    } else if (m_nStep == 1) {
        ruler->SetPointC(p);
    } else {
        ruler->SetPointD(p);
    }
    // The entity changes in place, outside the undo history.
    m_host.MarkModified();
    PublishValue();
    m_host.Redraw();
}

void CdvRulerTool::OnMouseRelease(const CztToolEvent& event) {
    CdvTool::OnMouseRelease(event);
    m_bDragging = false;
    UpdateState();
    // At steps 0 and 1 the snapping state is kept: the reference point and guide set by a distance
    // ruler's first press must last until its second.
    if (m_nStep > 1 || m_nStep == -1) {
        m_SnapEvent.Reset();
        m_SnapEvent.SetPickedElement({});
    }
}

void CdvRulerTool::OnKeyPress(const CztToolEvent& event) {
    CdvTool::OnKeyPress(event);
    if (!m_host.SnapViewOf(event.m_pView)) {
        return;
    }
    if (event.IsKey(kKeyDelete)) {
        if (m_pDistanceRuler && m_bOwnsRuler) {
            m_pDistanceRuler = nullptr;
        }
        m_host.Redraw();
    } else if (event.IsKey(kKeyS)) {
        m_bAxisSnap = !m_bAxisSnap;
    } else if (event.IsKey(kKeyBackspace) && m_bCreating) {
        // An angle ruler goes back one point, from step 2 to 1 with C loose again; a distance
        // ruler goes to 0, where A follows the cursor again.
        m_nStep = m_pAngleRuler ? std::max(m_nStep - 1, 0) : 0;
        UpdateState();
    } else if (event.IsKey(kKeyReturn)) {
        // Starts the current mode over: a half-placed ruler is freed and, in modes 1 and 2, a
        // fresh one is allocated.
        SetMode(m_nMode);
        m_host.ClearEntitySelection();
        UpdateState();
    }
}

void CdvRulerTool::Draw(CztView* view) {
    CdvTool::Draw(view);
    CsgRuler* ruler = HeldRuler();
    auto* toolView = dynamic_cast<CdvToolView*>(view);
    CsgDrawContext* context = toolView ? toolView->GetDrawContext() : nullptr;
    if (!ruler || !context || !context->GetCamera()) {
        return;
    }
    // An edited ruler of the scene draws itself with the scene; the tool draws its own one.
    if (m_bOwnsRuler) {
        return;
    }
    context->GetCamera()->PushGLMatrices();
    ruler->Draw(*context, nullptr);
    CsgCamera::PopGLMatrices();
}
