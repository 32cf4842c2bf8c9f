#include "imagefile/exif/ztExifTagList.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "tests/imagefile/exifFixtures.h"

#include <cmath>
#include <limits>

namespace {

// Every kind of entry the reader meets: both ASCII forms, signed and unsigned shorts, rationals,
// a maker note, tags of all four directories, and a Model in IFD1 that IFD0's must hide.
ExifFixtureBlock FullBlock(bool little) {
    ExifFixtureBlock b(little);
    b.ifd0 = {b.Long(256, 16),                     // ImageWidth
              b.Short(257, 16),                    // ImageLength
              b.Ascii(271, "Canon"),               // Make, with its null
              b.Ascii(272, "Canon EOS 5D", false), // Model, count 12 without a null
              b.Ascii(305, "E-3", false),          // Software, inline, count 3
              b.SShort(0x1001, -2),
              b.Short(0x1002, 65535)};
    b.ifd0[4].value += 'X';              // a byte past the count in the value field is not part of the text
    b.exif = {b.Rational(33434, 1, 250), // ExposureTime
              b.Rational(33437, 28, 10), // FNumber
              b.Short(34855, 200),       // ISOSpeedRatings
              b.Rational(37386, 50, 1),  // FocalLength
              b.Undefined(37500, std::string(20, '\x5A')), // MakerNote
              b.Long(40962, 4000),                         // PixelXDimension
              b.Short(40963, 3000),                        // PixelYDimension
              b.Rational(41487, 2000, 1),                  // FocalPlaneYResolution
              b.Short(41488, 3),                           // FocalPlaneResolutionUnit
              b.Short(41989, 75)};                         // FocalLengthIn35mmFilm
    b.ifd1 = {b.Short(259, 6), b.Ascii(272, "Thumbnail Model")};
    b.gps = {{0, 1, 4, std::string("\2\3\0\0", 4)}, b.Ascii(1, "N")};
    return b;
}

struct Wrapping {
    const char* name;
    bool tiff;
    ExifPlacement placement;
};

constexpr Wrapping kFound[] = {
    {"tiff", true, ExifPlacement::First},
    {"jpeg, exif first", false, ExifPlacement::First},
    {"jpeg, exif after a 16-byte jfif", false, ExifPlacement::AfterJfif16},
};

std::string Wrap(const Wrapping& w, const std::string& block) {
    return w.tiff ? block : JpegWithExif(block, w.placement);
}

void ExpectFullBlock(const CztExifTagList& list, bool little) {
    ASSERT_NE(list.Find(CztExifTagList::kByteOrderTag), nullptr);
    EXPECT_EQ(list.Find(CztExifTagList::kByteOrderTag)->count, little ? 1 : 0);
    EXPECT_EQ(list.GetAt(0).tag, CztExifTagList::kByteOrderTag);

    CztString text;
    ASSERT_TRUE(list.GetString(272, text));
    EXPECT_EQ(text, u"Canon EOS 5D");
    ASSERT_TRUE(list.GetString(271, text));
    EXPECT_EQ(text, u"Canon");
    ASSERT_TRUE(list.GetString(305, text));
    EXPECT_EQ(text, u"E-3");
    ASSERT_TRUE(list.GetString(1, text)); // GPSLatitudeRef
    EXPECT_EQ(text, u"N");

    int n = 0;
    ASSERT_TRUE(list.GetInteger(0x1001, n));
    EXPECT_EQ(n, -2);
    ASSERT_TRUE(list.GetInteger(0x1002, n));
    EXPECT_EQ(n, 65535);
    ASSERT_TRUE(list.GetInteger(40962, n));
    EXPECT_EQ(n, 4000);
    ASSERT_TRUE(list.GetInteger(0, n)); // GPSVersionID, BYTE
    EXPECT_EQ(n, 2);
    ASSERT_TRUE(list.GetInteger(259, n)); // IFD1's compression
    EXPECT_EQ(n, 6);

    double r = 0.0;
    ASSERT_TRUE(list.GetRational(37386, r));
    EXPECT_EQ(r, 50.0);
    ASSERT_TRUE(list.GetRational(33434, r));
    EXPECT_DOUBLE_EQ(r, 1.0 / 250.0);
    ASSERT_TRUE(list.GetRational(41989, r)); // a SHORT answers as a rational too
    EXPECT_EQ(r, 75.0);
    EXPECT_FALSE(list.GetRational(272, r)); // ASCII is no number

    const CztExifTag* maker = list.Find(37500);
    ASSERT_NE(maker, nullptr);
    EXPECT_EQ(maker->count, 20);
    EXPECT_EQ(maker->data.size(), 4u); // the offset, never the maker's data
}

int IndexOf(const CztExifTagList& list, int tag) {
    for (int i = 0; i < list.GetCount(); ++i) {
        if (list.GetAt(i).tag == tag) {
            return i;
        }
    }
    return -1;
}

} // namespace

