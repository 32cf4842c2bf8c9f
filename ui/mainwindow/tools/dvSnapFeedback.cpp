// What the user sees of snapping, drawn with the view camera's matrices in place.
#include "ui/mainwindow/tools/dvSnapEvent.h"

#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/mesh/ztTopoMesh.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgMatrix4.h"

#include <GL/gl.h>

#include <charconv>
#include <cmath>
#include <numbers>

namespace {

using V3 = CztVect3<double>;

// Indexed with the same i as GetAxisColour in DrawAxisTripod, so the order has to stay X, Y, Z.
const V3 kAxes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

// The cast keeps only the low byte of alpha, so callers must stay within 0 to 255; 256 would come
// out fully transparent.
void Colour(const CsgColor3& c, int alpha) {
    glColor4ub(c.red, c.green, c.blue, static_cast<GLubyte>(alpha));
}

void Vertex(const V3& p) { glVertex3d(p.x, p.y, p.z); }

// Moves each channel halfway to white: 0 becomes 127, 100 becomes 177 and 255 stays 255. The sums
// are done in int, so they cannot wrap before the halving.
CsgColor3 Lightened(const CsgColor3& c) {
    return {static_cast<std::uint8_t>((c.red + 255) / 2), static_cast<std::uint8_t>((c.green + 255) / 2),
            static_cast<std::uint8_t>((c.blue + 255) / 2)};
}

// A zero vector comes back unchanged instead of being divided by its zero length, so the result is
// either a unit vector or zero.
V3 Normalised(V3 v) {
    if (V3::Length(v) > 0.0)
        V3::Normalize(v);
    return v;
}

// The camera's screen axes in world coordinates.
void ScreenAxes(const CsgDrawContext& context, V3& right, V3& up) {
    // Without a camera the world X and Y axes stand in, so callers still get two perpendicular
    // unit vectors.
    right = {1.0, 0.0, 0.0};
    up = {0.0, 1.0, 0.0};
    if (const CsgCamera* camera = context.GetCamera()) {
        // Normalising drops any scale in the camera's transform; callers multiply these axes by
        // lengths from PixelSizeAt, which would otherwise be stretched.
        right = Normalised(camera->LocalToWorldVector({1.0, 0.0, 0.0}));
        up = Normalised(camera->LocalToWorldVector({0.0, 1.0, 0.0}));
    }
}

// A frame whose z axis is the unit normal, placed at the origin: column-major for glMultMatrixd.
CsgMatrix4 PlaneFrame(const V3& normal, const V3& origin) {
    // The rotation that takes (0, 0, 1) onto the normal, about their common perpendicular.
    const V3 z{0.0, 0.0, 1.0};
    // The normal must have unit length, because the length of the cross product is then the sine
    // of the angle and the dot product its cosine. For the normal (1, 0, 0) the axis is (0, 1, 0)
    // with s = 1 and c = 0, and the third column of the rotation becomes (1, 0, 0), the normal
    // itself.
    V3 axis = V3::Cross(z, normal);
    const double s = V3::Length(axis);
    const double c = V3::Dot(z, normal);
    double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Near zero the normal is parallel to z and the axis has no usable direction to divide out. An
    // upward normal, and also a zero one, then keeps the identity.
    if (s > 1e-12) {
        axis = (1.0 / s) * axis;
        const double t = 1.0 - c;
        const double x = axis.x, y = axis.y, w = axis.z;
        const double rows[3][3] = {{t * x * x + c, t * x * y - s * w, t * x * w + s * y},
                                   {t * x * y + s * w, t * y * y + c, t * y * w - s * x},
                                   {t * x * w - s * y, t * y * w + s * x, t * w * w + c}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i][j] = rows[i][j];
    } else if (c < 0.0) {
        // Facing down: half a turn about x.
        r[1][1] = -1.0;
        // Negating y and z together keeps the determinant at +1, so the frame is turned and not
        // mirrored.
        r[2][2] = -1.0;
    }
    CsgMatrix4 frame;
    // Here r is indexed by row then column, while m runs down the columns, so r[0][2] lands in
    // m[8]. The bottom row is not written and has to come from the default constructor.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            frame.m[column * 4 + row] = r[row][column];
    frame.m[12] = origin.x;
    frame.m[13] = origin.y;
    frame.m[14] = origin.z;
    return frame;
}

} // namespace

