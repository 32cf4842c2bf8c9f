// The preferences dialog in the running application: its host is the main window.
#include "commands/dvAppCommandEnvironment.h"

#include "commands/dvCommandHandler.h"
#include "commands/dvMeshJob.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/preferences/dvPrefDialog.h"

#include <QCoreApplication>

namespace {

// Passes the dialog's requests on to the main window. It holds a reference, so the window must
// outlive it; ShowPreferences keeps it on the stack just for the dialog's run.
class CdvAppPrefHost : public CdvPrefDialogHost {
public:
    explicit CdvAppPrefHost(CdvApp& app) : m_app(app) {}

    bool IsCleanOnClose() const override { return m_app.IsCleanOnClose(); }
    void SetCleanOnClose(bool clean) override { m_app.SetCleanOnClose(clean); }
    void ResetAllPreferences() override {
        // Nothing is erased here. The flag has to be set before close(), because Qt delivers the
        // close event within that call.
        m_app.SetErasePreferencesOnClose(true);
        m_app.close();
    }
    void RedrawViews() override {
        if (CdvViewSplitter* splitter = m_app.GetViewSplitter()) {
            splitter->Redraw();
        }
    }
    // The capture wizard's cloud client, through the handler's job host.
    CwqAwsSession* ConnectionSession() override {
        // The session is reached in two steps, handler then job host. A handler of another class,
        // or one without a job host, gives null here, where ConnectionProblem gives a message
        // instead.
        auto* handler = dynamic_cast<CdvCommandHandler*>(m_app.GetCommandHandler());
        CdvJobHost_Itf* jobs = handler != nullptr ? handler->JobHost() : nullptr;
        return jobs != nullptr ? jobs->ConnectionTestSession() : nullptr;
    }
    QString ConnectionProblem() override {
        auto* handler = dynamic_cast<CdvCommandHandler*>(m_app.GetCommandHandler());
        CdvJobHost_Itf* jobs = handler != nullptr ? handler->JobHost() : nullptr;
        return jobs != nullptr ? jobs->ConnectionTestProblem()
                               : QCoreApplication::translate("PrefProxyUI",
                                                             "The connection test needs the capture wizard.");
    }

private:
    CdvApp& m_app;
};

} // namespace

void CdvAppCommandEnvironment::ShowPreferences(int page) {
    CdvApp* app = App();
    if (app == nullptr) {
        return;
    }
    // The host is declared before the dialog, so it is destroyed after it and stays valid
    // throughout exec(), which blocks until the dialog closes.
    CdvAppPrefHost host(*app);
    // A child of a full-screen window would open behind it.
    CdvPrefDialog dialog(host, app->isFullScreen() ? nullptr : app);
    dialog.ShowPage(page);
    dialog.exec();
}
