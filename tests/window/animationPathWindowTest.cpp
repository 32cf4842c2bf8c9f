// The camera path of a computed capture, built, played and exported from the 3D view's photo strip
// as a user does it: clicks on the strip's buttons and key pictures, the view's menu, the movie dialog.
#include "tests/support/scene/ztCalibratedRoom.h"
#include "tests/support/scene/ztSceneRenderer.h"
#include "tests/window/windowSession.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using namespace std::chrono_literals;

namespace {

constexpr int kPhotos = 5;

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

struct SavedKey {
    double time = 0;
    CztVect3<double> position;
};

// The key frames of the project file, in time order: the ANIM element's CFRM keys, each with its time
// (none written for 0) and its translation.
std::vector<SavedKey> SavedKeys(const QString& path) {
    QProcess unzip;
    unzip.start(QStringLiteral("zcat"), {path});
    unzip.waitForFinished(20000);
    QXmlStreamReader xml(unzip.readAllStandardOutput());
    std::vector<SavedKey> keys;
    bool inPath = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QStringLiteral("ANIM")) {
            inPath = true;
        } else if (xml.isEndElement() && xml.name() == QStringLiteral("ANIM")) {
            inPath = false;
        } else if (inPath && xml.isStartElement() && xml.name() == QStringLiteral("CFRM")) {
            keys.push_back({xml.attributes().value(QStringLiteral("t")).toDouble(), {}});
        } else if (inPath && xml.isStartElement() && xml.name() == QStringLiteral("T") && !keys.empty()) {
            const auto a = xml.attributes();
            keys.back().position = {a.value(QStringLiteral("x")).toDouble(),
                                    a.value(QStringLiteral("y")).toDouble(),
                                    a.value(QStringLiteral("z")).toDouble()};
        }
    }
    std::sort(keys.begin(), keys.end(), [](const SavedKey& a, const SavedKey& b) { return a.time < b.time; });
    return keys;
}

std::vector<double> Times(const std::vector<SavedKey>& keys) {
    std::vector<double> times;
    for (const SavedKey& key : keys) {
        times.push_back(key.time);
    }
    return times;
}

double Distance(const CztVect3<double>& a, const CztVect3<double>& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The mean absolute difference of two pictures of one size, per channel (0 to 255).
double MeanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(x.size());
    double sum = 0;
    for (int j = 0; j < x.height(); ++j) {
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j);
            const QRgb q = y.pixel(i, j);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

// The strip of the 3D view, placed as it draws itself: x from the view's left, y up from its bottom.
class Strip {
public:
    Strip(CztWindowSession& session, const QRect& view) : m_session(session), m_view(view) {}

    QPoint At(int x, int glY) const { return {m_view.x() + x, m_view.y() + m_view.height() - glY}; }
    void Click(int x, int glY) {
        m_session.Click(At(x, glY));
        CztWindowSession::Pause(700ms);
    }

    // With the animation-path row open (photo pictures 55 high, the row 50): the row spans y 79 to
    // 129, the bar above it 130 to 150.
    static constexpr int kRowY = 104;
    static constexpr int kBarY = 140;
    // The bar's buttons follow the "Animation Path" label, whose width the grey text shows.
    void MeasureLabel() {
        const QImage bar = m_session.Grab(QRect(At(0, kBarY + 6), At(300, kBarY - 6)));
        int last = 18;
        for (int x = 18; x < bar.width(); ++x) {
            for (int y = 0; y < bar.height(); ++y) {
                const QColor c = bar.pixelColor(x, y);
                if (std::abs(c.red() - 140) < 30 && std::abs(c.green() - 146) < 30 &&
                    std::abs(c.blue() - 155) < 30 && c.blue() > 100) {
                    last = x;
                }
            }
            if (x > last + 12) {
                break;
            }
        }
        m_nLabelWidth = last - 18 + 1;
    }
    QPoint Play() const { return At(m_nLabelWidth + 36, kBarY); }
    QPoint CreateKey() const { return At(m_nLabelWidth + 61, kBarY); }
    QPoint UpdateKey() const { return At(m_nLabelWidth + 86, kBarY); }
    QPoint DeleteKey() const { return At(m_nLabelWidth + 107, kBarY); }
    // Key item i of the row, scrolled to its start.
    QPoint KeyPicture(int i) const { return At(12 + 104 * i + 2 + 31, kRowY); }
    QRect ViewAbove() const { return QRect(m_view.x(), m_view.y(), m_view.width(), m_view.height() - 160); }

private:
    CztWindowSession& m_session;
    QRect m_view;
    int m_nLabelWidth = 90;
};

void Save(CztWindowSession& session, const QString& project) {
    const QDateTime before = QFileInfo(project).lastModified();
    session.Key(QStringLiteral("ctrl+s"));
    CztWindowSession::WaitUntil([&] { return QFileInfo(project).lastModified() != before; }, 20s);
    CztWindowSession::Pause(500ms);
}

} // namespace

