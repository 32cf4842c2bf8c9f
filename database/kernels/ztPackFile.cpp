/*
 * Packs files into a gzip-compressed tar-style archive and unpacks such an archive into one
 * folder. Add and AddFolder only collect paths; Write then streams each file as a 512-byte header
 * and zero-padded data blocks, and Extract reads that layout back. Folder parts are dropped in
 * both directions, so the entries lie flat. A false result can still leave a finished pack or some
 * extracted files, because trouble with one entry does not always stop the rest.
 */
#include "database/kernels/ztPackFile.h"

#include "foundation/ztAtomicFile.h"
#include "foundation/ztGzip.h"
#include "foundation/ztPath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kBlock = 512;
using Block = std::array<char, kBlock>;

// Sizes beyond this in a pack are taken as damage rather than content.
constexpr std::uint64_t kMaxExtractSize = std::uint64_t{1} << 36;

// The name without any folder part, either separator counted.
std::string BaseName(const std::string& path) {
    // A path that ends in a separator, such as "textures/", gives an empty name, which both Write
    // and Extract refuse.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void BuildHeader(Block& header, const std::string& name, std::uint64_t size) {
    header.fill(0);
    // The copy has no bound of its own: the caller must have checked the name against
    // kMaxNameBytes. The zero fill above terminates it.
    std::memcpy(header.data(), name.data(), name.size());
    // The mode, so that tar makes the files readable and writable by their owner.
    std::memcpy(header.data() + 100, "0000644", 7);
    // Eleven octal digits padded with blanks, then the terminator: 1000 is stored as seven blanks
    // and "1750".
    std::snprintf(header.data() + 124, 12, "%11llo", static_cast<unsigned long long>(size));
    // The checksum counts its own field as eight blanks, so they must be in place before the
    // summing.
    std::memset(header.data() + 148, ' ', 8);
    int sum = 0;
    for (const char c : header) {
        // Bytes count as signed: 0xC3 in a UTF-8 name adds -61, not 195.
        sum += static_cast<signed char>(c);
    }
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%6o ", static_cast<unsigned>(sum) & 0777777u);
    // Eight bytes: six octal digits, a blank and the terminator. The mask keeps the sum within six
    // digits.
    std::memcpy(header.data() + 148, checksum, 8);
}

// The size field: its digits taken as octal digits after any leading blanks.
std::uint64_t ReadSize(const Block& header) {
    // Reverses BuildHeader's size field: "1750" runs through 1, 15, 125 to 1000. At most twelve
    // digits are read, so the result cannot overflow; a field without digits gives 0.
    std::size_t i = 124;
    while (i < 136 && header[i] == ' ') {
        ++i;
    }
    std::uint64_t size = 0;
    for (; i < 136 && header[i] >= '0' && header[i] <= '9'; ++i) {
        size = size * 8 + static_cast<std::uint64_t>(header[i] - '0');
    }
    return size;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadBlock(gzFile gz, Block& block) {
    return gzread(gz, block.data(), static_cast<unsigned>(kBlock)) == static_cast<int>(kBlock);
}

// An entry is written beside its target and renamed over it, so that a link standing there is
// replaced rather than written through.
class EntryWriter {
public:
    EntryWriter(const std::string& folder, const std::string& target) : m_target(target) {
        m_temp = (folder.empty() ? std::string(".") : folder) + "/.kilvo-pack-XXXXXX";
        // mkstemp replaces the X's inside m_temp, which therefore holds the real name for the
        // later rename or unlink. Being in the target's folder keeps the rename within one file
        // system.
        m_fd = ::mkstemp(m_temp.data());
        m_bCreated = m_fd >= 0;
    }
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;
    ~EntryWriter() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        // Commit resets m_fd, so m_bCreated is what still tells that a temporary file exists. It
        // is removed unless the rename succeeded.
        if (m_bCreated && !m_bDone) {
            ::unlink(m_temp.c_str());
        }
    }
    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const char* data, std::size_t size) { return WriteAll(m_fd, data, size); }
    bool Commit() {
        const bool ok = ::fchmod(m_fd, 0644) == 0 && ::close(m_fd) == 0;
        m_fd = -1;
        m_bDone = ok && ::rename(m_temp.c_str(), m_target.c_str()) == 0;
        return m_bDone;
    }

private:
    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    bool m_bCreated = false;
    bool m_bDone = false;
};

} // namespace

bool CztPackFile::Add(const CztString& path) {
    m_files.push_back(path);
    std::printf("CztPackFile: Add %s\n", path.ToUtf8().c_str());
    return true;
}

