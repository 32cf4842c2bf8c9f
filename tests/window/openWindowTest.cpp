// A computed capture opened in the real program, given on its command line as a user's file manager
// would: its points show as splats, which F12 takes away and brings back; with the point cloud shown
// its points show in their own colours.
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "scenegraph/sgCamera.h"
#include "tests/support/scene/ztCalibratedRoom.h"
#include "tests/support/scene/ztRoomCapture.h"
#include "tests/window/windowSession.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>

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

// The mean absolute difference of horizontal neighbours' grey levels: fine detail scores high, a
// blurred copy low.
double Sharpness(const QImage& picture, const QRect& area) {
    double sum = 0.0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x < area.right(); ++x) {
            sum += std::abs(qGray(picture.pixel(x, y)) - qGray(picture.pixel(x + 1, y)));
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

// Starts the program on the project and answers what shows before its main window; the main
// window's X id, or 0.
quint64 OpenInProgram(CztWindowSession& session, const QString& path, const QString& titlePart) {
    QString error;
    if (!session.Start({path}, {}, &error)) {
        ADD_FAILURE() << error.toStdString();
        return 0;
    }
    quint64 window = 0;
    CztWindowSession::WaitUntil(
        [&] {
            for (const auto& [id, title] : session.XWindows()) {
                if (title.contains(titlePart)) {
                    window = id;
                    return true;
                }
            }
            if (!session.FindAll({QStringLiteral("alert message"), QString()}).empty()) {
                if (const auto ok =
                        session.Find({QStringLiteral("push button"), QStringLiteral("OK"), QString()}, 0s)) {
                    session.Click(*ok);
                }
            }
            return !session.IsRunning();
        },
        120s, 100ms);
    return window;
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
    // The main window comes with the capture's name in its title.
    const quint64 window = OpenInProgram(session, path, QStringLiteral("room"));
    ASSERT_NE(window, 0u) << session.Describe().toStdString() << session.ProgramOutput().toStdString();
    session.ActivateWindow(window);
    // The splats come from their worker; the window draws them without being asked.
    CztWindowSession::Pause(5s);
    const QImage opened = session.Grab();
    session.Save(opened, QStringLiteral("opened"));
    // The window's own menu bar shows its menus, readable (it was once a black strip).
    for (const char* title : {"File", "Edit", "View", "Help"}) {
        const auto menu =
            session.Find({QStringLiteral("menu item"), QString::fromLatin1(title), QString()}, 10s);
        ASSERT_TRUE(menu.has_value()) << title << session.Describe().toStdString();
        EXPECT_GE(ZtTextContrast(opened, menu->extents), 4.5) << title;
    }
    // The floating bar's buttons, icons only, are named for a screen reader.
    for (const char* name : {"Rectangular Selection", "Lasso Selection", "Orbit", "Generate Mesh"}) {
        CztAccessibleQuery query(QString(), QString::fromLatin1(name));
        query.exactName = true;
        EXPECT_TRUE(session.Find(query, 10s).has_value()) << name;
    }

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

namespace {

// Pixels of the area in a grey of the room's photos, which the points take their colours from.
int GreyPixels(const QImage& picture, const QRect& area) {
    int grey = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = picture.pixel(x, y);
            const int high = std::max({qRed(p), qGreen(p), qBlue(p)});
            const int low = std::min({qRed(p), qGreen(p), qBlue(p)});
            grey += high - low < 16 && high > 30 ? 1 : 0;
        }
    }
    return grey;
}

// Pixels of the area in the sky's blue.
int BluePixels(const QImage& picture, const QRect& area) {
    int blue = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = picture.pixel(x, y);
            blue += qBlue(p) - qRed(p) > 30 ? 1 : 0;
        }
    }
    return blue;
}

} // namespace

