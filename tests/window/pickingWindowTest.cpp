// Pointing at a loaded scene in the real program's window: a grid mesh and two calibrated photos
// above it, opened from the command line. Hovering the camera glyph of the photo the view is not
// locked on makes it the highlighted camera, which the photo strip shows on its thumbnail.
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
#include <functional>
#include <limits>
#include <utility>

using namespace std::chrono_literals;

namespace {

// 100 x 80 quads of 0.025 (16,000 triangles) in the plane z = 0 across the origin: small enough for
// quick frames under the sanitizers, with triangles of many pixels once zoomed in. The photos'
// cameras look down on it from three units above. Calibrated, the program opens locked on one;
// not, it opens in the free view.
QString WriteGridProject(const QString& folder, bool calibrated) {
    CztPreferencesKernel preferences;
    CdvkKernel document(preferences);
    CztKernel& kernel = document.GetKernel();
    // Two photos: the program opens locked on one, whose glyph it draws as the view's own; the other's
    // is the one to hover.
    for (const auto& [name, position] :
         {std::pair{QStringLiteral("a.png"), CztVect3<double>{0.6, 0.4, 3.0}},
          std::pair{QStringLiteral("b.png"), CztVect3<double>{-0.6, -0.4, 3.0}}}) {
        const QString photo = QDir(folder).filePath(name);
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
        params.calibrated = calibrated;
        params.position = position;
        shot->m_camera.Insert(0, params);
        shot->m_camera.SetCalibrated(calibrated, -1);
        EXPECT_GE(kernel.GetDatabase()->AddShot(shot, false), 0);
    }
    constexpr int kColumns = 100;
    constexpr int kRows = 80;
    constexpr double kStep = 0.025;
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

// How many pixels of the area differ between two pictures by more than a little.
int ChangedPixels(const QImage& a, const QImage& b, const QRect& area) {
    int changed = 0;
    const QRect inside = area & a.rect() & b.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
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

// The middle of the square of the area where most pixels differ between the pictures, among those
// whose colour in the first the filter takes.
QPoint DensestChange(const QImage& a, const QImage& b, const QRect& area, int side,
                     const std::function<bool(QRgb)>& filter) {
    const QRect inside = area & a.rect() & b.rect();
    QImage mask(inside.size(), QImage::Format_Grayscale8);
    mask.fill(0);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                        std::abs(qBlue(p) - qBlue(q)) >
                    24 &&
                filter(p)) {
                mask.scanLine(y - inside.top())[x - inside.left()] = 1;
            }
        }
    }
    int best = 0;
    QPoint at;
    for (int y = 0; y + side <= mask.height(); y += 2) {
        for (int x = 0; x + side <= mask.width(); x += 2) {
            int count = 0;
            for (int v = y; v < y + side; ++v) {
                const uchar* row = mask.constScanLine(v);
                for (int u = x; u < x + side; ++u) {
                    count += row[u];
                }
            }
            if (count > best) {
                best = count;
                at = inside.topLeft() + QPoint(x + side / 2, y + side / 2);
            }
        }
    }
    return at;
}

// A walk through the program's window in which every step waits for what it expects to see.
class Walk {
public:
    explicit Walk(CztWindowSession& session) : m_session(session) {}

