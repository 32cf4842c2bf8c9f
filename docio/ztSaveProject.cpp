/*
 * Writes the database to disk as a project document and clears away what interrupted saves left
 * behind. A save builds a document tree in memory, prepares the sidecars, exports the database
 * into the tree and commits the sidecars. It then corrects the references that the commit renamed
 * and writes the XML, compressed unless a plain copy is wanted. The tree travels as a raw owning
 * pointer until ZtWriteDocumentFileTo takes it over, so each earlier failure has to delete it.
 */
#include "docio/ztSaveProject.h"

#include "database/core/ztDatabase.h"
#include "database/core/ztDocumentPreferences.h"
#include "database/elements/ztXreference.h"
#include "docio/docioLog.h"
#include "docio/ztExportProject.h"
#include "docio/ztSidecars.h"
#include "foundation/ztAtomicFile.h"
#include "foundation/ztGzip.h"
#include "foundation/ztPath.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlValues.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace {

using CztReferenceIds = std::map<std::int32_t, CztString>;

// A snapshot keyed by the number of each cross-reference. Taken before and after the sidecars are
// committed, two of them show which text ids changed, provided the numbers stay the same in
// between.
CztReferenceIds ReferenceIdsOf(CztDatabase& database) {
    CztReferenceIds ids;
    for (auto it = database.GetXreferences(); !it.IsDone(); it.Next()) {
        ids[it.Current()->m_nId] = it.Current()->GetReferenceId();
    }
    return ids;
}

// Walks the object and its children depth first. Each mesh is looked up once by the id it holds
// now, so a renamed id is not renamed again even if the new id is also a key.
void RenameCompactMeshReferences(CztmlSceneObject& object,
                                 const std::map<std::u16string, std::u16string>& renamed) {
    if (CztmlCompactMesh* mesh = object.GetCompactMesh()) {
        const auto found = renamed.find(mesh->GetXrefId());
        if (found != renamed.end()) {
            mesh->SetXrefId(found->second);
        }
    }
    for (int i = 0; i < object.GetSceneObjectCount(); ++i) {
        if (CztmlSceneObject* child = object.GetSceneObject(i)) {
            RenameCompactMeshReferences(*child, renamed);
        }
    }
}

// The scene was written before the sidecars were placed, and placing them announces the mesh
// folder, whose pack then takes a new name: the compact meshes name it by its new id, or the saved
// project would open without its mesh.
void FollowRenamedReferences(CztDatabase& database, CztmlDocument& document, const CztReferenceIds& before) {
    // Old id to new id, for changed references only: if number 7 was "a" before and is "b" now,
    // the entry is "a" to "b". A reference added since the snapshot has no old id and is passed
    // over.
    std::map<std::u16string, std::u16string> renamed;
    for (const auto& [id, now] : ReferenceIdsOf(database)) {
        const auto was = before.find(id);
        if (was != before.end() && !(was->second == now)) {
            renamed[was->second.Text()] = now.Text();
        }
    }
    CztmlProject* root = document.GetProject();
    if (renamed.empty() || root == nullptr) {
        return;
    }
    for (int i = 0; i < root->GetSceneObjectCount(); ++i) {
        if (CztmlSceneObject* object = root->GetSceneObject(i)) {
            RenameCompactMeshReferences(*object, renamed);
        }
    }
}

// Removes a temporary file when the save leaves, whatever way it leaves.
class CztTempFileGuard {
public:
    explicit CztTempFileGuard(CztString path) : m_sPath(std::move(path)) {}
    // A copy would remove the file when the first of the two guards ends, while the other still
    // stands for it.
    CztTempFileGuard(const CztTempFileGuard&) = delete;
    CztTempFileGuard& operator=(const CztTempFileGuard&) = delete;
    ~CztTempFileGuard() {
        if (!m_sPath.IsEmpty()) {
            std::remove(m_sPath.ToUtf8().c_str());
        }
    }

private:
    CztString m_sPath;
};

} // namespace

