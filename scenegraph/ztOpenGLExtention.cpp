#include "scenegraph/ztOpenGLExtention.h"

#include <QOpenGLContext>

#include <GL/gl.h>

#include <memory>

void CztOpenGLExtention::Probe() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    if (size > 0) {
        m_nMaxTextureSize = size;
    }
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    if (dims[0] > 0 && dims[1] > 0) {
        m_nMaxViewportWidth = dims[0];
        m_nMaxViewportHeight = dims[1];
    }
    m_bInitialised = true;
}

const CztOpenGLExtention& CztOpenGLExtention::Instance() {
    // The record of a probed context; destroyed at exit, which makes no GL call.
    static std::unique_ptr<CztOpenGLExtention> probed;
    if (probed) {
        return *probed;
    }
    if (!QOpenGLContext::currentContext()) {
        static const CztOpenGLExtention defaults;
        return defaults;
    }
    probed.reset(new CztOpenGLExtention);
    probed->Probe();
    return *probed;
}
