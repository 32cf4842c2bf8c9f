/*
 * Turns mouse gestures over a locked photo view into locators and their markers. Hover and press
 * run UpdateMode, whose flags choose between a new locator, a marker for the current one and a
 * plain selection; a drag pans the loupe or arms a move, and the release fixes the position.
 * CommitNewLocator or CommitMarker then writes it through the locator kernel, with or without
 * automatic matching. m_bCommitted is cleared by a press and set by release, Escape and
 * deactivation, so one gesture stores at most once. After a commit the current locator is read
 * back from the host's selection.
 */
#include "markers/dvMarkerTool.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztElement.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "foundation/ztLog.h"
#include "foundation/ztTrace.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/dvMagnifier.h"
#include "markers/dvMarkerToolHost.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "markers/markersLog.h"
#include "numerics/camera/ztCamParam.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace {

bool Has(const CztToolEvent& event, int flag) { return (event.m_nFlags & flag) != 0; }
CztVect2<double> Position(const CztToolEvent& event) { return {double(event.m_nX), double(event.m_nY)}; }
CztVect2<double> PressPosition(const CztToolEvent& event) {
    return {double(event.m_nPressX), double(event.m_nPressY)};
}

// The wait cursor for the span of a commit, restored on every way out.
class WaitCursor {
public:
    explicit WaitCursor(CdvMarkerToolHost_Itf& host) : m_host(host) { m_host.BeginWaitCursor(); }
    ~WaitCursor() { m_host.EndWaitCursor(); }
    // A copy would end the wait cursor a second time, so the guard can't be copied.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    CdvMarkerToolHost_Itf& m_host;
};

// The markers of the locator's point in every photo, in marker database order: (photo, marker).
std::vector<std::pair<std::int32_t, CztMarker>> MarkersOf(const CsgLocator& locator) {
    std::vector<std::pair<std::int32_t, CztMarker>> markers;
    CztDatabase* database = locator.GetDatabase();
    if (!database) {
        return markers;
    }
    CztCombinationIterator it;
    database->GetMarkerDatabase().MarkersOfLocator(it, CztMarkerDatabase::kPlaneCode, 0, 0,
                                                   locator.GetPointId());
    for (; it.IsValid(); it.Next()) {
        markers.emplace_back(it.GetKeys()[2], *it.GetRecord());
    }
    return markers;
}

CztVect3<double> NodeTranslation(CsgLocator& node) { return node.GetTransform().GetTranslation(); }

// Where the ray meets the plane through point with normal; false when it runs along the plane.
bool IntersectRayPlane(const CztVect3<double>& origin, const CztVect3<double>& direction,
                       const CztVect3<double>& point, const CztVect3<double>& normal, CztVect3<double>& hit) {
    const double d = CztVect3<double>::Dot(normal, direction);
    if (d == 0.0) {
        return false;
    }
    // Solves origin + t * direction on the plane. With origin (0,0,0), direction (0,0,2), point
    // (0,0,1) and normal (0,0,1), d is 2, t is 0.5 and the hit is (0,0,1). A negative t is
    // accepted, so the hit can lie behind the origin.
    hit = origin + (CztVect3<double>::Dot(normal, point - origin) / d) * direction;
    return true;
}

} // namespace

// The host is used at once and is not owned: it must be non-null and outlive the tool.
CdvMarkerTool::CdvMarkerTool(CdvMarkerToolHost_Itf* host) : m_pHost(host) {
    SetKind(kKind);
    m_bAutoMatch = m_pHost->AutoMatchEnabled();
}

// Deletes the loupe directly, since it is created without a Qt parent that would free it.
// CloseLoupes would not do here: it leaves the loupe alone when the magnifier setting is off.
CdvMarkerTool::~CdvMarkerTool() { delete m_pMagnifier; }

CztLocatorKernel* CdvMarkerTool::Locators() const {
    CztLocatorKernel* kernel = m_pHost->Locators();
    // Being static, the guard is shared by all marker tools, so the warning is not repeated on
    // each mouse event. Callers still have to handle a null kernel.
    static CztLogOnce once;
    if (kernel == nullptr && once.First()) {
        qCWarning(lcMarkers) << "The marker tool runs without the locator kernel: it places no point";
    }
    return kernel;
}

bool CdvMarkerTool::IsPlanar(const CztShot* shot) const {
    return shot && shot->GetKind() == CztShot::kKindPlanar;
}

bool CdvMarkerTool::MatchShortcut(const CztToolEvent& event) {
    return Has(event, CztToolEvent::kLeftButton) && Has(event, CztToolEvent::kControl) &&
           !Has(event, CztToolEvent::kAlt) && !Has(event, CztToolEvent::kShift) &&
           m_pHost->ViewContext(event.m_pView) && m_pHost->IsPhotoLocked(event.m_pView) &&
           m_pHost->ViewHasImage(event.m_pView);
}

