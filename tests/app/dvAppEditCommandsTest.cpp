// Deleting, unstitching and point editing on the window's own document, with the message boxes
// answered by the test: what each command changes, and that Edit > Undo takes it back in one step.
#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "numerics/geometry/ztPlane3D.h"
#include "render/dvScene.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dialogs/dvCamConstrDialog.h"
#include "ui/mainwindow/dialogs/dvDistanceDialog.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvViewSplitter.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Runs edit commands by id through the window's handler and checks the document's database and
// scene nodes after the command and, in most tests, again after Undo. AddShot and AddPoint build
// the starting state directly in the database, each pairing a record with the scene node that
// refers to it by id. Select fills the kernel's selection, on which the commands work, so it comes
// before Run. Message boxes are recorded and answered through env, whereas DialogAnswer fills and
// accepts modal dialogs from a timer. Commands are finished when Run returns, so results are read
// straight away.
class EditCommands : public AppWindowTest {
protected:
    EditCommands() : AppWindowTest(ZtWebDock::kWithout) {}

    void Select(std::int32_t id) { document->GetKernel().AddToSelection(id); }
    void Run(int id) { handler->Execute(id, -1); }

    // A shot with its scene camera, both calibrated or not, on the camera device given.
    CsgCamera* AddShot(bool calibrated, std::int32_t device = -1) {
        auto* shot = new CztShot;
        CztCamParam params;
        params.calibrated = calibrated;
        params.position = {1, 2, 3};
        shot->m_camera.Insert(0, params);
        shot->m_camera.SetCameraDeviceId(device);
        // Bit 8 is set so that the unstitch test can see it cleared by the command and set again
        // by Undo.
        shot->m_nStatusFlags = 8;
        // The shot goes in before the camera is given its image, because the id returned here is
        // what ties the camera to it. ShotOf later finds the shot through that id.
        const std::int32_t shotId = Db().AddShot(shot, false);
        auto* camera = new CsgCamera;
        const double window[4] = {-1, 1, -1, 1};
        camera->SetImage(CztString(u"photo.jpg"), window, 640, 480, shotId, *view->GetDrawContext());
        camera->SetCalibrated(calibrated);
        // A fatal ASSERT can stand only in a function returning void, so the helpers that return a
        // node use EXPECT.
        EXPECT_GE(Db().AddEntity(camera, false), 0);
        return camera;
    }
    CztShot* ShotOf(const CsgCamera& camera) { return Db().GetShot(camera.GetShotIndex()); }
    // Looks the shot up again at each call, because a command or Undo may have changed what the
    // database holds. A shot that is gone counts as not calibrated.
    bool ShotCalibrated(const CsgCamera& camera) {
        CztShot* shot = ShotOf(camera);
        return shot != nullptr && shot->m_camera.IsCalibrated();
    }

