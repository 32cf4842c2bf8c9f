/*
 * Checks which windows the program shows at start-up, first with a recorder and then with the real
 * program. The WizardStartUp cases hand ZtRunStartUp a RecordingSteps and compare the ordered list
 * of calls and the exit code. The fixtures put the home folder, and where needed the service's ini
 * file, into a temporary folder, and each test then builds its CztWQProgram, so the environment is
 * ready before the constructor reads it. Where the real event loop may run, a zero timer posted
 * beforehand ends it, and its exit code shows whether the loop ran.
 */
#include "app/ztWQProgram.h"
#include "app/ztWQSceneManager.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/kernels/ztKernel.h"
#include "export/dvExportDialog.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/sgLocator.h"

#include "tests/cloud/web/webTestSupport.h"
#include "tests/support/storeStandin.h"
#include "tests/wizard/wizardTestSupport.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/widgets/ztQComboBox.h"
#include "ui/widgets/ztQLineEdit.h"
#include "wizard/ztWQWizard.h"

#include "ui_WizardUI.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every step of the start-up as one line.
class RecordingSteps : public CztStartUpSteps {
public:
    void ShowWizard() override { calls.push_back("show wizard"); }
    void HideWizard() override { calls.push_back("hide wizard"); }
    void ShowMainWindow() override { calls.push_back("show main window"); }
    void OpenProject(const QString& path) override { calls.push_back("open " + path.toStdString()); }
    void StartCaptureFromFiles(const QStringList& photos) override {
        calls.push_back("capture " + photos.join(' ').toStdString());
    }
    // Only START can be refused; other names answer true. The call is recorded before the answer,
    // so a refused START still appears in the list.
    bool RunHook(const QString& name) override {
        calls.push_back("hook " + name.toStdString());
        return name != "START" || startAnswer;
    }
    // 7 differs from the 0 of a run that ends early, so the exit code alone tells whether the loop
    // was reached.
    int RunEventLoop() override {
        calls.push_back("event loop");
        return 7;
    }
    // Leaves no entry in calls, which lets a test demand an empty list although this was asked.
    bool EndRequested() override { return endRequested; }

    std::vector<std::string> calls;
    bool startAnswer = true;
    bool endRequested = false;
};