void CdvMarkerTool::UpdateCursorInImage(const CztToolEvent& event) {
    // With a loupe open the flag keeps its last value. The pointer's place then no longer tells
    // where the marker will go, and a drag must not stop because of it.
    if (!m_pHost->ViewContext(event.m_pView) || !m_pHost->IsPhotoLocked(event.m_pView) || m_pMagnifier) {
        return;
    }
    std::int32_t shotId = -1;
    CztShot* shot = m_pHost->ViewShot(event.m_pView, shotId);
    if (!IsPlanar(shot)) {
        return;
    }
    const CztVect2<double> p = m_pHost->WindowToPhoto(event.m_pView, Position(event));
    // The far edges are exclusive: in a photo 4000 pixels wide, x = 3999.9 is inside and x = 4000
    // is outside.
    m_bCursorInImage = p.x >= 0 && p.x < shot->GetImageWidth() && p.y >= 0 && p.y < shot->GetImageHeight();
}

// Decides what a click at this position would do. It starts from "new locator" and changes that
// only for a pickable locator under the pointer or a guide line close enough to snap to.
void CdvMarkerTool::UpdateMode(const CztToolEvent& event) {
    const CsgDrawContext* context = m_pHost->ViewContext(event.m_pView);
    if (!context) {
        return;
    }
    CsgLocator* current = m_pCurrentLocator;
    m_bSnappedOnGuide = false;
    m_bNewLocator = true;
    m_bAddMarker = false;
    m_bSelect = false;
    m_pHoverLocator = nullptr;
    // Returning this early skips picking and guide snapping, so Ctrl can place a new locator right
    // on top of an existing one. The in-image flag stays as UpdateCursorInImage left it.
    if (Has(event, CztToolEvent::kControl)) {
        return; // Ctrl+click always creates a new locator
    }
    m_bCursorInImage = true;
    m_pHost->SetHoverEntity(nullptr);
    std::int32_t shotId = -1;
    CztShot* shot = m_pHost->ViewShot(event.m_pView, shotId);
    if (!shot) {
        return;
    }
    const CztVect2<double> window = Position(event);
    if (IsPlanar(shot)) {
        const CztVect2<double> p = m_pHost->WindowToPhoto(event.m_pView, window);
        if (!(p.x >= 0 && p.x < shot->GetImageWidth() && p.y >= 0 && p.y < shot->GetImageHeight())) {
            m_bCursorInImage = false;
            return;
        }
    }
    CsgLocator* picked = nullptr;
    if (context->IsShowAllLocators() || context->IsShowLocators()) {
        picked = m_pHost->PickLocator(event.m_pView, window, kPickSize);
        // Reconstructed locators can be picked only while the view shows all locators; with just
        // the ordinary ones shown, the pick is dropped.
        if (picked && picked->IsReconstructed() && !context->IsShowAllLocators()) {
            picked = nullptr;
        }
        if (picked) {
            m_bNewLocator = false;
            m_bSelect = true;
            m_pHoverLocator = picked;
            m_pHost->SetHoverEntity(picked);
        }
    }
    // Each marker of the current locator in another photo defines a ray from that photo's camera,
    // on which the point should lie. The first ray that snaps to the pointer wins, in marker
    // database order. If none does, the "new locator" default stands.
    if (!picked && current && context->IsShowGuidingLines()) {
        CztDatabase* database = m_pHost->Database();
        for (const auto& [photo, marker] : MarkersOf(*current)) {
            CztShot* other = photo != shotId && database ? database->GetShot(photo) : nullptr;
            CztCamParam camera;
            if (!other || !other->m_camera.GetFrameParams(camera, -1)) {
                continue;
            }
            CdvSnapLine guide;
            guide.origin = camera.position;
            guide.direction = camera.PixelToWorldRay(marker.GetPosition());
            // A zero direction can't be normalized, so such a marker gives no guide.
            if (CztVect3<double>::Length(guide.direction) == 0.0) {
                continue;
            }
            CztVect3<double>::Normalize(guide.direction);
            if (!m_pHost->GuideSnaps(event.m_pView, window, guide)) {
                continue;
            }
            CdvSnapLine eye;
            if (!m_pHost->EyeRay(event.m_pView, window, eye.origin, eye.direction)) {
                continue;
            }
            // The guide and the eye ray through the pointer rarely meet exactly in space, so the
            // closest point of the two lines is taken.
            m_guidePoint = CdvSnapEvent::ClosestPointOfLines(guide, eye);
            m_guideDirection = guide.direction;
            m_bSnappedOnGuide = true;
            m_bAddMarker = true;
            m_bNewLocator = false;
            return;
        }
        return;
    }
    // A click on the current locator itself places its marker in this photo instead of starting
    // another locator.
    if (picked && picked == current) {
        m_bAddMarker = m_bCursorInImage;
        m_bNewLocator = false;
    } else if (picked) {
        // Another locator under the pointer is only to be selected. m_bMoveMarker is not among the
        // flags reset at the top, so a leftover move is cancelled here.
        m_bNewLocator = m_bAddMarker = m_bMoveMarker = false;
    } else {
        m_bNewLocator = m_bCursorInImage;
        m_bAddMarker = false;
    }
}

