/*
 * Draws the small fixed shapes of the scene view with immediate-mode OpenGL, and lightens or
 * darkens colours. Most shapes live in display lists held in one static struct: the first call
 * builds a list and later calls replay it. The calls need a current GL context, and the same one
 * or one sharing its lists, until CsgDeletePrimitiveLists clears them. Colour is not part of the
 * lists, so the caller sets it beforehand.
 */
#include "scenegraph/sgPrimitives.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace {

// Zero means not built yet; OpenGL never hands out zero as a list name.
struct PrimitiveLists {
    GLuint circleFilled = 0;
    GLuint circleLine = 0;
    GLuint disk = 0;
    GLuint coneFrustum = 0;
    GLuint pointerFilled = 0;
    GLuint pointerLine = 0;
    GLuint markerFilled = 0;
    GLuint markerLine = 0;
    GLuint rectFrame = 0;
};

PrimitiveLists& Lists() {
    static PrimitiveLists lists;
    return lists;
}

// Replays the list, or builds it with the drawing: compiled and drawn at once when drawFirst, else
// only compiled.
template <typename Draw>
void CallOrBuild(GLuint& list, bool drawFirst, Draw draw) {
    // A replay ignores the drawing passed in, so values it captured count only in the call that
    // builds the list.
    if (list != 0) {
        glCallList(list);
        return;
    }
    list = glGenLists(1);
    // No list could be had: the shape is drawn directly whatever drawFirst says, and the next call
    // tries again.
    if (list == 0) {
        draw();
        return;
    }
    glNewList(list, drawFirst ? GL_COMPILE_AND_EXECUTE : GL_COMPILE);
    draw();
    glEndList();
}

// GL_POLYGON needs a convex outline, so concave figures must be passed in pieces. The loop closes
// itself; the first vertex is not repeated.
void DrawPolygonOrLoop(const double (*vertices)[2], int count, bool filled) {
    glBegin(filled ? GL_POLYGON : GL_LINE_LOOP);
    for (int i = 0; i < count; ++i) {
        glVertex3d(vertices[i][0], vertices[i][1], 0.0);
    }
    glEnd();
}

// Frees the quadric after use; if none can be allocated, nothing is drawn.
template <typename Quadric>
void WithQuadric(Quadric use) {
    GLUquadric* quadric = gluNewQuadric();
    if (!quadric) {
        return;
    }
    use(quadric);
    gluDeleteQuadric(quadric);
}

} // namespace

void CsgDrawUnitCircle(bool filled) {
    PrimitiveLists& lists = Lists();
    CallOrBuild(filled ? lists.circleFilled : lists.circleLine, true, [filled] {
        if (filled) {
            glBegin(GL_POLYGON);
            glNormal3d(0.0, 0.0, 1.0);
        } else {
            glBegin(GL_LINE_STRIP);
        }
        // Steps of 6 degrees: step 15 is 90 degrees, the point (0, 1). Step 60 repeats the start,
        // which closes the line strip.
        for (int step = 0; step <= 60; ++step) {
            const double a = step * 6.0 * std::numbers::pi / 180.0;
            glVertex3d(std::cos(a), std::sin(a), 0.0);
        }
        glEnd();
    });
}

// The outer radius is always 1, so innerRadius is a fraction of it and the size comes from the
// caller's matrix.
void CsgDrawUnitDisk(double innerRadius) {
    CallOrBuild(Lists().disk, true,
                [innerRadius] { WithQuadric([&](GLUquadric* q) { gluDisk(q, innerRadius, 1.0, 16, 10); }); });
}

void CsgDrawWireConeFrustum(double radius, double height) {
    CallOrBuild(Lists().coneFrustum, true, [radius, height] {
        WithQuadric([&](GLUquadric* q) {
            gluQuadricDrawStyle(q, GLU_LINE);
            // The wide end lies at z = 0: radius 1 gives 1.2 there and 1 at z = height. Eight
            // slices and one stack keep the wire sparse.
            gluCylinder(q, 1.2 * radius, radius, height, 8, 1);
        });
    });
}

void CsgDrawUnitTriangle(bool filled) {
    if (filled) {
        glBegin(GL_POLYGON);
        glNormal3d(0.0, 0.0, 1.0);
        glVertex3d(0.0, 1.0, 0.0);
        glVertex3d(-0.5, 0.0, 0.0);
        glVertex3d(0.5, 0.0, 0.0);
    } else {
        // The strip runs from one base corner over the apex to the other and leaves the base open.
        glBegin(GL_LINE_STRIP);
        glVertex3d(0.5, 0.0, 0.0);
        glVertex3d(0.0, 1.0, 0.0);
        glVertex3d(-0.5, 0.0, 0.0);
    }
    glEnd();
}

void CsgDrawPointerGlyph(bool filled) {
    static const double kVertices[3][2] = {{0.0, 0.0}, {-0.5, 1.1}, {-1.1, 0.5}};
    PrimitiveLists& lists = Lists();
    GLuint& list = filled ? lists.pointerFilled : lists.pointerLine;
    // Must be read before CallOrBuild, which fills in the list and would make a first call look
    // like a replay.
    const bool replay = list != 0;
    CallOrBuild(list, false, [filled] { DrawPolygonOrLoop(kVertices, 3, filled); });
    if (replay && filled) {
        glNormal3d(0.0, 0.0, 1.0);
    }
}

