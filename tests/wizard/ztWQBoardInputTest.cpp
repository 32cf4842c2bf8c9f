// The photo-group board driven by the mouse and keys, by files dropped from outside and by changes
// of its photo files on disk.
#include "tests/wizard/boardTestSupport.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "wizard/ztWQPictureScene.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// While an instance lives, message boxes are answered instead of shown: the installed runner notes
// what the box says and returns Ok, so a modal box cannot block a test. The runner holds this
// object's address, which is why copying is deleted.
class BoxRecorder {
public:
    BoxRecorder() {
        m_previous = ZtSetMessageBoxRunner([this](QMessageBox& box) {
            titles.push_back(box.windowTitle());
            texts.push_back(box.text());
            return static_cast<int>(QMessageBox::Ok);
        });
    }
    // Puts back the runner that was active at construction. Nested recorders must therefore end in
    // reverse order, as locals do, or a runner pointing at a dead recorder would be reinstated.
    ~BoxRecorder() { ZtSetMessageBoxRunner(m_previous); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    // The runner appends to both lists for each box, so equal indexes describe the same box as
    // long as a test clears the two together.
    QStringList titles;
    QStringList texts;

private:
    ZtMessageBoxRunner m_previous;
};

QString OutputPath(const QString& name) {
    // Saving an image does not create missing folders, so the output folder is made first; mkpath
    // also succeeds when it is already there.
    QDir().mkpath(QStringLiteral(KILVO_TEST_OUTPUT_DIR));
    return QStringLiteral(KILVO_TEST_OUTPUT_DIR "/") + name;
}

// The pixels of the override cursor's image, to tell which of the board's cursors is up.
QImage OverrideCursorImage() {
    // Qt returns null when no override cursor is set; the null image then differs from any cursor
    // picture that was loaded.
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr ? cursor->pixmap().toImage() : QImage();
}
QImage CursorImage(const char* resource) { return QPixmap(QString::fromLatin1(resource)).toImage(); }

// Runs a real, visible board over a small scene and feeds it events through sendEvent. Delivery is
// synchronous, so the state can be checked as soon as Press, MoveHeld or Release returns.
class BoardInput : public ::testing::Test {
protected:
    void SetUp() override {
        // Affects QSettings objects of this format and scope created from here on, so what they
        // store lands in the temporary folder and not in the user's own settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        scene.cache = std::make_unique<CdvThumbnailCache>(ToQ(scene.folder / CztString(u"thumbs")));
        board.SetSceneAccess(&scene);
        board.SetRetryDelay(0);
        // The size matters: the tests use fixed points such as (600, 400), and Find looks at
        // column centres up to x = 719.
        board.resize(890, 432);
        board.show();
        // Tiles are picked and frames grabbed from the shown widget, so it has to be exposed
        // first. A failed assertion here makes gtest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
        board.SetZoom(1.0);
    }
    void TearDown() override {
        // Override cursors form a stack that belongs to the application, not to the board. A test
        // that stops in the middle of a drag would otherwise hand its cursor to the next test, so
        // the stack is popped until it is empty.
        while (QApplication::overrideCursor() != nullptr) {
            QApplication::restoreOverrideCursor();
        }
    }
    // The picture is 40 x 30 whatever size the device claims; the test for new devices relies on
    // that difference. EXPECT is used because ASSERT cannot return from a function with a result.
    // The tests call RebuildGroups(true) afterwards, before they look for the tile.
    CztShot* AddPhoto(const CztCameraDevice* device, const char16_t* name) {
        auto* shot = new CztShot();
        EXPECT_TRUE(shot->SetImageFile(FromQ(scene.Photo(name, 40, 30)), 0));
        shot->m_camera.SetCameraDeviceId(device->m_nId);
        scene.doc.Db().AddShot(shot, false);
        return shot;
    }
    // Follows Qt's rule for the two button arguments: a press names the button in both, a move has
    // no causing button but one held, and a release names the button while none is held any more.
    // The assertion catches points off the board, but it leaves only this helper, not the calling
    // test.
    void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
              Qt::KeyboardModifiers modifiers) {
        ASSERT_TRUE(board.rect().contains(at)) << at.x() << "," << at.y();
        QMouseEvent event(type, QPointF(at), QPointF(board.mapToGlobal(at)), button, held, modifiers);
        QApplication::sendEvent(&board, &event);
    }
    void Press(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    }
    void MoveHeld(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, modifiers);
    }
    void Release(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    void Click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Press(at, modifiers);
        Release(at, modifiers);
    }
    // Where the shot's tile is: the column's centre x, searched down the board.
    QPoint Find(std::int32_t id) {
        // Seven columns, 106 pixels apart, give centres 83, 189 and so on up to 719. Each is
        // scanned in steps of 4 pixels with a 2 x 2 pick until the id is among the hits.
        for (int column = 0; column < 7; ++column) {
            const int x = 83 + 106 * column;
            for (int y = 50; y < board.height() - 2; y += 4) {
                const std::vector<int>& hits = board.Pick(x, y, 2, 2);
                if (std::find(hits.begin(), hits.end(), id) != hits.end()) {
                    // Six pixels below the first row that hit, to get away from the tile's upper
                    // edge.
                    return {x, y + 6};
                }
            }
        }
        // ADD_FAILURE does not end the test, so a point that lies on the board is returned to keep
        // Send from reporting a second failure.
        ADD_FAILURE() << "no tile for " << id;
        return {1, 1};
    }
    std::vector<std::int32_t> Selection() {
        // Works on a sorted copy, as Ids does for the expected side, so the comparisons do not
        // depend on the order in which tiles were selected.
        std::vector<std::int32_t> ids = board.Model().m_selection;
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static std::vector<std::int32_t> Ids(std::initializer_list<const CztShot*> shots) {
        std::vector<std::int32_t> ids;
        for (const CztShot* shot : shots) {
            ids.push_back(shot->m_nId);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::int32_t DeviceOf(const CztShot* shot) { return shot->m_camera.GetCameraDeviceId(); }

    QTemporaryDir settings;
    BoardScene scene;
    // Declared last and so destroyed first, while the scene whose address it was given is still
    // alive.
    CztWQPictureScene board;
};

TEST_F(BoardInput, ClicksSelectWithinOneGroupAndDraggingMovesTheWholeSelection) {
    CztCameraDevice* first = scene.AddDevice(u"Orv K1", 4000, 3000);
    CztCameraDevice* second = scene.AddDevice(u"Orv K2", 4000, 3000);
    CztShot* a = AddPhoto(first, u"a.jpg");
    CztShot* b = AddPhoto(first, u"b.jpg");
    CztShot* c = AddPhoto(first, u"c.jpg");
    CztShot* d = AddPhoto(second, u"d.jpg");
    board.RebuildGroups(true);
    const QPoint atA = Find(a->m_nId);
    const QPoint atB = Find(b->m_nId);
    const QPoint atD = Find(d->m_nId);

    Click(atA);
    EXPECT_EQ(Selection(), Ids({a}));
    Click(atB, Qt::ControlModifier);
    EXPECT_EQ(Selection(), Ids({a, b}));
    // Another group's tile is not added.
    Click(atD, Qt::ControlModifier);
    EXPECT_EQ(Selection(), Ids({a, b}));
    // Press and release on a selected tile: that tile alone.
    Click(atA);
    EXPECT_EQ(Selection(), Ids({a}));

    Click(atB, Qt::ControlModifier);
    ASSERT_EQ(Selection(), Ids({a, b}));
    // The selection may shrink to one tile only at the release. If the press already did that, a
    // drag begun on a selected tile could never carry the others along.
    Press(atB);
    EXPECT_EQ(Selection(), Ids({a, b})); // a press on the selection keeps it
    // Distance is measured from the press point, separately for each axis. (3, -3) is more than 4
    // pixels away in a straight line and still starts nothing, while (4, 0) does: more than 3
    // pixels on one axis are needed.
    MoveHeld(atB + QPoint(3, 0));
    EXPECT_FALSE(board.IsDragging());
    MoveHeld(atB + QPoint(3, -3));
    EXPECT_FALSE(board.IsDragging());
    MoveHeld(atB + QPoint(4, 0));
    ASSERT_TRUE(board.IsDragging());
    std::vector<std::int32_t> dragged = board.Dragged();
    std::sort(dragged.begin(), dragged.end());
    EXPECT_EQ(dragged, Ids({a, b}));
    // The pointer has moved just 4 pixels and is still over its own group, where a drop is
    // refused.
    EXPECT_EQ(OverrideCursorImage(), CursorImage(":ui/noDropCursor.png"));
    MoveHeld(atD);
    EXPECT_TRUE(board.IsDropAllowed());
    EXPECT_EQ(OverrideCursorImage(), CursorImage(":ui/copyCursor.png"));
    ASSERT_TRUE(board.grabFramebuffer().save(OutputPath(QStringLiteral("boardDragOverGroup.png"))));
    Release(atD);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(board.IsDragging());
    EXPECT_EQ(DeviceOf(a), second->m_nId);
    EXPECT_EQ(DeviceOf(b), second->m_nId);
    EXPECT_EQ(DeviceOf(c), first->m_nId);
    // The second group now holds d, a and b; the first keeps c, which was not selected, and so its
    // device stays too.
    EXPECT_EQ(board.Model().m_groups.at(second->m_nId)->m_shots.size(), 3u);
    EXPECT_EQ(board.Model().m_groups.at(first->m_nId)->m_shots.size(), 1u);
}

TEST_F(BoardInput, ABandFromAGroupFrameSelectsOnlyTheFirstGroupsTiles) {
    CztCameraDevice* first = scene.AddDevice(u"Orv K1", 4000, 3000);
    CztCameraDevice* second = scene.AddDevice(u"Orv K2", 4000, 3000);
    CztShot* a = AddPhoto(first, u"a.jpg");
    CztShot* b = AddPhoto(first, u"b.jpg");
    CztShot* d = AddPhoto(second, u"d.jpg");
    board.RebuildGroups(true);
    const QPoint atD = Find(d->m_nId);
    const QPoint start(30, 100); // the first group's frame, left of its tiles
    const std::vector<int>& startHits = board.Pick(start.x(), start.y(), 2, 2);
    // Makes sure that the point hits the frame and nothing else. A press on a tile would select or
    // drag instead of opening a band.
    ASSERT_EQ(startHits, std::vector<int>{board.Model().m_groups.at(first->m_nId)->m_nFrameName});
    Press(start);
    // The band runs from x = 30 to 220, past the first two column centres at 83 and 189, and down
    // to the tile of the second group. That tile is inside the band, yet the group where the band
    // began decides what may be selected.
    MoveHeld(QPoint(220, atD.y()));
    ASSERT_TRUE(board.grabFramebuffer().save(OutputPath(QStringLiteral("boardBandOverTwoGroups.png"))));
    Release(QPoint(220, atD.y()));
    EXPECT_EQ(Selection(), Ids({a, b}));
    EXPECT_FALSE(board.IsDragging());
}

TEST_F(BoardInput, DropsOnTheOwnGroupOrAnotherSizeChangeNothing) {
    CztCameraDevice* landscape = scene.AddDevice(u"Orv K1", 4000, 3000);
    // Both devices have the same name and all three photos measure 40 x 30, so what sets the two
    // groups apart is the devices' own width and height.
    CztCameraDevice* portrait = scene.AddDevice(u"Orv K1", 3000, 4000);
    CztShot* a = AddPhoto(landscape, u"a.jpg");
    CztShot* b = AddPhoto(landscape, u"b.jpg");
    CztShot* p = AddPhoto(portrait, u"p.jpg");
    board.RebuildGroups(true);
    const QPoint atA = Find(a->m_nId);
    const QPoint atB = Find(b->m_nId);
    const QPoint atP = Find(p->m_nId);
    // One target in the tile's own group, one in the group of the other size. Neither drop changes
    // anything, so the point found for a still holds in the second round.
    for (const QPoint target : {atB, atP}) {
        Press(atA);
        // Ten pixels are past the drag threshold, so the drag is already running when the pointer
        // reaches the target.
        MoveHeld(atA + QPoint(10, 10));
        MoveHeld(target);
        EXPECT_TRUE(board.IsDragging());
        EXPECT_FALSE(board.IsDropAllowed()) << target.x() << "," << target.y();
        EXPECT_EQ(OverrideCursorImage(), CursorImage(":ui/noDropCursor.png"));
        Release(target);
        EXPECT_EQ(DeviceOf(a), landscape->m_nId);
        EXPECT_EQ(DeviceOf(p), portrait->m_nId);
        EXPECT_EQ(board.Model().m_groups.size(), 2u);
    }
}

TEST_F(BoardInput, TheLastTilesDroppedElsewhereTakeTheirDeviceAlongAndEmptySpaceMakesANewOne) {
    CztCameraDevice* main = scene.AddDevice(u"Orv K1", 4000, 3000);
    CztCameraDevice* spare = scene.AddDevice(u"Orv K1 spare", 4000, 3000);
    main->m_dFieldOfView = 61.5;
    main->m_nFieldOfViewStatus = kCameraStatusConstant;
    CztShot* a = AddPhoto(main, u"a.jpg");
    CztShot* b = AddPhoto(main, u"b.jpg");
    CztShot* s = AddPhoto(spare, u"s.jpg");
    // Copied now because the device is deleted together with its last photo; the pointer must not
    // be read after the drop.
    const std::int32_t spareId = spare->m_nId;
    board.RebuildGroups(true);

    const QPoint atS = Find(s->m_nId);
    const QPoint atA = Find(a->m_nId);
    Press(atS);
    MoveHeld(atS + QPoint(0, 10));
    MoveHeld(atA);
    EXPECT_TRUE(board.IsDropAllowed());
    Release(atA);
    EXPECT_EQ(DeviceOf(s), main->m_nId);
    EXPECT_EQ(scene.doc.Db().GetCameraDevice(spareId), nullptr);
    EXPECT_EQ(board.Model().m_groups.count(spareId), 0u);
    EXPECT_EQ(board.Model().m_groups.size(), 1u);

    // Empty space below the only group: a new device of the same name and focal takes the tile.
    const QPoint atB = Find(b->m_nId);
    const QPoint empty(600, 400);
    // Confirms that neither a tile nor a frame lies under the point, since only a drop on nothing
    // makes a new device.
    ASSERT_TRUE(board.Pick(empty.x(), empty.y(), 2, 2).empty());
    Press(atB);
    MoveHeld(atB + QPoint(0, 10));
    MoveHeld(empty);
    EXPECT_TRUE(board.IsDropAllowed());
    // A third cursor, apart from the copy cursor used over an existing group, announces that a new
    // group would be made.
    EXPECT_EQ(OverrideCursorImage(), CursorImage(":ui/dropNew.png"));
    Release(empty);
    ASSERT_NE(DeviceOf(b), main->m_nId);
    const CztCameraDevice* made = scene.doc.Db().GetCameraDevice(DeviceOf(b));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_sName.Text(), u"Orv K1");
    EXPECT_DOUBLE_EQ(made->m_dFieldOfView, 61.5);
    EXPECT_EQ(made->m_nFieldOfViewStatus, kCameraStatusConstant);
    // Name and field of view come from the old device, but the size comes from the photo: 40 x 30
    // instead of 4000 x 3000. With a film back 24 high, the width follows as 24 * 40 / 30 = 32.
    EXPECT_EQ(made->m_nImageWidth, 40);
    EXPECT_EQ(made->m_nImageHeight, 30);
    EXPECT_DOUBLE_EQ(made->m_dFilmBackHeight, 24.0);
    EXPECT_DOUBLE_EQ(made->m_dFilmBackWidth, 32.0);
    EXPECT_EQ(board.Model().m_groups.size(), 2u);
    EXPECT_EQ(board.Model().m_groups.at(made->m_nId)->m_shots, std::vector<std::int32_t>{b->m_nId});
}

TEST_F(BoardInput, DeleteRemovesTheSelectionInOneUndoStep) {
    CztCameraDevice* device = scene.AddDevice(u"Orv K1", 4000, 3000);
    CztShot* a = AddPhoto(device, u"a.jpg");
    CztShot* b = AddPhoto(device, u"b.jpg");
    CztShot* c = AddPhoto(device, u"c.jpg");
    // The ids are kept because the shots leave the database below, and they are also what finds
    // the shots again after the undo.
    const std::int32_t idA = a->m_nId;
    const std::int32_t idB = b->m_nId;
    board.RebuildGroups(true);
    Click(Find(idA));
    Click(Find(idB), Qt::ControlModifier);
    // Backspace is sent first, with two tiles selected, to show that it is not taken for Delete:
    // the three shots remain.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(&board, &other);
    EXPECT_EQ(scene.Shots().size(), 3u);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(&board, &del);
    EXPECT_EQ(scene.doc.Db().GetShot(idA), nullptr);
    EXPECT_EQ(scene.doc.Db().GetShot(idB), nullptr);
    EXPECT_NE(scene.doc.Db().GetShot(c->m_nId), nullptr);
    EXPECT_TRUE(board.Model().m_selection.empty());
    // One undo step brings both back.
    std::vector<CztString> labels;
    scene.doc.Actions().GetUndoLabels(labels, -1);
    // Two shots were removed but one label is listed, so both removals sit in the same undo group.
    EXPECT_EQ(labels, std::vector<CztString>{CztString(u"Remove Shots")});
    scene.doc.Actions().UndoGroup(0, false);
    EXPECT_NE(scene.doc.Db().GetShot(idA), nullptr);
    EXPECT_NE(scene.doc.Db().GetShot(idB), nullptr);
}

TEST_F(BoardInput, HoverTipsNameTheShotOrTheIcon) {
    CztCameraDevice* device = scene.AddDevice(u"Orv K1", 4000, 3000);
    CztShot* a = AddPhoto(device, u"a.jpg");
    a->m_sName = CztString(u"Photo A");
    board.RebuildGroups(true);
    // The hover state follows the point of each pick: (83, 92) lies on the tile in the first
    // column, (32, 33) on the group's edit icon and (600, 400) on nothing. The last pick must
    // clear both the icon, back to -1, and the tip.
    board.Pick(83, 92, 2, 2, false);
    EXPECT_EQ(board.HoverTipText(), QStringLiteral("Photo A"));
    board.Pick(32, 33, 2, 2, false);
    EXPECT_NE(board.HoveredEdit(), -1);
    EXPECT_EQ(board.HoverTipText(), QStringLiteral("Edit this group properties"));
    board.Pick(600, 400, 2, 2, false);
    EXPECT_EQ(board.HoveredEdit(), -1);
    EXPECT_EQ(board.HoverTipText(), QString());
}

// ---- Files dropped from outside ----

struct Dropped {
    bool enterAccepted = false;
    bool dropAccepted = false;
};

// Sends the enter and the drop one after the other, even if the enter was refused, so the drop
// handler's own check is tested as well. The mime data lives on the stack and has to outlast both
// events.
Dropped DropUrls(QWidget& target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    Dropped result;
    QDragEnterEvent enter(QPoint(400, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    result.enterAccepted = enter.isAccepted();
    QDropEvent drop(QPointF(400, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    result.dropAccepted = drop.isAccepted();
    return result;
}

TEST_F(BoardInput, DroppedFilesLoadOnlyAcceptedLocalPhotosAndRememberTheirFolder) {
    BoxRecorder boxes;
    // No loader reads the first; the loaders read both of the last, whatever their names.
    const QString unread = scene.TextFile(u"a.gif");
    const QString png = scene.Photo(u"a.png", 40, 30);
    const QString jpg = scene.Photo(u"b.jpg", 40, 30);
    struct Case {
        QList<QUrl> urls;
        bool accepted;
        int shots; // in the document after the drop
    };
    const Case cases[] = {
        {{QUrl::fromLocalFile(unread)}, false, 0},
        {{QUrl(QStringLiteral("https://example.org/b.jpg"))}, false, 0},
        {{QUrl::fromLocalFile(jpg), QUrl::fromLocalFile(png), QUrl::fromLocalFile(unread)}, true, 2},
    };
    // The cases share one document, so the counts add up: the first two leave it empty, and the
    // third takes two photos out of three files. One unreadable file in a mixed drop is left out
    // without refusing the rest.
    for (const Case& c : cases) {
        const Dropped dropped = DropUrls(board, c.urls);
        EXPECT_EQ(dropped.enterAccepted, c.accepted) << c.urls.front().toString().toStdString();
        EXPECT_EQ(dropped.dropAccepted, c.accepted) << c.urls.front().toString().toStdString();
        EXPECT_EQ(static_cast<int>(scene.Shots().size()), c.shots);
    }
    const QString folder = QFileInfo(jpg).absolutePath() + QLatin1Char('/');
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("Images")), folder);
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("Projects")), folder);

    // Spaces, "#", "%20" and non-ASCII names arrive whole.
    const QString odd = ToQ(scene.folder / CztString(u"my photos #1"));
    ASSERT_TRUE(QDir().mkpath(odd));
    QStringList names;
    for (const QString& name :
         {QStringLiteral("été 1.jpg"), QStringLiteral("a#b.jpg"), QStringLiteral("c%20d.JPG")}) {
        const QString path = odd + QLatin1Char('/') + name;
        ASSERT_TRUE(QFile::copy(jpg, path));
        names.push_back(path);
    }
    QList<QUrl> urls;
    // The URL form encodes the special characters. If the path were taken from it wrongly, "#"
    // would cut the name off as a fragment and "%20" would turn into a space, and the file would
    // not be found.
    for (const QString& path : names) {
        urls.push_back(QUrl::fromLocalFile(path));
    }
    EXPECT_TRUE(DropUrls(board, urls).dropAccepted);
    QStringList imported;
    for (const CztShot* shot : scene.Shots()) {
        imported.push_back(ToQ(shot->GetImagePath()));
    }
    for (const QString& path : names) {
        EXPECT_TRUE(imported.contains(path)) << path.toStdString();
    }
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("Images")), odd + QLatin1Char('/'));
    // Covers all the drops above: files that cannot be used are passed over without a message box.
    EXPECT_TRUE(boxes.titles.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
}

