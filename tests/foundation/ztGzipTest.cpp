#include "foundation/ztGzip.h"

#include "foundation/ztAtomicFile.h"
#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::string Text(std::size_t size) {
    std::string s;
    while (s.size() < size) {
        s += "<ZTML version=\"2.2.3\">photo_é_日本 ";
    }
    s.resize(size);
    return s;
}

TEST(ZtGzip, RoundTripIsExactAndReadableByGzip) {
    ZtTestFolder dir;
    const CztString plain = dir / u"scène_日本.zti";
    const CztString packed = dir / u"scène_日本.zti.zip";
    const CztString back = dir / u"zurück.zti";
    const std::string cases[] = {std::string(), "x", Text(128), Text(100000), ZtTestNoise(150000)};
    for (const std::string& bytes : cases) {
        ASSERT_TRUE(ZtTestWrite(plain, bytes));
        ASSERT_TRUE(ZtGzipFile(plain, packed)) << bytes.size();
        EXPECT_EQ(ZtTestRun({"gzip", "-t", packed.ToUtf8()}), 0) << bytes.size();
        ASSERT_TRUE(ZtGunzipFile(packed, back)) << bytes.size();
        EXPECT_EQ(ZtTestRead(back), bytes) << bytes.size();
    }
    EXPECT_LT(ZtTestRead(packed)->size(), 150000u + 100u);
    EXPECT_EQ(ZtTestEntries(dir.Path()),
              (std::set<std::string>{"scène_日本.zti", "scène_日本.zti.zip", "zurück.zti"}));
}

// The input is compressed in pieces of 128 KB on several threads and read ahead by one piece: sizes
// at the edges of a piece, and many batches of pieces, come back whole through gzip and through our
// expansion.
TEST(ZtGzip, PiecesJoinIntoOneStreamThatGzipExpands) {
    ZtTestFolder dir;
    constexpr std::size_t kPiece = 128 * 1024;
    const std::size_t sizes[] = {0, 1, kPiece - 1, kPiece, kPiece + 1, 2 * kPiece, 70 * kPiece + 12345};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = Text(size / 2) + ZtTestNoise(size - size / 2, static_cast<unsigned>(size));
        ASSERT_TRUE(ZtTestWrite(dir / u"in", bytes));
        ASSERT_TRUE(ZtGzipFile(dir / u"in", dir / u"out.gz"));
        ASSERT_EQ(ZtTestRun({"gzip", "-d", "-f", dir.Native(u"out.gz")}), 0);
        EXPECT_EQ(ZtTestRead(dir / u"out"), bytes);
        ASSERT_TRUE(ZtGzipFile(dir / u"in", dir / u"out.gz"));
        ASSERT_TRUE(ZtGunzipFile(dir / u"out.gz", dir / u"back"));
        EXPECT_EQ(ZtTestRead(dir / u"back"), bytes);
    }
}

// Each piece starts with the 32 KB before it as its dictionary, so that repeats across the cuts
// compress as in one stream: 20 KB of noise repeated over 5 MB packs to about what gzip -6 makes of
// it, where pieces on their own would each pay the 20 KB again.
TEST(ZtGzip, EachPieceReachesBackIntoTheOneBefore) {
    ZtTestFolder dir;
    const std::string noise = ZtTestNoise(20000);
    std::string bytes;
    while (bytes.size() < 5u * 1024 * 1024) {
        bytes += noise;
    }
    ASSERT_TRUE(ZtTestWrite(dir / u"in", bytes));
    ASSERT_TRUE(ZtGzipFile(dir / u"in", dir / u"ours.gz"));
    ASSERT_EQ(ZtTestRun({"gzip", "-6", "-k", dir.Native(u"in")}), 0);
    const std::size_t ours = ZtTestRead(dir / u"ours.gz")->size();
    const std::size_t gzip = ZtTestRead(dir / u"in.gz")->size();
    EXPECT_LT(ours, gzip + gzip / 50) << gzip;
    EXPECT_LT(ours, 40u * 20000u / 4);
}