int CdvMarkerTool::GetCursor(const CztToolEvent& event) {
    // Checked before anything else: while the loupe is open its cross-hair stands for the pointer,
    // wherever the pointer is.
    if (m_bMagnifierEnabled && m_pMagnifier) {
        return kCursorHidden;
    }
    if (!m_pHost->ViewContext(event.m_pView)) {
        return -1;
    }
    UpdateCursorInImage(event);
    if (!m_pHost->IsPhotoLocked(event.m_pView) || !m_bCursorInImage) {
        return -1;
    }
    m_bViewHasPhoto = m_pHost->ViewHasImage(event.m_pView);
    if (!m_bViewHasPhoto) {
        return -1;
    }
    // Ctrl is tested here as well, because it can go down without a mouse move and the flags from
    // the last hover would then be out of date.
    if (m_bNewLocator || Has(event, CztToolEvent::kControl)) {
        return kCursorPoint;
    }
    if (m_bAddMarker || m_bMoveMarker) {
        return kCursorAddPoint;
    }
    return -1;
}

void CdvMarkerTool::OnMouseHover(const CztToolEvent& event) {
    // A pending warp leaves a move that the user did not make; hovering must not act on it.
    if (m_bIgnoreNextMove || !m_pHost->ViewContext(event.m_pView) || !m_pHost->IsPhotoLocked(event.m_pView)) {
        return;
    }
    CdvTool::OnMouseHover(event);
    UpdateMode(event);
    // The candidate ends up as the current locator while any locator is under the pointer, and as
    // null otherwise. OnMouseDrag needs it non-null to open a loupe for moving a marker.
    if (m_pDragCandidate != m_pCurrentLocator) {
        m_pHost->ScheduleRedrawOtherViews();
        m_pDragCandidate = m_pCurrentLocator;
    }
    if (!m_bSelect) {
        m_pDragCandidate = nullptr;
    }
}

void CdvMarkerTool::OnMousePress(const CztToolEvent& event) {
    m_bIgnoreNextMove = false;
    m_bPressed = false;
    if (Has(event, CztToolEvent::kRightButton)) {
        return;
    }
    m_bPressed = true;
    // Read once per press, so that drag, release and CloseLoupes all follow the same setting
    // during one gesture.
    m_bMagnifierEnabled = LoupePreferences().GetMagnifierEnable();
    m_bCommitted = false;
    if (!m_pHost->ViewContext(event.m_pView)) {
        return;
    }
    UpdateCursorInImage(event);
    if (!m_pHost->IsPhotoLocked(event.m_pView) || !m_bCursorInImage) {
        return;
    }
    // The view keeps the pointer until the release through Qt's implicit grab.
    m_virtualCursor = Position(event);
    m_pressPosition = PressPosition(event);
    // No loupe movement yet: a release without a drag in rendered mode commits exactly at the
    // press position.
    m_loupeOffset = {0.0, 0.0};
    m_bViewHasPhoto = m_pHost->ViewHasImage(event.m_pView);
    if (!m_bViewHasPhoto) {
        return;
    }
    UpdateMode(event);
    // Placing opens the loupe on the press itself. A plain selection opens none, and leaves the
    // three placing flags unset unless a drag follows.
    if (m_bNewLocator || m_bAddMarker) {
        if (m_bMagnifierEnabled) {
            ShowLoupe(event, false);
        }
    } else if (m_pHoverLocator) {
        m_pHost->SelectObject(m_pHoverLocator);
        m_pCurrentLocator = m_pHoverLocator;
    }
}

