/*
 * Sets the fixed-function OpenGL state for what the renderer draws with its built-in materials,
 * from locators and manipulators to plain meshes, depth-only fills and the selection overlay. A
 * pass runs Begin, then ApplyTo before each entity, then End; Begin pushes GL attributes and End
 * pops them, so the two must pair on the same GL context. The simpler materials share BeginOverlay
 * and have little left to do per entity. The default, wireframe and selection materials go through
 * the base class's Apply and Update methods, which remember the last values set and so spare GL
 * calls while the view's settings stay the same.
 */
#include "scenegraph/material/sgDisplayMaterials.h"

#include "scenegraph/sgDrawContext.h"

#include <GL/gl.h>

#include <array>

namespace {

// GL_CURRENT_BIT saves the current colour, GL_ENABLE_BIT the switches that BeginOverlay flips and
// GL_COLOR_BUFFER_BIT the blend state, so the colour that ApplyTo sets does not outlast End.
constexpr GLbitfield kOverlayMask = GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT;
// Also saves the line width and line stipple, the polygon state with face culling, and the depth
// function and depth mask.
constexpr GLbitfield kWideMask = GL_CURRENT_BIT | GL_LINE_BIT | GL_POLYGON_BIT | GL_LIGHTING_BIT |
                                 GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT;

// Unlit, untextured, blended and depth-tested: the state of the glyph materials.
void BeginOverlay(GLbitfield mask) {
    // The push must come first: a switch flipped before it would be saved as the outer state, and
    // the matching glPopAttrib would not undo it.
    glPushAttrib(mask);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
}

// glPolygonStipple reads 32 by 32 bits, which is 128 bytes at 4 bytes a row. i / 4 is the row:
// bytes 0 to 3 are row 0 and get 0xAA, byte 5 is in row 1 and gets 0x55. The two patterns are each
// other's complement, so set bits never touch along a row or a column.
const std::array<std::uint8_t, 128> kCheckerboard = [] {
    std::array<std::uint8_t, 128> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = (i / 4) % 2 == 0 ? 0xAA : 0x55;
    }
    return rows;
}();

} // namespace

// Runs after the CsgMaterial constructor, so the name given here replaces the general one set
// there.
CsgDisplayMaterial::CsgDisplayMaterial(const char16_t* name) {
    m_sName = CztString(name);
    SetFlag(0, false);
    SetFlag(1, false);
}

CsgLocatorMaterial::CsgLocatorMaterial() : CsgDisplayMaterial(u"Locator Material") {
    m_colors[0] = CsgColor3(128, 128, 255);
    m_colors[1] = CsgColor3(0, 0, 128);
}
void CsgLocatorMaterial::Begin(CsgDrawContext& /*context*/) { BeginOverlay(kOverlayMask); }
void CsgLocatorMaterial::End(CsgDrawContext& /*context*/) { glPopAttrib(); }
void CsgLocatorMaterial::ApplyTo(CsgDrawContext& context) {
    glPointSize(m_fPointSize);
    SetPortColor(context, m_colors[0]);
}

CsgCameraMaterial::CsgCameraMaterial() : CsgDisplayMaterial(u"Camera Material") {
    m_colors[0] = CsgColor3(255, 0, 0);
}
void CsgCameraMaterial::Begin(CsgDrawContext& /*context*/) { BeginOverlay(kOverlayMask); }
void CsgCameraMaterial::End(CsgDrawContext& /*context*/) { glPopAttrib(); }
void CsgCameraMaterial::ApplyTo(CsgDrawContext& context) {
    glLineWidth(m_fLineWidth);
    SetPortColor(context, m_colors[0]);
}

CsgFaceNormalsMaterial::CsgFaceNormalsMaterial() : CsgDisplayMaterial(u"Face Normals Material") {
    m_colors[0] = CsgColor3(0, 200, 0);
}
void CsgFaceNormalsMaterial::Begin(CsgDrawContext& /*context*/) { BeginOverlay(kWideMask); }
void CsgFaceNormalsMaterial::End(CsgDrawContext& /*context*/) { glPopAttrib(); }
void CsgFaceNormalsMaterial::ApplyTo(CsgDrawContext& context) {
    glPointSize(m_fPointSize);
    glLineWidth(m_fLineWidth);
    SetPortColor(context, m_colors[0]);
}

CsgToolMaterial::CsgToolMaterial() : CsgDisplayMaterial(u"Tool Material") {
    m_colors[0] = CsgColor3(0, 0, 255);
}
void CsgToolMaterial::Begin(CsgDrawContext& /*context*/) { BeginOverlay(kOverlayMask); }
void CsgToolMaterial::End(CsgDrawContext& /*context*/) { glPopAttrib(); }
void CsgToolMaterial::ApplyTo(CsgDrawContext& context) { SetPortColor(context, m_colors[0]); }

CsgGuidingLinesMaterial::CsgGuidingLinesMaterial() : CsgDisplayMaterial(u"Guiding Lines Material") {
    m_colors[0] = CsgColor3(0, 0, 255);
}
void CsgGuidingLinesMaterial::Begin(CsgDrawContext& /*context*/) { BeginOverlay(kOverlayMask); }
void CsgGuidingLinesMaterial::End(CsgDrawContext& /*context*/) { glPopAttrib(); }
void CsgGuidingLinesMaterial::ApplyTo(CsgDrawContext& context) { SetPortColor(context, m_colors[0]); }

