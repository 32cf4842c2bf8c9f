// The web view host: the view, its page with the trusted-origin rule, the channel and the bridge.
#include "ui/web/dvBrowser.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
// The web engine's own Chromium frees some objects through a base of another size. That is the
// engine's, nothing of ours, and would end every sanitizer run of a program with a web view at its
// first page; the other checks stay on.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

namespace {

// The page of the view: it refuses every navigation to an address the host does not trust, in the
// main frame and in sub-frames alike, so an untrusted page never loads and never sees the bridge.
class CdvWebPage : public QWebEnginePage {
public:
    CdvWebPage(QWebEngineProfile* profile, dvBrowser& host) : QWebEnginePage(profile, &host), m_host(host) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (m_host.IsTrusted(url)) {
            return true;
        }
        if (isMainFrame && type == NavigationTypeLinkClicked) {
            m_host.OpenExternally(url);
        }
        return false;
    }

    // Pages asking for a window of their own: the address goes through the same rule in this view.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    dvBrowser& m_host;
};

// Defines window.jsinterop once the channel is up; pages that call it early wait for
// window.jsinteropReady (a promise of the object) or the document event "jsinteropready".
QString ChannelScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (file.open(QIODevice::ReadOnly)) {
        source = QString::fromUtf8(file.readAll());
    }
    source += QStringLiteral(R"(
;(function () {
    if (typeof qt === "undefined" || !qt.webChannelTransport || window.jsinteropReady) {
        return;
    }
    window.jsinteropReady = new Promise(function (resolve) {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            window.jsinterop = channel.objects.jsinterop;
            resolve(window.jsinterop);
            document.dispatchEvent(new Event("jsinteropready"));
        });
    });
})();
)");
    return source;
}

} // namespace

void Ui_dvBrowser::setupUi(QWidget* host) {
    if (host->objectName().isEmpty()) {
        host->setObjectName(QStringLiteral("dvBrowser"));
    }
    host->resize(538, 984);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    policy.setHeightForWidth(host->sizePolicy().hasHeightForWidth());
    host->setSizePolicy(policy);
    webView = new QWebEngineView(host);
    webView->setObjectName(QStringLiteral("webView"));
    webView->setGeometry(QRect(0, 0, 535, 981));
    retranslateUi(host);
    QMetaObject::connectSlotsByName(host);
}

void Ui_dvBrowser::retranslateUi(QWidget* host) {
    host->setWindowTitle(QCoreApplication::translate("dvBrowser", "Form"));
}

QString CdvStartPageUrl(const QString& applicationFolder, const QString& page) {
    return QUrl::fromLocalFile(applicationFolder + "/Marketplace/display/en-US/" + page).toString();
}

dvBrowser::dvBrowser(QWidget* parent, const QString& applicationFolder) : QWidget(parent), m_pParent(parent) {
    m_pBridge = new jsinterop(this, applicationFolder);
    Init(applicationFolder);
}

dvBrowser::dvBrowser(QWidget* parent, const QString& applicationFolder,
                     const CwqWebInstallation& installation)
    : QWidget(parent), m_pParent(parent) {
    m_pBridge = new jsinterop(this, applicationFolder, installation);
    Init(applicationFolder);
}

