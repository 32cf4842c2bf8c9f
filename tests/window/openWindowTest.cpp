// A computed capture opened in the real program, given on its command line as a user's file manager
// would: its points show as splats, which F12 takes away and brings back.
#include "tests/support/scene/ztCalibratedRoom.h"
#include "tests/support/scene/ztRoomCapture.h"
#include "tests/window/windowSession.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;

namespace {

// Pixels of the area whose colours differ by more than a little between the two pictures.
int ChangedPixels(const QImage& a, const QImage& b, const QRect& area) {
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int difference =
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            changed += difference > 24 ? 1 : 0;
        }
    }
    return changed;
}

} // namespace

TEST(OpenWindow, AComputedCaptureOnTheCommandLineShowsItsPointsAsSplatsThatF12Toggles) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("room.3dp"));
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(
        folder.path(), path, ztscene::RoomCaptureCameras(8, 280.0, 320, 240), 320, 240));

    CztWindowSession session(QStringLiteral("open"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    QString error;
    ASSERT_TRUE(session.Start({path}, {}, &error)) << error.toStdString();

    // The main window comes with the capture's name in its title; a message shown before it is read
    // and answered as a user would.
    quint64 window = 0;
    ASSERT_TRUE(CztWindowSession::WaitUntil(
        [&] {
            for (const auto& [id, title] : session.XWindows()) {
                if (title.contains(QStringLiteral("room"))) {
                    window = id;
                    return true;
                }
            }
            const auto alerts = session.FindAll({QStringLiteral("alert message"), QString()});
            if (!alerts.empty()) {
                session.Save(session.Grab(alerts.front().extents), QStringLiteral("start-message"));
                if (const auto ok =
                        session.Find({QStringLiteral("push button"), QStringLiteral("OK"), QString()}, 0s)) {
                    session.Click(*ok);
                }
            }
            return !session.IsRunning();
        },
        120s, 500ms))
        << [&] {
               session.Save(session.Grab(), QStringLiteral("no-main-window"));
               QString titles;
               for (const auto& [id, title] : session.XWindows()) {
                   titles += title + QStringLiteral("; ");
               }
               return (titles + session.Describe()).toStdString();
           }();
    ASSERT_NE(window, 0u) << session.ProgramOutput().toStdString();
    session.ActivateWindow(window);
    // The splats come from their worker; the window draws them without being asked.
    CztWindowSession::Pause(5s);
    session.Save(session.Grab(), QStringLiteral("opened"));

    // Out of the photo (Space unlocks it) and the whole scene framed (=): the walls seen from outside.
    session.Key(QStringLiteral("space"));
    CztWindowSession::Pause(500ms);
    session.Key(QStringLiteral("equal"));
    CztWindowSession::Pause(2s);
    const QImage shown = session.Grab();
    session.Save(shown, QStringLiteral("splats"));
    session.Key(QStringLiteral("F12"));
    CztWindowSession::Pause(2s);
    const QImage hidden = session.Grab();
    session.Save(hidden, QStringLiteral("no-splats"));
    session.Key(QStringLiteral("F12"));
    CztWindowSession::Pause(2s);
    const QImage again = session.Grab();
    session.Save(again, QStringLiteral("splats-again"));

    const QRect screen = shown.rect();
    const int covered = ChangedPixels(shown, hidden, screen);
    EXPECT_GT(covered, screen.width() * screen.height() / 50) << "the splats cover the walls";
    EXPECT_LT(ChangedPixels(shown, again, screen), covered / 10) << "the same splats come back";
    EXPECT_TRUE(session.IsRunning()) << session.ProgramOutput().toStdString();
}
