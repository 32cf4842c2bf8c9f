// A new user's road through the real program under a window manager (openbox) on an X server of its
// own, by keys and clicks (xdotool) on its windows: photos given on the command line, the photos page,
// the local computation behind its wait dialog, the scene in the main window and its floating menu
// bar, which stays above the window when the window is raised. Pictures of each step land in the
// test output folder and are checked.
#include "tests/support/scene/ztRoomCapture.h"
#include "tests/ui/foundation/contrastTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

constexpr int kPhotos = 8;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFocal = 576.0;

// One run of a tool; its standard output, trimmed.
QString Tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The visible windows whose title matches, newest last.
QStringList Windows(const QString& title) {
    const QString found = Tool("xdotool", {"search", "--onlyvisible", "--name", title});
    return found.isEmpty() ? QStringList() : found.split('\n');
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        QThread::msleep(250);
    }
    return done();
}

// The newest visible window whose title matches, once one shows; empty if none does in time. One
// look both waits and answers: a window that is shown again between two looks leaves no empty list.
QString WaitForWindow(const QString& title, int seconds) {
    QString id;
    WaitFor(
        [&] {
            const QStringList found = Windows(title);
            id = found.isEmpty() ? QString() : found.last();
            return !id.isEmpty();
        },
        seconds);
    return id;
}

QImage Picture(const QString& window, const QString& name) {
    const QString path = QStringLiteral(KILVO_TEST_OUTPUT_DIR "/") + name;
    Tool("import", {"-window", window, path});
    return QImage(path);
}

// How many pixels of a picture's part are gray and neither black nor white: the thumbnails of the
// rendered photos are, the wizard's blue background and its black buttons are not.
int GrayPixels(const QImage& picture, const QRect& part) {
    const QImage image = picture.copy(part).convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            const int low = std::min({qRed(c), qGreen(c), qBlue(c)});
            const int high = std::max({qRed(c), qGreen(c), qBlue(c)});
            count += high - low < 8 && low > 30 && high < 225 ? 1 : 0;
        }
    }
    return count;
}

class NewUserRoad : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"openbox", "xdotool", "xprop", "import", "colmap"}) {
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is not installed";
        }
        ASSERT_FALSE(qEnvironmentVariable("DISPLAY").isEmpty());
        m_wm.start("openbox", {});
        ASSERT_TRUE(m_wm.waitForStarted());
        QThread::msleep(500);
        const std::vector<CztCamParam> cameras =
            ztscene::RoomCaptureCameras(kPhotos, kFocal, kWidth, kHeight);
        ASSERT_TRUE(ztscene::WriteRoomCaptureProject(m_photos.path(), m_photos.path() + "/unused.3dp",
                                                     cameras, kWidth, kHeight));
        QFile::remove(m_photos.path() + "/unused.3dp");
    }
    void TearDown() override {
        for (QProcess* process : {&m_program, &m_wm}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10000)) {
                    process->kill();
                    process->waitForFinished();
                }
            }
        }
    }
    // The program on a fresh home folder, with no service configured.
    void Start(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", m_home.path());
        environment.insert("XDG_CONFIG_HOME", m_home.path() + "/.config");
        environment.remove("KILVO_WEB_SETTINGS");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        environment.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
        environment.insert("KILVO_BATCH_THREADS", "4");
        environment.insert("TMPDIR", m_temp.path());
        m_program.setProcessEnvironment(environment);
        m_program.setProcessChannelMode(QProcess::ForwardedChannels);
        m_program.start(KILVO_PROGRAM, arguments);
        ASSERT_TRUE(m_program.waitForStarted());
    }
    QStringList Photos() const {
        QStringList photos;
        for (const QString& name : QDir(m_photos.path()).entryList({"*.jpg"}, QDir::Files, QDir::Name)) {
            photos << m_photos.path() + "/" + name;
        }
        return photos;
    }

    // The temporary folders that hold a COLMAP database: the batch program's work folder while it runs.
    QStringList WorkFolders() const {
        QStringList found;
        QDirIterator it(m_temp.path(), {"database.db"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            found << QFileInfo(it.next()).path();
        }
        return found;
    }

    QTemporaryDir m_home;
    QTemporaryDir m_photos;
    QTemporaryDir m_temp;
    QProcess m_wm;
    QProcess m_program;
};

