#pragma once

#include "cloud/web/jsinterop.h"
#include "ui/mainwindow/dvAppParts.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QWebChannel;
class QWebEngineCertificateError;
class QWebEngineProfile;
class QWebEngineView;
class dvBrowser;

// The form of the host: one web view.
class Ui_dvBrowser {
public:
    QWebEngineView* webView = nullptr;

    void setupUi(QWidget* host);
    void retranslateUi(QWidget* host);
};

// The web view of the main window's right dock. It owns the bridge and hands it to every page it shows
// as "jsinterop" over one web channel, set on the page once. Only trusted pages load at all: the local
// start pages beside the program and the configured service site; any other address is refused, and a
// refused link that was clicked goes to the desktop browser instead.
class dvBrowser : public QWidget, public CdvWebHost_Itf, public CwqWebPageHost {
    Q_OBJECT

public:
    dvBrowser(QWidget* parent, const QString& applicationFolder);
    // For the tests: a bridge over the given installation instead of the settings file.
    dvBrowser(QWidget* parent, const QString& applicationFolder, const CwqWebInstallation& installation);
    ~dvBrowser() override;

    void Load(const QString& address) override;
    // Runs in the page's main world; the result is dropped.
    void RunScript(const QString& script) override;
    // Runs in the page's main world and hands the result over later (tests, start pages).
    void RunScript(const QString& script, const std::function<void(const QVariant&)>& result);
    void ResizeView(int width, int height) override;
    jsinterop* WebBridge() override { return m_pBridge; }
    QWidget* Widget() override { return this; }
    QWebEngineView* View() const;

    // Whether a page at the address may be shown and get the bridge.
    bool IsTrusted(const QUrl& url) const;
    // What opens a refused link that was clicked; the desktop browser unless a test says otherwise.
    void SetExternalOpener(std::function<void(const QUrl&)> opener) { m_externalOpener = std::move(opener); }
    void OpenExternally(const QUrl& url);
    // What publishing and downloading reach of the application; the host keeps it as long as the bridge.
    void AdoptPublishHost(std::unique_ptr<CwqPublishHost> host);
    CwqPublishHost* PublishHost() const { return m_pPublishHost.get(); }

protected slots:
    void finishLoading(bool);

private slots:
    void attachObject();
    void sslErrorHandler(const QWebEngineCertificateError& error);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Init(const QString& applicationFolder);

    Ui_dvBrowser* m_pForm = nullptr;
    QWidget* m_pParent = nullptr;
    jsinterop* m_pBridge = nullptr;
    QWebEngineProfile* m_pProfile = nullptr;
    QWebChannel* m_pChannel = nullptr;
    QString m_strPagesFolder; // canonical, with a trailing "/"
    std::function<void(const QUrl&)> m_externalOpener;
    std::unique_ptr<CwqPublishHost> m_pPublishHost;
};

// The address of the local start page of the given name beside the program.
QString CdvStartPageUrl(const QString& applicationFolder, const QString& page);
