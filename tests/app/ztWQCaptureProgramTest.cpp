// The capture road of the program's own wizard and main window against the stand-in service: the
// photos imported into the main window's document, the upload, the job's progress and the result
// document downloaded and opened in the main window, where the test looks at its photos' poses.
#include "app/ztWQProgram.h"
#include "app/ztWQSceneManager.h"

#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/web/jsinterop.h"
#include "cloud/web/wqSignIn.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztXreference.h"
#include "database/kernels/ztKernel.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "tests/cloud/cloudTestSupport.h"
#include "tests/support/modalAnswer.h"
#include "tests/support/offscreenGl.h"
#include "tests/support/scene/ztCalibratedRoom.h"
#include "tests/support/scene/ztRoomCapture.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "tests/ui/web/webViewTestSupport.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/web/dvBrowser.h"
#include "wizard/ztWQPictureScene.h"
#include "wizard/ztWQWizard.h"
#include "wizard/ztWqStopWaitConfirmDlg.h"

#include "ui_WizardStopWaitingConfirmUI.h"
#include "ui_WizardUI.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

QString Progress(const char* message, const char* value) {
    return QString("<Response><Photoscene><progressmsg>%1</progressmsg><progress>%2</progress></Photoscene>"
                   "</Response>")
        .arg(message, value);
}

// The photos of a folder, by name.
QStringList PhotosIn(const QString& folder) {
    QStringList photos;
    for (const QString& name : QDir(folder).entryList({"*.jpg"}, QDir::Files, QDir::Name)) {
        photos << folder + "/" + name;
    }
    return photos;
}

// The program's cloud client after signing in as "member" with remote processing chosen; null when
// the program has no web bridge or stays in local mode.
CwqSkyloomWebBlackBox* RemoteMemberClient(CztWQProgram& program) {
    jsinterop* bridge = program.WebBridge();
    if (bridge == nullptr) {
        return nullptr;
    }
    bridge->SetAccountName("member");
    CztWQWizard& wizard = program.Wizard();
    if (wizard.Form().m_pCbLocal->isChecked()) {
        wizard.Form().m_pCbLocal->click();
    }
    return wizard.ProcessingMode() == kZtWQRemoteMode ? wizard.EnsureBlackBox() : nullptr;
}

// Launches the capture and answers its details dialog with the name "b", the tags and the
// description; whether the dialog came.
bool LaunchAsB(CztWQWizard& wizard, const char* tags, const char* description) {
    bool detailsShown = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* details = qobject_cast<CztWqStopWaitConfirmDlg*>(widget);
                details != nullptr && details->isVisible()) {
                answer.stop();
                detailsShown = true;
                details->Form().m_pLeProjectName->setText("b");
                details->Form().m_pLeTags->setText(tags);
                details->Form().m_pTeDescription->setPlainText(description);
                details->Form().m_pPBWait->click();
                return;
            }
        }
    });
    answer.start(20);
    wizard.Form().m_pBLaunchStitch->click();
    answer.stop();
    return detailsShown;
}

// What the program reads at its start in a test: its web settings file naming every service host
// (and the store's, when given) and its ids, a fresh HOME, the client id and signing key, and a name
// and address on record, so that no consent form comes.
class ProgramSettings {
public:
    void Install(const QString& file, const QString& hostUrl, const QString& storeHost,
                 const char* applicationCode, const char* machineId, const QString& home) {
        {
            QSettings web(file, QSettings::IniFormat);
            for (const char* key : {"site", "api", "upload", "photoScene"}) {
                web.setValue(QStringLiteral("production/") + key, hostUrl);
            }
            if (!storeHost.isEmpty()) {
                web.setValue("store/host", storeHost);
            }
            web.setValue("ids/applicationCode", applicationCode);
            web.setValue("ids/machineId", machineId);
        }
        m_home = std::make_unique<ScopedEnvironment>("HOME", home.toUtf8().constData());
        m_web = std::make_unique<ScopedEnvironment>("KILVO_WEB_SETTINGS", file.toUtf8().constData());
        m_clientId = std::make_unique<ScopedEnvironment>("KILVO_WEB_CLIENT_ID", kWebClientId);
        m_signingKey = std::make_unique<ScopedEnvironment>("KILVO_WEB_SIGNING_KEY", kWebSigningKey);
        QApplication::setQuitOnLastWindowClosed(false);
        QSettings agreement(QSettings::IniFormat, QSettings::UserScope,
                            CztApplication::SettingsOrganization(), QStringLiteral("KVE_AGR"));
        agreement.setValue("UserSettings/UserName", "Member");
        agreement.setValue("UserSettings/EMail", "member@example.com");
    }
    void Reset() {
        m_signingKey.reset();
        m_clientId.reset();
        m_web.reset();
        m_home.reset();
    }

private:
    std::unique_ptr<ScopedEnvironment> m_home;
    std::unique_ptr<ScopedEnvironment> m_web;
    std::unique_ptr<ScopedEnvironment> m_clientId;
    std::unique_ptr<ScopedEnvironment> m_signingKey;
};