void CsgDrawMarkerSymbol(bool filled) {
    // Three convex pieces, symmetric about the line y = -x, with the tip at the origin. Placing
    // the symbol therefore means translating to the point it marks.
    static const double kHead[3][2] = {{0.0, 0.0}, {-0.5, 0.7}, {-0.7, 0.5}};
    static const double kBar[4][2] = {{-0.3, 0.9}, {-0.5, 1.1}, {-1.1, 0.5}, {-0.9, 0.3}};
    static const double kShaft[4][2] = {{-0.6, 1.0}, {-1.2, 1.6}, {-1.6, 1.2}, {-1.0, 0.6}};
    PrimitiveLists& lists = Lists();
    CallOrBuild(filled ? lists.markerFilled : lists.markerLine, false, [filled] {
        DrawPolygonOrLoop(kHead, 3, filled);
        DrawPolygonOrLoop(kBar, 4, filled);
        DrawPolygonOrLoop(kShaft, 4, filled);
    });
}

void CsgDrawThumbnailMarkerBadge(double left, double top, double height) {
    // Saves what is changed below: the blend switch, line width, colour and blend function.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glLineWidth(0.5f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const auto symbol = [&](bool filled) {
        glPushMatrix();
        // Vertices are scaled by 16 first and then moved, so the offsets are in the caller's
        // units: left 0, top 0 and height 100 put the tip at (22, 90).
        glTranslated(left + 22.0, top + height - 10.0, 0.0);
        glScaled(16.0, 16.0, 1.0);
        CsgDrawMarkerSymbol(filled);
        glPopMatrix();
    };
    glColor4f(0.0f, 1.0f, 0.0f, 0.5f);
    symbol(true);
    glColor4f(0.0f, 0.0f, 0.0f, 0.6f);
    symbol(false);
    glPopAttrib();
}

void CsgDrawRectFrame(double left, double top, double right, double bottom) {
    CallOrBuild(Lists().rectFrame, false, [=] {
        constexpr double r = 0.15;
        // The signs turn the corner arcs inwards whichever way the axes run. With left 0, right 1,
        // top 0 and bottom 1, sy is -1 and the top-left arc is centred on (0.15, 0.15).
        const double sx = right >= left ? 1.0 : -1.0;
        const double sy = top >= bottom ? 1.0 : -1.0;
        // Corner points, the inner centres of their arcs and the unit directions to the arc ends,
        // walking top-left, top-right, bottom-right, bottom-left.
        struct Corner {
            double cx, cy, u1x, u1y, u2x, u2y;
        };
        const Corner corners[4] = {
            {left + sx * r, top - sy * r, -sx, 0.0, 0.0, sy},
            {right - sx * r, top - sy * r, 0.0, sy, sx, 0.0},
            {right - sx * r, bottom + sy * r, sx, 0.0, 0.0, -sy},
            {left + sx * r, bottom + sy * r, 0.0, -sy, -sx, 0.0},
        };
        // The squares of each pair add up to 1, so the points lie on the arc, at about 0, 35, 55
        // and 90 degrees. Four per corner give 16 vertices, and the polygon joins the arcs with
        // straight edges.
        const double kWeights[4][2] = {{1.0, 0.0},
                                       {std::sqrt(2.0 / 3.0), std::sqrt(1.0 / 3.0)},
                                       {std::sqrt(1.0 / 3.0), std::sqrt(2.0 / 3.0)},
                                       {0.0, 1.0}};
        glBegin(GL_POLYGON);
        for (const Corner& c : corners) {
            for (const auto& w : kWeights) {
                glVertex3d(c.cx + r * (w[0] * c.u1x + w[1] * c.u2x), c.cy + r * (w[0] * c.u1y + w[1] * c.u2y),
                           0.0);
            }
        }
        glEnd();
    });
}

void CsgDeletePrimitiveLists() {
    PrimitiveLists& lists = Lists();
    // A list added to PrimitiveLists must be added here too. Zeroing the name makes the next draw
    // build the list anew instead of calling a deleted one.
    for (GLuint* list :
         {&lists.circleFilled, &lists.circleLine, &lists.disk, &lists.coneFrustum, &lists.pointerFilled,
          &lists.pointerLine, &lists.markerFilled, &lists.markerLine, &lists.rectFrame}) {
        if (*list != 0) {
            glDeleteLists(*list, 1);
            *list = 0;
        }
    }
}

// Averages each channel with white: 0 becomes 127, 100 becomes 177 and 255 stays. The sum is an
// int, so it cannot wrap at 8 bits.
CsgColor3 CsgLightenColor(const CsgColor3& colour) {
    const auto lighten = [](std::uint8_t c) {
        return static_cast<std::uint8_t>((c + 255) / 2);
    };
    return CsgColor3(lighten(colour.red), lighten(colour.green), lighten(colour.blue));
}

// Halves each channel, rounding down: 255 becomes 127 and 1 becomes 0.
CsgColor3 CsgDarkenColor(const CsgColor3& colour) {
    return CsgColor3(static_cast<std::uint8_t>(colour.red / 2), static_cast<std::uint8_t>(colour.green / 2),
                     static_cast<std::uint8_t>(colour.blue / 2));
}
