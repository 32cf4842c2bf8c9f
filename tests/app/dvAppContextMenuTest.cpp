// The tool context menu in the program's own window: a right press in the 3D view and on a photo of
// the strip opens the menu of the place, and the strip's Remove Photo asks first.
#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "scenegraph/sgCamera.h"
#include "tests/support/offscreenGl.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Opens the tool context menu with synthetic right presses and checks its entries over the 3D view
// and over photos of the strip, then what Remove Photo from Scene does for each answer. OpenPhotos
// builds, saves and reopens a project of three small images, and has to run before a test reads
// shot ids or strip positions. Sending the press does not return while a menu is up, so a timer
// started beforehand reads the menu and acts on it from inside that call. The confirmation box is
// answered in the same way by a second timer.
CztString FromQt(const QString& text) { return CztString(text.toStdU16String()); }

// The menu as one list: labels, "-" for separators, sub-menus by their title.
QStringList Labels(const QMenu& menu) {
    QStringList labels;
    for (QAction* action : menu.actions()) {
        labels << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return labels;
}

// Compares the whole text and looks at the top level only, not into sub-menus. Gives null when no
// entry has the label.
QAction* FindAction(const QMenu& menu, const QString& label) {
    for (QAction* action : menu.actions()) {
        if (action->text() == label) {
            return action;
        }
    }
    return nullptr;
}

class AppContextMenu : public AppWindowTest {
protected:
    AppContextMenu() : AppWindowTest(ZtWebDock::kWithout) {}

    // Opens a project of three photos, the first two located, and shows the window.
    void OpenPhotos() {
        CztKernel& kernel = document->GetKernel();
        kernel.Empty();
        const QString folder = env.TempFolder();
        // Becomes the calibrated flag of the shots. The third photo stays uncalibrated, which is
        // why the strip offers to stitch it while it offers to unstitch the first.
        const bool located[] = {true, true, false};
        for (int i = 0; i < 3; ++i) {
            const QString image = folder + QStringLiteral("photo_%1.png").arg(i);
            CztImageT<CztColor> pixels(64, 48);
            for (int r = 0; r < 48; ++r) {
                CztColor* row = pixels.GetRow(r);
                for (int c = 0; c < 64; ++c) {
                    // The last component is 60, 150 and 240 for the three photos, so their
                    // pictures differ and the value still fits in eight bits.
                    row[c] = CztColor{40, 120, static_cast<std::uint8_t>(60 + 90 * i)};
                }
            }
            // The image has to be on disk before SetImageFile is given its path.
            ASSERT_TRUE(CztPNGSaver().Save(&pixels, FromQt(image)));
            auto* shot = new CztShot;
            ASSERT_TRUE(shot->SetImageFile(FromQt(image), CztShot::kKindPlanar));
            CztCamParam params;
            ZtLensInit(params, CsgCamera::kDefaultLensCode, 64, 48);
            params.calibrated = located[i];
            params.position = {1.2 + i, -1.0, 1.5};
            shot->m_camera.Insert(0, params);
            ASSERT_GE(Db().AddShot(shot, false), 0);
        }
        const QString path = folder + QStringLiteral("photos.3dp");
        ASSERT_TRUE(kernel.SaveAs(FromQt(path), nullptr));
        // The kernel is emptied after saving so that the photos the tests see come from the opened
        // project file and not from the shots built above.
        kernel.Empty();
        handler->OpenProject(path, true, true);
        app->activateWindow();
        // The tests compute mouse points from the size of the view and the place of the strip's
        // items, so the window must be up and a frame drawn first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        QApplication::processEvents();
        (void)view->grabFramebuffer();
    }

    // The ids come in the order of the database's iteration. The tests rely on it matching the
    // order of creation: the first two are the located photos, the third is not.
    std::vector<std::int32_t> ShotIds() const {
        std::vector<std::int32_t> ids;
        for (auto it = Db().GetShots(); !it.IsDone(); it.Next()) {
            ids.push_back(it.Current()->m_nId);
        }
        return ids;
    }

    // The event is delivered directly and handled before the call returns. The argument button is
    // the one that changed and buttons are those held afterwards: a right press passes the right
    // button for both, its release passes NoButton as the second, and a move passes NoButton
    // twice.
    void Send(QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    // Right-presses the view at the point. While the menu that opens is up, reads it, saves its
    // picture and hands it to act (which closes it by default). Empty when no menu opened.
    QStringList RightPress(
        const QPoint& at, const QString& picture,
        const std::function<void(QMenu&)>& act = [](QMenu& menu) { menu.close(); }) {
        EXPECT_TRUE(view->rect().contains(at));
        QStringList labels;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Until the menu is up the timer simply tries again 20 ms later.
            if (menu == nullptr || !menu->isVisible()) {
                return;
            }
            // Stopped before act runs, because act may start another event loop, such as that of
            // the confirmation box, in which the timer would fire again and read the menu twice.
            poll.stop();
            labels = Labels(*menu);
            EXPECT_TRUE(menu->grab().save(OffscreenGl::OutputPath(picture)));
            // The function has to end the menu, as the press that opened it is still waiting for
            // that.
            act(*menu);
        });
        poll.start();
        Send(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
        Send(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
        // When no menu opened the timer is still running here, and labels goes back empty.
        poll.stop();
        return labels;
    }
};

TEST_F(AppContextMenu, ARightPressOpensTheViewMenuAndOnAPhotoTheStripMenu) {
    OpenPhotos();
    const std::vector<std::int32_t> shots = ShotIds();
    ASSERT_EQ(shots.size(), 3u);

    // The point is a third of the way down the view, well above the strip, whose photos are
    // pressed 40 pixels from the bottom edge. Just the first five entries are compared.
    const QStringList viewMenu =
        RightPress(QPoint(view->width() / 2, view->height() / 3), "contextMenuView.png");
    ASSERT_GE(viewMenu.size(), 5) << viewMenu.join('|').toStdString();
    EXPECT_EQ(viewMenu.mid(0, 5),
              (QStringList{"Photo Lock", "Look at Selected", "-", "Delete", "Fit to View"}));

    CdvThumbnailsView* strip = view->ThumbnailsView();
    ASSERT_NE(strip, nullptr);
    for (const auto& [shot, expected] :
         {std::pair{shots[0], QStringList{"Select and Lock Photo", "Unstitch Photo", "Check Manual Points"}},
          std::pair{shots[2], QStringList{"Manually Stitch Photo"}}}) {
        // The point lies 20 pixels right of the item's left position.
        const QPoint at(strip->ItemX(shot) + 20, view->height() - 40);
        // The strip learns from mouse moves which photo is under the pointer. The hover is checked
        // before the press, since the expected menu depends on it.
        Send(QEvent::MouseMove, at - QPoint(5, 0), Qt::NoButton, Qt::NoButton);
        Send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        ASSERT_EQ(strip->HoverShot(), shot);
        const QStringList menu = RightPress(at, shot == shots[0] ? "contextMenuStripStitched.png"
                                                                 : "contextMenuStripUnstitched.png");
        EXPECT_EQ(menu.mid(0, expected.size()), expected) << menu.join('|').toStdString();
        // What follows the entries for the photo's own state is the same for both photos. The two
        // separators in a row belong to the expected list.
        EXPECT_EQ(menu.mid(expected.size()),
                  (QStringList{"-", "-", "Remove Photo from Scene", "Add Photos to Capture...",
                               "Submit Photo Scene for Processing", "-", "Show Only", "Hide Thumbnails"}));
    }
}

TEST_F(AppContextMenu, RemovePhotoAsksAndADeclinedAnswerIsNeverRemembered) {
    // A do-not-show-again answer kept in the user's settings from an earlier run would hide the
    // box and leave asked at 0. The temporary settings object writes the removal out when the
    // statement ends.
    QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
              QStringLiteral("KVE_UI"))
        .remove(QStringLiteral("DoNotShowAgain"));
    OpenPhotos();
    const std::vector<std::int32_t> shots = ShotIds();
    CdvThumbnailsView* strip = view->ThumbnailsView();
    ASSERT_NE(strip, nullptr);
    // Computed once and used for all three rounds, because the two declined ones leave the strip's
    // photos as they are.
    const QPoint at(strip->ItemX(shots[2]) + 20, view->height() - 40);

    // Answers the confirmation with the named button, the do-not-show-again box ticked.
    int asked = 0;
    // The timer reads this when the box appears, so each round sets it before its right press.
    QString answer;
    QTimer boxes;
    boxes.setInterval(20);
    // Unlike the timer in RightPress this one runs through all rounds, so asked counts the boxes
    // of the whole test.
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        auto* box = qobject_cast<CwqMsDNSA*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        ++asked;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Remove Photo Confirmation"));
        if (asked == 1) {
            EXPECT_TRUE(box->grab().save(OffscreenGl::OutputPath("removePhotoConfirmation.png")));
        }
        // The box is ticked for declined answers too, which is the case under test: the tick must
        // not count unless the user proceeds.
        box->findChild<QCheckBox*>(QStringLiteral("m_pCBDoNotShowAgain"))->setChecked(true);
        box->findChild<QPushButton*>(answer)->click();
    });
    boxes.start();
    // Picks the entry as a user does with the keyboard. Return closes the menu and starts the
    // command, so the confirmation box comes up while RightPress is still running.
    const auto choose = [](QMenu& menu) {
        QAction* remove = FindAction(menu, QStringLiteral("Remove Photo from Scene"));
        ASSERT_NE(remove, nullptr);
        menu.setActiveAction(remove);
        QTest::keyClick(&menu, Qt::Key_Return);
    };
    // The same button is used twice: the first round declines with the box ticked, and the second
    // shows that the question still comes.
    for (const char* button : {"m_pPBGoBack", "m_pPBGoBack"}) {
        answer = QLatin1String(button);
        Send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        RightPress(at, "contextMenuRemove.png", choose);
        QApplication::processEvents();
        EXPECT_EQ(ShotIds().size(), 3u) << "declined: nothing removed";
    }
    EXPECT_EQ(asked, 2) << "a declined answer with the box ticked asks again";

    answer = QStringLiteral("m_pPBProceed");
    Send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    RightPress(at, "contextMenuRemove.png", choose);
    QApplication::processEvents();
    EXPECT_EQ(asked, 3);
    // Comparing the ids, not just their number, shows that the third photo was the one removed and
    // that the other two kept their ids.
    EXPECT_EQ(ShotIds(), (std::vector<std::int32_t>{shots[0], shots[1]})) << "only the photo under the mouse";
    boxes.stop();
}

} // namespace
