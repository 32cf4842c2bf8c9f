#include "app/dvStartUp.h"

#include <QCoreApplication>
#include <QSurfaceFormat>

void ZtPrepareApplication() {
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A widget that needs a native window of its own (the web view's) must not make its siblings
    // native: the window's menu bar, a native raster child beside the GL-composited rest, was never
    // drawn (a black strip without its menus).
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
}