// Opens a loupe centred on the pointer, in image mode for a planar photo and in rendered mode for
// others. With fromDrag set, a planar loupe starts on the current locator's marker instead, if
// this photo has one.
void CdvMarkerTool::ShowLoupe(const CztToolEvent& event, bool fromDrag) {
    CsgDrawContext* context = m_pHost->ViewContext(event.m_pView);
    std::int32_t shotId = -1;
    CztShot* shot = m_pHost->ViewShot(event.m_pView, shotId);
    if (!context || !shot) {
        return;
    }
    CztPreferences_Itf& preferences = LoupePreferences();
    const int size = preferences.GetMagnifierSize();
    const int zoom = preferences.GetMagnifierZoom();
    CztVect2<double> centre = m_pHost->WindowToPhoto(event.m_pView, Position(event));
    const bool planar = IsPlanar(shot);
    if (fromDrag && m_pCurrentLocator && planar) {
        // The loupe opens on the marker being moved.
        if (const CztMarker* marker = m_pCurrentLocator->GetMarkerInShot(shotId)) {
            centre = marker->GetPosition();
        }
    }
    // The old loupe has to go first, since the next statement overwrites the only pointer to it.
    CloseLoupes();
    m_pMagnifier =
        new CdvMagnifier(nullptr, this, shot->GetImage(-1), shot, centre.x, centre.y, zoom, size, !planar);
    if (!planar) {
        // Must follow the assignment of m_pMagnifier: the 3D centre and the tool vector are
        // written straight into the loupe.
        m_pMagnifier->SetImage(UpdateRenderedLoupe(event, false).get());
    }
    // Guides come from a locator's markers in other photos, and a new locator has none yet.
    if (!m_bNewLocator) {
        if (planar) {
            m_pMagnifier->SetGuides(m_pHost->GuideSegments(event.m_pView), context);
        } else {
            std::vector<CdvLoupeSegment3D> segments3D;
            std::vector<CdvGuidingSegment> segments;
            ComputeLoupeGuides(segments3D, segments);
            m_pMagnifier->SetGuides3D(segments3D, segments, context);
        }
    }
    m_pMagnifier->resize(size, size);
    // Centres the loupe on the pointer: with size 256 and the pointer at (500, 400), the corner
    // asked for is (372, 272) in the view.
    m_pMagnifier->PlaceOnScreen(
        m_pHost->MapToGlobal(event.m_pView, QPoint(event.m_nX - size / 2, event.m_nY - size / 2)));
    // Qt hides a widget when its window flags change, so show() has to come after this.
    m_pMagnifier->setWindowFlags(m_pMagnifier->windowFlags() | Qt::FramelessWindowHint |
                                 Qt::WindowStaysOnTopHint);
    m_pMagnifier->show();
}

void CdvMarkerTool::CloseLoupes() {
    if (!m_bMagnifierEnabled || !m_pMagnifier) {
        return;
    }
    // Escape reaches here from inside the loupe's own key handler: hide it now, free it later.
    m_pMagnifier->hide();
    m_pMagnifier->deleteLater();
    // Cleared at once although the object lives on until the event loop deletes it; from here on
    // the tool counts as having no loupe.
    m_pMagnifier = nullptr;
}

void CdvMarkerTool::OnLoupeEscape() {
    // Makes the release that is still to come store nothing, and keeps further dragging from
    // opening the loupe again.
    m_bCommitted = true;
    CloseLoupes();
}

CsgDrawContext* CdvMarkerTool::LoupeViewContext() const { return m_pHost->CurrentViewContext(); }
QWidget* CdvMarkerTool::LoupeViewWidget() const { return m_pHost->CurrentViewWidget(); }
CztPreferences_Itf& CdvMarkerTool::LoupePreferences() { return m_pHost->Preferences(); }

bool CdvMarkerTool::IsSceneInManualStitch() const { return m_pHost->IsSceneInManualStitch(); }

// Replaces the accumulated pointer position. The flag tells the next rendered drag not to add its
// own movement or warp the pointer, and to leave the loupe's image alone once.
void CdvMarkerTool::SetVirtualCursor(const CztVect2<double>& position) {
    m_virtualCursor = position;
    m_loupeOffset = {0.0, 0.0};
    m_bCursorMovedByLoupe = true;
}

void CdvMarkerTool::WarpPointer(const CztView* view, const CztVect2<double>& window) {
    // Truncated the same way as the integer position sent to the host, so the resulting mouse
    // event can be compared for equality: 312.7 becomes 312 in both.
    m_warpTarget = {std::trunc(window.x), std::trunc(window.y)};
    m_pHost->SetCursorPos(m_pHost->MapToGlobal(view, QPoint(int(window.x), int(window.y))));
}

