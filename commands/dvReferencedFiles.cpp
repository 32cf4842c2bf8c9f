/*
 * Fetches the files a project references into its folders, deletes those no longer referenced, and
 * moves pending projects into a working folder. A fetch first checks the target against the roots
 * set for the load, then downloads to a temporary file through the web bridge or the cloud
 * session, and finally renames it into place. The session is created on demand and shared by later
 * fetches until it is dropped. Clean-up depends on names noted earlier: a file whose name was not
 * noted stays, even when nothing references it. Moves and deletions work on links themselves, not
 * on what they point to.
 */
#include "commands/dvReferencedFiles.h"

#include "cloud/store/wqAwsKit.h"
#include "cloud/store/wqAwsSession.h"
#include "cloud/store/wqStoreNames.h"
#include "cloud/web/jsinterop.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztXreference.h"
#include "docio/ztSidecars.h"
#include "foundation/ztApplication.h"
#include "foundation/ztPath.h"

#include <QSettings>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ToQString(const CztString& text) { return QString::fromStdU16String(text.Text()); }
CztString ToCztString(const QString& text) { return CztString(text.toStdU16String()); }

bool LstatOf(const std::string& native, struct stat& st) { return ::lstat(native.c_str(), &st) == 0; }

// The path with its existing part resolved (links followed) and the missing rest appended as
// written; empty for a relative path, a ".." or "." level, or one that cannot be resolved.
std::string ResolvedPath(const CztString& path) {
    std::string native;
    if (!ZtNativePath(path, native) || native.empty() || native.front() != '/') {
        return {};
    }
    std::vector<std::string> levels;
    std::size_t start = 1;
    while (start <= native.size()) {
        const std::size_t end = std::min(native.find('/', start), native.size());
        std::string level = native.substr(start, end - start);
        // Refused rather than folded: after a symbolic link, ".." leads to the parent of the
        // link's target, which the text of the path does not show.
        if (level == ".." || level == ".") {
            return {};
        }
        if (!level.empty()) {
            levels.push_back(std::move(level));
        }
        start = end + 1;
    }
    // The longest existing ancestor, resolved; the levels below it do not exist, so hold no link.
    for (std::size_t n = levels.size() + 1; n-- > 0;) {
        std::string prefix = "/";
        for (std::size_t i = 0; i < n; ++i) {
            prefix += (i == 0 ? "" : "/") + levels[i];
        }
        struct stat st {};
        if (!LstatOf(prefix, st) && n > 0) {
            continue;
        }
        char* real = ::realpath(prefix.c_str(), nullptr);
        // A dangling link ends here: lstat finds the link itself, but realpath cannot follow it,
        // so the whole path is refused instead of being treated as missing.
        if (real == nullptr) {
            return {};
        }
        std::string resolved(real);
        std::free(real);
        for (std::size_t i = n; i < levels.size(); ++i) {
            resolved += (resolved.back() == '/' ? "" : "/") + levels[i];
        }
        return resolved;
    }
    return {};
}

// The character after the prefix must be a separator, so "/a/bc" is not below "/a/b". The folder
// itself does not count as below itself, and an empty folder, as an unresolved root gives, holds
// nothing.
bool IsBelow(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    return folder.back() == '/' || path[folder.size()] == '/';
}

// Renames without replacing anything at the target.
// Across file systems (a pending project in a memory-backed temporary folder, the working folder
// at home) a move is a copy that is whole before the source goes. Links are copied as links.
bool CopyThenRemove(const std::string& from, const std::string& to) {
    struct stat st {};
    // Only a target known to be absent lets the copy start; the clean-up below may then remove the
    // whole target without touching older data.
    if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) {
        return false;
    }
    std::error_code error;
    std::filesystem::copy(
        from, to, std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
        error);
    if (error) {
        // Only what this copy made goes: the target did not exist before.
        std::error_code ignored;
        std::filesystem::remove_all(to, ignored);
        return false;
    }
    std::error_code ignored;
    std::filesystem::remove_all(from, ignored);
    return true;
}

bool RenameNoReplace(const CztString& source, const CztString& target) {
    std::string from;
    std::string to;
    if (!ZtNativePath(source, from) || !ZtNativePath(target, to)) {
        return false;
    }
    // The kernel checks and renames in one step, so a target that appears at the last moment is
    // not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EXDEV) {
        return CopyThenRemove(from, to);
    }
    // An existing target reports EEXIST and stops here; just the two errors of an unsupported flag
    // or call go on to the link.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without the flag: a hard link refuses an existing target too (files only).
    struct stat st {};
    if (!LstatOf(from, st) || !S_ISREG(st.st_mode) || ::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    return ::unlink(from.c_str()) == 0;
}

