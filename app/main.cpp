// The program: the scene manager with the hidden main window, then the capture wizard; the command
// line chooses what the user sees first.
#include "app/dvStartUp.h"
#include "app/ztWQProgram.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv) {
    ZtPrepareApplication();
    QApplication application(argc, argv);
    // The toolkit took its own options ("-style fusion") out of the arguments.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    CztWQProgram program;
    return ZtRunStartUp(arguments, program);
}
