/*
 * Takes paths apart and joins them as text, finds and creates files and folders, and compares
 * version numbers. ZtIsWindowsStylePath decides which separators count in the text functions.
 * Those that open or create something first pass through ZtNativePath, which turns down empty,
 * Windows-style and non-convertible paths, so these fail before any system call. Temporary names
 * run from ZtGetTempFolder through ZtJoinPath to the system's unique-name call; the folder
 * override they may use is shared between threads behind a mutex.
 */
#include "foundation/ztPath.h"

#include "foundation/ztAtomicFile.h"
#include "platform/ztPlatformFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool HasDrive(const std::u16string& p) { return p.size() >= 2 && IsAsciiLetter(p[0]) && p[1] == u':'; }

bool IsSeparator(char16_t c, bool windows) { return c == u'/' || (windows && c == u'\\'); }

// One separator where there were several; in Windows form every "/" becomes a backslash first.
CztString CollapseSeparators(const CztString& path, bool windows) {
    const char16_t sep = windows ? u'\\' : u'/';
    std::u16string out;
    out.reserve(static_cast<std::size_t>(path.GetLength()));
    for (char16_t c : path.Text()) {
        if (IsSeparator(c, windows)) {
            c = sep;
            if (!out.empty() && out.back() == sep) {
                continue;
            }
        }
        out.push_back(c);
    }
    return CztString(std::move(out));
}

std::mutex& TempFolderLock() {
    static std::mutex lock;
    return lock;
}

// Hands out a reference, so a caller must hold TempFolderLock for as long as it reads or writes
// through it.
CztString& TempFolderOverride() {
    static CztString folder;
    return folder;
}

bool IsFolder(const std::string& native) {
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Leading decimal digits of a piece; 0 when there are none.
int LeadingNumber(const std::string& piece) {
    long long value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') {
            break;
        }
        // Capping at every digit, not once at the end, keeps the long long from overflowing
        // however many digits follow.
        value = std::min<long long>(value * 10 + (c - '0'), INT_MAX);
    }
    return static_cast<int>(value);
}

// The order of the members matters: the defaulted comparison goes through major, minor and patch
// in turn.
struct Version {
    int major = 0;
    int minor = 0;
    int patch = 0;
    auto operator<=>(const Version&) const = default;
};

Version ReadVersion(const CztString& text) {
    Version v;
    ZtParseVersion(text, v.major, v.minor, v.patch);
    return v;
}

} // namespace

// A drive or a leading backslash settles it, so "C:/a" counts as Windows style. Otherwise there
// must be a backslash and no slash: "a\b" counts, "a\b/c" does not.
bool ZtIsWindowsStylePath(const CztString& path) {
    const std::u16string& p = path.Text();
    if (HasDrive(p) || (!p.empty() && p[0] == u'\\')) {
        return true;
    }
    return p.find(u'\\') != std::u16string::npos && p.find(u'/') == std::u16string::npos;
}

// True when the text comes back unchanged from a round trip through UTF-8.
bool ZtIsNarrowSafe(const CztString& path) { return CztString(path.ToUtf8()) == path; }

bool ZtNativePath(const CztString& path, std::string& native) {
    // Cleared first, so that a false result leaves no earlier name behind.
    native.clear();
    if (path.IsEmpty() || ZtIsWindowsStylePath(path) || !ZtIsNarrowSafe(path)) {
        return false;
    }
    native = path.ToUtf8();
    return true;
}

// Nothing is dropped: the folder keeps its last separator and the extension its dot, so the four
// parts joined give the path again. "C:\a\b.tar.gz" splits into "C:", "\a\", "b.tar" and ".gz"; a
// name such as ".profile" has an empty title and is all extension.
bool ZtSplitPath(const CztString& path, CztString& drive, CztString& folder, CztString& title,
                 CztString& extension) {
    const std::u16string& p = path.Text();
    const bool windows = ZtIsWindowsStylePath(path);
    std::size_t start = 0;
    if (windows && HasDrive(p)) {
        start = 2;
    }
    std::size_t nameStart = start;
    for (std::size_t i = start; i < p.size(); ++i) {
        if (IsSeparator(p[i], windows)) {
            nameStart = i + 1;
        }
    }
    const std::u16string name = p.substr(nameStart);
    const auto dot = name.rfind(u'.');
    drive = CztString(p.substr(0, start));
    folder = CztString(p.substr(start, nameStart - start));
    title = CztString(dot == std::u16string::npos ? name : name.substr(0, dot));
    extension = CztString(dot == std::u16string::npos ? std::u16string() : name.substr(dot));
    return true;
}