// Moves the downloaded temporary file over the target.
bool PutInPlace(const CztString& temporary, const CztString& target) {
    if (ZtReplaceFile(temporary, target)) {
        return true;
    }
    // The old target, if there was one, is still intact when the rename fails; just the download
    // is discarded.
    ZtRemoveFile(temporary);
    return false;
}

// Neither "/" nor "." passes, so a name made of these characters cannot lead out of its folder.
bool IsKeyCharacter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

} // namespace

bool ZtReplaceFile(const CztString& source, const CztString& target) {
    std::string from;
    std::string to;
    // rename replaces the target in one step but fails across file systems, so the source has to
    // lie on the target's file system.
    return ZtNativePath(source, from) && ZtNativePath(target, to) &&
           std::rename(from.c_str(), to.c_str()) == 0;
}

void ZtRemoveFile(const CztString& path) {
    std::string native;
    if (ZtNativePath(path, native)) {
        ::unlink(native.c_str());
    }
}

bool ZtIsReferencedFileName(const CztString& name) {
    if (name == CztString(kColourSidecarName) || name == CztString(kLocatorSidecarName)) {
        return true;
    }
    const std::u16string& text = name.Text();
    if (text.size() != 28 || text.back() != u'=') {
        return false;
    }
    // Stops before the last character, which was already found to be "=".
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (!IsKeyCharacter(text[i])) {
            return false;
        }
    }
    return true;
}

CdvReferencedFiles::CdvReferencedFiles(CdvCloudHost_Itf& host) : m_host(host) {}

CdvReferencedFiles::~CdvReferencedFiles() = default;

CwqAwsSession* CdvReferencedFiles::CloudSession() {
    if (m_pSession) {
        return m_pSession.get();
    }
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                       QStringLiteral("KVE_CONFIG"));
    settings.beginGroup(QStringLiteral("RemoteConfig"));
    const QString value = settings.value(QStringLiteral("SkyloomConfigSuffix"), QString()).toString();
    // A stored "Beta" gives the suffix "-beta"; without a value there is no dash either.
    const QString suffix = value.isEmpty() ? QString() : QLatin1Char('-') + value;
    CwqSetConfigSuffix(suffix.toLower().toStdString());

    jsinterop* bridge = m_host.WebBridge();
    QString keyId;
    QString secret;
    QString bucket;
    if (bridge == nullptr || !bridge->GetStorageCredentials(keyId, secret, bucket, 3)) {
        return nullptr;
    }
    // The provider's public hosts, unless the installation names the service's own (the stand-in).
    const int endpoint = CwqGetStoreInstallation().storageHost.empty() ? 0 : 1;
    m_pSession = std::make_unique<CwqAwsSession>(endpoint, keyId.toStdString(), secret.toStdString(),
                                                 ToCztString(bucket), CztString(), CztString());
    // The credentials live on in the session only.
    keyId.fill(QLatin1Char('0'));
    secret.fill(QLatin1Char('0'));
    // The session is already stored at this point, so a call to CloudSession during the test
    // returns it instead of making another.
    m_host.RunConnectionTest(*m_pSession);
    return m_pSession.get();
}

// Pointers handed out by CloudSession dangle after this; callers must ask for the session again.
void CdvReferencedFiles::DropCloudSession() { m_pSession.reset(); }

void CdvReferencedFiles::SetFetchRoots(std::vector<CztString> folders) { m_fetchRoots = std::move(folders); }

std::vector<CztString> CdvReferencedFiles::FetchRootsOf(const CztString& documentPath) {
    if (documentPath.IsEmpty()) {
        return {};
    }
    return {ZtSidecarFolder(documentPath), ZtPathFolder(documentPath)};
}

bool CdvReferencedFiles::IsFetchPathAllowed(const CztString& localPath) const {
    const std::string path = ResolvedPath(localPath);
    if (path.empty()) {
        return false;
    }
    // Roots are resolved at each check, so a root that is itself reached through a link still
    // matches the resolved target.
    for (const CztString& root : m_fetchRoots) {
        if (IsBelow(path, ResolvedPath(root))) {
            return true;
        }
    }
    return false;
}

