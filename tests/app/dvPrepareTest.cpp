/*
 * Checks that ZtPrepareApplication sets OpenGL 2.1 compatibility, 24 depth and 8 stencil bits as
 * the default surface format and turns on context sharing, which Qt requires before the
 * application object is constructed.
 */
#include "app/dvStartUp.h"

#include <QCoreApplication>
#include <QSurfaceFormat>
#include <gtest/gtest.h>

namespace {

// Runs without an application object, as the program's start does.
TEST(StartUp, BeforeTheApplicationEveryViewAsksForTheSameCompatibilityContext) {
    ZtPrepareApplication();
    const QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    EXPECT_EQ(format.majorVersion(), 2);
    EXPECT_EQ(format.minorVersion(), 1);
    EXPECT_EQ(format.profile(), QSurfaceFormat::CompatibilityProfile);
    EXPECT_EQ(format.depthBufferSize(), 24);
    EXPECT_EQ(format.stencilBufferSize(), 8);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
}

} // namespace