    // A point of the status (0 free, 1 or 3 reconstructed, 2 kept) and origin (1 locked), with a
    // marker in each shot given.
    CsgLocator* AddPoint(std::int32_t status, std::initializer_list<const CsgCamera*> shots,
                         std::int32_t origin = 0) {
        auto* record = new CztLocator;
        record->m_nKind = status;
        record->m_nOrigin = origin;
        auto* node = new CsgLocator(&Db());
        // The record is added first because the node refers to it by the id that AddLocator
        // returns. This point id is separate from the node's own m_nId, which the selection uses.
        node->SetPointId(Db().AddLocator(record, false));
        node->SetCanShowHide(true);
        EXPECT_GE(Db().AddEntity(node, false), 0);
        // An empty list gives a point without markers, which is enough for tests that do not deal
        // with photos.
        for (const CsgCamera* camera : shots) {
            Db().AddMarker(CztMarker(10, 20, 0), CztMarkerDatabase::kPlaneCode, 0, camera->GetShotIndex(),
                           node->GetPointId());
        }
        return node;
    }
    // Compares addresses and does not read through the pointer, so a test can ask about a node
    // that a command has just taken out.
    bool Exists(const CztEntity* entity) {
        for (CztMapIterator<CztEntity*> it = Db().GetEntities(); !it.IsDone(); it.Next()) {
            if (it.Current() == entity) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(EditCommands, DevicesInUseAreWarnedAboutOnceEachAndKept) {
    ASSERT_TRUE(document && handler && view);
    std::int32_t devices[3];
    for (std::int32_t& device : devices) {
        device = Db().AddCameraDevice(new CztCameraDevice, false);
    }
    // The first and third devices are in use and the second is not. Deleting all three must
    // therefore show two boxes and remove one device.
    AddShot(true, devices[0]);
    AddShot(true, devices[2]);
    for (std::int32_t device : devices) {
        Select(device);
    }
    Run(kCmdDelete);
    ASSERT_EQ(env.boxes.size(), 2U);
    for (const ShownBox& box : env.boxes) {
        EXPECT_EQ(box.text, QStringLiteral("You can't erase cameras used by a shot"));
        EXPECT_EQ(box.title, QString());
    }
    EXPECT_NE(Db().GetCameraDevice(devices[0]), nullptr);
    EXPECT_EQ(Db().GetCameraDevice(devices[1]), nullptr);
    EXPECT_NE(Db().GetCameraDevice(devices[2]), nullptr);
    Run(kCmdUndo);
    EXPECT_NE(Db().GetCameraDevice(devices[1]), nullptr);
}

TEST_F(EditCommands, AWorldSpaceOnAPointIsResetBeforeTheConstraintQuestionWhateverTheAnswer) {
    ASSERT_TRUE(document && handler && view);
    CsgLocator* point = AddPoint(1, {});
    CsgLocator* other = AddPoint(1, {});
    auto* constraint = new CztPointConstraint(5);
    // Constraints name their points by the node's m_nId, not by the point id.
    constraint->AddLocatorId(point->m_nId);
    constraint->AddLocatorId(other->m_nId);
    const std::int32_t constraintId = Db().AddGeometricConstraint(constraint, false);
    // No has to come first: Yes deletes the point and the constraint that the other pass needs.
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer);
        auto* worldSpace = new CsgWorldSpace;
        worldSpace->SetOrigin(point->m_nId);
        ASSERT_GE(Db().AddEntity(worldSpace, false), 0);
        document->SetWorldSpace(worldSpace);
        Select(point->m_nId);
        env.boxes.clear();
        env.boxAnswer = answer;
        Run(kCmdDelete);
        // Checked in both passes: the world space loses its origin even when the user then refuses
        // to delete the point.
        EXPECT_EQ(worldSpace->GetOrigin(), -1);
        ASSERT_EQ(env.boxes.size(), 1U);
        EXPECT_TRUE(env.boxes[0].text.startsWith(QStringLiteral("You are attempting to delete a point")));
        EXPECT_EQ(env.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(env.boxes[0].defaultButton, QMessageBox::No);
        const bool deleted = answer == QMessageBox::Yes;
        EXPECT_EQ(Exists(point), !deleted);
        EXPECT_EQ(Db().GetGeometricConstraint(constraintId) != nullptr, !deleted);
        // The document lets go of the world space before it is deleted, as it would otherwise keep
        // a pointer to freed memory. RemoveEntity hands the object back and the test frees it.
        document->SetWorldSpace(nullptr);
        delete Db().RemoveEntity(worldSpace->m_nId, false);
        // After No the point is still selected, so the selection is emptied before the next pass
        // selects it again. The value 4 is also the one for which HasSelection answers true in the
        // last test, where a point is selected.
        document->GetKernel().ClearSelection(4, true);
    }
    // The point and its constraint come back together.
    Run(kCmdUndo);
    EXPECT_NE(Db().GetGeometricConstraint(constraintId), nullptr);
    EXPECT_EQ(Db().GetEntities().IsDone(), false);
}

TEST_F(EditCommands, UnstitchingRemovesOnlyMarkersCalibrationDidNotPlaceAndUndoesAtOnce) {
    ASSERT_TRUE(document && handler && view);
    CsgCamera* first = AddShot(true);
    CsgCamera* second = AddShot(true);
    // The points differ in what calibration has to do with them. In the first photo, status 0 and
    // the locked point with status 3 and origin 1 lose their markers, while status 1 with origin 0
    // and status 2 keep theirs. The last point has its single marker in that photo, so it is left
    // with none and is removed itself.
    CsgLocator* free = AddPoint(0, {first, second});
    CsgLocator* placed = AddPoint(1, {first, second});
    CsgLocator* locked = AddPoint(3, {first, second}, 1);
    CsgLocator* kept = AddPoint(2, {first});
    CsgLocator* alone = AddPoint(0, {first});
    Select(first->m_nId);
    Run(kCmdUnstitchSelectedCameras);
    EXPECT_FALSE(first->IsCalibrated());
    EXPECT_FALSE(ShotCalibrated(*first));
    EXPECT_EQ(ShotOf(*first)->m_nStatusFlags & 8, 0);
    EXPECT_TRUE(second->IsCalibrated());
    EXPECT_EQ(free->GetMarkerInShot(first->GetShotIndex()), nullptr);
    // The second photo was not selected, so the marker there stays although the same point lost
    // the one in the first.
    EXPECT_NE(free->GetMarkerInShot(second->GetShotIndex()), nullptr);
    EXPECT_EQ(locked->GetMarkerInShot(first->GetShotIndex()), nullptr);
    EXPECT_NE(placed->GetMarkerInShot(first->GetShotIndex()), nullptr);
    EXPECT_NE(kept->GetMarkerInShot(first->GetShotIndex()), nullptr);
    EXPECT_FALSE(Exists(alone)) << "a point left without markers goes";

    // One Undo has to bring back the camera, the shot's calibration and status bit, and the
    // markers, which shows that the command forms a single step.
    Run(kCmdUndo);
    EXPECT_TRUE(first->IsCalibrated());
    EXPECT_TRUE(ShotCalibrated(*first));
    EXPECT_EQ(ShotOf(*first)->m_nStatusFlags & 8, 8);
    EXPECT_NE(free->GetMarkerInShot(first->GetShotIndex()), nullptr);
    EXPECT_NE(locked->GetMarkerInShot(first->GetShotIndex()), nullptr);
    EXPECT_EQ(Db().GetLocator(alone->GetPointId()) != nullptr || Exists(alone), true);
}

TEST_F(EditCommands, DeletingTheLockedPhotosCameraMovesTheViewToTheFirstCalibratedPhoto) {
    ASSERT_TRUE(document && handler && view);
    // An uncalibrated shot is added first so that a view that simply moved to the first remaining
    // photo would fail the check. With the second shot deleted, the third is the first calibrated
    // one left.
    CsgCamera* uncalibrated = AddShot(false);
    CsgCamera* looked = AddShot(true);
    CsgCamera* next = AddShot(true);
    (void)uncalibrated;
    // Copied now because the camera is about to be deleted and should not be read afterwards.
    const std::int32_t lookedShot = looked->GetShotIndex();
    view->LookThroughShot(looked);
    Select(looked->m_nId);
    Run(kCmdDelete);
    EXPECT_EQ(view->GetShotCamera(), next);
    EXPECT_EQ(Db().GetShot(lookedShot), nullptr);
    Run(kCmdUndo);
    ASSERT_NE(Db().GetShot(lookedShot), nullptr);
    EXPECT_TRUE(Db().GetShot(lookedShot)->m_camera.IsCalibrated());
}

TEST_F(EditCommands, PointStatusCyclesThroughTheKeptStatus) {
    ASSERT_TRUE(document && handler && view);
    struct Case {
        std::int32_t before;
        std::int32_t after;
    };
    // Kept points (2) and free points (0) become 3, and so do points with status 1; a point with
    // status 3 becomes 2. Toggling twice from 1 thus gives 3 and then 2, and from there it goes
    // back and forth between 3 and 2.
    const Case cases[] = {{1, 3}, {3, 2}, {2, 3}, {0, 3}};
    std::vector<CsgLocator*> points;
    for (const Case& c : cases) {
        points.push_back(AddPoint(c.before, {}));
        Select(points.back()->m_nId);
    }
    // All four points change in one command, each by its own status and not by that of the first
    // one selected. A single Undo restores them all.
    Run(kCmdTogglePointStatus);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i]->GetPointRecord()->m_nKind, cases[i].after) << cases[i].before;
    }
    Run(kCmdUndo);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i]->GetPointRecord()->m_nKind, cases[i].before);
    }
}

