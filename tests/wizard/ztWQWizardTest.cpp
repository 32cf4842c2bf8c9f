/*
 * Builds the wizard over fake hosts and a recording environment, then reads its form, the settings
 * store and the host's list of calls to see what it did. Settings are loaded while a wizard is
 * built and written when it is destroyed, so those tests fill the store first and read it back
 * after the wizard's block has ended. Later tests put a document with photo files behind the
 * photos page, or measure the contrast of texts as they are drawn. Process-wide switches and
 * replaced dialog functions are put back by the test that changed them.
 */
#include "tests/wizard/boardTestSupport.h"
#include "tests/wizard/wizardTestSupport.h"

#include "tests/ui/foundation/contrastTestSupport.h"

#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/web/jsinterop.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dvApp.h"
#include "wizard/ztWQLocalWaitDialog.h"
#include "wizard/ztWQPictureScene.h"
#include "wizard/ztWQWizard.h"
#include "wizard/ztWqSignInDialog.h"

#include "ui_WizardUI.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The environment and the host are members, while each wizard lives in a test body and so is
// destroyed before them. That order matters because the wizard still consults its host as it
// writes its settings.
class WizardWindow : public ::testing::Test {
protected:
    // In remote mode without a service the wizard says it is offline: one box, recorded.
    std::unique_ptr<CztWQWizard> Make() { return std::make_unique<CztWQWizard>(nullptr, &m_host); }
    // Button icons and resource files are both rendered at 64 by 64, so that two pictures of the
    // same icon compare equal pixel by pixel.
    static QImage IconImage(const QAbstractButton* button) { return button->icon().pixmap(64, 64).toImage(); }
    static QImage ResourceImage(const QString& path) { return QIcon(path).pixmap(64, 64).toImage(); }

    MainWindowEnvironment m_env;
    FakeWizardHost m_host;
};

