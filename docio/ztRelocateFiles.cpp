#include "docio/ztRelocateFiles.h"

#include "database/core/ztDatabase.h"
#include "foundation/ztCheckFileHandler.h"
#include "foundation/ztFileArea.h"
#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"

#include <vector>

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

// Where a document's file names may lead: the folders the user chose, the project's folder and the
// application's tutorial folder. A candidate there is looked at; one elsewhere that holds something
// is only remembered, so that the user hears it was left out rather than missing.
struct CztSearch {
    const CztFileArea& area;
    std::vector<CztString> own;
    CztString blocked;
    CztFileArea::LeftOut why = CztFileArea::LeftOut::kOutside;
};

bool Found(CztCheckFileHandler& handler, CztSearch& search, const CztString& candidate, CztString* outPath) {
    if (candidate.IsEmpty()) {
        return false;
    }
    // Nothing outside the area is even looked at: the handler's check opens the file.
    if (!search.area.Holds(candidate, search.own)) {
        const CztFileArea::Kind kind = CztFileArea::KindAt(candidate);
        if (kind != CztFileArea::Kind::kNothing && search.blocked.IsEmpty()) {
            search.blocked = candidate;
            search.why = kind == CztFileArea::Kind::kRegularFile ? CztFileArea::LeftOut::kOutside
                                                                 : CztFileArea::LeftOut::kNotAFile;
        }
        return false;
    }
    if (!handler.CheckFile(candidate)) {
        return false;
    }
    if (outPath != nullptr) {
        *outPath = candidate;
    }
    return true;
}

CztString TutorialFolder(const CztString& applicationFolder) {
    return applicationFolder.IsEmpty() ? CztString()
                                       : ZtResolveFolder(CztString(u"../Tutorial/"), applicationFolder);
}

bool Search(CztCheckFileHandler& handler, CztSearch& search, const CztString& firstBase,
            const CztString& secondBase, const CztString& path, CztString* outPath,
            const CztString& applicationFolder) {
    const CztString name = NameOf(path);
    if (ZtIsRootedPath(Slashed(path)) && Found(handler, search, NativeFolder(path) + name, outPath)) {
        return true;
    }
    return Found(handler, search, ZtMakeAbsolutePath(path, firstBase), outPath) ||
           Found(handler, search, ZtMakeAbsolutePath(path, secondBase), outPath) ||
           (!firstBase.IsEmpty() && Found(handler, search, NativeFolder(firstBase) + name, outPath)) ||
           (!secondBase.IsEmpty() && Found(handler, search, NativeFolder(secondBase) + name, outPath)) ||
           (!applicationFolder.IsEmpty() &&
            Found(handler, search, TutorialFolder(applicationFolder) + name, outPath));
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
    // The first base is the document itself (or, for a nadir image, the folder it was found in).
    CztSearch search{database.GetFileArea(), {}, {}};
    if (!firstBase.IsEmpty()) {
        search.own.push_back(NativeFolder(firstBase));
    }
    if (!applicationFolder.IsEmpty()) {
        search.own.push_back(TutorialFolder(applicationFolder));
    }
    if (Search(handler, search, firstBase, secondBase, path, outPath, applicationFolder)) {
        return true;
    }
    if (!search.blocked.IsEmpty()) {
        // The file is there, only not where this project may read: neither fetched nor asked for.
        database.GetFileArea().NoteLeftOut(search.blocked, search.why);
        return false;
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
        return Search(handler, search, firstBase, secondBase, path, outPath, applicationFolder);
    }
    if (answer == CztGetFromS3Notifier::kAnswerAskUser) {
        if (!handler.LocateFile(inside ? target : path)) {
            if (outPath != nullptr) {
                *outPath = handler.GetPath();
            }
            // The user's choice: the other files of that folder are found there too.
            database.GetFileArea().AddFolderOf(handler.GetPath());
            database.SetModifiedByLoad(true);
            return true;
        }
    }
    return false;
}
