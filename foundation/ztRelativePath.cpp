#include "foundation/ztRelativePath.h"

#include "foundation/ztPath.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

char16_t Fold(char16_t c, bool caseless) {
    return caseless && c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

int CommonPrefixLength(const CztString& a, const CztString& b, bool caseless) {
    const int n = std::min(a.GetLength(), b.GetLength());
    int k = 0;
    while (k < n && Fold(a.GetAt(k), caseless) == Fold(b.GetAt(k), caseless)) {
        ++k;
    }
    return k;
}

bool StartsWith(const CztString& text, const CztString& prefix, bool caseless) {
    return text.GetLength() >= prefix.GetLength() &&
           CommonPrefixLength(text, prefix, caseless) == prefix.GetLength();
}

CztString Repeat(const CztString& piece, int times) {
    CztString out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

int CountSlashes(const CztString& text) {
    return static_cast<int>(std::count(text.Text().begin(), text.Text().end(), u'/'));
}

bool IsSeparator(char16_t c, bool windows) { return c == u'/' || (windows && c == u'\\'); }

bool HasDrive(const std::u16string& p) {
    return p.size() >= 2 && p[1] == u':' &&
           ((p[0] >= u'a' && p[0] <= u'z') || (p[0] >= u'A' && p[0] <= u'Z'));
}

// A folder taken apart into its root (drive, leading separators) and its names, with empty names, "."
// and ".." resolved on the way. Only a whole name ".." goes a level up: 'v1..2' and '..hidden' are
// names like any other.
class CFolderWalk {
public:
    explicit CFolderWalk(bool windows) : m_bWindows(windows) {}

    // The first text added gives the root. With physical set, a ".." right after a symbolic link goes
    // to the parent of the folder the link points to, as the system resolves it; otherwise ".." just
    // drops the last name, as stored relative paths mean it.
    void Add(const CztString& path, bool physical) {
        const std::u16string& p = path.Text();
        std::size_t i = 0;
        if (!m_bStarted) {
            m_bStarted = true;
            if (m_bWindows && HasDrive(p)) {
                m_root = p.substr(0, 2);
                i = 2;
            }
            std::size_t run = 0;
            while (i < p.size() && IsSeparator(p[i], m_bWindows)) {
                ++i;
                ++run;
            }
            // Two leading backslashes open a share name; a native root is one "/".
            m_root.append(run >= 2 && m_bWindows && m_root.empty() ? 2 : std::min<std::size_t>(run, 1),
                          Separator());
        }
        while (i < p.size()) {
            std::size_t end = i;
            while (end < p.size() && !IsSeparator(p[end], m_bWindows)) {
                ++end;
            }
            Step(p.substr(i, end - i), physical);
            i = end + 1;
        }
    }

    CztString Folder() const {
        std::u16string out = m_root;
        for (const std::u16string& name : m_names) {
            out += name;
            out += Separator();
        }
        return CztString(std::move(out));
    }

private:
    char16_t Separator() const { return m_bWindows ? u'\\' : u'/'; }

    void Step(const std::u16string& name, bool physical) {
        if (name.empty() || name == u".") {
            return;
        }
        if (name != u"..") {
            m_names.push_back(name);
        } else if (!m_names.empty() && m_names.back() != u"..") {
            if (physical) {
                FollowLastLink();
            }
            if (!m_names.empty()) {
                m_names.pop_back();
            }
        } else if (m_root.empty()) {
            m_names.push_back(name); // a relative folder keeps climbing; at a root ".." stays there
        }
    }

    // Replaces the names by those of the real folder when the last one is a symbolic link.
    void FollowLastLink() {
        if (m_bWindows || m_root != u"/" || m_names.empty()) {
            return;
        }
        std::string native = Folder().ToUtf8();
        native.pop_back();
        struct stat st {};
        if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return;
        }
        char* real = ::realpath(native.c_str(), nullptr);
        if (real == nullptr) {
            return; // a dangling link: the letters are all there is
        }
        const std::u16string resolved = CztString(real).Text();
        std::free(real);
        m_names.clear();
        for (std::size_t i = 1; i < resolved.size();) {
            const auto end = std::min(resolved.find(u'/', i), resolved.size());
            m_names.push_back(resolved.substr(i, end - i));
            i = end + 1;
        }
    }

    bool m_bWindows;
    bool m_bStarted = false;
    std::u16string m_root;
    std::vector<std::u16string> m_names;
};

// The folder with "." and ".." resolved and runs of separators made one, in its own form.
CztString NormalizedFolder(const CztString& folder) {
    CFolderWalk walk(ZtIsWindowsStylePath(folder));
    walk.Add(folder, true);
    return walk.Folder();
}

bool Exists(const CztString& path) {
    std::string native;
    struct stat st {};
    return ZtNativePath(path, native) && ::lstat(native.c_str(), &st) == 0;
}

// The stored path read against the base path; its folder is what stands before its file name.
CztString Resolve(const CztString& stored, const CztString& base) {
    const CztString name = ZtSequenceFileName(stored);
    return ZtResolveFolder(stored.Left(stored.GetLength() - name.GetLength()), ZtPathFolder(base)) + name;
}

} // namespace