TEST_F(EditCommands, MixedShownAndHiddenAreAllShownThenAllHidden) {
    ASSERT_TRUE(document && handler && view);
    CsgLocator* shown = AddPoint(1, {});
    CsgLocator* hidden = AddPoint(1, {});
    // Never selected: the toggle must leave it alone, and the show-only command at the end must
    // hide it.
    CsgLocator* outside = AddPoint(1, {});
    hidden->SetShown(false);
    Select(shown->m_nId);
    Select(hidden->m_nId);
    EXPECT_TRUE(handler->UpdateCommand(kCmdToggleSelectionShown, -1));
    // One of the two is hidden, so the first run shows both. Now that both are shown, the second
    // run hides both.
    Run(kCmdToggleSelectionShown);
    EXPECT_TRUE(shown->IsShown());
    EXPECT_TRUE(hidden->IsShown());
    Run(kCmdToggleSelectionShown);
    EXPECT_FALSE(shown->IsShown());
    EXPECT_FALSE(hidden->IsShown());
    EXPECT_TRUE(outside->IsShown());
    // Takes back the second toggle alone, so both points are shown again; the first of them
    // started out shown, the other hidden.
    Run(kCmdUndo);
    EXPECT_TRUE(shown->IsShown());
    EXPECT_TRUE(hidden->IsShown());
    // Show only the selection: the others are hidden, in one step.
    Run(kCmdShowOnlySelection);
    EXPECT_FALSE(outside->IsShown());
    Run(kCmdUndo);
    EXPECT_TRUE(outside->IsShown());
}

} // namespace