TEST_F(WizardWindow, IsTheFixedStartWindowWithItsTitleAndVersion) {
    const auto wizard = Make();
    EXPECT_EQ(wizard.get(), CztWQWizard::Instance());
    EXPECT_EQ(wizard->size(), QSize(900, 565));
    // Equal limits are what fix the size: the user cannot resize the window.
    EXPECT_EQ(wizard->minimumSize(), wizard->maximumSize());
    EXPECT_EQ(wizard->windowTitle(), QStringLiteral("Varnholt Orvex Kilvo"));
    EXPECT_EQ(wizard->Form().label_7->toolTip(), QStringLiteral("2.2.3.296"));
    EXPECT_EQ(wizard->Form().m_pMainStackedWidget->currentIndex(), 0);
    EXPECT_FALSE(wizard->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_DOUBLE_EQ(wizard->Zoom(), 0.8); // the slider starts at 30
    // The window has not been shown yet, so isVisible would be false for everything in it. With
    // isHidden only widgets that were hidden explicitly count.
    for (QWidget* hidden : {static_cast<QWidget*>(wizard->Form().m_pLESceneName),
                            static_cast<QWidget*>(wizard->Form().m_pLaZoom),
                            static_cast<QWidget*>(wizard->Form().m_pPbOrganize)}) {
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    }
    // Offline: nothing new can be made.
    EXPECT_FALSE(wizard->Form().m_pBCreateScene->isEnabled());
    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    ASSERT_TRUE(wizard->grab().save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/wizardStart.png")));
    wizard->Form().m_pMainStackedWidget->setCurrentIndex(1);
    ASSERT_TRUE(wizard->grab().save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/wizardPhotos.png")));
    // One step of four gives 25 on the progress bar. The values are set before the page is turned
    // and must still be there afterwards.
    wizard->ShowCreationProgress(1, 4, QStringLiteral("Creating"));
    wizard->Form().m_pMainStackedWidget->setCurrentIndex(2);
    EXPECT_EQ(wizard->Form().m_pProgressCreation->value(), 25);
    EXPECT_EQ(wizard->Form().m_pLaCreate->text(), QStringLiteral("Creating"));
    ASSERT_TRUE(wizard->grab().save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/wizardProgress.png")));
}

TEST_F(WizardWindow, ADevelopmentBuildShowsItsOwnBackground) {
    // The function returns a reference to a flag shared by the whole process, so the old value is
    // kept. The background is chosen while a wizard is built, which is why the flag can be put
    // back before the style sheets are compared.
    const bool production = ZtProductionBuild();
    ZtProductionBuild() = false;
    const auto development = Make();
    ZtProductionBuild() = true;
    const auto release = Make();
    ZtProductionBuild() = production;
    EXPECT_TRUE(development->styleSheet().contains(QStringLiteral("url(:/ui/splashDev.png)")));
    EXPECT_TRUE(release->styleSheet().contains(QStringLiteral("url(:/ui/splash.png)")));
    EXPECT_FALSE(release->styleSheet().contains(QStringLiteral("splashDev")));
}

TEST_F(WizardWindow, SettingsMakeARoundTrip) {
    // Stands for an installed local program for as long as it lives. Without it the stored local
    // choice would be overridden, as the next test shows.
    const LocalProgramPresent local;
    {
        // The inner block ends the life of this store, which writes its values out before the
        // wizard is built and reads them.
        QSettings store = WizardStore();
        // This value loads as local mode. After the click below, remote mode is stored as
        // 12100000.
        store.setValue("WQWizard/LocalStitch", 12000001);
        store.setValue("WQWizard/forceCalculation", true);
        store.setValue("WQWizard/pos", QPoint(40, 50));
    }
    {
        const auto wizard = Make();
        EXPECT_EQ(wizard->ProcessingMode(), kZtWQLocalMode);
        EXPECT_FALSE(wizard->Form().m_pCbLocal->isHidden());
        EXPECT_TRUE(wizard->Form().m_pCbLocal->isChecked());
        EXPECT_TRUE(wizard->ForceCalculation());
        EXPECT_EQ(wizard->pos(), QPoint(40, 50));
        // Local mode asks the service nothing: no box, and captures can be made.
        EXPECT_TRUE(m_env.boxes.empty());
        EXPECT_EQ(wizard->BlackBox(), nullptr);
        EXPECT_TRUE(wizard->Form().m_pBCreateScene->isEnabled());
        wizard->move(70, 80);
        // The box starts ticked, so one click clears it and switches the mode at once. The store
        // follows only when the wizard is destroyed at the end of this block.
        wizard->Form().m_pCbLocal->click();
        EXPECT_EQ(wizard->ProcessingMode(), kZtWQRemoteMode);
    }
    // Opened after the wizard is gone, so it sees what the destructor wrote: the new mode and
    // position, and the forced calculation carried through unchanged.
    const QSettings store = WizardStore();
    EXPECT_EQ(store.value("WQWizard/LocalStitch").toInt(), 12100000);
    EXPECT_EQ(store.value("WQWizard/forceCalculation").toBool(), true);
    EXPECT_EQ(store.value("WQWizard/pos").toPoint(), QPoint(70, 80));
    // A second wizard closes the circle by starting from what the first one saved.
    const auto again = Make();
    EXPECT_EQ(again->pos(), QPoint(70, 80));
    EXPECT_FALSE(again->Form().m_pCbLocal->isChecked());
}

TEST_F(WizardWindow, WithoutTheLocalProgramLocalModeIsNotOffered) {
    // Local mode is stored here, but no local program is present, so the wizard has to fall back
    // to remote mode.
    WizardStore().setValue("WQWizard/LocalStitch", 12000001);
    {
        const auto wizard = Make();
        EXPECT_TRUE(wizard->Form().m_pCbLocal->isHidden());
        EXPECT_EQ(wizard->ProcessingMode(), kZtWQRemoteMode);
        // So the service is asked (and is not there).
        EXPECT_EQ(m_env.boxes.size(), 1u);
    }
    // The fallback is also saved, so the earlier local choice does not come back by itself if the
    // program turns up later.
    EXPECT_EQ(WizardStore().value("WQWizard/LocalStitch").toInt(), 12100000);
}

TEST_F(WizardWindow, ASettingsResetWritesNothing) {
    // While the host reports a reset, a wizard that is built and destroyed must leave the store
    // empty. The second round, with the flag cleared, proves that the wizard does write otherwise
    // and that the first check was not met by chance.
    m_host.settingsReset = true;
    { const auto wizard = Make(); }
    EXPECT_TRUE(WizardStore().allKeys().isEmpty());
    m_host.settingsReset = false;
    { const auto wizard = Make(); }
    EXPECT_FALSE(WizardStore().allKeys().isEmpty());
}

TEST_F(WizardWindow, TheSliderGivesTheZoom) {
    const auto wizard = Make();
    // The scale has two slopes that meet at 50. Up to there a step adds 0.01 to a start of 0.5, so
    // 30 gives 0.8; above it a step adds 0.02, so 51 gives 1.02 and 100 gives 2.0.
    const struct {
        int slider;
        double zoom;
    } cases[] = {{0, 0.5}, {30, 0.8}, {50, 1.0}, {51, 1.02}, {100, 2.0}};
    for (const auto& c : cases) {
        wizard->Form().m_pSliderZoom->setValue(c.slider);
        EXPECT_DOUBLE_EQ(wizard->Zoom(), c.zoom) << c.slider;
        // The free function must agree with the window, so that both follow the same scale.
        EXPECT_DOUBLE_EQ(ZtZoomFactor(c.slider), c.zoom) << c.slider;
    }
    wizard->Form().m_pSliderZoom->setValue(50);
    wizard->Form().m_pTBZoomIn->click();
    EXPECT_EQ(wizard->Form().m_pSliderZoom->value(), 51);
    wizard->Form().m_pTBZoomOut->click();
    // Two clicks down from 51 pass the middle and end at 49, so the buttons move one slider step
    // on either side of it.
    wizard->Form().m_pTBZoomOut->click();
    EXPECT_EQ(wizard->Form().m_pSliderZoom->value(), 49);
}

TEST_F(WizardWindow, RecentCapturesFillAtMostFourButtons) {
    // One capture more than there are buttons, so the first case can show that the fifth is left
    // out.
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        files << m_env.TempFolder() + QStringLiteral("capture%1.3dp").arg(i);
        // Opening for writing creates an empty file, and the temporary object closes it at once.
        // The files must exist because a capture that is gone gets no button.
        QFile(files.last()).open(QIODevice::WriteOnly);
    }
    const QString ownIcon = m_env.TempFolder() + QStringLiteral("icon.png");
    QImage(8, 8, QImage::Format_RGB32).save(ownIcon);
    const auto wizard = Make();
    QPushButton* const buttons[] = {wizard->Form().m_pBRecent1, wizard->Form().m_pBRecent2,
                                    wizard->Form().m_pBRecent3, wizard->Form().m_pBRecent4};
    const QImage noIcon = ResourceImage(QStringLiteral(":/ui/noIcon.png"));
    // The loop compares button icons with this picture. If the resource were missing, two empty
    // pictures would compare equal and prove nothing.
    ASSERT_FALSE(noIcon.isNull());

    // Icons count only when their list is as long as the list of captures: two icons for three
    // captures are ignored altogether. With equal lengths they pair up by position, and the path
    // ending in x leads to no file, so that button falls back to the standard icon. A capture that
    // is gone hides its own button and the later ones do not move up, hence true, false, true,
    // false.
    const struct {
        const char* what;
        QStringList files;
        QStringList icons;
        std::vector<bool> shown;
        std::vector<bool> own; // the button shows the capture's own icon
    } cases[] = {
        {"five captures", files, QStringList(), {true, true, true, true}, {false, false, false, false}},
        {"three captures, two icons",
         files.mid(0, 3),
         QStringList{ownIcon, ownIcon},
         {true, true, true, false},
         {false, false, false, false}},
        {"icons matching the captures",
         files.mid(0, 2),
         QStringList{ownIcon, ownIcon + "x"},
         {true, true, false, false},
         {true, false, false, false}},
        {"a capture that is gone",
         QStringList{files[0], m_env.TempFolder() + "gone.3dp", files[1]},
         QStringList(),
         {true, false, true, false},
         {false, false, false, false}},
        {"none", QStringList(), QStringList(), {false, false, false, false}, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QSettings prefs = WizardStore("KVE_PREF");
        prefs.setValue("recentFileList", c.files);
        prefs.setValue("recentFileIcons", c.icons);
        // Pushes the values out before the wizard reads the store through an object of its own.
        prefs.sync();
        // The same wizard serves all the cases, so every update must also undo what the previous
        // case left on the buttons.
        wizard->UpdateRecentCaptures();
        // The caption depends on the list being empty, not on how many buttons are shown.
        EXPECT_EQ(wizard->Form().label_22->isHidden(), c.files.isEmpty());
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(!buttons[i]->isHidden(), c.shown[i]) << i;
            // Hidden buttons are skipped because the list may be shorter than four; a shown button
            // always has an entry at its index.
            if (c.shown[i]) {
                EXPECT_EQ(buttons[i]->toolTip(), c.files[i]);
                // The button must show the standard icon exactly when the case expects no icon of
                // its own, so a wrong icon fails in either direction.
                EXPECT_EQ(IconImage(buttons[i]) == noIcon, !c.own[i]) << i;
            }
        }
    }
}

TEST_F(WizardWindow, HandsOverToTheMainWindow) {
    const auto wizard = Make();
    wizard->show();
    // An empty path, as a cancelled dialog would give, must do nothing: no call reaches the host
    // and the wizard stays open.
    wizard->OpenInMainWindow(QString());
    EXPECT_TRUE(m_host.calls.empty());
    EXPECT_TRUE(wizard->isVisible());

    const QString capture = m_env.TempFolder() + QStringLiteral("recent.3dp");
    // The capture has to exist on disk, or the first button would stay hidden.
    QFile(capture).open(QIODevice::WriteOnly);
    WizardStore("KVE_PREF").setValue("recentFileList", QStringList{capture});
    wizard->UpdateRecentCaptures();
    wizard->Form().m_pBRecent1->click();
    // The order is part of the check: the main window comes up first, then the capture is opened,
    // and the view is refreshed last.
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"show main window", "open " + capture.toStdString(),
                                                      "refresh view"}));
    EXPECT_FALSE(wizard->isVisible());

    // The host keeps adding to one list, so it is emptied before each new action to leave just
    // that action's calls.
    m_host.calls.clear();
    wizard->show();
    wizard->Form().m_pBEmptyScene->click();
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"show main window", "new project", "refresh view"}));
    EXPECT_FALSE(wizard->isVisible());

    m_host.calls.clear();
    wizard->Form().m_pMainStackedWidget->setCurrentIndex(1);
    // Going back starts a new project but does not hand over: the main window is neither shown nor
    // refreshed, and the wizard returns to its first page. The wizard is still hidden from the
    // step before, which does not stop a click made in code.
    wizard->Form().m_pTbBack->click();
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"new project"}));
    EXPECT_EQ(wizard->Form().m_pMainStackedWidget->currentIndex(), 0);
}

