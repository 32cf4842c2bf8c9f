#include "app/ztStartUpSteps.h"

int ZtRunStartUp(const QStringList& arguments, CztStartUpSteps& steps) {
    if (steps.EndRequested()) {
        return 0;
    }
    if (arguments.isEmpty()) {
        steps.ShowWizard();
    } else if (arguments.size() == 1) {
        steps.HideWizard();
        if (!arguments.front().isEmpty()) {
            steps.ShowMainWindow();
            steps.OpenProject(arguments.front());
        } else {
            // An empty path opens nothing: the wizard shows rather than a program without a window.
            steps.ShowWizard();
        }
    } else {
        steps.ShowWizard();
        steps.StartCaptureFromFiles(arguments);
    }
    int code = 0;
    if (steps.RunHook(QStringLiteral("START"))) {
        code = steps.RunEventLoop();
    }
    steps.RunHook(QStringLiteral("CLOSE"));
    return code;
}
