#pragma once

#include <QSurfaceFormat>

// The surface format of every GL test and drawing benchmark, the one the application's views ask
// for: version 2.1, compatibility profile, depth 24, stencil 8.
inline QSurfaceFormat GlTestFormat() {
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    return format;
}
