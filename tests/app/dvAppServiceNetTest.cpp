// The program's own window against the loopback stand-in of the service: a save that synchronises
// the project sends the document and the photos the store lacks, Add Photos to Capture hands the
// grown project to the wizard, which submits it again, and Generate Mesh asks the service for a new
// mesh and opens it.
#include "app/ztWQProgram.h"
#include "app/ztWQSceneManager.h"

#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/store/wqAwsKit.h"
#include "cloud/store/wqStoreNames.h"
#include "cloud/web/jsinterop.h"
#include "commands/dvCommandHandler.h"
#include "commands/dvMeshJob.h"
#include "commands/dvReferencedFiles.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztApplication.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "numerics/camera/ztCamParam.h"
#include "preferences/ztPreferences.h"
#include "scenegraph/sgCamera.h"
#include "tests/cloud/store/storeTestSupport.h"
#include "tests/cloud/web/webTestSupport.h"
#include "tests/support/capturedOutput.h"
#include "tests/support/modalAnswer.h"
#include "tests/support/offscreenGl.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/mainwindow/dialogs/dvAddImagePopup.h"
#include "ui/mainwindow/dialogs/dvMeshControlDlg.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvMenuBar.h"
#include "ui/widgets/ztQAction.h"
#include "wizard/ztWQWizard.h"
#include "wizard/ztWqStopWaitConfirmDlg.h"

#include "ui_WizardStopWaitingConfirmUI.h"
#include "ui_WizardUI.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

CztString FromQt(const QString& text) { return CztString(text.toStdU16String()); }

bool WaitFor(const std::function<bool()>& done, int ms = 30000) { return QTest::qWaitFor(done, ms); }

CztQAction* FindCommand(const QMenu& menu, int commandId) {
    for (QAction* action : menu.actions()) {
        if (auto* command = qobject_cast<CztQAction*>(action);
            command != nullptr && command->GetCommandId() == commandId) {
            return command;
        }
        if (action->menu() != nullptr) {
            if (CztQAction* inner = FindCommand(*action->menu(), commandId)) {
                return inner;
            }
        }
    }
    return nullptr;
}

// A small photo of its own colour.
QString WritePhoto(const QString& path, int shade) {
    CztImageT<CztColor> pixels(32, 24);
    for (int r = 0; r < 24; ++r) {
        CztColor* row = pixels.GetRow(r);
        for (int c = 0; c < 32; ++c) {
            row[c] = CztColor{40, 120, static_cast<std::uint8_t>(shade)};
        }
    }
    EXPECT_TRUE(CztPNGSaver().Save(&pixels, FromQt(path)));
    return path;
}

// A capture of calibrated photos that belongs to the service's photo scene sceneId.
QString WriteCapture(CztKernel& kernel, const QString& path, int photos, const QString& sceneId) {
    kernel.Empty();
    CztDatabase& db = *kernel.GetDatabase();
    for (int i = 0; i < photos; ++i) {
        const QString image = WritePhoto(path + QStringLiteral("_%1.png").arg(i), 60 * i);
        auto* shot = new CztShot;
        EXPECT_TRUE(shot->SetImageFile(FromQt(image), CztShot::kKindPlanar));
        CztCamParam params;
        ZtLensInit(params, CsgCamera::kDefaultLensCode, 32, 24);
        params.calibrated = true;
        params.position = {1.0 + static_cast<double>(i), -1.0, 1.5};
        shot->m_camera.Insert(0, params);
        EXPECT_GE(db.AddShot(shot, false), 0);
    }
    db.SetDocumentId(FromQt(sceneId));
    EXPECT_TRUE(kernel.SaveAs(FromQt(path), nullptr));
    kernel.Empty();
    return path;
}

// Presses the button of the next shown top-level dialog of the type once it shows; counts the presses.
// With a picture name, the screen is kept once before the first press.
template <typename Dialog>
class DialogAnswer {
public:
    explicit DialogAnswer(const char* button, const char* picture = nullptr)
        : m_button(button), m_picture(picture != nullptr ? picture : "") {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<Dialog*>(widget);
                if (dialog == nullptr || !dialog->isVisible()) {
                    continue;
                }
                if (auto* press = dialog->template findChild<QAbstractButton*>(m_button)) {
                    if (!m_picture.empty() && !pictured) {
                        QTest::qWait(150);
                        pictured = dialog->screen()->grabWindow(0).save(
                            OffscreenGl::OutputPath(QString::fromStdString(m_picture)));
                    }
                    ++answered;
                    press->click();
                    return;
                }
            }
        });
        m_timer.start(30);
    }

    int answered = 0;
    bool pictured = false;