// Opens its own glBegin/glEnd pair, so it must not be called between another pair.
void CdvSnapEvent::DrawSegment(const V3& a, const V3& b) {
    glBegin(GL_LINES);
    Vertex(a);
    Vertex(b);
    glEnd();
}

// Draws two strokes along the screen axes, each reaching 5 pixels to either side of the point. The
// point is in world coordinates, so the model-view matrix must hold the camera alone.
void CdvSnapEvent::DrawCross(CsgDrawContext& context, const V3& point, const CsgColor3& colour,
                             int alpha) const {
    if (!m_bCross)
        return;
    V3 at = point;
    // On a picked mesh the pixel size is measured at the centre of its bounding box, so in a still
    // view the cross keeps one size while the point moves over the mesh.
    if (const auto* mesh = dynamic_cast<const CsgMesh*>(GetPickedNode())) {
        const CsgBoundingBox box = const_cast<CsgMesh*>(mesh)->GetBoundingBox(false);
        at = mesh->LocalToWorldPoint(box.GetCentre());
    }
    const double size = context.PixelSizeAt(at, 5.0);
    V3 right, up;
    ScreenAxes(context, right, up);
    Colour(colour, alpha);
    DrawSegment(point - size * right, point + size * right);
    DrawSegment(point - size * up, point + size * up);
}

void CdvSnapEvent::DrawDistanceText(CsgDrawContext& context) const {
    CoglPort* port = context.GetPort();
    if (!port)
        return;
    const V3 snapped = GetSnappedPoint();
    const double distance = V3::Length(snapped - m_referencePoint);
    // Fixed decimals, whatever the user's locale.
    char digits[64];
    // A negative decimals setting counts as 0. With 2 decimals, 12.3456 gives "12.35". No
    // terminating null is written, which is why the string below is built from the range up to
    // result.ptr.
    const auto result = std::to_chars(digits, digits + sizeof digits, distance, std::chars_format::fixed,
                                      std::max(0, CsgDrawContext::GetDecimals()));
    // The text is anchored halfway between the reference point and the snapped point.
    const V3 middle = 0.5 * (snapped + m_referencePoint);
    glColor3ub(255, 255, 255);
    port->DrawText3D(middle.x, middle.y, middle.z, CztString(std::string(digits, result.ptr)));
}

void CdvSnapEvent::DrawLockLines(CsgDrawContext& context, int alpha) const {
    const V3 s = GetSnappedPoint();
    // Each line runs this far to both sides of the snapped point, about 300 pixels in total for a
    // unit direction.
    const double e = context.PixelSizeAt(s, 150.0);
    // Axis candidates stand in for the lock lines only when nothing is locked.
    const bool locked = HasConstraint();
    const std::vector<CdvSnapLine>& lines = locked ? m_lineLocks : m_axisCandidates;
    for (const CdvSnapLine& line : lines) {
        // Set again on each pass, because the branch for axis candidates ends by changing the
        // width.
        glLineWidth(2.0f);
        const V3 d = line.direction;
        // Polygons drawn by the dimension line calls show as outlines until the mode goes back to
        // fill below.
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        Colour(line.colour, alpha);
        context.DrawDimensionLine(s, s + e * d, 20.0, 3.0, false, true);
        context.DrawDimensionLine(s, s - e * d, 20.0, 3.0, false, true);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        if (locked) {
            // Locked lines get a second pass in a lighter colour over the same two spans, with the
            // last argument switched off.
            Colour(Lightened(line.colour), alpha);
            context.DrawDimensionLine(s, s + e * d, 20.0, 3.0, false, false);
            context.DrawDimensionLine(s, s - e * d, 20.0, 3.0, false, false);
        } else {
            glLineWidth(context.GetLineWidth() / 2.0f);
        }
    }
}