// With a loupe, the pointer is put back on the press position after each step, so each event
// carries only the movement since the last one. Planar loupes pan by that step; rendered ones add
// it up in m_virtualCursor.
void CdvMarkerTool::OnMouseDrag(const CztToolEvent& event) {
    if (!m_pHost->ViewContext(event.m_pView) || !m_pHost->IsPhotoLocked(event.m_pView)) {
        return;
    }
    UpdateCursorInImage(event);
    if (!m_bCursorInImage || !m_bViewHasPhoto) {
        return;
    }
    if (m_bIgnoreNextMove && m_bMagnifierEnabled && m_pMagnifier) {
        // Cleared before the comparison, so at most one event is skipped per warp.
        m_bIgnoreNextMove = false;
        // Where the platform ignores warps (Wayland) the next move is a real one and counts.
        if (Position(event) == m_warpTarget) {
            return;
        }
    }
    const bool rendered = m_pMagnifier && m_pMagnifier->IsRendered();
    if (rendered && !m_bCursorMovedByLoupe) {
        // Pressed at (200, 150) and now at (205, 150), the virtual cursor moves 5 to the right.
        // The pointer then returns to (200, 150), and that echo must be ignored.
        m_virtualCursor += Position(event) - m_pressPosition;
        WarpPointer(event.m_pView, m_pressPosition);
        m_bIgnoreNextMove = true;
    }
    const int dx = event.m_nX - event.m_nPressX;
    const int dy = event.m_nY - event.m_nPressY;
    // Without a loupe nothing needs updating during the drag: the release takes the marker from
    // the pointer's own position.
    if (!m_bMagnifierEnabled) {
        if (m_pCurrentLocator) {
            m_bMoveMarker = true;
        }
        return;
    }
    if (rendered) {
        const std::unique_ptr<CztImage> image = UpdateRenderedLoupe(event, true);
        if (!m_bNewLocator) {
            std::vector<CdvLoupeSegment3D> segments3D;
            std::vector<CdvGuidingSegment> segments;
            ComputeLoupeGuides(segments3D, segments);
            m_pMagnifier->SetGuides3D(segments3D, segments, m_pHost->ViewContext(event.m_pView));
            m_pMagnifier->PanBy(dx, dy);
        }
        if (m_bCursorMovedByLoupe) {
            m_bCursorMovedByLoupe = false;
        } else {
            m_pMagnifier->SetImage(image.get());
        }
    } else if (m_pMagnifier) {
        m_pMagnifier->PanBy(dx, dy);
        // Its echo lands on the press position and pans by nothing, so it needs no skipping.
        m_pHost->SetCursorPos(m_pHost->MapToGlobal(event.m_pView, QPoint(event.m_nPressX, event.m_nPressY)));
    } else if (!m_bCommitted && m_pDragCandidate && dx * dx + dy * dy > 4) {
        // Reached only after more than 2 pixels of movement: (2, 0) gives 4 and is still a click,
        // (2, 1) gives 5 and starts the move. The small jitter of a click thus doesn't shift a
        // marker.
        ShowLoupe(event, true);
        m_bMoveMarker = true;
    }
}

// Takes the final position while the loupe still exists, closes the loupe, then commits unless
// Escape or deactivation has already ended the gesture.
void CdvMarkerTool::OnMouseRelease(const CztToolEvent& event) {
    if (!m_bPressed) {
        return;
    }
    m_bPressed = false;
    if (!m_pHost->ViewContext(event.m_pView)) {
        return;
    }
    UpdateCursorInImage(event);
    if (!m_pHost->IsPhotoLocked(event.m_pView) || !m_bCursorInImage ||
        Has(event, CztToolEvent::kRightButton)) {
        return;
    }
    std::int32_t shotId = -1;
    CztShot* shot = m_pHost->ViewShot(event.m_pView, shotId);
    // All three are false when the press merely selected a locator; the release then stores
    // nothing.
    const bool decided = m_bNewLocator || m_bAddMarker || m_bMoveMarker;
    m_bViewHasPhoto = m_pHost->ViewHasImage(event.m_pView);
    if (decided && m_bViewHasPhoto && shot) {
        CztMarker marker;
        double x = event.m_nX;
        double y = event.m_nY;
        if (IsPlanar(shot)) {
            CztVect2<double> p;
            if (m_bMagnifierEnabled) {
                if (!m_pMagnifier) {
                    return; // nothing to take the marker from
                }
                // The loupe's centre counts, not the pointer, which was held on the press position
                // during the drag. The warp then puts the pointer where the marker lands.
                p = m_pMagnifier->GetCenter();
                WarpPointer(event.m_pView, m_pHost->PhotoToWindow(event.m_pView, p));
            } else {
                p = m_pHost->WindowToPhoto(event.m_pView, Position(event));
            }
            marker = CztMarker(p.x, p.y, 0.0);
        } else {
            CztVect2<double> w = Position(event);
            if (m_bMagnifierEnabled) {
                // Applies the scaled movement from UpdateRenderedLoupe. Truncating makes the
                // projected position the very pixel the pointer is warped to: a press at 300 with
                // offset 12.6 gives 312.
                w = m_pressPosition + m_loupeOffset;
                w = {std::trunc(w.x), std::trunc(w.y)};
                WarpPointer(event.m_pView, w);
            }
            m_pHost->ProjectMarker(event.m_pView, w, *shot, marker);
        }
        x = marker.GetPosition().x;
        y = marker.GetPosition().y;
        if (m_bMagnifierEnabled) {
            CloseLoupes();
        }
        if (!m_bCommitted) {
            // Read again at each commit, as the setting may have changed since the tool was
            // created.
            m_bAutoMatch = m_pHost->AutoMatchEnabled();
            ZtTrace(u"%g %g\n", x, y);
            if (m_bNewLocator) {
                CommitNewLocator(marker, shotId, x, y);
            } else {
                CommitMarker(marker, shotId);
            }
        }
    }
    m_bCommitted = true;
}

