/*
 * Converts paths between their own form and the slash-separated form that is stored, and splits a
 * path into root, folder, title and extension. Going out, the special characters are escaped
 * first, then a leading server and share are rewritten as 'share|server', then separators are
 * changed; coming back, the steps run in reverse and unescaping is last. That order keeps a bar or
 * percent sign from a file name distinct from the ones the stored form adds. The replacements go
 * through ZtReplaceText, and whether a path counts as Windows form is decided by
 * ZtIsWindowsStylePath.
 */
#include "foundation/ztPortablePath.h"

#include "foundation/ztPath.h"

#include <algorithm>

namespace {

bool IsSeparator(char16_t c, bool windows) { return c == u'/' || (windows && c == u'\\'); }

CztString Replaced(const CztString& source, const CztString& pattern, const CztString& replacement,
                   bool all) {
    CztString result;
    ZtReplaceText(replacement, result, source, pattern, all);
    return result;
}

CztString WithSeparators(const CztString& path, char16_t from, char16_t to) {
    std::u16string s = path.Text();
    std::replace(s.begin(), s.end(), from, to);
    return CztString(std::move(s));
}

// The server and share of a path that starts with two backslashes; the share is empty when no
// backslash follows the server.
void ServerAndShare(const CztString& path, CztString& server, CztString& share) {
    // For '\\srv\pics\a.jpg' the server ends at index 5 and the share at 10, giving "srv" and
    // "pics"; a count of -1 makes Mid run to the end.
    const int serverEnd = path.Find(u"\\", 2);
    server = path.Mid(2, serverEnd < 0 ? -1 : serverEnd - 2);
    share.Empty();
    if (serverEnd >= 0) {
        const int shareEnd = path.Find(u"\\", serverEnd + 1);
        share = path.Mid(serverEnd + 1, shareEnd < 0 ? -1 : shareEnd - serverEnd - 1);
    }
}

} // namespace

void ZtReplaceText(const CztString& replacement, CztString& result, const CztString& source,
                   const CztString& pattern, bool all) {
    // An empty pattern would match at the start position again and again without moving on, so
    // with all set the loop would never end.
    if (pattern.IsEmpty()) {
        result = source;
        return;
    }
    // Built aside because the caller may pass the same string as source and result. The search
    // resumes behind each hit in the source, so inserted text is never searched again.
    CztString out;
    int start = 0;
    for (int hit = ZtFindNoCase(source, pattern, 0); hit >= 0;
         hit = all ? ZtFindNoCase(source, pattern, start) : -1) {
        out += source.Mid(start, hit - start);
        out += replacement;
        start = hit + pattern.GetLength();
    }
    out += source.Mid(start);
    result = out;
}

CztString ZtEscapePathChars(const CztString& path) {
    // The percent sign goes first; done later, it would escape the "%" of the other two escapes
    // again.
    return Replaced(Replaced(Replaced(path, u"%", u"%25", true), u"|", u"%40", true), u"&", u"%26", true);
}

CztString ZtUnescapePathChars(const CztString& path) {
    // "%25" goes last: 'a%2526' must become 'a%26', and undoing it first would turn that on into
    // 'a&'.
    return Replaced(Replaced(Replaced(path, u"%26", u"&", true), u"%40", u"|", true), u"%25", u"%", true);
}

// A native path such as '/data/a.jpg' gives false here, which is why ZtToPortablePath puts no
// second "/" in front of it.
bool ZtIsAbsolutePath(const CztString& path) {
    if (path.GetLength() < 2) {
        return false;
    }
    const char16_t c = path.GetAt(0);
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    return (letter && path.GetAt(1) == u':') || (c == u'\\' && path.GetAt(1) == u'\\');
}

bool ZtStartsWithSlash(const CztString& path) { return !path.IsEmpty() && path.GetAt(0) == u'/'; }