class ProgramCapture : public ClientSuite {
protected:
    void SetUp() override {
        ClientSuite::SetUp();
        // The program's own bridge reads its hosts and ids from the installation file: the stand-in.
        m_settings.Install(Path("kilvo-web.ini"), HostUrl(), QString(), "AFC123",
                           "0123ABCD-0000-1111-2222-333344445555", m_env.TempFolder());
    }
    void TearDown() override {
        m_settings.Reset();
        ClientSuite::TearDown();
    }

    MainWindowEnvironment m_env;
    ProgramSettings m_settings;
};

TEST_F(ProgramCapture, WaitOpensTheDownloadedCaptureInTheMainWindowWithItsPhotosPosed) {
    // The service's result: the room corner calibrated, over the photos the user picks.
    const QString folder = Path("caps");
    QDir().mkpath(folder);
    std::vector<CztCamParam> cameras;
    for (int i = 0; i < 4; ++i) {
        const double phi = (20.0 + 15.0 * i) * 3.14159265358979 / 180.0;
        cameras.push_back(ztscene::LookAt({-1.5 + 3.2 * std::sin(phi), 2.5 - 3.2 * std::cos(phi), 1.3},
                                          {-2.2, 3.2, 0.6}, 49, 144.0, 160, 120));
    }
    const QString resultFile = Path("service result.3dp");
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(folder, resultFile, cameras, 160, 120));
    QFile result(resultFile);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    const std::string resultBytes = result.readAll().toStdString();
    const QStringList photos = PhotosIn(folder);
    ASSERT_EQ(photos.size(), 4);

    CztWQProgram program;
    CdvApp& window = program.SceneManager().MainWindow();
    CztKernel& kernel = *window.GetMainKernel();
    CztWQWizard& wizard = program.Wizard();
    CwqSkyloomWebBlackBox* client = RemoteMemberClient(program);
    ASSERT_NE(client, nullptr);
    client->SetPollPeriodMs(10);
    client->SetRetryPauseMs(10);
    Replies("photoscene.progress", {Progress("PREPARING", "0"), Progress("DONE", "100")});
    QObject::connect(client, &CwqSkyloomWebBlackBox::signalJobState, &wizard, [&] {
        StandIn().Control("PUT",
                          "/__control/object?path=/download/" + client->PhotoSceneId().toStdString() + ".3dp",
                          resultBytes);
    });

    program.ShowWizard();
    ASSERT_TRUE(wizard.AddPhotos(photos));
    int imported = 0;
    for (auto it = kernel.GetActiveDatabase()->GetShots(); !it.IsDone(); it.Next()) {
        EXPECT_FALSE(it.Current()->m_camera.IsCalibrated());
        ++imported;
    }
    ASSERT_EQ(imported, 4);

    ASSERT_TRUE(LaunchAsB(wizard, "tag", "a description"));
    const QString project = folder + "/b.3dp";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QString::fromStdU16String(kernel.GetDocumentPath().Text()) == project; }, 60000))
        << "boxes " << m_env.boxes.size() << " requests " << StandIn().TotalCount();

    // The downloaded document is the one open: its photos posed where the service put them, and the
    // capture counts as changed until it is saved as b.3dp.
    EXPECT_TRUE(QFile::exists(folder + "/b~.3dp"));
    int posed = 0;
    for (auto it = kernel.GetActiveDatabase()->GetShots(); !it.IsDone(); it.Next()) {
        const CztVect3<double> position = it.Current()->m_camera.GetPosition();
        bool near = false;
        for (const CztCamParam& camera : cameras) {
            near = near || std::abs(position.x - camera.position.x) +
                                   std::abs(position.y - camera.position.y) +
                                   std::abs(position.z - camera.position.z) <
                               1e-6;
        }
        posed += it.Current()->m_camera.IsCalibrated() && near ? 1 : 0;
    }
    EXPECT_EQ(posed, 4);
    EXPECT_GT(kernel.GetActiveDatabase()->GetLocators().Count(), 100);
    EXPECT_TRUE(kernel.GetActiveDatabase()->IsModified());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_TRUE(window.windowTitle().endsWith(" - b*")) << window.windowTitle().toStdString();
    QTest::qWait(300);
    const QPixmap opened = window.screen()->grabWindow(0);
    ASSERT_TRUE(opened.save(OffscreenGl::OutputPath("captureOpenedInMainWindow.png")));
    kernel.GetActiveDatabase()->SetModified(false);
    client->SetPolling(false);
}