private:
    QString m_button;
    std::string m_picture;
    QTimer m_timer;
};

// The files under the folder that hold the text.
QStringList FilesHolding(const QString& folder, const QByteArray& text) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) {
            found << path;
        }
    }
    return found;
}

// The cloud client outlives the wizard (a child of the application): it goes first, so that no poll
// of it reaches a wizard gone, also when a test stops early.
class ClientEnd {
public:
    explicit ClientEnd(CztWQProgram& program) : m_program(program) {}
    ~ClientEnd() { delete m_program.Wizard().BlackBox(); }
    ClientEnd(const ClientEnd&) = delete;
    ClientEnd& operator=(const ClientEnd&) = delete;

private:
    CztWQProgram& m_program;
};

// The program made as the user starts it, its service at the stand-in: web side, store and table.
class ProgramService : public WebSuite {
protected:
    ProgramService()
        : m_home("HOME", m_env.TempFolder().toUtf8().constData()),
          m_web("KILVO_WEB_SETTINGS", (m_env.TempFolder() + "kilvo-web.ini").toUtf8().constData()),
          m_clientId("KILVO_WEB_CLIENT_ID", kWebClientId),
          m_signingKey("KILVO_WEB_SIGNING_KEY", kWebSigningKey) {
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void SetUp() override {
        WebSuite::SetUp();
        CwqSetStoreInstallation(CwqTestInstallation(StandIn().Host()));
        QSettings web(m_env.TempFolder() + "kilvo-web.ini", QSettings::IniFormat);
        for (const char* key : {"site", "api", "upload", "photoScene"}) {
            web.setValue(QStringLiteral("production/") + key, HostUrl());
        }
        web.sync();
        QDir().mkpath(m_env.TempFolder() + "caps");
    }
    void TearDown() override {
        CwqSetConfigSuffix(std::string());
        CwqSetStoreInstallation(CwqStoreInstallation());
    }

    MainWindowEnvironment m_env;
    ScopedEnvironment m_home;
    ScopedEnvironment m_web;
    ScopedEnvironment m_clientId;
    ScopedEnvironment m_signingKey;
};

// The store of this system answers every attribute read with the empty text, so the project record
// never names a result document: the synchronisation asks the store which photos it lacks, then fails
// with its box before it sends anything. The save itself stands.
TEST_F(ProgramService, SavingSynchronisesOverTheSessionAndFailsWithoutAProjectRecord) {
    CztWQProgram program;
    const ClientEnd clientEnd(program);
    CdvApp& window = program.SceneManager().MainWindow();
    CztKernel& kernel = *window.GetMainKernel();
    const QString capture = WriteCapture(kernel, m_env.TempFolder() + "caps/my house.3dp", 3, "ps-house");
    // The store holds the first photo already.
    const std::string firstKey = CwqPhotoStorageKey(FromQt(capture + "_0.png"), 3200000).toStdString();
    StandIn().Control("PUT", "/__control/object?path=/bucket/" + firstKey, "stored before");

    ASSERT_NE(window.WebBridge(), nullptr);
    window.WebBridge()->SetAccountName("member");
    ASSERT_NE(window.GetPreferences(), nullptr);
    window.GetPreferences()->SetSynchroOnSave(true);
    program.OpenProject(capture);
    program.ShowMainWindow();
    ASSERT_EQ(QString::fromStdU16String(kernel.GetDocumentPath().Text()), capture);
    StandIn().Reset();

    // File > Save; the information box is answered with OK once its picture is kept.
    DialogAnswer<CwqMsDNSA> information("m_pPBProceed", "serviceSyncInformation.png");
    CztQAction* save = FindCommand(*window.FileMenu(), kCmdSave);
    ASSERT_NE(save, nullptr);
    kernel.GetActiveDatabase()->SetModified(true);
    {
        const CapturedOutput output(m_env.TempFolder() + "output.txt");
        save->trigger();
    }

    EXPECT_EQ(information.answered, 1);
    EXPECT_FALSE(kernel.GetActiveDatabase()->IsModified());
    ASSERT_EQ(m_env.boxes.size(), 1u);
    EXPECT_EQ(m_env.boxes[0].title, "Synchronizing Project Data");
    EXPECT_EQ(m_env.boxes[0].text,
              "The synchronization has failed.\nPlease check your connection and try again later.");
    EXPECT_EQ(m_env.boxes[0].icon, "error.png");
    // The storage session the bridge's credentials made asked for each photo's key.
    QStringList asked;
    for (const QJsonValue& request : StandIn().Requests("list")) {
        asked << request.toObject().value("prefix").toString();
    }
    QStringList keys;
    for (int i = 0; i < 3; ++i) {
        keys << CwqPhotoStorageKey(FromQt(capture + QStringLiteral("_%1.png").arg(i)), 3200000);
    }
    EXPECT_EQ(asked, keys);
    EXPECT_EQ(StandIn().Count("put"), 0);
    EXPECT_TRUE(information.pictured);
    // Neither the output nor any file the program wrote (settings included) holds the credentials.
    ASSERT_TRUE(QFileInfo::exists(m_env.TempFolder() + "output.txt"));
    for (const char* secret : {kWebStoreKeyId, kWebStoreSecret}) {
        for (const QString& folder : {m_env.TempFolder(), m_env.SettingsFolder()}) {
            EXPECT_EQ(FilesHolding(folder, secret), QStringList()) << secret;
        }
    }
    kernel.GetActiveDatabase()->SetModified(false);
}

TEST_F(ProgramService, AddPhotosToCaptureSubmitsTheGrownProjectAgain) {
    CztWQProgram program;
    const ClientEnd clientEnd(program);
    CdvApp& window = program.SceneManager().MainWindow();
    CztKernel& kernel = *window.GetMainKernel();
    const QString capture = WriteCapture(kernel, m_env.TempFolder() + "caps/house.3dp", 3, "ps-house");
    const QString added = WritePhoto(m_env.TempFolder() + "caps/added.png", 200);

    ASSERT_NE(window.WebBridge(), nullptr);
    window.WebBridge()->SetAccountName("member");
    ASSERT_TRUE(program.Wizard().RemoteConfigAccepted());
    ASSERT_EQ(program.Wizard().ProcessingMode(), kZtWQRemoteMode);
    program.OpenProject(capture);
    program.ShowMainWindow();
    ASSERT_EQ(QString::fromStdU16String(kernel.GetDocumentPath().Text()), capture);

    QStringList asked;
    CztFileDialogFunctions dialogs = ZtSetFileDialogFunctions({});
    const CztFileDialogFunctions previous = dialogs;
    dialogs.openFileNames = [&](QWidget*, const QString& caption, const QString&, const QString&, QString*,
                                QFileDialog::Options options) {
        asked << caption + " " + QString::number(static_cast<int>(options));
        return QStringList{added};
    };
    ZtSetFileDialogFunctions(dialogs);

    CztQAction* add = FindCommand(*window.EditMenu(), kCmdAddPhotosToCapture);
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        add->UpdateState();
        return add->isEnabled();
    }));
    // "Process Capture"; the picture shows the popup over the window first.
    bool pictured = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* popup = qobject_cast<CdvAddImagePopup*>(widget);
            if (popup != nullptr && popup->isVisible()) {
                if (!pictured) {
                    QTest::qWait(100);
                    pictured =
                        window.screen()->grabWindow(0).save(OffscreenGl::OutputPath("serviceAddPhotos.png"));
                }
                if (auto* process = popup->findChild<QAbstractButton*>(QStringLiteral("pushButton"))) {
                    process->click();
                }
            }
        }
    });
    watch.start(30);
    add->trigger();
    watch.stop();
    ZtSetFileDialogFunctions(previous);

    EXPECT_EQ(asked, QStringList{"Select photos you want to add 8"});
    EXPECT_TRUE(pictured);
    EXPECT_EQ(kernel.GetActiveDatabase()->GetShots().Count(), 4);
    // The wizard took over with its progress page; the service was asked for the linked scene and
    // got the added photo.
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(program.Wizard().isVisible());
    EXPECT_EQ(program.Wizard().Form().m_pMainStackedWidget->currentIndex(), 2);
    EXPECT_TRUE(WaitFor([&] { return StandIn().Count("photoscene.create") >= 1; }));
    // Only the added photo goes up; the others are the service's already.
    EXPECT_TRUE(WaitFor([&] { return StandIn().Count("put") >= 1; }));
    QStringList sent;
    for (const QJsonValue& request : StandIn().Requests("put")) {
        sent << request.toObject().value("key").toString();
    }
    EXPECT_EQ(sent.size(), 1) << sent.join(' ').toStdString();
    EXPECT_TRUE(m_env.boxes.empty()) << m_env.boxes.front().title.toStdString() << ": "
                                     << m_env.boxes.front().text.toStdString();
    QTest::qWait(300);
    ASSERT_TRUE(
        window.screen()->grabWindow(0).save(OffscreenGl::OutputPath("serviceAddPhotosSubmitted.png")));
    kernel.GetActiveDatabase()->SetModified(false);
}