TEST_F(WizardWindow, MakesOneCloudClientWithOneProblemConnection) {
    const auto wizard = Make(); // the offline check made it already
    CwqSkyloomWebBlackBox* client = wizard->BlackBox();
    ASSERT_NE(client, nullptr);
    // Repeated calls must return the same client and must not connect its signal again; a second
    // connection would report every problem twice.
    EXPECT_EQ(wizard->EnsureBlackBox(), client);
    EXPECT_EQ(wizard->EnsureBlackBox(), client);
    // Exactly one connection: the first disconnection finds it, the second nothing.
    EXPECT_TRUE(
        QObject::disconnect(client, SIGNAL(signalProblem(int)), wizard.get(), SLOT(OnSignalProblem(int))));
    EXPECT_FALSE(
        QObject::disconnect(client, SIGNAL(signalProblem(int)), wizard.get(), SLOT(OnSignalProblem(int))));
    delete client; // the program keeps it to its end; the test cleans up
}

TEST_F(WizardWindow, PhotoCountLinkAndCaptureName) {
    const auto wizard = Make();
    wizard->SetPhotoCountLink(0);
    // The label holds a link in rich text. Passing it through a document strips the markup, so the
    // words the user sees can be compared exactly.
    QTextDocument shown;
    shown.setHtml(wizard->Form().m_pLaNumberOfPic->text());
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("0 photos"));
    // The spy must exist before the link is followed, as it counts only what is emitted after it
    // was made. Following the link has to act as one click on the organise button.
    QSignalSpy organize(wizard->Form().m_pPbOrganize, &QAbstractButton::clicked);
    emit wizard->Form().m_pLaNumberOfPic->linkActivated(QStringLiteral("toto"));
    EXPECT_EQ(organize.count(), 1);

    // A fixed clock makes the name predictable. Single digits are padded, so 14:05:09 on 28
    // February becomes 2013_02_28_14_05_09 and names sort by time.
    wizard->SetClock([] { return QDateTime(QDate(2013, 2, 28), QTime(14, 5, 9)); });
    wizard->NewCaptureName();
    EXPECT_EQ(wizard->Form().m_pLESceneName->text(), QStringLiteral("Capture_2013_02_28_14_05_09"));
}

