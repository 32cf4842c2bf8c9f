// The wizard's photos page driven through its window: the photo dialog, drops, the organise toggle
// and tab, the board's context menu and its two dialogs.
#include "tests/wizard/boardTestSupport.h"
#include "tests/wizard/wizardTestSupport.h"

#include "foundation/ztWidgetServer.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/widgets/ztQCheckBox.h"
#include "wizard/ztWQBoardDialogs.h"
#include "wizard/ztWQPictureScene.h"
#include "wizard/ztWQWizard.h"
#include "wizard/ztWqWizardOrganize.h"

#include "ui_WizardUI.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Creates the folder on each call, which costs nothing when it exists, so a test can save a
// picture without any set-up. The result of mkpath is dropped, so a folder that cannot be made
// shows up only when the save itself fails.
QString OutputPath(const QString& name) {
    QDir().mkpath(QStringLiteral(KILVO_TEST_OUTPUT_DIR));
    return QStringLiteral(KILVO_TEST_OUTPUT_DIR "/") + name;
}

// Hands the wizard a document through the host interface. The pointer is borrowed, so the scene
// behind it has to outlive this host.
class PhotosHost : public FakeWizardHost {
public:
    explicit PhotosHost(CztWQSceneAccess* access) : m_pAccess(access) {}
    CztWQSceneAccess* SceneAccess() override { return m_pAccess; }

private:
    CztWQSceneAccess* m_pAccess;
};

// Gives each test a fresh wizard over its own scene, with the photo dialog replaced by a function
// that answers from chosen. Nothing here shows the window; tests that need real visibility, layout
// or painting call show and wait for exposure themselves.
class PhotosPage : public ::testing::Test {
protected:
    // The scene gets its thumbnail cache and the dialog functions are swapped before the wizard is
    // built, so the wizard finds both in place from its first moment.
    void SetUp() override {
        scene.cache = std::make_unique<CdvThumbnailCache>(ToQ(scene.folder / CztString(u"thumbs")));
        // Starts from a copy of the current functions and replaces just the one for choosing
        // several files; the other entries stay as they were.
        CztFileDialogFunctions dialogs = ZtGetFileDialogFunctions();
        // Reads chosen at the moment of the click, so a test changes the next answer by assigning
        // to it. An empty list plays the part of a cancelled dialog.
        dialogs.openFileNames = [this](QWidget*, const QString&, const QString& start, const QString&,
                                       QString*, QFileDialog::Options) {
            namesStartedIn.push_back(start);
            return chosen;
        };
        m_previous = ZtSetFileDialogFunctions(dialogs);
        wizard = std::make_unique<CztWQWizard>(nullptr, &host);
        wizard->Form().m_pGallery->SetRetryDelay(0);
    }
    // The wizard goes first, while the scene and the host it points to are still alive. The old
    // dialog functions must come back as well, because the replacement captures this fixture and
    // would otherwise be left pointing at a destroyed object.
    void TearDown() override {
        wizard.reset();
        ZtSetFileDialogFunctions(m_previous);
    }
    Ui::WizardUI& Form() { return wizard->Form(); }
    // Sends the enter and the drop straight to the widget, with no real drag behind them. Delivery
    // is synchronous, so the mime data can live on the stack. Both events have to agree: a target
    // that accepts the enter and then refuses the drop, or the reverse, fails here whatever the
    // caller expects.
    bool Drop(QWidget& target, const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &drop);
        EXPECT_EQ(enter.isAccepted(), drop.isAccepted());
        return drop.isAccepted();
    }
    // Follows Qt's rule that the held buttons describe the state after the event: a press lists
    // its button as down, a release or a move lists none. The position is local to the target and
    // is mapped for the global one.
    void Mouse(QWidget& target, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
        QMouseEvent event(type, QPointF(at), QPointF(target.mapToGlobal(at)), button,
                          type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons(),
                          Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    }

    MainWindowEnvironment env;
    // Declared before the host, which takes its address, so it is built earlier and destroyed
    // later.
    BoardScene scene;
    PhotosHost host{&scene};
    std::unique_ptr<CztWQWizard> wizard;
    QStringList chosen;
    QStringList namesStartedIn;

private:
    CztFileDialogFunctions m_previous;
};

