/*
 * Draws meshes in one colour or with a texture, with a transparency of its own on top of the
 * view's opacity. Begin saves the GL state, and ApplyTo decides for each entity between a
 * textured, unlit surface and a plain, lit one. A file texture keeps a pointer back to its
 * material as owner; SetTexture and the destructor keep that link in step.
 */
#include "scenegraph/material/sgTexturableColorMaterial.h"

#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgTexture.h"

#include <GL/gl.h>

CsgTexturableColorMaterial::CsgTexturableColorMaterial() : m_color(0xFFFFFF) {}

CsgTexturableColorMaterial::~CsgTexturableColorMaterial() {
    if (auto* file = dynamic_cast<CsgFileTexture*>(m_color.GetTexture())) {
        // The texture may have been given to another material since, so the link is cut only when
        // it still points here.
        if (file->GetOwner() == this) {
            file->SetOwner(nullptr);
        }
        if (m_color.IsTextured()) {
            file->Unload();
        }
    }
}

void CsgTexturableColorMaterial::SetTexture(CsgTexture* texture) {
    // The texture given up must not point back at a material that may go before it.
    auto* old = dynamic_cast<CsgFileTexture*>(m_color.GetTexture());
    if (old != nullptr && old != texture && old->GetOwner() == this) {
        old->SetOwner(nullptr);
    }
    m_color.SetTexture(texture);
    // Only file textures record an owner; null or a texture of another type just replaces the old
    // one.
    if (auto* file = dynamic_cast<CsgFileTexture*>(texture)) {
        file->SetOwner(this);
    }
}

void CsgTexturableColorMaterial::SetExposureLevel(double level) {
    m_dExposureLevel = level;
    if (auto* file = dynamic_cast<CsgFileTexture*>(m_color.GetTexture())) {
        file->SetExposureOffset(static_cast<float>(level));
    }
}

void CsgTexturableColorMaterial::Begin(CsgDrawContext& context) {
    // GL_ENABLE_BIT and GL_TEXTURE_BIT let ApplyTo switch lighting and texturing and bind textures
    // freely; End brings back what was there.
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT |
                 GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_DEPTH_TEST);
    ApplyLineWidth(context, 0.0f);
    ApplyPointSize(context, 0.0f);
    ApplyShadeModel(context);
    ApplyBlend(context);
}

void CsgTexturableColorMaterial::End(CsgDrawContext& /*context*/) { glPopAttrib(); }

void CsgTexturableColorMaterial::ApplyTo(CsgDrawContext& context) {
    UpdateLineWidth(context, 0.0f);
    UpdatePointSize(context, 0.0f);
    UpdateShadeModel(context);
    UpdateBlend(context);
    const CsgColor3& colour = m_color.GetColor();
    // The material's opacity times the view's, which runs from 0 to 255: transparency 0.25 at
    // opacity 204 gives 0.75 * 204 / 255 = 0.6.
    const double alpha = (1.0 - m_dTransparency) * context.GetImageOpacity() / 255.0;
    const auto colourWithAlpha = [&] {
        glColor4f(static_cast<GLfloat>(colour.red / 255.0), static_cast<GLfloat>(colour.green / 255.0),
                  static_cast<GLfloat>(colour.blue / 255.0), static_cast<GLfloat>(alpha));
    };
    // Both paths set lighting and texturing outright, because the previous entity of the same pass
    // may have taken the other one.
    if (m_color.IsTextured() && context.IsShowTextures()) {
        glDisable(GL_LIGHTING);
        // A textured surface is see-through only where blending is on; a plain one whenever the
        // view's transparency is.
        if (context.IsTransparent()) {
            colourWithAlpha();
        } else {
            SetPortColor(context, colour);
        }
        auto* file = dynamic_cast<CsgFileTexture*>(m_color.GetTexture());
        // Without a loaded image the surface is drawn in its plain colour, still unlit.
        if (file != nullptr && file->GetImage() != nullptr) {
            glEnable(GL_TEXTURE_2D);
            file->Bind(context, GL_REPEAT, GL_LINEAR);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        return;
    }
    glEnable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    if (context.IsTransparencyEnabled()) {
        colourWithAlpha();
    } else {
        SetPortColor(context, colour);
    }
}
