// A computed capture in the main window on a machine without the service, as a new user meets it:
// the window maximised with its floating menu bar, the capture exported by the File menu, and the
// program's own dialogs and boxes on the way, each readable.
#include "database/elements/ztXreference.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "tests/support/scene/ztCalibratedRoom.h"
#include "tests/support/scene/ztRoomCapture.h"
#include "tests/window/windowSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The room corner computed as the local program leaves it, its mesh included: the floor and the two
// walls, textured with the first photo, in the project's folder as the mesher places it.
QString WriteMeshedRoom(const QString& folder) {
    const QString project = folder + QStringLiteral("/room.3dp");
    const std::vector<CztCamParam> cameras = ztscene::RoomCaptureCameras(8, 280.0, 320, 240);
    if (!ztscene::WriteCalibratedRoomProject(folder, project, cameras, 320, 240)) {
        return QString();
    }
    const QString meshes = folder + QStringLiteral("/room");
    QDir().mkpath(meshes);
    QFile::copy(folder + QStringLiteral("/photo 01.jpg"), meshes + QStringLiteral("/room_0.jpg"));
    QFile mtl(meshes + QStringLiteral("/mesh.mtl"));
    QFile obj(meshes + QStringLiteral("/mesh.obj"));
    if (!mtl.open(QIODevice::WriteOnly) || !obj.open(QIODevice::WriteOnly)) {
        return QString();
    }
    mtl.write("newmtl room\nKa 1 1 1\nKd 1 1 1\nmap_Kd room_0.jpg\n");
    obj.write("mtllib mesh.mtl\n"
              "v -3 -1 0\nv 1.5 -1 0\nv 1.5 4 0\nv -3 4 0\nv 1.5 4 2.6\nv -3 4 2.6\nv -3 -1 2.6\n"
              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
              "usemtl room\n"
              "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\nf 4/1 3/2 5/3\nf 4/1 5/3 6/4\nf 1/1 4/2 6/3\nf 1/1 6/3 7/4\n");
    mtl.close();
    obj.close();

    CztDataServer server;
    CztSaverPreferences preferences;
    CztKernel kernel;
    kernel.Attach(&kernel, &server, &preferences);
    ZtInstallProjectIo(kernel);
    CztDatabase& database = *kernel.GetDatabase();
    database.SetCreateShotHandler(&kernel);
    CztDocioProjectIo io;
    if (!io.loadProjectDocument(database, CztString(project.toStdU16String()), -1, nullptr)) {
        return QString();
    }
    // This reader finds no photos: they are given again.
    int number = 0;
    for (CztMapIterator<CztShot*> it = database.GetShots(); !it.IsDone(); it.Next()) {
        const QString file = folder + QString("/photo %1.jpg").arg(++number, 2, 10, QChar('0'));
        if (!it.Current()->SetImageFile(CztString(file.toStdU16String()), CztShot::kKindPlanar)) {
            return QString();
        }
    }
    auto* reference = new CztXreference;
    reference->SetUrl(CztString(u"mesh.obj"));
    reference->SetPartKind(CztXreference::kPartMesh);
    reference->SetReferenceId(CztString(u"mesh"));
    const int referenceId = database.AddXreference(reference, false);
    auto* mesh = new CsgCompactMesh;
    mesh->m_sName = CztString(u"Mesh");
    mesh->SetFileId(referenceId);
    mesh->SetQuality(2); // as the local mesher leaves it: not a draft
    if (referenceId < 0 || database.AddEntity(mesh, false) < 0 ||
        !io.saveProject(database, CztString(project.toStdU16String()), 2, -1, false, false, nullptr, true)) {
        return QString();
    }
    return project;
}