// Signs the bridge in as the stand-in's member, as the sign-in program would: the service's session
// words handed over, the member read; whether the bridge is signed in.
bool SignInMember(jsinterop& bridge, const QString& site) {
    QString reply;
    int status = -1;
    bridge.SendFormRequest(site + "/TokenAPI/login.cfm", reply, status, false, false, "POST",
                           {{"email", kWebMemberEmail}, {"password", kWebPassword}});
    QString session;
    QString secure;
    if (status != 200 || !CwqParseSignInReply(reply.toUtf8(), session, secure)) {
        return false;
    }
    bridge.ReadSessionWords((session + " " + secure).toUtf8());
    return bridge.IsSignedIn();
}

// Clicks the element of the page by its id, as the member would; whether it was there.
bool ClickInPage(dvBrowser& browser, const char* id) {
    return Evaluate(browser, QString("(function () { var e = document.getElementById('%1');"
                                     " if (!e) { return 'missing'; } e.click(); return 'clicked'; })()")
                                 .arg(id))
               .toString() == "clicked";
}

QString PageText(dvBrowser& browser, const char* id) {
    return Evaluate(browser, QString("(document.getElementById('%1') || {}).textContent || ''").arg(id))
        .toString();
}

// The road of a capture left to the service: sent with "Email Me", the wizard closes and the program
// ends while the service computes. Started again, the program's web view shows the service's own pages:
// the member finds the capture in the gallery, opens it from its page, publishes it, sends it back
// with a marker added (the service reads the marker in the project it gets, and the side folder's
// cross-referenced points come too) and deletes it.
TEST_F(ProgramCapture, ACaptureLeftInTheBackgroundIsBroughtBackFromTheServicesPages) {
    const QString folder = Path("caps");
    QDir().mkpath(folder);
    std::vector<CztCamParam> cameras;
    for (int i = 0; i < 4; ++i) {
        const double phi = (20.0 + 15.0 * i) * 3.14159265358979 / 180.0;
        cameras.push_back(ztscene::LookAt({-1.5 + 3.2 * std::sin(phi), 2.5 - 3.2 * std::cos(phi), 1.3},
                                          {-2.2, 3.2, 0.6}, 49, 144.0, 160, 120));
    }
    const QString resultFile = Path("service result.3dp");
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(folder, resultFile, cameras, 160, 120));
    QFile result(resultFile);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    const std::string resultBytes = result.readAll().toStdString();

    QString sceneId;
    {
        CztWQProgram program;
        CztWQWizard& wizard = program.Wizard();
        ASSERT_TRUE(SignInMember(*program.WebBridge(), HostUrl()));
        if (wizard.Form().m_pCbLocal->isChecked()) {
            wizard.Form().m_pCbLocal->click();
        }
        ASSERT_EQ(wizard.ProcessingMode(), kZtWQRemoteMode);
        CwqSkyloomWebBlackBox* client = wizard.EnsureBlackBox();
        client->SetPollPeriodMs(10);
        program.ShowWizard();
        ASSERT_TRUE(wizard.AddPhotos(PhotosIn(folder)));
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* details = qobject_cast<CztWqStopWaitConfirmDlg*>(widget);
                    details != nullptr && details->isVisible()) {
                    answer.stop();
                    details->Form().m_pLeProjectName->setText("house");
                    details->Form().m_pLeTags->setText("tag");
                    details->Form().m_pTeDescription->setPlainText("a description");
                    details->Form().m_pPBEmail->click();
                    return;
                }
            }
        });
        answer.start(20);
        wizard.Form().m_pBLaunchStitch->click();
        answer.stop();
        // Sent and left: the wizard closes once the upload is done.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return StandIn().Count("photoscene.start") >= 1 && !wizard.isVisible(); }, 60000))
            << "boxes " << m_env.boxes.size();
        sceneId = client->PhotoSceneId();
        // The client is the application's child and would poll on: it goes with this program.
        delete client;
        program.SceneManager().MainWindow().GetMainKernel()->GetActiveDatabase()->SetModified(false);
    }
    ASSERT_FALSE(sceneId.isEmpty());
    // The service computes while the program is closed.
    StandIn().Control("PUT", "/__control/object?path=/download/" + sceneId.toStdString() + ".3dp",
                      resultBytes);

    CztWQProgram program;
    CdvApp& window = program.SceneManager().MainWindow();
    CztKernel& kernel = *window.GetMainKernel();
    jsinterop& bridge = *program.WebBridge();
    // The session of the earlier run is taken up at the start.
    ASSERT_TRUE(bridge.IsSignedIn());
    auto* browser = dynamic_cast<dvBrowser*>(window.WebHost());
    ASSERT_NE(browser, nullptr);
    program.ShowMainWindow();
    ASSERT_TRUE(LoadAndWait(*browser, HostUrl() + "/Members/gallery.html"));
    EXPECT_EQ(
        EvaluateUntil(*browser, "String(document.querySelectorAll('#captures a').length)", "1").toString(),
        "1");
    const QString assetId = Evaluate(*browser, "document.querySelector('#captures a').id").toString().mid(8);
    ASSERT_FALSE(assetId.isEmpty());
    EXPECT_EQ(Evaluate(*browser, "document.querySelector('#captures a').textContent").toString(), "house");
    QTest::qWait(200);
    ASSERT_TRUE(window.screen()->grabWindow(0).save(OffscreenGl::OutputPath("serviceGallery.png")));

    // Its page: opened in the editor from there.
    ASSERT_TRUE(Evaluate(*browser, "document.querySelector('#captures a').click(); 'ok'").toString() == "ok");
    EXPECT_EQ(EvaluateUntil(*browser,
                            "document.getElementById('published') ? "
                            "document.getElementById('published').textContent : ''",
                            "Not published")
                  .toString(),
              "Not published");
    ASSERT_TRUE(ClickInPage(*browser, "open"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QString::fromStdU16String(kernel.GetDocumentPath().Text()).endsWith("/house.3dp"); },
        30000))
        << PageText(*browser, "status").toStdString();
    CztDatabase& database = *kernel.GetActiveDatabase();
    EXPECT_EQ(database.GetShots().Count(), 4);
    EXPECT_EQ(QString::fromStdU16String(database.GetDownloadId().Text()), assetId);
    const QString opened = QString::fromStdU16String(kernel.GetDocumentPath().Text());
    EXPECT_TRUE(opened.contains("/" + assetId + "/")) << opened.toStdString();

    // Published: its page says so.
    ASSERT_TRUE(ClickInPage(*browser, "publish"));
    EXPECT_EQ(
        EvaluateUntil(*browser, "document.getElementById('published').textContent", "Published").toString(),
        "Published");
    EXPECT_EQ(CwqParamValue(Last("asset.PublishAsset"), "gallery", "queryParams"), "true");
    QTest::qWait(200);
    ASSERT_TRUE(window.screen()->grabWindow(0).save(OffscreenGl::OutputPath("serviceCapturePublished.png")));

    // Published anew from the gallery: the open capture becomes a second capture of the member, its
    // project copy uploaded.
    const QString rows = "Array.from(document.querySelectorAll('#captures tr')).map(function (r) {"
                         " return r.textContent; }).join('|')";
    ASSERT_TRUE(ClickInPage(*browser, "back"));
    EXPECT_EQ(EvaluateUntil(*browser, rows, "houseReadyPublished").toString(), "houseReadyPublished");
    Evaluate(*browser, "document.getElementById('name').value = 'house copy'; 'ok'");
    ASSERT_TRUE(ClickInPage(*browser, "publish"));
    EXPECT_EQ(EvaluateUntil(*browser, rows, "houseReadyPublished|house copyReadyPublished").toString(),
              "houseReadyPublished|house copyReadyPublished");
    QStringList uploaded;
    for (const QJsonValue& upload : StandIn().Requests("upload")) {
        uploaded << upload.toObject().value("parts").toArray().at(0).toArray().at(1).toString();
    }
    EXPECT_TRUE(uploaded.contains("house copy.3dp")) << uploaded.join(' ').toStdString();
    EXPECT_EQ(QString::fromStdU16String(kernel.GetDocumentPath().Text()), opened);
    ASSERT_TRUE(ClickInPage(*browser, ("capture-" + assetId).toUtf8().constData()));
    EXPECT_EQ(
        EvaluateUntil(*browser, "(document.getElementById('published') || {}).textContent || ''", "Published")
            .toString(),
        "Published");

    // Sent back with a marker placed on two photos; the service's points of the result are the
    // automatic ones, which go to the side folder.
    for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
        it.Current()->m_nOrigin = 1;
    }
    auto* door = new CztLocator;
    door->m_sName = CztString(u"door");
    door->m_nOrigin = 2;
    const int doorId = database.AddLocator(door, false);
    int marked = 0;
    for (auto it = database.GetShots(); !it.IsDone() && marked < 2; it.Next(), ++marked) {
        database.GetMarkerDatabase().Add(CztMarker(40.0 + 10 * marked, 60.0, 0.5),
                                         {CztMarkerDatabase::kPlaneCode, 0, it.Current()->m_nId, doorId});
    }
    // The service's document names its photo scene.
    database.SetDocumentId(CztString(sceneId.toStdU16String()));
    database.SetModified(true);
    StandIn().Reset();
    Replies("file.link", {"<Response></Response>", "<Response></Response>", "<Response></Response>"});
    CdvCommandHandler* handler = program.Objects().CommandHandler();
    ASSERT_TRUE(handler->UpdateCommand(kCmdSubmitPhotoSceneForProcessing, -1));
    EXPECT_TRUE(ZtAnswerModal<CwqMsDNSA>(
        [&] { handler->Execute(kCmdSubmitPhotoSceneForProcessing, -1); },
        [](CwqMsDNSA& box) { box.findChild<QAbstractButton*>("m_pPBProceed")->click(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return StandIn().Count("photoscene.start") >= 1; }, 60000))
        << "boxes " << m_env.boxes.size();
    QJsonObject snapshot;
    for (const QJsonValue& request : StandIn().Requests("file.add")) {
        if (request.toObject().contains("snapshot")) {
            snapshot = request.toObject().value("snapshot").toObject();
        }
    }
    EXPECT_TRUE(snapshot.value("readable").toBool());
    EXPECT_TRUE(snapshot.value("locators").toArray().contains(QJsonValue("door")))
        << QJsonDocument(snapshot).toJson().toStdString();
    EXPECT_GE(snapshot.value("markers").toInt(), 2);
    QStringList crossReferenced;
    for (const QJsonValue& put : StandIn().Requests("put")) {
        if (put.toObject().value("key").toString().contains("/XREF/")) {
            crossReferenced << put.toObject().value("key").toString();
        }
    }
    // The side folder's points go to the store under their cross-reference's address.
    QStringList expected;
    for (auto it = database.GetXreferences(); !it.IsDone(); it.Next()) {
        if (it.Current()->GetPartKind() == CztXreference::kPartLocators) {
            expected << QString::fromStdU16String(it.Current()->GetUrl().Text());
        }
    }
    ASSERT_EQ(expected.size(), 1);
    EXPECT_EQ(crossReferenced, expected);
    EXPECT_TRUE(m_env.boxes.empty()) << m_env.boxes.front().title.toStdString() << ": "
                                     << m_env.boxes.front().text.toStdString();
    const std::unique_ptr<CwqSkyloomWebBlackBox> client(program.Wizard().EnsureBlackBox());

    // Deleted from its page: the gallery keeps only the copy.
    ASSERT_TRUE(ClickInPage(*browser, "delete"));
    EXPECT_EQ(EvaluateUntil(*browser, rows, "house copyReadyPublished").toString(),
              "house copyReadyPublished");
    EXPECT_EQ(StandIn().Count("asset.DeleteAsset"), 1);
    EXPECT_EQ(Evaluate(*browser, "window.kilvoLog.join('|')").toString(), "SetMemberName:Test Member");
    database.SetModified(false);
}

