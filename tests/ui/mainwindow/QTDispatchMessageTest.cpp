/*
 * Tests the window base that connects the application's kernels to the user. The tests send a
 * notifier with CztNotify, as a kernel would, and then read the answer the window wrote into it,
 * while the environment records the boxes and file dialogs asked for and answers them from
 * boxAnswer and dialogAnswer. Other tests cover the process-wide services, the idle timer and the
 * order in which preferences are loaded. BareWindow supplies the abstract parts with fixed
 * answers, so no view or kernel is involved.
 */
#include "ui/mainwindow/QTDispatchMessage.h"

#include "database/kernels/ztKernelNotifiers.h"
#include "database/kernels/ztShotNotifiers.h"
#include "foundation/ztCheckFileHandler.h"
#include "preferences/ztPreferences.h"
#include "preferences/ztPreferencesKernel.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/widgets/ztDefaultMessages.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

namespace {

// The window base alone, counting the window-state calls it makes.
class BareWindow : public QTDispatchMessage {
public:
    // Counted only, nothing is stored; the preference tests read the counters to see that saving
    // and loading pass through the window.
    void SaveUiState() override { ++saves; }
    void RestoreUiState() override { ++restores; }
    QString ImageFileFilter() const override { return QStringLiteral("Images (*.jpg)"); }
    // The view host's part; no views here.
    CztToolController* GetToolController() const override { return nullptr; }
    CdvViewSplitter* GetViewSplitter() const override { return nullptr; }
    CdvViewScene_Itf* GetViewScene() const override { return nullptr; }
    CztKernel* GetMainKernel() const override { return nullptr; }
    // A fixed step: these tests never change it.
    int GetWorkflowStep() const override { return 1; }
    void NavigationCursor(int /*cursorId*/) override {}
    bool IsImageFile(const QString& /*name*/) const override { return false; }
    bool OpenProject(const QString& /*path*/) override { return false; }
    void ShowContextMenu(QMouseEvent& /*event*/, int /*menuKind*/, int /*item*/) override {}
    // No floating menu bar here.
    void CloseMenuBarDropDown() override {}

    int saves = 0;
    int restores = 0;
};

// Gives each test a fresh environment and window. The window is held in an optional so that a test
// can destroy it early and look at what remains.
class ApplicationBase : public testing::Test {
protected:
    ApplicationBase() { RegisterDefaultMessages(); } // the captions of the dialogs

    // Declared before the window, so that it exists when the window is made and is still there
    // when the window goes.
    MainWindowEnvironment env;
    std::optional<BareWindow> window{std::in_place};
};

// The services exist from the window's construction to its destruction, and the static accessors
// must lead to the same objects as the window does.
TEST_F(ApplicationBase, MakesTheProcessWideServices) {
    EXPECT_EQ(CztApplication::Instance(), &*window);
    EXPECT_EQ(window->GetWindow(), &*window);
    ASSERT_NE(CztApplication::PreferencesKernel(), nullptr);
    EXPECT_EQ(CztApplication::Preferences(), &CztApplication::PreferencesKernel()->GetPreferences());
    // The live record knows the organisation it stores its settings under.
    CztApplication::Preferences()->SaveSettings();
    EXPECT_TRUE(QFile::exists(env.SettingsFolder() + QStringLiteral("KVE_PREF.ini")));
    // The working files go to the product's folder in the temporary folder.
    EXPECT_EQ(ToQt(ZtGetTempFolder(true)), env.TempFolder() + QStringLiteral("Orvex KilvoTemp"));
    EXPECT_EQ(ToQt(CztApplication::Preferences()->GetWorkingDir()),
              env.TempFolder() + QStringLiteral("Orvex KilvoTemp"));
    QTimer* idle = window->IdleTimer();
    ASSERT_NE(idle, nullptr);
    // Single-shot with 40 ms: each start gives one refresh, and a start during the wait begins the
    // 40 ms anew.
    EXPECT_TRUE(idle->isSingleShot());
    EXPECT_EQ(idle->interval(), 40);
    EXPECT_FALSE(idle->isActive());

    // Destroying the window must clear the static pointers; otherwise code that asks for the
    // instance afterwards would reach a dead object.
    window.reset();
    EXPECT_EQ(CztApplication::Instance(), nullptr);
    EXPECT_EQ(CztApplication::PreferencesKernel(), nullptr);
}

TEST_F(ApplicationBase, MouseReleasesRestartTheIdleTimerAndKeyPressesDoNot) {
    // The window owns its central widget and deletes it, so the test does not.
    auto* child = new QWidget;
    window->setCentralWidget(child);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&*window));
    QTimer* idle = window->IdleTimer();

    QTest::keyClick(child, Qt::Key_A);
    EXPECT_FALSE(idle->isActive());
    // A plain widget leaves the release unaccepted, so it reaches the window.
    QTest::mousePress(child, Qt::LeftButton);
    EXPECT_FALSE(idle->isActive());
    QTest::mouseRelease(child, Qt::LeftButton);
    EXPECT_TRUE(idle->isActive());
    // Stopped so that the next check can succeed only through the release on the window itself,
    // here with the right button.
    idle->stop();
    QTest::mouseRelease(&*window, Qt::RightButton);
    EXPECT_TRUE(idle->isActive());
}