TEST(AnimationPathWindow, TheStripBuildsPlaysAndExportsTheCameraPathOfAComputedCapture) {
    QTemporaryDir folder;
    const QString project = WriteRoom(folder.path());
    ASSERT_FALSE(project.isEmpty());
    CztWindowSession session(QStringLiteral("animation-path"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    const auto view = ZtOpenProjectView(session, project);
    ASSERT_TRUE(view.has_value()) << session.Describe().toStdString()
                                  << session.ProgramOutput().toStdString();
    Strip strip(session, view->extents);
    session.Save(session.Grab(), QStringLiteral("1-opened"));

    // The "Animation Path" label opens the row; "Create default animation path" keys every located
    // photo, 2 s apart, in the scene's camera order.
    strip.Click(38, 89);
    strip.Click(14 + 47, Strip::kRowY);
    CztWindowSession::Pause(2s);
    strip.MeasureLabel();
    session.Save(session.Grab(), QStringLiteral("2-default-path"));
    Save(session, project);
    const std::vector<SavedKey> made = SavedKeys(project);
    ASSERT_EQ(made.size(), std::size_t(kPhotos)) << session.ProgramOutput().toStdString();
    EXPECT_EQ(Times(made), (std::vector<double>{0, 2000, 4000, 6000, 8000}));
    for (std::size_t i = 1; i < made.size(); ++i) {
        EXPECT_GT(Distance(made[i].position, made[i - 1].position), 0.1) << "one key per photo: " << i;
    }

    // A key picture puts the view on that key; navigating moves the view, and Update takes its camera.
    strip.Click(strip.KeyPicture(1).x() - view->extents.x(), Strip::kRowY);
    const QImage onKey = session.Grab(strip.ViewAbove());
    session.Save(onKey, QStringLiteral("3-on-key-1"));
    const QPoint middle = strip.ViewAbove().center();
    for (int i = 0; i < 3; ++i) {
        session.MoveTo(middle);
        session.Key(QStringLiteral("Up"));
    }
    session.Drag(middle, middle + QPoint(60, 0), 3);
    session.Drag(middle, middle + QPoint(0, 40), 2);
    CztWindowSession::Pause(1s);
    session.Save(session.Grab(strip.ViewAbove()), QStringLiteral("4-navigated"));
    session.Click(strip.UpdateKey());
    CztWindowSession::Pause(1s);
    Save(session, project);
    const std::vector<SavedKey> updated = SavedKeys(project);
    ASSERT_EQ(updated.size(), made.size());
    EXPECT_EQ(Times(updated), Times(made)) << "updating keeps the times";
    EXPECT_GT(Distance(updated[1].position, made[1].position), 1e-3) << "the key took the navigated camera";
    EXPECT_LT(Distance(updated[2].position, made[2].position), 1e-6);

    // Delete takes the current key out and closes its gap.
    session.Click(strip.DeleteKey());
    CztWindowSession::Pause(1s);
    Save(session, project);
    const std::vector<SavedKey> deleted = SavedKeys(project);
    ASSERT_EQ(deleted.size(), made.size() - 1);
    EXPECT_EQ(Times(deleted), (std::vector<double>{0, 2000, 4000, 6000}));
    EXPECT_LT(Distance(deleted[1].position, made[2].position), 1e-6) << "the next key moved up";
    session.Save(session.Grab(), QStringLiteral("5-deleted"));

    // With no key current, the bar's create button appends a key from the view, one gap after the last.
    session.Click(strip.CreateKey());
    CztWindowSession::Pause(1s);
    Save(session, project);
    const std::vector<SavedKey> appended = SavedKeys(project);
    ASSERT_EQ(appended.size(), made.size());
    EXPECT_EQ(Times(appended), (std::vector<double>{0, 2000, 4000, 6000, 8000}));
    EXPECT_LT(Distance(appended.back().position, updated[1].position), 1e-6)
        << "the view stayed where it was navigated";
    session.Save(session.Grab(), QStringLiteral("5-appended"));

    // Play runs the path: the view moves and the strip's time marker crosses the row until the path's
    // end, where both come to rest.
    const QRect row(strip.At(0, 129), strip.At(view->extents.width() - 12, 80));
    session.Click(strip.Play());
    std::vector<QImage> frames;
    QImage lastRow;
    int rowChanges = 0;
    int steady = 0;
    const auto start = std::chrono::steady_clock::now();
    while (steady < 6 && std::chrono::steady_clock::now() - start < 120s) {
        frames.push_back(session.Grab(strip.ViewAbove()).scaled(160, 120));
        const QImage rowNow = session.Grab(row);
        const bool moved = !lastRow.isNull() && rowNow != lastRow;
        rowChanges += moved ? 1 : 0;
        steady = moved || lastRow.isNull() ? 0 : steady + 1;
        lastRow = rowNow;
        CztWindowSession::Pause(500ms);
    }
    int changes = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        changes += MeanDifference(frames[i], frames[i - 1]) > 0.5 ? 1 : 0;
    }
    std::cerr << "playback: " << frames.size() << " grabs, " << changes << " view changes, " << rowChanges
              << " marker moves\n";
    EXPECT_EQ(steady, 6) << "the playback came to its end";
    EXPECT_GE(rowChanges, 4) << "the time marker moved along the keys";
    EXPECT_GE(changes, 4) << "the camera moved along the path";
    session.Save(frames.back(), QStringLiteral("6-played"));
    session.Save(lastRow, QStringLiteral("6-played-row"));

    // The movie: the dialog from the view's menu, rendered to an AVI that ffprobe reads.
    // The menu of the key row (its background right of the keys).
    session.Click(strip.At(view->extents.width() - 80, Strip::kRowY), 3);
    CztWindowSession::Pause(1s);
    session.Save(session.Grab(), QStringLiteral("7-row-menu"));
    // The pop-up menu is not on the accessibility bus: its entries are reached by keys, the greyed
    // ones (no current key) skipped: Create New Keyframe, Delete All KeyFrames, Display Animation
    // Path, Export video...
    for (int i = 0; i < 4; ++i) {
        session.Key(QStringLiteral("Down"));
    }
    session.Key(QStringLiteral("Return"));
    const auto dialog = session.Find({QStringLiteral("dialog"), QStringLiteral("Movie Render Option")}, 20s);
    ASSERT_TRUE(dialog.has_value()) << session.Describe().toStdString();
    session.Save(session.Grab(dialog->extents), QStringLiteral("8-movie-dialog"));
    const auto render = session.Find({QStringLiteral("push button"), QStringLiteral("Render")}, 5s);
    ASSERT_TRUE(render.has_value());
    session.Click(*render);
    // The movie goes to the photos' folder under the default name; it is done when its file stops
    // growing and no progress shows.
    const QString movie = folder.path() + QStringLiteral("/Untitled.avi");
    qint64 size = -1;
    int still = 0;
    CztWindowSession::WaitUntil(
        [&] {
            const qint64 now = QFileInfo(movie).size();
            const bool busy = session.Find({QString(), QStringLiteral("Rendering video")}, 0s).has_value();
            still = now > 0 && now == size && !busy ? still + 1 : 0;
            size = now;
            return still >= 4;
        },
        280s, 1s);
    ASSERT_TRUE(QFileInfo::exists(movie))
        << session.Describe().toStdString() << session.ProgramOutput().toStdString();
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=nb_read_frames,width,height", "-of", "csv=p=0", movie});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QStringList fields = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(',');
    ASSERT_EQ(fields.size(), 3) << fields.join(',').toStdString();
    EXPECT_EQ(fields[0].toInt(), 1280);
    EXPECT_EQ(fields[1].toInt(), 720);
    const auto count = [](double limit) {
        int n = 0;
        for (double t = 0; t < limit; t += 1000.0 / 30.0) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(fields[2].toInt(), count(8000) + count(1000) + count(1500));

    // The first frame shows what the view shows on the first key: the same vertical field, the frame
    // wider; their middles agree above the strip.
    QProcess extract;
    const QString first = folder.path() + QStringLiteral("/first.png");
    extract.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", movie, "-frames:v", "1", first});
    ASSERT_TRUE(extract.waitForFinished(60000));
    const QImage frame(first);
    ASSERT_FALSE(frame.isNull());
    strip.Click(strip.KeyPicture(0).x() - view->extents.x(), Strip::kRowY);
    // The pointer leaves the view, and the snapping lens with it.
    session.MoveTo(QPoint(view->extents.right() + 60, view->extents.center().y()));
    CztWindowSession::Pause(1s);
    const QImage onFirst = session.Grab(view->extents);
    const int width = onFirst.width() * 720 / onFirst.height();
    // Below the floating menu bar, which may lie over the view's top when the window is not maximised.
    const QImage seen = onFirst.scaledToHeight(720).copy(0, 120, width, 280);
    const QImage shown = frame.copy((1280 - width) / 2, 120, width, 280);
    session.Save(seen, QStringLiteral("9-view-on-first-key"));
    session.Save(shown, QStringLiteral("9-movie-first-frame"));
    EXPECT_LT(MeanDifference(seen, shown), 12.0);
}

// The strongly red pixels of a picture, such as the world-space tool's X axis.
int RedPixels(const QImage& picture) {
    int n = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            n += c.red() > 180 && c.green() < 70 && c.blue() < 70 ? 1 : 0;
        }
    }
    return n;
}