TEST_F(PhotosPage, ThePhotoDialogAddsPhotosAndTheThirdEnablesCreation) {
    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    // The button is switched off by hand so that its coming on can only be due to the photos. Its
    // first state is put back at the end of the test.
    const bool launchBefore = Form().m_pBLaunchStitch->isEnabled();
    Form().m_pBLaunchStitch->setEnabled(false);
    // Cancelled: nothing happens beyond the count.
    chosen.clear();
    Form().m_pBLoad->click();
    EXPECT_EQ(Form().m_pMainStackedWidget->currentIndex(), 0);

    // Two photos are one short: the page changes and the count is right, but the launch button
    // must stay off until the third arrives below.
    chosen = {scene.Photo(u"a.jpg", 400, 300), scene.Photo(u"b.jpg", 400, 300)};
    Form().m_pBLoad->click();
    EXPECT_EQ(Form().m_pMainStackedWidget->currentIndex(), 1);
    EXPECT_EQ(scene.Shots().size(), 2u);
    EXPECT_FALSE(Form().m_pBLaunchStitch->isEnabled());
    // The label holds rich text, so the count stands between two tags. Matching the angle brackets
    // too keeps a text such as 12 photos from passing.
    EXPECT_TRUE(Form().m_pLaNumberOfPic->text().contains(QStringLiteral(">2 photos<")));
    const QString folder = ZtGetDefaultFolder(QStringLiteral("Images"));
    EXPECT_EQ(QDir(folder).absolutePath(), QFileInfo(chosen.front()).absolutePath());

    // This one is upright where the first two are wide, so it opens a second group on the board,
    // which the group count of 2 further down relies on.
    chosen = {scene.Photo(u"c.jpg", 300, 400)};
    Form().m_pBLoad->click();
    EXPECT_TRUE(Form().m_pBLaunchStitch->isEnabled());
    // Choosing photos moves the default folder for projects along with the one for images.
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("Projects")), folder);

    // The project dialog starts where the photos came from.
    env.dialogAnswer.clear();
    env.dialogsAsked.clear();
    Form().m_pBLoadScene->click();
    ASSERT_EQ(env.dialogsAsked.size(), 1u);
    EXPECT_EQ(QDir(env.dialogsAsked[0].start).absolutePath(), QDir(folder).absolutePath());
    EXPECT_TRUE(host.calls.empty());

    // Chosen photos show on the board at once; the organise toggle folds it away and back.
    EXPECT_TRUE(Form().m_pWidgetIG->isVisible());
    Form().m_pPbOrganize->click();
    EXPECT_FALSE(Form().m_pWidgetIG->isVisible());
    Form().m_pPbOrganize->click();
    ASSERT_TRUE(Form().m_pWidgetIG->isVisible());
    EXPECT_FALSE(Form().m_pGallery->m_bPaintSuspended);
    EXPECT_EQ(Form().m_pGallery->Model().m_groups.size(), 2u);
    // Lets the event loop run for a while so that pending painting can finish before the picture
    // is taken.
    QTest::qWait(50);
    const QImage shown = wizard->grab().toImage();
    ASSERT_TRUE(shown.save(OutputPath(QStringLiteral("wizardPhotosPage.png"))));
    // Back on the photos page the panel is hidden again.
    Form().m_pMainStackedWidget->setCurrentIndex(0);
    // The stack is already on page 1, and setting the same index again is no change to Qt. Going
    // by way of page 0 makes it a real page change, which is what folds the panel away.
    Form().m_pMainStackedWidget->setCurrentIndex(1);
    EXPECT_FALSE(Form().m_pWidgetIG->isVisible());
    Form().m_pBLaunchStitch->setEnabled(launchBefore);
}

