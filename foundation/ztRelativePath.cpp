#include "foundation/ztRelativePath.h"

#include "foundation/ztPath.h"

#include <algorithm>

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
    const CztString t = ZtToUnixFolderPath(targetFolder, false);
    const CztString b = ZtToUnixFolderPath(baseFolder, false);
    if (targetFolder.IsEmpty() || baseFolder.IsEmpty()) {
        return t;
    }
    // Windows file names ignore case; native ones do not, so 'Photos' is never taken for 'photos'.
    const bool caseless = ZtIsWindowsStylePath(targetFolder) && ZtIsWindowsStylePath(baseFolder);
    if (StartsWith(t, b, caseless)) {
        return t.Mid(b.GetLength());
    }
    if (StartsWith(b, t, caseless)) {
        const CztString rest = b.Mid(t.GetLength());
        int up = 0;
        for (int i = 0; i < rest.GetLength(); ++i) {
            if (rest.Find(u"../", i) == i) {
                --up;
                i += 2;
            } else if (rest.GetAt(i) == u'/') {
                ++up;
            }
        }
        return Repeat(u"../", up);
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
    return ZtRelativeFolder(ZtPathFolder(target), ZtPathFolder(base)) + ZtSequenceFileName(target);
}

CztString ZtResolveFolder(const CztString& storedFolder, const CztString& baseFolder) {
    if (baseFolder.IsEmpty()) {
        return CztString();
    }
    if (ZtIsRootedPath(storedFolder)) {
        return ZtFromUnixPath(storedFolder);
    }
    int last = storedFolder.Find(u"..");
    if (last < 0) {
        return ZtFromUnixPath(baseFolder + storedFolder);
    }
    int up = 0;
    for (int hit = last; hit >= 0; hit = storedFolder.Find(u"..", hit + 1)) {
        ++up;
        last = hit;
    }
    const CztString tail = storedFolder.Mid(last + 3);
    CztString folder = baseFolder;
    for (int i = 0; i < up; ++i) {
        const CztString parent = ZtPathFolder(folder.Left(folder.GetLength() - 1));
        if (parent.IsEmpty()) {
            break;
        }
        folder = parent;
    }
    return ZtFromUnixPath(folder + tail);
}

CztString ZtMakeAbsolutePath(const CztString& stored, const CztString& base) {
    if (stored.IsEmpty() || base.IsEmpty()) {
        return ZtFromUnixPath(stored);
    }
    return ZtResolveFolder(ZtPathFolder(stored), ZtPathFolder(base)) + ZtSequenceFileName(stored);
}