bool CdvReferencedFiles::FetchReferencedFile(const CztString& key, const CztString& localPath) {
    if (!IsFetchPathAllowed(localPath)) {
        return false;
    }
    const CztString folder = ZtPathFolder(localPath);
    if (!ZtMakeFolders(folder)) {
        return false;
    }
    // The folder was made along a path checked before it existed: check again, now resolved.
    if (!IsFetchPathAllowed(localPath)) {
        return false;
    }
    // Made in the target's own folder, which keeps the final rename within one file system.
    const CztString temporary = ZtMakeTempFileName(folder, false);
    if (temporary.IsEmpty()) {
        return false;
    }
    const QString keyText = ToQString(key);
    if (keyText.contains(QStringLiteral("xref"))) {
        if (jsinterop* bridge = m_host.WebBridge()) {
            // The file id is the part after the last "/": "xref/12/abc" gives "abc".
            const QString fileId = keyText.section(QLatin1Char('/'), -1);
            const QString link = bridge->GetFileLink(fileId, QStringLiteral("xref"));
            if (!link.isEmpty() && bridge->DownloadFile(link, ToQString(temporary))) {
                return PutInPlace(temporary, localPath);
            }
            ZtRemoveFile(temporary);
        }
    }
    // Reached for other keys, and for "xref" keys whose link or download failed. Only result 2
    // earns the second round; a second 2 also drops the session, so the next fetch starts with new
    // credentials.
    for (int attempt = 0; attempt < 2; ++attempt) {
        CwqAwsSession* session = CloudSession();
        if (session == nullptr) {
            break;
        }
        const int result = session->DownloadToFile(key.ToUtf8(), temporary, nullptr, false);
        if (result == 0) {
            return PutInPlace(temporary, localPath);
        }
        ZtRemoveFile(temporary);
        if (result != 2) {
            break;
        }
        // Expired credentials: one more try with a fresh session.
        DropCloudSession();
    }
    return false;
}

void CdvReferencedFiles::NoteReferences(CztDatabase& database) {
    for (auto it = database.GetXreferences(); !it.IsDone(); it.Next()) {
        NoteReferenceName(it.Current()->GetReferenceId());
    }
}

void CdvReferencedFiles::NoteReferenceName(const CztString& name) {
    if (ZtIsReferencedFileName(name)) {
        // The set only grows, so a name stays known after its cross-reference is gone from the
        // database. That is what lets RemoveUnreferencedFiles recognise it; names must therefore
        // be noted while the references still exist.
        m_knownNames.insert(name);
    }
}

bool CdvReferencedFiles::RemoveUnreferencedFiles(const CztString& folder, CztDatabase& database) {
    std::string native;
    if (!ZtNativePath(folder, native)) {
        return false;
    }
    std::set<CztString> referenced;
    for (auto it = database.GetXreferences(); !it.IsDone(); it.Next()) {
        referenced.insert(it.Current()->GetReferenceId());
    }
    DIR* dir = ::opendir(native.c_str());
    if (dir == nullptr) {
        return false;
    }
    // Checks and deletions go through this descriptor, so they stay in the opened folder even if
    // its path is renamed meanwhile. It belongs to dir, so closedir must come after the last
    // unlinkat.
    const int dirFd = ::dirfd(dir);
    bool ok = true;
    // Names are gathered first and deleted after the scan, so the folder does not change while
    // readdir walks it.
    std::vector<std::string> doomed;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const CztString text(name);
        if (m_knownNames.count(text) == 0 || referenced.count(text) != 0) {
            continue;
        }
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            doomed.push_back(name);
        }
    }
    for (const std::string& name : doomed) {
        // The deletion stands left of the && so that an earlier failure does not skip the
        // remaining files.
        ok = ::unlinkat(dirFd, name.c_str(), 0) == 0 && ok;
    }
    ::closedir(dir);
    return ok;
}

bool CdvReferencedFiles::ArchivePendingProject(CztString& pendingPath, const CztString& workingDir) {
    if (pendingPath.IsEmpty()) {
        return true;
    }
    CztString drive;
    CztString folder;
    CztString title;
    CztString extension;
    ZtSplitPath(pendingPath, drive, folder, title, extension);
    // With "/w" as working folder, "/t/p.3dp" goes to "/w/p.3dp" and its data folder "/t/p" to
    // "/w/p".
    const CztString fileTarget = ZtJoinPath(workingDir, title + extension);
    if (workingDir.IsEmpty() || !RenameNoReplace(pendingPath, fileTarget)) {
        return false;
    }
    const CztString dataFolder = drive + folder + title;
    std::string dataNative;
    struct stat st {};
    // A missing data folder is no failure; the document alone is then the whole project. lstat
    // does not follow links, so a link of that name is left where it is.
    if (ZtNativePath(dataFolder, dataNative) && LstatOf(dataNative, st) && S_ISDIR(st.st_mode) &&
        !RenameNoReplace(dataFolder, ZtJoinPath(workingDir, title))) {
        // All or nothing: the document goes back beside its data folder.
        RenameNoReplace(fileTarget, pendingPath);
        return false;
    }
    pendingPath = CztString();
    return true;
}
