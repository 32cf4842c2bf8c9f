// The web view host under Xvfb: the bridge in every trusted page, the confinement of the view to the
// trusted addresses, the strict certificate rule, the start pages and the main window's dock.
#include "tests/support/storeStandin.h"
#include "tests/ui/mainwindow/dvAppFixture.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "tests/ui/web/webViewTestSupport.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/web/dvWebPublishHost.h"

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QPointer>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <utility>

namespace {

// Before the application object exists: the engine's sandbox does not start as root nor under Xvfb
// without a GPU, and the engine wants shared GL contexts.
const bool kEngineSettings = [] {
    // Runs in the initialiser of a namespace-scope constant and so ahead of main. The final 0
    // leaves a value that is already in the environment alone, so a run can bring its own
    // settings.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 0);
    // Qt wants this attribute set before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The value gives the tests something to assert, which ties them to this initialiser.
    return true;
}();

// Production and staging get the same address for their services, so whichever set the host uses,
// its requests end at the given server. The time-out of 2000 ms keeps a transfer that gets no
// answer from holding up a test for long.
CwqWebInstallation SiteInstallation(const QString& site) {
    CwqWebInstallation installation;
    for (CwqWebHostSet* set : {&installation.production, &installation.staging}) {
        set->site = site;
        set->api = site;
        set->upload = site;
        set->photoScene = site;
    }
    installation.applicationCode = "AFC123";
    installation.transferTimeoutMs = 2000;
    return installation;
}

// The start pages are expected below the folder of the test program, under
// Marketplace/display/en-US.
QString StartPagesFolder() { return QCoreApplication::applicationDirPath(); }

// One view for the fixture's tests, its site the trusted page server; a second server that nobody trusts.
class WebViewTest : public testing::Test {
protected:
    // The servers come first because the host is built with the trusted server's address. The
    // untrusted one runs as well, so that a request that does not turn up there was not sent,
    // rather than sent to a dead address.
    static void SetUpTestSuite() {
        ASSERT_TRUE(kEngineSettings);
        s_trusted = new PageServer;
        s_untrusted = new PageServer;
        s_host = new dvBrowser(nullptr, StartPagesFolder(), SiteInstallation(s_trusted->Url()));
        // Takes the place of the desktop browser: addresses go into a list that the tests can
        // compare, and no window opens outside the test.
        s_host->SetExternalOpener([](const QUrl& url) { s_opened << url.toString(); });
        s_host->resize(538, 700);
        s_host->show();
    }
    static void TearDownTestSuite() {
        // The host goes before the servers, since its pages may still be connected to them.
        delete s_host;
        delete s_untrusted;
        delete s_trusted;
    }
    // The requests and the opened addresses start afresh, but the view and its bridge carry their
    // page, session and account name over from the test before. A test therefore loads its own
    // page and sets the values it relies on.
    void SetUp() override {
        ASSERT_TRUE(s_trusted->Started() && s_untrusted->Started());
        s_trusted->requests.clear();
        s_untrusted->requests.clear();
        s_opened.clear();
    }

    static dvBrowser& Host() { return *s_host; }
    static QString CurrentUrl() { return s_host->View()->url().toString(); }

    static inline PageServer* s_trusted = nullptr;
    static inline PageServer* s_untrusted = nullptr;
    static inline dvBrowser* s_host = nullptr;
    static inline QStringList s_opened;
};

// Each page gets a session id of its own, session-1 to session-4, so a page that still saw an
// older value would be noticed. The home page comes twice, the second time after a page of the
// site, to cover the way back from a server page to a local one.
TEST_F(WebViewTest, EveryTrustedPageSeesTheBridgeWithTheNativeSession) {
    s_trusted->SetPage("/account", "<html><body>site page</body></html>");
    const struct {
        const char* name;
        QString address;
    } pages[] = {
        {"home start page", CdvStartPageUrl(StartPagesFolder(), "content_home.html")},
        {"account start page", CdvStartPageUrl(StartPagesFolder(), "selfpage.html")},
        {"service site", s_trusted->Url() + "/account"},
        {"home start page again", CdvStartPageUrl(StartPagesFolder(), "content_home.html")},
    };
    int n = 0;
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        const QString session = QStringLiteral("session-%1").arg(++n);
        // Set before the load, so the page has to find the value as soon as its bridge is there.
        Host().WebBridge()->SetSessionID(session);
        ASSERT_TRUE(LoadAndWait(Host(), page.address));
        EXPECT_EQ(PageSessionId(Host()).toStdString(), session.toStdString());
    }
    // A page's own setter reaches the one bridge the native side holds.
    ASSERT_EQ(Evaluate(Host(), "jsinterop.SetSessionID('set by the page'); 'called'").toString(), "called");
    // The call travels from the page to the native side asynchronously, and 'called' says only
    // that the script ran. Hence the wait of up to 10 seconds, with events pumped so that the call
    // can arrive.
    QElapsedTimer timer;
    timer.start();
    while (Host().WebBridge()->SessionID() != "set by the page" && timer.elapsed() < 10000) {
        PumpEvents(20);
    }
    EXPECT_EQ(Host().WebBridge()->SessionID(), "set by the page");
}