bool CztPackFile::AddFolder(const CztString& pattern) {
    const QFileInfo info(QString::fromStdU16String(pattern.Text()));
    const QDir folder = info.dir();
    const QStringList names =
        folder.entryList(QStringList{info.fileName()}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    CztString prefix = ZtPathFolder(pattern);
    for (const QString& name : names) {
        Add(prefix + CztString(name.toStdU16String()));
    }
    return !names.isEmpty();
}

bool CztPackFile::Write(const CztString& packPath) {
    CztAtomicFile out(packPath);
    if (!out.IsOpen()) {
        return false;
    }
    // Level 9 as the format has it, compressed on every core.
    CztGzipWriter gz(out, 9);
    // Two levels of failure: ok turns false when an entry is left out or damaged, while streamOk
    // turns false when the pack itself cannot be written and must be discarded.
    bool ok = true;
    bool streamOk = true;
    Block block{};
    for (const CztString& path : m_files) {
        FILE* file = std::fopen(path.ToUtf8().c_str(), "rb");
        if (file == nullptr) {
            continue;
        }
        struct stat st {};
        // Files that are missing, empty or not regular are passed over without making the result
        // false, unlike the name and size limits below.
        if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
            std::fclose(file);
            continue;
        }
        const std::string name = BaseName(path.ToUtf8());
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (name.empty() || name.size() > kMaxNameBytes || size > kMaxEntrySize) {
            std::fclose(file);
            ok = false;
            continue;
        }
        BuildHeader(block, name, size);
        if (!gz.Write(block.data(), kBlock)) {
            std::fclose(file);
            ok = streamOk = false;
            break;
        }
        // The declared number of blocks is always written, zero-filled after a failed read, so that
        // the entries after it stay readable.
        bool readOk = true;
        for (std::uint64_t left = size; left > 0;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
            // Clearing the block first pads the last one: a file of 1000 bytes fills one block,
            // then puts 488 bytes and 24 zeros in the second.
            block.fill(0);
            if (readOk && std::fread(block.data(), 1, want, file) != want) {
                readOk = false;
                block.fill(0);
            }
            if (!gz.Write(block.data(), kBlock)) {
                streamOk = false;
                break;
            }
            left -= want;
        }
        std::fclose(file);
        ok = ok && readOk;
        if (!streamOk) {
            ok = false;
            break;
        }
    }
    // Two zero blocks end the archive, as tar expects.
    block.fill(0);
    if (streamOk) {
        for (int i = 0; i < 2; ++i) {
            if (!gz.Write(block.data(), kBlock)) {
                streamOk = false;
            }
        }
    }
    if (!gz.Finish()) {
        streamOk = false;
    }
    if (!streamOk) {
        out.Discard();
        return false;
    }
    // Commit comes first, so a pack with left-out or damaged entries is still put in place
    // although the result is false.
    return out.Commit() && ok;
}

bool CztPackFile::Extract(const CztString& packPath, const CztString& folder, bool collect) {
    gzFile gz = gzopen(packPath.ToUtf8().c_str(), "rb");
    if (gz == nullptr) {
        return false;
    }
    const std::string folderPath = folder.ToUtf8();
    bool ok = true;
    Block header{};
    Block block{};
    while (!gzeof(gz)) {
        const int got = gzread(gz, header.data(), static_cast<unsigned>(kBlock));
        // Nothing read at the end of the data is accepted as an ending; a partial header below is
        // an error.
        if (got == 0 && gzeof(gz)) {
            break; // ended without its zero block
        }
        if (got != static_cast<int>(kBlock)) {
            ok = false;
            break;
        }
        if (std::all_of(header.begin(), header.end(), [](char c) { return c == 0; })) {
            break;
        }
        const std::uint64_t size = ReadSize(header);
        if (size > kMaxExtractSize) {
            ok = false;
            break;
        }
        // A name that fills all 100 bytes has no terminator, hence the bounded length.
        const std::string stored(header.data(), ::strnlen(header.data(), 100));
        const std::string name = BaseName(stored);
        // These names cannot stand for a file in the folder. The entry gets no writer, but its
        // data is still read past.
        const bool refused = name.empty() || name == "." || name == "..";
        const CztString target = ZtJoinPath(folder, CztString(name));

        std::unique_ptr<EntryWriter> writer;
        if (refused) {
            ok = false;
        } else {
            writer = std::make_unique<EntryWriter>(folderPath, target.ToUtf8());
            if (!writer->IsOpen()) {
                ok = false;
                break;
            }
        }
        // The data is read whole also when it cannot be written, so that the next header is found.
        bool readOk = true;
        bool writeOk = true;
        for (std::uint64_t left = size; left > 0;) {
            if (!ReadBlock(gz, block)) {
                readOk = false;
                break;
            }
            // Whole blocks are read but only the remaining bytes are written, which drops the
            // padding of the last block.
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
            if (writer && writeOk) {
                writeOk = writer->Write(block.data(), take);
            }
            left -= take;
        }
        if (writer) {
            // The target is replaced only after complete data; otherwise the writer's destructor
            // removes the temporary file.
            if (readOk && writeOk && writer->Commit()) {
                if (collect) {
                    m_files.push_back(target);
                }
            } else {
                ok = false;
            }
        }
        // After a short read the next header cannot be found, so extraction stops. Files already
        // committed stay.
        if (!readOk) {
            ok = false;
            break;
        }
    }
    // gzclose also reports a compressed stream that broke off during the last read.
    if (gzclose(gz) != Z_OK) {
        ok = false;
    }
    return ok;
}
