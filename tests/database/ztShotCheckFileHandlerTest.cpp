/*
 * Checks how a shot whose picture file is gone gets tied to another file. CheckFile tries one
 * candidate path and returns true when it is taken, while LocateFile asks through a not-found
 * notification and returns true when the shot stays missing, so the two results have opposite
 * meanings. FakePicker gives the answers, and the tests compare the path kept by the handler with
 * the one in the shot. Sequences and cube faces keep their pattern and change only the folder;
 * panoramas must also have the right proportions.
 */
#include "database/kernels/ztShotCheckFileHandler.h"
#include "shotTestSupport.h"

#include <gtest/gtest.h>

#include "tests/database/sequenceTestSupport.h"

#include <QDir>

#include <vector>

#include <sys/stat.h>

namespace {

// Stands in for the application: answers each not-found notification with the next pick, or with
// nothing once the picks run out.
class FakePicker : public CztSubscriber {
public:
    FakePicker() { Subscribe(kShotNotFoundNotification, -1); }
    // The path asked for is saved first, because the answer overwrites the same field. m_nLocated
    // is set to 1 along with a pick and left alone without one. Each answer uses up one pick.
    void OnNotify(CztNotifier& n) override {
        auto& notifier = static_cast<CztShotNotFoundNotifier&>(n);
        asked.push_back(notifier.m_sPath);
        if (!picks.empty()) {
            notifier.m_sPath = picks.front();
            notifier.m_nLocated = 1;
            picks.erase(picks.begin());
        }
    }
    std::vector<CztString> picks;
    std::vector<CztString> asked;
};

bool SavePicture(const CztString& path, int width, int height) {
    return ZtTestSavePng(*ZtTestPicture(width, height), path);
}

// Points a new shot at a path where no file is expected. The range includes both ends, so 0 to 19
// makes 20 frames.
std::unique_ptr<CztShot> MissingShot(std::int32_t kind, const CztString& path, std::int32_t first = 0,
                                     std::int32_t last = 0) {
    auto shot = std::make_unique<CztShot>();
    // The pixel types a new shot of the main kernel accepts.
    shot->SetPixelTypeCode(14);
    shot->SetSecondPixelTypeCode(10);
    shot->SetThirdPixelTypeCode(10);
    CztShotSource source;
    source.path = path;
    source.kind = kind;
    source.first = first;
    source.last = last;
    shot->SetImageSource(source);
    return shot;
}

TEST(ShotCheckFileHandlerTest, CandidatesRebindOnlyWhenTheFileIsThere) {
    ZtTestFolder folder;
    ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(8, 6), folder / u"found.jpg"));
    auto shot = MissingShot(CztShot::kKindPlanar, u"/nowhere/photo.png");
    // The handler gets a plain pointer while the unique_ptr keeps ownership; the shot is declared
    // first and so outlives the handler.
    CztShotCheckFileHandler handler(shot.get());

    EXPECT_FALSE(handler.CheckFile(folder / u"missing-one.png"));
    EXPECT_FALSE(handler.CheckFile(folder / u"missing-two.png"));
    // Wherever it lies, a device, a pipe or a folder is no photo.
    ASSERT_EQ(::mkfifo((folder / u"pipe.jpg").ToUtf8().c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((folder / u"dir.jpg").ToUtf8().c_str(), 0700), 0);
    // Reading /dev/zero never ends, and opening a pipe for reading normally waits for a writer, so
    // the file type has to be looked at before the content.
    for (const CztString& other : {CztString(u"/dev/zero"), folder / u"pipe.jpg", folder / u"dir.jpg"}) {
        EXPECT_FALSE(handler.CheckFile(other)) << other.ToUtf8();
    }
    // A relocation that finds nothing leaves the document's path, not the last candidate.
    EXPECT_EQ(shot->GetImagePath(), u"/nowhere/photo.png");

    EXPECT_TRUE(handler.CheckFile(folder / u"found.jpg"));
    EXPECT_EQ(shot->GetImagePath(), folder / u"found.jpg");
    // An ASSERT, because the next line would otherwise follow a null pointer. The width of 8 shows
    // that the picture now comes from found.jpg.
    ASSERT_NE(shot->GetImage(-1), nullptr);
    EXPECT_EQ(shot->GetImage(-1)->GetWidth(), 8);
}