void CdvSnapEvent::DrawAxisTripod(CsgDrawContext& context, int alpha) const {
    const V3 s = GetSnappedPoint();
    // A snapped point equal to the default vector, the world origin, draws no tripod.
    if (s == V3())
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1.0f);
    const double w = context.PixelSizeAt(s, 500.0);
    const CsgTransformed* node = GetPickedNode();
    const bool onMesh = dynamic_cast<const CsgMesh*>(node) != nullptr;
    for (int i = 0; i < 3; ++i) {
        // On a mesh the arrows follow the mesh's own axes, with its scale normalised away so that
        // they keep their length on screen. Elsewhere they follow the world axes.
        const V3 d = onMesh ? Normalised(node->LocalToWorldVector(kAxes[i])) : kAxes[i];
        context.DrawArrow(s - w * d, s + w * d, 10.0, GetAxisColour(i), CsgDrawContext::GetWireframeColor(),
                          static_cast<std::uint8_t>(alpha));
    }
}

// Draws the grid and marker of the first plane lock only. It is not const because it stores the
// computed sizes in that lock.
void CdvSnapEvent::DrawPlaneGrid(CsgDrawContext& context) {
    if (m_planeLocks.empty())
        return;
    // The sizes are worked out once, from the zoom at the first drawing, and kept in world units.
    // Later zooming therefore makes the grid grow or shrink on screen until something clears the
    // flag.
    if (!m_planeLocks.front().computed) {
        const CdvSnapPlane& plane = m_planeLocks.front();
        m_planeLocks.front().gridSize = GridSizeFor(context.PixelSizeAt(plane.point, 500.0));
        m_planeLocks.front().markerSize = context.PixelSizeAt(plane.point, 50.0);
        m_planeLocks.front().computed = true;
    }
    const CdvSnapPlane& plane = m_planeLocks.front();
    // The stored plane coefficients need not have unit length, but PlaneFrame requires it.
    const V3 normal = Normalised({plane.plane.x, plane.plane.y, plane.plane.z});
    const double g = plane.gridSize;
    const double m = plane.markerSize;

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1.0f);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    CsgMatrix4 frame = PlaneFrame(normal, plane.point);
    glMultMatrixd(frame.m);
    Colour(GetConstraintColour(), 127);
    glBegin(GL_LINES);
    // Gives 21 lines each way, one tenth of the grid size apart: a size of 100 puts them at -100,
    // -90 and so on up to 100.
    for (int k = -10; k <= 10; ++k) {
        const double at = k * g / 10.0;
        glVertex3d(at, -g, 0.0);
        glVertex3d(at, g, 0.0);
        glVertex3d(-g, at, 0.0);
        glVertex3d(g, at, 0.0);
    }
    glEnd();
    // The grid's frame has to go before the marker's is applied, since glMultMatrixd would
    // otherwise stack the second frame on the first.
    glPopMatrix();

    // The marker sits where the snapped point falls on the plane.
    const V3 foot = ProjectPointOnPlane(plane.plane, GetSnappedPoint());
    const int orientation = plane.GetOrientation();
    const CsgColor3 red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
    // PlaneFrame carries its x axis to (0, 0, -1) for a normal along X, and its y axis to (0, 0,
    // -1) for a normal along Y, so the local axes do not always match the same world axes.
    const CsgColor3 xColour = orientation == 3 ? blue : red;
    const CsgColor3 yColour = orientation == 2 ? blue : green;
    glPushMatrix();
    frame = PlaneFrame(normal, foot);
    glMultMatrixd(frame.m);
    // The strokes run from 0.75 to 1.5 marker sizes on each side, which leaves the middle open.
    const double l = 1.5 * m;
    glBegin(GL_LINES);
    Colour(xColour, 150);
    glVertex3d(-l, 0.0, 0.0);
    glVertex3d(-l / 2.0, 0.0, 0.0);
    glVertex3d(l / 2.0, 0.0, 0.0);
    glVertex3d(l, 0.0, 0.0);
    Colour(yColour, 150);
    glVertex3d(0.0, -l, 0.0);
    glVertex3d(0.0, -l / 2.0, 0.0);
    glVertex3d(0.0, l / 2.0, 0.0);
    glVertex3d(0.0, l, 0.0);
    glEnd();

    // From here the marker size is the unit: the ring spans radii 0.7 to 1.0.
    glScaled(m, m, m);
    constexpr int kSegments = 32;
    glColor4ub(255, 255, 0, 60);
    glBegin(GL_TRIANGLE_STRIP);
    // The loop includes kSegments, so the last pair of vertices repeats the first and closes the
    // ring.
    for (int i = 0; i <= kSegments; ++i) {
        const double a = 2.0 * std::numbers::pi * i / kSegments;
        glVertex3d(0.7 * std::cos(a), 0.7 * std::sin(a), 0.0);
        glVertex3d(std::cos(a), std::sin(a), 0.0);
    }
    glEnd();
    // Small arrowheads on the ring, pointing out along the frame's axes.
    glScaled(0.5, 0.5, 0.5);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 4; ++i) {
        const double sx = i == 0 ? 1.0 : i == 1 ? -1.0 : 0.0;
        const double sy = i == 2 ? 1.0 : i == 3 ? -1.0 : 0.0;
        Colour(i < 2 ? xColour : yColour, 150);
        // With both scalings in force a unit here is half a marker size: the tip at 2.0 lies on
        // the ring's outer edge and the base at 1.6 lies at radius 0.8. For i = 0 the corners are
        // (2, 0), (1.6, -0.2) and (1.6, 0.2).
        glVertex3d(2.0 * sx, 2.0 * sy, 0.0);
        glVertex3d(1.6 * sx - 0.2 * sy, 1.6 * sy - 0.2 * sx, 0.0);
        glVertex3d(1.6 * sx + 0.2 * sy, 1.6 * sy + 0.2 * sx, 0.0);
    }
    glEnd();
    glPopMatrix();
}