void dvBrowser::Init(const QString& applicationFolder) {
    const QString pages = QFileInfo(applicationFolder + "/Marketplace").canonicalFilePath();
    m_strPagesFolder = pages.isEmpty() ? QString() : pages + "/";
    m_pForm = new Ui_dvBrowser;
    m_pForm->setupUi(this);
    // A profile without a storage name is off the record: no cookies, cache or history under HOME.
    m_pProfile = new QWebEngineProfile(this);
    QWebEngineScript script;
    script.setName(QStringLiteral("jsinterop"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(ChannelScript());
    m_pProfile->scripts()->insert(script);
    auto* page = new CdvWebPage(m_pProfile, *this);
    m_pForm->webView->setPage(page);
    connect(m_pForm->webView, &QWebEngineView::loadFinished, this, &dvBrowser::finishLoading);
    connect(page, &QWebEnginePage::certificateError, this, &dvBrowser::sslErrorHandler);
    attachObject();
    m_pForm->webView->setUrl(QUrl(QStringLiteral("about:blank")));
    // The member query of a stored session runs scripts in this view.
    m_pBridge->SetPageHost(this);
}

dvBrowser::~dvBrowser() {
    // The page goes before its profile, and the bridge with its channel before the page's scripts
    // could call it again.
    m_pBridge->SetPageHost(nullptr);
    m_pBridge->SetPublishHost(nullptr);
    QWebEnginePage* page = m_pForm->webView->page();
    delete m_pForm->webView;
    delete page;
    delete m_pForm;
    delete m_pChannel;
    delete m_pBridge;
    delete m_pProfile;
}

QWebEngineView* dvBrowser::View() const { return m_pForm->webView; }

void dvBrowser::attachObject() {
    // Once for the life of the view: switching channels while a page loads brings the engine down.
    if (m_pChannel != nullptr) {
        return;
    }
    m_pChannel = new QWebChannel(this);
    m_pChannel->registerObject(QStringLiteral("jsinterop"), m_pBridge);
    m_pForm->webView->page()->setWebChannel(m_pChannel, QWebEngineScript::MainWorld);
}

void dvBrowser::finishLoading(bool) {
    // The engine leaves the document-creation script out of "about:blank"; the script minds being run
    // twice.
    if (View()->url() == QUrl(QStringLiteral("about:blank"))) {
        RunScript(ChannelScript());
    }
}

void dvBrowser::sslErrorHandler(const QWebEngineCertificateError& error) {
    // No certificate error is overlooked: the load fails.
    QWebEngineCertificateError rejected = error;
    rejected.rejectCertificate();
}

bool dvBrowser::IsTrusted(const QUrl& url) const {
    if (url == QUrl(QStringLiteral("about:blank"))) {
        return true;
    }
    if (url.isLocalFile()) {
        const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
        return !m_strPagesFolder.isEmpty() && !path.isEmpty() && path.startsWith(m_strPagesFolder);
    }
    const QUrl site(m_pBridge->HostName());
    return site.isValid() && !site.host().isEmpty() && (url.scheme() == "https" || url.scheme() == "http") &&
           url.scheme() == site.scheme() && url.host().compare(site.host(), Qt::CaseInsensitive) == 0 &&
           url.port(url.scheme() == "https" ? 443 : 80) == site.port(site.scheme() == "https" ? 443 : 80);
}

void dvBrowser::OpenExternally(const QUrl& url) {
    // Only web addresses leave for the desktop browser; a file or script address goes nowhere.
    if (url.scheme() != "https" && url.scheme() != "http") {
        return;
    }
    if (m_externalOpener) {
        m_externalOpener(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void dvBrowser::AdoptPublishHost(std::unique_ptr<CwqPublishHost> host) {
    m_pPublishHost = std::move(host);
    m_pBridge->SetPublishHost(m_pPublishHost.get());
}

void dvBrowser::Load(const QString& address) { m_pForm->webView->load(QUrl(address)); }

void dvBrowser::RunScript(const QString& script) {
    m_pForm->webView->page()->runJavaScript(script, QWebEngineScript::MainWorld);
}

void dvBrowser::RunScript(const QString& script, const std::function<void(const QVariant&)>& result) {
    m_pForm->webView->page()->runJavaScript(script, QWebEngineScript::MainWorld, result);
}

void dvBrowser::ResizeView(int width, int height) {
    // Never wider than the host: a narrowed dock would hide the pages' right side.
    m_pForm->webView->resize(std::min(width, this->width()), height);
}

void dvBrowser::resizeEvent(QResizeEvent* event) {
    // The dock lays the host out after the main window's resize has sized the view; the view follows.
    ResizeView(535, height() - 3);
    QWidget::resizeEvent(event);
}

void dvBrowser::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        m_pForm->retranslateUi(this);
    }
    QWidget::changeEvent(event);
}
