/*
 * Exercises the picture board widget with real frames, picks at pixel positions and photos loaded
 * from disk. The drawing tests put devices and shots into the scene's database, call RebuildGroups
 * to fill the model, then grab a frame, which also makes the thumbnails and textures of the tiles.
 * Pick answers with the names of the groups and shots at a position; group names hold until the
 * next rebuild. Where message boxes matter, a recorder answers them, and some frames are also
 * saved to the output folder.
 */
#include "wizard/ztWQPictureScene.h"
#include "tests/wizard/boardTestSupport.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "wizard/ztWQPhotoImport.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QProgressDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

// Records the message boxes and answers them with their default.
class BoxRecorder {
public:
    // Takes the place of the message box runner, so no box opens and the caller goes on at once
    // with Ok. The lambda holds this, so the recorder has to exist before the call that may raise
    // a box and live for as long as one may come.
    BoxRecorder() {
        m_previous = ZtSetMessageBoxRunner([this](QMessageBox& box) {
            titles.push_back(box.windowTitle());
            texts.push_back(box.text());
            return static_cast<int>(QMessageBox::Ok);
        });
    }
    // Puts back the earlier runner, so that later boxes do not call into a dead recorder.
    // Recorders that overlap have to end in the reverse order of their creation.
    ~BoxRecorder() { ZtSetMessageBoxRunner(m_previous); }
    // A copy would restore the runner a second time, while the installed lambda would still point
    // at the first object.
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    QStringList titles;
    QStringList texts;

private:
    ZtMessageBoxRunner m_previous;
};

QString OutputPath(const QString& name) {
    // mkpath also succeeds when the folder exists, so it can run on every call. The macro has to
    // be a string literal, because the line below joins it with "/" at compile time.
    QDir().mkpath(QStringLiteral(KILVO_TEST_OUTPUT_DIR));
    return QStringLiteral(KILVO_TEST_OUTPUT_DIR "/") + name;
}

class Board : public ::testing::Test {
protected:
    void SetUp() override {
        // The board gets its data through the scene, so the access is set before the window is
        // shown and can paint.
        board.SetSceneAccess(&scene);
        board.SetRetryDelay(0);
        // 890 pixels give a usable width of 850 at zoom 1, the width that the tests pass to
        // Layout.
        board.resize(890, 432);
        board.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
        // At zoom 1 a widget pixel is one layout unit, so the tests can use layout numbers as
        // pixel positions.
        board.SetZoom(1.0);
    }
    // A shot of the photo on the device, the way the import makes it.
    CztShot* AddPhoto(const CztCameraDevice* device, const QString& path) {
        auto* shot = new CztShot();
        // The file has to be a valid photo at this point, even if a test spoils it later.
        EXPECT_TRUE(shot->SetImageFile(FromQ(path), 0));
        shot->m_camera.SetCameraDeviceId(device->m_nId);
        scene.doc.Db().AddShot(shot, false);
        return shot;
    }
    bool Hit(const std::vector<int>& hits, int name) {
        return std::find(hits.begin(), hits.end(), name) != hits.end();
    }
    QImage Grab() {
        // grabFramebuffer renders a frame at once, so after this call the board's textures and
        // ghost count belong to the current state.
        board.update();
        return board.grabFramebuffer();
    }

    // Declared before the board and so destroyed after it, because the board was given a pointer
    // to it.
    BoardScene scene;
    CztWQPictureScene board;
};