TEST(ExifTagList, ReadsEveryDirectoryInBothByteOrdersAndWrappings) {
    ZtTestFolder folder;
    for (const bool little : {true, false}) {
        for (const Wrapping& w : kFound) {
            SCOPED_TRACE(std::string(w.name) + (little ? ", II" : ", MM"));
            const CztString path = folder / "photo";
            ASSERT_TRUE(ZtTestWrite(path, Wrap(w, FullBlock(little).Build())));
            CztExifTagList list;
            ASSERT_TRUE(list.ReadFile(path));
            ExpectFullBlock(list, little);
            // IFD0 (image tags included) before the Exif directory, IFD1 after it, then GPS.
            EXPECT_LT(IndexOf(list, 256), IndexOf(list, 37386));
            EXPECT_LT(IndexOf(list, 37386), IndexOf(list, 259));
            EXPECT_LT(IndexOf(list, 259), IndexOf(list, 1));
        }
    }
}

// The reader's answers for the tags the focal estimate reads are exiftool's.
TEST(ExifTagList, AgreesWithExiftool) {
    ASSERT_TRUE(ExiftoolPresent()) << "exiftool is installed by tools/setup.sh";
    ZtTestFolder folder;
    std::vector<std::string> files;
    for (const bool little : {true, false}) {
        for (const Wrapping& w : kFound) {
            const std::string name = std::to_string(files.size()) + (w.tiff ? ".tif" : ".jpg");
            ASSERT_TRUE(ZtTestWrite(folder / CztString(name), Wrap(w, FullBlock(little).Build())));
            files.push_back(folder.Native(CztString(name)));
        }
    }
    const QJsonArray answers =
        ExiftoolJson(files, {"IFD0:Model", "EXIF:FocalLength", "EXIF:FocalLengthIn35mmFormat",
                             "EXIF:FocalPlaneYResolution", "EXIF:FocalPlaneResolutionUnit",
                             "EXIF:ExifImageWidth", "EXIF:ExifImageHeight"});
    ASSERT_EQ(answers.size(), static_cast<qsizetype>(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const QJsonObject tool = answers[static_cast<qsizetype>(i)].toObject();
        CztExifTagList list;
        ASSERT_TRUE(list.ReadFile(CztString(files[i])));
        CztString model;
        ASSERT_TRUE(list.GetString(272, model));
        EXPECT_EQ(model.ToUtf8(), tool["Model"].toString().toStdString());
        double r = 0.0;
        int n = 0;
        ASSERT_TRUE(list.GetRational(37386, r));
        EXPECT_EQ(r, tool["FocalLength"].toDouble());
        ASSERT_TRUE(list.GetRational(41989, r));
        EXPECT_EQ(r, tool["FocalLengthIn35mmFormat"].toDouble());
        ASSERT_TRUE(list.GetRational(41487, r));
        EXPECT_EQ(r, tool["FocalPlaneYResolution"].toDouble());
        ASSERT_TRUE(list.GetInteger(41488, n));
        EXPECT_EQ(n, tool["FocalPlaneResolutionUnit"].toInt());
        ASSERT_TRUE(list.GetInteger(40962, n));
        EXPECT_EQ(n, tool["ExifImageWidth"].toInt());
        ASSERT_TRUE(list.GetInteger(40963, n));
        EXPECT_EQ(n, tool["ExifImageHeight"].toInt());
    }
}

// Files the reader finds no block in answer false and leave the list as it was.
TEST(ExifTagList, FilesWithoutABlockLeaveTheListUnchanged) {
    ZtTestFolder folder;
    const std::string block = FullBlock(true).Build();
    CztPNGSaver png;
    ASSERT_TRUE(png.Save(PatternImage<CztColor>(8, 8).get(), folder / "a.png"));
    std::string badOrder = block;
    badOrder[0] = 'X';
    badOrder[1] = 'X';
    std::string not42 = block;
    not42[2] = 43;
    ASSERT_TRUE(ZtTestWrite(folder / "long-jfif.jpg", JpegWithExif(block, ExifPlacement::AfterLongJfif)));
    ASSERT_TRUE(ZtTestWrite(folder / "plain.jpg", PlainJpeg()));
    ASSERT_TRUE(ZtTestWrite(folder / "bad-order.jpg", JpegWithExif(badOrder, ExifPlacement::First)));
    ASSERT_TRUE(ZtTestWrite(folder / "not-42.tif", not42));
    ASSERT_TRUE(ZtTestWrite(folder / "short", "I"));
    for (const char* name :
         {"a.png", "long-jfif.jpg", "plain.jpg", "bad-order.jpg", "not-42.tif", "short", "missing", ""}) {
        SCOPED_TRACE(name);
        CztExifTagList list;
        list.Init();
        list.SetShort(5, 3, 7);
        EXPECT_FALSE(list.ReadFile(folder / CztString(name)));
        EXPECT_EQ(list.GetCount(), 2);
    }
}

// A failure inside a directory empties the list; one after IFD0 keeps what was read.
TEST(ExifTagList, FailuresInsideAndOutsideDirectories) {
    ZtTestFolder folder;
    ExifFixtureBlock b(true);
    b.ifd0 = {b.Ascii(272, "Canon EOS 5D")};
    b.exif = {b.Rational(37386, 50, 1)};
    std::string block = b.Build();
    // The Exif pointer (IFD0's second entry) aimed past the end of the file.
    const std::size_t pointer = 8 + 2 + 12 + 8;
    block.replace(pointer, 4, b.U32(1u << 30));
    CztExifTagList list;
    list.Init();
    ASSERT_TRUE(ZtTestWrite(folder / "a.tif", block));
    EXPECT_FALSE(list.ReadFile(folder / "a.tif"));
    EXPECT_TRUE(list.IsEmpty());

    // IFD0 ends the file: its link to the next directory cannot be read.
    ExifFixtureBlock c(false);
    c.ifd0 = {c.Ascii(272, "E-3")};
    std::string cut = c.Build();
    cut.resize(8 + 2 + 12);
    ASSERT_TRUE(ZtTestWrite(folder / "b.tif", cut));
    EXPECT_FALSE(list.ReadFile(folder / "b.tif"));
    ASSERT_EQ(list.GetCount(), 2);
    CztString model;
    EXPECT_TRUE(list.GetString(272, model));
}

// Counts and offsets come from the file: a forged size fails before anything is allocated, and
// unknown types are passed over.
TEST(ExifTagList, ForgedCountsAndTypes) {
    ZtTestFolder folder;
    ExifFixtureBlock b(true);
    b.ifd0 = {b.Ascii(272, "Canon EOS 5D"),
              {0x2000, 13, 1, b.U32(7), true}, // type 13: passed over
              {0x2001, 4, 0x3FFFFFFF, b.U32(0), true}};
    ASSERT_TRUE(ZtTestWrite(folder / "huge.tif", b.Build()));
    CztExifTagList list;
    EXPECT_FALSE(list.ReadFile(folder / "huge.tif"));
    EXPECT_TRUE(list.IsEmpty());

    b.ifd0.pop_back();
    ASSERT_TRUE(ZtTestWrite(folder / "type13.tif", b.Build()));
    ASSERT_TRUE(list.ReadFile(folder / "type13.tif"));
    EXPECT_EQ(list.Find(0x2000), nullptr);

    // Entries shorter than their count answer only what they hold.
    CztExifTagList set;
    set.Init();
    set.SetShort(7, 3, 9);
    set.Find(7)->count = 5;
    set.Find(7)->data.resize(1);
    int n = 0;
    EXPECT_FALSE(set.GetInteger(7, n));
    double r = 0.0;
    EXPECT_FALSE(set.GetRational(7, r));
}

TEST(ExifTagList, SetRationalFromDoubleStoresContinuedFractions) {
    struct Case {
        double value;
        std::int32_t numerator;
        std::int32_t denominator;
    };
    const Case cases[] = {
        {4.125, 33, 8},
        {28.5, 57, 2},
        {35.0, 35, 1},
        {0.0, 0, 1},
        {-2.25, 9, -4}, // the same quotient
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::max(), 1},
        {-std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::min(), 1},
        {1e12, std::numeric_limits<std::int32_t>::max(), 1},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
    };
    for (const bool little : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            CztExifTagList list;
            if (little) {
                list.SetShort(1, 3, 1); // nothing without the byte-order entry
                ASSERT_TRUE(list.IsEmpty());
                list.Init();
                list.Find(CztExifTagList::kByteOrderTag)->count = 1;
            } else {
                list.Init();
            }
            list.SetRationalFromDouble(CztExifTagList::kFocal35Tag, 10, c.value);
            const CztExifTag* t = list.Find(CztExifTagList::kFocal35Tag);
            ASSERT_NE(t, nullptr);
            ASSERT_EQ(t->data.size(), 8u);
            EXPECT_EQ(t->count, 1);
            const auto word = [&](int at) {
                std::uint32_t v = 0;
                for (int i = 0; i < 4; ++i) {
                    const int shift = little ? 8 * i : 8 * (3 - i);
                    v |= static_cast<std::uint32_t>(t->data[static_cast<std::size_t>(at + i)]) << shift;
                }
                return static_cast<std::int32_t>(v);
            };
            EXPECT_EQ(word(0), c.numerator);
            EXPECT_EQ(word(4), c.denominator);
        }
    }
    CztExifTagList list;
    list.Init();
    list.SetRationalFromDouble(5, 5, 4.125);
    double back = 0.0;
    ASSERT_TRUE(list.GetRational(5, back));
    EXPECT_EQ(back, 4.125);
}

