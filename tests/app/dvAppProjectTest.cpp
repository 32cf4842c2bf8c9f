// Opening and saving projects in the window the program makes: the File menu with its dialogs
// answered by the test, the keys, the close prompt, the command line and the view state.
#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/core/ztDocumentPreferences.h"
#include "database/core/ztProject.h"
#include "database/elements/ztElement.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztXreference.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "docio/ztRelocateFiles.h"
#include "foundation/ztCacheManager.h"
#include "foundation/ztDataControl.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "render/ztQglPort.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgScene.h"
#include "tests/support/activeWindow.h"
#include "tests/support/offscreenGl.h"
#include "tests/support/scene/ztTwentyPhotos.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/web/dvBrowser.h"
#include "ui/widgets/ztQAction.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The text crosses as UTF-16, the form QString already holds, so a path with letters outside the
// local 8-bit encoding loses nothing on the way.
CztString FromQt(const QString& text) { return CztString(text.toStdU16String()); }

// Searches depth first: an entry of this menu is compared, then its submenu is searched before the
// next entry, and the first match in menu order wins. Null means that neither the menu nor a
// submenu has the command, so callers assert on the result before they trigger it.
CztQAction* FindCommand(const QMenu& menu, int commandId) {
    for (QAction* action : menu.actions()) {
        // The cast gives null for separators and plain actions, which have no command id, so the
        // test of the pointer must come before GetCommandId.
        if (auto* command = qobject_cast<CztQAction*>(action);
            command && command->GetCommandId() == commandId) {
            return command;
        }
        if (action->menu() != nullptr) {
            if (CztQAction* inner = FindCommand(*action->menu(), commandId)) {
                return inner;
            }
        }
    }
    return nullptr;
}

// A file that cannot be opened gives an empty array, while an existing file of zero length still
// gives the twenty bytes of a SHA-1. A test that relies on two equal hashes can therefore check
// first that the earlier one is not empty.
QByteArray FileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// The photos of a project: each a small PNG of its own colour, with or without a computed pose.
struct Photo {
    std::uint8_t red;
    bool calibrated;
};

// Publishing lists the strip's thumbnails through the web dock.
class AppProject : public AppWindowTest {
protected:
    // The save dialog is replaced before Start, so the window runs with the test's answer from its
    // first moment. Tests may call Start again with arguments to get another window; the replaced
    // dialog stays in place for that one too.
    AppProject() : AppWindowTest(ZtWebDock::kWith, kLater) {
        // Works on a copy of the functions now installed and changes one of them, so the other
        // dialogs keep the answers the base fixture arranged, such as env.dialogAnswer for
        // opening.
        CztFileDialogFunctions dialogs = ZtGetFileDialogFunctions();
        // The function captures this fixture, so it must not stay installed longer than the
        // fixture lives; the destructor takes it out. It returns saveAnswer at once, and an empty
        // answer is what Qt's own save dialog returns when the user cancels.
        dialogs.saveFileName = [this](QWidget*, const QString& caption, const QString&, const QString&,
                                      QString*, QFileDialog::Options) {
            saveCaptions.push_back(caption);
            return saveAnswer;
        };
        m_previousDialogs = ZtSetFileDialogFunctions(dialogs);
        Start({});
    }
    // The window stops first, while the replaced dialog function can still be called, and then the
    // previous functions return. Both happen in the destructor's body, before saveAnswer and
    // saveCaptions, which the function uses, are destroyed.
    ~AppProject() override {
        Stop();
        ZtSetFileDialogFunctions(m_previousDialogs);
    }

    QString DocumentPath() const { return ToQt(Kernel().GetDocumentPath()); }
    QString Title() const { return app->windowTitle(); }

    // Writes a project of the photos (and what extra adds) through an emptied document, then empties
    // it again. Returns the path.
    QString WriteProject(const QString& name, const std::vector<Photo>& photos,
                         const std::function<void(CztDatabase&)>& extra = {}) {
        // Whatever document is open is dropped here without a question, so a test writes its
        // projects before it opens the one it works on. Starting from nothing also keeps photos of
        // an earlier WriteProject out of this one.
        Kernel().Empty();
        const QString folder = env.TempFolder();
        for (std::size_t i = 0; i < photos.size(); ++i) {
            // The arg call binds to the literal alone, so a percent sign in the folder or name is
            // not taken for a place marker. For house.3dp the first image is house.3dp_0.png,
            // beside the project.
            const QString image = folder + name + QStringLiteral("_%1.png").arg(i);
            CztImageT<CztColor> pixels(64, 48);
            for (int r = 0; r < 48; ++r) {
                CztColor* row = pixels.GetRow(r);
                for (int c = 0; c < 64; ++c) {
                    // The three values run blue, green, red. A photo with red 250 is {40, 120,
                    // 250} here, and the strip test expects it back from the screen as red 250,
                    // green 120 and blue 40.
                    row[c] = CztColor{40, 120, photos[i].red};
                }
            }
            EXPECT_TRUE(CztPNGSaver().Save(&pixels, FromQt(image)));
            auto* shot = new CztShot;
            EXPECT_TRUE(shot->SetImageFile(FromQt(image), CztShot::kKindPlanar));
            CztCamParam params;
            // The lens is initialised with the 64 by 48 size of the image written above; the two
            // must change together. The calibrated flag and the position are set after this call,
            // so that they stand whatever the initialisation put there.
            ZtLensInit(params, CsgCamera::kDefaultLensCode, 64, 48);
            params.calibrated = photos[i].calibrated;
            // Each photo stands one unit further along x, the first at 1.2 and the second at 2.2,
            // so no two cameras share a place.
            params.position = {1.2 + static_cast<double>(i), -1.0, 1.5};
            shot->m_camera.Insert(0, params);
            // A negative result means the shot was not added. The shot has its image and camera
            // before it goes in, and nothing here deletes it afterwards.
            EXPECT_GE(Db().AddShot(shot, false), 0);
        }
        // Runs after the photos are in and before the save, so what it adds is part of the written
        // file. The test of the function is needed because calling an empty std::function throws.
        if (extra) {
            extra(Db());
        }
        const QString path = folder + name;
        // The kernel writes the file directly, past the handler and its dialogs. Tests that need
        // the path among the recent files therefore put it there themselves with RecentFilesMenu.
        EXPECT_TRUE(Kernel().SaveAs(FromQt(path), nullptr));
        Kernel().Empty();
        // The document was emptied behind the handler's back, so the title is brought up to date
        // by hand and a test does not start with one left from the document before.
        app->UpdateWindowTitle(false);
        return path;
    }

    // The ids come in the database's own order, which the tests take to be the order of the photos
    // given to WriteProject: shots[1] is the second photo.
    std::vector<std::int32_t> ShotIds() const {
        std::vector<std::int32_t> ids;
        for (auto it = Db().GetShots(); !it.IsDone(); it.Next()) {
            ids.push_back(it.Current()->m_nId);
        }
        return ids;
    }

    // The shot the current view looks through; -1 for none.
    std::int32_t ViewShot() const {
        const CsgCamera* camera = view->GetShotCamera();
        return camera != nullptr ? camera->GetShotIndex() : -1;
    }

    // Reads the list back from the user's settings rather than from the menu, so it shows what a
    // later run would find. The newest entry is at 0, and value(0) on an empty list gives an empty
    // string instead of failing.
    QStringList Recent() const {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                         QStringLiteral("KVE_PREF"))
            .value(QStringLiteral("recentFileList"))
            .toStringList();
    }

    // File > Open Capture with the dialog answering the path.
    void OpenFromMenu(const QString& path) {
        // The answer must be in place before the trigger, because the action runs its handler, and
        // with it the dialog, before trigger returns. An empty path plays a cancelled dialog.
        env.dialogAnswer = path;
        CztQAction* open = FindCommand(*app->FileMenu(), kCmdOpenCapture);
        // A failed ASSERT leaves only this helper, not the test that called it. The test goes on
        // and fails at its own checks of the document.
        ASSERT_NE(open, nullptr);
        open->trigger();
    }

    void Type(int key, Qt::KeyboardModifiers modifiers) {
        // Qt matches shortcuts against the active window, so a key sent to a window in the
        // background would reach no menu command.
        ASSERT_TRUE(ZtTestActivateWindow(app));
        QTest::keyClick(app, static_cast<Qt::Key>(key), modifiers);
    }

    // Something the user changed: the document counts as modified.
    void Change() {
        // The id -1 asks for a shot without naming one, and gives null when the document has none,
        // so this helper needs an open project with a photo. The shot it finds is the first one:
        // the reopening test looks for the new name on shots[0].
        auto* shot = Db().GetShot(-1);
        ASSERT_NE(shot, nullptr);
        // The new name carries no element id of its own, so the shot is selected before the value
        // is set and the selection is cleared again afterwards. Besides setting the modified flag,
        // the rename leaves an undo step, which the test of files that cannot be opened counts on.
        Kernel().SelectElement(shot->m_nId);
        CztDataControl rename;
        rename.Init(CztKernel::kElementNameId, -1, -1, -1);
        rename.SetText(CztString(u"North wall"));
        document->GetDataServer().SetValue(rename);
        Kernel().ClearSelection(1, true);
        ASSERT_TRUE(Db().IsModified());
    }

    QString saveAnswer;
    // One caption for each time the save dialog was asked, in order. An empty list proves that a
    // save went through without asking for a name.
    std::vector<QString> saveCaptions;