TEST_F(ProgramCapture, ANewCaptureStartsWithThePhotoSelection) {
    CztFileDialogFunctions dialogs = ZtSetFileDialogFunctions({});
    const CztFileDialogFunctions previous = dialogs;
    QStringList chosen;
    int asked = 0;
    dialogs.openFileNames = [&](QWidget*, const QString&, const QString&, const QString&, QString*,
                                QFileDialog::Options) {
        ++asked;
        return chosen;
    };
    ZtSetFileDialogFunctions(dialogs);
    CztWQProgram program;
    CztKernel& kernel = *program.SceneManager().MainWindow().GetMainKernel();
    CztWQWizard& wizard = program.Wizard();
    program.WebBridge()->SetAccountName("member");
    program.ShowWizard();
    ASSERT_TRUE(wizard.Form().m_pBCreateScene->isEnabled());

    // Cancelled: the start page stays.
    wizard.Form().m_pBCreateScene->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(wizard.Form().m_pMainStackedWidget->currentIndex(), 0);

    // Chosen: the photos page with them, under a new capture name.
    const QString folder = Path("picked");
    ASSERT_TRUE(QDir().mkpath(folder));
    CztImageT<CztColor> image(8, 6);
    for (int i = 0; i < 3; ++i) {
        chosen << folder + QString("/photo %1.jpg").arg(i);
        ASSERT_TRUE(CztJPGSaver().Save(&image, CztString(chosen.back().toStdU16String())));
    }
    wizard.Form().m_pLESceneName->clear();
    wizard.Form().m_pBCreateScene->click();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(wizard.Form().m_pMainStackedWidget->currentIndex(), 1);
    EXPECT_EQ(kernel.GetActiveDatabase()->GetShots().Count(), 3);
    EXPECT_FALSE(wizard.Form().m_pLESceneName->text().isEmpty());
    EXPECT_TRUE(wizard.Form().m_pBLaunchStitch->isEnabled());
    ZtSetFileDialogFunctions(previous);
}