// Zoom 1, no scroll: the first group's header runs from y 23 to 43 (widget pixels, from the top)
// and from x 22; its first tile box starts at x 38, 43 + 16 pixels below the header's bottom.
TEST_F(Board, DrawsTilesOfTheDeviceAspectAndPicksTheirNames) {
    CztCameraDevice* landscape = scene.AddDevice(u"Orv K1", 4000, 3000);
    // The photo itself is portrait: the tile keeps the device's aspect.
    CztShot* shot = AddPhoto(landscape, scene.Photo(u"p.jpg", 60, 80));
    board.RebuildGroups(true);
    const QImage picture = Grab();
    ASSERT_TRUE(picture.save(OutputPath(QStringLiteral("boardTiles.png"))));
    // Taken after the rebuild, because a rebuild replaces the groups and their names.
    const CztWQPictureGroup& group = *board.Model().m_groups.at(landscape->m_nId);

    // The photo rectangle: 90 x 67.5 units from (38, 58.25) in widget pixels.
    struct Probe {
        int x, y;
        int name;
        bool hit;
    };
    const int tile = shot->m_nId;
    // The device's 4000 x 3000 makes the picture 90 wide and 90 * 3000 / 4000 = 67.5 high, so it
    // ends at x 128 and y 125.75. Hits at x 40 and x 126 prove the device's aspect: a portrait
    // picture would be 67.5 wide and could not reach both. At (32, 33) the edit button and the
    // frame both answer, since a pick returns the names lying under the point, not just the
    // topmost.
    for (const Probe& p :
         {Probe{83, 92, tile, true}, Probe{40, 61, tile, true}, Probe{126, 124, tile, true},
          Probe{83, 55, tile, false}, Probe{83, 129, tile, false}, Probe{35, 92, tile, false},
          Probe{131, 92, tile, false}, Probe{30, 100, group.m_nFrameName, true},
          Probe{32, 33, group.m_nEditName, true}, Probe{32, 33, group.m_nFrameName, true},
          Probe{60, 33, group.m_nEditName, false}, Probe{32, 200, group.m_nFrameName, false}}) {
        const std::vector<int> hits = board.Pick(p.x, p.y);
        EXPECT_EQ(Hit(hits, p.name), p.hit) << p.x << "," << p.y << " name " << p.name;
    }
    double frameWidth = 0;
    // The frame can be wider than the tiles when the label needs the room, so its width has to be
    // asked for. The remove button sits at the right end of the header, and 10 pixels in from x 22
    // + frameWidth is on it.
    board.GroupLabel(group, group.Layout(850, 90, 16, 16).contentWidth, frameWidth);
    const int removeX = static_cast<int>(22 + frameWidth - 10);
    const std::vector<int> hits = board.Pick(removeX, 33);
    EXPECT_TRUE(Hit(hits, group.m_nRemoveName));
    EXPECT_FALSE(Hit(hits, group.m_nEditName));
    // The tile has its picture, made on first sight.
    ASSERT_EQ(board.Textures().count(tile), 1u);
    // A photo without a thumbnail is listed too, with -1, so the entry alone does not prove a
    // picture.
    EXPECT_GT(board.Textures().at(tile), 0);
    // A drawn tile differs from the background and the board's body.
    EXPECT_NE(picture.pixelColor(83, 92), picture.pixelColor(83, 200));
}

TEST_F(Board, PickNamesStillClassifyAfterManyRebuilds) {
    CztCameraDevice* device = scene.AddDevice(u"Orv K1", 4000, 3000);
    AddPhoto(device, scene.Photo(u"a.jpg", 40, 30));
    // 120 rebuilds use up more than the 90 remove names, so the names have started over before the
    // pick. If they ran on into the edit names instead, a click on the remove button would count
    // as an edit.
    for (int i = 0; i < 120; ++i) {
        board.RebuildGroups(false);
    }
    const CztWQPictureGroup& group = *board.Model().m_groups.at(device->m_nId);
    double frameWidth = 0;
    board.GroupLabel(group, group.Layout(850, 90, 16, 16).contentWidth, frameWidth);
    const std::vector<int> hits = board.Pick(static_cast<int>(22 + frameWidth - 10), 33);
    int removes = 0;
    for (const int name : hits) {
        EXPECT_NE(ZtWQPickKind(name), CztWQPickKind::Edit) << name;
        removes += ZtWQPickKind(name) == CztWQPickKind::Remove ? 1 : 0;
    }
    EXPECT_EQ(removes, 1);
    EXPECT_TRUE(Hit(hits, group.m_nRemoveName));
    // A pick gives a bare number; this lookup turns it back into the group, so the name must
    // belong to one group of the current set.
    EXPECT_EQ(board.Model().FindGroupByRemoveName(group.m_nRemoveName), &group);
}