TEST_F(WizardWindow, ScrollsTheBoardWithinItsRange) {
    const auto wizard = Make();
    QScrollBar* bar = wizard->Form().verticalScrollBar;
    // With a maximum of 0 there is nothing to scroll, so the bar is hidden. The next call gives a
    // maximum of 100 and a value of 40, which brings the bar back.
    wizard->SetScrollRange(0, 10, -1);
    EXPECT_TRUE(bar->isHidden());
    wizard->SetScrollRange(100, 20, 40);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->value(), 40);
    // The rows run in order and each starts from the value the last one left. A delta is
    // subtracted: 40 less 10 is 30, returning 10. Then 30 less 50 stops at 0 and returns 0,
    // although the bar did move, and -150 stops at 100 in the same way. Without clamping, 60
    // becomes the position itself, not 100 less 60. From there -30 gives 90.
    const struct {
        int delta;
        bool clamp;
        int result;
        int value;
    } cases[] = {{10, true, 10, 30},  {50, true, 0, 0},    {-150, true, 0, 100},
                 {-20, true, 0, 100}, {60, false, 60, 60}, {-30, true, -30, 90}};
    for (const auto& c : cases) {
        EXPECT_EQ(wizard->ScrollBy(c.delta, c.clamp), c.result) << c.delta;
        EXPECT_EQ(bar->value(), c.value) << c.delta;
    }
}

} // namespace

