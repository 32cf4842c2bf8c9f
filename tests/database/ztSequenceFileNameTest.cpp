/*
 * Checks both directions between image file names and patterns: a pattern and a frame number give
 * one file name, and one file name gives a pattern with a range of frames. The first tests work on
 * tables of strings. The ScanFolderTest cases write small files into a folder of their own and ask
 * for the unbroken run of frames belonging to a given name. Digits and placeholders count only in
 * the last part of a path, not in its folders.
 */
#include "database/sequences/ztSequenceFileName.h"
#include "database/sequences/ztImageSequence.h"
#include "tests/database/sequenceTestSupport.h"

#include <string>
#include <vector>

TEST(SequenceFileName, PlaceholdersBecomeOneFormat) {
    // A run of # gives a zero-padded format as wide as the run, so #### becomes %04d, and a run of
    // * becomes a plain %d. Only the first run is used: in a**b#.tif the # stays as text.
    const std::pair<const char16_t*, const char16_t*> rows[] = {
        {u"shot####.jpg", u"shot%04d.jpg"},
        {u"img_*.png", u"img_%d.png"},
        {u"a**b#.tif", u"a%db#.tif"},
        {u"plain.jpg", u"plain.jpg"},
        {u"", u""},
        // Folders are not patterns.
        {u"/data/#1/*/img##.png", u"/data/#1/*/img%02d.png"},
        {u"/data/#1/img.png", u"/data/#1/img.png"},
    };
    for (const auto& [name, format] : rows) {
        EXPECT_EQ(ZtPatternToFormat(name), CztString(format)) << CztString(name);
    }
}

TEST(SequenceFileName, FrameNamesByTable) {
    struct Row {
        int frame;
        const char16_t* pattern;
        // A frame has a file only when it lies in the range and on a step from first. With first 1
        // and step 2, frame 7 is 6 past the start and fits; with step 4 there are 2 left over, and
        // the name is empty.
        int first, last, step;
        const char16_t* name;
    };
    // In a bracket list the frame picks the item, and braces join several characters into one:
    // frame 1 of [{left}{right}] is right. An item starting with ! replaces the whole path, as
    // /data/c.tif does. A stray closing brace is skipped, so frame 1 of [}a{bc}] is bc.
    const Row rows[] = {
        {7, u"a%03d.png", 1, 9, 2, u"a007.png"},
        {7, u"a%03d.png", 1, 9, 4, u""},
        {0, u"plain.jpg", 0, 0, 1, u"plain.jpg"},
        {1, u"plain.jpg", 0, 0, 1, u""},
        {-1, u"a%d.png", -3, 3, 1, u"a-1.png"},
        {5, u"a%5d.png", 0, 9, 1, u"a    5.png"},
        {3, u"img####.jpg", 1, 9, 0, u"img0003.jpg"}, // a step below 1 counts as 1
        {0, u"face_[frblud].png", 0, 5, 1, u"face_f.png"},
        {5, u"face_[frblud].png", 0, 5, 1, u"face_d.png"},
        {1, u"v_[{left}{right}].jpg", 0, 1, 1, u"v_right.jpg"},
        {1, u"x[a{!/data/c.tif}]", 0, 1, 1, u"/data/c.tif"},
        {0, u"/in/x[a{!/data/c.tif}]", 0, 1, 1, u"/in/xa"},
        {1, u"/in/f[}a{bc}].png", 0, 1, 1, u"/in/fbc.png"},
        // The list ends at its "]": a frame past its items has no file.
        {2, u"v_[{left}{right}].jpg", 0, 9, 1, u""},
        {4, u"v_[ab]cd.jpg", 0, 9, 1, u""},
        // An unclosed group leaves the text around the list.
        {3, u"v_[ab{cd].jpg", 0, 9, 1, u"v_.jpg"},
        // "%" before "[": formats and keeps the bracket text.
        {2, u"s%02d[ab].png", 0, 9, 1, u"s02[ab].png"},
        // Only one integer conversion; every other "%" is part of the name.
        {3, u"100%s_%04d.jpg", 0, 9, 1, u"100%s_0003.jpg"},
        {3, u"%%d%n%x%d%d.jpg", 0, 9, 1, u"%3%n%x%d%d.jpg"},
        {3, u"w%0999999d.jpg", 0, 9, 1, u"w%0999999d.jpg"},
        {3, u"w%.5d%s.jpg", 0, 9, 1, u"w%.5d%s.jpg"},
        // The folders of a path are never formats or lists.
        {4, u"/d/100%d[x]/img####.jpg", 0, 9, 1, u"/d/100%d[x]/img0004.jpg"},
        {4, u"/d/%s%n/img%03d.jpg", 0, 9, 1, u"/d/%s%n/img004.jpg"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ZtFrameFileName(row.frame, row.pattern, row.first, row.last, row.step), CztString(row.name))
            << CztString(row.pattern) << " frame " << row.frame;
    }
}