private:
    // The set that was installed before this fixture, kept whole so that the destructor can put it
    // back for the tests that follow.
    CztFileDialogFunctions m_previousDialogs;
};

TEST_F(AppProject, FileOpenShowsTheProjectThroughItsFirstCalibratedPhoto) {
    ASSERT_TRUE(handler && view);
    // The first photo has no pose on purpose. If the view simply took the first photo it would
    // show shots[0], while the rule of the first calibrated one gives shots[1].
    const QString path = WriteProject(QStringLiteral("house.3dp"), {{200, false}, {60, true}, {250, true}});
    OpenFromMenu(path);

    ASSERT_EQ(env.dialogsAsked.size(), 1u);
    EXPECT_EQ(env.dialogsAsked[0].caption, QStringLiteral("Select the project to open"));
    EXPECT_EQ(env.dialogsAsked[0].filter, CdvApp::OpenCaptureFilter());
    // The message is built only when the check fails, and then there is at least one box, so
    // front() is not called on an empty list.
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text.toStdString();
    EXPECT_EQ(DocumentPath(), path);
    EXPECT_EQ(Title(), QStringLiteral("Varnholt Orvex Kilvo - house"));
    EXPECT_FALSE(Db().IsModified());
    EXPECT_EQ(handler->CurrentModellingMode(), 5);
    EXPECT_EQ(Recent().value(0), path);
    EXPECT_EQ(app->RecentFileActions()[0]->data().toString(), path);
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("Projects")), QFileInfo(path).absolutePath());
    EXPECT_EQ(Kernel().GetUndoCount(), 0);

    // No stored view state: the first calibrated photo, locked.
    const std::vector<std::int32_t> shots = ShotIds();
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(ViewShot(), shots[1]);
    EXPECT_TRUE(view->IsPhotoLocked());

    QApplication::processEvents();
    (void)view->grabFramebuffer();
    // The frame grabbed just before is thrown away. A photo's plane can still be white while its
    // texture is on the way, so this second frame is the one that is judged.
    const QImage picture = view->grabFramebuffer();
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appProjectOpened.png")));
    // The locked photo's frame covers the middle of the view; the background shows above it.
    const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    // Image rows count from the top, so row 2 lies just under the upper edge, outside the photo's
    // frame.
    const QColor top = picture.pixelColor(picture.width() / 2, 2);
    EXPECT_NE(centre, top) << centre.name().toStdString();

    const QImage window = app->grab().toImage();
    ASSERT_TRUE(window.save(OffscreenGl::OutputPath("appProjectOpenedWindow.png")));
}

// A click on a located photo in the strip looks through it, locked, and its plane shows the photo's
// pixels (not a white plane waiting for a texture).
TEST_F(AppProject, ClickingALocatedPhotoInTheStripLooksThroughItsPixels) {
    // Both photos have poses, so the view opens on the first one and the click on the second must
    // really change it.
    const QString path = WriteProject(QStringLiteral("strip.3dp"), {{60, true}, {250, true}});
    handler->OpenProject(path, true, true);
    ASSERT_EQ(DocumentPath(), path);
    const std::vector<std::int32_t> shots = ShotIds();
    ASSERT_EQ(shots.size(), 2u);
    ASSERT_EQ(ViewShot(), shots[0]);
    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    // The events are handled and a frame is drawn before ItemX is asked, so that the strip has
    // been laid out by the time its positions are used.
    QApplication::processEvents();
    (void)view->grabFramebuffer();

    CdvThumbnailsView* strip = view->ThumbnailsView();
    ASSERT_NE(strip, nullptr);
    // Aims well inside the tile. By the offsets the thumbnail test uses, 4 pixels to the picture's
    // left edge and 14 below it, this point is 16 columns into the picture and 25 rows above its
    // bottom row.
    const QPoint at(strip->ItemX(shots[1]) + 20, view->height() - 40);
    // The drawing routine serves as a hit test here: it returns the id of the photo under the
    // point. A wrong point stops the test now, with its coordinates, instead of showing up later
    // as a click without effect.
    ASSERT_EQ(view->DrawThumbnails(at.x(), at.y(), nullptr, true), shots[1]) << at.x() << "," << at.y();
    // The pointer comes over the strip before the click, as a user's does.
    QTest::mouseMove(view, at - QPoint(5, 0));
    // The second position differs from the first, so the pointer really moves even if it was
    // resting at one of them. The click waits until the strip reports this photo as the one under
    // the pointer.
    QTest::mouseMove(view, at);
    QTRY_COMPARE(strip->HotId(), shots[1]);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();

    EXPECT_EQ(ViewShot(), shots[1]);
    EXPECT_TRUE(view->IsPhotoLocked());
    (void)view->grabFramebuffer();
    const QImage picture = view->grabFramebuffer();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appProjectStripClick.png")));
    // A third of the way down keeps the sample clear of the strip along the bottom edge.
    const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 3);
    // The three channel differences are added up, and 40 leaves room for filtering. A white plane
    // would give 5 + 135 + 215 = 355, and the first photo, with red 60, would give 190, so neither
    // can pass for the clicked one.
    EXPECT_LT(std::abs(centre.red() - 250) + std::abs(centre.green() - 120) + std::abs(centre.blue() - 40),
              40)
        << centre.red() << " " << centre.green() << " " << centre.blue();
}

// Photos of the sizes as JPEG files, each a colour ramp under a checker so that every resampling
// step shows in the pixels.
void WriteRampJpeg(const QString& path, int width, int height) {
    CztImageT<CztColor> pixels(width, height);
    for (int y = 0; y < height; ++y) {
        CztColor* row = pixels.GetRow(y);
        for (int x = 0; x < width; ++x) {
            // Blue is the checker, in squares of 24 pixels: it is 180 at (24, 0) and back to 0 at
            // (24, 24). Green grows downwards and red to the right. Neither can leave the byte
            // range, since y stays below height: row 479 of 480 gives 254.
            row[x] = CztColor{static_cast<std::uint8_t>(((x / 24 + y / 24) % 2) * 180),
                              static_cast<std::uint8_t>(y * 255 / height),
                              static_cast<std::uint8_t>(x * 255 / width)};
        }
    }
    EXPECT_TRUE(CztJPGSaver().Save(&pixels, FromQt(path)));
}