// ---- Photo files changed on disk ----

// Writes the picture next to the path and renames it over the path, as editors save.
void Replace(BoardScene& scene, const QString& path, int width, int height, int seed) {
    const CztString scratch = scene.folder / CztString(u"replace-scratch.jpg");
    ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(width, height, seed), scratch));
    // QFile::rename does not overwrite, so the old file has to go first. For a moment the path
    // does not exist, and the board must not take that gap for a deletion.
    ASSERT_TRUE(QFile::remove(path) || !QFile::exists(path));
    ASSERT_TRUE(QFile::rename(ToQ(scratch), path));
}

TEST_F(BoardInput, ChangedPhotoFilesAreReloadedReimportedOrRemoved) {
    BoxRecorder boxes;
    const QString same = scene.Photo(u"same.jpg", 400, 300);
    const QString resized = scene.Photo(u"resized.jpg", 400, 300);
    const QString lone = scene.Photo(u"lone.jpg", 300, 400);
    ASSERT_TRUE(board.LoadImages({same, resized, lone}, true));
    ASSERT_EQ(board.WatchedPaths().size(), 3u);
    // Looks the shot up by path on each call, because a re-import replaces the object and its id.
    // Null means no shot has this path, a state the waits below have to allow for.
    const auto shotOf = [&](const QString& path) -> CztShot* {
        for (CztShot* shot : scene.Shots()) {
            if (ToQ(shot->GetImagePath()) == path) {
                return shot;
            }
        }
        return nullptr;
    };
    ASSERT_NE(shotOf(same), nullptr);
    const std::int32_t sameId = shotOf(same)->m_nId;
    // The first grab paints the tiles and so gets the texture made. Taking the reference image
    // only afterwards means that a later difference comes from the new file and not from a picture
    // that arrived late.
    board.grabFramebuffer();
    ASSERT_GT(board.Textures().at(sameId), 0);
    const QImage before = board.grabFramebuffer();

    // Same size: the shot stays and its picture is made again.
    Replace(scene, same, 400, 300, 7);
    // Changes on disk are noticed through the event loop, which this macro keeps running for up to
    // five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(boxes.texts.size() >= 1, 5000);
    EXPECT_EQ(boxes.titles.front(), QStringLiteral("External Files Modifications"));
    EXPECT_EQ(boxes.texts.front(), QStringLiteral("This file was modified outside the application : \n") +
                                       same + QStringLiteral("\nReload complete."));
    EXPECT_EQ(shotOf(same)->m_nId, sameId);
    const QImage after = board.grabFramebuffer();
    ASSERT_TRUE(after.save(OutputPath(QStringLiteral("boardReloaded.png"))));
    EXPECT_GT(board.Textures().at(sameId), 0);
    EXPECT_NE(after, before);

    // Another size: removed and imported again, and watched again under the new shot.
    boxes.texts.clear();
    boxes.titles.clear();
    const std::int32_t resizedId = shotOf(resized)->m_nId;
    Replace(scene, resized, 300, 400, 3);
    // Waits for the new shot as well as the box, since the path may have no shot between the
    // removal and the import.
    QTRY_VERIFY_WITH_TIMEOUT(
        !boxes.texts.isEmpty() && shotOf(resized) != nullptr && shotOf(resized)->m_nId != resizedId, 5000);
    EXPECT_EQ(boxes.texts.front(),
              QStringLiteral("The size of this file was modified outside the application : \n") + resized +
                  QStringLiteral("\nReloading it..."));
    const std::int32_t reimported = shotOf(resized)->m_nId;
    EXPECT_EQ(shotOf(resized)->GetImageWidth(), 300);
    EXPECT_EQ(board.WatchedPaths().at(resized), reimported);
    boxes.texts.clear();
    // Changing the size a second time proves that the watch survived the re-import. It also makes
    // the file 400 x 300 again, so the lone photo is the only 300 x 400 one left when its group is
    // checked.
    Replace(scene, resized, 400, 300, 4);
    QTRY_VERIFY_WITH_TIMEOUT(shotOf(resized) != nullptr && shotOf(resized)->m_nId != reimported, 5000);

    // Deleted: its tile, and its group and device that held only it, go.
    boxes.texts.clear();
    boxes.titles.clear();
    // Read before the file is removed, because shot and device are both gone afterwards.
    const std::int32_t loneDevice = DeviceOf(shotOf(lone));
    const std::size_t groups = board.Model().m_groups.size();
    ASSERT_TRUE(QFile::remove(lone));
    QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.contains(QStringLiteral("Missing Image")), 5000);
    EXPECT_EQ(boxes.texts.back(), QStringLiteral("The following image cannot be found : \n") + lone +
                                      QStringLiteral("\n\tThis file has been removed from the Photo Scene."));
    EXPECT_EQ(shotOf(lone), nullptr);
    EXPECT_EQ(scene.doc.Db().GetCameraDevice(loneDevice), nullptr);
    EXPECT_EQ(board.Model().m_groups.size(), groups - 1);
    EXPECT_EQ(board.WatchedPaths().count(lone), 0u);
}

} // namespace