void CdvMarkerTool::CommitNewLocator(const CztMarker& marker, std::int32_t photo, double x, double y) {
    {
        // The inner block restores the normal cursor before the selection is read back and the
        // views are redrawn.
        WaitCursor wait(*m_pHost);
        if (m_bAutoMatch) {
            AutoMatchMarker(x, y, photo, nullptr);
        } else {
            CreateLocatorAt(marker, photo);
        }
    }
    ResetCurrentLocator();
    m_pHost->RedrawViews();
}

void CdvMarkerTool::CommitMarker(const CztMarker& marker, std::int32_t photo) {
    CsgLocator* locator = m_pCurrentLocator;
    CztLocatorKernel* kernel = Locators();
    if (locator && kernel) {
        WaitCursor wait(*m_pHost);
        const std::int32_t id = locator->m_nId;
        // Done before markers are counted below, so a count of 1 means that the marker in this
        // photo is the locator's only one.
        if (!locator->GetMarkerInShot(photo)) {
            kernel->AddMarker(marker, photo, id);
        }
        const double x = marker.GetPosition().x;
        const double y = marker.GetPosition().y;
        // One marker fixes only a ray, so matches in other photos are looked for. With more
        // markers the position is worked out from all of them.
        if (m_bAutoMatch && locator->CountMarkers() == 1) {
            AutoMatchMarker(x, y, photo, locator);
            // For an existing locator the fallback in AutoMatchMarker only sets the node's
            // position, so the marker's new place is stored here.
            kernel->MoveMarker(marker, photo, id);
            ZtTrace(u"AddLocatorAutoMatched\n");
            ZtTrace(u"new: %g %g\n", x, y);
        } else {
            // Must come before the markers are collected, so that the observations hold the new
            // position and not the old one.
            kernel->MoveMarker(marker, photo, id);
            CztObservationMap observations;
            for (const auto& [shot, m] : MarkersOf(*locator)) {
                // Observations use whole pixels, cut towards zero: 1520.8 goes in as 1520.
                observations[shot] = {0.0, int(m.GetPosition().x), int(m.GetPosition().y)};
            }
            // The node's present position is the value MatchNewMarker starts with; what it leaves
            // in point is then stored as the locator's position.
            CztVect3<double> point = NodeTranslation(*locator);
            ZtTrace(u"MDB_MoveMarker\n");
            ZtTrace(u"old: %g %g %g\n", point.x, point.y, point.z);
            kernel->MatchNewMarker(point, observations);
            ZtTrace(u"new: %g %g %g\n", point.x, point.y, point.z);
            const double position[3] = {point.x, point.y, point.z};
            kernel->SetLocatorPosition(marker, photo, id, position);
        }
    }
    m_bMoveMarker = false;
    ResetCurrentLocator();
    m_pHost->RedrawViews();
}

bool CdvMarkerTool::CreateLocatorAt(const CztMarker& marker, std::int32_t photo) {
    CztLocatorKernel* kernel = Locators();
    if (!kernel) {
        return false;
    }
    const std::int32_t id = kernel->AddLocatorWithMarker(marker, photo, false);
    // A single marker gives no depth, so the new locator is put on the marker's ray at the
    // camera's default depth.
    return PlaceLocatorOnRay(marker.GetPosition().x, marker.GetPosition().y, id);
}

// Looks for the same spot in other photos and places the locator from the matches; a null locator
// means one has to be created. Without a usable match the point goes on the viewing ray and the
// user is asked for a second photo.
void CdvMarkerTool::AutoMatchMarker(double x, double y, std::int32_t photo, CsgLocator* locator) {
    CztDatabase* database = m_pHost->Database();
    CztLocatorKernel* kernel = Locators();
    CztShot* shot = database && photo != -1 ? database->GetShot(photo) : nullptr;
    if (!kernel || !shot || !shot->m_camera.IsCalibrated()) {
        return; // an uncalibrated photo places nothing by matching
    }
    // The observation map and the matcher use the element's serial, while the calls that store
    // markers take the photo's id; the two must not be swapped.
    const std::int32_t serial = ZtElementSerial(photo);
    CztObservationMap observations;
    CztVect3<double> point{0.0, 0.0, 0.0};
    // The matcher may fill the observations and still leave the point unwritten; only a written
    // point is placed.
    const bool written = kernel->SuggestMatches(serial, x, y, observations, point);
    if (written && !observations.empty()) {
        // Overwrites whatever the matcher may have entered for this photo, so the clicked position
        // takes part. It is cut to whole pixels here, while the stored marker keeps its fraction.
        observations[serial] = {0.0, int(x), int(y)};
        kernel->MatchNewMarker(point, observations);
        const double position[3] = {point.x, point.y, point.z};
        if (locator) {
            kernel->SetLocatorPosition(CztMarker(x, y, 0.0), photo, locator->m_nId, position);
        } else {
            kernel->CreateLocatorFromMarker(x, y, photo, position);
        }
        return;
    }
    m_pHost->ShowViewMessage(QStringLiteral("Place point in another image."));
    // An existing locator is reused; only a new one needs its marker added here.
    const std::int32_t id =
        locator ? locator->m_nId : kernel->AddLocatorWithMarker(CztMarker(x, y, 0.0), photo, false);
    PlaceLocatorOnRay(x, y, id);
}