// The photos in view get their thumbnails in the first frame, made on every core: each thumbnail,
// its file and each tile's pixels are those of a thumbnail made alone; an unreadable photo shows the
// placeholder.
TEST_F(AppProject, StripThumbnailsMadeTogetherEqualOnesMadeAlone) {
    // Wide, tall, square and odd sizes, so that the scaling to a thumbnail runs with different
    // ratios and roundings. One more photo of 320 by 240 follows them in the loop below, and it is
    // the one made unreadable later.
    const QSize sizes[] = {{640, 480}, {480, 640}, {800, 450}, {300, 300}, {1024, 768},
                           {500, 200}, {200, 500}, {720, 540}, {960, 640}, {401, 299}};
    const QString folder = env.TempFolder();
    Kernel().Empty();
    for (std::size_t i = 0; i < std::size(sizes) + 1; ++i) {
        const QString image = folder + QStringLiteral("ramp_%1.jpg").arg(i);
        const QSize size = i < std::size(sizes) ? sizes[i] : QSize(320, 240);
        // The last photo is written whole as well, because SetImageFile has to succeed for it to
        // get into the project at all.
        WriteRampJpeg(image, size.width(), size.height());
        auto* shot = new CztShot;
        ASSERT_TRUE(shot->SetImageFile(FromQt(image), CztShot::kKindPlanar));
        CztCamParam params;
        ZtLensInit(params, CsgCamera::kDefaultLensCode, size.width(), size.height());
        params.calibrated = true;
        params.position = {1.2 + static_cast<double>(i), -1.0, 1.5};
        shot->m_camera.Insert(0, params);
        ASSERT_GE(Db().AddShot(shot, false), 0);
    }
    const QString path = folder + QStringLiteral("ramps.3dp");
    ASSERT_TRUE(Kernel().SaveAs(FromQt(path), nullptr));
    Kernel().Empty();
    // The last photo is unreadable by the time the project opens.
    const QString broken = folder + QStringLiteral("ramp_%1.jpg").arg(std::size(sizes));
    {
        // The file stays in place with 4096 bytes that are no JPEG, so it is found but cannot be
        // decoded. The block closes it, which puts the bytes on disk before the project is opened.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(4096, 'x'));
    }
    // Compression would alter the texels, and the tiles are compared below for exact colours. It
    // is switched off before the project opens, ahead of any texture made for its photos.
    CztQglPort::SetTextureCompression(false);
    handler->OpenProject(path, true, true);
    ASSERT_EQ(DocumentPath(), path);
    // The window is made wide enough for the ten readable photos to lie in view together; the loop
    // checks that for each before it compares a pixel.
    app->resize(1400, 800);
    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QApplication::processEvents();
    CdvThumbnailsView* strip = view->ThumbnailsView();
    ASSERT_NE(strip, nullptr);
    const std::vector<std::int32_t> shots = ShotIds();
    ASSERT_EQ(shots.size(), std::size(sizes) + 1);
    // There is one grab and no frame thrown away before it, unlike in the other tests: the
    // thumbnails must be in the picture without a second drawing.
    const QImage frame = view->grabFramebuffer();
    ASSERT_TRUE(frame.save(OffscreenGl::OutputPath("appStripThumbnails.png")));
    CdvThumbnailCache* cache = app->GetThumbnailCache();
    ASSERT_NE(cache, nullptr);

    // The comparison cache gets a folder and a memory manager of its own. Were they shared with
    // the window, it could hand back the very thumbnails under test and compare them with
    // themselves. It is declared after its manager, so it goes first when the test ends.
    QTemporaryDir aloneFolder;
    CztCacheManager aloneMemory(50);
    CdvThumbnailCache alone(aloneFolder.filePath(QStringLiteral("thumbs")), &aloneMemory);
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        CztShot& shot = *Db().GetShot(shots[i]);
        ASSERT_GT(strip->ItemX(shot.m_nId), 0) << i << " is in view";
        ASSERT_LT(strip->ItemX(shot.m_nId) + 100, view->width()) << i << " is in view";
        CztImageT<CztColor>* made = cache->GetThumbnail(shot);
        ASSERT_NE(made, nullptr) << i << " got its thumbnail in the first frame";
        // The pixels are cloned while the object is still locked. After the unlock the cache may
        // do with it as it likes, so the pointer is not used again; the thumbnail made alone is
        // treated the same way.
        const std::unique_ptr<CztImageT<CztColor>> strips(made->Clone());
        cache->MemoryCache().UnlockObject(made);
        CztImageT<CztColor>* single = CdvThumbnailsView::MakeThumbnail(alone, shot);
        ASSERT_NE(single, nullptr);
        const std::unique_ptr<CztImageT<CztColor>> expected(single->Clone());
        aloneMemory.UnlockObject(single);
        ASSERT_EQ(strips->GetWidth(), expected->GetWidth()) << i;
        ASSERT_EQ(strips->GetHeight(), expected->GetHeight()) << i;
        for (int y = 0; y < expected->GetHeight(); ++y) {
            // The widths and heights were asserted equal just above, so the comparison cannot run
            // past the end of the other image's row.
            ASSERT_TRUE(std::equal(expected->GetRow(y), expected->GetRow(y) + expected->GetWidth(),
                                   strips->GetRow(y)))
                << "photo " << i << " row " << y;
        }
        // And so is its file, which later runs read.
        const std::unique_ptr<QImage> file = cache->LoadThumbnail(shot);
        const std::unique_ptr<QImage> aloneFile = alone.LoadThumbnail(shot);
        ASSERT_TRUE(file && aloneFile) << i;
        EXPECT_TRUE(*file == *aloneFile) << i;

        // The tile shows the texture the port makes of that thumbnail, sampled at the nearest texel:
        // pixels well inside a texel are compared, where rounding cannot pick its neighbour.
        std::int32_t tw = 0;
        std::int32_t th = 0;
        CztQglPort::ComputeTextureSize(expected->GetWidth(), expected->GetHeight(), 0, 1 << 14, &tw, &th);
        // Repeats the resampling from thumbnail to texture, so that the expected texels come from
        // the same steps as those on the screen. The tile itself could not be compared with the
        // thumbnail, whose size may differ from the texture's.
        const std::unique_ptr<CztImage> texture(expected->ResampleQuick(tw, th));
        const auto* texels = dynamic_cast<const CztImageT<CztColor>*>(texture.get());
        ASSERT_NE(texels, nullptr);
        const auto [w, h] = strip->ItemPictureSize(shot.m_nId);
        // The picture begins 4 pixels to the right of the tile's left edge.
        const int px = strip->ItemX(shot.m_nId) + 4;
        // The photo the view looks through carries the photo-lock mark in its top right corner.
        const bool locked = shot.m_nId == ViewShot();
        int compared = 0;
        for (int j = 0; j < static_cast<int>(h); ++j) {
            for (int k = 0; k < static_cast<int>(w); ++k) {
                // Here j counts upwards from the picture's bottom row, so the top right corner is
                // where both k and j reach the last 14 pixels.
                if (locked && k >= w - 14 && j >= h - 14) {
                    continue;
                }
                // Maps the centre of the pixel to texel units. With a picture 100 pixels wide and
                // a texture of 128, k = 0 gives 0.64, which is 0.14 from the texel's middle and is
                // compared; k = 1 gives 1.92, which is 0.42 away and is skipped.
                const double u = (k + 0.5) / w * tw;
                const double v = (j + 0.5) / h * th;
                if (std::abs(u - std::floor(u) - 0.5) > 0.3 || std::abs(v - std::floor(v) - 0.5) > 0.3) {
                    continue;
                }
                // Texture row 0 is the picture's bottom row, GetRow(0) its top one.
                const CztColor texel = texels->GetRow(th - 1 - static_cast<int>(v))[static_cast<int>(u)];
                // The picture starts 14 rows above the view's bottom edge. Both offsets are taken
                // from the last image row, since the image counts its rows from the top and j
                // counts from below.
                const QColor pixel = frame.pixelColor(px + k, frame.height() - 1 - (14 + j));
                ASSERT_EQ(pixel.rgb(), QColor(texel.red, texel.green, texel.blue).rgb())
                    << "photo " << i << " at " << k << "," << j;
                ++compared;
            }
        }
        // Guards against a loop that skips nearly everything and passes for that reason. Positions
        // spread evenly over the texels fall within 0.3 of the middle 60 percent of the time on
        // each axis, so about 36 percent of the pixels are compared, above the quarter asked for.
        EXPECT_GT(compared, static_cast<int>(w * h) / 4) << i;
    }

    // The unreadable photo's tile is the placeholder: grey with a lighter cross.
    const std::int32_t last = shots.back();
    const auto [w, h] = strip->ItemPictureSize(last);
    const int px = strip->ItemX(last) + 4;
    // The point lies 3 pixels in from the right edge at half height, where the plain grey shows
    // rather than the cross.
    const QColor corner =
        frame.pixelColor(px + static_cast<int>(w) - 3, frame.height() - 1 - (14 + static_cast<int>(h) / 2));
    EXPECT_EQ(corner.rgb(), QColor(60, 60, 60).rgb());
    // The placeholder is only drawn: the cache holds no thumbnail for the photo, so a caller that
    // asks for one must expect null.
    EXPECT_EQ(cache->GetThumbnail(*Db().GetShot(last)), nullptr);
}

// A click or double click on a located photo in the strip gives the running navigation tool its
// photo-view form; other tools stay.
TEST_F(AppProject, TheStripsPhotoClickSwitchesTheNavigationToolToItsPhotoForm) {
    const QString path = WriteProject(QStringLiteral("strip.3dp"), {{60, true}, {250, true}});
    handler->OpenProject(path, true, true);
    const std::vector<std::int32_t> shots = ShotIds();
    ASSERT_EQ(shots.size(), 2u);
    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QApplication::processEvents();
    (void)view->grabFramebuffer();
    auto* controller = dynamic_cast<CdvToolController*>(app->GetToolController());
    ASSERT_NE(controller, nullptr);

    // The dolly and pan tools turn into their photo-view forms on a click and on a double click
    // alike. The orbit and roll tools are the counterexamples that must still be running
    // afterwards.
    const struct {
        const char* running;
        bool doubleClick;
        const char* after;
    } cases[] = {
        {"CdvDollyTool", false, "CdvZoomTool"},  {"CdvPanTool", false, "Cdv2DpanTool"},
        {"CdvOrbitTool", false, "CdvOrbitTool"}, {"CdvDollyTool", true, "CdvZoomTool"},
        {"CdvPanTool", true, "Cdv2DpanTool"},    {"CdvRollTool", true, "CdvRollTool"},
    };
    for (const auto& c : cases) {
        // Picks the photo the view is not looking through, so that each case changes the photo.
        // The view then goes back and forth between the two.
        const std::int32_t other = ViewShot() == shots[0] ? shots[1] : shots[0];
        // The tool is started anew for each case, because the case before may have replaced it
        // with its photo form.
        ASSERT_TRUE(controller->StartNavigationTool(c.running)) << c.running;
        const QPoint at(view->ThumbnailsView()->ItemX(other) + 20, view->height() - 40);
        QTest::mouseMove(view, at - QPoint(5, 0));
        QTest::mouseMove(view, at);
        QTRY_COMPARE(view->ThumbnailsView()->HotId(), other);
        if (c.doubleClick) {
            QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, at);
        } else {
            QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        }
        QApplication::processEvents();
        EXPECT_EQ(ViewShot(), other) << c.running << (c.doubleClick ? " double" : "");
        EXPECT_TRUE(view->IsPhotoLocked());
        EXPECT_EQ(controller->TypeOf(controller->GetCurrentTool()), c.after)
            << c.running << (c.doubleClick ? " double" : "");
        QTest::keyClick(view, Qt::Key_Escape);
    }
}