CztString ZtPathFolder(const CztString& path) {
    CztString drive, folder, title, extension;
    ZtSplitPath(path, drive, folder, title, extension);
    return drive + folder;
}

CztString ZtPathFileTitle(const CztString& path) {
    CztString drive, folder, title, extension;
    ZtSplitPath(path, drive, folder, title, extension);
    return title;
}

CztString ZtPathExtension(const CztString& path) {
    CztString drive, folder, title, extension;
    ZtSplitPath(path, drive, folder, title, extension);
    // Skips the dot that ZtSplitPath leaves on the extension.
    return extension.Mid(1);
}

CztString ZtSequenceFileName(const CztString& path) {
    const std::u16string& p = path.Text();
    const bool windows = ZtIsWindowsStylePath(path);
    const std::size_t start = windows && HasDrive(p) ? 2 : 0;
    std::size_t lastSeparator = std::u16string::npos;
    for (std::size_t i = start; i < p.size(); ++i) {
        if (IsSeparator(p[i], windows)) {
            lastSeparator = i;
        }
    }
    // A pattern ("img.[0001-0100].jpg") may hold dots and even separators, so the name starts at the
    // last separator before its "["; brackets whose "]" a separator follows belong to a folder.
    std::size_t end = p.size();
    for (auto open = p.find(u'['); open != std::u16string::npos; open = p.find(u'[', open + 1)) {
        const auto close = p.find(u']', open + 1);
        if (close == std::u16string::npos) {
            // A "[" that is never closed is no pattern; end stays at the end of the path and the
            // name follows the last separator.
            break;
        }
        // In "/shots/a[1]/img.[0001-0100].jpg" the first "]" is at 10, before the last separator
        // at 11, so that bracket is passed over. The second closes after it, which sets end to its
        // "[" and gives "img.[0001-0100].jpg".
        if (lastSeparator == std::u16string::npos || close > lastSeparator) {
            end = open;
            break;
        }
    }
    std::size_t nameStart = start;
    for (std::size_t i = start; i < end; ++i) {
        if (IsSeparator(p[i], windows)) {
            nameStart = i + 1;
        }
    }
    return CztString(p.substr(nameStart));
}

CztString ZtToBackslashPath(const CztString& path) {
    // A path that is not Windows style keeps its slashes and loses just the repeated ones: "/a//b"
    // becomes "/a/b".
    return CollapseSeparators(path, ZtIsWindowsStylePath(path));
}

CztString ZtJoinPath(const CztString& folder, const CztString& name) {
    // The folder's style governs both parts, and the name's own style counts only when there is no
    // folder: "C:\x" with "a/b" gives "C:\x\a\b".
    const bool windows = ZtIsWindowsStylePath(folder.IsEmpty() ? name : folder);
    const CztString f = CollapseSeparators(folder, windows);
    CztString n = CollapseSeparators(name, windows);
    if (f.IsEmpty()) {
        return n;
    }
    const char16_t sep = windows ? u'\\' : u'/';
    // An empty name still gets the separator, so "/a" joined with nothing becomes "/a/".
    if (f.GetAt(f.GetLength() - 1) != sep && (n.IsEmpty() || n.GetAt(0) != sep)) {
        return f + CztString(1, sep) + n;
    }
    return f + n;
}

void ZtSetTempFolder(const CztString& folder) {
    const std::lock_guard<std::mutex> guard(TempFolderLock());
    TempFolderOverride() = folder;
}

CztString ZtGetTempFolder(bool useOverride) {
    if (useOverride) {
        // Copied under the lock and used after it is released, so the disk calls below hold up no
        // other thread.
        CztString folder;
        {
            const std::lock_guard<std::mutex> guard(TempFolderLock());
            folder = TempFolderOverride();
        }
        std::string native;
        if (!folder.IsEmpty() && ZtNativePath(folder, native)) {
            // The result of mkdir is not needed, since the second IsFolder call decides whether
            // the folder can be used.
            if (!IsFolder(native)) {
                ::mkdir(native.c_str(), 0700); // that one level only
            }
            // An unusable preference falls back to the per-user folder rather than failing every
            // temporary file.
            if (IsFolder(native)) {
                return folder;
            }
        }
    }
    return CztString(ZtUserTempFolder());
}

CztString ZtMakeTempFileName(CztString folder, bool keep) {
    if (folder.IsEmpty()) {
        folder = ZtGetTempFolder(true);
    }
    std::string pattern;
    if (!ZtNativePath(ZtJoinPath(folder, u"ztXXXXXX.tmp"), pattern)) {
        return CztString();
    }
    // The 4 is the length of ".tmp" and must change with that suffix. The call overwrites the six
    // X characters in place, so pattern holds the real name afterwards.
    const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC); // mode 0600, atomically new
    if (fd < 0) {
        return CztString();
    }
    ::close(fd);
    // The name stays unique without its file: nobody else can create entries in the per-user folder.
    if (!keep) {
        ::unlink(pattern.c_str());
    }
    return CztString(pattern);
}