// The first release would fire at 40 ms. The second comes at about 30 and restarts the timer, so
// the one refresh is due at about 70.
TEST_F(ApplicationBase, TwoReleasesThirtyMillisecondsApartGiveOneRefreshFortyAfterTheSecond) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&*window));
    QElapsedTimer clock;
    std::vector<qint64> refreshes;
    QObject::connect(window->IdleTimer(), &QTimer::timeout, [&] { refreshes.push_back(clock.elapsed()); });
    clock.start();
    QTest::mouseRelease(&*window, Qt::LeftButton);
    // Waits without running the event loop, so that the first refresh cannot come in between.
    while (clock.elapsed() < 30) {
    }
    // Taken before the release, so the measured distance cannot come out shorter than the real
    // one.
    const qint64 second = clock.elapsed();
    QTest::mouseRelease(&*window, Qt::LeftButton);
    // Far longer than one interval, so that a wrongly remaining second refresh would be counted.
    QTest::qWait(250);
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_GE(refreshes[0] - second, 40);
}

TEST_F(ApplicationBase, PromptsShowTheBoxOfTheirKindAndAnswerByTheButtonClicked) {
    using Box = QMessageBox;
    // One row per prompt: the kind and button set requested, the button the user clicks, then the
    // icon, buttons, default and answer code expected.
    struct Case {
        int kind, buttons;
        Box::StandardButton click;
        const char* icon;
        Box::StandardButtons shown;
        Box::StandardButton defaultButton;
        int answer;
    };
    // The answer codes run Ok 1, Cancel 2, Yes 3, No 4, Abort 5, Retry 6. Row {3, 3, No} therefore
    // shows the question icon with Yes, No and Cancel and answers 4. Among these rows just kind 3
    // sets a default button, which is No. Button set 9 is unknown and falls back to Ok alone.
    const Case cases[] = {
        {0, 0, Box::Ok, "error.png", Box::Ok, Box::NoButton, 1},
        {1, 1, Box::Cancel, "warning.png", Box::Ok | Box::Cancel, Box::NoButton, 2},
        {2, 2, Box::Yes, "info.png", Box::Yes | Box::No, Box::NoButton, 3},
        {3, 3, Box::No, "interrogation.png", Box::Yes | Box::No | Box::Cancel, Box::No, 4},
        {3, 2, Box::Yes, "interrogation.png", Box::Yes | Box::No, Box::No, 3},
        {4, 4, Box::Retry, "info.png", Box::Retry | Box::Cancel, Box::NoButton, 6},
        {2, 5, Box::Cancel, "info.png", Box::Abort | Box::Retry | Box::Cancel, Box::NoButton, 2},
        {0, 5, Box::Abort, "error.png", Box::Abort | Box::Retry | Box::Cancel, Box::NoButton, 5},
        {1, 9, Box::Ok, "warning.png", Box::Ok, Box::NoButton, 1},
        // A button that has no answer code leaves the answer as it was.
        {2, 0, Box::Close, "info.png", Box::Ok, Box::NoButton, -1},
    };
    for (const Case& c : cases) {
        // Emptied in each round, so that the size check below counts this prompt's box alone.
        env.boxes.clear();
        env.boxAnswer = c.click;
        // Set anew in every round, since the prompt takes it away; a busy cursor over a box would
        // suggest that it cannot be clicked.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CztMessagePromptNotifier prompt;
        prompt.m_sText = CztString(u"Something h\u00e4ppened");
        prompt.m_nKind = c.kind;
        prompt.m_nButtons = c.buttons;
        // No answer code has this value, so the last row can tell an untouched answer from a
        // written one.
        prompt.m_nAnswer = -1;
        CztNotify(prompt);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr); // the busy cursor gave way to the box
        ASSERT_EQ(env.boxes.size(), 1u) << c.kind << " " << c.buttons;
        EXPECT_EQ(env.boxes[0].icon, QLatin1String(c.icon));
        EXPECT_TRUE(env.boxes[0].title.isEmpty());
        EXPECT_EQ(env.boxes[0].text, QStringLiteral("Something h\u00e4ppened"));
        EXPECT_EQ(env.boxes[0].buttons, c.shown) << c.kind << " " << c.buttons;
        EXPECT_EQ(env.boxes[0].defaultButton, c.defaultButton);
        EXPECT_EQ(prompt.m_nAnswer, c.answer) << c.kind << " " << c.buttons;
    }

    // A kind without a box shows nothing and answers Ok.
    env.boxes.clear();
    CztMessagePromptNotifier prompt;
    prompt.m_nKind = 5;
    // Yes and No are requested on purpose: the answer Ok then cannot come from one of the
    // requested buttons.
    prompt.m_nButtons = CztMessagePromptNotifier::kYesNo;
    CztNotify(prompt);
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_EQ(prompt.m_nAnswer, CztMessagePromptNotifier::kAnswerOk);
}