TEST_F(AppProject, CancellingTheOpenDialogChangesNothing) {
    const QString path = WriteProject(QStringLiteral("house.3dp"), {{60, true}});
    handler->OpenProject(path, true, true);
    // An empty answer plays the user's cancel. The open project is unchanged, so a question about
    // saving would be a mistake too, and the empty list of boxes covers both.
    OpenFromMenu(QString());
    EXPECT_EQ(DocumentPath(), path);
    EXPECT_TRUE(env.boxes.empty());
}

TEST_F(AppProject, CtrlSSavesAndReopeningKeepsTheDocumentAndItsViewState) {
    const QString path = WriteProject(QStringLiteral("house.3dp"), {{60, true}, {250, true}});
    handler->OpenProject(path, true, true);
    ASSERT_EQ(DocumentPath(), path);
    const std::vector<std::int32_t> shots = ShotIds();
    ASSERT_EQ(shots.size(), 2u);
    // The user looks through the second photo, in wireframe, and renames the first.
    CsgCamera* second = CsgScene_Itf::FindCameraOfShot(shots[1], Db());
    ASSERT_NE(second, nullptr);
    // Looking through the shot comes before the lock, because the lock holds the photo the view is
    // looking through at that moment.
    view->LookThroughShot(second);
    view->LockPhoto();
    // Wireframe and hidden cameras are set so that, after reopening, the values must have come
    // from the file; the checks below look for both again.
    view->GetDrawContext()->SetShadingMode(0, false);
    view->GetDrawContext()->SetShowCameras(false);
    Change();
    EXPECT_TRUE(Title().endsWith(QLatin1Char('*')));

    Type(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(saveCaptions.empty()) << "a saved document is saved where it is";
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_FALSE(Db().IsModified());
    EXPECT_EQ(Title(), QStringLiteral("Varnholt Orvex Kilvo - house"));
    const CztDocumentPreferences& written = Db().GetDocumentPreferences();
    CztString step;
    ASSERT_TRUE(written.GetString(CztString(u"DV-Step"), step));
    EXPECT_EQ(step, CztString(u"ModelingStep"));
    std::int32_t stored = 0;
    ASSERT_TRUE(written.GetInt(CztString(u"DV-Viewport1_ShotId"), stored));
    // The stored number is the element's serial, not the whole id the program works with, which
    // also carries a kind byte. Comparing it with shots[1] directly would mix up the two.
    EXPECT_EQ(stored, ZtElementSerial(shots[1]));

    // Another window opens it from the command line, as "orvexkilvo house.3dp" does.
    Start({path.toStdString()});
    ASSERT_TRUE(handler && view);
    EXPECT_EQ(DocumentPath(), path);
    // Equal lists mean that the ids survive the file, so the ids taken before the restart can
    // still be used to ask for the name and the viewed photo.
    EXPECT_EQ(ShotIds(), shots);
    CztString name;
    ASSERT_TRUE(Kernel().GetElementName(shots[0], name));
    EXPECT_EQ(name, CztString(u"North wall"));
    EXPECT_EQ(ViewShot(), shots[1]) << "the stored photo";
    EXPECT_TRUE(view->IsPhotoLocked());
    EXPECT_EQ(view->GetDrawContext()->GetShadingMode(), 0);
    EXPECT_FALSE(view->GetDrawContext()->IsShowCameras());
    for (const char16_t* key : {u"DV-Step", u"DV-SplitterLayout", u"DV-Viewport1_DrawingMode"}) {
        CztString value;
        EXPECT_TRUE(Db().GetDocumentPreferences().GetString(CztString(key), value))
            << CztString(key).ToUtf8();
    }
    EXPECT_EQ(Recent().value(0), path);
}

TEST_F(AppProject, AStoredStepOrPhotoIsRestoredByTheRulesOfTheStep) {
    // The first photo has a pose and the second has none, so a stored view of the second has
    // somewhere else to go.
    const QString path = WriteProject(QStringLiteral("steps.3dp"), {{60, true}, {250, false}});
    handler->OpenProject(path, true, true);
    const std::vector<std::int32_t> shots = ShotIds();
    ASSERT_EQ(shots.size(), 2u);
    struct Case {
        const char16_t* step;
        int modeBefore;
        int modeAfter;
    };
    // Of these steps the calibrating one alone moves the mode, from 2 to 5. The measuring step, an
    // empty name and an unknown one leave it alone; they start from 2, 1 and 6, so a mode reset to
    // some fixed value would be noticed.
    const Case cases[] = {
        {u"CalibratingStep", 2, 5}, {u"MeasuringStep", 2, 2}, {u"", 1, 1}, {u"Bogus", 6, 6}};
    for (const Case& c : cases) {
        CztDocumentPreferences& preferences = Db().GetDocumentPreferences();
        // The preferences are emptied for each case, so that a key from the case before, or from
        // the open project, does not take part in the restoring.
        preferences.Clear();
        preferences.SetString(CztString(u"DV-Step"), CztString(c.step));
        dynamic_cast<CdvkDravikKernel&>(*document).SetMode(c.modeBefore);
        EXPECT_TRUE(handler->RestoreViewState(false));
        EXPECT_EQ(handler->CurrentModellingMode(), c.modeAfter) << CztString(c.step).ToUtf8();
    }

    // A stored photo without a pose gives way to the first calibrated one, with or without
    // selectCalibrated.
    for (const bool selectCalibrated : {true, false}) {
        // The view lets go of its photo first. Otherwise it might still be on shots[0] from the
        // round before and the check would prove nothing.
        view->LookThroughShot(nullptr);
        CztDocumentPreferences& preferences = Db().GetDocumentPreferences();
        preferences.Clear();
        preferences.SetInt(CztString(u"DV-Viewport1_ShotId"), ZtElementSerial(shots[1]));
        handler->RestoreViewState(selectCalibrated);
        EXPECT_EQ(ViewShot(), shots[0]) << selectCalibrated;
        EXPECT_TRUE(view->IsPhotoLocked());
    }

    // A stored unlocked view leaves the photo lock.
    CztDocumentPreferences& preferences = Db().GetDocumentPreferences();
    preferences.Clear();
    // Here the whole id is stored rather than the serial used above, and the restoring has to find
    // the same photo from either form.
    preferences.SetInt(CztString(u"DV-Viewport1_ShotId"), shots[0]);
    preferences.SetBool(CztString(u"DV-Viewport1_IsViewLocked"), false);
    handler->RestoreViewState(true);
    EXPECT_EQ(ViewShot(), shots[0]) << "a stored id with its kind byte";
    EXPECT_FALSE(view->IsPhotoLocked());

    // The scene redirects views of a stored photo to another one.
    const QString redirected = WriteProject(QStringLiteral("two.3dp"), {{60, true}, {250, true}});
    handler->OpenProject(redirected, true, true);
    const std::vector<std::int32_t> two = ShotIds();
    ASSERT_EQ(two.size(), 2u);
    Db().GetDocumentPreferences().Clear();
    Db().GetDocumentPreferences().SetInt(CztString(u"DV-Viewport1_ShotId"), ZtElementSerial(two[0]));
    // The rule sends views of two[1] to two[0], but the stored photo is two[0], so it does not
    // apply. The next rule is for two[0] itself and sends the view to two[1].
    handler->SetViewValueForShot(two[1], two[0]);
    handler->RestoreViewState(true);
    EXPECT_EQ(ViewShot(), two[0]) << "another photo's id changes nothing";
    handler->SetViewValueForShot(two[0], two[1]);
    handler->RestoreViewState(true);
    EXPECT_EQ(ViewShot(), two[1]);
}

TEST_F(AppProject, AZtiProjectSavesAsA3dpBesideItAndLeavesItAlone) {
    const QString zti = WriteProject(QStringLiteral("old.zti"), {{60, true}});
    const QByteArray before = FileHash(zti);
    ASSERT_FALSE(before.isEmpty());
    handler->OpenProject(zti, true, true);
    ASSERT_EQ(DocumentPath(), zti);
    Change();
    // This is a plain save, yet it may not write over the file the document came from: the
    // document moves to old.3dp in the same folder, and the hash taken above shows that the .zti
    // kept its bytes.
    ASSERT_TRUE(handler->SaveProject(false, QString()));
    const QString saved = env.TempFolder() + QStringLiteral("old.3dp");
    EXPECT_EQ(DocumentPath(), saved);
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(FileHash(zti), before);
    EXPECT_EQ(Title(), QStringLiteral("Varnholt Orvex Kilvo - old"));
}

TEST_F(AppProject, SaveAsRefusesForbiddenNamesAndKeepsTheDocumentOnCancel) {
    const QString path = WriteProject(QStringLiteral("house.3dp"), {{60, true}});
    handler->OpenProject(path, true, true);
    Change();
    CztQAction* saveAs = FindCommand(*app->FileMenu(), kCmdSaveAs);
    ASSERT_NE(saveAs, nullptr);

    // The plus sign makes the name a forbidden one. The refusal comes after the dialog and before
    // any writing: one warning is shown, no file appears and the document keeps its path and its
    // changes.
    saveAnswer = env.TempFolder() + QStringLiteral("a+b.3dp");
    saveAs->trigger();
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].title, QStringLiteral("Invalid name"));
    EXPECT_EQ(env.boxes[0].icon, QStringLiteral("warning.png"));
    EXPECT_FALSE(QFileInfo::exists(saveAnswer));
    EXPECT_EQ(DocumentPath(), path);
    EXPECT_TRUE(Db().IsModified());
    // The save mode must be back at 0 after a refused save as well as after a cancelled one, or a
    // later save could start from the state of this one.
    EXPECT_EQ(handler->SaveMode(), 0);

    saveAnswer.clear();
    saveAs->trigger();
    EXPECT_EQ(saveCaptions.back(), QStringLiteral("Saving..."));
    // The count is still the one box of the refused name, so the cancel added no message of its
    // own.
    EXPECT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(DocumentPath(), path);
    EXPECT_TRUE(Db().IsModified());
    EXPECT_EQ(handler->SaveMode(), 0);

    // A name without the suffix gets it.
    saveAnswer = env.TempFolder() + QStringLiteral("copy");
    // The path, the recent list and the file on disk all have to carry the completed name,
    // copy.3dp, and not the name as it was typed.
    saveAs->trigger();
    EXPECT_EQ(DocumentPath(), saveAnswer + QStringLiteral(".3dp"));
    EXPECT_TRUE(QFileInfo::exists(saveAnswer + QStringLiteral(".3dp")));
    EXPECT_FALSE(Db().IsModified());
    EXPECT_EQ(Recent().value(0), saveAnswer + QStringLiteral(".3dp"));
}

