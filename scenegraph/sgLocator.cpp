/*
 * Draws one scene point as a dot with an optional name, picks it by point or rectangle, and
 * answers questions about its record and its markers in photos. Record and markers are looked up
 * by the node's database and point id on each call, so nothing is cached and changes show at once.
 * The point is the origin of the node's frame, which is why drawing uses (0, 0, 0) and picking
 * transforms it to world space. Picks try the point first, then its marker in the current camera's
 * shot, with a separate test by direction for panoramas.
 */
#include "scenegraph/sgLocator.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "foundation/ztMessageServer.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"

#include <GL/gl.h>

#include <cmath>

namespace {

constexpr int kLocatorNameMessage = 15000000;
// The photo-view outline factors: the single-precision 1.4 and its square.
constexpr float kInner = 1.4f;
constexpr float kOuter = kInner * kInner;

using Vect = CztVect3<double>;

double Dot(const Vect& a, const Vect& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vect Cross(const Vect& a, const Vect& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Draws at the local origin, so the node's matrix must be in force. It leaves its size and colour
// set, and each call sets both anew.
void Point(const CsgColor3& colour, float size) {
    glPointSize(size);
    glColor3ub(colour.red, colour.green, colour.blue);
    glBegin(GL_POINTS);
    glVertex3d(0.0, 0.0, 0.0);
    glEnd();
}

CztMultiKey MarkerKey(std::int32_t shotId, std::int32_t pointId) {
    return {CztMarkerDatabase::kPlaneCode, 0, shotId, pointId};
}

} // namespace

CsgLocator::CsgLocator(CztDatabase* database) : m_pDatabase(database) {
    m_sName = CztLabel::GetLabel(kLocatorNameMessage);
    SetCanShowHide(true);
}

// The id -1 means that no point is attached. Callers must handle null, which they read in
// different ways: GetPositionOrOrigin accepts it, while IsReconstructed answers false.
CztLocator* CsgLocator::GetPointRecord() const {
    if (m_pDatabase == nullptr || m_nPointId == -1) {
        return nullptr;
    }
    return m_pDatabase->GetLocator(m_nPointId);
}

bool CsgLocator::IsReconstructed() const {
    const CztLocator* record = GetPointRecord();
    return record != nullptr && (record->m_nKind == 1 || record->m_nKind == 3);
}

bool CsgLocator::IsPointLocked() const {
    const CztLocator* record = GetPointRecord();
    return record != nullptr && record->m_nOrigin == 1;
}

// A node without a record still succeeds and so can be drawn and picked; only a record that lacks
// a position fails, and then out is untouched.
bool CsgLocator::GetPositionOrOrigin(CztVect3<double>& out) const {
    const CztLocator* record = GetPointRecord();
    if (record != nullptr && !record->m_bHasPosition) {
        return false;
    }
    out = {};
    return true;
}

// The label set in the constructor serves only while there is no record; a record's name wins even
// if it is empty.
CztString CsgLocator::GetName() const {
    const CztLocator* record = GetPointRecord();
    return record != nullptr ? record->m_sName : m_sName;
}

bool CsgLocator::HasMarkers() const { return CountMarkers() > 0; }

int CsgLocator::CountMarkers() const {
    if (m_pDatabase == nullptr || m_nPointId == -1) {
        return 0;
    }
    CztCombinationIterator it;
    m_pDatabase->GetMarkerDatabase().MarkersOfLocator(it, CztMarkerDatabase::kPlaneCode, 0, 0, m_nPointId);
    int count = 0;
    for (; it.IsValid(); it.Next()) {
        ++count;
    }
    return count;
}

// Acts only while the origin is 0, so a second call changes nothing. The value 1 is written first
// and stands if no marker matches, even with no markers at all. For states 3, 6, 0 the loop passes
// 3, sets 2 at 6 and stops before the last. IsPointLocked then reports true for 1 and false for 2.
void CsgLocator::ClassifyOrigin() {
    CztLocator* record = GetPointRecord();
    if (record == nullptr || record->m_nOrigin != 0) {
        return;
    }
    record->m_nOrigin = 1;
    CztCombinationIterator it;
    m_pDatabase->GetMarkerDatabase().MarkersOfLocator(it, CztMarkerDatabase::kPlaneCode, 0, 0, m_nPointId);
    for (; it.IsValid(); it.Next()) {
        const std::int32_t type = it.GetRecord()->m_nState;
        if (type == 0 || type == 6) {
            record->m_nOrigin = 2;
            return;
        }
    }
}

CztMarker* CsgLocator::GetMarkerInShot(std::int32_t shotId) const {
    if (m_pDatabase == nullptr || m_nPointId == -1) {
        return nullptr;
    }
    CztMarkerDatabase& markers = m_pDatabase->GetMarkerDatabase();
    const CztMultiKey key = MarkerKey(shotId, m_nPointId);
    return markers.Contains(key) ? &markers.At(key) : nullptr;
}

CztMarker* CsgLocator::GetMarkerInCamera(const CsgCamera& camera) const {
    return camera.GetShotIndex() == -1 ? nullptr : GetMarkerInShot(camera.GetShotIndex());
}

// A 3D marker's coordinates are returned as they are. A flat one goes from pixel to the camera's
// image plane, to world space, and into this node's frame, so callers can apply LocalToWorldPoint
// to either kind.
bool CsgLocator::GetMarkerPoint(CztVect3<double>& out, const CsgCamera& camera) const {
    const CztMarker* marker = GetMarkerInCamera(camera);
    if (marker == nullptr) {
        return false;
    }
    if (marker->m_b3D) {
        out = marker->GetCoordinates();
        return true;
    }
    const Vect onPlane = camera.PixelToImagePlane(marker->GetPosition());
    out = WorldToLocalPoint(camera.LocalToWorldPoint(onPlane));
    return true;
}

// The position is fetched only for its success flag. Without a camera the point counts as visible
// if it has a position or no record.
bool CsgLocator::IsVisibleIn(const CsgDrawContext& context) const {
    const CsgCamera* camera = context.GetCamera();
    Vect origin;
    return (camera == nullptr || camera->IsFreeOrCalibrated()) && GetPositionOrOrigin(origin);
}

// Needed because a point behind the eye can still project onto a pixel. With the eye at the origin
// looking along -z, (0, 0, -5) gives 5 and passes, while (0, 0, 5) gives -5 and fails; a point
// level with the eye passes.
bool CsgLocator::IsInFront(const CsgDrawContext& context, const CztVect3<double>& world) const {
    const CsgCamera* camera = context.GetCamera();
    if (camera == nullptr) {
        return true;
    }
    const Vect eye = camera->LocalToWorldPoint({0, 0, 0});
    return Dot(world - eye, camera->LocalToWorldVector({0, 0, -1})) >= 0.0;
}

// Offsets of 3 and 4 pixels make a distance of 5, which a tolerance of 6 accepts and a tolerance
// of 5 rejects.
bool CsgLocator::IsNear(const CsgDrawContext& context, const CztVect3<double>& world,
                        const CztVect2<std::int32_t>& point) {
    const CztVect2<std::int32_t> p = context.WorldToPixel({world.x, world.y, world.z, 1.0});
    const double dx = static_cast<double>(p.x) - point.x;
    const double dy = static_cast<double>(p.y) - point.y;
    return context.GetPickTolerance() > std::sqrt(dx * dx + dy * dy);
}

void CsgLocator::DrawSelf(CsgDrawContext& context, CsgMaterial* material) {
    // The node draws only under a locator material, or under the selection material while it is
    // selected; passes with other materials leave it out.
    const bool selected = dynamic_cast<CsgSelectionMaterial*>(material) != nullptr && IsSelected();
    auto* locatorMaterial = dynamic_cast<CsgLocatorMaterial*>(material);
    if (locatorMaterial == nullptr && !selected) {
        return;
    }
    // A record of kind 0 hides both the dot and the name, whereas a missing record does not.
    if (const CztLocator* record = GetPointRecord(); record != nullptr && record->m_nKind == 0) {
        return;
    }
    if (context.IsPhotoLocked()) {
        DrawInPhotoView(context, selected, material);
    } else {
        Vect origin;
        if (GetPositionOrOrigin(origin)) {
            Point(m_colour, context.GetPointSize());
        }
    }
    DrawName(context, selected, material);
}

// Paints from back to front, the larger dot first. With a point size of 10, a selected or
// unreconstructed point gets black at 19.6 under a colour at 14, and a reconstructed one an
// outline at 14 under its own colour at 10.
void CsgLocator::DrawInPhotoView(CsgDrawContext& context, bool selected, CsgMaterial* material) {
    if (!IsVisibleIn(context)) {
        return;
    }
    const float p = context.GetPointSize();
    const bool reconstructed = IsReconstructed();
    if (selected || !reconstructed) {
        Point(CsgColor3(0, 0, 0), kOuter * p);
    } else {
        // An outline that stands out against the locator's own colour.
        const int mean = (m_colour.red + m_colour.green + m_colour.blue) / 3;
        // The default yellow (255, 255, 0) has a mean of 170 and gets a black outline; a dark blue
        // (0, 0, 127) has 42 and gets a white one.
        Point(mean < 127 ? CsgColor3(255, 255, 255) : CsgColor3(0, 0, 0), kInner * p);
    }
    if (selected) {
        Point(CsgDrawContext::GetSelectionColor(), kInner * p);
    } else if (reconstructed) {
        Point(m_colour, p);
    } else {
        Point(material != nullptr ? material->GetColor() : m_colour, kInner * p);
    }
}

// Checks visibility itself because DrawSelf calls it whether or not a dot was drawn.
void CsgLocator::DrawName(CsgDrawContext& context, bool selected, CsgMaterial* material) {
    CoglPort* port = context.GetPort();
    if (port == nullptr || !context.IsShowLocators() || !context.IsShowLocatorNames() ||
        !IsVisibleIn(context)) {
        return;
    }
    const CsgColor3 colour = selected ? CsgDrawContext::GetSelectionColor()
                                      : (material != nullptr ? material->GetSecondColor() : m_colour);
    glColor3ub(colour.red, colour.green, colour.blue);
    port->DrawText3D(0.0, 0.0, 0.0, GetName());
}

// With a point size of 5 this is a black dot of 18 under a selection-coloured one of 13. The rim
// is half the point size on each side, so it grows with the setting.
void CsgLocator::DrawSelected(CsgDrawContext& context) {
    if (!IsVisibleIn(context)) {
        return;
    }
    const float p = context.GetPointSize();
    Point(CsgColor3(0, 0, 0), 3 * p + 3);
    Point(CsgDrawContext::GetSelectionColor(), 2 * p + 3);
}

bool CsgLocator::PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned* pickKind,
                            void* /*extra*/) {
    if (pickKind != nullptr && *pickKind == kPickWithMarkers && !HasMarkers()) {
        return false;
    }
    if (IsVisibleIn(context)) {
        const Vect world = LocalToWorldPoint({0, 0, 0});
        if (IsInFront(context, world) &&
            rect.Contains(context.WorldToPixel({world.x, world.y, world.z, 1.0}))) {
            return true;
        }
    }
    const CsgCamera* camera = context.GetCamera();
    Vect markerPoint;
    // The marker counts only in a photo-locked view, and GetMarkerPoint runs last because it needs
    // the camera tested before it.
    if (!context.IsPhotoLocked() || camera == nullptr || m_pDatabase == nullptr ||
        !GetMarkerPoint(markerPoint, *camera)) {
        return false;
    }
    CztShot* shot = CsgCamera::GetShot(*camera, *m_pDatabase);
    if (shot == nullptr) {
        return false;
    }
    if (shot->GetKind() == CztShot::kKindPlanar) {
        const Vect world = LocalToWorldPoint(markerPoint);
        return rect.Contains(context.WorldToPixel({world.x, world.y, world.z, 1.0}));
    }
    // A panorama: the marker's direction must lie inside the pyramid of the rectangle's corners.
    const double h = context.GetViewportHeight();
    const Vect m = GetMarkerInShot(shot->m_nId)->GetCoordinates();
    const double xs[4] = {double(rect.left), double(rect.right), double(rect.left), double(rect.right)};
    const double ys[4] = {double(rect.top), double(rect.top), double(rect.bottom), double(rect.bottom)};
    Vect c[4];
    for (int i = 0; i < 4; ++i) {
        CztMarker corner;
        // The vertical coordinate is flipped for ProjectMarker: in a viewport 600 high, 100
        // becomes 500. PickAtPoint flips the cursor in the same way.
        context.ProjectMarker(corner, {xs[i], h - ys[i]}, *shot);
        c[i] = corner.GetCoordinates() - m;
    }
    // Corners are stored left-top, right-top, left-bottom, right-bottom, so 0, 1, 3, 2 walks round
    // the edge. Subtracting m does not change the products, so each sign tells on which side of
    // the plane through the centre and two corners the marker lies. All four must be negative, and
    // a marker exactly on a face is outside. A rectangle with left and right exchanged would turn
    // the signs and match nothing.
    return Dot(m, Cross(c[0], c[1])) < 0 && Dot(m, Cross(c[1], c[3])) < 0 && Dot(m, Cross(c[3], c[2])) < 0 &&
           Dot(m, Cross(c[2], c[0])) < 0;
}

bool CsgLocator::PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context,
                             CztVect3<double>& hitPoint, unsigned* pickKind, int* hitIndex) {
    const unsigned kind = pickKind != nullptr ? *pickKind : 0;
    if (!context.IsShowLocators() || (kind == kPickWithMarkers && !HasMarkers())) {
        return false;
    }
    // These kinds are not answered by locators; 5 and 6 are the segment and vertex kinds of
    // CsgLine.
    if (kind == 4 || kind == 5 || kind == 6 || kind == 8) {
        return false;
    }
    // Reports the node's own id, not the point id that GetPointId returns.
    auto hit = [&](const Vect& world) {
        hitPoint = world;
        if (hitIndex != nullptr) {
            *hitIndex = m_nId;
        }
        return true;
    };
    if (IsVisibleIn(context)) {
        const Vect world = LocalToWorldPoint({0, 0, 0});
        if (IsInFront(context, world) && IsNear(context, world, point)) {
            return hit(world);
        }
    }
    const CsgCamera* camera = context.GetCamera();
    Vect markerPoint;
    const bool hasMarker = camera != nullptr && GetMarkerPoint(markerPoint, *camera);
    if (kind != kPickByPosition && hasMarker && m_pDatabase != nullptr) {
        CztShot* shot = CsgCamera::GetShot(*camera, *m_pDatabase);
        if (shot != nullptr && shot->GetKind() != CztShot::kKindPlanar) {
            const CztMarker* marker = GetMarkerInShot(shot->m_nId);
            if (marker == nullptr) {
                return false;
            }
            const double h = context.GetViewportHeight();
            const double s = context.GetSnappingTolerance();
            CztMarker cursor;
            CztMarker moved;
            context.ProjectMarker(cursor, {double(point.x), h - point.y}, *shot);
            // Turns the pixel tolerance into a distance between directions at the cursor. The
            // shift goes along both axes, so a tolerance of 5 reaches about 7.07 pixels; comparing
            // squared lengths avoids the roots.
            context.ProjectMarker(moved, {point.x + s, h - point.y + s}, *shot);
            const Vect e = cursor.GetCoordinates();
            const Vect toMarker = e - marker->GetCoordinates();
            const Vect step = moved.GetCoordinates() - e;
            // A hit leaves the outputs alone: the marker has no world point in a panorama.
            return Dot(toMarker, toMarker) < Dot(step, step);
        }
        if (shot != nullptr) {
            const Vect world = LocalToWorldPoint(markerPoint);
            if (IsNear(context, world, point)) {
                return hit(world);
            }
        }
    }
    // Reached when the tests above found nothing. Without a marker it tries the node's origin,
    // even where IsVisibleIn ruled that out earlier. Panorama shots with a marker have already
    // returned.
    if (kind == kPickAtMarker) {
        const Vect world = LocalToWorldPoint(hasMarker ? markerPoint : Vect{});
        if (IsInFront(context, world) && IsNear(context, world, point)) {
            return hit(world);
        }
    }
    return false;
}