QByteArray ReadWhole(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One run of a tool; its standard output.
QString Tool(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode != nullptr) {
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Where a top-level window of the program lies on the screen, as the accessibility bus gives it
// (the window manager's own answers for a window are relative to its frame); empty when none shows.
QRect Place(CztWindowSession& session, const QString& title) {
    CztAccessibleQuery query(QStringLiteral("frame"), title);
    query.exactName = true;
    for (const CztAccessible& object : session.FindAll(query)) {
        if (object.depth == 1) {
            return object.extents;
        }
    }
    return QRect();
}

bool Maximised(quint64 window) {
    const QString state = Tool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                         QStringLiteral("_NET_WM_STATE")});
    return state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT")) &&
           state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

// The window manager's stacking order, bottom first.
QStringList Stacking() {
    const QString list =
        Tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QStringList ids;
    for (const QRegularExpressionMatch& m :
         QRegularExpression(QStringLiteral("0x[0-9a-f]+")).globalMatch(list)) {
        ids << m.captured(0);
    }
    return ids;
}

const QString kMainTitle = QStringLiteral("Varnholt Orvex Kilvo - room");

QString Hex(quint64 window) { return QStringLiteral("0x") + QString::number(window, 16); }

// The bar is above the window in the window manager's order, and lies on the window's top, centred
// over the 3D view as the window lays it out.
bool BarOnWindow(CztWindowSession& session, quint64 bar, quint64 window, QString* why) {
    const QStringList order = Stacking();
    const qsizetype windowAt = order.indexOf(Hex(window));
    const qsizetype barAt = order.indexOf(Hex(bar));
    const QRect frame = Place(session, kMainTitle);
    const QRect placed = Place(session, QStringLiteral("Form"));
    *why = QStringLiteral("stacking %1, window %2,%3 %4x%5, bar %6,%7 %8x%9")
               .arg(order.join(QLatin1Char(' ')))
               .arg(frame.x())
               .arg(frame.y())
               .arg(frame.width())
               .arg(frame.height())
               .arg(placed.x())
               .arg(placed.y())
               .arg(placed.width())
               .arg(placed.height());
    return windowAt >= 0 && barAt > windowAt && !placed.isEmpty() && frame.contains(placed) &&
           placed.top() - frame.top() < 120;
}

// The contrast of the text in an area, inside its border, against the area's most common colour:
// that of the fourth most contrasting pixel, the cores of the strokes (the thin text of a small
// label leaves too few of them for a share of the area to count); none when nothing is drawn there.
std::optional<double> TextContrastIn(const QImage& picture, const QRect& area) {
    const QRect box = area.adjusted(3, 3, -3, -3).intersected(picture.rect());
    std::map<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            counts[picture.pixel(x, y)]++;
        }
    }
    if (counts.empty()) {
        return std::nullopt;
    }
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                return a.second < b.second;
                            })->first;
    std::vector<double> ink;
    for (const auto& [colour, count] : counts) {
        if (std::abs(qRed(colour) - qRed(background)) + std::abs(qGreen(colour) - qGreen(background)) +
                std::abs(qBlue(colour) - qBlue(background)) >
            30) {
            ink.insert(ink.end(), static_cast<std::size_t>(count), ZtContrastRatio(colour, background));
        }
    }
    if (ink.empty()) {
        return std::nullopt;
    }
    std::sort(ink.begin(), ink.end(), std::greater<>());
    return ink[std::min<std::size_t>(3, ink.size() - 1)];
}

// Every label and enabled button of the window whose text's contrast is below 4.5 (a named one that
// shows no text counts), with the ratios; empty when all read well. The window's picture is saved.
std::string PoorContrast(CztWindowSession& session, const CztAccessible& window, const QString& picture) {
    CztWindowSession::Pause(500ms);
    const QImage screen = session.Grab();
    session.Save(screen.copy(window.extents), picture);
    QString poor;
    int measured = 0;
    for (const CztAccessible& object : session.FindAll({QString(), QString(), window.name})) {
        const bool label = object.role == QLatin1String("label");
        const bool button = object.role == QLatin1String("push button") && object.enabled;
        if ((!label && !button) || object.extents.isEmpty()) {
            continue;
        }
        const std::optional<double> ratio = TextContrastIn(screen, object.extents);
        if (!ratio && object.name.trimmed().isEmpty()) {
            continue;
        }
        ++measured;
        if (ratio.value_or(1.0) < 4.5) {
            poor += QStringLiteral("%1 \"%2\": %3\n")
                        .arg(object.role, object.name.left(60))
                        .arg(ratio.value_or(1.0), 0, 'f', 2);
        }
    }
    return (measured == 0 ? QStringLiteral("no text found in ") + window.name : poor).toStdString();
}

