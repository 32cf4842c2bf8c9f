/*
 * Keeps two small documents beside a project, one for automatic locators and one for colours, and
 * merges them back on load. A save runs in stages on one object: content is built in memory, then
 * files are put in place while a list of undo records grows, and that list is finally replayed
 * backwards or dropped. Placed files are reported through notifiers, and the main document's
 * cross-reference elements are written from the database, so that step has to follow the save.
 * Loading updates the locator that has the element's id, or adds a new one.
 */
#include "docio/ztSidecars.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztXreference.h"
#include "docio/docioLog.h"
#include "docio/ztExportProject.h"
#include "docio/ztImportLocators.h"
#include "docio/ztLoadProject.h"
#include "docio/ztProjectFile.h"
#include "docio/ztRelocateFiles.h"
#include "docio/ztSaveProject.h"
#include "foundation/ztAtomicFile.h"
#include "foundation/ztPath.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlValues.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points with this origin go to the locator sidecar; points with another origin stay in the main
// document.
constexpr int kOriginAutomatic = 1;
constexpr int kLocatorKind = 5;
constexpr int kColourSidecarBit = 0x40;

// Uses lstat, so a symbolic link counts as present even when its target is gone. A path that has
// no native form counts as absent.
bool Exists(const CztString& path) {
    std::string native;
    struct stat st {};
    return ZtNativePath(path, native) && ::lstat(native.c_str(), &st) == 0;
}

// True when the file holds exactly these bytes.
bool HoldsBytes(const CztString& path, const std::string& bytes) {
    std::string native;
    if (!ZtNativePath(path, native)) {
        return false;
    }
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // The size test spares reading a file that cannot match. The offset checks below still matter,
    // because the file may grow or shrink between fstat and the last read.
    bool same =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == bytes.size();
    std::size_t offset = 0;
    if (same) {
        same = ZtReadBlocks(fd, [&](const char* data, std::size_t size) {
            if (offset + size > bytes.size() || bytes.compare(offset, size, data, size) != 0) {
                return false;
            }
            offset += size;
            return true;
        });
    }
    ::close(fd);
    return same && offset == bytes.size();
}

// Reads all of b into memory and compares a against it. A failure to read either file gives false,
// which callers take as "different".
bool SameContent(const CztString& a, const CztString& b) {
    std::string native;
    if (!ZtNativePath(b, native)) {
        return false;
    }
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::string bytes;
    const bool read = ZtReadBlocks(fd, [&bytes](const char* data, std::size_t size) {
        bytes.append(data, size);
        return true;
    });
    ::close(fd);
    return read && HoldsBytes(a, bytes);
}

// Sends one notifier per file, so the handler sees each path as soon as it is in place.
void Notify(const CztString& path, int kind) {
    CztEncodeFileUpdateDatabaseNotifier notifier;
    notifier.m_files[path] = kind;
    CztNotify(notifier);
}

// The bytes of a sidecar document: narrow, without preferences and without identity.
std::string SidecarBytes(CztmlDocument& document) {
    // Prepare and Place compare these bytes with files on disk, so a root value that varied
    // between saves of the same points would make an unchanged sidecar look changed. The root is
    // altered here, so call this after the elements are exported.
    CztmlProject* root = document.GetProject();
    root->SetPath(u"");
    root->SetApplication(u"VARNHOLT");
    root->SetId(u"");
    return ZtDocumentBytes(document, false);
}

// The caller owns the result and has to test it for null.
std::unique_ptr<CztmlDocument> NewSidecar(CztDatabase& database, const CztString& path) {
    return std::unique_ptr<CztmlDocument>(CreateDocument(database, path, false));
}

// The file that an unchanged locator sidecar of the document at documentPath has, by the id its
// cross-reference names; empty when the id could leave the sidecar folder.
CztString NamedSidecar(const CztString& documentPath, const CztString& id) {
    if (documentPath.IsEmpty() || id.IsEmpty() || !ZtStaysInside(id)) {
        return CztString();
    }
    return ZtJoinPath(ZtSidecarFolder(documentPath), id);
}