TEST_F(Board, UnknownSizesShowSquareTilesAndLongNamesAreElided) {
    CztCameraDevice* unknown = scene.AddDevice(u"Blank", 0, 0);
    CztShot* shot = AddPhoto(unknown, scene.Photo(u"a.jpg", 40, 30));
    // The group gives the device the photo's size unless it is told otherwise: keep it unknown.
    board.RebuildGroups(false);
    unknown->SetImageSize(0, 0);
    board.update();
    const CztWQPictureGroup& group = *board.Model().m_groups.at(unknown->m_nId);
    double frameWidth = 0;
    EXPECT_TRUE(board.GroupLabel(group, 122, frameWidth).endsWith(QStringLiteral(" - undefined size")));
    // Square: the whole 90 x 90 box from (38, 59).
    for (const auto& [x, y, hit] :
         {std::tuple{40, 61, true}, std::tuple{126, 147, true}, std::tuple{83, 151, false}}) {
        EXPECT_EQ(Hit(board.Pick(x, y), shot->m_nId), hit) << x << "," << y;
    }

    CztCameraDevice* named =
        scene.AddDevice(u"An Exceptionally Long Camera Device Name Series 9000", 4000, 3000);
    AddPhoto(named, scene.Photo(u"b.jpg", 40, 30));
    board.RebuildGroups(true);
    // The rebuild has given the blank device its photo's size again, so the size is cleared once
    // more.
    unknown->SetImageSize(0, 0);
    const CztWQPictureGroup& longGroup = *board.Model().m_groups.at(named->m_nId);
    const double content = longGroup.Layout(850, 90, 16, 16).contentWidth;
    const QString label = board.GroupLabel(longGroup, content, frameWidth);
    const QFontMetrics metrics(board.font());
    const QString suffix = QStringLiteral(" - 4000x3000");
    // The shortening applies to the device name, which gets an ellipsis, while the size stays
    // whole at the end.
    EXPECT_TRUE(label.endsWith(suffix)) << label.toStdString();
    EXPECT_TRUE(label.contains(QChar(0x2026))) << label.toStdString();
    EXPECT_GE(frameWidth, content);
    // The frame has to hold the text and 58 units beside it; the added 1 allows for rounding.
    EXPECT_GE(frameWidth + 1, metrics.horizontalAdvance(label) + 58);
    // Sets a floor for the shortening: beside the size, at least half the width of five X has to
    // remain.
    EXPECT_GE(metrics.horizontalAdvance(label),
              metrics.horizontalAdvance(QStringLiteral("XXXXX")) / 2 + metrics.horizontalAdvance(suffix));
    // A short name keeps the width of its tiles.
    const QString plain =
        board.GroupLabel(*board.Model().m_groups.at(unknown->m_nId), 16 + 8 * 106, frameWidth);
    EXPECT_EQ(plain, QStringLiteral("Blank - undefined size"));
    // 864 units are passed in as the content width, more than the short label needs, so the frame
    // takes exactly that width.
    EXPECT_DOUBLE_EQ(frameWidth, 16 + 8 * 106);
    ASSERT_TRUE(Grab().save(OutputPath(QStringLiteral("boardNames.png"))));
}

TEST_F(Board, SuspendedPaintingShowsOnlyTheBackground) {
    CztCameraDevice* device = scene.AddDevice(u"Orv K1", 4000, 3000);
    AddPhoto(device, scene.Photo(u"a.jpg", 40, 30));
    board.RebuildGroups(true);
    board.m_bPaintSuspended = true;
    // Format_RGB32 has opaque pixels, so whole pixel values can be compared with the palette
    // colour.
    const QImage picture = Grab().convertToFormat(QImage::Format_RGB32);
    const QRgb background = board.palette().color(QPalette::Base).rgb();
    int others = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            others += picture.pixel(x, y) != background ? 1 : 0;
        }
    }
    EXPECT_EQ(others, 0);
}