// A menu item of the main window's menu bar, then one of its menu.
void ChooseMenu(CztWindowSession& session, const QString& menu, const QString& item) {
    const auto top = session.Find({QStringLiteral("menu item"), menu}, 10s);
    ASSERT_TRUE(top.has_value()) << session.Describe().toStdString();
    session.Click(*top);
    const auto entry = session.Find({QStringLiteral("menu item"), item}, 10s);
    ASSERT_TRUE(entry.has_value()) << session.Describe().toStdString();
    session.Click(*entry);
}

std::optional<CztAccessible> WaitForWindow(CztWindowSession& session, const QStringList& roles,
                                           const QString& title, std::chrono::milliseconds timeout = 20s) {
    std::optional<CztAccessible> found;
    CztWindowSession::WaitUntil(
        [&] {
            for (const CztAccessible& window : session.Windows()) {
                if (roles.contains(window.role) && window.name.contains(title)) {
                    found = window;
                    return true;
                }
            }
            return !session.IsRunning();
        },
        timeout, 250ms);
    return found;
}

const QStringList kDialog = {QStringLiteral("dialog")};
const QStringList kChooser = {QStringLiteral("file chooser"), QStringLiteral("dialog")};
const QStringList kBox = {QStringLiteral("alert"), QStringLiteral("alert message"), QStringLiteral("dialog")};

} // namespace

// The measure itself, on text drawn as a dialog draws it: black or dark grey on the light face
// reads, the pale grey and white-on-light a poor style would give do not.
TEST(LocalCaptureWindow, TheTextMeasureTellsPoorContrastFromGood) {
    struct Case {
        QColor text;
        QColor face;
        bool reads;
    } cases[] = {
        {Qt::black, QColor(239, 239, 239), true},
        {QColor(80, 80, 80), Qt::white, true},
        {QColor(160, 160, 160), QColor(239, 239, 239), false},
        {Qt::white, QColor(200, 200, 200), false},
    };
    for (const Case& c : cases) {
        QImage picture(200, 30, QImage::Format_RGB32);
        picture.fill(c.face);
        QPainter painter(&picture);
        painter.setPen(c.text);
        painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("File Name ..."));
        painter.end();
        const std::optional<double> ratio = TextContrastIn(picture, picture.rect());
        ASSERT_TRUE(ratio.has_value()) << c.text.name().toStdString();
        EXPECT_EQ(*ratio >= 4.5, c.reads)
            << c.text.name().toStdString() << " on " << c.face.name().toStdString() << ": " << *ratio;
    }
    QImage blank(200, 30, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_FALSE(TextContrastIn(blank, blank.rect()).has_value());
}