void ZtSplitPathRoot(const CztString& path, CztString& root, CztString& folder, CztString& title,
                     CztString& extension) {
    ZtSplitPath(path, root, folder, title, extension);
    const bool windows = ZtIsWindowsStylePath(path);
    // A share path has no drive, so its root is cut from the folder: '\\srv\pics\dir\' gives root
    // '\\srv\pics\' and folder 'dir\'. Without a separator after the share, the whole folder
    // becomes the root.
    if (windows && root.IsEmpty() && folder.Find(u"\\\\") == 0) {
        const int serverEnd = folder.Find(u"\\", 2);
        const int shareEnd = serverEnd >= 0 ? folder.Find(u"\\", serverEnd + 1) : -1;
        root = shareEnd >= 0 ? folder.Left(shareEnd + 1) : folder;
        folder = shareEnd >= 0 ? folder.Mid(shareEnd + 1) : CztString();
    } else if (!windows && folder.Find(u"/") == 0) {
        root = u"/";
        folder = folder.Mid(1);
    }
    // Extension comes first and root third here, unlike in ZtSplitPath; all three have the same
    // type, so a swap would still compile.
    ZtNormalizePathParts(extension, folder, root, windows ? 0 : 1);
}

void ZtNormalizePathParts(CztString& extension, CztString& folder, CztString& root, int mode) {
    const bool windows = mode != 1;
    const char16_t sep = windows ? u'\\' : u'/';
    if (!root.IsEmpty() && !IsSeparator(root.GetAt(root.GetLength() - 1), windows)) {
        root += sep;
    }
    if (!folder.IsEmpty()) {
        if (IsSeparator(folder.GetAt(0), windows)) {
            folder = folder.Mid(1);
        }
        if (folder.IsEmpty() || !IsSeparator(folder.GetAt(folder.GetLength() - 1), windows)) {
            folder += sep;
        }
    }
    if (!extension.IsEmpty() && extension.GetAt(0) != u'.') {
        extension = u"." + extension;
    }
}

CztString ZtToPortablePath(const CztString& path, bool folder) {
    if (path.IsEmpty()) {
        return path;
    }
    const bool absolute = ZtIsAbsolutePath(path);
    CztString m = ZtEscapePathChars(path);
    if (m.Find(u"\\\\") == 0) {
        CztString server, share;
        ServerAndShare(m, server, share);
        if (server == u"???") {
            m = Replaced(m, u"\\\\???\\" + share, share, false);
        } else {
            // '\\srv\pics\a.jpg' becomes 'pics|srv\a.jpg'. Bars from names are already "%40", so
            // this one is unique.
            m = Replaced(m, u"\\\\" + server + u"\\" + share, share + u"|" + server, false);
        }
    }
    // A backslash in a native name is a character, not a separator.
    if (ZtIsWindowsStylePath(path)) {
        m = WithSeparators(m, u'\\', u'/');
    }
    if (absolute) {
        m = u"/" + m;
    }
    if (folder && m.GetAt(m.GetLength() - 1) != u'/') {
        m += u'/';
    }
    return m;
}

CztString ZtFromPortablePath(const CztString& portable) {
    if (portable.IsEmpty()) {
        return portable;
    }
    const bool rooted = ZtStartsWithSlash(portable);
    CztString a = rooted ? portable.Mid(1) : portable;
    // The leading "/" alone does not tell a drive path from a native one: '/C:/a' is a drive path,
    // '/data/a' is not.
    const bool driveForm = rooted && ZtIsAbsolutePath(a) && a.GetAt(1) == u':';
    const int bar = a.Find(u"|");
    if (!driveForm && bar < 0) {
        return ZtUnescapePathChars(portable); // a native path
    }
    a = WithSeparators(a, u'/', u'\\');
    if (bar >= 0) {
        const CztString share = a.Left(bar);
        const int serverEnd = a.Find(u"\\", bar + 1);
        const CztString server = a.Mid(bar + 1, serverEnd < 0 ? -1 : serverEnd - bar - 1);
        // 'pics|srv\a.jpg' has its bar at 4 and the server end at 8, giving '\\srv\pics\a.jpg'.
        a = Replaced(a, share + u"|" + server, u"\\\\" + server + u"\\" + share, false);
    }
    // Unescaped only after the bar was looked for, so that a "%40" in a name is not taken for the
    // one between share and server.
    return ZtUnescapePathChars(a);
}

CztString ZtToUncPath(const CztString& path) { return path; }

CztString ZtToVolumePath(const CztString& path) { return path; }

CztString ZtToLocalDrivePath(const CztString& path) { return path; }

CztString ZtResolvePortablePath(const CztString& portable) {
    return ZtToLocalDrivePath(ZtFromPortablePath(portable));
}