TEST_F(ProgramService, SubmitPhotoSceneAsksThenHandsTheOpenProjectToTheWizard) {
    CztWQProgram program;
    const ClientEnd clientEnd(program);
    CdvApp& window = program.SceneManager().MainWindow();
    CdvCommandHandler* handler = program.Objects().CommandHandler();
    ASSERT_NE(handler, nullptr);
    CztKernel& kernel = *window.GetMainKernel();
    const QString capture = WriteCapture(kernel, m_env.TempFolder() + "caps/house.3dp", 3, "ps-house");
    ASSERT_NE(window.WebBridge(), nullptr);
    window.WebBridge()->SetAccountName("member");
    program.OpenProject(capture);
    program.ShowMainWindow();
    ASSERT_TRUE(handler->UpdateCommand(kCmdSubmitPhotoSceneForProcessing, -1));

    // Closing the box (of its kind it offers no way back but that) keeps the main window.
    ZtAnswerModal<CwqMsDNSA>([&] { handler->Execute(kCmdSubmitPhotoSceneForProcessing, -1); },
                             [](CwqMsDNSA& box) { box.reject(); });
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(program.Wizard().isVisible());
    EXPECT_EQ(StandIn().Count("photoscene.create"), 0);

    DialogAnswer<CwqMsDNSA> proceed("m_pPBProceed");
    handler->Execute(kCmdSubmitPhotoSceneForProcessing, -1);
    EXPECT_EQ(proceed.answered, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(program.Wizard().isVisible());
    EXPECT_EQ(program.Wizard().Form().m_pMainStackedWidget->currentIndex(), 2);
    EXPECT_TRUE(WaitFor([&] { return StandIn().Count("photoscene.create") >= 1; }));
    EXPECT_TRUE(m_env.boxes.empty()) << m_env.boxes.front().title.toStdString() << ": "
                                     << m_env.boxes.front().text.toStdString();
    kernel.GetActiveDatabase()->SetModified(false);
}

// Generate Mesh against the service: the scene's questions, the capture form locked to the open
// project's name, the request for a new mesh of the linked photo scene, the wizard following the job
// and the new mesh's document opened in the main window.
TEST_F(ProgramService, GenerateMeshAsksTheServiceForANewMeshAndOpensIt) {
    CztWQProgram program;
    const ClientEnd clientEnd(program);
    CdvApp& window = program.SceneManager().MainWindow();
    CztKernel& kernel = *window.GetMainKernel();
    CztWQWizard& wizard = program.Wizard();
    // The service's answer: a document of four photos where the capture has three.
    const QString resultFile = WriteCapture(kernel, m_env.TempFolder() + "result.3dp", 4, "ps-result");
    QFile result(resultFile);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    const std::string resultBytes = result.readAll().toStdString();
    const QString capture = WriteCapture(kernel, m_env.TempFolder() + "caps/house.3dp", 3, "ps-house");
    // Name and address on record: no consent form.
    QSettings agreement(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                        QStringLiteral("KVE_AGR"));
    agreement.setValue("UserSettings/UserName", "Member");
    agreement.setValue("UserSettings/EMail", "member@example.com");
    agreement.sync();

    ASSERT_NE(window.WebBridge(), nullptr);
    window.WebBridge()->SetAccountName("member");
    ASSERT_EQ(wizard.ProcessingMode(), kZtWQRemoteMode);
    CwqSkyloomWebBlackBox* client = wizard.EnsureBlackBox();
    client->SetPollPeriodMs(10);
    client->SetRetryPauseMs(10);
    program.OpenProject(capture);
    program.ShowMainWindow();
    ASSERT_EQ(QString::fromStdU16String(kernel.GetDocumentPath().Text()), capture);

    QWidget* generate = window.MenuBar()->findChild<QWidget*>(QStringLiteral("m_pPkGenerate"));
    ASSERT_NE(generate, nullptr);
    ASSERT_TRUE(WaitFor([&] { return generate->isEnabled() && generate->isVisible(); }, 5000));
    // "Standard" quality, the region question, then the capture form, kept in a picture.
    bool qualityAsked = false;
    bool regionAsked = false;
    bool formShown = false;
    bool cancelForm = true;
    int formsCancelled = 0;
    bool formPictured = false;
    QString formName;
    std::vector<bool> detailsEnabled;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* quality = qobject_cast<CdvMeshControlDlg*>(modal)) {
            qualityAsked = true;
            if (auto* standard = quality->findChild<QAbstractButton*>(QStringLiteral("m_pRB2"))) {
                standard->click();
            }
            quality->accept();
        } else if (auto* box = qobject_cast<CwqMsDNSA*>(modal)) {
            regionAsked = true;
            if (auto* ok = box->findChild<QAbstractButton*>(QStringLiteral("m_pPBProceed"))) {
                ok->click();
            }
        } else if (auto* form = qobject_cast<CztWqStopWaitConfirmDlg*>(modal);
                   form != nullptr && cancelForm) {
            cancelForm = false;
            ++formsCancelled;
            form->Form().m_pPBCancel->click();
        } else if (auto* form = qobject_cast<CztWqStopWaitConfirmDlg*>(modal);
                   form != nullptr && !formShown) {
            formShown = true;
            formName = form->Form().m_pLeProjectName->text();
            detailsEnabled = {form->Form().m_pLeTags->isEnabled(), form->Form().m_pCoCategory->isEnabled(),
                              form->Form().m_pTeDescription->isEnabled()};
            QTest::qWait(150);
            formPictured =
                form->screen()->grabWindow(0).save(OffscreenGl::OutputPath("serviceMeshCaptureForm.png"));
            form->Form().m_pPBWait->click();
        }
    });
    answer.start(20);
    // Cancelled on the capture form: nothing is sent and the main window stays.
    QTest::mouseClick(generate, Qt::LeftButton, {}, generate->rect().center());
    EXPECT_EQ(formsCancelled, 1);
    EXPECT_EQ(StandIn().Count("photoscene.mesh"), 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(wizard.isVisible());
    QTest::mouseClick(generate, Qt::LeftButton, {}, generate->rect().center());
    answer.stop();
    EXPECT_TRUE(qualityAsked);
    EXPECT_TRUE(regionAsked);
    ASSERT_TRUE(formShown);
    EXPECT_TRUE(formPictured);
    EXPECT_EQ(formName, "house");
    EXPECT_EQ(detailsEnabled, (std::vector<bool>{false, false, false}));

    // The wizard follows the job on its progress page; the service was asked for a new mesh of the
    // capture's photo scene at the chosen quality, without a region (nothing was selected).
    ASSERT_EQ(StandIn().Count("photoscene.mesh"), 1);
    const QJsonObject request = Last("photoscene.mesh");
    EXPECT_EQ(CwqParamValue(request, "scenename"), "house");
    EXPECT_EQ(CwqParamValue(request, "meshquality"), "2");
    EXPECT_EQ(CwqParamValue(request, "refPID"), "ps-house");
    EXPECT_FALSE(CwqParamNames(request).contains("meshbbox"));
    const QString scene = client->PhotoSceneId();
    ASSERT_FALSE(scene.isEmpty());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.Form().m_pMainStackedWidget->currentIndex(), 2);
    EXPECT_EQ(wizard.CaptureName(), "house");
    EXPECT_FALSE(wizard.IsEmailMe());
    EXPECT_TRUE(WaitFor([&] { return wizard.Form().m_pProgressCreation->value() > 0; }));
    QTest::qWait(150);
    ASSERT_TRUE(wizard.screen()->grabWindow(0).save(OffscreenGl::OutputPath("serviceMeshProgress.png")));

    // The job ends: its document is downloaded beside the capture and opened in the main window.
    StandIn().Control("PUT", "/__control/object?path=/download/" + scene.toStdString() + ".3dp", resultBytes);
    const QJsonDocument done(QJsonArray{"<Response><Photoscene><progressmsg>DONE</progressmsg><progress>100</"
                                        "progress></Photoscene></Response>"});
    StandIn().Control("PUT", "/__control/replies?op=photoscene.progress", done.toJson().toStdString());
    ASSERT_TRUE(WaitFor(
        [&] { return window.isVisible() && kernel.GetActiveDatabase()->GetShots().Count() == 4; }, 60000));
    EXPECT_TRUE(QFile::exists(m_env.TempFolder() + "caps/house~.3dp"));
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_TRUE(m_env.boxes.empty()) << m_env.boxes.front().title.toStdString() << ": "
                                     << m_env.boxes.front().text.toStdString();
    QTest::qWait(300);
    ASSERT_TRUE(window.screen()->grabWindow(0).save(OffscreenGl::OutputPath("serviceMeshOpened.png")));
    client->SetPolling(false);
    kernel.GetActiveDatabase()->SetModified(false);
}

} // namespace
