#pragma once

#include "foundation/ztString.h"

#include <memory>
#include <set>
#include <vector>

class CwqAwsSession;
class CztDatabase;
class jsinterop;

// What the referenced files need of the running editor: the main window's web bridge and the capture
// wizard's connection test. The command handler fills it; the tests give a double.
class CdvCloudHost_Itf {
public:
    virtual ~CdvCloudHost_Itf() = default;
    // Null without a bridge: then there is no session and no service link.
    virtual jsinterop* WebBridge() = 0;
    // Runs the wizard's connection test over a session just made; nothing without a wizard.
    virtual void RunConnectionTest(CwqAwsSession& session) = 0;
};

// The command handler's cloud storage session and the files a project references beside its
// document: fetching them at load, and clearing the data folder of those no cross-reference names
// any more after a save. GUI thread only.
class CdvReferencedFiles {
public:
    explicit CdvReferencedFiles(CdvCloudHost_Itf& host);
    CdvReferencedFiles(const CdvReferencedFiles&) = delete;
    CdvReferencedFiles& operator=(const CdvReferencedFiles&) = delete;
    ~CdvReferencedFiles();

    // The session, made on first use from the bridge's temporary credentials; null when the bridge
    // gives none (the next call asks again).
    CwqAwsSession* CloudSession();
    // Forgets the session, so that the next use asks for fresh credentials (they expire).
    void DropCloudSession();

    // The folders a fetch may write into: the project's data folder and its image folder. A load sets
    // them from the document it opens; without any, nothing is fetched.
    void SetFetchRoots(std::vector<CztString> folders);
    // The fetch folders of a document: its data folder and the folder beside it that holds the
    // images fetched for it.
    static std::vector<CztString> FetchRootsOf(const CztString& documentPath);
    // True when the path names a place inside one of the fetch folders, symbolic links resolved.
    bool IsFetchPathAllowed(const CztString& localPath) const;

    // Puts the file of the storage key at the local path: through the service's link for keys of
    // files the service keeps ("xref"), else (or when that fails) from cloud storage. The download
    // goes to a temporary file beside the target, renamed over it when whole; true when the file is
    // in place.
    bool FetchReferencedFile(const CztString& key, const CztString& localPath);

    // Remembers the names the database's cross-references give their files: only such names are ever
    // deleted from a data folder.
    void NoteReferences(CztDatabase& database);
    void NoteReferenceName(const CztString& name);
    // Deletes the files of the folder that this program's cross-references named and no
    // cross-reference of the database names now. Folders, links and every other file stay.
    bool RemoveUnreferencedFiles(const CztString& folder, CztDatabase& database);

    // Moves a pending project document and its data folder into the working folder, never over an
    // existing file or folder. The pending path is emptied when both moved (or there was no data
    // folder); after a failure it stays, and nothing has moved.
    static bool ArchivePendingProject(CztString& pendingPath, const CztString& workingDir);

private:
    CdvCloudHost_Itf& m_host;
    std::unique_ptr<CwqAwsSession> m_pSession;
    std::vector<CztString> m_fetchRoots;
    std::set<CztString> m_knownNames;
};

// A name the program gives a referenced file: a content key (28 characters of the key alphabet, the
// last "=") or one of the side-file names the project writer uses.
bool ZtIsReferencedFileName(const CztString& name);

// Renames the file over the target, replacing it; false when the system refuses.
bool ZtReplaceFile(const CztString& source, const CztString& target);
// Removes the file when it is there.
void ZtRemoveFile(const CztString& path);