TEST_F(AppProject, VersionedSavesCountUpAndAskBeforeAnExistingVersion) {
    const QString path = WriteProject(QStringLiteral("house_v0041.3dp"), {{60, true}});
    handler->OpenProject(path, true, true);
    // The number at the end of the name is raised and keeps its four digits, so house_v0041
    // becomes house_v0042. That name is still free, and no question is asked.
    handler->SaveVersioned();
    const QString v42 = env.TempFolder() + QStringLiteral("house_v0042.3dp");
    EXPECT_EQ(DocumentPath(), v42);
    EXPECT_TRUE(env.boxes.empty());

    // Back to 41: version 42 exists now. Yes starts a sub-version, No overwrites.
    handler->OpenProject(path, true, true);
    env.boxAnswer = QMessageBox::Yes;
    // The next version is 42 again, but its file exists by now. Yes keeps that file and starts a
    // count below it, which gives house_v0042_v0001.
    handler->SaveVersioned();
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].title, QStringLiteral("Version Already Exist"));
    EXPECT_EQ(env.boxes[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(DocumentPath(), env.TempFolder() + QStringLiteral("house_v0042_v0001.3dp"));

    handler->OpenProject(path, true, true);
    env.boxAnswer = QMessageBox::No;
    handler->SaveVersioned();
    // The boxes add up over the test, so two means one question for each of the last two saves.
    // With No the document ends up on version 42 itself.
    EXPECT_EQ(env.boxes.size(), 2u);
    EXPECT_EQ(DocumentPath(), v42);
}

TEST_F(AppProject, AFileThatCannotBeOpenedLeavesTheOpenDocumentAsItWas) {
    const QString path = WriteProject(QStringLiteral("house.3dp"), {{60, true}});
    handler->OpenProject(path, true, true);
    Change();
    // The count is asserted to be above zero, because an undo history cleared by the failed open
    // could not be told from one that was empty before.
    const int undo = Kernel().GetUndoCount();
    ASSERT_GT(undo, 0);
    const QString title = Title();
    const QString missing = env.TempFolder() + QStringLiteral("gone.3dp");
    const QString garbage = env.TempFolder() + QStringLiteral("garbage.3dp");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not a project");
    }
    struct Case {
        QString path;
        QString text;
    };
    const Case cases[] = {
        {missing, QStringLiteral("The file does not exist.")},
        {garbage, QStringLiteral("A problem occurs with the loading the file\n %1").arg(garbage)},
    };
    for (const Case& c : cases) {
        // The path is put in the recent list first, so that its absence after the failure shows it
        // was taken out.
        app->RecentFilesMenu(c.path, false);
        env.boxes.clear();
        // No: the open goes ahead without saving.
        env.boxAnswer = QMessageBox::No;
        handler->OpenProject(c.path, true, true);
        // The first box is the question about the unsaved change and the second is the error. The
        // changes are still there after the failed open, so the second case is asked in the same
        // way.
        ASSERT_EQ(env.boxes.size(), 2u) << c.path.toStdString();
        EXPECT_EQ(env.boxes[1].title, QStringLiteral("Loading Error"));
        EXPECT_EQ(env.boxes[1].icon, QStringLiteral("error.png"));
        EXPECT_EQ(env.boxes[1].text, c.text);
        EXPECT_FALSE(Recent().contains(c.path));
        EXPECT_EQ(DocumentPath(), path);
        EXPECT_EQ(Title(), title);
        EXPECT_EQ(Kernel().GetUndoCount(), undo);
        EXPECT_TRUE(app->isVisible()) << "the window stays";
    }
}

TEST_F(AppProject, AProjectWithoutPhotosLeavesAnEmptyDocument) {
    const QString path = WriteProject(QStringLiteral("empty.3dp"), {});
    app->RecentFilesMenu(path, false);
    handler->OpenProject(path, true, true);
    // There is one box and no question about saving, since nothing was changed. Unlike a file that
    // cannot be read, this one is read before it is turned down, and the document that was open is
    // not brought back.
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].title, QStringLiteral("Loading Error"));
    EXPECT_EQ(env.boxes[0].text,
              QStringLiteral("This file cannot be loaded because it does not contain any Source Photos."));
    EXPECT_TRUE(DocumentPath().isEmpty());
    EXPECT_EQ(Db().GetShot(-1), nullptr);
    EXPECT_FALSE(Recent().contains(path));
    EXPECT_EQ(Title(), QStringLiteral("Varnholt Orvex Kilvo - Untitled"));
}

TEST_F(AppProject, ClosingAChangedDocumentAsksToSave) {
    const QString path = WriteProject(QStringLiteral("house.3dp"), {{60, true}});
    handler->OpenProject(path, true, true);
    const QByteArray before = FileHash(path);
    Change();

    env.boxAnswer = QMessageBox::Cancel;
    // close returns false when the window refuses the close event, which is how the cancel shows
    // here. The document keeps its changes for the next attempt below.
    EXPECT_FALSE(app->close());
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].text, QStringLiteral("Do you want to save the changes to house.3dp?"));
    EXPECT_TRUE(env.boxes[0].title.isEmpty());
    EXPECT_EQ(env.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(env.boxes[0].defaultButton, QMessageBox::No);
    EXPECT_TRUE(app->isVisible());
    EXPECT_TRUE(Db().IsModified());

    env.boxAnswer = QMessageBox::Yes;
    EXPECT_TRUE(app->close());
    EXPECT_FALSE(Db().IsModified());
    // The hash was taken before the rename, so a different one proves that the answer Yes wrote
    // the file and did not just clear the modified flag.
    EXPECT_NE(FileHash(path), before) << "saved";

    // A new document names "Untitled.3dp"; No closes without saving.
    app->show();
    // The window object outlives its close, so the same one is shown again and given an empty
    // document.
    handler->NewProject(false);
    EXPECT_TRUE(DocumentPath().isEmpty());
    EXPECT_EQ(Kernel().GetUndoCount(), 0);
    Kernel().SetWriterInfo(CztString(u"x"), 1, 2, 3, 4);
    // The flag is set by hand because Change needs a photo to rename and this document has none.
    Db().SetModified(true);
    env.boxAnswer = QMessageBox::No;
    EXPECT_TRUE(app->close());
    EXPECT_EQ(env.boxes.back().text, QStringLiteral("Do you want to save the changes to Untitled.3dp?"));
    EXPECT_TRUE(saveCaptions.empty());
}

TEST_F(AppProject, AFullDiskAtSaveKeepsTheOldFilesAndTheCloseCancelled) {
    const QString path = WriteProject(QStringLiteral("house.3dp"), {{60, true}, {250, true}});
    handler->OpenProject(path, true, true);
    QDir folder(env.TempFolder());
    // Files are listed in name order so that the lists before and after can be compared as they
    // are, and a leftover temporary file beside the project would make them differ. The hashes
    // follow the same order, one for each name.
    const QStringList filesBefore = folder.entryList(QDir::Files, QDir::Name);
    std::vector<QByteArray> hashes;
    for (const QString& name : filesBefore) {
        hashes.push_back(FileHash(folder.filePath(name)));
    }
    Change();
    env.boxes.clear();
    env.boxAnswer = QMessageBox::Yes;
    {
        // Nothing of this process may grow past 64 bytes, as on a full disk.
        ZtTestFileSizeCap cap(64);
        // Two failures are provoked under the cap: a direct save, and the save that the close
        // makes because its question is answered with Yes. The cap ends with the block, before the
        // checks that follow.
        EXPECT_FALSE(handler->SaveProject(false, QString()));
        EXPECT_FALSE(app->close()) << "the save failed: the close is cancelled";
    }
    EXPECT_TRUE(app->isVisible());
    EXPECT_TRUE(Db().IsModified());
    EXPECT_EQ(DocumentPath(), path);
    EXPECT_TRUE(Title().endsWith(QLatin1Char('*')));
    // The kernel told the user each time; the project and its side files are as they were.
    ASSERT_GE(env.boxes.size(), 2u);
    EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name), filesBefore);
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        EXPECT_EQ(FileHash(folder.filePath(filesBefore[static_cast<int>(i)])), hashes[i])
            << filesBefore[static_cast<int>(i)].toStdString();
    }

    // Save as to a new name fails the same way and stays on the old file.
    saveAnswer = env.TempFolder() + QStringLiteral("other.3dp");
    {
        ZtTestFileSizeCap cap(64);
        EXPECT_FALSE(handler->SaveProject(true, QString()));
    }
    EXPECT_EQ(DocumentPath(), path);
    // A failed save under a new name must leave no partly written file there, and the document
    // must go on belonging to the old one.
    EXPECT_FALSE(QFileInfo::exists(saveAnswer));
}