void CdvSnapEvent::DrawFeedback(CsgDrawContext& context, int alpha) {
    // A picked locator suppresses the whole feedback when either locators or lines and rulers are
    // hidden. Returning before glPushAttrib keeps the attribute stack balanced.
    if (m_pickedElement.kind == CdvSnapElement::kLocator &&
        (!context.IsShowLocators() || !context.IsShowLinesAndRulers()))
        return;
    // The helpers change colour, line width, point size, blending, smoothing and polygon mode
    // without restoring them; this push and the pop at the end do it for them. Matrices are not
    // covered, so helpers that touch them push and pop their own.
    glPushAttrib(GL_CURRENT_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT |
                 GL_POLYGON_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1.0f);

    if (m_bTripod)
        DrawAxisTripod(context, 100);
    if (m_bDistanceText)
        DrawDistanceText(context);

    V3 right, up;
    ScreenAxes(context, right, up);
    for (const CdvSnapLine& line : m_axisCandidates) {
        const V3& o = line.origin;
        const double w = context.PixelSizeAt(o, 500.0);
        context.DrawArrow(o - w * line.direction, o + w * line.direction, 10.0, line.colour,
                          CsgDrawContext::GetWireframeColor(), static_cast<std::uint8_t>(alpha));
        const double r = context.PixelSizeAt(o, 12.0);
        Colour(line.colour, alpha);
        glBegin(GL_LINE_LOOP);
        for (int i = 0; i < 24; ++i) {
            const double a = 2.0 * std::numbers::pi * i / 24.0;
            // Building the circle from the screen axes makes it face the camera, with a radius of
            // 12 pixels at the line's origin.
            Vertex(o + r * std::cos(a) * right + r * std::sin(a) * up);
        }
        glEnd();
        DrawCross(context, m_candidatePoint, line.colour, alpha);
    }
    for (const CdvSnapLine& line : m_lineLocks) {
        const V3& o = line.origin;
        const double w = context.PixelSizeAt(o, 1000.0);
        context.DrawArrow(o - w * line.direction, o + w * line.direction, 10.0, m_lockColour,
                          GetConstraintColour(), static_cast<std::uint8_t>(alpha));
    }
    if (HasConstraint() || HasAxisCandidates())
        DrawLockLines(context, alpha);
    // One source supplies the cross: the locked point under a constraint, the candidate point
    // already drawn in the loop above when there are axis candidates, and the snapped point
    // otherwise.
    if (HasConstraint()) {
        DrawCross(context, m_lockedPoint, m_lockColour, alpha);
        if (m_bGrid)
            DrawPlaneGrid(context);
    } else if (!HasAxisCandidates()) {
        DrawCross(context, GetSnappedPoint(), GetConstraintColour(), alpha);
    }
    DrawPickedHighlight(context, alpha);
    glPopAttrib();
}