TEST_F(PhotosPage, DropsTakePhotosAndOpenCapturesButRefuseTheRest) {
    // The ending is in capitals, so the drop also shows that case does not matter.
    const QString photo = scene.Photo(u"PHOTO.JPG", 400, 300);
    const QString text = scene.TextFile(u"notes.txt");
    const QString unread = scene.TextFile(u"a.gif");
    // Only a path: the test never writes this file, yet the drop is accepted and the path handed
    // on to the host.
    const QString capture = ToQ(scene.folder / CztString(u"job.3dp"));
    const QString folder = ToQ(scene.folder / CztString(u"sub.jpg"));
    ASSERT_TRUE(QDir().mkpath(folder));

    EXPECT_FALSE(Drop(*wizard, {QUrl::fromLocalFile(unread)}));
    EXPECT_FALSE(Drop(*wizard, {QUrl::fromLocalFile(ToQ(scene.folder / CztString(u"sub")))}));
    // A web address is refused even though it ends like a photo, because it names no local file.
    EXPECT_FALSE(Drop(*wizard, {QUrl(QStringLiteral("https://example.org/a.jpg"))}));
    EXPECT_TRUE(scene.Shots().empty());

    // One usable file is enough for the drop to be accepted. The text file beside it is passed
    // over, so one shot is added and not two.
    EXPECT_TRUE(Drop(*wizard, {QUrl::fromLocalFile(photo), QUrl::fromLocalFile(text)}));
    ASSERT_EQ(scene.Shots().size(), 1u);
    EXPECT_EQ(ToQ(scene.Shots().front()->GetImagePath()), photo);
    EXPECT_EQ(Form().m_pMainStackedWidget->currentIndex(), 1);

    EXPECT_TRUE(Drop(*wizard, {QUrl::fromLocalFile(capture)}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"show main window", "open " + capture.toStdString(),
                                                    "refresh view"}));

    // Any format the loaders read is a photo, whatever its name says.
    const QString png = scene.Photo(u"b.png", 400, 300);
    const QString unnamed = scene.Photo(u"photo without ending", 400, 300);
    // Drops add to what is there: one shot from the mixed drop and one from each of these two make
    // 3.
    EXPECT_TRUE(Drop(*wizard, {QUrl::fromLocalFile(png)}));
    EXPECT_TRUE(Drop(*wizard, {QUrl::fromLocalFile(unnamed)}));
    EXPECT_EQ(scene.Shots().size(), 3u);
}

TEST_F(PhotosPage, TheOrganiseTabLightsUnderTheMouseAndTogglesTheBoard) {
    // The cast is unchecked, so the form has to hold exactly this widget class under that name.
    CztWqWizardOrganize& tab = *static_cast<CztWqWizardOrganize*>(Form().m_pWidgetOrganize);
    // Before the first paint the band runs from -60 to 60.
    EXPECT_EQ(tab.LabelRect(), QRect(QPoint(0, 0), QPoint(-1, -1)));
    Mouse(tab, QEvent::MouseMove, QPoint(5, 61));
    EXPECT_FALSE(tab.IsHovered());
    Mouse(tab, QEvent::MouseButtonPress, QPoint(5, 61), Qt::LeftButton);
    Mouse(tab, QEvent::MouseButtonRelease, QPoint(5, 61), Qt::LeftButton);
    EXPECT_FALSE(Form().m_pWidgetIG->isVisible());
    Mouse(tab, QEvent::MouseMove, QPoint(5, 60));
    EXPECT_TRUE(tab.IsHovered());
    // A leave event carries no position, so the highlight must be cleared by the event itself and
    // not by a hit test.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tab, &leave);
    EXPECT_FALSE(tab.IsHovered());

    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    Form().m_pMainStackedWidget->setCurrentIndex(1);
    QTest::qWait(20);
    // The label's rectangle is filled in by painting. A repaint happens at once, unlike an update,
    // so the next line reads the new value.
    tab.repaint();
    const QRect label = tab.LabelRect();
    EXPECT_GT(label.height(), 0);
    EXPECT_GT(label.width(), 40); // the label's length runs along the tab's height
    const QImage hidden = tab.grab().toImage();
    // The label's coordinates run along the tab's height, so its left edge serves as a y position
    // here. Twenty pixels before that edge is off the text but still within the band's margin of
    // 60.
    const QPoint inside(tab.width() / 2, label.left() - 20);
    Mouse(tab, QEvent::MouseMove, inside);
    EXPECT_TRUE(tab.IsHovered());
    const QImage lit = tab.grab().toImage();
    // Comparing the two pictures proves that hovering changes what is drawn, not just the flag.
    EXPECT_NE(hidden, lit);
    Mouse(tab, QEvent::MouseButtonPress, inside, Qt::LeftButton);
    Mouse(tab, QEvent::MouseButtonRelease, inside, Qt::LeftButton);
    EXPECT_TRUE(Form().m_pWidgetIG->isVisible());
    ASSERT_TRUE(wizard->grab().toImage().save(OutputPath(QStringLiteral("wizardOrganiseTab.png"))));
    // The same press and release a second time has to undo the first, so one click toggles exactly
    // once.
    Mouse(tab, QEvent::MouseButtonPress, inside, Qt::LeftButton);
    Mouse(tab, QEvent::MouseButtonRelease, inside, Qt::LeftButton);
    EXPECT_FALSE(Form().m_pWidgetIG->isVisible());
}