TEST(OpenWindow, ThePointCloudShowsItsPointsInTheirColoursOverTheSky) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("room.3dp"));
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(
        folder.path(), path, ztscene::RoomCaptureCameras(8, 280.0, 320, 240), 320, 240));

    CztWindowSession session(QStringLiteral("point-cloud"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    // The point cloud shown, as the user sets it in the preferences.
    {
        QSettings preferences(session.Home() + "/.config/Varnholt/Orvex Kilvo/KVE_PREF.ini",
                              QSettings::IniFormat);
        preferences.setValue(QStringLiteral("PrefKernel/DisplayPoints"), true);
        preferences.sync();
        ASSERT_EQ(preferences.status(), QSettings::NoError);
    }
    const quint64 window = OpenInProgram(session, path, QStringLiteral("room"));
    ASSERT_NE(window, 0u) << session.Describe().toStdString() << session.ProgramOutput().toStdString();
    session.ActivateWindow(window);
    // A picture that holds still between two looks and meets the condition, or the last one.
    const auto still = [&session](const std::function<bool(const QImage&)>& condition) {
        QImage last;
        QImage now;
        CztWindowSession::WaitUntil(
            [&] {
                now = session.Grab();
                const bool same = !last.isNull() && now == last;
                last = now;
                return same && condition(now);
            },
            60s, 500ms);
        return now;
    };
    const auto views =
        session.Find({QStringLiteral("splitter"), QString(), QStringLiteral("Orvex Kilvo - room")});
    ASSERT_TRUE(views.has_value()) << session.Describe().toStdString();
    // The left third of the 3D view, below the floating bar and above the axes and the photo strip:
    // the framed room's points lie there, and nothing else of the scene.
    const QRect view = views->extents.adjusted(20, 100, -20, -130);
    const QRect room(view.left(), view.top(), view.width() / 3, view.height());
    ASSERT_GT(room.width(), 100);
    ASSERT_GT(room.height(), 200);
    // Points over the sky, not the photo the view opened locked on (grey too).
    const int area = room.width() * room.height();
    const auto pointsShow = [&room, area](const QImage& p) {
        return GreyPixels(p, room) > 1000 && BluePixels(p, room) > area / 3;
    };

    // Out of the photo, the whole scene framed and the splats hidden: the points themselves.
    session.Key(QStringLiteral("space"));
    session.Key(QStringLiteral("equal"));
    session.Key(QStringLiteral("F12"));
    const QImage points = still(pointsShow);
    session.Save(points, QStringLiteral("points"));
    EXPECT_GT(GreyPixels(points, room), 1000) << "the points in their own colours";
    EXPECT_GT(BluePixels(points, room), area / 3) << "over the sky";
    EXPECT_TRUE(session.IsRunning()) << session.ProgramOutput().toStdString();
}

// A 12-megapixel photo of fine random cells, the project's only one: the program opens it locked on
// that photo, shows the strip's blurred thumbnail at first and the photo itself soon after, without
// anything being touched.
TEST(OpenWindow, ALargePhotoTheViewIsLockedOnComesAtFullResolutionUntouched) {
    constexpr int kWidth = 4000;
    constexpr int kHeight = 3000;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString image = folder.filePath(QStringLiteral("large.jpg"));
    {
        CztImageT<CztColor> pixels(kWidth, kHeight);
        std::mt19937 random(5);
        std::vector<std::uint8_t> cells((kWidth / 8) * (kHeight / 8));
        for (std::uint8_t& cell : cells) {
            cell = static_cast<std::uint8_t>(random() % 2 ? 220 : 30);
        }
        for (int y = 0; y < kHeight; ++y) {
            CztColor* row = pixels.GetRow(y);
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t level = cells[(y / 8) * (kWidth / 8) + x / 8];
                row[x] = CztColor{level, level, level};
            }
        }
        ASSERT_TRUE(CztJPGSaver().Save(&pixels, CztString(image.toStdU16String())));
    }
    const QString path = folder.filePath(QStringLiteral("large.3dp"));
    {
        CztDataServer server;
        CztSaverPreferences preferences;
        CztKernel kernel;
        kernel.Attach(&kernel, &server, &preferences);
        CztDatabase& database = *kernel.GetDatabase();
        auto* shot = new CztShot;
        ASSERT_TRUE(shot->SetImageFile(CztString(image.toStdU16String()), CztShot::kKindPlanar));
        CztCamParam params;
        ZtLensInit(params, CsgCamera::kDefaultLensCode, kWidth, kHeight);
        params.calibrated = true;
        params.position = {0.0, -3.0, 1.5};
        shot->m_camera.Insert(0, params);
        shot->m_camera.SetCalibrated(true, -1);
        ASSERT_GE(database.AddShot(shot, false), 0);
        CztDocioProjectIo io;
        ASSERT_TRUE(
            io.saveProject(database, CztString(path.toStdU16String()), 2, -1, false, false, nullptr, true));
    }

    CztWindowSession session(QStringLiteral("large-photo"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    const quint64 window = OpenInProgram(session, path, QStringLiteral("large"));
    ASSERT_NE(window, 0u) << session.Describe().toStdString() << session.ProgramOutput().toStdString();
    session.ActivateWindow(window);

    // Pictures of the middle of the view as the photo comes: first its stand-in (anything drawn
    // there), then the photo itself, sharp. The lock's own second is the in-process test's
    // (app_open_tests), which knows when the lock happens; here the clock starts at the first
    // picture of the photo, on a program started under the sanitizers.
    const QSize screen = session.Grab().size();
    const QRect middle(screen.width() / 3 - 120, screen.height() / 2 - 90, 240, 180);
    QImage first;
    ASSERT_TRUE(CztWindowSession::WaitUntil(
        [&] {
            first = session.Grab();
            return Sharpness(first, middle) > 1.0;
        },
        20s, 20ms));
    session.Save(first, QStringLiteral("first"));
    QElapsedTimer clock;
    clock.start();
    double sharpness = 0.0;
    QImage last;
    const bool sharp = CztWindowSession::WaitUntil(
        [&] {
            last = session.Grab();
            sharpness = Sharpness(last, middle);
            return sharpness > 30.0;
        },
        10s, 50ms);
    const qint64 elapsed = clock.elapsed();
    session.Save(last, QStringLiteral("full"));
    std::printf(
        "first picture of the photo to the photo sharp on screen: %lld ms (sharpness %.1f, then %.1f)\n",
        static_cast<long long>(elapsed), Sharpness(first, middle), sharpness);
    EXPECT_TRUE(sharp) << "sharpness " << sharpness;
    EXPECT_LT(elapsed, 2000);
    EXPECT_TRUE(session.IsRunning()) << session.ProgramOutput().toStdString();
}