// The handler remembers the folder of the last photo found. Three photos go through it in turn:
// the first sets the folder, the second is found there without a question, the third is not there
// and is asked for again.
TEST_F(ApplicationBase, AMissingPhotoIsLookedForWhereTheLastOneWasFound) {
    const QString found = env.TempFolder() + QStringLiteral("found/");
    ASSERT_TRUE(ZtMakeFolders(CztString(found.toStdU16String())));
    for (const char* name : {"a.jpg", "b.jpg"}) {
        // The files must really exist, because the second photo is found by looking on the disk.
        ASSERT_TRUE(ZtTestWrite(CztString((found + QLatin1String(name)).toStdU16String()), "jpeg"));
    }

    // The first is asked for, starting at its old path with the image filter.
    env.dialogAnswer = found + QStringLiteral("a.jpg");
    CztShotNotFoundNotifier first(CztString(u"/gone/away/a.jpg"));
    CztNotify(first);
    ASSERT_EQ(env.dialogsAsked.size(), 1u);
    EXPECT_EQ(env.dialogsAsked[0].caption, QStringLiteral("Looking for file a.jpg"));
    EXPECT_EQ(env.dialogsAsked[0].start, QStringLiteral("/gone/away/a.jpg"));
    EXPECT_EQ(env.dialogsAsked[0].filter, QStringLiteral("Images (*.jpg)"));
    EXPECT_EQ(env.dialogsAsked[0].options, QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(first.m_nLocated, 1);
    EXPECT_EQ(ToQt(first.m_sPath), found + QStringLiteral("a.jpg"));

    // The second is in the same folder: no dialog.
    CztShotNotFoundNotifier second(CztString(u"/gone/away/b.jpg"));
    CztNotify(second);
    // Still one dialog: the count did not grow, so the path came from the remembered folder.
    EXPECT_EQ(env.dialogsAsked.size(), 1u);
    EXPECT_EQ(second.m_nLocated, 1);
    EXPECT_EQ(ToQt(second.m_sPath), found + QStringLiteral("b.jpg"));

    // The third is not there either, and the user gives up.
    env.dialogAnswer.clear();
    CztShotNotFoundNotifier third(CztString(u"/gone/away/c.jpg"));
    // Set to found beforehand, so that the 0 below shows the handler clearing it when the dialog
    // is cancelled. The path stays as it was.
    third.m_nLocated = 1;
    CztNotify(third);
    EXPECT_EQ(env.dialogsAsked.size(), 2u);
    EXPECT_EQ(third.m_nLocated, 0);
    EXPECT_EQ(ToQt(third.m_sPath), QStringLiteral("/gone/away/c.jpg"));
}

// In contrast to a photo, the dialog starts at the bare name "mesh.obj" instead of the old path,
// and has no filter.
TEST_F(ApplicationBase, AnotherMissingFileIsAskedForByItsNameAlone) {
    CztFileNotFoundNotifier missing;
    missing.SetPath(CztString(u"/gone/mesh.obj"));
    // Starts as found, so a cancelled dialog has to clear the flag. The environment has no answer
    // yet, which counts as cancelling.
    missing.SetFound(true);
    CztNotify(missing);
    ASSERT_EQ(env.dialogsAsked.size(), 1u);
    EXPECT_EQ(env.dialogsAsked[0].start, QStringLiteral("mesh.obj"));
    EXPECT_TRUE(env.dialogsAsked[0].filter.isEmpty());
    EXPECT_FALSE(missing.IsFound());

    env.dialogAnswer = QStringLiteral("/else/where/mesh.obj");
    // The same notifier is sent a second time; now the chosen path replaces the old one and the
    // flag is set.
    CztNotify(missing);
    EXPECT_TRUE(missing.IsFound());
    EXPECT_EQ(ToQt(missing.GetPath()), QStringLiteral("/else/where/mesh.obj"));
}

TEST_F(ApplicationBase, OverwritingAFileIsAskedWithCancelAsTheDefault) {
    for (const auto& [click, overwrite] :
         {std::pair{QMessageBox::Ok, true}, std::pair{QMessageBox::Cancel, false}}) {
        env.boxes.clear();
        env.boxAnswer = click;
        CztPromptOverwriteFileNotifier question(CztString(u"/p/house.3dp"));
        // Starts with the opposite of the expected result, so that a handler that writes nothing
        // fails in both rounds.
        question.m_bOverwrite = !overwrite;
        CztNotify(question);
        ASSERT_EQ(env.boxes.size(), 1u);
        EXPECT_EQ(env.boxes[0].icon, QStringLiteral("interrogation.png"));
        EXPECT_EQ(env.boxes[0].title, QStringLiteral("File already exist"));
        EXPECT_EQ(env.boxes[0].text,
                  QStringLiteral("/p/house.3dp already exist, do you want to overwrite it?"));
        EXPECT_EQ(env.boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(env.boxes[0].defaultButton, QMessageBox::Cancel);
        EXPECT_EQ(question.m_bOverwrite, overwrite);
    }
}

// The result is yes for one of the four combinations: already answered and the first answer yes. A
// first answer of yes without the answered flag, as in the second case, still becomes no.
TEST_F(ApplicationBase, CheckFileRequestsGetNoUnlessTheFirstAnswerIsAlreadyYes) {
    struct Case {
        bool answered, first;
        bool expectFirst;
    };
    for (const Case& c : {Case{false, false, false}, Case{false, true, false}, Case{true, false, false},
                          Case{true, true, true}}) {
        CztCheckFileNotifier request;
        request.m_bAnswered = c.answered;
        // The other answers all start as yes, so in the three refused cases the handler must have
        // overwritten them. Index 4 is checked as one of them.
        for (bool& answer : request.m_bAnswers) {
            answer = true;
        }
        request.m_bAnswers[0] = c.first;
        CztNotify(request);
        EXPECT_TRUE(request.m_bAnswered);
        EXPECT_EQ(request.m_bAnswers[0], c.expectFirst);
        EXPECT_EQ(request.m_bAnswers[4], c.expectFirst); // the others follow
    }
}

// Covers the way from a failed write to a new location: the kernel cannot save, the window warns
// and asks for a file, and the kernel carries on with the chosen path.
TEST_F(ApplicationBase, AnUnwritablePreferencesFileGoesWhereTheUserChooses) {
    CztPreferencesKernel& kernel = *window->GetPreferencesKernel();
    const QString chosen = env.TempFolder() + QStringLiteral("chosen.xml");
    env.dialogAnswer = chosen;
    // Noted just before the change, because earlier steps may already have saved.
    const int saves = window->saves;
    // No folder can be made below /proc, so writing there fails even for a privileged user.
    kernel.SetPreferencesFilePath(CztString(u"/proc/no/kilvo.xml"));
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].icon, QStringLiteral("warning.png"));
    EXPECT_EQ(env.boxes[0].text,
              QStringLiteral("Error while saving preferences file. Please choose another location."));
    ASSERT_EQ(env.dialogsAsked.size(), 1u);
    EXPECT_EQ(env.dialogsAsked[0].caption, QStringLiteral("Choose a file to save the preferences..."));
    EXPECT_EQ(env.dialogsAsked[0].start, QStringLiteral("/proc/no/kilvo.xml"));
    EXPECT_EQ(ToQt(kernel.GetPreferencesFilePath()), chosen);
    EXPECT_TRUE(QFile::exists(chosen));
    // Each new path of the file saves the settings with the window state.
    EXPECT_GT(window->saves, saves);

    // A cancelled choice keeps the path, and the kernel gives up.
    env.dialogAnswer.clear();
    // One more dialog, now cancelled: the path that cannot be written stays set and no further
    // question follows.
    kernel.SetPreferencesFilePath(CztString(u"/proc/no/again.xml"));
    EXPECT_EQ(env.dialogsAsked.size(), 2u);
    EXPECT_EQ(ToQt(kernel.GetPreferencesFilePath()), QStringLiteral("/proc/no/again.xml"));
}