// Camera-sized photos chosen for a new capture show as pictures on the board of the program's own
// wizard, through the main window's thumbnail cache under a fresh home folder.
TEST_F(ProgramCapture, TheBoardDrawsThePicturesOfTheChosenPhotos) {
    CztFileDialogFunctions dialogs = ZtSetFileDialogFunctions({});
    const CztFileDialogFunctions previous = dialogs;
    QStringList chosen;
    int asked = 0;
    dialogs.openFileNames = [&](QWidget*, const QString&, const QString&, const QString&, QString*,
                                QFileDialog::Options) {
        ++asked;
        return chosen;
    };
    ZtSetFileDialogFunctions(dialogs);
    const QString folder = Path("camera");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Orange, with a darker band along the bottom so the picture is not a flat colour.
    CztImageT<CztColor> image(1024, 768);
    for (int y = 0; y < 768; ++y) {
        const bool band = y > 600;
        const CztColor colour{20, static_cast<std::uint8_t>(band ? 60 : 140),
                              static_cast<std::uint8_t>(band ? 120 : 240)};
        std::fill_n(image.GetRow(y), 1024, colour);
    }
    for (int i = 0; i < 4; ++i) {
        chosen << folder + QString("/IMG_%1.JPG").arg(i);
        ASSERT_TRUE(CztJPGSaver().Save(&image, CztString(chosen.back().toStdU16String())));
    }
    CztWQProgram program;
    CztWQWizard& wizard = program.Wizard();
    program.WebBridge()->SetAccountName("member");
    program.ShowWizard();

    // The pixels of the photos' own colour on the wizard, once the board has painted them; a tile
    // is about 70 x 52 pixels at the starting zoom.
    const auto pictured = [&wizard](const QString& name) {
        const auto orange = [](QRgb p) {
            return qRed(p) > 200 && qGreen(p) > 100 && qGreen(p) < 180 && qBlue(p) < 70;
        };
        QImage shown;
        int count = 0;
        // The count itself is what the caller checks.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                shown = wizard.grab().toImage();
                count = 0;
                for (int y = 0; y < shown.height(); ++y) {
                    for (int x = 0; x < shown.width(); ++x) {
                        count += orange(shown.pixel(x, y)) ? 1 : 0;
                    }
                }
                return count > 4 * 1500;
            },
            20000));
        EXPECT_TRUE(shown.save(OffscreenGl::OutputPath(name)));
        return count;
    };

    wizard.Form().m_pBCreateScene->click();
    ASSERT_EQ(asked, 1);
    ASSERT_EQ(wizard.Form().m_pMainStackedWidget->currentIndex(), 1);
    EXPECT_TRUE(wizard.Form().m_pLaNumberOfPic->text().contains(">4 photos<"));
    // The board stays folded away until the organise tab or the count link opens it.
    EXPECT_FALSE(wizard.Form().m_pWidgetIG->isVisible());
    wizard.Form().m_pPbOrganize->click();
    ASSERT_TRUE(wizard.Form().m_pWidgetIG->isVisible());
    EXPECT_GT(pictured("captureBoardPictures.png"), 4 * 1500);

    // Back on the start page over the same photos (the main window's capture shown in the wizard
    // again): a new capture keeps them, and the board shows them, not an empty frame.
    wizard.Form().m_pMainStackedWidget->setCurrentIndex(0);
    wizard.Form().m_pBCreateScene->click();
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(wizard.Form().m_pMainStackedWidget->currentIndex(), 1);
    EXPECT_TRUE(wizard.Form().m_pLaNumberOfPic->text().contains(">4 photos<"));
    EXPECT_EQ(wizard.Form().m_pGallery->Model().m_groups.size(), 1u);
    wizard.Form().m_pPbOrganize->click();
    ASSERT_TRUE(wizard.Form().m_pWidgetIG->isVisible());
    EXPECT_GT(pictured("captureBoardKeptPictures.png"), 4 * 1500);
    ZtSetFileDialogFunctions(previous);
}