TEST_F(Board, ABandTintsTheTilesInsideItAndTheGhostShowsElevenPhotos) {
    CztCameraDevice* device = scene.AddDevice(u"Orv K1", 4000, 3000);
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(AddPhoto(device, scene.Photo(i == 0   ? u"a.jpg"
                                                   : i == 1 ? u"b.jpg"
                                                            : u"c.jpg",
                                                   40, 30))
                          ->m_nId);
    }
    board.RebuildGroups(true);
    board.m_bShadows = false;
    const QImage before = Grab();
    // A band over the first tile only (38..128 wide): its pick finds it, and the frame tints it.
    board.Pick(60, 90, 30, 30);
    board.SetBand(QPoint(45, 75), QPoint(75, 105));
    const QImage banded = Grab();
    ASSERT_TRUE(banded.save(OutputPath(QStringLiteral("boardBand.png"))));
    // (100, 70) is on the first tile but outside the band itself, so a change there shows that the
    // whole tile is tinted. The second tile starts at x 38 + 106 = 144, which puts x 150 on it.
    const QColor plainTile = before.pixelColor(100, 70);
    const QColor tinted = banded.pixelColor(100, 70);
    EXPECT_LT(tinted.red(), plainTile.red() + 1);
    EXPECT_NE(tinted, plainTile);
    // The second tile, outside the band, is as it was.
    EXPECT_EQ(banded.pixelColor(150, 70), before.pixelColor(150, 70));

    board.SetBand(QPoint(), QPoint());
    // Thirty entries are made from three ids, so the 11 expected below is a limit on the entries
    // drawn, not a count of different photos. With two entries left, both are shown.
    for (int i = 0; i < 30; ++i) {
        board.Dragged().push_back(ids[static_cast<std::size_t>(i % 3)]);
    }
    // The source is a plain pointer to a group that the model owns, so a rebuild during the drag
    // would leave it pointing at a replaced group.
    board.SetDragSource(board.Model().m_groups.at(device->m_nId).get());
    board.SetDragCursor(QPoint(400, 300));
    const QImage ghost = Grab();
    ASSERT_TRUE(ghost.save(OutputPath(QStringLiteral("boardGhost.png"))));
    EXPECT_EQ(board.GhostCount(), 11);
    board.Dragged().resize(2);
    Grab();
    EXPECT_EQ(board.GhostCount(), 2);
}

TEST_F(Board, AnUnusableThumbnailCacheIsReportedOnceAndTheTileStillGetsItsPicture) {
    // A file where the cache folder should be: nothing can be stored in it.
    const QString blocked = ToQ(scene.folder / CztString(u"blocked"));
    ASSERT_TRUE(ZtTestWrite(FromQ(blocked), "x"));
    scene.cache = std::make_unique<CdvThumbnailCache>(blocked);
    CztCameraDevice* device = scene.AddDevice(u"Orv K1", 4000, 3000);
    const CztShot* a = AddPhoto(device, scene.Photo(u"a.jpg", 400, 300));
    const CztShot* b = AddPhoto(device, scene.Photo(u"b.jpg", 400, 300));
    // Has to exist before the first paint, as storing the thumbnails made there is what fails.
    BoxRecorder boxes;
    board.RebuildGroups(true);
    Grab();
    // Runs the event loop, so that a box raised after the paint is recorded too. Two thumbnails
    // cannot be stored, and one box is expected for both.
    QTest::qWait(50);
    ASSERT_EQ(boxes.titles.size(), 1);
    EXPECT_EQ(boxes.titles[0], QStringLiteral("Temp Dir Error"));
    EXPECT_TRUE(boxes.texts[0].contains(
        QStringLiteral("A problem occurred with the temporary folder :\n/work/folder\n")));
    // Storing and showing are separate: the thumbnail becomes a texture even though the cache
    // could not keep it.
    EXPECT_GT(board.Textures().at(a->m_nId), 0);
    EXPECT_GT(board.Textures().at(b->m_nId), 0);
}