// Puts the locator on the ray through pixel (x, y) of the current view's camera, so that view must
// be the one the pixel belongs to. An entity that is not a locator counts as success with nothing
// done; a missing camera gives false.
bool CdvMarkerTool::PlaceLocatorOnRay(double x, double y, std::int32_t entityId) {
    CztDatabase* database = m_pHost->Database();
    auto* node = database ? dynamic_cast<CsgLocator*>(database->GetEntity(entityId)) : nullptr;
    if (!node) {
        return true;
    }
    const CsgCamera* camera = m_pHost->CurrentViewCamera();
    if (!camera) {
        return false;
    }
    const CztVect3<double> centre = camera->LocalToWorldPoint({0.0, 0.0, 0.0});
    const CztVect3<double> q = camera->PixelToImagePlane({x, y});
    const double length = CztVect3<double>::Length(q - centre);
    if (length == 0.0) {
        return false;
    }
    // Scales the ray to the default depth: with the centre at the origin, q = (0, 3, -4) and depth
    // 10, the length is 5 and the locator lands at (0, 6, -8).
    node->GetTransform().SetTranslation(centre + (camera->GetDefaultImageDepth() / length) * (q - centre));
    return true;
}

void CdvMarkerTool::UpdateCurrentLocator() {
    CsgLocator* locator = m_pCurrentLocator;
    CztLocatorKernel* kernel = Locators();
    if (!locator || !kernel) {
        return;
    }
    WaitCursor wait(*m_pHost);
    // Triangulation needs at least two markers. A lone marker is sent through matching again,
    // which may also find the missing views.
    if (locator->CountMarkers() < 2) {
        for (const auto& [photo, marker] : MarkersOf(*locator)) {
            AutoMatchMarker(marker.GetPosition().x, marker.GetPosition().y, photo, locator);
        }
    } else {
        CztCollection<CsgLocator*> nodes;
        nodes.Append(locator);
        kernel->RetriangulateLocators(nodes);
    }
}

// Makes the first selected entity current if it is a locator, and sets null for an empty selection
// or any other entity.
void CdvMarkerTool::ResetCurrentLocator() {
    const std::vector<CztEntity*> selected = m_pHost->SelectedEntities();
    CztEntity* first = selected.empty() ? nullptr : selected.front();
    m_pCurrentLocator = dynamic_cast<CsgLocator*>(first);
    if (selected.size() > 1) {
        // Deselects everything including the first entity, which is why that one is selected again
        // afterwards.
        m_pHost->DeselectEntities(selected);
        m_pHost->SelectEntity(first);
    }
}

void CdvMarkerTool::OnKeyPress(const CztToolEvent& event) {
    if (event.IsKey(kKeyBackspace)) {
        m_pHost->ApplySelectedLocatorsToViewShot();
        UpdateCurrentLocator();
    }
    // The base class gets every key, Backspace included.
    CdvTool::OnKeyPress(event);
}

void CdvMarkerTool::Activate() {
    m_bCursorInImage = m_bNewLocator = true;
    m_bAddMarker = m_bMoveMarker = m_bCommitted = false;
    // Cuts a multiple selection down to its first entity, which is then deselected if it is a
    // locator. The tool thus starts with no current locator, and a first click on an empty spot
    // creates one.
    ResetCurrentLocator();
    if (m_pCurrentLocator) {
        m_pHost->DeselectEntity(m_pCurrentLocator);
    }
    m_pCurrentLocator = m_pHoverLocator = nullptr;
    m_SnapEvent.Reset();
    m_bSnappedOnGuide = false;
    CdvTool::Activate();
}

void CdvMarkerTool::Deactivate() {
    // Set before the loupe closes, so a release arriving after the tool was switched off commits
    // nothing.
    m_bCommitted = true;
    CloseLoupes();
    m_pHost->ClearKernelSelections();
    CdvTool::Deactivate();
}