// Each row loads a trusted page, acts on it and then checks where the view is and what the servers
// saw. Nothing may reach the untrusted server, not even from a frame inside a trusted page. A link
// clicked by the user goes to the desktop browser instead, and the opened addresses are compared
// just for rows that name one.
TEST_F(WebViewTest, UntrustedAddressesNeitherLoadNorGetRequested) {
    const QString away = s_untrusted->Url();
    s_trusted->SetPage("/inner", "<html><body>inner</body></html>");
    s_trusted->SetPage("/links", ("<html><body><a id='away' href='" + away +
                                  "/clicked'>away</a>"
                                  "<a id='near' href='/inner'>near</a></body></html>")
                                     .toUtf8());
    s_trusted->SetPage("/framed",
                       ("<html><body><iframe src='" + away + "/framed'></iframe></body></html>").toUtf8());
    // The counterpart of the page above: a frame from the site itself must still load, which shows
    // that frames are not refused as such.
    s_trusted->SetPage("/framed-here", "<html><body><iframe src='/inner'></iframe></body></html>");
    const struct {
        const char* name;
        const char* page;
        const char* action;         // run once the page is there; empty: nothing
        const char* trustedRequest; // what the trusted server must see afterwards; empty: nothing
        bool stays;                 // the view stays on the page
        QString opened;             // what went to the desktop browser
    } cases[] = {
        {"link clicked away", "/links", "document.getElementById('away').click()", "", true,
         away + "/clicked"},
        {"script sends the page away", "/links",
         "window.location.href = '"
         "%1/scripted'",
         "", true, QString()},
        {"frame from elsewhere", "/framed", "", "", true, QString()},
        {"frame from the site", "/framed-here", "", "/inner", true, QString()},
        {"link within the site", "/links", "document.getElementById('near').click()", "/inner", false,
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_trusted->requests.clear();
        s_opened.clear();
        const QString page = s_trusted->Url() + c.page;
        ASSERT_TRUE(LoadAndWait(Host(), page));
        if (*c.action) {
            // %1 stands for the untrusted server's address, which is known only at run time. The
            // closing 'done' gives the script a plain string as its result, whatever the action
            // itself yields.
            Evaluate(Host(), QString::fromUtf8(c.action).replace("%1", away) + "; 'done'");
        }
        // A request that is expected is waited for, up to 10 seconds, and the loop ends as soon as
        // it is there. One that must not come can only be given time, which the fixed pause below
        // does.
        if (*c.trustedRequest) {
            QElapsedTimer timer;
            timer.start();
            while (!s_trusted->requests.contains(c.trustedRequest) && timer.elapsed() < 10000) {
                PumpEvents(20);
            }
        }
        // Time for a refused request to arrive, were it sent.
        PumpEvents(500);
        // Stricter than a look at the view: a load cancelled after its request had gone out would
        // leave the view in place but still fail here.
        EXPECT_EQ(s_untrusted->requests.join(" ").toStdString(), "");
        // Comparing with stays checks both directions: the link within the site has to leave the
        // page, the other rows must not.
        EXPECT_EQ(CurrentUrl() == page, c.stays) << CurrentUrl().toStdString();
        if (*c.trustedRequest) {
            EXPECT_TRUE(s_trusted->requests.contains(c.trustedRequest))
                << s_trusted->requests.join(" ").toStdString();
        }
        if (!c.opened.isEmpty()) {
            EXPECT_EQ(s_opened.join(" ").toStdString(), c.opened.toStdString());
        }
    }
}

// A web address has to agree with the site in scheme and host: the same address under https is
// refused, and so is localhost in place of the number. A local file has to lie among the start
// pages. The schemes data, javascript and qrc are refused, while the blank page is accepted.
TEST_F(WebViewTest, TrustRuleTable) {
    const QString site = s_trusted->Url();
    // Three steps up from here, over en-US, display and Marketplace, lead back to the program's
    // folder. The path that goes up and comes down again ends among the start pages and is
    // trusted; the one that stops at the program's folder is not, so the rule works on the
    // resolved path and not on its beginning.
    const QString pages = StartPagesFolder() + "/Marketplace/display/en-US/";
    const struct {
        QString address;
        bool trusted;
    } cases[] = {
        {"about:blank", true},
        {QUrl::fromLocalFile(pages + "content_home.html").toString(), true},
        {QUrl::fromLocalFile(pages + "../../../Marketplace/display/en-US/selfpage.html").toString(), true},
        {QUrl::fromLocalFile(pages + "../../../ui_web_tests").toString(), false},
        {QUrl::fromLocalFile("/etc/passwd").toString(), false},
        {site + "/any/page?x=1", true},
        {QString(site).replace("http://", "https://") + "/", false},
        {QString(site).replace("127.0.0.1", "localhost") + "/", false},
        {s_untrusted->Url() + "/", false},
        {"data:text/html,<p>x</p>", false},
        {"javascript:alert(1)", false},
        {"qrc:///qtwebchannel/qwebchannel.js", false},
    };
    for (const auto& c : cases) {
        // The rule is asked directly and nothing is loaded, so the table can hold addresses that
        // no page could show.
        EXPECT_EQ(Host().IsTrusted(QUrl(c.address)), c.trusted) << c.address.toStdString();
    }
}

// The program drives its pages by calling functions by name, so a start page has to define each of
// them. The page notes its calls in kilvoLog. Six calls give seven entries, because LogoutDone
// also sets an empty member name.
TEST_F(WebViewTest, StartPagesDefineWhatTheProgramCalls) {
    ASSERT_TRUE(LoadAndWait(Host(), CdvStartPageUrl(StartPagesFolder(), "content_home.html")));
    // A page that answers with the native session has its bridge connected, so the calls below
    // meet a page that is ready.
    ASSERT_EQ(PageSessionId(Host()), Host().WebBridge()->SessionID());
    const char* calls[] = {"ShowProgressBar();",
                           "UpdateUploadDialog(\"started\");",
                           "HandleMessage(\"msgNotFreeAsset\");",
                           "SetMemberName('O\\'Neil');",
                           "HideProgressBar();",
                           "LogoutDone();"};
    // The quote in the name is escaped twice: C++ turns \\' into \', which JavaScript reads as a
    // plain quote, and the log shows O'Neil.
    for (const char* call : calls) {
        Host().RunScript(QString::fromUtf8(call));
    }
    EXPECT_EQ(EvaluateUntil(Host(), "window.kilvoLog.join('|')",
                            "ShowProgressBar|UpdateUploadDialog:started|HandleMessage:msgNotFreeAsset|"
                            "SetMemberName:O'Neil|HideProgressBar|LogoutDone|SetMemberName:")
                  .toString(),
              "ShowProgressBar|UpdateUploadDialog:started|HandleMessage:msgNotFreeAsset|SetMemberName:O'Neil|"
              "HideProgressBar|LogoutDone|SetMemberName:");
    // The bridge's own sign-out reaches the page through the host.
    Host().WebBridge()->DoLogout();
    EXPECT_EQ(
        EvaluateUntil(Host(), "window.kilvoLog.slice(-2).join('|')", "LogoutDone|SetMemberName:").toString(),
        "LogoutDone|SetMemberName:");
    // The empty name that comes with the sign-out puts the page back to its signed-out text, in
    // place of the name set above.
    EXPECT_EQ(Evaluate(Host(), "document.getElementById('member').textContent").toString(), "Not signed in");
}

// Overloads share one name in JavaScript, so a page picks a form by its full signature in
// brackets. Both forms of each member have to be there under exactly these signatures, and they
// must lead to the same log.
TEST_F(WebViewTest, BothFormsOfTheOverloadedMembersAreCallableFromPages) {
    ASSERT_TRUE(LoadAndWait(Host(), CdvStartPageUrl(StartPagesFolder(), "content_home.html")));
    ASSERT_EQ(PageSessionId(Host()), Host().WebBridge()->SessionID());
    // The bridge is shared by the tests of this fixture, so the name is cleared here rather than
    // taken to be empty. Without an account the two publish calls end in "failed".
    Host().WebBridge()->SetAccountName(QString());
    // The site knows no asset, and nobody is signed in: each call ends at once, telling the page.
    const struct {
        const char* call;
        const char* log;
    } cases[] = {
        {R"js(jsinterop["DownloadMyFile(QString)"]("a1"))js", "ShowProgressBar|HideProgressBar"},
        {R"js(jsinterop["DownloadMyFile(QString,bool)"]("a1", false))js", "ShowProgressBar|HideProgressBar"},
        {R"js(jsinterop["QuarrowAPIPublish(QString,QString,QString,QString,QString)"]("n", "", "7", "", ""))js",
         "ShowProgressBar|UpdateUploadDialog:started|UpdateUploadDialog:failed"},
        {R"js(jsinterop["QuarrowAPIPublish(QString,QString,QString,QString,QString,QString)"]("n", "", "7", "", "", "0"))js",
         "ShowProgressBar|UpdateUploadDialog:started|UpdateUploadDialog:failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The log is emptied in the same script that makes the call, so it holds the entries of
        // this call and none from the row before.
        ASSERT_EQ(
            Evaluate(Host(), "window.kilvoLog = []; " + QString::fromUtf8(c.call) + "; 'called'").toString(),
            "called");
        EXPECT_EQ(EvaluateUntil(Host(), "window.kilvoLog.join('|')", QString::fromUtf8(c.log))
                      .toString()
                      .toStdString(),
                  c.log);
    }
}

TEST_F(WebViewTest, AccountPageNavigationGoesThroughTheBridge) {
    ASSERT_TRUE(LoadAndWait(Host(), CdvStartPageUrl(StartPagesFolder(), "content_home.html")));
    // The spy has to exist before the click; a load that finished quickly could otherwise be
    // missed and the wait would run out.
    QSignalSpy finished(Host().View(), &QWebEngineView::loadFinished);
    Evaluate(Host(), "document.getElementById('account').click(); 'clicked'");
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(CurrentUrl().endsWith("/Marketplace/display/en-US/selfpage.html"))
        << CurrentUrl().toStdString();
}

// The start page leads to the member's captures on the configured service site, and the page shown
// there gets the bridge.
TEST_F(WebViewTest, TheStartPageLeadsToTheServicesGallery) {
    // The page must exist on the server so that the load has something to show. The address check
    // below then proves that the link was built from the configured site.
    s_trusted->SetPage("/Members/gallery.html", "<html><body>gallery</body></html>");
    ASSERT_TRUE(LoadAndWait(Host(), CdvStartPageUrl(StartPagesFolder(), "content_home.html")));
    QSignalSpy finished(Host().View(), &QWebEngineView::loadFinished);
    Evaluate(Host(), "document.getElementById('captures').click(); 'clicked'");
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(CurrentUrl(), s_trusted->Url() + "/Members/gallery.html");
    // The click loaded this page, not the test, so it shows that the bridge also follows
    // navigation that starts in a page.
    EXPECT_EQ(PageSessionId(Host()), Host().WebBridge()->SessionID());
}

TEST_F(WebViewTest, FormTitleProfileAndSize) {
    Host().setWindowTitle("something else");
    // On a language change the host sets its texts again. That overwrites the title given just
    // above, so reading "Form" proves that the event was handled.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&Host(), &change);
    EXPECT_EQ(Host().windowTitle(), "Form");
    EXPECT_EQ(Host().objectName(), "dvBrowser");
    EXPECT_EQ(Host().View()->objectName(), "webView");
    // Nothing of the pages is kept on disk.
    EXPECT_TRUE(Host().View()->page()->profile()->isOffTheRecord());
    Host().ResizeView(535, 600);
    EXPECT_EQ(Host().View()->size(), QSize(535, 600));
    // A host narrowed below the pages' width (the dock of a small window) keeps the view inside it,
    // so no button of a page lies beyond the dock's edge; widened again, the view is the pages' width.
    for (const auto& [hostWidth, viewWidth] : {std::pair{300, 300}, std::pair{800, 535}}) {
        // The view gets the smaller of the host's width and 535, and the host's height less 3: a
        // host of 300 by 603 gives 300 by 600, one of 800 by 603 gives 535 by 600.
        Host().resize(hostWidth, 603);
        // Sent by hand so that the host adjusts its view at once, without waiting for the window
        // system. Old and new size are the same here, so the host has to go by its actual size and
        // not by the difference.
        QResizeEvent resized(Host().size(), Host().size());
        QCoreApplication::sendEvent(&Host(), &resized);
        EXPECT_EQ(Host().View()->size(), QSize(viewWidth, 600)) << hostWidth;
    }
}

// A host of its own: right after construction it shows "about:blank" with the bridge; its site serves
// over TLS with a certificate nobody vouches for; deleting it deletes the bridge.
TEST(WebViewLifeTest, FreshHostStrictCertificatesAndOwnership) {
    ASSERT_TRUE(kEngineSettings);
    QTemporaryDir folder;
    std::string cert;
    std::string key;
    // The certificate and its key are made for this run in a temporary folder that is removed at
    // the end of the test.
    ASSERT_TRUE(CwqMakeTestCertificate(folder.path().toStdString(), cert, key));
    CwqStandIn standIn("KEY", "SECRET", cert, key);
    ASSERT_TRUE(standIn.Started());
    const QString site = QString::fromStdString("https://" + standIn.Host());

    auto* host = new dvBrowser(nullptr, StartPagesFolder(), SiteInstallation(site));
    host->show();
    // A QPointer turns null when its object is deleted, so the end of the bridge can be checked
    // after the host is gone without touching freed memory.
    const QPointer<jsinterop> bridge = host->WebBridge();
    bridge->SetSessionID("first");
    EXPECT_EQ(host->View()->url().toString(), "about:blank");
    EXPECT_EQ(PageSessionId(*host).toStdString(), "first");

    // The address passes the trust rule, so the failed load that follows is down to the
    // certificate: a trusted address does not excuse a bad one.
    ASSERT_TRUE(host->IsTrusted(QUrl(site + "/page")));
    EXPECT_FALSE(LoadAndWait(*host, site + "/page"));
    EXPECT_NE(Evaluate(*host, "document.body ? document.body.innerText : ''").toString(), "page");

    // Nothing else holds the bridge, so the null pointer below shows that the host owned it.
    delete host;
    EXPECT_TRUE(bridge.isNull());
}

// The main window puts the view its maker made into the right dock, hands out its bridge and shows the
// start page beside the program.
TEST(WebViewWindowTest, MainWindowDockShowsTheStartPage) {
    // The window does not build its web view itself but calls a maker passed in with its parts.
    // The test keeps the pointer it made and then compares what the window shows and hands out
    // with that one object.
    ASSERT_TRUE(kEngineSettings);
    MainWindowEnvironment env;
    CdvAppParts parts;
    dvBrowser* made = nullptr;
    QString folderGiven;
    // Called by the window while it is constructed, so made and folderGiven are set once the
    // constructor returns. The new host gets the parent passed in, which owns it as a Qt child;
    // the test does not delete it.
    parts.makeWebHost = [&](QWidget* parent, const QString& applicationFolder) -> CdvWebHost_Itf* {
        folderGiven = applicationFolder;
        // Names under the reserved invalid domain do not resolve, so the page that appears can
        // only be the local start page.
        made = new dvBrowser(parent, applicationFolder, SiteInstallation("https://site.invalid"));
        return made;
    };
    auto window = std::make_unique<CdvApp>(nullptr, 0, nullptr, parts);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(folderGiven, QCoreApplication::applicationDirPath());
    EXPECT_EQ(window->WebDock()->widget(), made);
    EXPECT_EQ(window->WebBridge(), made->WebBridge());
    window->ShowAll();
    // ShowAll does not wait for the page, so the test asks again and again until an element of the
    // home page is there.
    EXPECT_EQ(EvaluateUntil(*made, "document.getElementById('member') ? 'home' : 'none'", "home").toString(),
              "home");
    EXPECT_TRUE(made->View()->url().toString().endsWith("/Marketplace/display/en-US/content_home.html"));
    // Gives the dock's layout time to settle before the sizes are read.
    PumpEvents(300);
    // The same limits as in the resize test: the pages' width of 535, and 3 pixels less than the
    // host in height.
    EXPECT_EQ(made->View()->width(), 535);
    EXPECT_EQ(made->View()->height(), made->height() - 3);
    // A picture to look at.
    window->grab().save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/web-start-page.png"));
    window->HideAll();
}

// What publishing and downloading reach through the main window: the handler opens, the document keeps
// the source asset, the dialogs ask with their captions and filters; without the application's save a
// publication fails.
class WebPublishHostTest : public MainWindowTest {};

// The publish host is called directly, without a page or a bridge. What it passes on is seen in
// the fixture's call list, in the window's document and in the recorded dialog requests.
TEST_F(WebPublishHostTest, GoesThroughTheHandlerTheDocumentAndTheDialogs) {
    const std::unique_ptr<CdvApp> window = Make({}, true, true);
    QWidget dialogParent;
    CdvWebPublishHost host(*window, &dialogParent);
    // Drops what the making of the window has logged, so the exact comparison below sees the one
    // call made by OpenProject.
    calls.clear();
    host.OpenProject("/downloads/a1/Scene.3dp");
    EXPECT_EQ(calls, std::vector<std::string>{"open /downloads/a1/Scene.3dp keep"});

    EXPECT_EQ(host.SourceAssetId(), "");
    host.SetSourceAssetId("a-9");
    EXPECT_EQ(host.SourceAssetId(), "a-9");
    // The host passes the asset id on to the document's database, so it can be read there as the
    // download id and belongs to the open document.
    EXPECT_EQ(ToQt(window->GetMainKernel()->GetDatabase()->GetDownloadId()), "a-9");

    // The recorded dialogs return this answer at once, and the request they keep shows the
    // caption, the start folder and the filter that the host passed.
    env.dialogAnswer = "/pictures/me.png";
    EXPECT_EQ(host.AskPicturePath(), "/pictures/me.png");
    ASSERT_FALSE(env.dialogsAsked.empty());
    EXPECT_EQ(env.dialogsAsked.back().caption, "Open Document");
    EXPECT_EQ(env.dialogsAsked.back().start, QDir::currentPath());
    EXPECT_EQ(env.dialogsAsked.back().filter,
              "*.jpg (*.jpg);;*.jpeg (*.jpeg);;*.gif (*.gif);;*.bmp (*.bmp);;*.png (*.png)");

    // A copy of the functions now installed, with one member replaced, so the other dialogs keep
    // their behaviour during the call.
    CztFileDialogFunctions dialogs = ZtGetFileDialogFunctions();
    QString askedCaption;
    QString askedFilter;
    dialogs.saveFileName = [&](QWidget*, const QString& caption, const QString&, const QString& filter,
                               QString*, QFileDialog::Options) {
        askedCaption = caption;
        askedFilter = filter;
        return QStringLiteral("/chosen/copy.3dp");
    };
    const CztFileDialogFunctions previous = ZtSetFileDialogFunctions(dialogs);
    EXPECT_EQ(host.AskDownloadPath(), "/chosen/copy.3dp");
    // Put back straight after the call: the lambda refers to two local strings, which must not be
    // written once this test has ended.
    ZtSetFileDialogFunctions(previous);
    EXPECT_EQ(askedCaption, "Saving...");
    EXPECT_EQ(askedFilter, CdvApp::SaveCaptureFilter());

    // Until the application supplies its two functions, saving reports failure and the list of
    // thumbnails is empty. A missing function is thus an ordinary result for the caller and not a
    // crash.
    EXPECT_FALSE(host.SaveProjectCopy("/tmp/copy.3dp"));
    EXPECT_TRUE(host.PhotoThumbnailFiles().isEmpty());
    host.saveProjectCopy = [](const QString& path) {
        return path == "/tmp/copy.3dp";
    };
    host.photoThumbnailFiles = [] {
        return QStringList{"/cache/1.png"};
    };
    EXPECT_TRUE(host.SaveProjectCopy("/tmp/copy.3dp"));
    EXPECT_EQ(host.PhotoThumbnailFiles(), QStringList{"/cache/1.png"});
}

} // namespace