// Redraws the picked part thicker in a lightened selection colour. It sets line width, point size
// and smoothing without resetting them, relying on the caller's attribute push.
void CdvSnapEvent::DrawPickedHighlight(CsgDrawContext& context, int alpha) const {
    CsgTransformed* node = GetPickedNode();
    auto* locator = dynamic_cast<CsgLocator*>(node);
    auto* mesh = dynamic_cast<CsgMesh*>(node);
    auto* line = dynamic_cast<CsgLine*>(node);
    // Also covers having no picked node, since dynamic_cast of null gives null. Past this check, a
    // node that is neither locator nor mesh is a line.
    if (!locator && !mesh && !line)
        return;
    const CsgColor3 highlight = Lightened(CsgDrawContext::GetSelectionColor());
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Vertex positions are in the node's local frame, so its world matrix goes on top of the
    // camera's.
    const CsgMatrix4 world = node->GetWorldMatrix();
    glMultMatrixd(world.m);
    Colour(highlight, alpha);
    const int kind = m_pickedElement.kind;
    const int index = m_pickedElement.index;
    if (locator) {
        glLineWidth(2.0f * context.GetPointSize());
        locator->DrawSelf(context, nullptr);
    } else {
        glLineWidth(2.0f * context.GetLineWidth());
        if (mesh && context.IsSmoothLines()) {
            glEnable(GL_LINE_SMOOTH);
            glEnable(GL_POINT_SMOOTH);
        }
        // The same index is looked up as edge, vertex and face, though it belongs to one of them.
        // The kind decides below which result counts, so the lookups have to tolerate an index
        // meant for another kind.
        CztEdge* edge = mesh ? mesh->GetEdge(index) : line->GetEdge(index);
        CztVertex* a = nullptr;
        CztVertex* b = nullptr;
        if (edge)
            edge->GetEnds(a, b);
        CztVertex* vertex = mesh ? mesh->GetVertex(index) : line->GetVertex(index);
        CztFace* face = mesh ? mesh->GetFace(index) : nullptr;
        if (kind == CdvSnapElement::kVertex && vertex) {
            glPointSize(context.GetLargePointSize());
            glBegin(GL_POINTS);
            Vertex(vertex->m_position);
            glEnd();
        } else if (kind == CdvSnapElement::kEdge && a && b) {
            DrawSegment(a->m_position, b->m_position);
        } else if (kind == CdvSnapElement::kFace && face) {
            CztCollection<CztVertex*> vertices;
            face->CollectVertices(vertices);
            glBegin(GL_POLYGON);
            for (int i = 0; i < vertices.GetCount(); ++i)
                Vertex(vertices.At(i)->m_position);
            glEnd();
        } else if (line) {
            // A line without a matching vertex or edge is redrawn whole; a mesh in that case gets
            // no highlight.
            line->DrawSelf(context, nullptr);
        }
    }
    // The node's matrix must be gone before DrawCross, which takes the picked point in world
    // coordinates.
    glPopMatrix();
    if (mesh && (kind == CdvSnapElement::kEdge || kind == CdvSnapElement::kFace)) {
        // Half the line width, at half the selection colour's intensity.
        CsgColor3 marker = CsgDrawContext::GetSelectionColor();
        marker.Scale(0.5);
        glLineWidth(context.GetLineWidth() / 2.0f);
        DrawCross(context, m_pickedElement.point, marker, alpha);
    }
}
