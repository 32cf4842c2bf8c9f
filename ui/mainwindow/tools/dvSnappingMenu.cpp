/*
 * Draws a small tripod of three arrows and three rhombi over the view and finds which one lies
 * under the cursor. Open places it and resets its state; PickAt runs Pick, which renders the same
 * drawing in OpenGL selection mode, and asks for a redraw when the hovered item differs. That item
 * is the shared state: Draw enlarges it and ApplyTo hands it to the tool. Items 4 to 6 are arrows
 * and 7 to 9 rhombi, and the numbers double as selection names. Drawing and picking need a current
 * OpenGL context.
 */
#include "ui/mainwindow/tools/dvSnappingMenu.h"

#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgMatrix4.h"
#include "ui/mainwindow/tools/dvTool.h"

#include <GL/gl.h>

#include <cmath>

namespace {

// The tripod: arrows of length L, arrowheads of base W and height H, rhombi of half the arrows.
constexpr float kL = 0.8f;
// 0.866 and 0.5 are the cosine and sine of 30 degrees, so the side arrows slope down as in an
// isometric view and end at about (±0.69, -0.4).
constexpr float kSideX = kL * 0.866f;
constexpr float kSideY = -kL * 0.5f;
constexpr float kW = kL * 0.25f;
// The height of an equilateral triangle: a base of 0.2 gives about 0.173.
const float kH = std::sqrt(3.0f) * kW / 2.0f;
constexpr float kPX = kSideX / 2.0f;
constexpr float kPY = -kSideY / 2.0f;
constexpr float kPZ = kL / 2.0f;

struct Colour {
    GLubyte r, g, b;
};

// A rhombus shares its colour with the arrow that is not one of its sides: 9 lies between arrows 5
// and 6 and takes the red of 4.
Colour ItemColour(int item) {
    switch (item) {
    case 4:
    case 9:
        return {255, 0, 0};
    case 5:
    case 8:
        return {0, 255, 0};
    default:
        return {0, 0, 255};
    }
}

struct Point {
    float x, y;
};

// An arrow's line and its head.
struct Arrow {
    Point from, to;
    Point head[3];
};

Arrow ArrowOf(int item) {
    switch (item) {
    case 4:
        return {{0, 0},
                {kSideX, kSideY},
                {{kSideX, kSideY}, {kSideX - kW, kSideY}, {kSideX - kW / 2, kSideY + kH}}};
    case 5:
        return {{0, kL}, {0, 0}, {{0, kL}, {kW / 2, kL - kH}, {-kW / 2, kL - kH}}};
    default:
        return {{0, 0},
                {-kSideX, kSideY},
                {{-kSideX, kSideY}, {-kSideX + kW / 2, kSideY + kH}, {-kSideX + kW, kSideY}}};
    }
}

// Corners go round the outline, as GL_POLYGON needs, which also makes out[0] and out[2] opposite;
// ItemCentre depends on that.
void RhombusOf(int item, Point out[4]) {
    switch (item) {
    case 7:
        out[0] = {0, 0}, out[1] = {kPX, -kPY}, out[2] = {kPX, kPY}, out[3] = {0, kPZ};
        break;
    case 8:
        out[0] = {0, 0}, out[1] = {-kPX, -kPY}, out[2] = {0, -kPZ}, out[3] = {kPX, -kPY};
        break;
    default:
        out[0] = {0, 0}, out[1] = {-kPX, -kPY}, out[2] = {-kPX, kPY}, out[3] = {0, kPZ};
        break;
    }
}

} // namespace

void CdvSnappingMenu::Open(int anchorX, int anchorY) {
    m_anchorX = anchorX;
    m_anchorY = anchorY;
    m_bOpen = true;
    m_bChanged = false;
    m_nHoveredItem = kNone;
}

// Gives the centroid of an arrow's head or the middle of a rhombus's diagonal, in drawing units:
// about (0.17, 0.1) for item 7. Other numbers give the origin.
CztVect2<double> CdvSnappingMenu::ItemCentre(int item) {
    if (item >= 4 && item <= 6) {
        const Arrow a = ArrowOf(item);
        return {(a.head[0].x + a.head[1].x + a.head[2].x) / 3.0,
                (a.head[0].y + a.head[1].y + a.head[2].y) / 3.0};
    }
    if (item >= 7 && item <= 9) {
        Point p[4];
        RhombusOf(item, p);
        return {(p[0].x + p[2].x) / 2.0, (p[0].y + p[2].y) / 2.0};
    }
    return {0.0, 0.0};
}