TEST_F(AppProject, ADroppedProjectOpens) {
    const QString path = WriteProject(QStringLiteral("dropped.3dp"), {{60, true}});
    // The events only point to this data. That is enough here because sendEvent handles them
    // before it returns, while the data is still alive.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    // The enter event goes first, as it does in a real drag, and the view has to accept it before
    // the drop counts.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(DocumentPath(), path);
    EXPECT_EQ(Title(), QStringLiteral("Varnholt Orvex Kilvo - dropped"));
    EXPECT_EQ(Recent().value(0), path);
}

TEST_F(AppProject, ARecentEntryOpensItsProject) {
    const QString path = WriteProject(QStringLiteral("recent.3dp"), {{60, true}});
    // The path is added by hand, since WriteProject does not go through the menu. The newest entry
    // comes first, which is why action 0 is the one to trigger.
    app->RecentFilesMenu(path, false);
    QAction* entry = app->RecentFileActions()[0];
    ASSERT_EQ(entry->data().toString(), path);
    entry->trigger();
    EXPECT_EQ(DocumentPath(), path);
}

// A popup during a load runs a nested event loop, in which a recent entry, a drop or a key may ask
// for another open or a save: the handler refuses them until the load is over.
class ReenteringDuringLoad : public CztSubscriber {
public:
    ReenteringDuringLoad(CdvCommandHandler& handler, QString other)
        : m_handler(handler), m_other(std::move(other)) {
        Subscribe(kDatabaseNotification, kDatabaseLoadedSubId);
    }
    // Runs inside the outer load, at the notice that the database is loaded. It notes whether the
    // handler says it is loading, then tries an open and a save, and both are expected to be
    // turned down.
    void OnNotify(CztNotifier&) override {
        loading = m_handler.IsLoading();
        m_handler.OpenProject(m_other, true, true);
        saved = m_handler.SaveProject(false, QString());
    }
    // Both results start as the opposite of what the test expects, so if the notice never arrived
    // the test would fail rather than pass unnoticed.
    bool loading = false;
    bool saved = true;

private:
    CdvCommandHandler& m_handler;
    QString m_other;
};

TEST_F(AppProject, AnOpenOrSaveArrivingDuringALoadIsRefused) {
    const QString path = WriteProject(QStringLiteral("first.3dp"), {{60, true}});
    // Both projects are written before either is opened, because each writing empties the
    // document.
    const QString other = WriteProject(QStringLiteral("second.3dp"), {{250, true}});
    const QByteArray before = FileHash(path);
    {
        // The block limits the subscriber to the first open. Were it still listening, it would
        // step into the second open at the end of the test as well.
        ReenteringDuringLoad reentering(*handler, other);
        handler->OpenProject(path, true, true);
        EXPECT_TRUE(reentering.loading);
        EXPECT_FALSE(reentering.saved);
    }
    EXPECT_EQ(DocumentPath(), path);
    EXPECT_FALSE(handler->IsLoading());
    EXPECT_EQ(FileHash(path), before);
    EXPECT_FALSE(Recent().contains(other));
    // Afterwards both run again.
    handler->OpenProject(other, true, true);
    EXPECT_EQ(DocumentPath(), other);
}

TEST_F(AppProject, MaterialServicesPurgeUnusedOnesAndReloadOnlyFileTextures) {
    EXPECT_NE(handler->ReloadSelectedFileTextures(), 0) << "nothing selected: nothing stopped the walk";

    auto* plain = new CsgTexturableColorMaterial;
    // With the flag set the material belongs to the database, so the test does not delete it,
    // neither here nor after the purge.
    plain->SetFlag(0, true); // the database deletes it
    const std::int32_t id = Db().AddMaterial(plain, true);
    ASSERT_GE(id, 0);
    Kernel().SelectElement(id);
    // The count is taken after the material was added, so that the checks below measure the reload
    // and the purge alone.
    const int undo = Kernel().GetUndoCount();
    EXPECT_EQ(handler->ReloadSelectedFileTextures(), 0) << "a material without a file texture";
    EXPECT_EQ(Kernel().GetUndoCount(), undo);
    Kernel().ClearSelection(kKindMaterial, true);

    // No face uses it: the purge takes it, as one undo step.
    handler->PurgeUnusedMaterials();
    EXPECT_EQ(Db().GetMaterial(id), nullptr);
    EXPECT_EQ(Kernel().GetUndoCount(), undo + 1);
    handler->PurgeUnusedMaterials();
    EXPECT_EQ(Kernel().GetUndoCount(), undo + 1) << "nothing left to purge records nothing";
    // Undone, the document has it again (and deletes it with itself: the step never does).
    Kernel().UndoSteps(1);
    // The same object comes back, not a copy: the undo step held on to it while it was out of the
    // document. Deleting it during the purge would leave this pointer dangling.
    EXPECT_EQ(Db().GetMaterial(id), plain);
}

} // namespace

TEST_F(AppProject, PublishingListsTheThumbnailsTheStripMade) {
    ASSERT_TRUE(handler && view);
    const QString path = WriteProject(QStringLiteral("shed.3dp"), {{200, true}, {60, true}, {250, true}});
    OpenFromMenu(path);
    // The fixture starts the window with the web dock, so the web host is expected to be a real
    // browser here. Both the cast and the publishing host behind it are checked before use.
    auto* browser = dynamic_cast<dvBrowser*>(app->WebHost());
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(browser->PublishHost(), nullptr);
    CdvThumbnailCache* cache = app->GetThumbnailCache();
    ASSERT_NE(cache, nullptr);

    // The strip makes the thumbnails as it draws.
    QStringList files;
    const QDeadlineTimer deadline(20000);
    // Each turn draws a frame, which sets the strip to work, and then lets the event loop run for
    // 50 ms. After 20 seconds the loop gives up, and the size check that follows reports the
    // failure instead of a test that hangs.
    while (files.size() < 3 && !deadline.hasExpired()) {
        (void)view->grabFramebuffer();
        QTest::qWait(50);
        files = browser->PublishHost()->PhotoThumbnailFiles();
    }
    ASSERT_EQ(files.size(), 3);
    for (const QString& file : files) {
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        // The made-up name x lets QFileInfo bring the cache folder into the same absolute form as
        // the folder of each listed file, so the two can be compared as text.
        EXPECT_EQ(QFileInfo(file).absolutePath(),
                  QFileInfo(cache->Folder() + QStringLiteral("/x")).absolutePath());
    }
    // A thumbnail file gone is left out, not listed for an upload that would fail.
    ASSERT_TRUE(QFile::remove(files[1]));
    EXPECT_EQ(browser->PublishHost()->PhotoThumbnailFiles().size(), 2);
}