TEST(ExifTagList, SettersReplaceOrAppendAndRefuseOtherTypes) {
    CztExifTagList list;
    list.Init();
    list.SetValue(272, 2, CztString(u"Caméra"));
    list.SetShort(274, 3, 6);
    list.SetRational(37386, 5, 35, 1);
    ASSERT_EQ(list.GetCount(), 4);
    list.SetRational(37386, 5, 57, 2); // replaced in place
    list.SetValue(272, 2, CztString(u"E-3"));
    EXPECT_EQ(list.GetCount(), 4);
    list.SetValue(300, 3, CztString(u"no")); // ASCII only
    list.SetShort(301, 5, 1);                // SHORT only
    EXPECT_EQ(list.GetCount(), 4);

    const CztExifTag* model = list.Find(272);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->count, 4); // "E-3" and its null
    EXPECT_EQ(model->data.back(), 0);
    CztString text;
    ASSERT_TRUE(list.GetString(272, text));
    EXPECT_EQ(text, u"E-3");
    double r = 0.0;
    ASSERT_TRUE(list.GetRational(37386, r));
    EXPECT_EQ(r, 28.5);
    int n = 0;
    ASSERT_TRUE(list.GetInteger(274, n));
    EXPECT_EQ(n, 6);

    // A missing tag leaves the caller's value as it was.
    n = -9999;
    r = -9999.0;
    EXPECT_FALSE(list.GetInteger(34855, n));
    EXPECT_FALSE(list.GetRational(33437, r));
    EXPECT_EQ(n, -9999);
    EXPECT_EQ(r, -9999.0);

    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
}

// Camera texts that are not UTF-8 are taken as Latin-1, so that no name is lost.
TEST(ExifTagList, NonUtf8TextReadsAsLatin1) {
    ZtTestFolder folder;
    ExifFixtureBlock b(true);
    b.ifd0 = {b.Ascii(272, "Cam\xE9ra")};
    ASSERT_TRUE(ZtTestWrite(folder / "a.tif", b.Build()));
    CztExifTagList list;
    ASSERT_TRUE(list.ReadFile(folder / "a.tif"));
    CztString text;
    ASSERT_TRUE(list.GetString(272, text));
    EXPECT_EQ(text, u"Caméra");
}