TEST(ShotCheckFileHandlerTest, EmptyMissingPathOrNoPickStaysMissing) {
    FakePicker picker;
    auto shot = MissingShot(CztShot::kKindPlanar, u"/nowhere/photo.png");
    CztShotCheckFileHandler handler(shot.get());
    // An empty path counts as still missing, and nobody is asked.
    EXPECT_TRUE(handler.LocateFile(CztString()));
    EXPECT_TRUE(picker.asked.empty());

    EXPECT_TRUE(handler.LocateFile(u"/nowhere/photo.png"));
    ASSERT_EQ(picker.asked.size(), 1U);
    // The picker was asked once but had no pick to give, so the handler has no path and the shot
    // keeps its old one.
    EXPECT_TRUE(handler.GetPath().IsEmpty());
    EXPECT_EQ(shot->GetImagePath(), u"/nowhere/photo.png");
}

TEST(ShotCheckFileHandlerTest, SinglePhotoTakesThePickEvenUnderAnotherName) {
    ZtTestFolder folder;
    ASSERT_TRUE(SavePicture(folder / u"renamed.png", 8, 6));
    FakePicker picker;
    picker.picks = {folder / u"renamed.png"};
    auto shot = MissingShot(CztShot::kKindPlanar, u"/nowhere/photo.png");
    CztShotCheckFileHandler handler(shot.get());
    // False means found. For a single photo the picked name need not match photo.png.
    EXPECT_FALSE(handler.LocateFile(u"/nowhere/photo.png"));
    EXPECT_EQ(handler.GetPath(), folder / u"renamed.png");
    EXPECT_EQ(shot->GetImagePath(), folder / u"renamed.png");
}

TEST(ShotCheckFileHandlerTest, PlanarSequenceKeepsItsPatternInThePickedFolder) {
    ZtTestFolder folder;
    for (int i = 0; i < 20; ++i) {
        CztString name;
        name.Format(u"frame%04d.png", i);
        ASSERT_TRUE(SavePicture(folder / name, 4, 3));
    }
    FakePicker picker;
    picker.picks = {folder / u"frame0007.png"};
    auto shot = MissingShot(CztShot::kKindPlanar, u"/old/place/frame####.png", 0, 19);
    ASSERT_EQ(shot->GetFrameCount(), 20);
    CztShotCheckFileHandler handler(shot.get());
    // The question names one real frame, frame0000.png, made from the pattern and the first frame.
    // Only the folder of the pick frame0007.png is used; the old pattern is put after it.
    EXPECT_FALSE(handler.LocateFile(u"/old/place/frame####.png"));
    ASSERT_EQ(picker.asked.size(), 1U);
    EXPECT_EQ(picker.asked[0], u"/old/place/frame0000.png");
    EXPECT_EQ(shot->GetImagePath(), folder / u"frame####.png");
}

TEST(ShotCheckFileHandlerTest, CubeFacesByLetterInEitherCase) {
    for (const char16_t* picked : {u"pano_B.png", u"pano_b.png"}) {
        ZtTestFolder folder;
        for (const char16_t* face : {u"f", u"r", u"b", u"l", u"u", u"d"}) {
            ASSERT_TRUE(SavePicture(folder / (CztString(u"pano_") + face + u".png"), 6, 6));
        }
        if (CztString(picked) == u"pano_B.png") {
            // The pick names an upper-case face; the pattern replaces the letter all the same.
            ASSERT_TRUE(SavePicture(folder / u"pano_B.png", 6, 6));
        }
        FakePicker picker;
        // The letter of the picked face gives way to the list in either case: pano_B.png becomes
        // pano_[frblud].png, whose six lower-case files are all there.
        picker.picks = {folder / picked};
        auto shot = MissingShot(CztShot::kKindCube, u"/old/pano_[frblud].png", 0, 5);
        CztShotCheckFileHandler handler(shot.get());
        EXPECT_FALSE(handler.LocateFile(u"/old/pano_[frblud].png"));
        EXPECT_EQ(shot->GetImagePath(), folder / u"pano_[frblud].png");
        EXPECT_EQ(handler.GetPath(), folder / u"pano_[frblud].png");
    }
}

