// Help pages, project information and the photo lock in the window the program makes. The desktop's
// URL handler is the test's, so nothing opens a browser.
#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "export/dvProjectInfoDlg.h"
#include "foundation/ztApplication.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "tests/support/activeWindow.h"
#include "tests/support/modalAnswer.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvViewSplitter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

// Receives the URLs that QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // QDesktopServices finds the slot by its name, so the string must match the slot's name and
    // the slot must stay visible to moc. Each scheme has one handler in the whole process, and a
    // later registration replaces an earlier one.
    UrlCatcher() {
        for (const char* scheme : {"http", "https", "file", "mailto"}) {
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "Open");
        }
    }
    // The registrations belong to the process, not to this object; removing them gives later tests
    // in the same run the default handling back.
    ~UrlCatcher() override {
        for (const char* scheme : {"http", "https", "file", "mailto"}) {
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        }
    }
    // In call order; the tests index into it, so the order in which commands run matters.
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened.push_back(url); }
};

namespace {

class HelpCommands : public AppWindowTest {
protected:
    HelpCommands() : AppWindowTest(ZtWebDock::kWithout) {}

    // Built after the AppWindowTest part and destroyed before it, so it catches URLs for the whole
    // test body. Each test gets a new fixture, hence an empty list.
    UrlCatcher urls;
};

TEST_F(HelpCommands, EachPageOpensItsAddress) {
    ASSERT_NE(handler, nullptr);
    CztString code, platform, language, version, build;
    app->GetApplicationInfo(code, platform, language, version, build);
    // The order here fixes the indexes used below: the update page is opened[0], the product
    // center opened[4].
    for (int id : {kCmdOpenUpdatePage, kCmdStartPage, kCmdTutorials, kCmdOnlineContents, kCmdProductCenter}) {
        ASSERT_TRUE(handler->UpdateCommand(id, -1)) << id;
        handler->Execute(id, -1);
    }
    // One URL for each command; it must be an ASSERT because the lines below index up to 4.
    ASSERT_EQ(urls.opened.size(), 5);
    const QUrl update = urls.opened[0];
    EXPECT_EQ(update.path(), QStringLiteral("/patches/index.php"));
    // The four values go in with a single arg call, so a value that itself contains a percent sign
    // and digit is not substituted again.
    EXPECT_EQ(update.query(), QStringLiteral("pr=%1&ve=%2&bu=%3&pl=%4&decl=ok")
                                  .arg(ToQt(code), ToQt(version), ToQt(build), ToQt(platform)));
    // Beyond the query check, this shows that nothing, such as a fragment, follows the query.
    EXPECT_TRUE(update.toString().endsWith(QStringLiteral("&decl=ok")));
    EXPECT_TRUE(urls.opened[1].isLocalFile());
    EXPECT_EQ(urls.opened[1].toLocalFile(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/Start/spi-v3d.html"));
    EXPECT_TRUE(urls.opened[2].toLocalFile().endsWith(QStringLiteral("/Start/tutorials.html")));
    EXPECT_EQ(urls.opened[3].scheme(), QStringLiteral("https"));
    EXPECT_NE(urls.opened[3], urls.opened[4]);
}

TEST_F(HelpCommands, TheProductSiteIsASettingAndF1OpensIt) {
    {
        // The inner scope matters: the QSettings destructor writes the value out before the key
        // press needs it.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                           QStringLiteral("KVE_PREF"));
        settings.setValue(QStringLiteral("ProductSite"), QStringLiteral("https://example.org/kilvo"));
    }
    app->show();
    // Qt matches window shortcuts against the active window, so F1 sent before activation could go
    // unanswered.
    ASSERT_TRUE(ZtTestActivateWindow(app));
    QTest::keyClick(app, Qt::Key_F1);
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened[0], QUrl(QStringLiteral("https://example.org/kilvo")));
}

TEST_F(HelpCommands, ProjectInformationCountsTheDocument) {
    ASSERT_NE(document, nullptr);
    // Two enabled shots, one with a calibrated camera; a disabled one is not counted.
    for (int i = 0; i < 3; ++i) {
        auto* shot = new CztShot;
        shot->SetEnabled(i < 2);
        const std::int32_t id = Db().AddShot(shot, false);
        auto* camera = new CsgCamera;
        const double window[4] = {-1, 1, -1, 1};
        camera->SetImage(CztString(u"photo.jpg"), window, 640, 480, id, *view->GetDrawContext());
        // Shots 0 and 2 get calibrated cameras, but shot 2 is disabled. Counting it too would give
        // 2/3 instead of the expected 1/2.
        camera->SetCalibrated(i != 1);
        Db().AddEntity(camera, false);
    }
    // The record goes in first because the node refers to it by the id that AddLocator returns.
    const auto addPoint = [&](std::int32_t kind, bool positioned) {
        auto* record = new CztLocator;
        record->m_nKind = kind;
        record->m_bHasPosition = positioned;
        auto* node = new CsgLocator(&Db());
        node->SetPointId(Db().AddLocator(record, false));
        Db().AddEntity(node, false);
    };
    addPoint(1, true);
    addPoint(3, true);
    addPoint(0, false);
    Db().AddEntity(new CsgLine, false);

    QStringList shown;
    // The command runs in the first callback while the second answers its dialog. The label texts
    // are copied out there, since the dialog may not outlive the command.
    ZtAnswerModal<CdvProjectInfoDlg>(
        [&] { handler->Execute(kCmdProjectInformation, -1); },
        [&](CdvProjectInfoDlg& dialog) {
            shown = {dialog.m_pLaNumberOfFaces->text(),
                     dialog.m_pLaNumberOfAuto->isHidden() ? QStringLiteral("hidden")
                                                          : dialog.m_pLaNumberOfAuto->text(),
                     dialog.m_pLaNumberOfManual->text(),
                     dialog.m_pLaLines->text(),
                     dialog.m_pLaMeasures->text(),
                     QString::number(dialog.m_pProgressNumberOfStitched->value()) + QLatin1Char('/') +
                         QString::number(dialog.m_pProgressNumberOfStitched->maximum())};
            dialog.reject();
        });
    // The single line entity gives the fourth value, 1; no mesh or measure was added, so the first
    // and fifth are 0. If the dialog never opened, the list would be empty and the comparison
    // would fail.
    EXPECT_EQ(shown, (QStringList{"0", "2", "1", "1", "0", "1/2"}));
}

} // namespace

#include "dvAppHelpCommandsTest.moc"