// The files in a project's data folder, by name.
QStringList DataFiles(const QString& folder) {
    // Folders are listed as well as files, sorted by name, so two listings can be compared
    // directly. A data folder that does not exist gives an empty list.
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

TEST_F(AppProject, ASaveKeepsOldSideFilesOnlyWhileTheProjectReferencesThem) {
    const QString house = WriteProject(QStringLiteral("house.3dp"), {{200, true}});
    handler->OpenProject(house, false, true);
    ASSERT_EQ(DocumentPath(), house);
    // The data folder has the project's path without its suffix: house.3dp keeps its side files in
    // house.
    const QString data = env.TempFolder() + QStringLiteral("house");
    for (int i = 0; i < 3; ++i) {
        auto* point = new CztLocator;
        point->m_nOrigin = 1; // automatic: kept in a side file
        point->m_bHasPosition = true;
        point->m_dPosition[0] = i;
        ASSERT_GE(Db().AddLocator(point, false), 0);
    }
    ASSERT_TRUE(handler->SaveProject(false, QString()));
    // A file of the user's own beside them is never the program's to delete.
    {
        QFile own(data + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("mine");
    }
    // The locators' and their colours' side files, each under its content key.
    const QStringList first = DataFiles(data);
    // The three are notes.txt, the locators' file and the colours' file. The user's file was put
    // in before this listing, so it is counted here and must be in the later ones too.
    ASSERT_EQ(first.size(), 3) << first.join(u' ').toStdString();

    // Unchanged: the same keyed files stay.
    ASSERT_TRUE(handler->SaveProject(false, QString()));
    EXPECT_EQ(DataFiles(data), first);

    // Edited positions: the locators' new content gets a file of its own and the old one goes with
    // its reference; the colours did not change and keep theirs.
    auto* moved = Db().GetLocators().Current();
    ASSERT_NE(moved, nullptr);
    // The position is written straight into the element, past the kernel, so the document does not
    // learn of it and has to be marked as modified by hand.
    moved->m_dPosition[1] = 5.0;
    Db().SetModified(true);
    ASSERT_TRUE(handler->SaveProject(false, QString()));
    const QStringList second = DataFiles(data);
    // Gives the names of the first list that are missing from the second. It is used in both
    // directions: one name gone is the locators' old file, one name new is their new file, and the
    // colours' file and the notes cancel out.
    const auto without = [](QStringList names, const QStringList& gone) {
        for (const QString& name : gone) {
            names.removeAll(name);
        }
        return names;
    };
    EXPECT_TRUE(second.contains(QStringLiteral("notes.txt")));
    EXPECT_EQ(without(first, second).size(), 1) << second.join(u' ').toStdString();
    EXPECT_EQ(without(second, first).size(), 1) << second.join(u' ').toStdString();

    // And the project, opened in a new window, finds every file it references.
    Start({house.toStdString()});
    EXPECT_EQ(DocumentPath(), house);
    int points = 0;
    for (auto it = Db().GetLocators(); !it.IsDone(); it.Next()) {
        ++points;
    }
    EXPECT_EQ(points, 3);
}

TEST_F(AppProject, SaveAsIntoAFolderOfTheUsersOwnFilesDeletesNoneOfThem) {
    const QString house = WriteProject(QStringLiteral("house.3dp"), {{200, true}});
    handler->OpenProject(house, false, true);
    const QString folder = env.TempFolder() + QStringLiteral("Documents");
    // Names the program could have given, but never did here: a key, the side files, a folder.
    const QStringList own{QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA="), QStringLiteral("IMG_0001.jpg"),
                          QStringLiteral("color.tmp"), QStringLiteral("loc.tmp"), QStringLiteral("letters")};
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/letters")));
    // The first four names become files. The fifth, letters, is the folder made just above and is
    // left out of this loop.
    for (const QString& name : own.mid(0, 4)) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    // Saving as Documents.3dp makes the user's folder Documents the project's data folder. The
    // program then meets files there whose names look like its own, and it may not remove them for
    // their names alone.
    saveAnswer = folder + QStringLiteral(".3dp");
    ASSERT_TRUE(handler->SaveProject(true, QString()));
    EXPECT_EQ(DocumentPath(), saveAnswer);
    QStringList expected = own;
    expected.sort();
    // The lists must be equal, so the save may neither delete one of the user's files nor leave
    // something new among them.
    EXPECT_EQ(DataFiles(folder), expected);
}

// The missing-mesh popup of a load, answered with its button of that object name.
class MissingMeshAnswer {
public:
    // The answerer has to exist before the load starts, because the load waits in the popup's own
    // event loop and does not return to the test. The timer set here fires inside that loop.
    explicit MissingMeshAnswer(const char* button) : m_button(button) { Poll(); }
    QStringList titles; // of the popups answered

private:
    void Poll() {
        // The timer is tied to m_context, so a poll still waiting when the answerer goes is
        // dropped and does not run with a dead this.
        QTimer::singleShot(50, &m_context, [this] {
            for (QWidget* popup : QApplication::topLevelWidgets()) {
                // The popup is recognised by its class name as text, so its header is not needed
                // here. A hidden popup, or one without the wanted button, counts as not there yet.
                auto* button = popup->isVisible() && popup->inherits("CwqNoElementPopup")
                                   ? popup->findChild<QPushButton*>(QLatin1String(m_button))
                                   : nullptr;
                // The title list doubles as the mark that the work is done: once it has an entry
                // no further button is pressed, and the polling below stops. The title is read
                // before the click, which may close the popup.
                if (button != nullptr && titles.isEmpty()) {
                    titles.push_back(popup->windowTitle());
                    button->click();
                }
            }
            if (titles.isEmpty()) {
                Poll();
            }
        });
    }

    QObject m_context; // the polls end with the answerer
    // Only the pointer is kept, so the name must outlive the polls; the test passes string
    // literals, which do.
    const char* m_button;
};

// What the project reader sends when a project's mesh is not on this machine, at the start of a
// load's referenced files: the reader does not load meshes yet.
class MeshMissingAtLoad : public CztSubscriber {
public:
    explicit MeshMissingAtLoad(QString local) : m_local(std::move(local)) {
        SubscribeAll(kLoadingXrefNotification);
    }
    void OnNotify(CztNotifier& notifier) override {
        auto* loading = dynamic_cast<CztLoadingXrefNotifier*>(&notifier);
        // The loading notice comes with different phases. Answering to the start phase alone puts
        // the request for the mesh ahead of the reading of the referenced files.
        if (loading == nullptr || loading->m_nPhase != CztLoadingXrefNotifier::kPhaseStart) {
            return;
        }
        CztGetFromS3Notifier missing;
        missing.m_nRequest = 1;
        missing.m_nFileKind = CztGetFromS3Notifier::kKindCompactMesh;
        missing.m_files[CztString()] = FromQt(m_local);
        // The popup is shown and answered inside this call, so the answer can be read from the
        // notifier on the next line.
        CztNotify(missing);
        answers.push_back(missing.m_nAnswer);
    }
    std::vector<int> answers;

private:
    QString m_local;
};

TEST_F(AppProject, CancelAtTheMissingMeshPopupEndsTheLoadWithoutALoadingError) {
    // A referenced part keeps the reader going through the referenced files, where it stops when asked.
    const QString path = WriteProject(QStringLiteral("meshed.3dp"), {{90, true}}, [](CztDatabase& database) {
        // Added before WriteProject saves, so the reference to the mesh is in the file and the
        // reader meets it on each load. Nothing here deletes it once the database has it.
        auto* mesh = new CztXreference;
        mesh->SetPartKind(CztXreference::kPartMesh);
        mesh->SetReferenceId(CztString(u"gone.kpi"));
        EXPECT_GE(database.AddXreference(mesh, true), 0);
    });
    struct Case {
        const char* button;
        // Both cases expect the same answer, 3, so it cannot tell Cancel from Continue; whether
        // the document ends up open can.
        int answer;
        bool loaded;
    };
    // Cancel stops the load, and the failure is no error of the file's; Continue gives the mesh up.
    for (const Case c : {Case{"m_pB3", 3, false}, Case{"m_pB2", 3, true}}) {
        env.boxes.clear();
        // The subscriber and the answerer are made anew for each case and are ready before the
        // open. Both end with the round, so neither takes part in the next load.
        MeshMissingAtLoad reader(env.TempFolder() + QStringLiteral("meshed/gone.kpi"));
        MissingMeshAnswer popup(c.button);
        handler->OpenProject(path, true, true);
        EXPECT_EQ(popup.titles, QStringList{QStringLiteral("Missing mesh")}) << c.button;
        EXPECT_EQ(reader.answers, std::vector<int>{c.answer}) << c.button;
        // The kernel may say its load failed; the handler adds no error of the file's.
        for (const ShownBox& box : env.boxes) {
            EXPECT_NE(box.title, QStringLiteral("Loading Error")) << c.button;
            // A load that goes through must show no box at all, whereas a cancelled one may show
            // boxes, as long as none has the title checked above.
            EXPECT_FALSE(c.loaded) << box.text.toStdString();
        }
        EXPECT_EQ(DocumentPath(), c.loaded ? path : QString()) << c.button;
    }
}

// A script's openImage imports photos into the open window's document through the modelling kernel:
// one photo looks through it in the modelling step, several go in sorted by name, undoably.
TEST_F(AppProject, AScriptsOpenImageImportsThePhotosIntoTheWindowsDocument) {
    const QString folder = env.TempFolder();
    const auto writePhoto = [&folder](const QString& name, std::uint8_t red) {
        CztImageT<CztColor> pixels(64, 48);
        for (int r = 0; r < 48; ++r) {
            CztColor* row = pixels.GetRow(r);
            for (int c = 0; c < 64; ++c) {
                row[c] = CztColor{40, 120, red};
            }
        }
        EXPECT_TRUE(CztPNGSaver().Save(&pixels, FromQt(folder + name)));
        return folder + name;
    };
    const QString a = writePhoto(QStringLiteral("a.png"), 250);
    const QString b = writePhoto(QStringLiteral("b.png"), 60);
    const QString c = writePhoto(QStringLiteral("c.png"), 200);
    const QString missing = folder + QStringLiteral("none.png");
    const QString log = folder + QStringLiteral("photos.log");
    const QString script = folder + QStringLiteral("photos.scp");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first list holds one photo, the second two in reverse order, and the third a good
        // photo beside one that does not exist. The paths are filled in by a single arg call, so a
        // percent sign within a path is not replaced in turn.
        file.write(QStringLiteral("logFile %1\nopenImage %2\nopenImage %3 %4\nopenImage %5 %6\n")
                       .arg(log, a, c, b, c, missing)
                       .toUtf8());
    }
    handler->NewProject(false);
    ASSERT_EQ(Db().GetShot(-1), nullptr);
    const int undo = Kernel().GetUndoCount();
    handler->RunScript(script);

    // The failed list (a photo that cannot be read) is undone whole and told once.
    std::vector<CztString> names;
    for (auto it = Db().GetShots(); !it.IsDone(); it.Next()) {
        names.push_back(it.Current()->m_sName);
    }
    // The list c, b went in as b, c. The third list also named c.png, and a second c at the end
    // would mean that its readable half had stayed.
    EXPECT_EQ(names, (std::vector<CztString>{CztString(u"a.png"), CztString(u"b.png"), CztString(u"c.png")}));
    EXPECT_GT(Kernel().GetUndoCount(), undo) << "undoable";
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_TRUE(env.boxes[0].text.contains(QStringLiteral("none.png"))) << env.boxes[0].text.toStdString();
    // One device made for each list: every photo of a list shares it.
    const CztShot* first = Db().GetShot(ShotIds()[0]);
    const CztShot* second = Db().GetShot(ShotIds()[1]);
    const CztShot* third = Db().GetShot(ShotIds()[2]);
    ASSERT_TRUE(first && second && third);
    // The first photo came from a list of its own, so its device differs from the one the second
    // and third photos share.
    EXPECT_NE(first->m_camera.GetCameraDeviceId(), second->m_camera.GetCameraDeviceId());
    EXPECT_EQ(second->m_camera.GetCameraDeviceId(), third->m_camera.GetCameraDeviceId());
    EXPECT_NE(Db().GetCameraDevice(second->m_camera.GetCameraDeviceId()), nullptr);

    EXPECT_EQ(ViewShot(), ShotIds()[0]) << "the first photo of an empty document";
    EXPECT_TRUE(view->IsPhotoLocked());
    EXPECT_EQ(handler->CurrentModellingMode(), 5);
    EXPECT_TRUE(Db().IsModified());

    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Open Image \t\t: %1\n  ==> Success\n").arg(a)))
        << text.toStdString();
    // The log gives the paths in the order the script wrote them, c before b, although the photos
    // went into the document sorted.
    EXPECT_TRUE(text.contains(QStringLiteral("Open Images \t\t: %1 %2 \n  ==> Success\n").arg(c, b)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Open Images \t\t: %1 %2 \n  ==> FAILED !!!\n").arg(c, missing)))
        << text.toStdString();

    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QApplication::processEvents();
    (void)view->grabFramebuffer();
    const QImage picture = view->grabFramebuffer();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appProjectScriptPhotos.png")));
    const QImage window = app->grab().toImage();
    ASSERT_TRUE(window.save(OffscreenGl::OutputPath("appProjectScriptPhotosWindow.png")));
}

// A script's "calibrate" runs the whole scene's calibration without prompts and logs its true result;
// nothing is installed.
TEST_F(AppProject, AScriptsCalibrateLogsTheCalibrationsResult) {
    handler->NewProject(false);
    const twentyphotos::Scene scene(Db());
    ASSERT_TRUE(scene.imageRead);
    // Counted after the scene was built, so that steps the building may have recorded do not hide
    // one made by the calibration.
    const int undo = Kernel().GetUndoCount();
    const QString folder = env.TempFolder();
    const QString log = folder + QStringLiteral("calibrate.log");
    const QString script = folder + QStringLiteral("calibrate.scp");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("logFile %1\ncalibrate\n").arg(log).toUtf8());
    }
    handler->RunScript(script);

    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(
        text.contains(QStringLiteral("Launch Calibration\n  Calib possible \t: 1\n  Calib success \t: 1\n")))
        << text.toStdString();
    const QString marker = QStringLiteral("Calib score   \t: ");
    const qsizetype at = text.indexOf(marker);
    ASSERT_GE(at, 0) << text.toStdString();
    bool ok = false;
    // Takes the text from behind the marker to the end of that line. A failed conversion would
    // give 0 as well, so ok is checked on its own, apart from the bounds.
    const double score = text.mid(at + marker.size()).section(QLatin1Char('\n'), 0, 0).toDouble(&ok);
    EXPECT_TRUE(ok);
    EXPECT_GT(score, 0.0);
    EXPECT_LT(score, 1.0);
    EXPECT_EQ(Kernel().GetUndoCount(), undo);
    // The log reports success, yet the photo is still without a calibration and no undo step was
    // added: the result is told and not put into the document.
    EXPECT_FALSE(Db().GetShot(scene.shots[0])->m_camera.IsCalibrated());
}

// The program hands its only argument to the window once the window is made: a script runs rather
// than failing to load as a project.
TEST_F(AppProject, AScriptAsTheProgramsOnlyArgumentRunsInTheWindow) {
    const QString house = WriteProject(QStringLiteral("house.3dp"), {{200, true}});
    const QString folder = env.TempFolder();
    const QString log = folder + QStringLiteral("only.log");
    const QString script = folder + QStringLiteral("only.scp");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("logFile %1\nopenProject %2\n").arg(log, house).toUtf8());
    }
    // The script is run before the call returns, so the document and the log can be checked at
    // once. The path that ends up as the document's is the project named inside the script.
    EXPECT_TRUE(app->OpenProject(script));
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text.toStdString();
    EXPECT_EQ(DocumentPath(), house);
    EXPECT_FALSE(Recent().contains(script));
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(written.readAll())
                    .contains(QStringLiteral("Open project \t\t: %1\n  ==> Success\n").arg(house)));
}

