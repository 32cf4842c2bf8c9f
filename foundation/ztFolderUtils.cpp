#include "foundation/ztFolderUtils.h"

#include "foundation/ztPath.h"
#include "platform/ztPlatformFiles.h"

#include <QFile>

#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names in a folder open as a descriptor, without "." and "..".
bool ListEntries(int folderFd, std::vector<std::string>& names) {
    const int listFd = ::dup(folderFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0) {
            ::close(listFd);
        }
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return true;
}

// Empties a folder through its descriptor: every lookup is relative to it and refuses to follow a
// link, so a folder swapped for a link while we work is not entered either. True when something
// stayed.
bool RemoveContents(int folderFd) {
    std::vector<std::string> names;
    bool failed = !ListEntries(folderFd, names);
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            failed = true;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                failed = true;
                continue;
            }
            failed = RemoveContents(sub) || failed;
            ::close(sub);
            failed = ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0 || failed;
        } else {
            failed = ::unlinkat(folderFd, name.c_str(), 0) != 0 || failed;
        }
    }
    return failed;
}

} // namespace

bool ZtHasFreeDiskSpace(const QString& path, double megabytes) {
    std::uint64_t bytes = 0;
    // Whole megabytes: a part of one left over does not count.
    const std::uint64_t free = ZtFreeDiskBytes(path.toStdString(), bytes) ? bytes / 1000000 : 0;
    return static_cast<double>(free) >= megabytes;
}

CztString ZtMakeTempFolder(bool /*narrowSafe*/) {
    // Every temporary folder is narrow-safe here (see ZtNarrowSafeTempPath).
    std::string pattern;
    if (!ZtNativePath(ZtJoinPath(ZtGetTempFolder(true), u"ztXXXXXX"), pattern) ||
        ::mkdtemp(pattern.data()) == nullptr) {
        return CztString();
    }
    return CztString(pattern);
}

bool ZtRemoveFolderTree(const QDir& folder) {
    const QByteArray path = QFile::encodeName(folder.path());
    struct stat st {};
    if (path.isEmpty() || ::lstat(path.constData(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        // A link (or anything else) in the folder's place goes; what it points to stays.
        return ::unlink(path.constData()) != 0;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    const bool failed = RemoveContents(fd);
    ::close(fd);
    return ::rmdir(path.constData()) != 0 || failed;
}