    // Starts the program on the project, answers what shows on the way and gives the main window a
    // fixed place and size; false when the window does not come.
    bool Open(const QString& project) {
        QString error;
        if (!m_session.Start({project}, {}, &error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        (void)CztWindowSession::WaitUntil(
            [&] {
                for (const auto& [id, title] : m_session.XWindows()) {
                    if (title.contains(QStringLiteral("grid"))) {
                        m_window = id;
                        return true;
                    }
                }
                // A message shown on the way (the offline notice) is answered as a user would.
                if (!m_session.FindAll({QStringLiteral("alert message"), QString()}).empty()) {
                    if (const auto ok =
                            m_session.Find({QStringLiteral("push button"), QStringLiteral("OK")}, 0s)) {
                        m_session.Click(*ok);
                    }
                }
                return !m_session.IsRunning();
            },
            120s, 250ms);
        if (m_window == 0) {
            return false;
        }
        // Maximised or not as openbox happened to map it, the window gets one place and size: the
        // pictures and the points below are the same every run. Openbox keeps a maximised window's
        // size; a double click on its title bar restores it first.
        const QRect wanted(0, 0, 1200, 880);
        const QSize screen = m_session.Grab().size();
        QRect now;
        const bool placed = CztWindowSession::WaitUntil(
            [&] {
                now = m_session.WindowGeometry(m_window);
                // Openbox puts the client below its title bar.
                if (now.size() == wanted.size() && std::abs(now.x() - wanted.x()) < 8 &&
                    std::abs(now.y() - wanted.y()) < 60) {
                    return true;
                }
                if (now.width() >= screen.width() - 4) {
                    // A maximised window's title bar runs along the screen's top.
                    m_session.DoubleClick(QPoint(now.center().x(), 8));
                    (void)CztWindowSession::WaitUntil(
                        [&] { return m_session.WindowGeometry(m_window) != now; }, 5s, 200ms);
                } else {
                    m_session.SetWindowGeometry(m_window, wanted);
                }
                return false;
            },
            60s, 500ms);
        EXPECT_TRUE(placed) << "the window takes its place: " << now.x() << "," << now.y() << " "
                            << now.width() << "x" << now.height();
        m_session.ActivateWindow(m_window);
        return View().isValid();
    }

    // The 3D view's place on the screen, once it is laid out for the window's size.
    QRect View() {
        QRect area;
        QRect previous;
        (void)CztWindowSession::WaitUntil(
            [&] {
                const std::optional<CztAccessible> view =
                    m_session.Find({QString(), QStringLiteral("3D View")}, 5s);
                previous = area;
                area = view ? view->extents : QRect();
                return area.isValid() && area == previous;
            },
            30s, 300ms);
        return area;
    }

    // The screen once the frames stop changing: two pictures a little apart that agree.
    QImage Settled() {
        QImage last = m_session.Grab();
        QImage now;
        (void)CztWindowSession::WaitUntil(
            [&] {
                now = m_session.Grab();
                const bool same = ChangedPixels(last, now, now.rect()) == 0;
                last = now;
                return same;
            },
            60s, 700ms);
        return last;
    }

    // Grabs the screen until the condition holds, then until it settles; the settled picture, or
    // a null one when the condition never held.
    QImage WaitFor(const std::function<bool(const QImage&)>& condition,
                   std::chrono::milliseconds timeout = 60s) {
        QImage picture;
        if (!CztWindowSession::WaitUntil(
                [&] {
                    picture = m_session.Grab();
                    return condition(picture);
                },
                timeout, 300ms)) {
            return {};
        }
        const QImage settled = Settled();
        return condition(settled) ? settled : QImage();
    }

    // Keys reach the view only while it has the keyboard: the pointer over it in the active window.
    bool FocusView(const QPoint& at) {
        return CztWindowSession::WaitUntil(
            [&] {
                const std::optional<CztAccessible> view =
                    m_session.Find({QString(), QStringLiteral("3D View")}, 5s);
                if (view && view->focused) {
                    return true;
                }
                m_session.ActivateWindow(m_window);
                // The view takes the keyboard when the pointer enters it.
                m_session.MoveTo(View().bottomRight() + QPoint(20, 20));
                m_session.MoveTo(at);
                return false;
            },
            30s, 500ms);
    }

    quint64 Window() const { return m_window; }

private:
    CztWindowSession& m_session;
    quint64 m_window = 0;
};

} // namespace

TEST(PickingWindow, HoveringAPhotosCameraGlyphHighlightsItsThumbnail) {
    CztWindowSession session(QStringLiteral("picking-hover"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString project = WriteGridProject(folder.path(), true);
    Walk walk(session);
    ASSERT_TRUE(walk.Open(project)) << session.Describe().toStdString()
                                    << session.ProgramOutput().toStdString();
    QRect view = walk.View();
    // The pointer away from the view while the project opens: no hover in the pictures.
    session.MoveTo(view.bottomRight() + QPoint(40, 40));
    const QImage opened = walk.Settled();
    session.Save(opened, QStringLiteral("1-opened"));

    // The project opens locked on its photo: Space unlocks it and = frames the whole scene.
    ASSERT_TRUE(walk.FocusView(view.center()));
    session.MoveTo(view.bottomRight() + QPoint(40, 40));
    session.Key(QStringLiteral("space"));
    session.Key(QStringLiteral("equal"));
    const QImage framed =
        walk.WaitFor([&](const QImage& p) { return ChangedPixels(opened, p, view) > 1000; });
    ASSERT_FALSE(framed.isNull()) << "the scene is framed";
    session.Save(framed, QStringLiteral("2-framed"));

    // The camera glyph is what F11 (View > Cameras) takes away.
    session.Key(QStringLiteral("F11"));
    const QImage noCameras =
        walk.WaitFor([&](const QImage& p) { return ChangedPixels(framed, p, view) > 30; });
    ASSERT_FALSE(noCameras.isNull()) << "F11 hides the camera glyph";
    session.Key(QStringLiteral("F11"));
    const QImage cameras = walk.WaitFor([&](const QImage& p) { return ChangedPixels(framed, p, view) == 0; });
    ASSERT_FALSE(cameras.isNull()) << "F11 shows the camera glyph again";
    // The view's own photo is drawn green; the other glyph is the one to hover. A line joins them.
    const QPoint glyphAt = DensestChange(framed, noCameras, view, 40,
                                         [](QRgb c) { return qGreen(c) - std::max(qRed(c), qBlue(c)) < 20; });
    const QRect glyph(glyphAt - QPoint(24, 24), QSize(49, 49));
    ASSERT_GT(ChangedPixels(framed, noCameras, glyph), 30)
        << "a glyph at " << glyphAt.x() << "," << glyphAt.y();
    session.Save(noCameras, QStringLiteral("3-no-cameras"));

    // Hovering the glyph makes its camera the highlighted one, and the strip shows its photo's
    // thumbnail hovered (the glyph itself draws no highlight of its own).
    session.MoveTo(glyph.center());
    const QRect strip(view.left(), view.bottom() - 90, view.width(), 90);
    const QImage hovered =
        walk.WaitFor([&](const QImage& p) { return ChangedPixels(cameras, p, strip) > 100; });
    const QImage shown = hovered.isNull() ? session.Grab() : hovered;
    session.Save(shown, QStringLiteral("4-glyph-hovered"));
    ASSERT_FALSE(hovered.isNull()) << "the glyph at " << glyphAt.x() << "," << glyphAt.y()
                                   << " has its thumbnail highlighted: "
                                   << ChangedPixels(cameras, shown, strip) << " pixels changed";
    // Off the glyph the strip's hover goes.
    session.MoveTo(view.center() + QPoint(0, -view.height() / 3));
    const QImage left = walk.WaitFor([&](const QImage& p) { return ChangedPixels(cameras, p, strip) < 10; });
    EXPECT_FALSE(left.isNull()) << "the highlight goes with the pointer";
    EXPECT_TRUE(session.IsRunning()) << session.ProgramOutput().toStdString();
}
