#include "app/dvStartUp.h"

#include "app/dvkKernel.h"
#include "ui/foundation/ztCodecDialog.h"
#include "ui/mainwindow/dvApp.h"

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
}

std::unique_ptr<CdvApp> ZtStartMainWindow(int argc, char** argv) {
    ZtInstallAviCodecChooser();
    CdvAppParts parts;
    parts.makeDocument = [](CztPreferencesKernel& preferences) {
        return std::make_unique<CdvkKernel>(preferences);
    };
    return std::make_unique<CdvApp>(nullptr, argc, argv, parts);
}