namespace {

// The constraints of the document, in id order.
std::vector<CztPointConstraint*> PointConstraints(CztDatabase& database) {
    std::vector<CztPointConstraint*> found;
    for (auto it = database.GetGeometricConstraints(); !it.IsDone(); it.Next()) {
        // Constraints of other kinds, such as a camera constraint, are passed over. The pointers
        // returned are those the database holds, not copies.
        if (auto* constraint = dynamic_cast<CztPointConstraint*>(it.Current())) {
            found.push_back(constraint);
        }
    }
    return found;
}

// Answers the next modal dialog of the type by the function, then accepts it.
template <class Dialog>
class DialogAnswer {
public:
    // Polls every 10 ms from construction until the object is destroyed, so it has to exist before
    // the Run that opens the dialog. While a modal dialog keeps Run from returning, its event loop
    // still fires this timer.
    explicit DialogAnswer(std::function<void(Dialog&)> fill) {
        QObject::connect(&m_poll, &QTimer::timeout, [this, fill] {
            // The cast gives null both when no modal dialog is up and when it is of another type;
            // the timer then tries again.
            if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
                ++shown;
                fill(*dialog);
                // Accepting ends the dialog's loop and lets the waiting command go on with the
                // values filled in.
                dialog->accept();
            }
        });
        m_poll.start(10);
    }
    // Tests read this after Run; a count of 1 shows that the command asked exactly once.
    int shown = 0;

private:
    QTimer m_poll;
};

} // namespace