TEST_F(PhotosPage, TheContextMenuNeedsASelection) {
    CztCameraDevice* device = scene.AddDevice(u"Camera 1", 4000, 3000);
    auto* shot = new CztShot();
    ASSERT_TRUE(shot->SetImageFile(FromQ(scene.Photo(u"a.jpg", 40, 30)), 0));
    shot->m_camera.SetCameraDeviceId(device->m_nId);
    scene.doc.Db().AddShot(shot, false);
    // The shot went straight into the document without passing through the board, so the groups
    // are rebuilt by hand.
    Form().m_pGallery->RebuildGroups(false);
    QStringList shownMenus;
    // Takes the place of the real popup, which would wait for the user. Every menu becomes one
    // string, its entries joined by bars with a dash for a separator, so the order and the
    // grouping can be compared in one go.
    wizard->SetMenuRunner([&](QMenu& menu, QPoint) {
        QStringList texts;
        for (QAction* action : menu.actions()) {
            texts.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        shownMenus.push_back(texts.join(QLatin1Char('|')));
    });
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(100, 100), QPoint(100, 100));
    QApplication::sendEvent(wizard.get(), &right);
    EXPECT_TRUE(shownMenus.isEmpty());
    // The selection is a set of shot ids written directly into the model. The same event is then
    // sent again, so the selection is the sole difference between the two attempts.
    Form().m_pGallery->Model().m_selection = {shot->m_nId};
    QApplication::sendEvent(wizard.get(), &right);
    EXPECT_EQ(shownMenus, QStringList{QStringLiteral("Remove Selected|-|Group Properties")});
}

// The application's widget server over the document, so that bound widgets reach it.
class BoundApplication : public CztApplication {
public:
    explicit BoundApplication(CztDataServer* data) { m_server.SetDataServer(data); }
    // The server is detached from the document before it is destroyed as a member.
    ~BoundApplication() override { m_server.SetDataServer(nullptr); }
    CztWidgetServer* GetWidgetServer() const override { return &m_server; }

private:
    // Mutable because the getter is const and yet hands out a pointer through which the server can
    // be changed.
    mutable CztWidgetServer m_server;
};

TEST_F(PhotosPage, ThePropertiesDialogShowsTheDevicesFocalPolicy) {
    // The test puts its own application in place, so none may be there already.
    ASSERT_EQ(CztApplication::Instance(), nullptr);
    // A local of the test body, so it is gone before the fixture's document that it points into.
    BoundApplication application(&scene.doc.server);
    CztCameraDevice* device = scene.AddDevice(u"Camera 1", 4000, 3000);
    // Set before the dialog is prepared, since the boxes below are filled from the device's status
    // at that point.
    device->m_nFieldOfViewStatus = kCameraStatusVariable;
    auto* shot = new CztShot();
    ASSERT_TRUE(shot->SetImageFile(FromQ(scene.Photo(u"a.jpg", 40, 30)), 0));
    shot->m_camera.SetCameraDeviceId(device->m_nId);
    scene.doc.Db().AddShot(shot, false);
    CztWQPictureScene& board = *Form().m_pGallery;
    board.RebuildGroups(false);

    CztWQManagerPropertiesDialog dialog;
    dialog.SetSceneAccess(&scene);
    EXPECT_FALSE(dialog.Prepare()); // no group
    // Groups are keyed by device id. The dialog receives a bare pointer, and the board's model
    // remains the owner.
    dialog.SetGroup(board.Model().m_groups.at(device->m_nId).get());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Camera 1 properties"));
    ASSERT_TRUE(dialog.Prepare());
    // Children are found by object name, and a renamed one comes back as null. The assertions
    // below stop the test before such a pointer is used.
    auto* share = dialog.findChild<QCheckBox*>(QStringLiteral("m_pCBFocalShare"));
    auto* fixed = dialog.findChild<QCheckBox*>(QStringLiteral("m_pCBFocalFixed"));
    auto* asInit = dialog.findChild<QLabel*>(QStringLiteral("label_2"));
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("m_pLEName"));
    ASSERT_NE(share, nullptr);
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(asInit, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Camera 1"));
    EXPECT_FALSE(share->isChecked());
    EXPECT_FALSE(fixed->isEnabled());
    EXPECT_FALSE(asInit->isHidden());
    // With a variable field of view this box is off. The test enables and ticks it by hand to show
    // that label_2 disappears once the focal length is fixed.
    fixed->setEnabled(true);
    fixed->setChecked(true);
    EXPECT_TRUE(asInit->isHidden());

    // The board opens it for the selected group and keeps it.
    board.Model().m_selection = {shot->m_nId};
    // The timer fires only when an event loop turns, and the test runs none itself from here on,
    // so the check is queued before the call that opens the dialog.
    QTimer::singleShot(0, [&] {
        if (CztWQManagerPropertiesDialog* shown = board.PropertiesDialog()) {
            EXPECT_EQ(shown->windowTitle(), QStringLiteral("Camera 1 properties"));
            shown->grab().save(OutputPath(QStringLiteral("wizardDeviceProperties.png")));
            shown->close();
        }
    });
    board.ShowProperties();
    ASSERT_NE(board.PropertiesDialog(), nullptr);
    EXPECT_TRUE(board.PropertiesDialog()->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(PhotosPage, YesInThePhotoAlreadyListedDialogLoadsItAgain) {
    const QString photo = scene.Photo(u"a.jpg", 400, 300);
    CztWQPictureScene& board = *Form().m_pGallery;
    ASSERT_TRUE(board.LoadImages({photo}, false));
    ASSERT_EQ(scene.Shots().size(), 1u);
    scene.Shots().front()->m_nSaveFlag = 1;
    QString asked;
    // The dialog waits inside LoadImages, so its answer has to be queued beforehand. When the
    // timer fires, the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CztWqShotAlreadyInListDlg*>(QApplication::activeModalWidget());
        // A failed assertion leaves only this lambda, not the test. The variable asked then stays
        // empty and the comparison after the load fails too.
        ASSERT_NE(dialog, nullptr);
        asked = dialog->findChild<QLabel*>(QStringLiteral("m_pLaShotName"))->text();
        dialog->grab().save(OutputPath(QStringLiteral("wizardAlreadyListed.png")));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Yes)->click();
    });
    EXPECT_TRUE(board.LoadImages({photo}, false));
    EXPECT_EQ(asked, photo);
    // Yes adds a second shot for the same path and does not replace the first.
    EXPECT_EQ(scene.Shots().size(), 2u);
}

} // namespace