CztString ZtToUnixFolderPath(const CztString& path, bool keepAsIs) {
    if (path.IsEmpty()) {
        return path;
    }
    std::u16string s = path.Text();
    if (!keepAsIs && s[0] != u'/') {
        s.insert(s.begin(), u'/');
    }
    // Only a Windows path has backslashes for separators; in a native name they are characters.
    if (ZtIsWindowsStylePath(path)) {
        std::replace(s.begin(), s.end(), u'\\', u'/');
    }
    if (s.back() != u'/') {
        s.push_back(u'/');
    }
    return CztString(std::move(s));
}

CztString ZtFromUnixPath(const CztString& path) {
    const CztString rest = !path.IsEmpty() && path.GetAt(0) == u'/' ? path.Mid(1) : path;
    if (!ZtIsWindowsStylePath(rest)) {
        return path;
    }
    std::u16string s = rest.Text();
    std::replace(s.begin(), s.end(), u'/', u'\\');
    return CztString(std::move(s));
}

bool ZtIsRootedPath(const CztString& path) {
    CztString drive, folder, title, extension;
    ZtSplitPath(path, drive, folder, title, extension);
    return !folder.IsEmpty() && (folder.GetAt(0) == u'\\' || folder.GetAt(0) == u'/');
}

CztString ZtRelativeFolder(const CztString& targetFolder, const CztString& baseFolder) {
    // Separator runs, "." and ".." would otherwise count as levels of their own.
    CztString t = ZtToUnixFolderPath(NormalizedFolder(targetFolder), false);
    const CztString b = ZtToUnixFolderPath(NormalizedFolder(baseFolder), false);
    if (targetFolder.IsEmpty() || baseFolder.IsEmpty() || t.IsEmpty() || b.IsEmpty()) {
        return t;
    }
    // Windows file names ignore case; native ones do not, so 'Photos' is never taken for 'photos'.
    const bool caseless = ZtIsWindowsStylePath(targetFolder) && ZtIsWindowsStylePath(baseFolder);
    if (StartsWith(t, b, caseless)) {
        return t.Mid(b.GetLength());
    }
    if (StartsWith(b, t, caseless)) {
        return Repeat(u"../", CountSlashes(b.Mid(t.GetLength())));
    }
    // Cut the common prefix back to its last "/", so that 'photos2' is not taken to contain 'photos'.
    const int k = CommonPrefixLength(t, b, caseless);
    const int l = 1 + t.Left(k).ReverseFind(u"/");
    if (l <= 1) {
        return t;
    }
    return Repeat(u"../", CountSlashes(b.Mid(l))) + t.Mid(l);
}

CztString ZtMakeRelativePath(const CztString& target, const CztString& base) {
    const CztString name = ZtSequenceFileName(target);
    return ZtRelativeFolder(target.Left(target.GetLength() - name.GetLength()), ZtPathFolder(base)) + name;
}

CztString ZtResolveFolder(const CztString& storedFolder, const CztString& baseFolder) {
    if (baseFolder.IsEmpty()) {
        return CztString();
    }
    if (ZtIsRootedPath(storedFolder)) {
        return ZtFromUnixPath(storedFolder);
    }
    // The writer made the stored levels from the base folder's letters, so they are undone the same
    // way; only ".." in the base folder itself is resolved as the system would.
    CFolderWalk walk(ZtIsWindowsStylePath(baseFolder));
    walk.Add(baseFolder, true);
    walk.Add(storedFolder, false);
    return walk.Folder();
}

CztString ZtMakeAbsolutePath(const CztString& stored, const CztString& base) {
    if (stored.IsEmpty() || base.IsEmpty()) {
        return ZtFromUnixPath(stored);
    }
    if (!ZtIsRootedPath(stored) && !ZtIsWindowsStylePath(base) && stored.Find(u"\\") >= 0) {
        // Documents written on Windows store relative paths with backslashes. A native name may hold
        // one too: that reading wins only where it names a file and the other one does not.
        std::u16string separated = stored.Text();
        std::replace(separated.begin(), separated.end(), u'\\', u'/');
        const CztString asSeparators = Resolve(CztString(std::move(separated)), base);
        const CztString asCharacters = Resolve(u"./" + stored, base);
        return Exists(asCharacters) && !Exists(asSeparators) ? asCharacters : asSeparators;
    }
    return Resolve(stored, base);
}
