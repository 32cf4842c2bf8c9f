// Runs the tests inside a Qt application object; tests never touch the user's real settings or home.
#include <QStandardPaths>
#include <gtest/gtest.h>

#ifdef KILVO_TEST_GUI
#include "tests/support/glTestFormat.h"

#include <QApplication>
#include <QSurfaceFormat>

#include <dlfcn.h>
#include <link.h>

#include <cstring>
using TestApplication = QApplication;

namespace {

// Mesa unloads its DRI driver at exit, after which LeakSanitizer no longer scans the driver's globals
// and reports the blocks they hold as leaks. Keeping every loaded driver mapped to the end avoids that.
void KeepGlDriversLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/")) {
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

} // namespace
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
#ifdef KILVO_TEST_GUI
    QSurfaceFormat::setDefaultFormat(GlTestFormat());
#endif
    TestApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
#ifdef KILVO_TEST_GUI
    KeepGlDriversLoaded();
#endif
    return result;
}