CztString ZtGetModuleFolder() { return ZtPathFolder(CztString(ZtExecutablePath())); }

CztString ZtGetApplicationFolder() { return ZtGetModuleFolder(); }

bool ZtMakeFolders(const CztString& path) {
    std::string native;
    if (!ZtNativePath(path, native)) {
        return false;
    }
    // The added slash lets the loop below treat the last folder like the others: "/a/b" is handled
    // as "/", "/a/" and "/a/b/", parents first.
    if (native.back() != '/') {
        native += '/';
    }
    for (std::size_t i = 0; i < native.size(); ++i) {
        if (native[i] != '/') {
            continue;
        }
        const std::string prefix = native.substr(0, i + 1);
        struct stat st {};
        if (::stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                return false;
            }
        } else if (::mkdir(prefix.c_str(), 0777) != 0 && !(errno == EEXIST && IsFolder(prefix))) {
            // Reached when mkdir failed for good; if another process made the same folder after
            // the stat, the EEXIST test lets the loop go on.
            return false;
        }
    }
    return true;
}

bool ZtCopyFile(const CztString& source, const CztString& target) {
    // Compares the names alone and touches no file.
    if (source == target) {
        return true;
    }
    std::string from;
    if (!ZtNativePath(source, from)) {
        return false;
    }
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    CztAtomicFile out(target);
    const bool copied = out.IsOpen() && ZtReadBlocks(fd, [&out](const char* data, std::size_t size) {
                            return out.Write(data, size);
                        });
    ::close(fd);
    // The new content takes the target's place only here, after every block was read and written.
    return copied && out.Commit();
}

bool ZtFileIsReadable(const CztString& path) {
    std::string native;
    if (!ZtNativePath(path, native)) {
        return false;
    }
    // Non-blocking so that a named pipe without a writer answers at once instead of hanging the caller.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // A folder can also be opened for reading, so a successful open is not enough. Asking the
    // descriptor rather than the name examines the very file that was opened.
    const bool file = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return file;
}

CztString ZtNarrowSafeTempPath(bool /*createFolder*/) {
    // Narrow names are UTF-8 here, and a preference folder that they cannot reach is never used (see
    // ZtGetTempFolder), so every temporary name is narrow-safe and needs no "skyloomTmp" detour.
    return ZtMakeTempFileName(CztString(), false);
}

CztString ZtCopyToTemp(const CztString& path) {
    if (ZtIsNarrowSafe(path)) {
        return path;
    }
    const CztString copy = ZtNarrowSafeTempPath(true);
    return !copy.IsEmpty() && ZtCopyFile(path, copy) ? copy : path;
}

void ZtNoOpString(const CztString&) {}

void ZtNoOpTwoStrings(const CztString&, const CztString&) {}

bool ZtParseVersion(const CztString& text, int& major, int& minor, int& patch) {
    const std::string narrow = text.ToUtf8();
    int* targets[] = {&major, &minor, &patch};
    int count = 0;
    std::size_t pos = 0;
    while (count < 3 && pos <= narrow.size()) {
        auto dot = narrow.find('.', pos);
        if (dot == std::string::npos) {
            dot = narrow.size();
        }
        // An empty piece uses up no target: "1..2" sets major to 1 and minor to 2, leaves patch as
        // the caller had it and returns false.
        if (dot > pos) {
            *targets[count++] = LeadingNumber(narrow.substr(pos, dot - pos));
        }
        pos = dot + 1;
    }
    return count == 3;
}

// These comparisons do not look at whether the parse was complete; parts not given count as 0, so
// "2.1" equals "2.1.0". Parts compare as numbers, which puts "1.10.0" after "1.9.0".
bool ZtVersionEquals(const CztString& a, const CztString& b) { return ReadVersion(a) == ReadVersion(b); }
bool ZtVersionLess(const CztString& a, const CztString& b) { return ReadVersion(a) < ReadVersion(b); }
bool ZtVersionLessOrEqual(const CztString& a, const CztString& b) { return ReadVersion(a) <= ReadVersion(b); }
bool ZtVersionGreater(const CztString& a, const CztString& b) { return ReadVersion(a) > ReadVersion(b); }
bool ZtVersionGreaterOrEqual(const CztString& a, const CztString& b) {
    return ReadVersion(a) >= ReadVersion(b);
}