TEST_F(EditCommands, ADistanceRelatesEverySelectedPointInEntityOrderAndUndoesAtOnce) {
    ASSERT_TRUE(document && handler && view);
    CsgLocator* points[3] = {AddPoint(1, {}), AddPoint(1, {}), AddPoint(1, {})};
    // Selected in the order third, first, second, while the ids are expected as first, second,
    // third. The constraint therefore has to follow the order of the entities and not that of
    // selection.
    for (CsgLocator* point : {points[2], points[0], points[1]}) {
        Select(point->m_nId);
    }
    // The value 2.5 is exact in binary, so the distance can be compared for equality below.
    DialogAnswer<CdvDistanceDialog> answer([](CdvDistanceDialog& d) { d.m_pSDDist->setValue(2.5); });
    Run(kCmdAddDistanceConstraint);
    EXPECT_EQ(answer.shown, 1);
    const std::vector<CztPointConstraint*> made = PointConstraints(Db());
    ASSERT_EQ(made.size(), 1U);
    EXPECT_EQ(made[0]->GetType(), CztPointConstraint::kDistance);
    EXPECT_EQ(made[0]->m_sName, CztString(u"distance constraint"));
    EXPECT_EQ(made[0]->GetDistance(), 2.5);
    EXPECT_EQ(made[0]->GetLocatorIds(),
              (std::vector<std::int32_t>{points[0]->m_nId, points[1]->m_nId, points[2]->m_nId}));
    Run(kCmdUndo);
    EXPECT_TRUE(PointConstraints(Db()).empty());
}

TEST_F(EditCommands, ThePlanarCommandsDifferOnlyInTheirNormal) {
    ASSERT_TRUE(document && handler && view);
    for (CsgLocator* point : {AddPoint(1, {}), AddPoint(1, {})}) {
        Select(point->m_nId);
    }
    // The selection is left in place between the runs, so all three commands work on the same two
    // points.
    for (int id : {kCmdAddPlanarConstraintX, kCmdAddPlanarConstraintY, kCmdAddPlanarConstraintZ}) {
        Run(id);
    }
    const std::vector<CztPointConstraint*> made = PointConstraints(Db());
    ASSERT_EQ(made.size(), 3U);
    // The rows follow the order in which the commands ran. The constraints are read back in id
    // order, so the one at index i belongs to row i.
    const double normals[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i]->GetType(), CztPointConstraint::kSharedCoordinate);
        // The document keeps names unique: the later ones are numbered.
        EXPECT_TRUE(QString::fromStdU16String(made[i]->m_sName.Text())
                        .startsWith(QStringLiteral("Planar constraint")));
        EXPECT_EQ(made[i]->GetLocatorIds(), made[0]->GetLocatorIds());
        EXPECT_EQ(made[i]->GetValue(), made[0]->GetValue());
        ASSERT_NE(made[i]->GetPlane(), nullptr);
        EXPECT_EQ(made[i]->GetPlane()->a, normals[i][0]);
        EXPECT_EQ(made[i]->GetPlane()->b, normals[i][1]);
        EXPECT_EQ(made[i]->GetPlane()->c, normals[i][2]);
    }
}

TEST_F(EditCommands, RenamingTwoPointsGivesTheNameAndAUniqueSecondInOneStep) {
    ASSERT_TRUE(document && handler && view);
    CsgLocator* first = AddPoint(1, {});
    CsgLocator* second = AddPoint(1, {});
    Select(first->m_nId);
    Select(second->m_nId);
    // Kept for the check after Undo, since the rename replaces it.
    const CztString before = second->GetName();
    DialogAnswer<QInputDialog> answer([](QInputDialog& d) { d.setTextValue(QStringLiteral("Corner")); });
    Run(kCmdRename);
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(first->GetName(), CztString(u"Corner"));
    // Both points receive the same typed name. The second must still start with it but differ, as
    // two equal names are not allowed.
    EXPECT_NE(second->GetName(), CztString(u"Corner"));
    EXPECT_TRUE(QString::fromStdU16String(second->GetName().Text()).startsWith(QStringLiteral("Corner")));
    Run(kCmdUndo);
    EXPECT_EQ(second->GetName(), before);
}