TEST_F(NewUserRoad, PhotosOnTheCommandLineBecomeAScene) {
    const QStringList photos = Photos();
    ASSERT_EQ(photos.size(), kPhotos);
    Start(photos);

    // The start window, on its photos page, and no box before it.
    const QString wizard = WaitForWindow("^Varnholt Orvex Kilvo$", 120);
    ASSERT_FALSE(wizard.isEmpty());
    // The wait dialog of the computation over the photos page.
    const QString wait = WaitForWindow("^Photoscene Computation$", 120);
    ASSERT_FALSE(wait.isEmpty());
    // The first look at the progress file names the stage.
    QThread::msleep(6000);
    const QImage photosPage = Picture(wizard, "newUserPhotosPage.png");
    ASSERT_FALSE(photosPage.isNull());
    // The board's left part, beside the wait dialog, shows the thumbnails.
    EXPECT_GT(GrayPixels(photosPage, QRect(25, 80, 200, 420)), 4000);
    const QImage waitPicture = Picture(wait, "newUserWait.png");
    ASSERT_FALSE(waitPicture.isNull());
    EXPECT_GE(ZtTestTextContrast(waitPicture.copy(0, 0, waitPicture.width(), waitPicture.height() / 2)), 4.5);

    // The scene opens in the main window, whose title names the capture.
    const QString main = WaitForWindow("Orvex Kilvo - Capture_", 900);
    ASSERT_FALSE(main.isEmpty());
    QThread::msleep(2000);
    EXPECT_TRUE(Windows("^Photoscene Computation$").isEmpty());
    const QImage scene = Picture("root", "newUserScene.png");
    ASSERT_FALSE(scene.isNull());

    // The floating menu bar is transient for the main window, so the window manager keeps it above.
    const QStringList bars = Windows("^Form$");
    ASSERT_FALSE(bars.isEmpty());
    const QString bar = bars.last();
    const QString transient = Tool("xprop", {"-id", bar, "WM_TRANSIENT_FOR"});
    EXPECT_TRUE(transient.endsWith(QString("0x%1").arg(main.toULongLong(), 0, 16)))
        << transient.toStdString();
    for (const char* step : {"raise", "resize", "move"}) {
        if (QLatin1String(step) == "resize") {
            Tool("xdotool", {"windowsize", main, "1200", "900"});
        } else if (QLatin1String(step) == "move") {
            Tool("xdotool", {"windowmove", main, "40", "40"});
        }
        Tool("xdotool", {"windowactivate", "--sync", main});
        QThread::msleep(700);
        const QString stacking = Tool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
        const qsizetype mainAt = stacking.indexOf(QString("0x%1").arg(main.toULongLong(), 0, 16));
        const qsizetype barAt = stacking.indexOf(QString("0x%1").arg(bar.toULongLong(), 0, 16));
        EXPECT_TRUE(mainAt >= 0 && barAt > mainAt) << step << ": " << stacking.toStdString();
    }
    Picture("root", "newUserRaised.png");
}

} // namespace

namespace {

// The wizard's client area at a point of its form (its frame drawn by the window manager aside).
void ClickInWindow(const QString& window, int x, int y) {
    Tool("xdotool", {"mousemove", "--window", window, QString::number(x), QString::number(y)});
    QThread::msleep(200);
    Tool("xdotool", {"click", "1"});
}

TEST_F(NewUserRoad, ANewCaptureByClicksAndTheNextByCtrlN) {
    Start({});
    const QString wizard = WaitForWindow("^Varnholt Orvex Kilvo$", 120);
    ASSERT_FALSE(wizard.isEmpty());
    QThread::msleep(1500);
    // No box on a fresh start: the start window is the program's only window.
    const QString shown = Tool("xdotool", {"search", "--onlyvisible", "--pid",
                                           QString::number(m_program.processId()), "--name", "."});
    EXPECT_EQ(shown.split('\n', Qt::SkipEmptyParts).size(), 1) << shown.toStdString();
    const QImage start = Picture(wizard, "newUserStart.png");
    ASSERT_FALSE(start.isNull());
    // "Get Started", white on its dark frame.
    EXPECT_GE(ZtTestTextContrast(start.copy(55, 160, 200, 40)), 4.5);

    // Create a New Capture opens the photo selection at once: no sign-in.
    ClickInWindow(wizard, 205, 237);
    const QString selection = WaitForWindow("^Select Photos$", 60);
    ASSERT_FALSE(selection.isEmpty());
    QStringList quoted;
    for (const QString& photo : Photos()) {
        quoted << "\"" + photo + "\"";
    }
    Tool("xdotool", {"windowactivate", "--sync", selection});
    Tool("xdotool", {"type", "--delay", "2", quoted.join(' ')});
    Tool("xdotool", {"key", "Return"});
    ASSERT_TRUE(WaitFor([] { return Windows("^Select Photos$").isEmpty(); }, 60));
    QThread::msleep(3000);
    const QImage board = Picture(wizard, "newUserBoard.png");
    ASSERT_FALSE(board.isNull());
    EXPECT_GT(GrayPixels(board, QRect(25, 80, 830, 420)), 20000);

    // Create Project: the local computation, then the scene in the main window.
    ClickInWindow(wizard, 790, 29);
    ASSERT_TRUE(WaitFor([] { return !Windows("^Photoscene Computation$").isEmpty(); }, 120));
    const QString main = WaitForWindow("Orvex Kilvo - Capture_", 900);
    ASSERT_FALSE(main.isEmpty());
    QThread::msleep(2000);
    EXPECT_TRUE(Windows("^Varnholt Orvex Kilvo$").isEmpty());

    // Ctrl+N in the main window: the wizard's photo selection for the next capture; cancelled, the
    // wizard's start page.
    Tool("xdotool", {"windowactivate", "--sync", main});
    Tool("xdotool", {"key", "--clearmodifiers", "ctrl+n"});
    const QString next = WaitForWindow("^Select Photos$", 60);
    ASSERT_FALSE(next.isEmpty());
    EXPECT_FALSE(Windows("^Varnholt Orvex Kilvo$").isEmpty());
    Tool("xdotool", {"windowactivate", "--sync", next});
    Tool("xdotool", {"key", "Escape"});
    ASSERT_TRUE(WaitFor([] { return Windows("^Select Photos$").isEmpty(); }, 60));
    QThread::msleep(1000);
    EXPECT_TRUE(Windows("Orvex Kilvo - Capture_").isEmpty());
    const QString again = WaitForWindow("^Varnholt Orvex Kilvo$", 10);
    ASSERT_FALSE(again.isEmpty());
    Picture(again, "newUserNextCapture.png");
}

} // namespace

