#pragma once

#include "foundation/ztNotify.h"
#include "foundation/ztString.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CztDatabase;
class CztmlDocument;

constexpr int kEncodeFileUpdateDatabaseNotification = 1000032;

// Tells the command handler which files beside the project a save wrote: file path -> part kind
// (3 locator sidecar, 4 sidecar folder, 5 colour sidecar), so that it records them as the database's
// cross-references before the document names them.
class CztEncodeFileUpdateDatabaseNotifier : public CztNotifier {
public:
    CztEncodeFileUpdateDatabaseNotifier() : CztNotifier(kEncodeFileUpdateDatabaseNotification, 0) {}

    std::map<CztString, int> m_files;
    int m_nPhase = 0;
};

inline constexpr const char16_t* kColourSidecarName = u"color.tmp";
inline constexpr const char16_t* kLocatorSidecarName = u"loc.tmp";

// The folder that holds the sidecars of a document: its folder joined with its file title.
CztString ZtSidecarFolder(const CztString& documentPath);

// The sidecars of one save. Prepare builds their content in memory (and puts the locators that stay in
// the main document into it); Commit puts them in place, keeping the files they replace aside, and
// tells the command handler; Rollback puts the old files back (a save whose main document then fails
// leaves the project as it was); Finish drops what was kept aside. Destroying an unfinished set rolls
// it back.
class CztSidecarSave {
public:
    CztSidecarSave();
    CztSidecarSave(const CztSidecarSave&) = delete;
    CztSidecarSave& operator=(const CztSidecarSave&) = delete;
    ~CztSidecarSave();

    bool Prepare(CztDatabase& database, CztmlDocument& document, int exportMask);
    bool Commit();
    void Rollback();
    void Finish();

private:
    struct CztPending;
    struct CztDone;

    bool Place(const CztPending& pending);

    CztDatabase* m_pDatabase = nullptr;
    CztString m_sFolder;
    std::vector<CztPending> m_pending;
    std::vector<CztDone> m_done;
    std::vector<CztString> m_createdFolders;
    bool m_bClearModified = false;
};

// Writes the sidecars of the document (named by its root's "path", the new document path) and puts
// the locators that stay in the main document into it. False on a missing root, an element or a
// file that cannot be written; the files already there then stay as they were.
bool writeSidecars(CztDatabase& database, CztmlDocument& document, int imageFormat, int exportMask,
                   bool plainCopy, bool leaveOutAutomatic);

// One "XREF" per cross-reference of the database, in map order. False only without a root.
bool addCrossReferences(CztDatabase& database, CztmlDocument& document, int imageFormat, int exportMask,
                        bool plainCopy, bool leaveOutAutomatic);

// The document's "t" of a cross-reference part kind: the sidecar folder and the colours swap places.
int ZtXrefKindToDocument(int partKind);

// Merge a parsed-and-expanded sidecar document into the locators. offsetIds moves the document's ids
// past the locators already there. False on a file that does not read or an element that does not
// import; what was merged before stays.
bool loadColourSidecar(CztDatabase& database, const CztString& path, bool offsetIds);
bool loadLocatorSidecar(CztDatabase& database, const CztString& path, bool offsetIds);

// Installs the two loaders in the project load.
void ZtInstallSidecarLoaders();