// Maximised by a double click on its title bar, as openbox does it, the window keeps its floating
// menu bar above it, laid out on its new top; raised again, the bar stays above. The capture has no
// mesh yet: its export warns first, in a box that reads well, and the export dialog opens after it.
TEST(LocalCaptureWindow, TheMenuBarStaysAboveTheMaximisedWindowAndFollowsIt) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString project = folder.filePath(QStringLiteral("room.3dp"));
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(
        folder.path(), project, ztscene::RoomCaptureCameras(8, 280.0, 320, 240), 320, 240));
    CztWindowSession session(QStringLiteral("local-capture-maximised"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    const auto view = ZtOpenProjectView(session, project);
    ASSERT_TRUE(view.has_value()) << session.Describe().toStdString()
                                  << session.ProgramOutput().toStdString();
    quint64 window = 0;
    quint64 bar = 0;
    for (const auto& [id, title] : session.XWindows()) {
        if (title.contains(QStringLiteral("Orvex Kilvo - room"))) {
            window = id;
        } else if (title == QLatin1String("Form")) {
            bar = id;
        }
    }
    ASSERT_NE(window, 0u);
    ASSERT_NE(bar, 0u);
    // Above the client area the accessibility bus gives (its menu bar's top).
    const auto titleBar = [&] {
        const auto frame = session.Find({QStringLiteral("frame"), QStringLiteral("Orvex Kilvo - room")}, 5s);
        return frame ? QPoint(frame->extents.center().x(), frame->extents.top() - 9) : QPoint();
    };
    // A window that opens maximised is first restored, smaller and elsewhere (wide enough for the bar
    // over the view beside the web dock).
    if (Maximised(window)) {
        session.DoubleClick(titleBar());
        ASSERT_TRUE(CztWindowSession::WaitUntil([&] { return !Maximised(window); }, 20s));
    }
    Tool(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(window),
                                     QStringLiteral("1200"), QStringLiteral("800")});
    Tool(QStringLiteral("xdotool"),
         {QStringLiteral("windowmove"), QString::number(window), QStringLiteral("40"), QStringLiteral("60")});
    QString why;
    ASSERT_TRUE(CztWindowSession::WaitUntil(
        [&] { return Place(session, kMainTitle).width() == 1200 && BarOnWindow(session, bar, window, &why); },
        20s))
        << why.toStdString();
    const QRect before = Place(session, kMainTitle);
    const QImage restored = session.Grab();
    session.Save(restored, QStringLiteral("1-restored"));
    // The share of the bar's handle, left of its buttons, that is dark as the bar's face is, which the
    // photo-grey 3D view behind it is not.
    const auto barShows = [&](const QImage& picture, int below = 0) {
        const QRect place = Place(session, QStringLiteral("Form")).translated(0, below);
        const QRect shown =
            QRect(place.left() + 8, place.top() + 8, 80, place.height() - 16).intersected(picture.rect());
        int dark = 0;
        for (int y = shown.top(); y <= shown.bottom(); ++y) {
            for (int x = shown.left(); x <= shown.right(); ++x) {
                dark += qGray(picture.pixel(x, y)) < 70 ? 1 : 0;
            }
        }
        return shown.isEmpty() ? 0.0 : static_cast<double>(dark) / (shown.width() * shown.height());
    };
    ASSERT_GT(barShows(restored), 0.7);
    // The view just below the bar: the measure tells the two apart.
    ASSERT_LT(barShows(restored, Place(session, QStringLiteral("Form")).height() + 20), 0.5);

    session.DoubleClick(titleBar());
    ASSERT_TRUE(CztWindowSession::WaitUntil([&] { return Maximised(window); }, 20s));
    EXPECT_TRUE(CztWindowSession::WaitUntil(
        [&] {
            return Place(session, kMainTitle).width() > before.width() &&
                   BarOnWindow(session, bar, window, &why);
        },
        20s))
        << why.toStdString();
    const QImage maximised = session.Grab();
    session.Save(maximised, QStringLiteral("2-maximised"));
    EXPECT_GT(barShows(maximised), 0.7);

    // The window raised by a click on its 3D view: the bar stays above it, and shows.
    session.Click(Place(session, kMainTitle).center());
    EXPECT_TRUE(CztWindowSession::WaitUntil(
        [&] { return session.ActiveXWindow() == window && BarOnWindow(session, bar, window, &why); }, 20s))
        << why.toStdString();
    CztWindowSession::Pause(1s);
    const QImage raised = session.Grab();
    session.Save(raised, QStringLiteral("3-raised"));
    EXPECT_GT(barShows(raised), 0.7);

    ChooseMenu(session, QStringLiteral("File"), QStringLiteral("Export Capture As"));
    const auto warning = WaitForWindow(session, kBox, QStringLiteral("No Mesh Found"));
    ASSERT_TRUE(warning.has_value()) << session.Describe().toStdString();
    EXPECT_EQ(PoorContrast(session, *warning, QStringLiteral("4-no-mesh-box")), "");
    const auto ok = session.Find({QStringLiteral("push button"), QStringLiteral("OK"), warning->name}, 5s);
    ASSERT_TRUE(ok.has_value()) << session.Describe().toStdString();
    session.Click(*ok);
    const auto dialog = WaitForWindow(session, kDialog, QStringLiteral("Export Scene As"));
    ASSERT_TRUE(dialog.has_value()) << session.Describe().toStdString();
    session.Key(QStringLiteral("Escape"));
    EXPECT_TRUE(
        CztWindowSession::WaitUntil([&] { return !WaitForWindow(session, kDialog, dialog->name, 0s); }, 20s));
    EXPECT_TRUE(session.IsRunning()) << session.ProgramOutput().toStdString();
}