namespace {

// The processes of a process group, by name; none once the group is gone.
QStringList GroupCommands(const QString& group) {
    QStringList commands;
    for (const QString& line : Tool("ps", {"-e", "-o", "pgid=,comm="}).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.simplified().split(' ');
        if (fields.size() == 2 && fields[0] == group) {
            commands << fields[1];
        }
    }
    return commands;
}

TEST_F(NewUserRoad, CancelAsksThenStopsTheComputationAndCOLMAPAndKeepsThePhotos) {
    Start(Photos());
    const QString wait = WaitForWindow("^Photoscene Computation$", 120);
    ASSERT_FALSE(wait.isEmpty());
    // The batch program, a child of the program, and COLMAP in its group.
    QString batch;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const QString& line :
                 Tool("ps", {"-o", "pid=,comm=", "--ppid", QString::number(m_program.processId())})
                     .split('\n', Qt::SkipEmptyParts)) {
                const QStringList fields = line.simplified().split(' ');
                if (fields.size() == 2 && fields[1] == "SkyloomBatch") {
                    batch = fields[0];
                }
            }
            return !batch.isEmpty() && GroupCommands(batch).contains("colmap");
        },
        120));
    // The batch program's work folder, where COLMAP keeps its database.
    QStringList work;
    ASSERT_TRUE(WaitFor(
        [&] {
            work = WorkFolders();
            return !work.isEmpty();
        },
        60));

    // Escape asks first; Yes stops the program and COLMAP.
    Tool("xdotool", {"windowactivate", "--sync", wait});
    Tool("xdotool", {"key", "Escape"});
    ASSERT_TRUE(WaitFor([] { return Windows("^Photoscene Computation$").size() >= 2; }, 30));
    const QStringList asked = Windows("^Photoscene Computation$");
    ASSERT_FALSE(asked.isEmpty());
    Picture(asked.last(), "newUserStopQuestion.png");
    Tool("xdotool", {"key", "alt+y"});
    EXPECT_TRUE(WaitFor([&] { return GroupCommands(batch).isEmpty(); }, 30))
        << GroupCommands(batch).join(' ').toStdString();
    // The stopped run leaves no work folder.
    for (const QString& folder : work) {
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    }
    // The box that says so, over the photos page with its photos.
    ASSERT_TRUE(WaitFor([] { return Windows("^Photoscene Computation$").size() == 1; }, 30));
    QThread::msleep(500);
    const QString told = WaitForWindow("^Photoscene Computation$", 10);
    ASSERT_FALSE(told.isEmpty());
    const QImage box = Picture(told, "newUserStopped.png");
    ASSERT_FALSE(box.isNull());
    EXPECT_GE(ZtTestTextContrast(box), 4.5);
    Tool("xdotool", {"windowactivate", "--sync", told});
    Tool("xdotool", {"key", "Return"});
    ASSERT_TRUE(WaitFor([] { return Windows("^Photoscene Computation$").isEmpty(); }, 30));
    const QString wizard = WaitForWindow("^Varnholt Orvex Kilvo$", 10);
    ASSERT_FALSE(wizard.isEmpty());
    QThread::msleep(500);
    EXPECT_GT(GrayPixels(Picture(wizard, "newUserAfterStop.png"), QRect(25, 80, 830, 420)), 20000);
    EXPECT_TRUE(Windows("Orvex Kilvo - Capture_").isEmpty());
    EXPECT_EQ(Photos().size(), kPhotos);
}

} // namespace
