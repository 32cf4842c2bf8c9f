/*
 * Sets up the GL state for the navigator's glyphs in Begin, gives the current colour in ApplyTo,
 * and puts the state back in End. Begin and End must come in pairs, since one pushes the attribute
 * stack and the other pops it.
 */
#include "ui/mainwindow/tools/dvPhotoNavMaterial.h"

#include "scenegraph/sgDrawContext.h"

#include <GL/gl.h>

CdvPhotoNavMaterial::CdvPhotoNavMaterial() : CsgDisplayMaterial(u"PhotoNav Material") {
    m_colors[0] = CsgColor3(228, 200, 200);
}

CsgMaterial* CdvPhotoNavMaterial::Create() { return new CdvPhotoNavMaterial; }

void CdvPhotoNavMaterial::Begin(CsgDrawContext& context) {
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT |
                 GL_CURRENT_BIT);
    glEnable(GL_LIGHTING);
    // Lets glColor calls drive the lit material, so the colour from ApplyTo, or one set later,
    // shows on shaded faces.
    glEnable(GL_COLOR_MATERIAL);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    ApplyLineWidth(context, m_fLineWidth);
    ApplyPointSize(context, m_fPointSize);

    // The light sits in eye space, so the glyphs shade alike whatever way the view turns.
    static const GLfloat kDiffuse[] = {0.2f, 0.2f, 0.2f, 1.0f};
    static const GLfloat kAmbient[] = {0.3f, 0.3f, 0.3f, 1.0f};
    static const GLfloat kPosition[] = {-1.0f, 1.0f, 1.0f, 1.0f};
    // GL transforms a light position by the modelview matrix current at the call, hence the
    // identity. The matrix is pushed and popped here because glPushAttrib does not save matrices.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glLightfv(GL_LIGHT1, GL_DIFFUSE, kDiffuse);
    glLightfv(GL_LIGHT1, GL_AMBIENT, kAmbient);
    glLightfv(GL_LIGHT1, GL_POSITION, kPosition);
    glPopMatrix();
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kAmbient);
    glEnable(GL_LIGHT1);

    // There is one saved value per material, so a second Begin before End would overwrite it.
    m_bSavedCullFaces = context.IsCullFaces();
    context.SetCullFaces(true);
}

void CdvPhotoNavMaterial::End(CsgDrawContext& context) {
    context.SetCullFaces(m_bSavedCullFaces);
    glPopAttrib();
}

void CdvPhotoNavMaterial::ApplyTo(CsgDrawContext& context) {
    ApplyDepthTest(context);
    ApplyLineWidth(context, m_fLineWidth);
    const CsgColor3& colour = m_colors[0];
    glColor3ub(colour.red, colour.green, colour.blue);
}