TEST_F(Board, ThumbnailsGoThroughTheCacheAndUnreadablePhotosHaveNone) {
    const QString cacheFolder = ToQ(scene.folder / CztString(u"thumbs"));
    scene.cache = std::make_unique<CdvThumbnailCache>(cacheFolder);
    CztCameraDevice* device = scene.AddDevice(u"Orv K1", 4000, 3000);
    CztShot* good = AddPhoto(device, scene.Photo(u"a.jpg", 400, 300));
    const QString broken = scene.Photo(u"b.jpg", 400, 300);
    CztShot* bad = AddPhoto(device, broken);
    // Spoiled after AddPhoto, which needs a readable file, and before the first paint, which makes
    // the thumbnail.
    ASSERT_TRUE(ZtTestWrite(FromQ(broken), "gone bad"));
    board.RebuildGroups(true);
    BoxRecorder boxes;
    Grab();
    EXPECT_GT(board.Textures().at(good->m_nId), 0);
    // The entry of -1 keeps a photo that failed apart from one that has not been seen yet and has
    // no entry.
    EXPECT_EQ(board.Textures().at(bad->m_nId), -1);
    EXPECT_TRUE(QFileInfo::exists(scene.cache->ThumbnailFileName(*good)));
    std::unique_ptr<QImage> stored = scene.cache->LoadThumbnail(*good);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), QSize(256, 192));
    // An unreadable photo is no fault of the cache folder, so it raises no box.
    EXPECT_TRUE(boxes.titles.isEmpty());
}

// A first sight of many photos makes their thumbnails on every core at once: each tile gets its
// own photo's thumbnail, the same picture as one made alone, and the cache keeps every one.
TEST_F(Board, ManyPhotosSeenAtOnceEachGetTheirOwnThumbnail) {
    scene.cache = std::make_unique<CdvThumbnailCache>(ToQ(scene.folder / CztString(u"thumbs")));
    CztCameraDevice* device = scene.AddDevice(u"Orv K1", 4000, 3000);
    std::vector<std::pair<const CztShot*, QString>> photos;
    for (int i = 0; i < 10; ++i) {
        // Sizes that differ from photo to photo, so that a thumbnail given to the wrong tile shows.
        const std::u16string name = u"many" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".jpg";
        // The sizes run from 200 x 150 to 533 x 357. With the width scaled to 256, the thumbnail
        // heights go from 192 down to about 171.
        const QString path = scene.Photo(name.c_str(), 200 + 37 * i, 150 + 23 * i);
        photos.emplace_back(AddPhoto(device, path), path);
    }
    board.resize(890, 700);
    board.RebuildGroups(true);
    BoxRecorder boxes;
    const QImage picture = Grab();
    ASSERT_TRUE(picture.save(OutputPath(QStringLiteral("boardManyThumbnails.png"))));
    for (const auto& [shot, path] : photos) {
        EXPECT_GT(board.Textures().at(shot->m_nId), 0) << path.toStdString();
        const std::unique_ptr<QImage> stored = scene.cache->LoadThumbnail(*shot);
        ASSERT_TRUE(stored) << path.toStdString();
        const QImage alone = ZtWQMakeThumbnail(path, 0);
        EXPECT_EQ(stored->size(), alone.size()) << path.toStdString();
        // Both pictures are brought to one pixel format, so that a difference in format alone does
        // not count. The comparison is exact, which requires the cache to store without loss.
        EXPECT_TRUE(stored->convertToFormat(QImage::Format_RGB32) ==
                    alone.convertToFormat(QImage::Format_RGB32))
            << path.toStdString();
    }
    EXPECT_TRUE(boxes.titles.isEmpty());
}

