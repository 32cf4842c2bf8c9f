#pragma once

#include <QColor>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSize>
#include <QString>

#include <memory>

// An offscreen OpenGL context of GlTestFormat, current from construction to destruction,
// for the tests and benchmarks that draw. With a size it also draws into a frame buffer of that size
// (depth 24, stencil 8), bound, with the viewport set to it. Contexts share with Qt's global share
// context when the application asked for one (Qt::AA_ShareOpenGLContexts). Needs a Qt GUI
// application; GUI thread only.
class OffscreenGl {
public:
    // Only a context, drawing into the surface's own buffer.
    OffscreenGl();
    explicit OffscreenGl(const QSize& size);
    OffscreenGl(const OffscreenGl&) = delete;
    OffscreenGl& operator=(const OffscreenGl&) = delete;
    ~OffscreenGl();

    // The context is current and the frame buffer (when one was asked for) is bound.
    bool IsValid() const { return m_bValid; }
    // Makes the context current again and binds the frame buffer.
    void MakeCurrent();
    QOpenGLContext* GetContext() { return &m_context; }
    // Empty without a frame buffer.
    QSize GetSize() const;

    // The frame buffer read back, top row first; null without a frame buffer.
    QImage Image() const;
    // The colour of the frame buffer at window pixel (x, y), whose origin is the bottom left as in GL.
    QColor PixelAt(int x, int y) const;
    // Saves the frame buffer as a PNG file of the name in the test-output folder of the build tree.
    bool SavePicture(const QString& name) const;

    // Where a picture of the name goes.
    static QString OutputPath(const QString& name);

private:
    QOffscreenSurface m_surface;
    QOpenGLContext m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    bool m_bValid = false;
};
