/*
 * Sets up a context on an offscreen surface, optionally with a frame buffer object, and reads
 * pixels and pictures back from it. m_bValid holds the outcome of the setup, and a null m_fbo
 * stands for a context without a frame buffer. PixelAt reads from whichever context is current, so
 * MakeCurrent has to come first after another one took over.
 */
#include "tests/support/offscreenGl.h"

#include "tests/support/glTestFormat.h"

#include <QDir>

#include <GL/gl.h>

#include <array>

OffscreenGl::OffscreenGl() : OffscreenGl(QSize()) {}

OffscreenGl::OffscreenGl(const QSize& size) {
    m_surface.setFormat(GlTestFormat());
    m_surface.create();
    m_context.setFormat(GlTestFormat());
    m_context.setShareContext(QOpenGLContext::globalShareContext());
    m_bValid = m_context.create() && m_context.makeCurrent(&m_surface);
    if (m_bValid && !size.isEmpty()) {
        m_fbo =
            std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::CombinedDepthStencil);
        m_bValid = m_fbo->bind();
        // A context's initial viewport follows the surface it was first made current on, not the
        // frame buffer.
        glViewport(0, 0, size.width(), size.height());
    }
}

OffscreenGl::~OffscreenGl() {
    // The frame buffer is a GL object of this context: deleted while it is current.
    m_context.makeCurrent(&m_surface);
    m_fbo.reset();
    m_context.doneCurrent();
}

void OffscreenGl::MakeCurrent() {
    m_context.makeCurrent(&m_surface);
    if (m_fbo) {
        m_fbo->bind();
    }
}

QSize OffscreenGl::GetSize() const { return m_fbo ? m_fbo->size() : QSize(); }

QImage OffscreenGl::Image() const { return m_fbo ? m_fbo->toImage() : QImage(); }

QColor OffscreenGl::PixelAt(int x, int y) const {
    if (m_fbo) {
        m_fbo->bind();
    }
    std::array<GLubyte, 4> rgba{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return QColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

bool OffscreenGl::SavePicture(const QString& name) const {
    const QImage image = Image();
    // Without a frame buffer the image is null and the result is false.
    return !image.isNull() && image.save(OutputPath(name));
}

QString OffscreenGl::OutputPath(const QString& name) {
    return QDir(QStringLiteral(KILVO_TEST_OUTPUT_DIR)).filePath(name);
}