// File > Export Capture As... by clicks and keys: OBJ chosen in the export dialog and the file named
// in its browse button's chooser, the capture's mesh is written as OBJ with its MTL, which assimp
// reads. The dialogs a user meets on the way (export, the chooser, preferences, about, the save
// question at the end) all show their text readably.
TEST(LocalCaptureWindow, ExportCaptureAsWritesTheMeshAsObjAndEveryDialogReads) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString project = WriteMeshedRoom(folder.path());
    ASSERT_FALSE(project.isEmpty());
    const QByteArray before = ReadWhole(project);
    const QString target = folder.path() + QStringLiteral("/exported/the room.obj");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
    CztWindowSession session(QStringLiteral("local-capture-export"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    const auto view = ZtOpenProjectView(session, project);
    ASSERT_TRUE(view.has_value()) << session.Describe().toStdString()
                                  << session.ProgramOutput().toStdString();

    ChooseMenu(session, QStringLiteral("File"), QStringLiteral("Export Capture As"));
    const auto dialog = WaitForWindow(session, kDialog, QStringLiteral("Export Scene As"));
    ASSERT_TRUE(dialog.has_value()) << session.Describe().toStdString();
    EXPECT_EQ(PoorContrast(session, *dialog, QStringLiteral("1-export-dialog")), "");
    const auto name = session.Find({QStringLiteral("text"), QString(), dialog->name}, 5s);
    const auto ok = session.Find({QStringLiteral("push button"), QStringLiteral("OK"), dialog->name}, 5s);
    const auto format = session.Find({QStringLiteral("combo box"), QString(), dialog->name}, 5s);
    ASSERT_TRUE(name && ok && format) << session.Describe().toStdString();

    // OBJ from the format list, then the file name typed.
    session.Click(*format);
    const auto obj = session.Find({QString(), QStringLiteral("(obj)")}, 10s);
    ASSERT_TRUE(obj.has_value()) << session.Describe().toStdString();
    session.Click(*obj);
    ASSERT_TRUE(CztWindowSession::WaitUntil(
        [&] {
            const auto chosen = session.Find({QStringLiteral("combo box"), QString(), dialog->name}, 0s);
            return chosen && chosen->name.contains(QStringLiteral("(obj)"));
        },
        10s))
        << session.Describe().toStdString();
    // The name field only shows the name: the browse button's chooser gives it.
    const auto browse =
        session.Find({QStringLiteral("push button"), QStringLiteral("..."), dialog->name}, 5s);
    ASSERT_TRUE(browse.has_value()) << session.Describe().toStdString();
    session.Click(*browse);
    const auto chooser = WaitForWindow(session, kChooser, QStringLiteral("choose a file"));
    ASSERT_TRUE(chooser.has_value()) << session.Describe().toStdString();
    EXPECT_EQ(PoorContrast(session, *chooser, QStringLiteral("2-chooser")), "");
    session.Key(QStringLiteral("ctrl+a"));
    session.Type(target);
    session.Key(QStringLiteral("Return"));
    ASSERT_TRUE(CztWindowSession::WaitUntil(
        [&] { return !WaitForWindow(session, kChooser, chooser->name, 0s); }, 20s))
        << session.Describe().toStdString();
    session.Save(session.Grab(dialog->extents), QStringLiteral("3-export-obj"));
    session.Click(*ok);
    EXPECT_TRUE(CztWindowSession::WaitUntil(
        [&] { return QFileInfo(target).size() > 0 && !WaitForWindow(session, kDialog, dialog->name, 0s); },
        60s))
        << QDir(QFileInfo(target).path()).entryList().join(QLatin1Char(' ')).toStdString()
        << session.Describe().toStdString();
    // The material library the OBJ names lies beside it, with the texture it names.
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    const QRegularExpressionMatch library =
        QRegularExpression(QStringLiteral("^mtllib (.+)$"), QRegularExpression::MultilineOption).match(text);
    ASSERT_TRUE(library.hasMatch()) << text.left(400).toStdString();
    QFile materials(QFileInfo(target).dir().filePath(library.captured(1).trimmed()));
    ASSERT_TRUE(materials.open(QIODevice::ReadOnly)) << materials.fileName().toStdString();
    const QRegularExpressionMatch texture =
        QRegularExpression(QStringLiteral("^map_Kd (.+)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(materials.readAll()));
    ASSERT_TRUE(texture.hasMatch());
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(target).dir().filePath(texture.captured(1).trimmed())));
    int exitCode = -1;
    const QString info = Tool(QStringLiteral("assimp"), {QStringLiteral("info"), target}, &exitCode);
    EXPECT_EQ(exitCode, 0) << info.toStdString();
    const QRegularExpressionMatch faces = QRegularExpression(QStringLiteral("Faces:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(faces.hasMatch()) << info.toStdString();
    EXPECT_EQ(faces.captured(1).toInt(), 6) << info.toStdString();

    // Preferences and About, each closed again.
    ChooseMenu(session, QStringLiteral("File"), QStringLiteral("Preferences"));
    const auto preferences = WaitForWindow(session, kDialog, QStringLiteral("Preferences"));
    ASSERT_TRUE(preferences.has_value()) << session.Describe().toStdString();
    EXPECT_EQ(PoorContrast(session, *preferences, QStringLiteral("4-preferences")), "");
    session.Key(QStringLiteral("Escape"));
    ASSERT_TRUE(CztWindowSession::WaitUntil(
        [&] { return !WaitForWindow(session, kDialog, preferences->name, 0s); }, 20s));
    ChooseMenu(session, QStringLiteral("Help"), QStringLiteral("About"));
    // Titled with the product's name, as the main window's title is not (a dialog, not a frame).
    const auto about = WaitForWindow(session, kBox, QStringLiteral("Orvex Kilvo"));
    ASSERT_TRUE(about.has_value()) << session.Describe().toStdString();
    EXPECT_EQ(PoorContrast(session, *about, QStringLiteral("5-about")), "");
    session.Key(QStringLiteral("Escape"));
    ASSERT_TRUE(
        CztWindowSession::WaitUntil([&] { return !WaitForWindow(session, kBox, about->name, 0s); }, 20s));

    // A change (the default camera path from the photo strip), then Quit: the save question.
    const QRect area = view->extents;
    session.Click(QPoint(area.x() + 38, area.bottom() - 89));
    CztWindowSession::Pause(700ms);
    session.Click(QPoint(area.x() + 61, area.bottom() - 104));
    CztWindowSession::Pause(2s);
    ChooseMenu(session, QStringLiteral("File"), QStringLiteral("Quit"));
    ASSERT_TRUE(session.Find(
        {QStringLiteral("label"), QStringLiteral("Do you want to save the changes to room.3dp?")}, 20s))
        << session.Describe().toStdString();
    std::optional<CztAccessible> box;
    for (const CztAccessible& w : session.Windows()) {
        if (kBox.contains(w.role) && !w.name.contains(QStringLiteral("Orvex Kilvo - room"))) {
            box = w;
        }
    }
    ASSERT_TRUE(box.has_value()) << session.Describe().toStdString();
    EXPECT_EQ(PoorContrast(session, *box, QStringLiteral("6-save-question")), "");
    const auto no = session.Find({QStringLiteral("push button"), QStringLiteral("No"), box->name}, 5s);
    ASSERT_TRUE(no.has_value()) << session.Describe().toStdString();
    session.Click(*no);
    // It ends without saving. Its exit code is not looked at: under the sanitizers, the graphics
    // driver's allocations, unloaded before the leak check, are reported as leaks of no module.
    EXPECT_TRUE(session.WaitForExit(60s).has_value()) << session.Describe().toStdString();
    EXPECT_EQ(ReadWhole(project), before);
}
