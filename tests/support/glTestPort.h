#pragma once

#include "render/ztQglPort.h"
#include "tests/support/offscreenGl.h"

#include <QSize>

// The renderer's GL port over an offscreen context that draws into a frame buffer of the size
// (256 x 256 unless asked otherwise). Its texture table is the process's one, so every context of a
// test program that links the port shares one context group, as the views do.
class GlTestPort : public CztQglPort {
public:
    explicit GlTestPort(const QSize& size = QSize(256, 256));

    void MakeCurrent() override { m_gl.MakeCurrent(); }
    QOpenGLContext* GetContext() override { return m_gl.GetContext(); }
    // The context is current and the frame buffer bound.
    bool IsReady() const { return m_gl.IsValid(); }
    OffscreenGl& Gl() { return m_gl; }

private:
    OffscreenGl m_gl;
};