// The capture road against a stand-in that computes the photo scene with the local batch program
// (tools/run.sh --local): the settings file names the stand-in's web hosts and its store, as the run
// command writes it, and nothing of the test's own replaces the store's hosts.
class ComputedCapture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_standIn = std::make_unique<CwqStandIn>(
            kWebStoreKeyId, kWebStoreSecret, std::string(), std::string(),
            std::string(kWebClientId) + "\n" + kWebSigningKey + "\n" + kWebPassword + "\n",
            KILVO_SKYLOOM_BATCH);
        ASSERT_TRUE(m_standIn->Started());
        const QString host = QString::fromStdString(m_standIn->Host());
        m_settings.Install(m_dir.filePath("kilvo-web.ini"), "http://" + host, host, "LOCAL1",
                           "00000000-0000-0000-0000-000000000000", m_env.TempFolder());
    }
    void TearDown() override {
        CwqSetStoreInstallation(CwqStoreInstallation());
        m_settings.Reset();
        m_standIn.reset();
    }

    QTemporaryDir m_dir;
    CztMemorySecretStore m_secrets;
    MainWindowEnvironment m_env;
    std::unique_ptr<CwqStandIn> m_standIn;
    ProgramSettings m_settings;
};

TEST_F(ComputedCapture, TheStandInComputesTheUploadedPhotosAndTheResultOpensPosed) {
    if (QStandardPaths::findExecutable("colmap").isEmpty()) {
        GTEST_FAIL() << "colmap is not installed (tools/setup.sh installs it)";
    }
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;
    constexpr int kPhotos = 8;
    const std::vector<CztCamParam> truth = ztscene::RoomCaptureCameras(kPhotos, 576.0, kWidth, kHeight);
    const QString folder = m_dir.filePath("room corner");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(
        ztscene::WriteRoomCaptureProject(folder, m_dir.filePath("rendered.3dp"), truth, kWidth, kHeight));
    const QStringList photos = PhotosIn(folder);
    ASSERT_EQ(photos.size(), kPhotos);
    const ScopedEnvironment threads("KILVO_BATCH_THREADS", "4");

    CztWQProgram program;
    CdvApp& window = program.SceneManager().MainWindow();
    CztKernel& kernel = *window.GetMainKernel();
    CztWQWizard& wizard = program.Wizard();
    CwqSkyloomWebBlackBox* client = RemoteMemberClient(program);
    ASSERT_NE(client, nullptr);
    client->SetPollPeriodMs(200);

    program.ShowWizard();
    ASSERT_TRUE(wizard.AddPhotos(photos));
    ASSERT_TRUE(LaunchAsB(wizard, "room", "a room corner"));
    const QString project = folder + "/b.3dp";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QString::fromStdU16String(kernel.GetDocumentPath().Text()) == project; }, 900000))
        << "boxes " << m_env.boxes.size() << " requests " << m_standIn->TotalCount();

    // Every photo went to the store and into the scene; the service's result lies beside the photos
    // and names each by its file name (found there) and its storage key.
    EXPECT_EQ(m_standIn->Count("put"), kPhotos);
    EXPECT_TRUE(QFile::exists(folder + "/b~.3dp"));
    std::map<std::int32_t, CztCamParam> found;
    int named = 0;
    for (auto it = kernel.GetActiveDatabase()->GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        const QString image = QString::fromStdU16String(shot->GetImagePath().Text());
        const int index = static_cast<int>(photos.indexOf(image));
        if (index >= 0 &&
            ToQt(shot->GetImageHash()) == CwqPhotoStorageKey(shot->GetImagePath(), 3200000).mid(7)) {
            ++named;
        }
        CztCamParam camera;
        if (shot->m_camera.IsCalibrated() && shot->m_camera.GetFrameParams(camera, -1)) {
            found[shot->m_nId] = camera;
        }
    }
    EXPECT_EQ(named, kPhotos);
    ASSERT_EQ(found.size(), static_cast<std::size_t>(kPhotos));
    const auto [centre, rotation, focal] = ztscene::MeasureCameras(found, truth);
    std::printf("centre %.5f of the spread, rotation %.4f deg, focal %.5f\n", centre, rotation, focal);
    EXPECT_LT(centre, 0.002);
    EXPECT_LT(rotation, 0.1);
    EXPECT_LT(focal, 0.005);
    EXPECT_GT(kernel.GetActiveDatabase()->GetLocators().Count(), 200);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_TRUE(m_env.boxes.empty());
    QTest::qWait(300);
    const QPixmap opened = window.screen()->grabWindow(0);
    ASSERT_TRUE(opened.save(OffscreenGl::OutputPath("captureComputedByTheStandIn.png")));
    kernel.GetActiveDatabase()->SetModified(false);
    client->SetPolling(false);
}

} // namespace