void CdvSnappingMenu::SetupOrtho(CsgDrawContext& context) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    // Cancelling the camera's projection lets the same drawing serve on screen and under a pick matrix.
    if (const CsgCamera* camera = context.GetCamera()) {
        CsgMatrix4 inverse;
        camera->GetProjectionMatrix().Inverse(inverse);
        glMultMatrixd(inverse.m);
    }
    glOrtho(-1.1, 1.1, -1.1, 1.1, -1.1, 1.1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    GLint saved[4];
    glGetIntegerv(GL_VIEWPORT, saved);
    // Centred on the anchor across, with a quarter of the height below it: a kSize of 200 would
    // span 100 to each side, 50 below and 150 above. Pick builds the same rectangle and the two
    // must stay equal, or hits would be displaced.
    glViewport(m_anchorX - kSize / 2, m_anchorY - kSize / 4, kSize, kSize);
    Draw();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glViewport(saved[0], saved[1], saved[2], saved[3]);
}

void CdvSnappingMenu::Draw() {
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_POLYGON_BIT | GL_LINE_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_COLOR_BUFFER_BIT | GL_LIGHTING_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // With the depth test off the arrows draw over whatever is there and write no depth.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glLineWidth(2.0f);

    auto begin = [this](int item) {
        glPushMatrix();
        // Exactly one name is on the stack while an item is drawn, so the first name of a hit is
        // the item. Outside selection mode OpenGL ignores it.
        glPushName(static_cast<GLuint>(item));
        const Colour c = ItemColour(item);
        if (item == m_nHoveredItem) {
            // Scaling about the origin takes an arrow from 0.8 to 0.96, still inside the 1.1 limit
            // of the projection.
            glScalef(1.2f, 1.2f, 1.0f);
            glColor4ub(c.r, c.g, c.b, 255);
        } else {
            glColor4ub(c.r, c.g, c.b, 150);
        }
    };
    auto end = []() {
        glPopName();
        glPopMatrix();
    };

    for (int item : {5, 4, 6}) {
        // A hovered Y arrow thickens itself and the arrows after it.
        if (item == 5 && m_nHoveredItem == 5)
            glLineWidth(3.0f);
        begin(item);
        const Arrow a = ArrowOf(item);
        glBegin(GL_LINES);
        glVertex2f(a.from.x, a.from.y);
        glVertex2f(a.to.x, a.to.y);
        glEnd();
        glBegin(GL_TRIANGLES);
        for (const Point& p : a.head)
            glVertex2f(p.x, p.y);
        glEnd();
        end();
    }
    glPolygonOffset(2.0f, 2.0f);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_DEPTH_TEST);
    for (int item : {9, 7, 8}) {
        begin(item);
        Point p[4];
        RhombusOf(item, p);
        glBegin(GL_POLYGON);
        for (const Point& q : p)
            glVertex2f(q.x, q.y);
        glEnd();
        end();
    }
    glPopAttrib();
}

bool CdvSnappingMenu::Pick(CsgDrawContext& context, const CztVect2<std::int32_t>& window) {
    const CsgCamera* camera = context.GetCamera();
    // Cleared before drawing, so picking works on the unscaled shapes and a miss leaves no item
    // hovered.
    m_nHoveredItem = kNone;
    if (!camera)
        return false;
    camera->LoadGLMatrices();
    const std::int32_t viewport[4] = {m_anchorX - kSize / 2, m_anchorY - kSize / 4, kSize, kSize};
    // A context that never set its tolerance picks with the usual 10 pixels, not a zero square.
    const int tolerance = context.GetPickTolerance() > 0 ? context.GetPickTolerance() : 10;
    camera->LoadPickMatrices(context, window, viewport, tolerance);
    // OpenGL requires the select buffer to be set before selection mode is entered.
    glSelectBuffer(static_cast<GLsizei>(context.GetSelectBufferCapacity()), context.GetSelectBuffer());
    glRenderMode(GL_SELECT);
    glInitNames();
    SetupOrtho(context);
    // Leaving selection mode returns the number of hits, or a negative value if the buffer
    // overflowed, which counts as a miss below.
    const int hits = glRenderMode(GL_RENDER);
    std::uint32_t names[2] = {0, 0};
    if (hits <= 0 || !context.FindNearestHit(hits, names))
        return false;
    m_nHoveredItem = static_cast<int>(names[0]);
    return true;
}

bool CdvSnappingMenu::PickAt(CsgDrawContext& context, const CztVect2<std::int32_t>& widget,
                             const std::function<void()>& redraw) {
    const int before = m_nHoveredItem;
    const bool hit = Pick(context, context.ToWindowPoint(widget));
    // Moving off an item is a change too, since the hovered item then becomes kNone; staying on
    // the same one costs no redraw.
    if (m_nHoveredItem == before)
        return hit;
    m_bChanged = true;
    if (redraw)
        redraw();
    return hit;
}

// Does nothing unless the hovered item has changed since Open. After the cursor has left the
// items, the tool receives kNone.
void CdvSnappingMenu::ApplyTo(CdvTool& tool) const {
    if (m_bChanged)
        tool.ApplyMenuEntry(m_nHoveredItem);
}