namespace {

// Sends a wheel event with an angle step and no pixel step, as a plain mouse wheel does. A delta
// of 120 is one notch, positive when turned up.
void Wheel(QWidget& target, int delta, Qt::KeyboardModifiers modifiers) {
    const QPointF at(100, 100);
    QWheelEvent event(at, target.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&target, &event);
}

TEST_F(PhotosPage, TheWheelZoomsWithCtrlAndScrollsATileOtherwise) {
    const QString photo = scene.Photo(u"scratch.jpg", 40, 30);
    for (int i = 0; i < 60; ++i) {
        // The number is padded to two digits, so 7 gives p07.jpg. Every name is different, which
        // matters because QFile::copy refuses to overwrite an existing file.
        chosen.push_back(QFileInfo(photo).absolutePath() +
                         QStringLiteral("/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFile::copy(photo, chosen.back()));
    }
    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    Form().m_pBLoad->click();
    Form().m_pPbOrganize->click();
    CztWQPictureScene& board = *Form().m_pGallery;
    const int slider = Form().m_pSliderZoom->value();
    Wheel(board, 120, Qt::ControlModifier);
    EXPECT_EQ(Form().m_pSliderZoom->value(), slider + Form().m_pSliderZoom->singleStep());
    Wheel(board, -120, Qt::ControlModifier);
    EXPECT_EQ(Form().m_pSliderZoom->value(), slider);
    // Another modifier must not zoom; just Ctrl does.
    Wheel(board, 120, Qt::AltModifier);
    EXPECT_EQ(Form().m_pSliderZoom->value(), slider);

    // Sixty photos reach below the view: a wheel step down scrolls one tile of pixels, and up again
    // back to the top.
    ASSERT_GT(board.Model().m_nContentHeight * board.Model().m_dZoom, board.height());
    EXPECT_DOUBLE_EQ(board.Model().m_dScroll, 0.0);
    Wheel(board, -120, Qt::NoModifier);
    // The scroll position is in unzoomed units as well, so a tile of 90 pixels is divided by the
    // zoom: at a zoom of 0.8 one notch moves it by 112.5.
    EXPECT_NEAR(board.Model().m_dScroll, 90.0 / board.Model().m_dZoom, 1e-9);
    Wheel(board, 120, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(board.Model().m_dScroll, 0.0);
}

} // namespace
