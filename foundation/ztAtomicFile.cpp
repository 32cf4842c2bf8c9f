#include "foundation/ztAtomicFile.h"

#include "foundation/ztPath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Temporary names are "." + the target's name + ".zt" + 8 letters or digits + ".tmp".
constexpr char kTag[] = ".zt";
constexpr char kEnd[] = ".tmp";
constexpr std::size_t kRandomLength = 8;
constexpr std::size_t kFixedLength = 1 + (sizeof(kTag) - 1) + kRandomLength + (sizeof(kEnd) - 1);
constexpr char kRandomChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kMaxLinks = 40; // as the system's own limit on links followed

std::string RandomPart() {
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kRandomChars) - 2);
    std::string s(kRandomLength, 'x');
    for (char& c : s) {
        c = kRandomChars[pick(device)];
    }
    return s;
}

// FNV-1a, the same in every build, so that a later run still knows the temporaries of a long name.
std::string StableHash(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : text) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) {
        out[static_cast<std::size_t>(i)] = kHex[h & 15];
    }
    return out;
}

std::size_t NameLimit(const std::string& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// What stands for the target in its temporary names: the whole name when the temporary name fits the
// file system's limit, otherwise its start (cut between characters) with a hash of the whole name,
// which keeps apart long names that start alike.
std::string TempStem(const std::string& name, std::size_t limit) {
    if (kFixedLength + name.size() <= limit) {
        return name;
    }
    const std::string hash = StableHash(name);
    std::size_t keep = limit > kFixedLength + 1 + hash.size() ? limit - kFixedLength - 1 - hash.size() : 0;
    keep = std::min(keep, name.size());
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    return name.substr(0, keep) + "~" + hash;
}

bool IsTempName(const std::string& entry, const std::string& prefix) {
    if (entry.size() != prefix.size() + kRandomLength + sizeof(kEnd) - 1 ||
        entry.compare(0, prefix.size(), prefix) != 0 ||
        entry.compare(prefix.size() + kRandomLength, std::string::npos, kEnd) != 0) {
        return false;
    }
    return std::all_of(
        entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
        entry.begin() + static_cast<std::ptrdiff_t>(prefix.size() + kRandomLength),
        [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// A temporary name of any target: "." + something + ".zt" + 8 letters or digits + ".tmp".
bool IsAnyTempName(const std::string& entry) {
    const std::size_t tail = (sizeof(kTag) - 1) + kRandomLength + (sizeof(kEnd) - 1);
    if (entry.size() <= 1 + tail || entry[0] != '.') {
        return false;
    }
    const std::size_t tag = entry.size() - tail;
    return entry.compare(tag, sizeof(kTag) - 1, kTag) == 0 &&
           IsTempName(entry, entry.substr(0, tag + sizeof(kTag) - 1));
}

// Removes the temporaries of the same target that saves killed before their end left behind. A save in
// progress holds a lock on its temporary, so only abandoned ones go, and only regular files of this
// user: nothing the program did not make.
void RemoveStaleTemps(const std::string& folder, const std::string& prefix, bool anyTarget = false) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const int dirFd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (anyTarget ? !IsAnyTempName(e->d_name) : !IsTempName(e->d_name, prefix)) {
            continue;
        }
        const int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_SH | LOCK_NB) == 0 &&
            ::fstatat(dirFd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
            named.st_dev == opened.st_dev) {
            ::unlinkat(dirFd, e->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// The file that writing to the path would write: symbolic links followed to their end, even when that
// end does not exist yet. False for a loop or a link that cannot be read.
bool FollowLinks(std::string& path) {
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return true;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) {
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        if (link[0] != '/') {
            const auto slash = path.rfind('/');
            link.insert(0, slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
        }
        path = link;
    }
    errno = ELOOP;
    return false;
}

// Makes the rename itself durable. A folder that cannot be opened or synced (some file systems refuse)
// is passed over; an I/O error is not.
bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

} // namespace

CztAtomicFile::CztAtomicFile(const CztString& target) {
    if (!ZtNativePath(target, m_strTarget) || !FollowLinks(m_strTarget) || m_strTarget.back() == '/') {
        return;
    }
    // A file this user may not write is refused, as writing into it directly would be.
    if (::faccessat(AT_FDCWD, m_strTarget.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
        return;
    }
    const auto slash = m_strTarget.rfind('/');
    m_strFolder = slash == std::string::npos ? std::string() : m_strTarget.substr(0, slash + 1);
    const std::string name = m_strTarget.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string prefix = "." + TempStem(name, NameLimit(m_strFolder)) + kTag;
    RemoveStaleTemps(m_strFolder, prefix);

    // A hidden name beside the target keeps the rename on one file system. O_EXCL makes the creation
    // atomic; the mode follows the umask as a plain new file's would.
    for (int attempt = 0; attempt < 100 && m_nFd < 0; ++attempt) {
        m_strTemp = m_strFolder + prefix + RandomPart() + kEnd;
        m_nFd = ::open(m_strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_nFd < 0) {
            if (errno != EEXIST) {
                break;
            }
            continue;
        }
        // The lock tells other saves that this temporary is in use. Where locks are not supported
        // nobody can take it for stale either.
        if (::flock(m_nFd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::unlink(m_strTemp.c_str()); // another save is removing it as stale right now
            ::close(m_nFd);
            m_nFd = -1;
            continue;
        }
        struct stat st {};
        if (::fstat(m_nFd, &st) != 0 || st.st_nlink == 0) {
            ::close(m_nFd);
            m_nFd = -1;
        }
    }
    if (m_nFd < 0) {
        m_strTemp.clear(); // not ours to remove
        return;
    }
    // The lock lives as long as any descriptor of the file: this one keeps it until the rename is done.
    m_nLockFd = ::fcntl(m_nFd, F_DUPFD_CLOEXEC, 0);
    if (m_nLockFd < 0) {
        Discard();
    }
}

CztAtomicFile::~CztAtomicFile() { Discard(); }

bool CztAtomicFile::Write(const void* data, std::size_t size) {
    if (m_nFd < 0) {
        return false;
    }
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_nFd, p, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        m_nWritten += n;
    }
    // Hand what has arrived to the disk while the rest is still coming, so that Commit's fsync waits for
    // the last piece only; a failure here only loses the head start.
    constexpr std::int64_t kWritebackPiece = std::int64_t{1} << 20;
    if (m_nWritten - m_nWrittenBack >= kWritebackPiece) {
        (void)::sync_file_range(m_nFd, m_nWrittenBack, m_nWritten - m_nWrittenBack, SYNC_FILE_RANGE_WRITE);
        m_nWrittenBack = m_nWritten;
    }
    return true;
}

bool CztAtomicFile::Commit() {
    if (m_nFd < 0) {
        return false;
    }
    // A file that is replaced keeps its permissions; a file system without them is no reason to fail.
    struct stat st {};
    if (::stat(m_strTarget.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        (void)::fchmod(m_nFd, st.st_mode & 07777);
    }
    const bool synced = ::fsync(m_nFd) == 0;
    const bool closed = ::close(m_nFd) == 0;
    m_nFd = -1;
    if (!synced || !closed || ::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
        Discard();
        return false;
    }
    m_strTemp.clear();
    const bool durable = SyncFolder(m_strFolder);
    ::close(m_nLockFd);
    m_nLockFd = -1;
    return durable;
}

void CztAtomicFile::Discard() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
    if (!m_strTemp.empty()) {
        ::unlink(m_strTemp.c_str());
        m_strTemp.clear();
    }
    if (m_nLockFd >= 0) {
        ::close(m_nLockFd);
        m_nLockFd = -1;
    }
}

bool ZtReadBlocks(int fd, const std::function<bool(const char* data, std::size_t size)>& sink) {
    std::vector<char> block(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (!sink(block.data(), static_cast<std::size_t>(n))) {
            return false;
        }
    }
}

void ZtRemoveAbandonedTemporaries(const CztString& folder) {
    std::string native = folder.ToUtf8();
    if (native.empty()) {
        return;
    }
    if (native.back() != '/') {
        native += '/';
    }
    RemoveStaleTemps(native, std::string(), true);
}
