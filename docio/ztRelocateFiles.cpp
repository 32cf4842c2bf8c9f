#include "docio/ztRelocateFiles.h"

#include "database/core/ztDatabase.h"
#include "foundation/ztCheckFileHandler.h"
#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"

namespace {

// Documents written on Windows separate folders with "\".
CztString Slashed(const CztString& path) {
    std::u16string text = path.Text();
    for (char16_t& c : text) {
        if (c == u'\\') {
            c = u'/';
        }
    }
    return CztString(text);
}

CztString NameOf(const CztString& path) { return ZtSequenceFileName(Slashed(path)); }

// The folder of a path in the native form of its system ("/D:/a/" becomes "D:\a\").
CztString NativeFolder(const CztString& path) { return ZtFromUnixPath(ZtPathFolder(Slashed(path))); }

bool Found(CztCheckFileHandler& handler, const CztString& candidate, CztString* outPath) {
    if (candidate.IsEmpty() || !handler.CheckFile(candidate)) {
        return false;
    }
    if (outPath != nullptr) {
        *outPath = candidate;
    }
    return true;
}

bool Search(CztCheckFileHandler& handler, const CztString& firstBase, const CztString& secondBase,
            const CztString& path, CztString* outPath, const CztString& applicationFolder) {
    const CztString name = NameOf(path);
    if (ZtIsRootedPath(Slashed(path)) && Found(handler, NativeFolder(path) + name, outPath)) {
        return true;
    }
    return Found(handler, ZtMakeAbsolutePath(path, firstBase), outPath) ||
           Found(handler, ZtMakeAbsolutePath(path, secondBase), outPath) ||
           (!firstBase.IsEmpty() && Found(handler, NativeFolder(firstBase) + name, outPath)) ||
           (!secondBase.IsEmpty() && Found(handler, NativeFolder(secondBase) + name, outPath)) ||
           (!applicationFolder.IsEmpty() &&
            Found(handler, ZtResolveFolder(CztString(u"../Tutorial/"), applicationFolder) + name, outPath));
}

int FileKindOf(const CztCheckFileHandler& handler) {
    if (const auto* document = dynamic_cast<const CztZTMLCheckFileHandler*>(&handler)) {
        switch (document->GetReferenceKind()) {
        case 1:
            return CztGetFromS3Notifier::kKindLocatorSidecar;
        case 2:
            return CztGetFromS3Notifier::kKindColourSidecar;
        case 3:
            return CztGetFromS3Notifier::kKindCompactMesh;
        default:
            return CztGetFromS3Notifier::kKindNone;
        }
    }
    return ZtRelocateKindOf(handler) == ZtRelocateKind::kShotImage ? CztGetFromS3Notifier::kKindShotImage
                                                                   : CztGetFromS3Notifier::kKindNone;
}

} // namespace

bool ZtStaysInside(const CztString& path) {
    const CztString slashed = Slashed(path);
    if (slashed.IsEmpty() || slashed.GetAt(0) == u'/' || slashed.Find(CztString(u":")) >= 0) {
        return false;
    }
    const std::u16string& text = slashed.Text();
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(u'/', start), text.size());
        if (text.compare(start, end - start, u"..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

ZtRelocateKind ZtRelocateKindOf(const CztCheckFileHandler& handler) {
    if (dynamic_cast<const CztZTMLCheckFileHandler*>(&handler) != nullptr) {
        return ZtRelocateKind::kDocument;
    }
    if (dynamic_cast<const CztTextureCheckFileHandler*>(&handler) != nullptr) {
        return ZtRelocateKind::kOther;
    }
    return ZtRelocateKind::kShotImage;
}

bool ZtRelocateMissingFiles(CztDatabase& database, CztCheckFileHandler& handler, const CztString& firstBase,
                            const CztString& secondBase, const CztString& path, CztString* outPath,
                            bool mayFetch, const CztString& storageKey, const CztString& applicationFolder) {
    if (Search(handler, firstBase, secondBase, path, outPath, applicationFolder)) {
        return true;
    }
    if (!mayFetch) {
        return false;
    }
    // The fetched file lands in the project's folder, whatever the document says.
    const CztString projectFolder = NativeFolder(firstBase);
    CztString relative = ZtRelocateKindOf(handler) == ZtRelocateKind::kShotImage ? NameOf(path) : path;
    // The loader's own sidecar paths are full paths below the project's folder.
    if (!projectFolder.IsEmpty() && relative.GetLength() > projectFolder.GetLength() &&
        relative.Left(projectFolder.GetLength()) == projectFolder) {
        relative = relative.Mid(projectFolder.GetLength(), relative.GetLength() - projectFolder.GetLength());
    }
    const bool inside = !projectFolder.IsEmpty() && ZtStaysInside(relative);
    const CztString target = inside ? ZtJoinPath(projectFolder, Slashed(relative)) : CztString();

    CztGetFromS3Notifier request;
    request.m_nRequest = 1;
    request.m_nFileKind = inside ? FileKindOf(handler) : CztGetFromS3Notifier::kKindNone;
    request.m_sProjectId = database.CopyDocumentId();
    if (request.m_nFileKind != CztGetFromS3Notifier::kKindNone) {
        request.m_files[storageKey] = target;
        CztNotify(request);
    }
    const int answer = request.m_nAnswer;
    if (answer == CztGetFromS3Notifier::kAnswerFetched && request.m_bAnswered) {
        // One fetch per file: a fetcher that answers without placing the file is not asked again.
        return Search(handler, firstBase, secondBase, path, outPath, applicationFolder);
    }
    if (answer == CztGetFromS3Notifier::kAnswerAskUser) {
        if (!handler.LocateFile(inside ? target : path)) {
            if (outPath != nullptr) {
                *outPath = handler.GetPath();
            }
            database.SetModifiedByLoad(true);
            return true;
        }
    }
    return false;
}