// Exit Tool in the view's menu leaves the world-space tool, and its axes leave the view.
TEST(AnimationPathWindow, ExitToolLeavesTheWorldSpaceTool) {
    QTemporaryDir folder;
    const QString project = WriteRoom(folder.path());
    ASSERT_FALSE(project.isEmpty());
    CztWindowSession session(QStringLiteral("exit-tool"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    const auto view = ZtOpenProjectView(session, project);
    ASSERT_TRUE(view.has_value()) << session.Describe().toStdString();
    // Above the strip and right of the view's corner axes.
    const QRect middle(view->extents.x() + 150, view->extents.y(), view->extents.width() - 150,
                       view->extents.height() - 260);
    const QPoint away(view->extents.right() + 60, view->extents.center().y());
    const int before = RedPixels(session.Grab(middle));

    const auto edit = session.Find({QStringLiteral("menu item"), QStringLiteral("Edit")}, 5s);
    ASSERT_TRUE(edit.has_value());
    session.Click(*edit);
    const auto entry =
        session.Find({QStringLiteral("menu item"), QStringLiteral("Define World Coordinate System")}, 5s);
    ASSERT_TRUE(entry.has_value()) << session.Describe().toStdString();
    session.Click(*entry);
    session.MoveTo(away);
    CztWindowSession::Pause(1500ms);
    const QImage on = session.Grab(middle);
    session.Save(on, QStringLiteral("1-tool-on"));
    EXPECT_GT(RedPixels(on), before + 20) << "the tool shows its axes";

    // The view's menu ends with Exit Tool; the pop-up is reached by keys (Up from none is the last).
    session.Click(view->extents.center() + QPoint(0, 150), 3);
    CztWindowSession::Pause(1s);
    session.Save(session.Grab(), QStringLiteral("2-view-menu"));
    session.Key(QStringLiteral("Up"));
    session.Key(QStringLiteral("Return"));
    session.MoveTo(away);
    CztWindowSession::Pause(1500ms);
    const QImage off = session.Grab(middle);
    session.Save(off, QStringLiteral("3-tool-left"));
    EXPECT_LE(RedPixels(off), before + 5) << "the axes went with the tool";
}
