/*
 * Packs files with CztPackFile, checks the bytes it writes, and extracts good, damaged and odd
 * archives into a temporary folder. The expected layout is a gzip stream of 512-byte blocks: a
 * header with the name at 0 and the octal size at 124, the data padded with zeros, then zero
 * blocks. Packing tests queue paths with Add before Write; extraction uses a fresh CztPackFile and
 * compares the files on disk. Exchange with the system's tar and hand-made archives cover what a
 * round trip alone would not show.
 */
#include "database/kernels/ztPackFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// The seed fixes the content, so a failure repeats with the same bytes. Random data hardly
// compresses, so a packed file stays about as large as its input.
std::string Bytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string data(size, '\0');
    for (char& c : data) {
        c = static_cast<char>(rng());
    }
    return data;
}

// ASSERT_TRUE needs a function returning void and leaves just this helper; the calling test is
// marked as failed but runs on.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << path;
}

// A file that can't be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Gunzip(const std::string& path) {
    gzFile gz = gzopen(path.c_str(), "rb");
    std::string out;
    char buffer[4096];
    int n = 0;
    while ((n = gzread(gz, buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    gzclose(gz);
    return out;
}

// A hand-made archive: each entry a raw header name and its data, then the closing block.
void WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                  bool closing = true) {
    gzFile gz = gzopen(path.c_str(), "wb");
    for (const auto& [name, data] : entries) {
        std::array<char, 512> header{};
        // The header starts zeroed, so a short name is followed by nulls; one of 100 bytes fills
        // the field without any.
        std::memcpy(header.data(), name.data(), std::min<std::size_t>(name.size(), 100));
        // Eleven places padded with blanks plus the null from snprintf fill the 12-byte field. The
        // checksum stays zero, so tests that extract these archives need Extract to accept that.
        std::snprintf(header.data() + 124, 12, "%11o", static_cast<unsigned>(data.size()));
        gzwrite(gz, header.data(), 512);
        std::string padded = data;
        // Rounds up to whole blocks: 1000 bytes give 1511 / 512 = 2 blocks, 512 give one, and
        // empty data gives none.
        padded.resize((data.size() + 511) / 512 * 512, '\0');
        if (!padded.empty()) {
            gzwrite(gz, padded.data(), static_cast<unsigned>(padded.size()));
        }
    }
    if (closing) {
        const std::array<char, 512> zero{};
        gzwrite(gz, zero.data(), 512);
    }
    gzclose(gz);
}

// Error output joins the same pipe, so a failed check can print it. The result is the status from
// pclose, 0 when the command exits with 0.
int RunCommand(const std::string& command, std::string& output) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    char buffer[256];
    output.clear();
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    return ::pclose(pipe);
}