// Clearing the board while another view's context is current (the wizard's new capture, a drop)
// deletes the board's own textures, not the other view's of the same names, and leaves that
// context current.
TEST_F(Board, ClearingTexturesSparesTheTexturesOfTheCurrentContext) {
    CztCameraDevice* device = scene.AddDevice(u"Orv K1", 4000, 3000);
    const CztShot* a = AddPhoto(device, scene.Photo(u"a.jpg", 400, 300));
    AddPhoto(device, scene.Photo(u"b.jpg", 400, 300));
    board.RebuildGroups(true);
    Grab();
    ASSERT_GT(board.Textures().at(a->m_nId), 0);
    // Starts at 0, so that a -1 for a missing thumbnail cannot become the highest name.
    int highest = 0;
    for (const auto& [key, name] : board.Textures()) {
        highest = std::max(highest, name);
    }

    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext other;
    ASSERT_TRUE(other.create());
    ASSERT_TRUE(other.makeCurrent(&surface));
    // Enough names that the board's are among them.
    std::vector<GLuint> names(static_cast<std::size_t>(highest) + 8, 0);
    glGenTextures(static_cast<GLsizei>(names.size()), names.data());
    // glGenTextures only reserves names; the texture exists, and glIsTexture confirms it, once the
    // name has been bound.
    for (const GLuint name : names) {
        glBindTexture(GL_TEXTURE_2D, name);
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    board.ClearTextures();
    EXPECT_TRUE(board.Textures().empty());
    // Textures are deleted in the context that is current, so the board has to switch to its own
    // and back. Without the switch back, the caller's next GL calls would go to the wrong context.
    ASSERT_EQ(QOpenGLContext::currentContext(), &other);
    int alive = 0;
    for (const GLuint name : names) {
        alive += glIsTexture(name) == GL_TRUE ? 1 : 0;
    }
    EXPECT_EQ(alive, static_cast<int>(names.size()));
    glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
    other.doneCurrent();

    // The board makes its pictures again on the next paint.
    board.RebuildGroups(true);
    Grab();
    EXPECT_GT(board.Textures().at(a->m_nId), 0);
}

TEST(BoardThumbnail, ThumbnailsKeepTheAspectWithin256) {
    BoardScene scene;
    struct Case {
        int width, height;
        QSize size;
    };
    // The long side becomes 256, so small photos are enlarged too. The short side is cut to whole
    // pixels, 10 * 256 / 1000 = 2.56 giving 2, but stays at least 1: 2 * 256 / 2000 = 0.256 would
    // otherwise leave an empty picture.
    for (const Case& c : {Case{300, 400, {192, 256}}, Case{400, 300, {256, 192}}, Case{100, 100, {256, 256}},
                          Case{3000, 4000, {192, 256}}, Case{1000, 10, {256, 2}}, Case{2, 2000, {1, 256}}}) {
        const QImage thumb = ZtWQMakeThumbnail(scene.Photo(u"t.jpg", c.width, c.height), 0);
        EXPECT_EQ(thumb.size(), c.size) << c.width << "x" << c.height;
    }
    const QString photo = scene.Photo(u"whole.jpg", 400, 300);
    const std::string bytes = ZtTestRead(FromQ(photo)).value_or(std::string());
    const QString cut = ToQ(scene.folder / CztString(u"cut.jpg"));
    // A third of the bytes may still decode in part, while the 30 bytes used further down are too
    // few for any picture.
    ASSERT_TRUE(ZtTestWrite(FromQ(cut), bytes.substr(0, bytes.size() / 3)));
    const QString head = ToQ(scene.folder / CztString(u"head.jpg"));
    ASSERT_TRUE(ZtTestWrite(FromQ(head), bytes.substr(0, 30)));
    for (const QString& path : {scene.TextFile(u"text.jpg"), head, ToQ(scene.folder / CztString(u"none.jpg")),
                                ToQ(scene.folder.Path())}) {
        EXPECT_TRUE(ZtWQMakeThumbnail(path, 0).isNull()) << path.toStdString();
    }
    // A truncated photo decodes what it has or nothing; it never yields a picture of the wrong size.
    const QImage partial = ZtWQMakeThumbnail(cut, 0);
    EXPECT_TRUE(partial.isNull() || partial.size() == QSize(256, 192));
}

TEST(BoardLoading, AcceptedNamesEndInAnEndingOfTheLoaders) {
    // The last ending counts, in any letter case: "a.jpg.bak" is refused although .jpg occurs in
    // it, and "jpg" is refused for want of a dot. The check looks at the name alone, so a text
    // file called notes.jpg passes it and is found out when it is read.
    for (const auto& [name, accepted] :
         {std::pair{"PHOTO.JPG", true}, std::pair{"a.Tiff", true}, std::pair{"a.tif", true},
          std::pair{"x.jpe", true}, std::pair{"x.JPEG", true}, std::pair{"/d/e f/ü.jpg", true},
          std::pair{"a.png", true}, std::pair{"a.BMP", true}, std::pair{"a.tga", true},
          std::pair{"a.hdr", true}, std::pair{"a.ppm", true}, std::pair{"a.jpg.bak", false},
          std::pair{"jpg", false}, std::pair{"a.jpgx", false}, std::pair{"a.gif", false},
          std::pair{"", false}}) {
        EXPECT_EQ(CztWQPictureScene::IsAcceptedImage(QString::fromUtf8(name)), accepted) << name;
    }
}

class BoardLoad : public Board {
protected:
    // Gives the file names without folders, in the order of the scene's shots, so a test can check
    // the order of import.
    std::vector<QString> ImportedPaths() {
        std::vector<QString> paths;
        for (CztShot* shot : scene.Shots()) {
            paths.push_back(QFileInfo(ToQ(shot->GetImagePath())).fileName());
        }
        return paths;
    }
    int asked = 0;
};

TEST_F(BoardLoad, PhotosImportInAscendingCaseSensitiveOrderAndUnsupportedOnesAreReportedOnce) {
    BoxRecorder boxes;
    // The paths are given out of order, with two text files that carry a photo's ending. Sorting
    // by character code puts "A" (65) before "a" (97), "b" (98) and "ü" (252).
    const QStringList paths = {scene.Photo(u"b.jpg", 40, 30), scene.Photo(u"A.jpg", 40, 30),
                               scene.TextFile(u"notes.jpg"),  scene.Photo(u"a.jpg", 40, 30),
                               scene.TextFile(u"more.jpg"),   scene.Photo(u"ü ñ (1).jpg", 40, 30)};
    EXPECT_TRUE(board.LoadImages(paths, true));
    EXPECT_EQ(ImportedPaths(),
              (std::vector<QString>{QStringLiteral("A.jpg"), QStringLiteral("a.jpg"), QStringLiteral("b.jpg"),
                                    QStringLiteral("ü ñ (1).jpg")}));
    // Two files are refused, yet one box covers both, and the load answers true because other
    // photos were taken in.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("unsupported format")));
    // With progress the groups are rebuilt and the photos watched.
    EXPECT_EQ(board.Model().m_groups.size(), 1u);
    // The photos have no EXIF data and share one size, so they all land on one unknown device and
    // thus in one group.
    EXPECT_EQ(board.CountText(), QStringLiteral("1 group with a total of 4 Photos"));
    EXPECT_EQ(board.WatchedFiles().size(), 4);
    ASSERT_TRUE(Grab().save(OutputPath(QStringLiteral("boardLoaded.png"))));

    // Only unsupported files: nothing taken in.
    EXPECT_FALSE(board.LoadImages({scene.TextFile(u"x.jpg")}, true));
    EXPECT_FALSE(board.LoadImages({}, true));
}

TEST_F(BoardLoad, ALoadWithoutProgressNeitherRebuildsNorWatches) {
    // The lone photo has no EXIF data, so its import founds a device and answers -1, and the load
    // still counts it as taken in. After such a load the caller has to rebuild the groups before
    // the model knows the photo.
    EXPECT_TRUE(board.LoadImages({scene.Photo(u"a.jpg", 40, 30)}, false));
    EXPECT_EQ(scene.Shots().size(), 1u);
    EXPECT_TRUE(board.Model().m_groups.empty());
    EXPECT_TRUE(board.WatchedFiles().isEmpty());
}

TEST_F(BoardLoad, ListedPhotosAreFoundWithEitherSeparatorAndApplyToAllLastsOneLoad) {
    const QString a = scene.Photo(u"a.jpg", 40, 30);
    const QString b = scene.Photo(u"b.jpg", 40, 30);
    ASSERT_TRUE(QDir(ToQ(scene.folder.Path())).mkpath(QStringLiteral("x")));
    // A Linux file name may hold a backslash: stored with it, offered with "/".
    const QString slashed = ToQ(scene.folder / CztString(u"x\\c.jpg"));
    ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(40, 30), FromQ(slashed)));
    ASSERT_TRUE(board.LoadImages({a, b, slashed}, false));
    ASSERT_EQ(scene.Shots().size(), 3u);

    bool answer = false;
    bool applyAll = false;
    // Answers in place of the user. The lambda reads answer and applyAll by reference, so setting
    // these variables changes the replies of later loads.
    board.SetListedAsker([&](const QString&, bool& applyToAll) {
        ++asked;
        applyToAll = applyAll;
        return answer;
    });
    QString backslashed = a;
    backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QString forward = slashed;
    forward.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Paths are compared with their separators made alike, so a listed photo is recognised
    // whichever way its path is written. Three calls ask three times, as no answer is kept between
    // them.
    EXPECT_FALSE(board.ConfirmLoadIfListed(backslashed));
    EXPECT_FALSE(board.ConfirmLoadIfListed(forward));
    EXPECT_FALSE(board.ConfirmLoadIfListed(a));
    EXPECT_EQ(asked, 3);
    // Case matters, and a path not listed is not asked about.
    QString upper = a;
    upper.replace(QStringLiteral("a.jpg"), QStringLiteral("A.jpg"));
    EXPECT_TRUE(board.ConfirmLoadIfListed(upper));
    EXPECT_EQ(asked, 3);

    // No with "Apply to all": the rest of the call is skipped without asking.
    asked = 0;
    applyAll = true;
    // The No given for the first photo also decides the second, so one question is asked and the
    // scene stays at 3 shots.
    EXPECT_FALSE(board.LoadImages({a, b}, false));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(scene.Shots().size(), 3u);
    // The next call asks again; Yes imports the photo once more.
    asked = 0;
    applyAll = false;
    answer = true;
    // A Yes adds a second shot of the same file instead of reusing the listed one, which takes the
    // scene from 3 shots to 4.
    EXPECT_TRUE(board.LoadImages({a}, false));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(scene.Shots().size(), 4u);
}

TEST_F(BoardLoad, TheProgressCountsOnlyReadablePhotos) {
    QProgressDialog dialog(QStringLiteral(""), QString(), 0, 10);
    int counter = 0;
    EXPECT_EQ(ZtWQImportPhoto(scene, scene.TextFile(u"t.jpg"), counter, &dialog), -2);
    EXPECT_EQ(counter, 0);
    // The EXIF data matters here: without it the first photo would found an unknown device and
    // answer -1 instead of an id.
    const QString photo = scene.Photo(u"a.jpg", 40, 30, {"Orv", "K1", 50});
    EXPECT_GT(ZtWQImportPhoto(scene, photo, counter, &dialog), 0);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(dialog.labelText(), photo);
}

} // namespace
