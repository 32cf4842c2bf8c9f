// Pointing at a loaded mesh of 100,000 triangles in the real program's window: Select Faces from the
// view's context menu, a click selects the face under the cursor, Delete removes it and Ctrl+Z
// brings it back, and S opens the snapping menu under the cursor, whose X arrow locks the snapping.
#include "app/dvkKernel.h"
#include "database/core/ztDatabase.h"
#include "preferences/ztPreferencesKernel.h"
#include "scenegraph/mesh/sgMesh.h"
#include "tests/window/windowSession.h"
#include "ztml/elements/ztmlMesh.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {

// 250 x 200 quads, two triangles each, in the plane z = 0 across the origin.
QString WriteGridProject(const QString& folder) {
    CztPreferencesKernel preferences;
    CdvkKernel document(preferences);
    CztKernel& kernel = document.GetKernel();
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
    ASSERT_TRUE(CztWindowSession::WaitUntil(
        [&] {
            view = session.Find({QString(), QStringLiteral("3D View")}, 0s);
            return (view && !view->extents.isEmpty()) || !session.IsRunning();
        },
        120s, 500ms));
    ASSERT_TRUE(view.has_value()) << session.Describe().toStdString()
                                  << session.ProgramOutput().toStdString();
    const QRect area = view->extents;
    const QPoint centre = area.center();
    // The view's first frames and the loaded mesh.
    CztWindowSession::Pause(3s);
    const QImage loaded = session.Grab();
    session.Save(loaded, QStringLiteral("1-loaded"));

    // Zoomed in about the centre until a triangle covers many pixels.
    session.MoveTo(centre);
    for (int notch = 0; notch < 30; ++notch) {
        session.Click(centre, 4);
    }
    CztWindowSession::Pause(1s);

    // Select Faces from the view's context menu.
    session.Click(centre, 3);
    const std::optional<CztAccessible> faces =
        session.Find({QStringLiteral("menu item"), QStringLiteral("Select Faces")});
    ASSERT_TRUE(faces.has_value()) << session.Describe().toStdString();
    session.Click(*faces);
    CztWindowSession::Pause(1s);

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
    EXPECT_GT(ChangedPixels(selected, deleted, around), 50) << "the face is gone";

    session.Key(QStringLiteral("ctrl+z"));
    CztWindowSession::Pause(1500ms);
    const QImage undone = session.Grab();
    session.Save(undone, QStringLiteral("5-face-back"));
    EXPECT_LT(ChangedPixels(selected, undone, around), 20) << "undo gives back the selected face";

    // S opens the snapping menu under the cursor: its green Y arrow and XZ rhombus show there.
    const QPoint menuAt = centre - QPoint(60, 0);
    session.MoveTo(menuAt);
    CztWindowSession::Pause(500ms);
    session.Key(QStringLiteral("s"));
    CztWindowSession::Pause(1s);
    const QImage menu = session.Grab();
    session.Save(menu, QStringLiteral("6-snapping-menu"));
    const QRect menuArea(menuAt - QPoint(100, 100), QSize(201, 201));
    EXPECT_GT(ZtColourShare(menu, menuArea, qRgb(0, 255, 0), 60), 0.01) << "the menu is drawn";

    // Onto the X arrow's head, down to the right of the centre: the lock's line runs across the view.
    session.MoveTo(menuAt + QPoint(66, 31));
    CztWindowSession::Pause(1s);
    const QImage locked = session.Grab();
    session.Save(locked, QStringLiteral("7-x-locked"));
    const QRect farRow(area.left() + 5, menuAt.y() - 3, 40, 7);
    EXPECT_GT(ChangedPixels(menu, locked, farRow), 5) << "the X lock's line reaches the view's edge";

    // A click closes the menu.
    session.Click(menuAt + QPoint(66, 31));
    CztWindowSession::Pause(1s);
    const QImage closed = session.Grab();
    session.Save(closed, QStringLiteral("8-menu-closed"));
    EXPECT_LT(ZtColourShare(closed, menuArea, qRgb(0, 255, 0), 60),
              ZtColourShare(menu, menuArea, qRgb(0, 255, 0), 60));
    EXPECT_TRUE(session.IsRunning()) << session.ProgramOutput().toStdString();
}