// Data handed to the writer in any sizes (nothing, single bytes, tar's 512-byte blocks, more than a
// piece at once) makes the same stream as the whole file compressed at once, across many batches of
// pieces; at level 9 it is one gzip member that gzip expands.
TEST(ZtGzip, WriterMakesTheSameStreamHoweverTheDataIsHandedOver) {
    ZtTestFolder dir;
    constexpr std::size_t kPiece = 128 * 1024;
    const std::string bytes = Text(40 * kPiece) + ZtTestNoise(30 * kPiece + 777);
    ASSERT_TRUE(ZtTestWrite(dir / u"in", bytes));
    ASSERT_TRUE(ZtGzipFile(dir / u"in", dir / u"whole.gz"));
    std::mt19937 rng(5);
    const std::size_t sizes[] = {0, 1, 512, 511, 4096, kPiece, kPiece + 3, 3 * kPiece};
    for (const int level : {6, 9}) {
        SCOPED_TRACE(level);
        CztAtomicFile out(dir / u"parts.gz");
        ASSERT_TRUE(out.IsOpen());
        CztGzipWriter writer(out, level);
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min(sizes[rng() % std::size(sizes)], bytes.size() - at);
            ASSERT_TRUE(writer.Write(bytes.data() + at, n));
            at += n;
        }
        ASSERT_TRUE(writer.Finish());
        EXPECT_FALSE(writer.Finish());
        EXPECT_FALSE(writer.Write("x", 1));
        ASSERT_TRUE(out.Commit());
        if (level == 6) {
            EXPECT_EQ(ZtTestRead(dir / u"parts.gz"), ZtTestRead(dir / u"whole.gz"));
        }
        ASSERT_EQ(ZtTestRun({"gzip", "-d", "-f", dir.Native(u"parts.gz")}), 0);
        EXPECT_EQ(ZtTestRead(dir / u"parts"), bytes);
    }
    // Nothing written still makes a stream: of no bytes.
    {
        CztAtomicFile out(dir / u"empty.gz");
        CztGzipWriter writer(out, 9);
        ASSERT_TRUE(writer.Finish());
        ASSERT_TRUE(out.Commit());
    }
    ASSERT_EQ(ZtTestRun({"gzip", "-d", "-f", dir.Native(u"empty.gz")}), 0);
    EXPECT_EQ(ZtTestRead(dir / u"empty"), std::string());
}

TEST(ZtGzip, ExpandsWhatGzipWroteAndCopiesPlainFiles) {
    ZtTestFolder dir;
    const std::string bytes = Text(70000);
    ASSERT_TRUE(ZtTestWrite(dir / u"ü.txt", bytes));
    ASSERT_EQ(ZtTestRun({"gzip", "-9", "-k", dir.Native(u"ü.txt")}), 0);
    ASSERT_TRUE(ZtGunzipFile(dir / u"ü.txt.gz", dir / u"out.txt"));
    EXPECT_EQ(ZtTestRead(dir / u"out.txt"), bytes);

    ASSERT_TRUE(ZtGunzipFile(dir / u"ü.txt", dir / u"copy.txt")); // not gzip data: copied through
    EXPECT_EQ(ZtTestRead(dir / u"copy.txt"), bytes);
}

TEST(ZtGzip, DamagedStreamsFailWithoutOutput) {
    ZtTestFolder dir;
    ASSERT_TRUE(ZtTestWrite(dir / u"a.txt", Text(50000)));
    ASSERT_TRUE(ZtGzipFile(dir / u"a.txt", dir / u"a.gz"));
    const std::string packed = *ZtTestRead(dir / u"a.gz");

    std::string cut = packed.substr(0, packed.size() / 2);
    std::string badCrc = packed;
    badCrc[badCrc.size() - 6] ^= 0x55;
    std::string shortTrailer = packed.substr(0, packed.size() - 3);
    for (const std::string* damaged : {&cut, &badCrc, &shortTrailer}) {
        ASSERT_TRUE(ZtTestWrite(dir / u"bad.gz", *damaged));
        EXPECT_FALSE(ZtGunzipFile(dir / u"bad.gz", dir / u"out.txt"));
        EXPECT_FALSE(ZtTestExists(dir / u"out.txt"));
    }
    EXPECT_EQ(ZtTestEntries(dir.Path()), (std::set<std::string>{"a.txt", "a.gz", "bad.gz"}));
}

TEST(ZtGzip, FailuresLeaveNoPartialTarget) {
    ZtTestFolder dir;
    const CztString source = dir / u"quelle.bin";
    const CztString target = dir / u"ziel.bin";
    ASSERT_TRUE(ZtTestWrite(source, ZtTestNoise(200000)));
    ASSERT_TRUE(ZtTestWrite(target, "old"));
    ASSERT_TRUE(ZtGzipFile(source, dir / u"packed.gz"));

    EXPECT_FALSE(ZtGzipFile(dir / u"missing", dir / u"new.gz")); // and nothing is created
    EXPECT_FALSE(ZtGunzipFile(dir / u"missing", dir / u"new.bin"));
    EXPECT_FALSE(ZtGzipFile(dir.Path(), target)); // a folder: every read fails
    EXPECT_FALSE(ZtGzipFile(source, dir / u"no/such/folder.gz"));
    {
        ZtTestFileSizeCap cap(4096); // the disk fills while writing
        EXPECT_FALSE(ZtGzipFile(source, target));
        EXPECT_FALSE(ZtGunzipFile(dir / u"packed.gz", target));
        EXPECT_FALSE(ZtGzipFile(source, dir / u"new.gz"));
    }
    EXPECT_EQ(ZtTestRead(target), std::string("old"));
    EXPECT_EQ(ZtTestRead(source), ZtTestNoise(200000)); // the source is never touched
    EXPECT_EQ(ZtTestEntries(dir.Path()), (std::set<std::string>{"packed.gz", "quelle.bin", "ziel.bin"}));
}

} // namespace