TEST(SequenceFileName, PatternsOfNumberedNames) {
    const std::pair<const char16_t*, const char16_t*> rows[] = {
        {u"/s/img_0007.jpg", u"/s/img_####.jpg"}, {u"/s/img7.jpg", u"/s/img*.jpg"},
        {u"/s/img10.jpg", u"/s/img*.jpg"},        {u"/s/img00.jpg", u"/s/img##.jpg"},
        {u"/s2/img.jpg", u"/s2/img.jpg"},         {u"D:\\s\\img_0007.jpg", u"D:\\s\\img_####.jpg"},
        {u"D:\\s2\\img.jpg", u"D:\\s2\\img.jpg"}, {u"/s/12a3b.tif", u"/s/12a*b.tif"},
    };
    for (const auto& [name, pattern] : rows) {
        int first = -5, last = -5;
        // With false as the last argument the range is just the number in the name. A leading zero
        // makes the width count, so 0007 gives ####, while 7 and 10 give *. Of several numbers the
        // last is replaced, as the 3 in 12a3b.
        EXPECT_EQ(CztImageSequence::ScanFolder(name, &first, &last, false), CztString(pattern))
            << CztString(name);
        EXPECT_EQ(CztImageSequence::MakePattern(name), CztString(pattern));
        EXPECT_EQ(first, last);
    }
    int first = -1, last = -1;
    CztImageSequence::ScanFolder(u"/s/img_0012.jpg", &first, &last, false);
    EXPECT_EQ(first, 12);
    EXPECT_EQ(last, 12);
    CztImageSequence::ScanFolder(u"/s2/img.jpg", &first, &last, false);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
}

class ScanFolderTest : public ::testing::Test {
protected:
    void Touch(const char* name) { ASSERT_TRUE(ZtTestWrite(m_dir / CztString(name), "x")); }
    CztString Scan(const char* name, int& first, int& last) {
        return CztImageSequence::ScanFolder(m_dir / CztString(name), &first, &last, true);
    }
    ZtTestFolder m_dir;
};

// Frame 13 has no file that fits: img_00013 has five digits, IMG_0013 differs in case, and
// img_0013.jpg is a folder. From 7 the run therefore ends at 12, and 20 lies beyond the gap. The
// names need a case-sensitive file system, where IMG_0013.jpg and img_0013.jpg can stand side by
// side.
TEST_F(ScanFolderTest, PaddedNumbersGiveTheUnbrokenRunFromTheGivenFrame) {
    for (const char* name :
         {"img_0005.jpg", "img_0006.jpg", "img_0007.jpg", "img_0008.jpg", "img_0009.jpg", "img_0010.jpg",
          "img_0011.jpg", "img_0012.jpg", "img_0020.jpg", "img_00013.jpg", "IMG_0013.jpg", "img_0014.JPG"}) {
        Touch(name);
    }
    ASSERT_EQ(::mkdir(m_dir.Native(u"img_0013.jpg").c_str(), 0700), 0); // a folder is no frame
    int first = 0, last = 0;
    EXPECT_EQ(Scan("img_0007.jpg", first, last), m_dir / u"img_####.jpg");
    EXPECT_EQ(first, 7);
    EXPECT_EQ(last, 12);
    // A missing name starts at the lowest number found.
    Scan("img_0001.jpg", first, last);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(last, 12);
}

TEST_F(ScanFolderTest, UnpaddedNumbersSkipLeadingZeros) {
    for (const char* name : {"img5.jpg", "img6.jpg", "img7.jpg", "img9.jpg", "img007.jpg", "img.jpg"}) {
        Touch(name);
    }
    int first = 0, last = 0;
    EXPECT_EQ(Scan("img7.jpg", first, last), m_dir / u"img*.jpg");
    EXPECT_EQ(first, 7);
    // Frame 8 is missing and img007.jpg is padded, so 7 stands alone; a start at 5 gives 5 to 7.
    EXPECT_EQ(last, 7);
    Scan("img5.jpg", first, last);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(last, 7);
}

TEST_F(ScanFolderTest, NothingMatchingLeavesZeroToZero) {
    Touch("other1.png");
    // Starting both at 9 shows that the scan writes the range even when it finds nothing.
    int first = 9, last = 9;
    EXPECT_EQ(Scan("img_0003.jpg", first, last), m_dir / u"img_####.jpg");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    // Only the frame itself.
    Touch("one_03.png");
    Scan("one_03.png", first, last);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 3);
    // A folder that cannot be read.
    CztImageSequence::ScanFolder(m_dir / u"missing/img_0003.jpg", &first, &last, true);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
}

TEST_F(ScanFolderTest, BracketsAndWildcardCharactersInNamesAreOrdinaryCharacters) {
    // Read as a wildcard pattern, [a]*?_ would match a*?_04.png, and *? alone would match the xy
    // of [a]xy_04.png; either would push the last frame to 4.
    for (const char* name : {"[a]*?_01.png", "[a]*?_02.png", "[a]*?_03.png", "a*?_04.png", "[a]xy_04.png"}) {
        Touch(name);
    }
    int first = 0, last = 0;
    EXPECT_EQ(Scan("[a]*?_02.png", first, last), m_dir / u"[a]*?_##.png");
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 3);
}