TEST(ShotCheckFileHandlerTest, CubeFacesByNumberNeedAllSix) {
    ZtTestFolder folder;
    for (int i = 1; i <= 6; ++i) {
        if (i != 5) {
            CztString name;
            name.Format(u"cube %d.png", i);
            ASSERT_TRUE(SavePicture(folder / name, 6, 6));
        }
    }
    FakePicker picker;
    // Two picks, one for each LocateFile call below.
    picker.picks = {folder / u"cube 3.png", folder / u"cube 3.png"};
    auto shot = MissingShot(CztShot::kKindCube, u"/old/cube [123456].png", 0, 5);
    CztShotCheckFileHandler handler(shot.get());
    // With cube 5.png not there, five faces of six are refused and the shot keeps its old path.
    // Once the sixth is saved, the same pick is accepted.
    EXPECT_TRUE(handler.LocateFile(u"/old/cube [123456].png"));
    EXPECT_EQ(shot->GetImagePath(), u"/old/cube [123456].png");

    ASSERT_TRUE(SavePicture(folder / u"cube 5.png", 6, 6));
    EXPECT_FALSE(handler.LocateFile(u"/old/cube [123456].png"));
    EXPECT_EQ(shot->GetImagePath(), folder / u"cube [123456].png");
}

TEST(ShotCheckFileHandlerTest, PanoramasAcceptOnlyTheirProportions) {
    ZtTestFolder folder;
    ASSERT_TRUE(SavePicture(folder / u"two-to-one.png", 40, 20));
    ASSERT_TRUE(SavePicture(folder / u"four-to-one.png", 40, 10));
    struct Case {
        std::int32_t kind;
        const char16_t* picked;
        bool found;
    };
    // 40 x 20 is 2:1, which a spherical panorama needs, and 40 x 10 is 4:1, which passes as
    // cylindrical. Each is refused for the other kind, and a cube movie refuses the 2:1 picture.
    const Case cases[] = {
        {CztShot::kKindSpherical, u"two-to-one.png", true},
        {CztShot::kKindSpherical, u"four-to-one.png", false},
        {CztShot::kKindCylindrical, u"four-to-one.png", true},
        {CztShot::kKindCylindrical, u"two-to-one.png", false},
        {CztShot::kKindCubeMovie, u"two-to-one.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        FakePicker picker;
        picker.picks = {folder / c.picked};
        auto shot = MissingShot(c.kind, u"/old/pano.png");
        CztShotCheckFileHandler handler(shot.get());
        EXPECT_EQ(handler.LocateFile(u"/old/pano.png"), !c.found);
        EXPECT_EQ(shot->GetImagePath(), c.found ? folder / c.picked : CztString(u"/old/pano.png"));
        EXPECT_EQ(handler.GetPath().IsEmpty(), !c.found);
    }
}

TEST(ShotCheckFileHandlerTest, TheMainKernelRelocatesThroughTheShotHandler) {
    ZtTestFolder folder;
    ASSERT_TRUE(QDir(QString::fromStdString(folder.Native())).mkdir("IMAGES"));
    ASSERT_TRUE(SavePicture(folder / u"IMAGES/photo.png", 8, 6));
    const QString previous = QDir::currentPath();
    // The working directory belongs to the whole process. No ASSERT stands between this change and
    // the restore, since it would return early and leave later tests in this folder; the results
    // are kept in variables and checked afterwards.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder.Native())));
    ShotDocument doc;
    FakeProjectIo io;
    doc.SetProjectIo(&io);
    auto found = MissingShot(CztShot::kKindPlanar, u"photo.png");
    auto lost = MissingShot(CztShot::kKindPlanar, u"other.png");
    // True means found here, unlike LocateFile. The relative name photo.png is found under IMAGES
    // in the working directory, and the path stored in the shot stays relative.
    const bool foundResult = doc.LocateShotImage(found.get(), u"a", u"b", u"c");
    const bool lostResult = doc.LocateShotImage(lost.get(), u"a", u"b", u"c");
    QDir::setCurrent(previous);
    EXPECT_TRUE(foundResult);
    EXPECT_EQ(found->GetImagePath(), u"IMAGES/photo.png");
    EXPECT_FALSE(lostResult);
    EXPECT_EQ(lost->GetImagePath(), u"other.png");
}

} // namespace
