// Runs the tests inside a Qt application object; tests never touch the user's real settings or home.
#include <QStandardPaths>
#include <gtest/gtest.h>

#ifdef KILVO_TEST_GUI
#include <QApplication>
#include <QSurfaceFormat>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
#ifdef KILVO_TEST_GUI
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
#endif
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