TEST(WizardStartUp, TheCommandLineChoosesTheFirstWindow) {
    const std::vector<std::string> run = {"hook START", "event loop", "hook CLOSE"};
    // The list comes in by value, so the tail is appended to a copy and run stays the same for the
    // next case: {"show wizard"} becomes show wizard, hook START, event loop, hook CLOSE.
    const auto then = [&run](std::vector<std::string> first) {
        first.insert(first.end(), run.begin(), run.end());
        return first;
    };
    // An empty argument still counts as an argument: it hides the wizard and shows it again, and
    // nothing is opened. The photos are named b before a so that sorting them would fail the case.
    const struct {
        const char* what;
        QStringList arguments;
        std::vector<std::string> calls;
    } cases[] = {
        {"no argument", {}, then({"show wizard"})},
        {"a project", {"/p/house.3dp"}, then({"hide wizard", "show main window", "open /p/house.3dp"})},
        {"an empty argument", {""}, then({"hide wizard", "show wizard"})},
        {"two photos, in order",
         {"/p/b.jpg", "/p/a.jpg"},
         then({"show wizard", "capture /p/b.jpg /p/a.jpg"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSteps steps;
        EXPECT_EQ(ZtRunStartUp(c.arguments, steps), 7); // the event loop's code
        EXPECT_EQ(steps.calls, c.calls);
    }
}

TEST(WizardStartUp, TheStartHookAndAnEndRequestKeepTheEventLoopFromRunning) {
    // A refused START skips the loop but not the CLOSE hook, and the result is 0 instead of the
    // recorder's 7.
    RecordingSteps refused;
    refused.startAnswer = false;
    EXPECT_EQ(ZtRunStartUp({}, refused), 0);
    EXPECT_EQ(refused.calls, (std::vector<std::string>{"show wizard", "hook START", "hook CLOSE"}));

    // The end request wins over the project on the command line: no window, no hook and no opening
    // is recorded.
    RecordingSteps ended;
    ended.endRequested = true;
    EXPECT_EQ(ZtRunStartUp({"/p/house.3dp"}, ended), 0);
    EXPECT_TRUE(ended.calls.empty());
}

// Counts the times a window was shown.
class ShowCounter : public QObject {
public:
    // Answering false passes the event on, so the watched window behaves as it would without the
    // counter.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            ++shown;
        }
        return false;
    }
    int shown = 0;
};

// The program's own objects for a user who starts it the first time, with the service's address
// naming a loopback port where nothing listens.
class NewUser : public ::testing::Test {
protected:
    NewUser()
        : m_home("HOME", m_env.TempFolder().toUtf8().constData()),
          m_web("KILVO_WEB_SETTINGS", (m_env.TempFolder() + "kilvo-web.ini").toUtf8().constData()),
          m_clientId("KILVO_WEB_CLIENT_ID", kWebClientId),
          m_signingKey("KILVO_WEB_SIGNING_KEY", kWebSigningKey) {
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(m_refusing.Port());
        // The values reach the file at the latest when this local object is destroyed at the end
        // of the constructor, before a test body builds the program.
        QSettings web(m_env.TempFolder() + "kilvo-web.ini", QSettings::IniFormat);
        for (const char* key : {"site", "api", "upload", "photoScene"}) {
            web.setValue(QStringLiteral("production/") + key, closed);
        }
        // A window that closes must not quit the application by itself, or the exit code would no
        // longer come from the test's timer.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // Members are initialised in the order of their declaration, so m_env has to stand before the
    // ones whose initialisers ask it for the temporary folder.
    MainWindowEnvironment m_env;
    CwqRefusingPort m_refusing;
    ScopedEnvironment m_home;
    ScopedEnvironment m_web;
    ScopedEnvironment m_clientId;
    ScopedEnvironment m_signingKey;
};

TEST_F(NewUser, SeesTheWizardOfflineAndMayStillCaptureLocally) {
    // Has to exist before the program is built; the next test shows the same start without it,
    // where the local box is hidden and no capture can be created.
    const LocalProgramPresent local;
    CztWQProgram program;
    ASSERT_FALSE(m_env.boxes.empty());
    EXPECT_TRUE(m_env.boxes.front().text.startsWith("While in offline mode"))
        << m_env.boxes.front().text.toStdString();
    Ui::WizardUI& form = program.Wizard().Form();
    EXPECT_FALSE(form.m_pCbLocal->isHidden());
    EXPECT_TRUE(form.m_pBCreateScene->isEnabled());

    // The timer fires only once events are processed, so getting 5 back proves that the loop ran
    // and that its code was passed on.
    QTimer::singleShot(0, [] { QCoreApplication::exit(5); });
    EXPECT_EQ(ZtRunStartUp({}, program), 5);
    EXPECT_TRUE(program.Wizard().isVisible());
    EXPECT_FALSE(program.SceneManager().MainWindow().isVisible());
}

TEST_F(NewUser, WithoutTheLocalProgramCannotCreateACapture) {
    CztWQProgram program;
    EXPECT_TRUE(program.Wizard().Form().m_pCbLocal->isHidden());
    EXPECT_FALSE(program.Wizard().Form().m_pBCreateScene->isEnabled());
}

TEST_F(NewUser, AProjectThatFailsToOpenBringsTheWizardsStartPageBack) {
    CztWQProgram program;
    ShowCounter wizardShows;
    // Installed after construction, so only shows caused by the start-up itself are counted.
    program.Wizard().installEventFilter(&wizardShows);
    // Leaves the start page on purpose; otherwise finding page 0 at the end would prove nothing.
    program.Wizard().Form().m_pMainStackedWidget->setCurrentIndex(1);
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    EXPECT_EQ(ZtRunStartUp({m_env.TempFolder() + "missing.3dp"}, program), 0);
    ASSERT_EQ(m_env.boxes.size(), 2u) << "the offline box, then the loading error";
    EXPECT_EQ(m_env.boxes[1].text, "The file does not exist.");
    EXPECT_EQ(wizardShows.shown, 1);
    EXPECT_TRUE(program.Wizard().isVisible());
    EXPECT_EQ(program.Wizard().Form().m_pMainStackedWidget->currentIndex(), 0);
    EXPECT_FALSE(program.SceneManager().MainWindow().isVisible());
    program.Wizard().removeEventFilter(&wizardShows);
}

// A user on a machine where no service is configured, with the local program beside the program.
class NewUserWithoutService : public ::testing::Test {
protected:
    // Unlike NewUser, this writes no ini file and passes a null pointer where the path would be.
    NewUserWithoutService()
        : m_home("HOME", m_env.TempFolder().toUtf8().constData()), m_web("KILVO_WEB_SETTINGS", nullptr) {
        QApplication::setQuitOnLastWindowClosed(false);
    }

    MainWindowEnvironment m_env;
    ScopedEnvironment m_home;
    ScopedEnvironment m_web;
    const LocalProgramPresent m_local;
};

TEST_F(NewUserWithoutService, ComputesLocallyAndExportsTheSceneWithoutAnAccount) {
    CztWQProgram program;
    CztWQWizard& wizard = program.Wizard();
    // No box, local processing ticked, and a new capture offered.
    EXPECT_TRUE(m_env.boxes.empty());
    EXPECT_FALSE(wizard.ServiceConfigured());
    EXPECT_EQ(wizard.ProcessingMode(), kZtWQLocalMode);
    EXPECT_TRUE(wizard.Form().m_pCbLocal->isChecked());
    EXPECT_TRUE(wizard.Form().m_pBCreateScene->isEnabled());
    EXPECT_EQ(wizard.BlackBox(), nullptr);

    // A computed scene with its mesh: File > Export Capture As... needs no member here.
    CdvApp& window = program.SceneManager().MainWindow();
    auto* handler = dynamic_cast<CdvCommandHandler*>(window.GetCommandHandler());
    ASSERT_NE(handler, nullptr);
    ASSERT_NE(program.WebBridge(), nullptr);
    EXPECT_FALSE(program.WebBridge()->IsSignedIn());
    EXPECT_TRUE(handler->UpdateCommand(kCmdCreateCapture, -1));
    CztDatabase& database = *window.GetMainKernel()->GetActiveDatabase();
    const QString meshFile = m_env.TempFolder() + "square.obj";
    {
        // The inner scope closes the file, and so flushes it, before Load opens it by name.
        QFile file(meshFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A square of two triangles that share corners 1 and 3. OBJ indices count from 1, and each
        // pair names a position and a texture coordinate. The reader's face count at the end rests
        // on these two triangles.
        file.write("v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                   "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n");
    }
    auto* mesh = new CsgCompactMesh;
    ASSERT_TRUE(mesh->Load(CztString(meshFile.toStdU16String())));
    ASSERT_GE(database.AddEntity(mesh, false), 0);
    // And a point of the computation.
    auto* record = new CztLocator;
    record->m_nKind = 1;
    record->m_bHasPosition = true;
    auto* point = new CsgLocator(&database);
    // The record goes in first, because the scene point refers to it by the id that AddLocator
    // returns.
    point->SetPointId(database.AddLocator(record, false));
    database.AddEntity(point, false);
    ASSERT_TRUE(handler->UpdateCommand(kCmdExportCaptureAs, -1));
    handler->Execute(kCmdExportCaptureAs, -1);
    CdvExportDialog* dialog = nullptr;
    // The test holds no pointer to the dialog, so it searches the top-level widgets and skips
    // hidden ones. Execute must have returned with the dialog still open for this to work.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<CdvExportDialog*>(widget); found != nullptr && found->isVisible()) {
            dialog = found;
        }
    }
    ASSERT_NE(dialog, nullptr);
    const int obj = dialog->m_pCOFormat->findText(QStringLiteral("obj"), Qt::MatchContains);
    ASSERT_GE(obj, 0);
    dialog->m_pCOFormat->setCurrentIndex(obj);
    // The space in the name checks that the path survives whole; assimp later gets it as one
    // argument of a list, with no shell to split it.
    const QString target = m_env.TempFolder() + "exported scene.obj";
    dialog->m_pLEPath->SetTextAndSend(target);
    dialog->accept();
    ASSERT_TRUE(QFileInfo::exists(target));
    // An independent reader takes the model.
    QProcess assimp;
    assimp.start("assimp", {"info", target});
    // Also false when assimp can't be started, so the test needs that program on the search path.
    ASSERT_TRUE(assimp.waitForFinished(60000));
    const QString info = QString::fromUtf8(assimp.readAllStandardOutput());
    EXPECT_EQ(assimp.exitCode(), 0) << info.toStdString();
    // The word boundary keeps a count such as 20 from passing as 2.
    EXPECT_TRUE(info.contains(QRegularExpression("Faces:\\s+2\\b"))) << info.toStdString();
}

// The service's critical system message ends the run before any window shows.
class ServiceClosed : public WebSuite {
protected:
    ServiceClosed()
        : m_home("HOME", m_env.TempFolder().toUtf8().constData()),
          m_web("KILVO_WEB_SETTINGS", (m_env.TempFolder() + "kilvo-web.ini").toUtf8().constData()),
          m_clientId("KILVO_WEB_CLIENT_ID", kWebClientId),
          m_signingKey("KILVO_WEB_SIGNING_KEY", kWebSigningKey) {
        QApplication::setQuitOnLastWindowClosed(false);
    }

    MainWindowEnvironment m_env;
    ScopedEnvironment m_home;
    ScopedEnvironment m_web;
    ScopedEnvironment m_clientId;
    ScopedEnvironment m_signingKey;
};

TEST_F(ServiceClosed, ACriticalMessageEndsTheProgramWithoutAWindow) {
    QSettings web(m_env.TempFolder() + "kilvo-web.ini", QSettings::IniFormat);
    for (const char* key : {"site", "api", "upload", "photoScene"}) {
        web.setValue(QStringLiteral("production/") + key, HostUrl());
    }
    // The settings object is still alive when the program is built, so its values are written out
    // here instead of by its destructor.
    web.sync();
    const QJsonDocument replies(QJsonArray{
        QStringLiteral("<Response><appinfo>SystemMsg<=>Closed\nSystemLevel<=>3</appinfo></Response>")});
    // The reply must be in place before the program is built, since the message box is expected
    // right after construction.
    StandIn().Control("PUT", "/__control/replies?op=appinfo", replies.toJson().toStdString());

    CztWQProgram program;
    ShowCounter wizardShows;
    program.Wizard().installEventFilter(&wizardShows);
    ASSERT_EQ(m_env.boxes.size(), 1u);
    EXPECT_EQ(m_env.boxes[0].icon, QStringLiteral("error.png"));
    // Were the event loop to run, it would end with 9.
    QTimer::singleShot(0, [] { QCoreApplication::exit(9); });
    EXPECT_EQ(ZtRunStartUp({}, program), 0);
    EXPECT_EQ(wizardShows.shown, 0);
    EXPECT_FALSE(program.SceneManager().MainWindow().isVisible());
    program.Wizard().removeEventFilter(&wizardShows);
    // Uses up the timer's exit(9), which could otherwise end the event loop of a later test.
    QCoreApplication::processEvents(); // the pending exit lands outside any loop
}

} // namespace
