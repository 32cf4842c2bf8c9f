// The camera path of a computed capture, built, played and exported from the 3D view's photo strip.
#include "tests/support/scene/ztCalibratedRoom.h"
#include "tests/support/scene/ztSceneRenderer.h"
#include "tests/window/windowSession.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr int kPhotos = 6;

QString WriteRoom(const QString& folder) {
    std::vector<CztCamParam> cameras;
    for (int i = 0; i < kPhotos; ++i) {
        const double phi = (15.0 + 60.0 * i / (kPhotos - 1)) * 3.14159265358979 / 180.0;
        cameras.push_back(ztscene::LookAt({-1.5 + 3.2 * std::sin(phi), 2.5 - 3.2 * std::cos(phi), 1.3},
                                          {-2.2, 3.2, 0.6}, 49, 288.0, 320, 240));
    }
    const QString path = folder + "/room.3dp";
    return ztscene::WriteCalibratedRoomProject(folder, path, cameras, 320, 240) ? path : QString();
}

} // namespace

TEST(AnimationPathWindow, Explore) {
    QTemporaryDir folder;
    const QString project = WriteRoom(folder.path());
    ASSERT_FALSE(project.isEmpty());
    CztWindowSession session(QStringLiteral("animation-path"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    QString error;
    ASSERT_TRUE(session.Start({project}, {}, &error)) << error.toStdString();
    std::optional<CztAccessible> view;
    CztWindowSession::WaitUntil(
        [&] {
            view = session.Find({QString(), QStringLiteral("3D View")}, 0s);
            if (view) {
                return true;
            }
            // A message shown on the way is read and answered as a user would.
            if (!session.FindAll({QStringLiteral("alert message"), QString()}).empty()) {
                if (const auto ok = session.Find({QStringLiteral("push button"), QStringLiteral("OK")}, 0s)) {
                    session.Click(*ok);
                }
            }
            return !session.IsRunning();
        },
        90s, 500ms);
    ASSERT_TRUE(view.has_value()) << session.Describe().toStdString() << session.ProgramOutput().toStdString();
    CztWindowSession::Pause(3s);
    session.Save(session.Grab(), QStringLiteral("opened"));
    const QRect v = view->extents;
    auto at = [&](int x, int glY) { return QPoint(v.x() + x, v.y() + v.height() - glY); };
    session.Click(at(38, 89));
    CztWindowSession::Pause(2s);
    session.Save(session.Grab(), QStringLiteral("row"));
    session.Click(at(60, 104));
    CztWindowSession::Pause(4s);
    session.Save(session.Grab(), QStringLiteral("default"));
    std::cerr << session.ProgramOutput().toStdString();
    std::cerr << session.Describe().toStdString() << "\nVIEW " << view->extents.x() << ","
              << view->extents.y() << " " << view->extents.width() << "x" << view->extents.height() << "\n";
}
