#pragma once

#include <QString>
#include <QStringList>

// What the start-up does, step by step: the program's objects, or a test's record.
class CztStartUpSteps {
public:
    virtual ~CztStartUpSteps() = default;
    virtual void ShowWizard() = 0;
    virtual void HideWizard() = 0;
    virtual void ShowMainWindow() = 0;
    virtual void OpenProject(const QString& path) = 0;
    virtual void StartCaptureFromFiles(const QStringList& photos) = 0;
    virtual bool RunHook(const QString& name) = 0;
    virtual int RunEventLoop() = 0;
    // A critical system message asked the program to end before any window shows.
    virtual bool EndRequested() = 0;
};

// The command line's choice of the first window, the hooks and the event loop. The arguments are
// those left after the toolkit took its own, without the program's name. Returns the exit code: the
// event loop's, or 0 when it did not run.
int ZtRunStartUp(const QStringList& arguments, CztStartUpSteps& steps);
