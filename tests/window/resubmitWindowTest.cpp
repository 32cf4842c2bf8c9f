// A capture sent again for processing on a machine without the service: the photo strip's "Submit
// Photo Scene for Processing" hands the open project to the local program, whose result opens with
// every photo placed, the user's markers and constraint kept.
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "docio/ztDocioProjectIo.h"
#include "tests/support/scene/ztResubmittedRoom.h"
#include "tests/window/windowSession.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(ResubmitWindow, SubmitPhotoSceneCalibratesTheProjectLocally) {
    CztWindowSession session(QStringLiteral("resubmit"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString folder = work.path() + "/capture";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString project = folder + "/room.3dp";
    ztscene::ResubmittedRoom room;
    ASSERT_TRUE(ztscene::WriteResubmittedRoom(folder, project, work.path(), 640, 480, 576.0, room));

    // Local processing, as the capture wizard's check box leaves it.
    {
        QSettings ui(session.Home() + "/.config/Varnholt/Orvex Kilvo/KVE_UI.ini", QSettings::IniFormat);
        ui.setValue(QStringLiteral("WQWizard/LocalStitch"), 12000001);
        ui.sync();
        ASSERT_EQ(ui.status(), QSettings::NoError);
    }
    QString error;
    ASSERT_TRUE(session.Start({project}, {"KILVO_COLMAP=" + room.colmap}, &error)) << error.toStdString();
    // The project opens in the main window; a message shown at the start is answered as a user would.
    std::optional<CztAccessible> window;
    ASSERT_TRUE(CztWindowSession::WaitUntil(
        [&] {
            window = session.Find({QStringLiteral("frame"), QStringLiteral("Orvex Kilvo - room")}, 0s);
            if (window) {
                return true;
            }
            if (!session.FindAll({QStringLiteral("alert message"), QString()}).empty()) {
                if (const auto ok =
                        session.Find({QStringLiteral("push button"), QStringLiteral("OK"), QString()}, 0s)) {
                    session.Click(*ok);
                }
            }
            return !session.IsRunning();
        },
        90s, 500ms));
    ASSERT_TRUE(window.has_value()) << session.Describe().toStdString()
                                    << session.ProgramOutput().toStdString();
    const auto views =
        session.Find({QStringLiteral("splitter"), QString(), QStringLiteral("Orvex Kilvo - room")});
    ASSERT_TRUE(views.has_value()) << session.Describe().toStdString();
    CztWindowSession::Pause(3s);
    const QImage opened = session.Grab();
    session.Save(opened, QStringLiteral("opened"));

    // The strip's first photo lies under the views' left end, above their bottom; its context menu
    // sends the scene again.
    const QPoint photo(views->extents.left() + 57, views->extents.bottom() - 44);
    session.Click(photo, 3);
    CztWindowSession::Pause(2s);
    session.Save(session.Grab(), QStringLiteral("right-click"));
    // The menu's items do not reach the accessibility bus: the keys walk to the fourth, "Submit Photo
    // Scene for Processing", as the picture shows.
    for (int k = 0; k < 4; ++k) {
        session.Key(QStringLiteral("Down"));
    }
    session.Save(session.Grab(), QStringLiteral("context-menu"));
    session.Key(QStringLiteral("Return"));
    const auto proceed = session.Find({QStringLiteral("push button"), QStringLiteral("Continue")}, 10s);
    ASSERT_TRUE(proceed.has_value()) << session.Describe().toStdString();
    session.Save(session.Grab(), QStringLiteral("confirm"));
    session.Click(*proceed);

    // The local program's result, a new project beside the first under a fresh time stamp, opens in
    // the window.
    QString result;
    ASSERT_TRUE(CztWindowSession::WaitUntil(
        [&] {
            const QStringList found = QDir(folder).entryList({QStringLiteral("room_*.3dp")}, QDir::Files);
            if (!found.isEmpty()) {
                result = folder + "/" + found.front();
            }
            return !result.isEmpty() &&
                   session.Find({QStringLiteral("frame"), QFileInfo(result).completeBaseName()}, 0s)
                       .has_value();
        },
        180s, 1s))
        << session.Describe().toStdString() << session.ProgramOutput().toStdString();
    CztWindowSession::Pause(3s);
    session.Save(session.Grab(), QStringLiteral("result"));

    CztDataServer server;
    CztSaverPreferences preferences;
    CztKernel kernel;
    kernel.Attach(&kernel, &server, &preferences);
    CztDatabase& database = *kernel.GetDatabase();
    database.SetCreateShotHandler(&kernel);
    // The program's own document road, sidecar documents included.
    ZtInstallProjectIo(kernel);
    CztDocioProjectIo io;
    ASSERT_TRUE(io.loadProjectDocument(database, CztString(result.toStdU16String()), -1, nullptr));
    std::map<std::int32_t, CztCamParam> cameras;
    for (auto it = database.GetShots(); !it.IsDone(); it.Next()) {
        CztCamParam camera;
        if (it.Current()->m_camera.IsCalibrated() && it.Current()->m_camera.GetFrameParams(camera, -1)) {
            cameras[it.Current()->m_nId] = camera;
        }
    }
    ASSERT_EQ(cameras.size(), static_cast<std::size_t>(ztscene::ResubmittedRoom::kShots));
    const ztscene::CameraErrors errors = ztscene::MeasureCameras(cameras, room.truth);
    EXPECT_LT(errors.centre, 1e-3);
    EXPECT_LT(errors.rotation, 0.05);
    int manual = 0;
    for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
        CztCombinationIterator seen;
        database.GetMarkerDatabase().MarkersOfLocator(seen, CztMarkerDatabase::kPlaneCode, 0, 0,
                                                      it.Current()->m_nId);
        for (; seen.IsValid(); seen.Next()) {
            manual += seen.GetRecord()->m_nState == CztMarker::kStateManual ? 1 : 0;
        }
    }
    EXPECT_EQ(manual, ztscene::ResubmittedRoom::kUserPoints * ztscene::ResubmittedRoom::kShots);
    int constraints = 0;
    for (auto it = database.GetGeometricConstraints(); !it.IsDone(); it.Next()) {
        ++constraints;
    }
    EXPECT_EQ(constraints, 1);
}
