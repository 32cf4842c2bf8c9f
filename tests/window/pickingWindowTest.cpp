// Pointing at a loaded mesh of 100,000 triangles in the real program's window: Select Faces from the
// Edit menu, a click selects the face under the cursor, Delete removes it and Ctrl+Z
// brings it back, and Q opens the snapping menu under the cursor, whose X arrow locks the snapping.
#include "app/dvkKernel.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "preferences/ztPreferencesKernel.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "tests/window/windowSession.h"
#include "ztml/elements/ztmlMesh.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {

// 250 x 200 quads, two triangles each, in the plane z = 0 across the origin, and a photo whose camera
// is not located yet: a project opens only with a photo, and then in the free view.
QString WriteGridProject(const QString& folder) {
    CztPreferencesKernel preferences;
    CdvkKernel document(preferences);
    CztKernel& kernel = document.GetKernel();
    const QString photo = QDir(folder).filePath(QStringLiteral("photo.png"));
    CztImageT<CztColor> pixels(64, 48);
    for (int r = 0; r < 48; ++r) {
        CztColor* row = pixels.GetRow(r);
        for (int c = 0; c < 64; ++c) {
            row[c] = CztColor{200, 120, 40};
        }
    }
    EXPECT_TRUE(CztPNGSaver().Save(&pixels, CztString(photo.toStdString())));
    auto* shot = new CztShot;
    EXPECT_TRUE(shot->SetImageFile(CztString(photo.toStdString()), CztShot::kKindPlanar));
    CztCamParam params;
    ZtLensInit(params, CsgCamera::kDefaultLensCode, 64, 48);
    params.calibrated = false;
    shot->m_camera.Insert(0, params);
    EXPECT_GE(kernel.GetDatabase()->AddShot(shot, false), 0);
    constexpr int kColumns = 250;
    constexpr int kRows = 200;
    constexpr double kStep = 0.01;
    CztmlMesh doc;
    for (int j = 0; j <= kRows; ++j) {
        for (int i = 0; i <= kColumns; ++i) {
            CztmlVertex* v = doc.AddVertex();
            v->SetX((i - kColumns / 2.0) * kStep);
            v->SetY((j - kRows / 2.0) * kStep);
            v->SetZ(0.0);
        }
    }
    const auto vertex = [](int i, int j) {
        return j * (kColumns + 1) + i + 1;
    };
    for (int j = 0; j < kRows; ++j) {
        for (int i = 0; i < kColumns; ++i) {
            for (const std::array<int, 3>& corners :
                 {std::array<int, 3>{vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1)},
                  std::array<int, 3>{vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1)}}) {
                CztmlFace* face = doc.AddFace();
                for (const int k : corners) {
                    face->AddVertex(k);
                }
            }
        }
    }
    auto* mesh = new CsgMesh;
    EXPECT_TRUE(mesh->BuildFromLists(&doc));
    EXPECT_EQ(mesh->GetFaceCount(), 2 * kColumns * kRows);
    EXPECT_GE(kernel.GetDatabase()->AddEntity(mesh, false), 0);
    const QString path = QDir(folder).filePath(QStringLiteral("grid.3dp"));
    EXPECT_TRUE(kernel.SaveAs(CztString(path.toStdU16String()), nullptr));
    return path;
}

// How many pixels of the area differ between two pictures by more than a little per channel.
int ChangedPixels(const QImage& a, const QImage& b, const QRect& area) {
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                    std::abs(qBlue(p) - qBlue(q)) >
                24) {
                ++changed;
            }
        }
    }
    return changed;
}

} // namespace