// One loop serves both sidecars. With colours set, only colours are merged into known locators;
// otherwise name, kind, origin and values are replaced too.
bool LoadSidecar(CztDatabase& database, const CztString& path, bool offsetIds, bool colours) {
    CztmlDocument document;
    std::string reason;
    if (!ZtReadProjectFile(path, document, reason)) {
        qCWarning(lcDocio, "Cannot read sidecar document %s: %s", path.ToUtf8().c_str(), reason.c_str());
        return false;
    }
    const CztmlProject& root = *document.GetProject();
    const CztLoadVersionRules rules =
        ZtLoadVersionRules(CztString(root.GetVersion()), database.GetWriterText());
    // Taken once before the loop, so locators added below do not shift later ids. With 10 locators
    // present the base is 11; without offsetIds it is 0.
    const std::uint32_t base =
        offsetIds ? static_cast<std::uint32_t>(database.GetLocators().Count()) + 1u : 0u;
    for (int i = 0; i < root.GetLocatorCount(); ++i) {
        const CztmlLocator* element = root.GetLocator(i);
        if (element == nullptr) {
            return false;
        }
        std::unique_ptr<CztLocator> imported(ZtImportLocator(*element, rules));
        // The colour sidecar may list automatic points that have no colour; they carry nothing to
        // merge.
        if (colours && !imported->m_bHasColour) {
            continue;
        }
        const auto id =
            static_cast<std::int32_t>(ZtDocumentElementId(kLocatorKind, element->GetIndex(), base));
        if (CztLocator* existing = database.GetLocator(id)) {
            if (!colours) {
                existing->m_sName = imported->m_sName;
                // Position and colour are overwritten only when the element has them, so a sidecar
                // without them leaves what an earlier document supplied.
                if (imported->m_bHasPosition) {
                    existing->m_bHasPosition = true;
                    std::copy(imported->m_dPosition, imported->m_dPosition + 3, existing->m_dPosition);
                }
                existing->m_nKind = imported->m_nKind;
                existing->m_nOrigin = imported->m_nOrigin;
                existing->m_values = imported->m_values;
            }
            if (imported->m_bHasColour) {
                existing->m_bHasColour = true;
                std::copy(imported->m_colour, imported->m_colour + 3, existing->m_colour);
            }
            continue;
        }
        // An id not in the database makes a new locator, in colour mode too. Index 0 means the
        // element has no id of its own, so the database picks one. Ownership passes only on
        // success, hence the delete below.
        CztLocator* locator = imported.release();
        const bool added = element->GetIndex() != 0 ? database.AddLocatorWithId(locator, id, true)
                                                    : database.AddLocator(locator, true) >= 0;
        if (!added) {
            delete locator;
            return false;
        }
    }
    return true;
}

} // namespace

CztString ZtSidecarFolder(const CztString& documentPath) {
    return ZtJoinPath(ZtPathFolder(documentPath), ZtPathFileTitle(documentPath));
}

// Kinds 0 to 3 keep their number, and an unknown kind becomes 0 instead of failing, so
// addCrossReferences still writes an element for it.
int ZtXrefKindToDocument(int partKind) {
    switch (partKind) {
    case 0:
    case 1:
    case 2:
    case 3:
        return partKind;
    case CztXreference::kPartMesh:
        return 5;
    case CztXreference::kPartLocatorColors:
        return 4;
    default:
        return 0;
    }
}

// One file waiting to be placed, either from memory or as a copy of an existing sidecar.
struct CztSidecarSave::CztPending {
    CztString m_sTarget;
    std::string m_bytes; // written unless m_sCopyFrom is set
    CztString m_sCopyFrom;
    int m_nKind = 0; // the part kind told to the command handler; 0 tells nothing
};

// Undo record for one file that was really put in place. Files found unchanged get no record, so
// Rollback does not touch them.
struct CztSidecarSave::CztDone {
    CztString m_sTarget;
    CztString m_sKept; // the replaced file, kept aside; empty when the target is new
};