namespace {

// The wizard over a document of its own: the photos page's board shows it.
class BoardWizardHost : public FakeWizardHost {
public:
    // The document is a member of the host, so the pointer is good for as long as the host lives.
    CztWQSceneAccess* SceneAccess() override { return &scene; }
    BoardScene scene;
};

TEST(WizardBoard, ThePhotosPageShowsTheLoadedPhotosWithTheirCountAndZoom) {
    MainWindowEnvironment env;
    BoardWizardHost host;
    // Declared after the environment and the host, so it is destroyed before them and never
    // outlives the document it shows.
    CztWQWizard wizard(nullptr, &host);
    Ui::WizardUI& form = wizard.Form();
    form.m_pMainStackedWidget->setCurrentIndex(1);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    CztWQPictureScene* board = form.m_pGallery;
    // The board must have received the host's document through the wizard; the test itself never
    // sets it.
    ASSERT_EQ(board->SceneAccess(), &host.scene);
    // All three carry the same camera data, but one is upright at 48 by 64. Differing dimensions
    // split the groups, so the status line below reads 2 groups with 3 photos.
    const QStringList photos = {host.scene.Photo(u"c.jpg", 64, 48, {"Orv", "K1", 50}),
                                host.scene.Photo(u"a.jpg", 64, 48, {"Orv", "K1", 50}),
                                host.scene.Photo(u"b.jpg", 48, 64, {"Orv", "K1", 50})};
    ASSERT_TRUE(board->LoadImages(photos, true));
    EXPECT_EQ(form.m_pLaStatus->text(), QStringLiteral("2 groups with a total of 3 Photos"));
    QTextDocument link;
    link.setHtml(form.m_pLaNumberOfPic->text());
    EXPECT_EQ(link.toPlainText(), QStringLiteral("3 photos"));
    // The zoom slider drives the board: 100 is the largest zoom.
    form.m_pSliderZoom->setValue(100);
    // Checked on the board's own model, which shows that the slider's change travels from the
    // wizard to the board.
    EXPECT_DOUBLE_EQ(board->Model().m_dZoom, 2.0);
    form.m_pSliderZoom->setValue(50);
    EXPECT_DOUBLE_EQ(board->Model().m_dZoom, 1.0);
    // Gives the board time in the event loop to draw its photos before the window is saved.
    QTest::qWait(50);
    const QImage picture = wizard.grab().toImage();
    ASSERT_TRUE(picture.save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/wizardBoard.png")));
}

} // namespace

namespace {

// The label as its window draws it: the window's picture cut to the label, so that the backgrounds
// and style sheets of every ancestor count.
inline QImage ZtTestLabelPicture(QLabel& label) {
    QWidget* window = label.window();
    const QImage whole = window->grab().toImage();
    // The picture is in device pixels while the label's position and size are in logical ones, so
    // both are scaled. At a ratio of 2, a label of 30 by 15 at (10, 20) is cut out as 60 by 30 at
    // (20, 40).
    const qreal ratio = whole.devicePixelRatio();
    const QRect area(label.mapTo(window, QPoint(0, 0)), label.size());
    return whole.copy(QRect((area.topLeft() * ratio), area.size() * ratio));
}

// Adds nothing to the fixture; it gives the tests below a suite name of their own.
class WizardWithoutService : public WizardWindow {};

TEST_F(WizardWithoutService, LocalProcessingIsTheDefaultWhileNoServiceIsConfigured) {
    const LocalProgramPresent local;
    const auto wizard = Make();
    // The host starts with no bridge, and that alone counts as no service being configured.
    EXPECT_FALSE(wizard->ServiceConfigured());
    EXPECT_EQ(wizard->ProcessingMode(), kZtWQLocalMode);
    EXPECT_TRUE(wizard->Form().m_pCbLocal->isChecked());
    // Nothing is asked of a service, so no offline box; captures can be made.
    EXPECT_TRUE(m_env.boxes.empty());
    EXPECT_EQ(wizard->BlackBox(), nullptr);
    EXPECT_TRUE(wizard->Form().m_pBCreateScene->isEnabled());
    EXPECT_TRUE(wizard->CanCreateCapture());

    // With a service configured the stored choice, or else the service, holds.
    CwqWebInstallation installation;
    // A site in the production entry is what makes the service count as configured once the host
    // offers the bridge.
    installation.production.site = QStringLiteral("https://service.example");
    jsinterop bridge(nullptr, QString(), installation);
    m_host.bridge = &bridge;
    EXPECT_TRUE(wizard->ServiceConfigured());
    // With no stored choice left, a configured service tips the default to remote mode. Loading is
    // called by hand because the wizard otherwise reads its settings only while it is built.
    WizardStore().remove("WQWizard/LocalStitch");
    wizard->LoadSettings();
    EXPECT_EQ(wizard->ProcessingMode(), kZtWQRemoteMode);
    EXPECT_FALSE(wizard->Form().m_pCbLocal->isChecked());
    // A stored choice outranks the service: local mode holds again although the bridge is still
    // there.
    WizardStore().setValue("WQWizard/LocalStitch", kZtWQLocalMode);
    wizard->LoadSettings();
    EXPECT_EQ(wizard->ProcessingMode(), kZtWQLocalMode);
    // The bridge was declared after the wizard and is destroyed before it. The host must let go of
    // it first, or the wizard could reach a dead object through the host while it is being
    // destroyed.
    m_host.bridge = nullptr;
}

TEST_F(WizardWithoutService, ANewLocalCaptureGoesStraightToThePhotoSelection) {
    const LocalProgramPresent local;
    int asked = 0;
    CztFileDialogFunctions dialogs = ZtGetFileDialogFunctions();
    // Counts how often it is asked and answers with an empty list, as if the user had cancelled.
    // The capture still counts as created, since CreateCapture returns true below.
    dialogs.openFileNames = [&asked](QWidget*, const QString&, const QString&, const QString&, QString*,
                                     QFileDialog::Options) {
        ++asked;
        return QStringList();
    };
    const CztFileDialogFunctions previous = ZtSetFileDialogFunctions(dialogs);
    const auto wizard = Make();
    ASSERT_EQ(wizard->ProcessingMode(), kZtWQLocalMode);
    // No account and no bridge: the local program needs neither.
    EXPECT_TRUE(wizard->CreateCapture());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m_env.boxes.empty());
    // The replacement refers to a local counter, so it must not stay installed after this test
    // returns.
    ZtSetFileDialogFunctions(previous);
}

TEST_F(WizardWithoutService, EscapeNeverClosesTheStartWindow) {
    const LocalProgramPresent local;
    const auto wizard = Make();
    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    for (int page : {0, 1, 2}) {
        wizard->Form().m_pMainStackedWidget->setCurrentIndex(page);
        QTest::keyClick(wizard.get(), Qt::Key_Escape);
        // Lets a close that was only queued take effect, so that it cannot slip past the check.
        QCoreApplication::processEvents();
        EXPECT_TRUE(wizard->isVisible()) << page;
    }
}

// Every box and dialog over the wizard, whatever widget of it is the parent, and the wizard's own
// texts, are readable: the style sheet of the start window reaches none of them.
TEST_F(WizardWithoutService, DialogsOverTheWizardAndItsOwnTextsAreReadable) {
    const LocalProgramPresent local;
    const auto wizard = Make();
    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    Ui::WizardUI& form = wizard->Form();
    // Results are collected first and judged at the end, so one unreadable text does not keep the
    // others from being measured.
    std::vector<std::pair<std::string, double>> contrasts;
    // The assertion returns from this lambda only. A missing label is reported under its name and
    // the measuring goes on.
    const auto measure = [&contrasts](const std::string& what, QLabel* label) {
        ASSERT_NE(label, nullptr) << what;
        contrasts.emplace_back(what, ZtTestTextContrast(ZtTestLabelPicture(*label)));
    };
    // Boxes through the application's runner, shown as the user sees them.
    const ZtMessageBoxRunner recording = ZtSetMessageBoxRunner([&](QMessageBox& box) {
        box.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
        measure(box.windowTitle().toStdString(), box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")));
        return static_cast<int>(QMessageBox::Ok);
    });
    // Qt style sheets cascade from a widget to its children, child windows included, so each
    // parent may pass different rules on to a box opened over it.
    const std::pair<const char*, QWidget*> parents[] = {
        {"wizard", wizard.get()},
        {"board", form.m_pGallery},
        {"start page", form.page_1},
        {"photos page", form.page_2},
        {"progress page", form.page_3},
        {"frame", form.m_pFrameLeft1},
        {"organise view", form.m_pWidgetOrganize},
    };
    for (const auto& [name, parent] : parents) {
        ZtErrorBox(parent, QString::fromLatin1(name), QStringLiteral("Readable text"));
        ZtQuestionBox(parent, QString::fromLatin1(name) + " question", QStringLiteral("Readable text?"));
        // Lives on the stack for one round. Its destructor takes it out of its parent's children,
        // so the parent does not delete it again.
        QProgressDialog progress(parent, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        progress.setLabelText(QStringLiteral("Reading Images Information..."));
        progress.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
        measure(std::string(name) + " progress", progress.findChild<QLabel*>());
    }
    ZtSetMessageBoxRunner(recording);

    CztWQLocalWaitDialog wait(wizard.get());
    // The text is set before the dialog is shown, because an empty label would give nothing to
    // measure.
    wait.SetStage(QStringLiteral("Matching the photos"));
    wait.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wait));
    measure("wait dialog", wait.findChild<QLabel*>());
    ASSERT_TRUE(wait.grab().save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/wizardWaitDialog.png")));
    wait.hide();

    CztWqSignInDialog signIn(wizard.get(), QStringLiteral("https://service.example"), QString());
    signIn.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&signIn));
    measure("sign-in dialog", signIn.findChild<QLabel*>());
    signIn.hide();

    // The wizard's own texts, white on its dark frames.
    for (QLabel* label : {form.label_7, form.label_23, form.label_32}) {
        // Only the current page of the stack is drawn, so the page that holds the label must be
        // turned up before the window is grabbed; label_32 sits on the third page, the other two
        // on the first.
        form.m_pMainStackedWidget->setCurrentWidget(label == form.label_32 ? form.page_3 : form.page_1);
        QCoreApplication::processEvents();
        measure(label->objectName().toStdString(), label);
    }
    // An empty list would let the loop below pass without checking anything. A full run has 26
    // entries: three for each of the seven parents, the wait and sign-in dialogs, and three
    // labels.
    ASSERT_FALSE(contrasts.empty());
    for (const auto& [what, ratio] : contrasts) {
        EXPECT_GE(ratio, 4.5) << what;
    }
}

} // namespace