// Tries three sources in turn: the node of a current locator for which GetPositionOrOrigin fails,
// the first selected locator for which it succeeds, and the host's scene snapping at the pointer.
bool CdvMarkerTool::SnappedPoint(const CztToolEvent& event, CztVect3<double>& point) {
    if (!m_pHost->ViewContext(event.m_pView)) {
        return false;
    }
    CztVect3<double> position;
    if (m_pCurrentLocator && !m_pCurrentLocator->GetPositionOrOrigin(position)) {
        point = NodeTranslation(*m_pCurrentLocator);
        return true;
    }
    const std::vector<CztEntity*> selected = m_pHost->SelectedEntities();
    auto* locator = selected.empty() ? nullptr : dynamic_cast<CsgLocator*>(selected.front());
    if (locator && locator->GetPositionOrOrigin(position)) {
        point = locator->LocalToWorldPoint({0.0, 0.0, 0.0});
        return true;
    }
    return m_pHost->SnapScenePoint(event.m_pView, Position(event), point);
}

// Converts the pointer's accumulated movement into the smaller movement of the loupe's centre, in
// window pixels for the release (m_loupeOffset) and as a world point for the loupe. It measures
// how much of the panorama 100 window pixels cover and scales by that.
std::unique_ptr<CztImage> CdvMarkerTool::UpdateRenderedLoupe(const CztToolEvent& event, bool /*fromDrag*/) {
    const CsgDrawContext* context = m_pHost->ViewContext(event.m_pView);
    const CsgCamera* camera = context ? context->GetCamera() : nullptr;
    std::int32_t shotId = -1;
    CztShot* shot = m_pHost->ViewShot(event.m_pView, shotId);
    if (!camera || !shot) {
        return nullptr;
    }
    const CztVect3<double> c = camera->LocalToWorldPoint({0.0, 0.0, 0.0});
    const CztVect3<double> v = camera->LocalToWorldVector({0.0, 0.0, -1.0});
    // An open loupe's own zoom goes before the preference, so the scale fits what is on screen.
    const double zoom = m_pMagnifier ? m_pMagnifier->GetZoom() : LoupePreferences().GetMagnifierZoom();
    const double width = shot->GetImageWidth();
    const double height = shot->GetImageHeight();
    // Meets the eye ray with a plane across the viewing direction v, through the point c + v in
    // front of the camera. It fails without an eye ray or when the ray runs along the plane.
    const auto onPlane = [&](const CztVect2<double>& window, CztVect3<double>& hit) {
        CztVect3<double> origin;
        CztVect3<double> direction;
        return m_pHost->EyeRay(event.m_pView, window, origin, direction) &&
               IntersectRayPlane(origin, direction, c + v, v, hit);
    };
    CztVect3<double> a;
    CztVect3<double> b;
    CztVect3<double> vc;
    // The second point lies 100 window pixels right of the press and serves as the yardstick. If
    // any ray misses, the loupe keeps its last centre.
    if (!onPlane(m_pressPosition, a) || !onPlane(m_pressPosition + CztVect2<double>{100.0, 0.0}, b) ||
        !onPlane(m_virtualCursor, vc)) {
        return nullptr;
    }
    // Azimuth and polar angle in single precision, as the panorama's pixels are laid out.
    const auto azimuth = [&c](const CztVect3<double>& y) {
        const CztVect3<double> d = y - c;
        return std::atan2(float(d.z), float(d.x)) + std::numbers::pi_v<float>;
    };
    const auto polar = [&c](const CztVect3<double>& y) {
        const CztVect3<double> d = y - c;
        return std::acos(float(d.y) / float(CztVect3<double>::Length(d)));
    };
    float dl = azimuth(b) - azimuth(a);
    // Azimuths run from 0 to a full turn, so the step to the right can cross the seam: from 6.2 to
    // 0.1 the difference is -6.1, and adding a turn gives about 0.18.
    if (azimuth(b) <= azimuth(a)) {
        dl += 2.0f * std::numbers::pi_v<float>;
    }
    const double dLambda = dl / (2.0 * std::numbers::pi);
    const double dPhi = std::fabs(polar(a) - polar(b));
    // With zoom 2, width 8000, dLambda 0.01 and dPhi 0 this is 2 * 4 * 8000 * 0.01 = 640.
    const double pixels = zoom * (4.0 * width * dLambda + 2.0 * height * dPhi / std::numbers::pi);
    CztVect3<double> r = a;
    // Guards the division below; with practically no extent the loupe stays on the press position.
    if (std::fabs(pixels) > 1e-10) {
        // For 640 pixels s is 0.15625, so 64 pixels of pointer movement shift the centre by 10.
        const double s = 100.0 / pixels;
        m_loupeOffset = (m_virtualCursor - m_pressPosition) * s;
        // Uses the same factor on the plane as in the window, so the 3D centre and the offset
        // committed on release move together.
        r = a + s * (vc - a);
    } else {
        m_loupeOffset = {0.0, 0.0};
    }
    if (m_pMagnifier) {
        m_pMagnifier->SetCenter3D(r);
        m_pMagnifier->SetToolVector(c);
    }
    return nullptr;
}