// Defined here because the vectors need the complete CztPending and CztDone types, which the
// header only declares.
CztSidecarSave::CztSidecarSave() = default;

// After Finish the lists are empty and this does nothing.
CztSidecarSave::~CztSidecarSave() { Rollback(); }

// Touches no file on disk, but adds locators to the caller's document as it goes. After a false
// result that document may be half filled and should not be written.
bool CztSidecarSave::Prepare(CztDatabase& database, CztmlDocument& document, int exportMask) {
    CztmlProject* root = document.GetProject();
    if (root == nullptr) {
        return false;
    }
    // Commit refuses to run while this is null.
    m_pDatabase = &database;
    const CztString path(root->GetPath());
    m_sFolder = ZtSidecarFolder(path);
    if (ZtPathFileTitle(path).IsEmpty()) {
        return false; // no folder to name after the document
    }
    const bool anyLocator = !database.GetLocators().IsDone();

    // With no locators at all, neither sidecar is made, whatever the mask asks for.
    const bool colourSidecar = (exportMask & kColourSidecarBit) != 0 && anyLocator;
    if (colourSidecar) {
        const CztString target = ZtJoinPath(m_sFolder, CztString(kColourSidecarName));
        auto sidecar = NewSidecar(database, target);
        if (!sidecar) {
            return false;
        }
        // The user points' colours go here too: the main document carries none.
        for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
            const CztLocator& locator = *it.Current();
            // An automatic point is listed even without a colour; a user's point only when it has
            // one.
            if ((locator.m_nOrigin == kOriginAutomatic || locator.m_bHasColour) &&
                exportLocator(*sidecar->GetProject(), locator, database, false, false, true) == nullptr) {
                return false;
            }
        }
        m_pending.push_back({target, SidecarBytes(*sidecar), CztString(), CztXreference::kPartLocatorColors});
    }

    // Leaving here keeps m_bClearModified false, so the database goes on remembering that its
    // locators changed.
    if ((exportMask & kExportLocators) == 0 || !anyLocator) {
        return true;
    }
    for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
        const CztLocator& locator = *it.Current();
        // Colours go into the main document only when no colour sidecar takes them.
        if (locator.m_nOrigin != kOriginAutomatic &&
            exportLocator(*root, locator, database, true, true, !colourSidecar) == nullptr) {
            return false;
        }
    }
    CztString oldFile;
    CztString newFile;
    // The same reference id is resolved against the previous and the new document path. Saving
    // document p as q with id loc.tmp gives loc.tmp in p's folder and loc.tmp in q's folder. If
    // several locator references exist, the last one counts.
    for (auto it = database.GetXreferences(); !it.IsDone(); it.Next()) {
        if (it.Current()->GetPartKind() == CztXreference::kPartLocators) {
            oldFile = NamedSidecar(database.GetPreviousPath(), it.Current()->GetReferenceId());
            newFile = NamedSidecar(path, it.Current()->GetReferenceId());
        }
    }
    const CztString target = ZtJoinPath(m_sFolder, CztString(kLocatorSidecarName));
    // Built even when the flag says nothing changed, because its bytes are needed for the
    // comparison below.
    auto sidecar = NewSidecar(database, target);
    if (!sidecar) {
        return false;
    }
    for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
        const CztLocator& locator = *it.Current();
        // A name given to an automatic point has no other place to go ("n" is left out while empty).
        if (locator.m_nOrigin == kOriginAutomatic &&
            exportLocator(*sidecar->GetProject(), locator, database, true, true, false) == nullptr) {
            return false;
        }
    }
    std::string bytes = SidecarBytes(*sidecar);
    // The changed flag misses points edited in place (a calibration moves them), so an unchanged
    // sidecar is also told by its bytes before it is kept or copied.
    if (!database.IsLocatorSidecarModified() && !oldFile.IsEmpty() && !newFile.IsEmpty() &&
        HoldsBytes(oldFile, bytes)) {
        // The new place is free, so the old file is queued as a copy. Kind 0 keeps Commit from
        // reporting it: the database already has a reference with this id.
        if (!Exists(newFile)) {
            m_pending.push_back({newFile, std::string(), oldFile, 0});
            return true;
        }
        // Taken already: by the same sidecar (a save to the same path) or by another project's.
        if (oldFile == newFile || SameContent(oldFile, newFile)) {
            return true;
        }
    }
    // Reached when the points changed, when there is no matching old file, or when other content
    // occupies the new place. The fixed sidecar name is used here, whatever id the reference had.
    m_pending.push_back({target, std::move(bytes), CztString(), CztXreference::kPartLocators});
    // Only a request: Commit clears the database's flag once all files are in place.
    m_bClearModified = true;
    return true;
}

