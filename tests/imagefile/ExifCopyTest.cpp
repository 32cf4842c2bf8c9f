#include "imagefile/exif/ztExifTagList.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "tests/imagefile/exifFixtures.h"

#include <unistd.h>

namespace {

std::string CameraBlock(const std::string& model) {
    ExifFixtureBlock b(false);
    b.ifd0 = {b.Ascii(271, "Canon"), b.Ascii(272, model)};
    b.exif = {b.Rational(37386, 50, 1), b.Short(41989, 80)};
    return b.Build();
}

// A re-encoded upload: our saver's JPEG of the same picture, without EXIF data.
std::string Reencoded() { return PlainJpeg(40); }

// The Model the tag reader finds in the file; empty when it finds none.
CztString ModelOf(const CztString& path) {
    CztExifTagList list;
    CztString model;
    return list.ReadFile(path) && list.GetString(272, model) ? model : CztString();
}

} // namespace

// The target gets the source's EXIF segment after its 16-byte JFIF segment; every other byte of
// the target stays, in order.
TEST(ExifCopy, ReencodedTargetGetsTheSourceTags) {
    ZtTestFolder folder;
    const std::string block = CameraBlock("Canon EOS 5D");
    const CztString source = folder / "photo.jpg";
    const CztString target = folder / "upload.jpg";
    ASSERT_TRUE(ZtTestWrite(source, JpegWithExif(block, ExifPlacement::First, 24)));
    const std::string before = Reencoded();
    ASSERT_EQ(before.substr(2, 4), std::string("\xFF\xE0\x00\x10", 4)); // a 16-byte JFIF segment
    ASSERT_TRUE(ZtTestWrite(target, before));

    ASSERT_TRUE(copyExifBlock(source, target));
    EXPECT_EQ(ZtTestRead(target), before.substr(0, 20) + ExifSegment(block) + before.substr(20));

    EXPECT_EQ(ModelOf(target), u"Canon EOS 5D");
    EXPECT_NE(LoadFile(target), nullptr);

    ASSERT_TRUE(ExiftoolPresent()) << "exiftool is installed by tools/setup.sh";
    const QJsonArray answers =
        ExiftoolJson({folder.Native(u"upload.jpg")}, {"EXIF:Model", "EXIF:FocalLength"});
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].toObject()["Model"].toString(), "Canon EOS 5D");
    EXPECT_EQ(answers[0].toObject()["FocalLength"].toDouble(), 50.0);
}

// A target's own EXIF segment is replaced; a target without a JFIF segment gets the EXIF first.
TEST(ExifCopy, ReplacesTheTargetsOwnBlock) {
    ZtTestFolder folder;
    const CztString source = folder / "photo.jpg";
    const CztString target = folder / "upload.jpg";
    const std::string block = CameraBlock("NIKON D700");
    ASSERT_TRUE(ZtTestWrite(source, JpegWithExif(block, ExifPlacement::AfterJfif16)));

    const std::string plain = Reencoded();
    const std::string noJfif = plain.substr(0, 2) + ExifSegment(CameraBlock("Old Camera")) + plain.substr(20);
    ASSERT_TRUE(ZtTestWrite(target, noJfif));
    ASSERT_TRUE(copyExifBlock(source, target));
    EXPECT_EQ(ZtTestRead(target), plain.substr(0, 2) + ExifSegment(block) + plain.substr(20));

    EXPECT_EQ(ModelOf(target), u"NIKON D700");
}

// Nothing to copy, nothing to copy into, or nowhere to write: false, and the target as it was.
TEST(ExifCopy, FailuresLeaveTheTargetUntouched) {
    ZtTestFolder folder;
    const CztString withExif = folder / "photo.jpg";
    ASSERT_TRUE(ZtTestWrite(withExif, JpegWithExif(CameraBlock("Canon EOS 5D"), ExifPlacement::First)));
    const CztString plain = folder / "plain.jpg";
    ASSERT_TRUE(ZtTestWrite(plain, PlainJpeg()));
    const CztString png = folder / "picture.png";
    CztPNGSaver saver;
    ASSERT_TRUE(saver.Save(PatternImage<CztColor>(8, 8).get(), png));
    const CztString cut = folder / "cut.jpg";
    ASSERT_TRUE(ZtTestWrite(cut, PlainJpeg().substr(0, 30)));
    const CztString link = folder / "link.jpg";
    ASSERT_EQ(::link(withExif.ToUtf8().c_str(), link.ToUtf8().c_str()), 0);

    struct Case {
        const char* name;
        CztString source;
        CztString target;
    };
    const Case cases[] = {
        {"source without exif", plain, folder / "target.jpg"},
        {"source missing", folder / "missing.jpg", folder / "target.jpg"},
        {"target not a jpeg", withExif, png},
        {"target cut short before its scan", withExif, cut},
        {"target is the source", withExif, withExif},
        {"target is the source by another name", withExif, link},
    };
    ASSERT_TRUE(ZtTestWrite(folder / "target.jpg", Reencoded()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = ZtTestRead(c.target);
        EXPECT_FALSE(copyExifBlock(c.source, c.target));
        EXPECT_EQ(ZtTestRead(c.target), before);
    }
    EXPECT_FALSE(copyExifBlock(withExif, folder / "missing-target.jpg"));
    EXPECT_FALSE(ZtTestExists(folder / "missing-target.jpg"));

    // The disk fills while the target is rewritten.
    const CztString big = folder / "big.jpg";
    const std::string reencoded = PlainJpeg(400);
    ASSERT_TRUE(ZtTestWrite(big, reencoded));
    const auto entries = ZtTestEntries(folder.Path());
    {
        ZtTestFileSizeCap cap(reencoded.size() / 2);
        EXPECT_FALSE(copyExifBlock(withExif, big));
    }
    EXPECT_EQ(ZtTestRead(big), reencoded);
    EXPECT_EQ(ZtTestEntries(folder.Path()), entries);
}