// GoogleTest builds a new fixture for each test, so tests don't share files; QTemporaryDir removes
// the folder on destruction.
class PackFile : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (m_dir.path() + "/").toStdString() + name; }
    std::string MakeFolder(const std::string& name) const {
        const std::string path = Path(name);
        ::mkdir(path.c_str(), 0755);
        return path;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(PackFile, LayoutOfAThousandByteFile) {
    const std::string data = Bytes(1000, 1);
    WriteFile(Path("mesh.obj"), data);
    WriteFile(Path("empty.txt"), "");
    CztPackFile pack;
    // Neither the empty nor the missing file gets an entry, and neither makes Write fail.
    pack.Add(Path("empty.txt"));
    pack.Add(Path("missing.txt"));
    pack.Add(Path("mesh.obj"));
    ASSERT_TRUE(pack.Write(Path("a.pack")));

    const std::string raw = Gunzip(Path("a.pack"));
    ASSERT_EQ(raw.size(), 5u * 512u); // header, two data blocks, two closing blocks
    EXPECT_EQ(raw.substr(0, 9), std::string("mesh.obj\0", 9));
    // 1000 is 1750 in octal; the explicit length of 12 keeps the trailing null in the expected
    // string.
    EXPECT_EQ(raw.substr(124, 12), std::string("       1750\0", 12));
    EXPECT_EQ(raw.substr(512, 1000), data);
    // The data ends at 512 + 1000 = 1512, so 24 zeros fill its second block up to 1536.
    EXPECT_EQ(raw.substr(1512, 24), std::string(24, '\0'));
    EXPECT_EQ(raw.substr(1536), std::string(1024, '\0'));
    // Checksum over the header with its own field as blanks.
    std::string header = raw.substr(0, 512);
    const std::string field = header.substr(148, 8);
    EXPECT_EQ(field[6], ' ');
    EXPECT_EQ(field[7], '\0');
    // The eight blanks add 8 * 32 = 256 to the sum. Characters are added as signed, so a byte
    // above 127 would lower it.
    std::fill(header.begin() + 148, header.begin() + 156, ' ');
    int sum = 0;
    for (const char c : header) {
        sum += static_cast<signed char>(c);
    }
    EXPECT_EQ(std::stoi(field.substr(0, 6), nullptr, 8), sum);
}

TEST_F(PackFile, OnlyEmptyFilesGiveJustTheClosingBlocks) {
    WriteFile(Path("empty.txt"), "");
    CztPackFile pack;
    pack.Add(Path("empty.txt"));
    ASSERT_TRUE(pack.Write(Path("a.pack")));
    EXPECT_EQ(Gunzip(Path("a.pack")), std::string(1024, '\0'));
}

TEST_F(PackFile, TarExtractsOurPacksAndWeExtractTars) {
    const std::string folder = MakeFolder("in");
    // The sizes cover a padded last block (1000), an exact fit (512) and a run of 137 blocks
    // (70000 padded to 70144).
    const std::vector<std::pair<std::string, std::string>> files = {
        {"tex1.jpg", Bytes(1000, 2)}, {"tex2.jpg", Bytes(512, 3)}, {"mesh.obj", Bytes(70000, 4)}};
    CztPackFile pack;
    for (const auto& [name, data] : files) {
        WriteFile(folder + "/" + name, data);
        pack.Add(folder + "/" + name);
    }
    ASSERT_TRUE(pack.Write(Path("ours.pack")));

    const std::string theirs = MakeFolder("tar-out");
    std::string output;
    ASSERT_EQ(RunCommand("tar -xzf '" + Path("ours.pack") + "' -C '" + theirs + "'", output), 0) << output;
    EXPECT_EQ(output, "");
    for (const auto& [name, data] : files) {
        EXPECT_EQ(ReadFile(theirs + "/" + name), data) << name;
        struct stat st {};
        ASSERT_EQ(::stat((theirs + "/" + name).c_str(), &st), 0);
        // tar takes the mode from the header, so this checks that Write stores owner read and
        // write permission.
        EXPECT_EQ(st.st_mode & (S_IRUSR | S_IWUSR), static_cast<unsigned>(S_IRUSR | S_IWUSR));
    }

    ASSERT_EQ(
        RunCommand("tar -czf '" + Path("theirs.tgz") + "' -C '" + folder + "' tex1.jpg tex2.jpg mesh.obj",
                   output),
        0)
        << output;
    const std::string ours = MakeFolder("out");
    CztPackFile extracted;
    ASSERT_TRUE(extracted.Extract(Path("theirs.tgz"), ours, true));
    ASSERT_EQ(extracted.GetFiles().size(), 3u);
    EXPECT_EQ(extracted.GetFiles()[0], CztString(ours + "/tex1.jpg"));
    for (const auto& [name, data] : files) {
        EXPECT_EQ(ReadFile(ours + "/" + name), data) << name;
    }
}

TEST_F(PackFile, ANameOfAHundredBytesFailsTheWriteButNotTheOthers) {
    // The 100-byte name field has to keep room for a null, so 99 characters still fit and 100
    // don't.
    const std::string longName(100, 'n');
    const std::string fits(99, 'f');
    WriteFile(Path(longName), "x");
    WriteFile(Path(fits), "y");
    CztPackFile pack;
    pack.Add(Path(longName));
    pack.Add(Path(fits));
    // False reports the refused name, yet the archive is finished and usable, as the extraction
    // below shows.
    EXPECT_FALSE(pack.Write(Path("a.pack")));
    const std::string out = MakeFolder("out");
    CztPackFile extracted;
    ASSERT_TRUE(extracted.Extract(Path("a.pack"), out, false));
    EXPECT_EQ(ReadFile(out + "/" + fits), "y");
}

TEST_F(PackFile, DamagedArchivesFail) {
    const std::string data = Bytes(20000, 5);
    WriteFile(Path("big.bin"), data);
    CztPackFile pack;
    pack.Add(Path("big.bin"));
    ASSERT_TRUE(pack.Write(Path("a.pack")));
    const std::string packed = ReadFile(Path("a.pack"));

    WriteFile(Path("truncated.pack"), packed.substr(0, packed.size() / 2));
    std::string corrupt = packed;
    // Inverting sixteen bytes keeps the length, so this damage has to be noticed in the content,
    // not by a missing end.
    for (std::size_t i = packed.size() / 3; i < packed.size() / 3 + 16; ++i) {
        corrupt[i] = static_cast<char>(~corrupt[i]);
    }
    WriteFile(Path("corrupt.pack"), corrupt);
    const std::string out = MakeFolder("out");
    for (const char* name : {"truncated.pack", "corrupt.pack", "missing.pack"}) {
        CztPackFile extracted;
        EXPECT_FALSE(extracted.Extract(Path(name), out, false)) << name;
    }
    // No temporary file is left behind.
    std::string listing;
    RunCommand("ls -A '" + out + "'", listing);
    // A failed extraction may leave big.bin itself; any other name, dot files included through -A,
    // counts as a leftover.
    EXPECT_TRUE(listing.empty() || listing == "big.bin\n") << listing;
}

TEST_F(PackFile, EntriesLandInTheDestinationOnly) {
    const std::string out = MakeFolder("out");
    const std::string outside = Path("outside.txt");
    // The link sits in the destination under the name of an entry. Extract has to replace it with
    // a regular file, since writing through it would change outside.txt.
    WriteFile(outside, "keep");
    ::symlink(outside.c_str(), (out + "/link.txt").c_str());
    // Just the last part of a name counts, with both slashes as separators. The names "..",
    // "dir/.." and "" leave nothing usable and are refused. Later entries must still come out, so
    // an empty name with a size doesn't end the archive.
    WriteArchive(Path("a.pack"), {{"../../escape.txt", "a"},
                                  {"/etc/abs.txt", "b"},
                                  {"..", "c"},
                                  {"dir/..", "d"},
                                  {"", "e"},
                                  {"link.txt", "f"},
                                  {"zero.txt", ""},
                                  {"win\\path.txt", "g"}});
    CztPackFile pack;
    EXPECT_FALSE(pack.Extract(Path("a.pack"), out, true)); // the refused names
    EXPECT_EQ(ReadFile(out + "/escape.txt"), "a");
    EXPECT_EQ(ReadFile(out + "/abs.txt"), "b");
    EXPECT_EQ(ReadFile(out + "/path.txt"), "g");
    EXPECT_EQ(ReadFile(out + "/zero.txt"), "");
    EXPECT_EQ(ReadFile(out + "/link.txt"), "f");
    EXPECT_EQ(ReadFile(outside), "keep");
    struct stat st {};
    ASSERT_EQ(::lstat((out + "/link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Eight entries less the three refused; the empty file counts too.
    EXPECT_EQ(pack.GetFiles().size(), 5u);
}

TEST_F(PackFile, AnArchiveWithoutItsClosingBlockExtracts) {
    // The padded data ends on a block boundary and the gzip stream is complete, so running out of
    // input where a header would start is a normal end.
    WriteArchive(Path("a.pack"), {{"one.txt", std::string(1000, 'x')}}, false);
    const std::string out = MakeFolder("out");
    CztPackFile pack;
    EXPECT_TRUE(pack.Extract(Path("a.pack"), out, false));
    EXPECT_EQ(ReadFile(out + "/one.txt"), std::string(1000, 'x'));
}

TEST_F(PackFile, AnOversizedSizeFieldFailsWithoutWriting) {
    WriteArchive(Path("a.pack"), {{"one.txt", "x"}});
    std::string raw = Gunzip(Path("a.pack"));
    // Eleven octal sevens mean 8^11 - 1 = 8589934591 bytes, while a single data block follows.
    std::memcpy(raw.data() + 124, "77777777777", 11);
    std::memcpy(raw.data() + 124, "7", 1);
    gzFile gz = gzopen(Path("b.pack").c_str(), "wb");
    gzwrite(gz, raw.data(), static_cast<unsigned>(raw.size()));
    gzclose(gz);
    // Twelve sevens fill the field to its last byte, so no null ends the number inside it.
    std::memcpy(raw.data() + 124, "777777777777", 12);
    gz = gzopen(Path("c.pack").c_str(), "wb");
    gzwrite(gz, raw.data(), static_cast<unsigned>(raw.size()));
    gzclose(gz);
    const std::string out = MakeFolder("out");
    for (const char* name : {"b.pack", "c.pack"}) {
        CztPackFile pack;
        EXPECT_FALSE(pack.Extract(Path(name), out, false)) << name;
    }
}

TEST_F(PackFile, AddFolderAddsTheMatchingRegularFiles) {
    const std::string folder = MakeFolder("tex");
    WriteFile(folder + "/tex1.jpg", "1");
    WriteFile(folder + "/tex2.jpg", "2");
    WriteFile(folder + "/other.jpg", "3");
    ::mkdir((folder + "/tex3.jpg").c_str(), 0755);
    CztPackFile pack;
    EXPECT_FALSE(pack.AddFolder(CztString(folder + "/none*.png")));
    EXPECT_TRUE(pack.GetFiles().empty());
    // The folder tex3.jpg matches the pattern as well but must be left out.
    ASSERT_TRUE(pack.AddFolder(CztString(folder + "/tex*.jpg")));
    std::vector<std::string> files;
    for (const CztString& f : pack.GetFiles()) {
        files.push_back(f.ToUtf8());
    }
    // Sorted because the order of a folder listing isn't something to rely on.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{folder + "/tex1.jpg", folder + "/tex2.jpg"}));
}