// A script named on the command line runs while the window is made; its "exit" ends the
// application's loop with 0 once the loop runs. The quit ends every loop started after it in this
// process (Qt keeps it until the application's own loop starts), so this test stays the last.
TEST_F(AppProject, AScriptOnTheCommandLineOpensSavesAndExitsWithZero) {
    const QString house = WriteProject(QStringLiteral("house.3dp"), {{200, true}});
    const QString folder = env.TempFolder();
    const QString copy = folder + QStringLiteral("copy.3dp");
    const QString log = folder + QStringLiteral("run.log");
    const QString script = folder + QStringLiteral("run.scp");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The last line comes after exit and names a file of its own. If that file does not exist
        // afterwards, the script really ended at the exit.
        file.write(QStringLiteral("logFile %1\nopenProject %2\nsaveProject %3\nflushLog\nexit\nsave %4\n")
                       .arg(log, house, copy, folder + QStringLiteral("never.3dp"))
                       .toUtf8());
    }
    Start({script.toStdString()});

    QEventLoop loop;
    // A way out in case the quit never comes: after 20 seconds the loop ends with 7, which the
    // check for 0 reports. The timer is tied to the loop and goes with it.
    QTimer::singleShot(20000, &loop, [&loop] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_EQ(DocumentPath(), copy);
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("never.3dp")));
    EXPECT_EQ(Recent().value(0), copy);
    // The whole log is compared and not only parts of it, so a line too many or in the wrong order
    // fails as well.
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The exit line is logged but never written: only the flush wrote.
    EXPECT_EQ(QString::fromUtf8(written.readAll()), QStringLiteral("------------\n"
                                                                   "Begin script \t\t: %1\n"
                                                                   "Open project \t\t: %2\n"
                                                                   "  ==> Success\n"
                                                                   "Save project \t\t: %3\n"
                                                                   "  ==> Success\n"
                                                                   "Flush log...\n")
                                                        .arg(script, house, copy));
}

namespace {

// View > Photo Lock (Space) leaves the locked photo and takes it again; in the free view Fit to View
// (=) frames the whole scene.
TEST_F(AppProject, SpaceTogglesThePhotoLockAndEqualsFramesTheScene) {
    ASSERT_TRUE(handler && view);
    const QString path = WriteProject(QStringLiteral("house.3dp"), {{60, true}, {250, true}});
    OpenFromMenu(path);
    ASSERT_TRUE(view->IsPhotoLocked());
    const std::int32_t shot = ViewShot();
    app->show();
    // Three presses in all: the first leaves the lock, the second takes it again and the third
    // leaves it for good, since the framing below is tried in the free view. The shot stays the
    // same throughout, so leaving the lock does not leave the photo's camera.
    Type(Qt::Key_Space, Qt::NoModifier);
    EXPECT_FALSE(view->IsPhotoLocked());
    EXPECT_EQ(ViewShot(), shot);
    Type(Qt::Key_Space, Qt::NoModifier);
    EXPECT_TRUE(view->IsPhotoLocked());
    EXPECT_EQ(ViewShot(), shot);
    Type(Qt::Key_Space, Qt::NoModifier);
    ASSERT_FALSE(view->IsPhotoLocked());

    QApplication::processEvents();
    (void)view->grabFramebuffer();
    // This picture is taken after the lock was left, so a difference from the next one comes from
    // the framing and not from the unlocking.
    const QImage before = view->grabFramebuffer();
    Type(Qt::Key_Equal, Qt::NoModifier);
    QApplication::processEvents();
    (void)view->grabFramebuffer();
    const QImage framed = view->grabFramebuffer();
    ASSERT_TRUE(framed.save(OffscreenGl::OutputPath("appProjectFitToView.png")));
    EXPECT_NE(framed, before);
    EXPECT_FALSE(view->IsPhotoLocked());
}

} // namespace