CztmlDocument* CreateDocument(CztDatabase& database, const CztString& path, bool remember) {
    if (remember) {
        // Happens before the root is made, so the database keeps the new path even when null is
        // returned.
        database.SetSourcePath(path);
    }
    auto document = std::make_unique<CztmlDocument>();
    CztmlProject* root = document->CreateProject();
    if (root == nullptr) {
        return nullptr;
    }
    root->SetPath(path.Text());
    // From here the caller owns the document.
    return document.release();
}

bool ZtWriteDocumentFileTo(CztDatabase& database, CztmlDocument* document, bool writePreferences, bool wide,
                           bool keepIdentity, const CztString& outputPath) {
    std::unique_ptr<CztmlDocument> owned(document); // destroyed on every way out
    CztmlProject* root = owned ? owned->GetProject() : nullptr;
    if (root == nullptr) {
        return false;
    }
    if (writePreferences) {
        // The preferences are filled before the file is touched, so a failure here leaves the
        // output path as it was.
        CztmlPreferences* preferences = root->AddPreferences();
        if (preferences == nullptr || !database.GetDocumentPreferences().WriteToDocument(preferences)) {
            return false;
        }
    }
    root->SetApplication(database.GetWriterText().Text());
    root->SetId(database.CopyDocumentId().Text());
    // Overwrites the values set just above; the preferences, if written, stay in the document.
    if (!keepIdentity) {
        root->SetPath(u"");
        root->SetApplication(u"VARNHOLT");
        root->SetId(u"");
    }
    return ZtWriteDocumentFile(*owned, outputPath, wide);
}

bool writeDocumentFile(CztDatabase& database, CztmlDocument* document, bool writePreferences, bool wide,
                       bool keepIdentity) {
    const CztmlProject* root = document ? document->GetProject() : nullptr;
    // Copied out of the root, because the write may blank the root's path before it opens the
    // output.
    const CztString path = root ? CztString(root->GetPath()) : CztString();
    if (root == nullptr || path.IsEmpty()) {
        delete document;
        return false;
    }
    return ZtWriteDocumentFileTo(database, document, writePreferences, wide, keepIdentity, path);
}

bool ZtReadDocumentText(const CztString& path, CztString& text) {
    std::ifstream in(path.ToUtf8(), std::ios::binary);
    if (!in) {
        return false;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return false;
    }
    std::u16string result;
    result.reserve(bytes.size() / 2 + 1);
    // Joins byte pairs, low byte first: 3C 00 becomes "<". An odd last byte is dropped, so five
    // bytes give two units.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        result.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                               static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    // Every line comes back with "\n", and so does the empty read at the end of the file.
    if (!result.empty() && result.back() != u'\n') {
        result.push_back(u'\n');
    }
    // Together with the step above, "a" and "a\n" both come back as "a\n\n", and an empty file as
    // "\n".
    result.push_back(u'\n');
    text = CztString(std::move(result));
    return true;
}

