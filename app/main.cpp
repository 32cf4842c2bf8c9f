// The program until the start-up of the capture workflow arrives: it opens the main window with the
// command line's arguments.
#include "app/dvStartUp.h"
#include "scenegraph/sgImageLoader.h"
#include "ui/mainwindow/dvApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    ZtPrepareApplication();
    QApplication application(argc, argv);
    const std::unique_ptr<CdvApp> window = ZtStartMainWindow(argc, argv);
    const int result = QApplication::exec();
    // The photo loads end before the window and its views go.
    CsgImageLoader::Instance().Shutdown();
    return result;
}
