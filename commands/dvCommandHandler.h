#pragma once

#include "commands/dvCommandEnvironment.h"
#include "foundation/ztNotify.h"
#include "foundation/ztWidget.h"
#include "ui/mainwindow/dvAppParts.h"

#include <QObject>

#include <memory>
#include <vector>

// The application's command dispatcher: every menu entry, button and key of the editor carries a
// command id (and for a few ids a parameter), and the bound widget asks here whether the command can
// run, whether it shows checked, and runs it. What each id does is the command table's
// (dvCommandTable.cpp); the handler routes, gathers the facts of the fact rules and refreshes the
// window after each command. There is one per process, owned by the main window; GUI thread only.
//
// Callers that need the handler behind a CztCommandWidget or CztSubscriber use dynamic_cast.
class CdvCommandHandler : public QObject,
                          public CztSubscriber,
                          public CztCommandWidget,
                          public CdvCommandHandler_Itf {
    Q_OBJECT

public:
    explicit CdvCommandHandler(std::unique_ptr<CdvCommandEnvironment_Itf> environment);
    ~CdvCommandHandler() override;

    // Runs the command; the answer is always false, and callers ignore it.
    bool Execute(int id, int param) override;
    bool UpdateCommand(int id, int param) override;
    bool IsCommandChecked(int id, int param) override;
    void RegisterCommands() override {}
    void OnUpdateCommandWidget() override {}

    // Only the notifications that refresh the window title for now: a shot was added, the
    // database's modified flag was set.
    void OnNotify(CztNotifier& notifier) override;

    // The main window's view of the handler. Opening, saving and importing projects are not built
    // yet: they say so on the log and change nothing, as the window without a handler did.
    CztCommandWidget* GetCommandWidget() override { return this; }
    void OpenProject(const QString& path, bool keepView, bool addToRecent) override;
    bool AskSaveChanges() override { return false; }
    void RunScript(const QString& path) override;
    bool RunModelerAction(const CdvPhotoImportRecord& record) override;

    // The ids the command table names, in table order (the update-only ids included); for tests.
    static std::vector<int> TableIds();

    CdvCommandEnvironment_Itf& Environment() { return *m_pEnvironment; }

private:
    void RefreshAfterCommand();

    std::unique_ptr<CdvCommandEnvironment_Itf> m_pEnvironment;
};