TEST_F(ApplicationBase, LoadingThePreferencesReadsTheSettingsThenTheXmlFile) {
    // The XML file holds a value the settings store holds otherwise.
    CztPreferences inFile;
    // The two sources differ, 33 in the XML file and 77 in the settings, so the value found after
    // loading tells which was read last.
    inFile.SetJPEGQuality(33);
    // The folder has to exist before the file can be written.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QTDispatchMessage::PreferencesFilePath()).absolutePath()));
    ASSERT_TRUE(inFile.WriteXmlFile(CztString(QTDispatchMessage::PreferencesFilePath().toStdU16String())));
    CztPreferences stored;
    // Without the application's organisation the record would be saved to a different store, and
    // loading would not meet the 77.
    stored.SetSettingsOrganization(CztApplication::SettingsOrganization());
    stored.SetJPEGQuality(77);
    stored.SaveSettings();

    EXPECT_TRUE(window->LoadPreferences());
    // Loading restores the window state exactly once, although two sources are read.
    EXPECT_EQ(window->restores, 1);
    // 33 means that the XML file was applied after the settings; the other order would leave 77.
    EXPECT_EQ(CztApplication::Preferences()->GetJPEGQuality(), 33);
    EXPECT_EQ(ToQt(window->GetPreferencesKernel()->GetPreferencesFilePath()),
              QTDispatchMessage::PreferencesFilePath());
    EXPECT_EQ(QTDispatchMessage::PreferencesFilePath(),
              env.SettingsFolder() + QStringLiteral("KVE_PREF.xml"));
}

} // namespace