bool saveProject(CztDatabase& database, const CztString& path, int imageFormat, int exportMask,
                 bool plainCopy, bool leaveOutAutomatic, CztString* outText, bool withSidecars) {
    // Must come before CreateDocument, which replaces the source path with the new one.
    database.SetPreviousPath(database.GetSourcePath());
    CztmlDocument* document = CreateDocument(database, path, true);
    if (document == nullptr) {
        return false;
    }
    // The sidecars are built first and put in place only once the main document is ready; until the
    // new project has replaced the old one they can still be taken back.
    CztSidecarSave sidecars;
    bool exported = true;
    if (withSidecars) {
        exported = sidecars.Prepare(database, *document, exportMask);
        exportMask &= ~kExportLocators; // the sidecar step placed the locators that belong here
    }
    exported = exported && exportDatabaseToDocument(database, *document, imageFormat, exportMask, plainCopy,
                                                    leaveOutAutomatic, withSidecars);
    // The flag holds for one save: it is read, then set back to true, even when the export failed.
    const bool writePreferences = database.GetWritePreferencesOnNextSave();
    database.SetWritePreferencesOnNextSave(true);
    if (!exported) {
        delete document;
        return false;
    }
    if (withSidecars) {
        // Has to be taken before Commit, which may change the ids; afterwards the old ones could
        // not be matched.
        const CztReferenceIds before = ReferenceIdsOf(database);
        if (!sidecars.Commit()) {
            delete document;
            qCWarning(lcDocio, "Cannot save %s: its sidecar documents cannot be written",
                      path.ToUtf8().c_str());
            return false;
        }
        FollowRenamedReferences(database, *document, before);
        // Added after Commit, when the database already holds the renamed ids.
        addCrossReferences(database, *document, imageFormat, exportMask, plainCopy, leaveOutAutomatic);
    }

    // A plain copy replaces the file at once; otherwise the XML waits in a private temporary file
    // and only its compressed form replaces the file.
    CztString xmlPath = path;
    CztString tempPath;
    if (!plainCopy) {
        tempPath = ZtMakeTempFileName(CztString(), true);
        if (tempPath.IsEmpty()) {
            delete document;
            qCWarning(lcDocio, "Cannot save %s: no temporary file can be made", path.ToUtf8().c_str());
            return false;
        }
        xmlPath = tempPath;
    }
    // For a plain copy the name is empty and nothing is removed, so the guard never deletes the
    // saved project itself.
    const CztTempFileGuard guard(tempPath);
    // Takes ownership of the document and destroys it on failure too, so no exit from here on may
    // delete it.
    if (!ZtWriteDocumentFileTo(database, document, writePreferences, true, true, xmlPath)) {
        qCWarning(lcDocio, "Cannot save %s: writing the document failed", path.ToUtf8().c_str());
        return false;
    }
    if (plainCopy) {
        sidecars.Finish(); // the new document is in place: its sidecars stay with it
    }
    CztString text;
    // Read before compressing, so that for a compressed save a failed read-back still leaves the
    // old project file in place.
    if (outText != nullptr && !ZtReadDocumentText(xmlPath, text)) {
        qCWarning(lcDocio, "Cannot save %s: the written document cannot be read back", path.ToUtf8().c_str());
        return false;
    }
    if (!plainCopy && !ZtGzipFile(xmlPath, path)) {
        qCWarning(lcDocio, "Cannot save %s: compressing the document failed", path.ToUtf8().c_str());
        return false;
    }
    if (outText != nullptr) {
        *outText = std::move(text);
    }
    // A plain copy has already called this above, so Finish must tolerate a second call.
    sidecars.Finish();
    return true;
}

namespace {

// The side folder's own folders hold the sidecars of each document version ("2.1.0/XREF/").
constexpr int kSideFolderDepth = 3;

// Cleans the folder itself, then goes down as many levels as depth says; 0 means this folder
// alone. Linked folders are skipped both here and in the listing, so the walk does not follow a
// link out of the project's tree.
void RemoveAbandonedBelow(const QString& folder, int depth) {
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink()) {
        return;
    }
    ZtRemoveAbandonedTemporaries(CztString(folder.toStdU16String()));
    if (depth <= 0) {
        return;
    }
    const QDir dir(folder);
    for (const QString& entry :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden)) {
        RemoveAbandonedBelow(dir.filePath(entry), depth - 1);
    }
}

} // namespace

// The side folders are named after the file name without its last suffix: "a.b.x" gives "a.b" and
// "a.b_TX". The project's own folder is cleaned without descending, since it may hold unrelated
// folders. A path that ends in a separator has no file name and is ignored.
void ZtRemoveAbandonedSaveFiles(const CztString& projectPath) {
    const QFileInfo project(QString::fromStdU16String(projectPath.Text()));
    if (project.fileName().isEmpty()) {
        return;
    }
    const QDir folder = project.dir();
    ZtRemoveAbandonedTemporaries(CztString(folder.path().toStdU16String()));
    RemoveAbandonedBelow(folder.filePath(project.completeBaseName()), kSideFolderDepth);
    RemoveAbandonedBelow(folder.filePath(project.completeBaseName() + "_TX"), 0);
}