// Puts one pending file in place and records how to undo it. True without a new record means the
// file on disk was left as it was.
bool CztSidecarSave::Place(const CztPending& pending) {
    const CztString folder = ZtPathFolder(pending.m_sTarget);
    if (!Exists(folder)) {
        if (!ZtMakeFolders(folder)) {
            return false;
        }
        // Recorded only when this save made the folder, so Rollback leaves older folders alone.
        m_createdFolders.push_back(folder);
    }
    if (!pending.m_sCopyFrom.IsEmpty()) {
        // A copy never replaces a file.
        if (Exists(pending.m_sTarget)) {
            return true;
        }
        if (!ZtCopyFile(pending.m_sCopyFrom, pending.m_sTarget)) {
            return false;
        }
        // The empty second value tells Rollback to delete the target, since nothing stood there
        // before.
        m_done.push_back({pending.m_sTarget, CztString()});
        return true;
    }
    if (HoldsBytes(pending.m_sTarget, pending.m_bytes)) {
        return true; // unchanged: its time stamp stays too
    }
    std::string target;
    if (!ZtNativePath(pending.m_sTarget, target)) {
        return false;
    }
    CztString kept;
    if (Exists(pending.m_sTarget)) {
        // The kept file lies in the target's own folder, so that Rollback can rename it back
        // within one file system. A hard link is tried first and a copy is the fallback. The link
        // preserves the old bytes only because the target is replaced by a new file; writing into
        // it in place would change both names.
        kept = ZtMakeTempFileName(folder, false);
        std::string keptNative;
        if (kept.IsEmpty() || !ZtNativePath(kept, keptNative) ||
            (::link(target.c_str(), keptNative.c_str()) != 0 && !ZtCopyFile(pending.m_sTarget, kept))) {
            return false;
        }
    }
    CztAtomicFile out(pending.m_sTarget);
    if (!out.IsOpen() || !out.Write(pending.m_bytes.data(), pending.m_bytes.size()) || !out.Commit()) {
        // This file has no record in m_done yet, so Rollback would not know the kept name; it has
        // to be removed here.
        if (!kept.IsEmpty()) {
            std::string keptNative;
            if (ZtNativePath(kept, keptNative)) {
                ::unlink(keptNative.c_str());
            }
        }
        return false;
    }
    m_done.push_back({pending.m_sTarget, kept});
    return true;
}

// Places the files in the order Prepare queued them. The first failure undoes those already
// placed.
bool CztSidecarSave::Commit() {
    if (m_pDatabase == nullptr) {
        return false;
    }
    for (const CztPending& pending : m_pending) {
        if (!Place(pending)) {
            qCWarning(lcDocio, "Cannot write the sidecar document %s", pending.m_sTarget.ToUtf8().c_str());
            Rollback();
            return false;
        }
        if (pending.m_nKind != 0) {
            Notify(pending.m_sTarget, pending.m_nKind);
        }
    }
    // Done after the loop, so a failed file cannot leave changed points marked as saved.
    if (m_bClearModified) {
        m_pDatabase->SetLocatorSidecarModified(false);
    }
    // The folder is reported even when no file was pending.
    Notify(m_sFolder, CztXreference::kPartMesh);
    // A second Commit then places nothing again, while m_done stays until Finish or Rollback.
    m_pending.clear();
    return true;
}