TEST(PickingWindow, AFaceIsClickedDeletedAndBroughtBackAndTheSnappingMenuLocksAnAxis) {
    CztWindowSession session(QStringLiteral("picking"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString project = WriteGridProject(folder.path());
    QString error;
    ASSERT_TRUE(session.Start({project}, {}, &error)) << error.toStdString();

    std::optional<CztAccessible> view;
    (void)CztWindowSession::WaitUntil(
        [&] {
            view = session.Find({QString(), QStringLiteral("3D View")}, 0s);
            if (view && !view->extents.isEmpty()) {
                return true;
            }
            // A message shown on the way (the offline notice) is answered as a user would.
            if (!session.FindAll({QStringLiteral("alert message"), QString()}).empty() ||
                !session.FindAll({QStringLiteral("dialog"), QString()}).empty()) {
                session.Save(session.Grab(), QStringLiteral("0-message"));
                if (const auto ok = session.Find({QStringLiteral("push button"), QStringLiteral("OK")}, 0s)) {
                    session.Click(*ok);
                }
            }
            return !session.IsRunning();
        },
        120s, 500ms);
    if (!view) {
        session.Save(session.Grab(), QStringLiteral("0-no-view"));
    }
    ASSERT_TRUE(view.has_value()) << session.Describe().toStdString()
                                  << session.ProgramOutput().toStdString();
    // The view as it is laid out now: the window settles after the first frames.
    const auto viewArea = [&session] {
        const std::optional<CztAccessible> found = session.Find({QString(), QStringLiteral("3D View")}, 5s);
        return found ? found->extents : QRect();
    };
    CztWindowSession::Pause(3s);
    QRect area = viewArea();
    QPoint centre = area.center();
    const QImage loaded = session.Grab();
    session.Save(loaded, QStringLiteral("1-loaded"));
    session.MoveTo(centre);

    // Zoomed in about the centre until a triangle covers many pixels.
    for (int notch = 0; notch < 10; ++notch) {
        session.Click(centre, 4);
    }
    CztWindowSession::Pause(1s);
    session.Save(session.Grab(), QStringLiteral("1-zoomed"));

    // Edit > Selection Filter > Select Faces.
    const std::optional<CztAccessible> edit =
        session.Find({QStringLiteral("menu item"), QStringLiteral("Edit")});
    ASSERT_TRUE(edit.has_value()) << session.Describe().toStdString();
    session.Click(*edit);
    const std::optional<CztAccessible> filter =
        session.Find({QStringLiteral("menu item"), QStringLiteral("Selection Filter")});
    ASSERT_TRUE(filter.has_value()) << session.Describe().toStdString();
    session.Click(*filter);
    const std::optional<CztAccessible> faces =
        session.Find({QStringLiteral("menu item"), QStringLiteral("Select Faces")});
    ASSERT_TRUE(faces.has_value()) << session.Describe().toStdString();
    EXPECT_TRUE(faces->enabled);
    session.Click(*faces);
    CztWindowSession::Pause(1s);
    area = viewArea();
    centre = area.center();

    const QPoint target = centre + QPoint(7, 5);
    session.MoveTo(target);
    CztWindowSession::Pause(500ms);
    const QImage before = session.Grab();
    session.Save(before, QStringLiteral("2-zoomed"));
    session.Click(target);
    CztWindowSession::Pause(1500ms);
    const QImage selected = session.Grab();
    session.Save(selected, QStringLiteral("3-face-selected"));
    const QRect around(target - QPoint(30, 30), QSize(61, 61));
    EXPECT_GT(ChangedPixels(before, selected, around), 50) << "the face under the cursor shows selected";

    session.Key(QStringLiteral("Delete"));
    CztWindowSession::Pause(1500ms);
    const QImage deleted = session.Grab();
    session.Save(deleted, QStringLiteral("4-face-deleted"));
    // A triangle of a few pixels, and its selection overlay, leave the picture there.
    EXPECT_GT(ChangedPixels(selected, deleted, around), 5) << "the face is gone";

    session.Key(QStringLiteral("ctrl+z"));
    CztWindowSession::Pause(1500ms);
    const QImage undone = session.Grab();
    session.Save(undone, QStringLiteral("5-face-back"));
    EXPECT_LT(ChangedPixels(selected, undone, around), 20) << "undo gives back the selected face";

    // Q opens the snapping menu under the cursor. The keys go to the view that has the focus: a click
    // on it gives it back.
    area = viewArea();
    const QPoint menuAt = area.center() - QPoint(40, 0);
    session.Click(menuAt);
    CztWindowSession::Pause(1s);
    const QImage focused = session.Grab();
    session.Key(QStringLiteral("q"));
    CztWindowSession::Pause(1s);
    const QImage menu = session.Grab();
    session.Save(menu, QStringLiteral("6-snapping-menu"));
    const QRect menuArea(menuAt - QPoint(100, 100), QSize(201, 201));
    // Its tripod covers a good part of its square, blended over the mesh.
    EXPECT_GT(ChangedPixels(focused, menu, menuArea), 1500) << "the menu is drawn";

    // Onto the X arrow's head, down to the right of the centre: it is drawn larger, and locks.
    const QPoint onX = menuAt + QPoint(54, 31);
    session.MoveTo(onX);
    CztWindowSession::Pause(1s);
    const QImage locked = session.Grab();
    session.Save(locked, QStringLiteral("7-x-locked"));
    EXPECT_GT(ChangedPixels(menu, locked, menuArea), 20) << "the hovered arrow and the lock show";

    // A click closes the menu.
    session.Click(onX);
    CztWindowSession::Pause(1s);
    const QImage closed = session.Grab();
    session.Save(closed, QStringLiteral("8-menu-closed"));
    EXPECT_GT(ChangedPixels(locked, closed, menuArea), 1500) << "the menu is gone";
    EXPECT_TRUE(session.IsRunning()) << session.ProgramOutput().toStdString();
}