CsgManipulatorMaterial::CsgManipulatorMaterial() : CsgDisplayMaterial(u"Manipulator Material") {
    m_colors[0] = CsgColor3(255, 0, 0);
    m_colors[1] = CsgColor3(0, 255, 0);
    m_colors[2] = CsgColor3(0, 0, 255);
    m_colors[3] = CsgColor3(0, 255, 255);
    m_colors[4] = CsgColor3(255, 255, 0);
}
// Points into a constant of static lifetime: the caller neither frees nor changes it.
const std::uint8_t* CsgManipulatorMaterial::GetPolygonStipple() { return kCheckerboard.data(); }
void CsgManipulatorMaterial::Begin(CsgDrawContext& context) {
    BeginOverlay(kWideMask);
    // glPushAttrib saves GL state only, so the context's own culling flag is kept by hand. There
    // is one slot for it: a second Begin before End would overwrite the saved value with the false
    // set below.
    m_bSavedCullFaces = context.IsCullFaces();
    context.SetCullFaces(false);
}
void CsgManipulatorMaterial::End(CsgDrawContext& context) {
    // The context's flag goes back before the pop, so the GL state pushed by Begin has the last
    // word over whatever this call sets.
    context.SetCullFaces(m_bSavedCullFaces);
    glPopAttrib();
}
// Sets no colour, since the handles differ in colour; the drawing code has to choose one of the
// five. The stipple patterns are only loaded here and show where GL_LINE_STIPPLE or
// GL_POLYGON_STIPPLE is enabled.
void CsgManipulatorMaterial::ApplyTo(CsgDrawContext& /*context*/) {
    glPointSize(m_fPointSize);
    glLineWidth(m_fWidth);
    glPolygonStipple(kCheckerboard.data());
    // With factor 1 each bit covers one pixel, lowest bit first, so 0x0F0F draws four pixels,
    // skips four and repeats.
    glLineStipple(1, kLineStipple);
}

CsgDefaultMaterial::CsgDefaultMaterial() : CsgDisplayMaterial(u"Default Material") {}
void CsgDefaultMaterial::Begin(CsgDrawContext& context) {
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT |
                 GL_COLOR_BUFFER_BIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    // These must be Apply calls, not Update calls. End pops the shade model and blending in GL but
    // leaves the remembered values alone, so an Update could see no difference and leave GL in its
    // popped state.
    ApplyLineWidth(context, 0.0f);
    ApplyPointSize(context, 0.0f);
    ApplyShadeModel(context);
    ApplyBlend(context);
}
void CsgDefaultMaterial::End(CsgDrawContext& /*context*/) { glPopAttrib(); }
void CsgDefaultMaterial::ApplyTo(CsgDrawContext& context) {
    UpdateLineWidth(context, 0.0f);
    UpdatePointSize(context, 0.0f);
    UpdateShadeModel(context);
    // The colour depends on the blend state, so it is sent only when that was set. ApplyBlend in
    // Begin raises the flag, so the first entity gets the colour; for the next one UpdateBlend
    // returns false and the colour still current in GL serves.
    if (!UpdateBlend(context)) {
        return;
    }
    const CsgColor3 colour = CsgDrawContext::GetDefaultObjectColor();
    if (context.IsTransparent()) {
        glColor4ub(colour.red, colour.green, colour.blue, static_cast<GLubyte>(context.GetImageOpacity()));
    } else {
        SetPortColor(context, colour);
    }
}

CsgWireframeMaterial::CsgWireframeMaterial() : CsgDisplayMaterial(u"Wireframe Material") {
    m_bDrawsOwnEntities = false;
}
void CsgWireframeMaterial::Begin(CsgDrawContext& context) {
    glPushAttrib(GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_COLOR_MATERIAL);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    ApplyLineWidth(context, 0.0f);
    ApplyPointSize(context, 0.0f);
    // Depth writes go on while colour writes are off. The mask belongs to GL_COLOR_BUFFER_BIT, so
    // End turns colour writes back on.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Back faces have to fill the depth buffer too, so that open or inward-facing surfaces still
    // hide what lies behind them.
    glDisable(GL_CULL_FACE);
}
void CsgWireframeMaterial::End(CsgDrawContext& /*context*/) { glPopAttrib(); }
void CsgWireframeMaterial::ApplyTo(CsgDrawContext& context) {
    UpdateLineWidth(context, 0.0f);
    UpdatePointSize(context, 0.0f);
    SetPortColor(context, CsgDrawContext::GetWireframeColor());
}

CsgSelectionMaterial::CsgSelectionMaterial() : CsgDisplayMaterial(u"Selection Material") {
    m_bDrawsOwnEntities = false;
}
void CsgSelectionMaterial::Begin(CsgDrawContext& context) {
    glPushAttrib(GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_COLOR_MATERIAL);
    // Set directly and not through ApplyBlend, which would turn blending off whenever the view is
    // not transparent.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    ApplyLineWidth(context, context.GetThickLineWidth());
    ApplyPointSize(context, context.GetLargePointSize());
    ApplyDepthTest(context);
}
void CsgSelectionMaterial::End(CsgDrawContext& /*context*/) { glPopAttrib(); }
void CsgSelectionMaterial::ApplyTo(CsgDrawContext& context) {
    UpdateLineWidth(context, context.GetThickLineWidth());
    UpdatePointSize(context, context.GetLargePointSize());
    UpdateDepthTest(context);
    const CsgColor3 colour = CsgDrawContext::GetSelectionColor();
    // Alpha 100 of 255 is about 0.39, so the blend function mixes some 39 percent selection colour
    // with 61 percent of what is already drawn.
    glColor4ub(colour.red, colour.green, colour.blue, kAlpha);
}