// Runs backwards, so if a target was placed twice its oldest content is restored last. Both lists
// end empty, which makes a repeated call, such as the destructor's, do nothing.
void CztSidecarSave::Rollback() {
    for (auto it = m_done.rbegin(); it != m_done.rend(); ++it) {
        std::string target;
        std::string kept;
        if (!ZtNativePath(it->m_sTarget, target)) {
            continue;
        }
        if (it->m_sKept.IsEmpty()) {
            ::unlink(target.c_str());
        } else if (ZtNativePath(it->m_sKept, kept) && ::rename(kept.c_str(), target.c_str()) != 0) {
            // The kept file stays on disk in this case, and the message names it so that it can be
            // restored by hand.
            qCWarning(lcDocio, "Cannot put back the sidecar document %s (kept as %s)", target.c_str(),
                      kept.c_str());
        }
    }
    // Setting the flag again makes the next Prepare write the locators instead of keeping or
    // copying the old file. With no file replaced, the sidecar on disk still matches and the flag
    // is left alone.
    if (!m_done.empty() && m_bClearModified && m_pDatabase != nullptr) {
        m_pDatabase->SetLocatorSidecarModified(true);
    }
    m_done.clear();
    // Folders come after the files, since rmdir fails on a folder that still has entries.
    for (auto it = m_createdFolders.rbegin(); it != m_createdFolders.rend(); ++it) {
        std::string folder;
        if (ZtNativePath(*it, folder)) {
            ::rmdir(folder.c_str()); // only when still empty
        }
    }
    m_createdFolders.clear();
}

// From here on the save cannot be undone.
void CztSidecarSave::Finish() {
    for (const CztDone& done : m_done) {
        std::string kept;
        if (!done.m_sKept.IsEmpty() && ZtNativePath(done.m_sKept, kept)) {
            ::unlink(kept.c_str());
        }
    }
    m_done.clear();
    m_createdFolders.clear();
}

// Finishes at once, so a main document that fails later cannot bring the old sidecars back. A
// caller that needs this has to hold a CztSidecarSave itself until the document is written.
bool writeSidecars(CztDatabase& database, CztmlDocument& document, int /*imageFormat*/, int exportMask,
                   bool /*plainCopy*/, bool /*leaveOutAutomatic*/) {
    CztSidecarSave sidecars;
    if (!sidecars.Prepare(database, document, exportMask) || !sidecars.Commit()) {
        return false;
    }
    sidecars.Finish();
    return true;
}

// Copies the references as the database holds them now, so the sidecars must have been committed
// and reported first.
bool addCrossReferences(CztDatabase& database, CztmlDocument& document, int /*imageFormat*/,
                        int /*exportMask*/, bool /*plainCopy*/, bool /*leaveOutAutomatic*/) {
    CztmlProject* root = document.GetProject();
    if (root == nullptr) {
        return false;
    }
    for (auto it = database.GetXreferences(); !it.IsDone(); it.Next()) {
        const CztXreference& xref = *it.Current();
        CztmlXref* element = root->AddXref();
        if (element == nullptr) {
            return false;
        }
        element->SetUrl(xref.GetUrl().Text());
        element->SetType(ZtXrefKindToDocument(xref.GetPartKind()));
        element->SetId(xref.GetReferenceId().Text());
    }
    return true;
}

bool loadColourSidecar(CztDatabase& database, const CztString& path, bool offsetIds) {
    return LoadSidecar(database, path, offsetIds, true);
}

bool loadLocatorSidecar(CztDatabase& database, const CztString& path, bool offsetIds) {
    return LoadSidecar(database, path, offsetIds, false);
}

// Both loaders run without an id offset here, so sidecar ids meet the locators the main document
// loaded. A part kind other than these two returns false.
void ZtInstallSidecarLoaders() {
    ZtSetSidecarLoader([](CztDatabase& database, const CztString& path, int partKind) {
        if (partKind == CztXreference::kPartLocators) {
            return loadLocatorSidecar(database, path, false);
        }
        return partKind == CztXreference::kPartLocatorColors && loadColourSidecar(database, path, false);
    });
}