TEST_F(EditCommands, TheCameraConstraintDialogIsKeptAndAKnownCameraIsRefused) {
    ASSERT_TRUE(document && handler && view);
    CsgCamera* camera = AddShot(true);
    // The element selected is the shot, by its id, and not the scene camera's own node.
    document->GetKernel().SelectElement(camera->GetShotIndex());
    Run(kCmdOpenCameraConstraint);
    auto dialogs = app->findChildren<CdvCamConstrDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    // A QPointer turns null if the dialog is destroyed. That it is still set and visible after the
    // second run shows that the hidden dialog was brought back and not replaced.
    QPointer<CdvCamConstrDialog> first = dialogs[0];
    EXPECT_TRUE(first->isVisible());
    first->hide();
    Run(kCmdOpenCameraConstraint);
    EXPECT_EQ(app->findChildren<CdvCamConstrDialog*>().size(), 1);
    EXPECT_TRUE(first->isVisible());
    first->hide();

    auto* known = new CztCameraConstraint;
    // The constraint refers to the camera by the id of its shot, the same id that was selected
    // above. With it in the database the command shows a message box and leaves the dialog hidden.
    known->m_nCameraId = camera->GetShotIndex();
    Db().AddGeometricConstraint(known, false);
    Run(kCmdOpenCameraConstraint);
    // The box list was not emptied in between, so a count of 1 also shows that the two earlier
    // runs raised no box.
    ASSERT_EQ(env.boxes.size(), 1U);
    EXPECT_EQ(env.boxes[0].title, QStringLiteral("Camera Constraint"));
    EXPECT_FALSE(first->isVisible());
}

TEST_F(EditCommands, ANewCameraDeviceHasTheFullFrameDefaults) {
    ASSERT_TRUE(document && handler && view);
    Run(kCmdAddCameraDevice);
    CztCameraDevice* device = nullptr;
    // The loop ends on the last device. The document holds no other here, as the list is empty
    // once Undo has taken the new one back.
    for (auto it = Db().GetCameraDevices(); !it.IsDone(); it.Next()) {
        device = it.Current();
    }
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetFilmBackWidth(), 36.0);
    EXPECT_EQ(device->GetFilmBackHeight(), 24.0);
    EXPECT_EQ(device->GetFieldOfView(), 49.1343);
    Run(kCmdUndo);
    EXPECT_TRUE(Db().GetCameraDevices().IsDone());
}

TEST_F(EditCommands, DeletingAMatchRemovesThePointsMarkerInTheViewedPhotoOnly) {
    ASSERT_TRUE(document && handler && view);
    CsgCamera* viewed = AddShot(true);
    CsgCamera* other = AddShot(true);
    CsgLocator* point = AddPoint(1, {viewed, other});
    Select(point->m_nId);
    // The command needs both a selected point and a photo the view looks through. Here the second
    // is missing, so it is unavailable although the point has two markers.
    EXPECT_FALSE(handler->UpdateCommand(kCmdDeleteCurrentPointMatch, -1))
        << "the view looks through no photo";
    view->LookThroughShot(viewed);
    ASSERT_TRUE(handler->UpdateCommand(kCmdDeleteCurrentPointMatch, -1));
    Run(kCmdDeleteCurrentPointMatch);
    EXPECT_EQ(point->GetMarkerInShot(viewed->GetShotIndex()), nullptr);
    EXPECT_NE(point->GetMarkerInShot(other->GetShotIndex()), nullptr);
    // The point is still selected and the photo still viewed, but its marker there is gone, so
    // there is nothing left to delete.
    EXPECT_FALSE(handler->UpdateCommand(kCmdDeleteCurrentPointMatch, -1));
    Run(kCmdUndo);
    EXPECT_NE(point->GetMarkerInShot(viewed->GetShotIndex()), nullptr);
}

TEST_F(EditCommands, ClearingTheSelectionOfTheMaterialModeDoesNothing) {
    ASSERT_TRUE(document && handler && view);
    ASSERT_NE(scene, nullptr);
    CsgLocator* point = AddPoint(1, {});
    Select(point->m_nId);
    // In this mode the command must leave the selected point alone. The same command in mode 16
    // below does clear it, which shows that the mode makes the difference.
    scene->SetSelectionMode(128);
    Run(kCmdClearSelectionOfMode);
    EXPECT_TRUE(point->IsSelected());
    EXPECT_TRUE(Db().HasSelection(4));
    scene->SetSelectionMode(16);
    Run(kCmdClearSelectionOfMode);
    EXPECT_FALSE(Db().HasSelection(4));
}
